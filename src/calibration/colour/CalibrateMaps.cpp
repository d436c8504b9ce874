/*
 * Keeps the state of the colour compensation object and converts its brightness and colour maps to
 * and from one packed byte block. Pack writes from the row lists, while Unpack fills the matrices,
 * so unpacking a block does not make it available for packing again. Both walk the same layout in
 * the same order, and a change to one needs the same change in the other. The matrices share their
 * pixels with private stores, which lets repeated unpacking reuse memory.
 */
#include "calibration/colour/CalibrateMaps.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "results/container_copy.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

// Blurring a single 1 yields the Gaussian kernel itself; sigma 0 makes OpenCV derive it from the
// aperture, which must not exceed 5 to fit the matrix.
cv::Mat GaussianDeltaKernel(int aperture) {
  cv::Mat delta = cv::Mat::zeros(5, 5, CV_32F);
  delta.at<float>(2, 2) = 1.0f;
  cv::Mat blurred;
  cv::GaussianBlur(delta, blurred, cv::Size(aperture, aperture), 0, 0, cv::BORDER_REPLICATE);
  return blurred;
}

// The request is 64 bits wide so that the wildcard -1 stays distinct from a 32-bit light with all
// bits set. The container's light picks the family; without one, the masked bits must be equal.
bool LightMatches(uint32_t containerLight, int64_t requested) {
  if (requested == -1) return true;
  const uint32_t have = containerLight & kLightMask;
  const uint32_t want = static_cast<uint32_t>(requested) & kLightMask;
  const LightFamily family = MemberFamily(have);
  if (family != LightFamily::None) return SelectsFamily(want, family);
  return have == want;
}

// Writes little-endian values while room remains.
class PackWriter {
 public:
  explicit PackWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  template <typename T>
  bool put(T value) {
    // pos_ never passes the size, so the unsigned difference cannot wrap. The vector must have its
    // final size beforehand, as nothing here grows it.
    if (bytes_.size() - pos_ < sizeof(T)) return false;
    std::memcpy(bytes_.data() + pos_, &value, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  bool rows(const std::vector<std::vector<T>>& rows) {
    for (const auto& row : rows) {
      const size_t n = row.size() * sizeof(T);
      if (bytes_.size() - pos_ < n) return false;
      if (n != 0) std::memcpy(bytes_.data() + pos_, row.data(), n);
      pos_ += n;
    }
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// The first row stands for all, so the rows must have equal lengths.
template <typename T>
size_t RowBytes(const std::vector<std::vector<T>>& rows) {
  return rows.empty() ? 0 : rows.size() * rows.front().size() * sizeof(T);
}

}  // namespace

TCalibrateMaps::TCalibrateMaps() {
  setDefaultColorCompensationSettings(settings);
  brightnessMap = cv::Mat(0, 0, CV_16U);
  colourMapA = cv::Mat(0, 0, CV_16S);
  colourMapB = cv::Mat(0, 0, CV_16S);
  whiteMask = cv::Mat(0, 0, CV_8U);
  gammaTable = cv::Mat::zeros(256, 1, CV_8U);
  buildGammaTable(gammaTable, 1.8);
  cv::Mat identity = cv::Mat::zeros(5, 5, CV_32F);
  identity.at<float>(2, 2) = 1.0f;
  // Each blur kernel sums to 1, so the result does too and flat areas keep their level. The centre
  // is about 0.25 - 0.14 + 1 = 1.11.
  sharpenKernel = GaussianDeltaKernel(3) - GaussianDeltaKernel(5) + identity;
}

TCalibrateMaps::~TCalibrateMaps() {
  releaseCalibrateImages();
  FreeRawImageBlocks(resultImage);
  output.clear();
}

const TResultContainer* TCalibrateMaps::findContainer(const TResultContainerList* list, uint32_t resultType,
                                                      int64_t light) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  const TResultContainer* found = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type == resultType && LightMatches(c.light, light)) found = &c;
  }
  return found;
}

