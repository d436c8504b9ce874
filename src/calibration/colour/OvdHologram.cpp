// The optically variable device image (1903), ambient-light removal (1904)
// and the accumulation of hologram frames (1912, 1913).
#include <array>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/colour/CalibrateMaps.h"
#include "calibration/colour/RawImageHelpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

bool HasImage(const TRawImageContainer* image) { return image && image->bmi && image->bits; }

TRawImageContainer* ImageOf(const TResultContainer* c) {
  return c ? reinterpret_cast<TRawImageContainer*>(c->buffer) : nullptr;
}

// The header's image size; a header that leaves it 0 (allowed for
// uncompressed bitmaps) counts its padded rows instead, so that such a frame
// is accumulated rather than restarting the accumulator every time.
size_t PixelBytes(const BITMAPINFOHEADER& h) {
  // For example, a 24-bit frame 101 wide has 303 bytes of pixels per row, padded to 304, so 50
  // rows count 15200 bytes. A negative height counts as no rows.
  return h.biSizeImage != 0 ? h.biSizeImage
                            : static_cast<size_t>(DibRowBytes(h.biWidth, h.biBitCount)) *
                                  static_cast<size_t>(h.biHeight > 0 ? h.biHeight : 0);
}

// Reads both headers without a null test, so callers must have run HasImage on both first; the
// conditions in ccSmartUV are ordered that way.
bool SameFormat(const TRawImageContainer* a, const TRawImageContainer* b) {
  const BITMAPINFOHEADER& ha = a->bmi->bmiHeader;
  const BITMAPINFOHEADER& hb = b->bmi->bmiHeader;
  return ha.biBitCount == hb.biBitCount && ha.biHeight == hb.biHeight && ha.biWidth == hb.biWidth;
}

// Contrast curve for the hologram output: values up to 10 become 0, values from 240 become 255,
// and the 230 steps between are spread over the full range and truncated. For example, 11 gives 1,
// 125 gives 127 and 239 gives 253. The table is built once, on the first call.
const std::array<uint8_t, 256>& HologramStretch() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int j = 0; j < 256; ++j) {
      if (j <= 10) t[j] = 0;
      else if (j >= 240) t[j] = 255;
      else t[j] = static_cast<uint8_t>(std::trunc(static_cast<float>(j - 10) * 1.1086956f));
    }
    return t;
  }();
  return table;
}

}  // namespace

