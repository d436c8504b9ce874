// Calibration images: raw frames of the white target reduced, per light, to
// a main image and, for white light, red and blue planes (command 1911).
#include "calibration/colour/CalibrateImages.h"

#include <cstring>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/colour/CalibrateMaps.h"
#include "calibration/colour/RawImageHelpers.h"
#include "common/log/logger.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

bool HasImage(const TRawImageContainer* image) { return image && image->bmi && image->bits; }

enum class FrameClass { None, Infrared, Ultraviolet, White };

// The tests run in priority order, so a light with bits of several groups still gets one class:
// infrared wins over ultraviolet, and ultraviolet over the colour lights.
FrameClass ClassOf(uint32_t light) {
  if (light & (kIrTop | kIrSide | kIrFront | kIr870Obl)) return FrameClass::Infrared;
  if (light & kUv) return FrameClass::Ultraviolet;
  if (light & kColourLights) return FrameClass::White;
  return FrameClass::None;
}

// Eight bits per pixel is taken to mean a Bayer mosaic. Other depths go to splitRgbChannel, which
// accepts only 24 bits, so a 16-bit frame ends as kMismatch.
int ExtractPlane(const TRawImageContainer* frame, int plane, int32_t bayerKind, TRawImageContainer* out) {
  return frame->bmi->bmiHeader.biBitCount == 8 ? splitBayerPlane(frame, plane, bayerKind, out)
                                               : splitRgbChannel(frame, plane, out);
}

// The debugging copy of a calibration image in the temporary folder.
void SaveDebugImage(const TRawImageContainer& image, const char* prefix, uint32_t light) {
  cv::Mat mat;
  if (rawImageToMat(&image, mat) != kOk) return;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  // The prefix brings its own leading slash. Only the light tells the names apart, so a second
  // slot of the same light overwrites the first one's file.
  const std::string name = folder.string() + prefix + std::to_string(light) + ".jpg";
  try {
    cv::imwrite(name, mat);
  } catch (const cv::Exception&) {
    // a failed write changes nothing
  }
}

}  // namespace

int splitBayerPlane(const TRawImageContainer* mosaic, int plane, int32_t bayerKind, TRawImageContainer* output) {
  if (!HasImage(mosaic) || output == nullptr) return kBadInput;
  const BITMAPINFOHEADER& h = mosaic->bmi->bmiHeader;
  const int W = h.biWidth, H = h.biHeight;
  if (W <= 0 || H <= 0 || W > kMaxImageSide || H > kMaxImageSide || h.biBitCount != 8) return kMismatch;
  const size_t stride = DibRowBytes(W, 8);
  // A biSizeImage of 0 is legal for uncompressed bitmaps and passes. Another value must cover all
  // rows at the padded stride, by which the loops below index.
  if (h.biSizeImage != 0 && h.biSizeImage < stride * H) return kMismatch;
  const uint8_t* bits = mosaic->bits;
  if (plane == 1) {
    TRawImageContainer out{nullptr, nullptr};
    if (int r = allocRawImage(H, W, 1, &out); r != kOk) return r;
    // Kinds 3 and 4 have green in the odd columns of even rows, the others in the even columns;
    // odd rows are the reverse. For kind 4, row 0 reads columns 1, 3, 5 and row 1 reads columns 0,
    // 2, 4.
    const bool greenOddFirst = bayerKind == 3 || bayerKind == 4;
    for (int y = 0; y < H; ++y) {
      const uint8_t* src = bits + stride * y;
      uint8_t* dst = out.bits + stride * y;
      const int offset = ((y % 2 == 0) == greenOddFirst) ? 1 : 0;
      for (int k = 0; 2 * k < W; ++k) {
        // With an odd width the last pair's second column is row padding.
        const int col = std::min(2 * k + offset, static_cast<int>(stride) - 1);
        dst[2 * k] = src[col];
        if (2 * k + 1 < W) dst[2 * k + 1] = src[col];
      }
    }
    // The old blocks go only now that the new plane is complete, so an earlier error return leaves
    // the output as it was. The container passed in must be empty or own its blocks.
    FreeRawImageBlocks(*output);
    *output = out;
    return kOk;
  }
  if (plane != 0 && plane != 2) return kBadInput;
  int dx = 0, dy = 0;
  const bool red = plane == 0;
  // dx and dy locate the wanted sample in each 2 x 2 cell. Red of kind 2 has dx 1 and dy 0, so
  // output pixel x 3, y 1 comes from column 7 of row 2.
  switch (bayerKind) {
    case 4: dx = red ? 0 : 1, dy = red ? 0 : 1; break;
    case 3: dx = red ? 1 : 0, dy = red ? 1 : 0; break;
    case 2: dx = red ? 1 : 0, dy = red ? 0 : 1; break;
    default: dx = red ? 0 : 1, dy = red ? 1 : 0; break;
  }
  // Halving drops an odd last column or row, which keeps the sample positions inside the mosaic. A
  // side of one pixel holds no whole cell and is refused.
  const int w = W / 2, hh = H / 2;
  if (w == 0 || hh == 0) return kMismatch;
  TRawImageContainer out{nullptr, nullptr};
  if (int r = allocRawImage(hh, w, 1, &out); r != kOk) return r;
  const size_t outStride = DibRowBytes(w, 8);
  for (int y = 0; y < hh; ++y) {
    const uint8_t* src = bits + stride * (2 * y + dy);
    uint8_t* dst = out.bits + outStride * y;
    for (int x = 0; x < w; ++x) dst[x] = src[2 * x + dx];
  }
  FreeRawImageBlocks(*output);
  *output = out;
  return kOk;
}