int TCalibrateMaps::addResultImage(const TRawImageContainer& image, uint32_t light, uint32_t page,
                                   TResultContainerList** out) {
  if (out == nullptr) return kOk;
  // The image must not point into this holder, because its old contents are dropped before the
  // copy is made.
  output.clear();
  // The container's buffer is the address of this local, so only the deep copy may outlive the
  // call.
  TRawImageContainer view = image;
  TResultContainer source{};
  source.result_type = kRawImage;
  source.light = light;
  source.buf_length = sizeof(TRawImageContainer);
  source.buffer = reinterpret_cast<uint8_t*>(&view);
  source.page_idx = page;
  TResultContainer copy{};
  copyResultContainer(&source, page, &copy);
  TResultContainer* stored = output.addOwned(copy);
  stored->light = light;
  stored->page_idx = page;
  *out = &output.list();
  return kOk;
}

// Only the matrix headers are replaced. The stores still hold the pixels, ready for the next
// Unpack.
void TCalibrateMaps::dropMapViews() {
  brightnessMap = cv::Mat(0, 0, CV_16U);
  colourMapA = cv::Mat(0, 0, CV_16S);
  colourMapB = cv::Mat(0, 0, CV_16S);
}

void TCalibrateMaps::releaseCalibrateImages() {
  for (CalibrateImageRecord& slot : slots) {
    FreeRawImageBlocks(slot.main);
    FreeRawImageBlocks(slot.red);
    FreeRawImageBlocks(slot.blue);
    slot.light = 0;
  }
  slotCount = 0;
}

void TCalibrateMaps::releaseMaps() {
  // Pixels are reference counted: the views and the stores must both let go before the memory is
  // returned.
  dropMapViews();
  brightnessStore_.release();
  colourStoreA_.release();
  colourStoreB_.release();
  brightnessRows.clear();
  colourRowsA.clear();
  colourRowsB.clear();
  brightnessStep = colourStepA = colourStepB = 0;
  releaseCalibrateImages();
  packedCalibration.clear();
  packedCalibration.shrink_to_fit();
  FreeRawImageBlocks(resultImage);
  hologramAccumulator.clear();
}

int TCalibrateMaps::readSettings(uint32_t deviceType) {
  return readColorCompensationIni(settings, deviceType, requestList);
}

void TCalibrateMaps::refreshSettings(uint32_t deviceType) {
  if (deviceType != settings.deviceTypeCode) readSettings(deviceType);
}

int TCalibrateMaps::Pack(bool newGeneration) {
  packedCalibration.clear();
  const bool sb = SbBlockPresent(newGeneration);
  // 1061 is eight 4-byte fields, one flag byte, 256 gains of 4 bytes and the brightness step: 32 +
  // 1 + 1024 + 4. Three maps of 4 x 2 values add 16 bytes each and two more steps, giving 1117.
  size_t size = 1061 + RowBytes(brightnessRows) + 4 + RowBytes(colourRowsA);
  if (sb) size += 4 + RowBytes(colourRowsB);
  packedCalibration.assign(size, 0);
  PackWriter w(packedCalibration);
  bool ok = w.put<uint32_t>(static_cast<uint32_t>(size)) && w.put<int32_t>(mapWidth) && w.put<int32_t>(mapHeight) &&
            w.put<int32_t>(bitCount) && w.put<int32_t>(mapLight) && w.put<int32_t>(levelHigh) &&
            w.put<int32_t>(levelLow) && w.put<uint32_t>(version) && w.put<uint8_t>(rgbMode ? 1 : 0);
  for (int32_t g : gainTable) ok = ok && w.put<int32_t>(g);
  ok = ok && w.put<int32_t>(brightnessStep) && (brightnessStep == 0 || w.rows(brightnessRows));
  ok = ok && w.put<int32_t>(colourStepA) && (colourStepA == 0 || w.rows(colourRowsA));
  if (sb) ok = ok && w.put<int32_t>(colourStepB) && (colourStepB == 0 || w.rows(colourRowsB));
  return ok ? kOk : kMismatch;
}