// Builds the image from two differently lit frames: it chooses the light pair, brings the frames
// to compensated colour images where needed, and lets makeOVDImage combine them. Without a device
// record no compensation is run and the level stays at 75.
int TCalibrateMaps::ccGetOVDImage(const TResultContainerList* list, TResultContainerList** out) {
  if (list == nullptr || list->Count == 0 || list->List == nullptr) return kBadInput;
  uint32_t light = kWhiteFull, page = 0;
  int level = 75;
  const TResultContainer* rc = findContainer(list, kDeviceType, -1);
  TDeviceTypeInfo* record = nullptr;
  if (rc && rc->buffer) {
    record = reinterpret_cast<TDeviceTypeInfo*>(rc->buffer);
    // The light and page must be read before the compensation steps, because those overwrite
    // resultLightType in this same record.
    light = RequestLight(*record);
    if (light == 0) return kBadInput;
    level = static_cast<int>(record->lightOVDLevel);
    page = PageIndex(*record);
  }
  uint32_t firstLight = kOvdFirst, secondLight = kOvdSecond;
  // The lambda captures firstLight and secondLight by reference, so calling it again after they
  // change searches for the new pair.
  auto lookup = [&](const TResultContainer*& cal1, const TResultContainer*& cal2, TRawImageContainer*& m1,
                    TRawImageContainer*& m2, TRawImageContainer*& c1, TRawImageContainer*& c2) {
    cal1 = findContainer(list, kColorCalibrationInfo, firstLight);
    cal2 = findContainer(list, kColorCalibrationInfo, secondLight);
    m1 = ImageOf(findContainer(list, kBayer, firstLight));
    m2 = ImageOf(findContainer(list, kBayer, secondLight));
    c1 = ImageOf(findContainer(list, kRawImage, firstLight));
    c2 = ImageOf(findContainer(list, kRawImage, secondLight));
  };
  const TResultContainer *cal1, *cal2;
  TRawImageContainer *m1, *m2, *c1, *c2;
  lookup(cal1, cal2, m1, m2, c1, c2);
  // The white side pair is tried only when the preferred pair has neither a mosaic nor a colour
  // image. One image of the preferred pair is enough to stay with it, while a calibration alone
  // does not count.
  if (m1 == nullptr && m2 == nullptr && c1 == nullptr && c2 == nullptr) {
    firstLight = kWhiteSide;
    secondLight = kWhiteTop;
    lookup(cal1, cal2, m1, m2, c1, c2);
  }
  TRawImageContainer* destination = ImageOf(findContainer(list, kRawImage, light));
  const int channels = IsInfrared(light) ? 1 : 3;
  TRawImageContainer work1{nullptr, nullptr}, work2{nullptr, nullptr};
  auto done = [&](int code) {
    FreeRawImageBlocks(work1);
    FreeRawImageBlocks(work2);
    return code;
  };
  TRawImageContainer* img1 = c1;
  TRawImageContainer* img2 = c2;
  if (m1 && m2) {
    // Mosaics are developed only when the pair of colour images is incomplete and a record is
    // there to steer it. If both colour images exist beside the mosaics, they are used as they
    // stand, without another compensation.
    if (!(c1 && c2) && record) {
      rgbMode = false;
      if (!HasImage(m1) || !HasImage(m2)) return kBadInput;
      const BITMAPINFOHEADER& h = m1->bmi->bmiHeader;
      if (int r = allocRawImage(h.biHeight, h.biWidth, channels, &work1); r != kOk) return done(r);
      if (int r = allocRawImage(h.biHeight, h.biWidth, channels, &work2); r != kOk) return done(r);
      // The record carries one light at a time, so it is switched to the light of the frame about
      // to be compensated, and again before the second.
      record->resultLightType = firstLight;
      if (int r = CompensateDemosaicRAW(m1, cal1, record, &work1); r != kOk) return done(r);
      record->resultLightType = secondLight;
      if (int r = CompensateDemosaicRAW(m2, cal2, record, &work2); r != kOk) return done(r);
      img1 = &work1;
      img2 = &work2;
    }
  } else if (record) {
    rgbMode = true;
    record->resultLightType = firstLight;
    // The colour images are compensated in place, so the list's own pixels change; the glare path
    // works on duplicates instead.
    if (int r = CompensateDemosaicRAW(nullptr, cal1, record, c1); r != kOk) return done(r);
    record->resultLightType = secondLight;
    if (int r = CompensateDemosaicRAW(nullptr, cal2, record, c2); r != kOk) return done(r);
  }
  // If no first image was found, destination can stay null here. makeOVDImage then answers
  // kBadInput, and the function returns before destination is dereferenced.
  if (destination == nullptr && img1 && img1->bmi) {
    const BITMAPINFOHEADER& h = img1->bmi->bmiHeader;
    // A fresh destination is zeroed, so an image without any difference
    // comes out black rather than with stale pixels.
    if (int r = allocRawImage(h.biHeight, h.biWidth, channels, &resultImage); r != kOk) return done(r);
    destination = &resultImage;
  }
  const int result = makeOVDImage(img1, img2, level, destination);
  // Frees the scratch images as soon as the result has been written to destination; the outcome to
  // report is kept in result.
  done(kOk);
  if (result != kOk) return result;
  return addResultImage(*destination, light, page, out);
}

// Removes ambient light by taking a frame shot with the lamps off away from the lit one, then
// compensates the difference. Both frames must agree in width, height and bit count, since they
// are subtracted pixel by pixel.
int TCalibrateMaps::ccSmartUV(const TResultContainerList* list, TResultContainerList** out) {
  if (list == nullptr || list->Count == 0 || list->List == nullptr) return kBadInput;
  const TResultContainer* rc = findContainer(list, kDeviceType, -1);
  if (rc == nullptr || rc->buffer == nullptr) return kBadInput;
  const auto* record = reinterpret_cast<const TDeviceTypeInfo*>(rc->buffer);
  const uint32_t light = RequestLight(*record);
  if (light == 0) return kBadInput;
  const uint32_t page = PageIndex(*record);
  const bool newGen = NewGeneration(*record);
  TRawImageContainer* offMosaic = ImageOf(findContainer(list, kBayer, kOff));
  TRawImageContainer* mosaic = ImageOf(findContainer(list, kBayer, light));
  TRawImageContainer* destination = ImageOf(findContainer(list, kRawImage, light));
  TRawImageContainer* offImage = ImageOf(findContainer(list, kRawImage, kOff));
  const TResultContainer* calibration = findContainer(list, kColorCalibrationInfo, light);
  int result;
  if (mosaic && offMosaic) {
    rgbMode = false;
    if (!HasImage(mosaic) || !HasImage(offMosaic) || !SameFormat(mosaic, offMosaic)) return kBadInput;
    cv::Mat lit, off;
    if (int r = rawImageToMat(mosaic, lit); r != kOk) return r;
    if (int r = rawImageToMat(offMosaic, off); r != kOk) return r;
    if (destination == nullptr) {
      const BITMAPINFOHEADER& h = mosaic->bmi->bmiHeader;
      if (int r = allocRawImage(h.biHeight, h.biWidth, IsInfrared(light) ? 1 : 3, &resultImage); r != kOk) return r;
      destination = &resultImage;
    }
    // lit is a view of the mosaic, so the difference lands in the mosaic's own pixels, and that is
    // how the demosaicing on the next line gets to see it. The subtraction has to come first,
    // while both frames are still raw values.
    cv::absdiff(lit, off, lit);
    result = CompensateDemosaicRAW(mosaic, calibration, record, destination);
  } else {
    rgbMode = true;
    // On this path destination is the lit frame itself, so it must already be in the list; it is
    // not allocated as it is on the mosaic path.
    if (!HasImage(offImage) || !HasImage(destination) || !SameFormat(offImage, destination)) return kBadInput;
    cv::Mat lit, off;
    if (int r = rawImageToMat(destination, lit); r != kOk) return r;
    if (int r = rawImageToMat(offImage, off); r != kOk) return r;
    if (!newGen) {
      // The two kinds of device differ where the dark frame is brighter: for lit 40 and off 60,
      // absdiff gives 20, while the saturating subtract used for the newer generation gives 0.
      cv::absdiff(lit, off, lit);
    } else {
      if (lit.type() == CV_8UC3) {
        cv::Mat grey;
        cv::cvtColor(lit, grey, cv::COLOR_BGR2GRAY);
        // Nearly white pixels keep their full value, because the amount to subtract is cleared
        // there first: a lit 255 over an off value of 30 stays 255 instead of falling to 225. off
        // is a view, so the lamps-off image in the list is changed too.
        off.setTo(cv::Scalar::all(0), grey > 250);
      }
      cv::subtract(lit, off, lit);
    }
    result = CompensateRGB(calibration, record, destination);
  }
  if (result != kOk) return result;
  return addResultImage(*destination, light, page, out);
}