int splitRgbChannel(const TRawImageContainer* image, int channel, TRawImageContainer* output) {
  if (!HasImage(image) || output == nullptr) return kBadInput;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biBitCount != 24) return kMismatch;
  cv::Mat colour, picked;
  if (int r = rawImageToMat(image, colour); r != kOk) return r;
  if (int r = pickChannel(colour, picked, channel); r != kOk) return r;
  return matToRawImage(picked, output);
}

int TCalibrateMaps::createCalibrateImages(const TResultContainerList* list) {
  if (list == nullptr || list->Count == 0 || list->List == nullptr) return kBadInput;
  const TResultContainer* recordContainer = findContainer(list, kDeviceType, -1);
  if (recordContainer == nullptr || recordContainer->buffer == nullptr) return kBadInput;
  const auto* record = reinterpret_cast<const TDeviceTypeInfo*>(recordContainer->buffer);
  const bool newGen = NewGeneration(*record);
  // The checks above return with the slots of an earlier call still in place; from here on they
  // are gone. The settings must be read before the loop because BayerType steers the plane split.
  releaseCalibrateImages();
  readSettings(DeviceType(*record));
  const int32_t kind = settings.BayerType;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* frame = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (!HasImage(frame)) continue;
    const FrameClass cls = ClassOf(c.light);
    if (cls == FrameClass::None) continue;
    if (slotCount >= kCalibrateSlots) {
      common::log::get_logger()->log("ColorCompensation", common::log::level::Error,
                                     "ccCreateCalibrateImages: more than {} calibration frames", kCalibrateSlots);
      return kMismatch;
    }
    CalibrateImageRecord& slot = slots[slotCount];
    int r = kOk;
    switch (cls) {
      case FrameClass::Infrared: r = duplicateRawImage(frame, &slot.main); break;
      // From a mosaic the new generation gets the half-size blue plane, the old one the full-size
      // green plane.
      case FrameClass::Ultraviolet: r = ExtractPlane(frame, newGen ? 2 : 1, kind, &slot.main); break;
      case FrameClass::White:
        r = ExtractPlane(frame, 0, kind, &slot.red);
        if (r == kOk) r = ExtractPlane(frame, 1, kind, &slot.main);
        if (r == kOk) r = ExtractPlane(frame, 2, kind, &slot.blue);
        break;
      case FrameClass::None: break;
    }
    // slotCount has not moved yet, so a partly filled slot must be emptied here. Slots finished
    // earlier stay until the next release.
    if (r != kOk) {
      FreeRawImageBlocks(slot.main);
      FreeRawImageBlocks(slot.red);
      FreeRawImageBlocks(slot.blue);
      return r;
    }
    slot.light = c.light;
    ++slotCount;
  }
  // Reduction starts only after every frame has been split. Infrared and ultraviolet slots have no
  // red or blue plane, which the HasImage test skips.
  for (int i = 0; i < slotCount; ++i) {
    CalibrateImageRecord& slot = slots[i];
    const std::pair<TRawImageContainer*, const char*> images[] = {
        {&slot.blue, "/pBlue_"}, {&slot.main, "/pLight_"}, {&slot.red, "/pRed_"}};
    for (const auto& [image, prefix] : images) {
      if (!HasImage(image)) continue;
      cv::Mat mat;
      if (int r = rawImageToMat(image, mat); r != kOk) return r;
      if (mat.empty()) return kBadInput;
      cv::Mat processed;
      if (newGen) {
        // The sizes are fixed whatever the frame's proportions; red and blue get half the main
        // image's sides, as in a split mosaic. The old generation instead keeps the size and takes
        // a 5 x 5 mean.
        const cv::Size size = image == &slot.main ? cv::Size(720, 480) : cv::Size(360, 240);
        cv::resize(mat, processed, size, 0, 0, cv::INTER_AREA);
      } else {
        cv::boxFilter(mat, processed, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        if (processed.empty()) return kNoImage;
      }
      if (int r = matToRawImage(processed, image); r != kOk) return r;
      if (settings.DEBUG_SAVE_IMAGES) SaveDebugImage(*image, prefix, slot.light);
    }
  }
  // A list without usable frames also ends here, with slotCount 0.
  return kOk;
}

}  // namespace colorcompensation