int TCalibrateMaps::Unpack(const TResultContainer* container, bool newGeneration) {
  // Dropping first means that a refused container leaves no maps of an earlier light behind.
  dropMapViews();
  if (container == nullptr || container->buffer == nullptr || container->buf_length == 0) return kBadInput;
  const size_t length = container->buf_length;
  // The minimum covers both step fields when no brightness map lies between them, so the read at
  // 1057 needs no check of its own.
  if (length < kPackedMinimum) return kNotBuilt;
  const uint8_t* bytes = container->buffer;
  auto read32 = [bytes](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  if (static_cast<uint32_t>(read32(0)) != length) return kMismatch;
  const int32_t w = read32(4), h = read32(8);
  mapWidth = w;
  mapHeight = h;
  bitCount = read32(12);
  mapLight = read32(16);
  levelHigh = read32(20);
  levelLow = read32(24);
  version = static_cast<uint32_t>(read32(28));
  // The flag byte at 32 is not taken into rgbMode; for the old generation, SbBlockPresent goes by
  // the value the object already has.
  std::memcpy(gainTable.data(), bytes + 33, sizeof(int32_t) * 256);
  size_t pos = 1057;
  // A map of W x H values; its step must be the packed row of W values.
  const int64_t mapBytes = (w > 0 && h > 0) ? int64_t{2} * w * h : -1;
  // The maps are copied out of the packed bytes: they sit at odd offsets,
  // and the copies outlive the caller's buffer. The stores keep their
  // memory from frame to frame.
  auto takeMap = [&](int32_t step, int type, cv::Mat& map, cv::Mat& store) -> int {
    map = cv::Mat(0, 0, type);
    // Returns 0 for a map taken, 1 for one that is absent or cut short, and a negative code for a
    // wrong step. pos advances only on 0.
    if (step == 0) return 1;
    // A width of 720 needs a step of 1440; the 64-bit product cannot overflow.
    if (mapBytes < 0 || static_cast<int64_t>(step) != int64_t{2} * w) return kMismatch;
    if (static_cast<int64_t>(length - pos) < mapBytes) return 1;
    // With unchanged size and type this keeps the allocation, so headers still sharing it see the
    // new values.
    store.create(h, w, type);
    std::memcpy(store.data, bytes + pos, static_cast<size_t>(mapBytes));
    map = store;
    pos += static_cast<size_t>(mapBytes);
    return 0;
  };
  const int32_t s0 = read32(pos);
  pos += 4;
  if (int r = takeMap(s0, CV_16U, brightnessMap, brightnessStore_); r < 0) return r;
  if (length - pos < 4) {
    dropMapViews();
    return kMismatch;
  }
  const int32_t sa = read32(pos);
  pos += 4;
  const int ra = takeMap(sa, CV_16S, colourMapA, colourStoreA_);
  if (ra < 0) {
    dropMapViews();
    return ra;
  }
  // The new generation accepts a form with brightness alone and does not look for a second colour
  // block.
  if (newGeneration && ra != 0) {
    colourMapA = colourMapB = cv::Mat(0, 0, CV_16S);
    return kOk;
  }
  // A form that ends right after the first colour map is accepted; one to three leftover bytes
  // cannot hold a step and are refused.
  if (SbBlockPresent(newGeneration) && length - pos > 0) {
    if (length - pos < 4) {
      dropMapViews();
      return kMismatch;
    }
    const int32_t sb = read32(pos);
    pos += 4;
    if (sb != 0) {
      const int rb = takeMap(sb, CV_16S, colourMapB, colourStoreB_);
      if (rb != 0) {
        colourMapB = cv::Mat(0, 0, CV_16S);
        if (rb < 0) dropMapViews();
        return kMismatch;
      }
    }
  }
  return kOk;
}

}  // namespace colorcompensation