// Feeds one frame per call into a per-byte accumulator that lives in the object between calls. The
// first frame only seeds it and is passed on unstretched; later frames raise it, and a stretched
// copy of it becomes the output.
int TCalibrateMaps::hologramAccumulate(common::container::RclHolder& input, TResultContainerList** out) {
  const std::vector<TResultContainer*> frames = input.findByTypeAndLight(kRawImage, kWhiteFull);
  if (frames.empty() || frames.front()->buffer == nullptr) return kBadInput;
  TResultContainer* frameContainer = frames.front();
  const TRawImageContainer* frame = ImageOf(frameContainer);
  if (frame->bmi == nullptr || frame->bits == nullptr) return kBadHologramFrame;
  const BITMAPINFOHEADER& h = frame->bmi->bmiHeader;
  if (h.biSize == 0 || h.biHeight == 0 || h.biWidth == 0) return kBadHologramFrame;
  const size_t n = PixelBytes(h);
  if (hologramAccumulator.empty()) {
    hologramAccumulator.assign(frame->bits, frame->bits + n);
    const int r = addResultImage(*frame, frameContainer->light, frameContainer->page_idx, out);
    hologramOutput = out != nullptr;
    return r;
  }
  // The accumulator is tied to the byte count of the frame that seeded it; a frame of another size
  // is refused and leaves it unchanged.
  if (hologramAccumulator.size() != n) return kHologramSize;
  for (size_t i = 0; i < n; ++i) {
    uint8_t& acc = hologramAccumulator[i];
    // Bytes only ever rise, moving half of the way to a brighter value with the fraction dropped.
    // From 100, a frame value of 200 gives 150 and then 175, while 101 leaves 100 as it is. A
    // single flash therefore counts for only half its height.
    if (acc < frame->bits[i]) acc = static_cast<uint8_t>(acc + (frame->bits[i] - acc) * 0.5);
  }
  // The holder is kept only while it holds the hologram's own output: the
  // single image that another command left there (of its light and page) is
  // not taken for it, and the output is made again from the current frame.
  std::vector<TResultContainer*> held = output.findByType(kRawImage);
  if (!(hologramOutput && held.size() == 1 && held.front()->buffer != nullptr)) {
    output.clear();
    TResultContainer copy{};
    copyResultContainer(frameContainer, frameContainer->page_idx, &copy);
    output.addOwned(copy);
  }
  hologramOutput = true;
  // Looked up again because output may have been cleared and refilled above, which makes the
  // earlier pointers stale.
  held = output.findByType(kRawImage);
  if (held.empty() || held.front()->buffer == nullptr) return kNoHologramOutput;
  TRawImageContainer* target = ImageOf(held.front());
  if (!HasImage(target)) return kNoHologramOutput;
  const cv::Mat targetMat = matFromRawImage(*target), frameMat = matFromRawImage(*frame);
  // Equal byte counts alone do not prove equal shape: a row of 300 grey pixels and one of 100
  // colour pixels both take 300 bytes. The dimensions are compared as well before n bytes are
  // copied.
  if (PixelBytes(target->bmi->bmiHeader) != n || targetMat.size() != frameMat.size()) return kHologramSize;
  std::memcpy(target->bits, hologramAccumulator.data(), n);
  const auto& stretch = HologramStretch();
  // The stretch is applied to the output copy only. Were it applied to the accumulator, it would
  // be compounded with each new frame.
  for (size_t i = 0; i < n; ++i) target->bits[i] = stretch[target->bits[i]];
  // The caller receives a pointer to the list inside the member output, which a later call may
  // clear and rebuild.
  if (out) *out = &output.list();
  return kOk;
}

}  // namespace colorcompensation
