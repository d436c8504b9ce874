// Conversions of a shot's frames after the shot: OFF frames subtracted,
// half-lit and axial frames joined, the OVD image, demosaic, grey infrared
// images, the reader's flip and the infrared zoom correction.
#include <algorithm>
#include <cstring>

#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"

namespace {

namespace light {
constexpr uint32_t kWhiteTop = 2;
constexpr uint32_t kWhiteSide = 4;
constexpr uint32_t kWhiteFull = 6;
constexpr uint32_t kIrTop = 8;
constexpr uint32_t kIrSide = 16;
constexpr uint32_t kIrFull = 24;
constexpr uint32_t kUv = 128;
constexpr uint32_t kAxialLeft = 1024;
constexpr uint32_t kAxialRight = 2048;
constexpr uint32_t kAxialFull = 3072;
constexpr uint32_t kOvdLeft = 0x20000;
constexpr uint32_t kOvdRight = 0x40000;
constexpr uint32_t kWhiteFront = 0x800000;
constexpr uint32_t kIrFront = 0x1000000;
constexpr uint32_t kOvd = 0x4000000;
}  // namespace light

constexpr uint32_t kDerivedState = 11;  // captured, ready, derived
constexpr uint32_t kOvdSourceState = 0x1000000A;
constexpr int32_t kCantRefineImages = 62;

bool IsJpegDib(const TDib& dib) { return dib.header && dib.Header().biCompression == 4; }
bool IsJpegRecord(const TScannedImage* record) {
  return record && (IsJpegDib(record->image) || IsJpegDib(record->image8));
}

}  // namespace

int32_t TReaderDevice::ProcessAquiredImages(bool glare, bool distortion, bool split) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::ProcessAquiredImages");
  TReaderHost* host = reader_hooks::Host();
  TScannedImagesList& list = currentImages;
  std::recursive_mutex ownImagesMutex;
  std::recursive_mutex& imagesMutex = host ? host->ImagesMutex() : ownImagesMutex;
  // The main object's images mutex before the list's own, the order every
  // other holder of both takes them in.
  std::lock_guard<std::recursive_mutex> imagesLock(imagesMutex);
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  const bool colourActive = host && host->ColourCompensatorActive();
  const bool compensation = glare && host && host->ColourCompensationSwitch() && colourActive;
  const bool keepSources = host && host->NoImageFilters();

  int32_t firstPage = 0, lastPage = 0;
  for (const auto& record : list.items) {
    if (!record) continue;
    const int32_t page = record->listIndex >= 2 ? record->page : record->listIndex;
    firstPage = std::min(firstPage, page);
    lastPage = std::max(lastPage, page);
  }
  const bool buildOvd = host && host->LightListHas(light::kOvd) && colourActive && (lightMask & light::kOvd) == 0;

  // The captured record of a light on a page, or null.
  auto captured = [&list](int32_t page, uint32_t wanted) -> TScannedImage* {
    for (const auto& record : list.items)
      if (record && record->listIndex == page && record->light == wanted && (record->flags & scanned::kCaptured))
        return record.get();
    return nullptr;
  };
  auto erase = [&](TScannedImage* record) {
    std::lock_guard<std::recursive_mutex> images(imagesMutex);
    list.Remove(record);
  };
  // Subtracts the OFF frame of a half-lit record and deletes the OFF record.
  // A record whose picture the subtraction wrote becomes derived (state 11):
  // the demosaic of the page would otherwise write its raw frame, with the
  // ambient light, back over the picture (a kept source frame), and the join
  // takes the pictures of such records. One whose picture was not written
  // stays as it came and is demosaiced with the page.
  auto subtractHalf = [&](TScannedImage* record, const char* name) {
    TScannedImage* off = record ? FindOffFrame(record) : nullptr;
    if (!off) return;
    fs_.log("Making {} from {} and OFF", name, name);
    bool written = false;
    if (host) host->ImgSubtraction(record, off, IsJpegRecord(record), &written);
    if (written) record->flags = kDerivedState;
    off->flags |= scanned::kExcluded;
    erase(off);
    fs_.log("Making {} - end", name);
  };
  // Joins the side and top records into a new full record before the top one.
  auto joinHalves = [&](int32_t page, uint32_t top, uint32_t side, uint32_t full, const char* fullName,
                        bool zoom, bool deleteSources) {
    TScannedImage* topRecord = captured(page, top);
    TScannedImage* sideRecord = captured(page, side);
    subtractHalf(topRecord, top == light::kIrTop ? "IR_Top" : "White_Top");
    subtractHalf(sideRecord, side == light::kIrSide ? "IR_Side" : "White_Side");
    bool hasFull = false;
    for (const auto& record : list.items) hasFull |= record && record->listIndex == page && record->light == full;
    if (!topRecord || !sideRecord || hasFull) return;
    fs_.log("Creating {}", fullName);
    auto made = std::make_unique<TScannedImage>();
    made->light = full;
    const uint32_t maxMode = GetMaxResolutionMode();
    made->Init(ResolutionModeWidth(static_cast<uint32_t>(acquisitionMode), maxMode, deviceType),
               ResolutionModeHeight(static_cast<uint32_t>(acquisitionMode), maxMode, deviceType),
               topRecord->image.BitCount() ? topRecord->image.BitCount() : 24);
    fs_.log("Making {} from {} + {}", fullName, side == light::kIrSide ? "IR_Side" : "White_Side",
            top == light::kIrTop ? "IR_Top" : "White_Top");
    fs_.log("Making {} - DibRAW", fullName);
    if (host) host->MakeRGBFrom2Images(sideRecord, topRecord, made.get(), compensation, full, topRecord->listIndex);
    fs_.log("Making {} - end", fullName);
    made->flags = kDerivedState;
    made->page = topRecord->page;
    made->listIndex = topRecord->listIndex;
    if (topRecord->image.header && made->image.header)
      made->image.SetResolution(topRecord->image.Header().biXPelsPerMeter, topRecord->image.Header().biYPelsPerMeter);
    if (zoom) ZoomImage(&made->image, made->listIndex);
    if (!calibrationFlag && !keepSources) {
      topRecord->flags |= scanned::kExcluded;
      sideRecord->flags |= scanned::kExcluded;
    }
    std::lock_guard<std::recursive_mutex> images(imagesMutex);
    list.InsertBefore(std::move(made), topRecord);
    if (deleteSources && !keepSources) {
      list.Remove(topRecord);
      list.Remove(sideRecord);
    }
  };

  for (int32_t page = firstPage; page <= lastPage; ++page) {
    if (host) host->AddDeviceTypeResult(this, page);
    const bool bothOptions = glareCompensation && topAndSideLights;
    if (!(bothOptions && (calibrationFlag || split)) && !calibrationFlag) {
      // Full-lit frames of the page: each loses its OFF frame.
      TScannedImage* white = nullptr;
      TScannedImage* infrared = nullptr;
      TScannedImage* uv = nullptr;
      for (const auto& record : list.items) {
        if (!record || record->listIndex != page || (record->flags & scanned::kCaptured) == 0 ||
            (record->flags & scanned::kCanCrop) != 0)
          continue;
        if (!white && (record->light == light::kWhiteFull || record->light == light::kWhiteFront)) white = record.get();
        if (!infrared && (record->light == light::kIrFull || record->light == light::kIrFront))
          infrared = record.get();
        if (!uv && record->light == light::kUv) uv = record.get();
      }
      // Each image whose picture the subtraction wrote becomes derived (state
      // 11), so the page's demosaic leaves it. One whose picture it did not
      // write (no calibration of its light, a module error, no compensator)
      // is not marked ready with an unmade picture: it stays as it came, and
      // the page's demosaic makes its picture (and its zoom correction) from
      // its raw frame, with the ambient light.
      auto subtractFull = [&](TScannedImage* record, TScannedImage* off) {
        bool written = false;
        if (host) host->ImgSubtraction(record, off, compensation, &written);
        if (written) record->flags = kDerivedState;
        // Made: subtracted, or a JPEG frame the subtraction decoded.
        return (record->flags & scanned::kCanCrop) != 0;
      };
      if (TScannedImage* off = FindOffFrame(infrared)) {
        fs_.log("Making IR_Full from IR_Full and OFF");
        const bool made = subtractFull(infrared, off);
        off->flags |= scanned::kExcluded;
        erase(off);
        if (made) ZoomImage(&infrared->image, infrared->listIndex);
        fs_.log("Making IR_Full - end");
      }
      if (TScannedImage* off = FindOffFrame(white)) {
        subtractFull(white, off);
        off->flags |= scanned::kExcluded;
        erase(off);
      }
      if (TScannedImage* off = FindOffFrame(uv)) {
        fs_.log("Making UV from UV and OFF");
        subtractFull(uv, off);
        fs_.log("Making UV - end");
        off->flags |= scanned::kExcluded;  // stays in the list
      }
    } else if (bothOptions && split && !calibrationFlag) {
      joinHalves(page, light::kIrTop, light::kIrSide, light::kIrFull, "IR_Full", true, true);
      joinHalves(page, light::kWhiteTop, light::kWhiteSide, light::kWhiteFull, "White_Full", false, false);
    }
    Make3M(page);
    if (buildOvd) {
      bool hasOvd = false;
      TScannedImage *left = nullptr, *right = nullptr, *top = nullptr, *side = nullptr;
      for (const auto& record : list.items) {
        if (!record || record->listIndex != page || (record->flags & scanned::kCaptured) == 0) continue;
        hasOvd |= record->light == light::kOvd;
        if (record->light == light::kOvdLeft) left = record.get();
        if (record->light == light::kOvdRight) right = record.get();
        if (record->light == light::kWhiteTop) top = record.get();
        if (record->light == light::kWhiteSide) side = record.get();
      }
      std::unique_ptr<TScannedImage> slot;
      if (!hasOvd && left && right) {
        fs_.log("No single OVD image found. Creating ZOMA_Light_OVD from OVD left & OVD right.");
        AddOvdImageRecord(slot, left, right);
        left->flags |= kOvdSourceState;
        right->flags |= kOvdSourceState;
      } else if (!hasOvd && top && side && !left && !right) {
        fs_.log("No OVD image found. Creating ZOMA_Light_OVD.");
        AddOvdImageRecord(slot, side, top);
      }
      if (slot) {
        std::lock_guard<std::recursive_mutex> images(imagesMutex);
        list.items.push_back(std::move(slot));
      }
    }
  }

  for (int32_t page = firstPage; page <= lastPage; ++page) {
    const bool done = host ? host->DemosaicPage(&list, compensation, page) : true;
    if (!done) {
      fs_.log(common::log::level::Error, "demosaic of page {} failed", page);
      return kCantRefineImages;
    }
  }
  for (const auto& record : list.items) {
    if (!record || (record->flags & scanned::kCanCrop) == 0 || !record->image.header) continue;
    const BITMAPINFOHEADER& h = record->image.Header();
    if (h.biXPelsPerMeter != 0 && h.biYPelsPerMeter != 0) continue;
    const bool source = record->image8.header != nullptr;
    record->image.SetResolution(source ? record->image8.Header().biXPelsPerMeter : 0,
                                source ? record->image8.Header().biYPelsPerMeter : 0);
  }
  list.Grayscale();
  list.Flip(flipMode);
  if (distortion && host && host->DistortionCompensationSwitch()) {
    std::lock_guard<std::recursive_mutex> images(imagesMutex);
    host->CompensateDistortion(list);
  }
  return 0;
}

void TReaderDevice::Make3M(int32_t page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::Make3M");
  TReaderHost* host = reader_hooks::Host();
  TScannedImagesList& list = currentImages;
  std::recursive_mutex ownImagesMutex;
  std::recursive_mutex& imagesMutex = host ? host->ImagesMutex() : ownImagesMutex;
  std::lock_guard<std::recursive_mutex> imagesLock(imagesMutex);  // before the list's own
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  TScannedImage* left = nullptr;
  TScannedImage* right = nullptr;
  for (const auto& record : list.items) {
    if (!record || record->Hidden() || (record->flags & scanned::kCaptured) == 0 ||
        (record->flags & scanned::kCanCrop) != 0 || !record->image.header)
      continue;
    if (!(record->listIndex == page || record->listIndex == -1 || page == -1)) continue;
    if (!left && record->light == light::kAxialLeft) left = record.get();
    if (!right && record->light == light::kAxialRight) right = record.get();
  }
  if (TScannedImage* off = FindOffFrame(left)) {
    fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ Making AXIAL_White_Left from AXIAL_White_Left and OFF");
    // A picture the subtraction wrote is derived: the join takes it, and a
    // kept left frame is not demosaiced over it again.
    bool written = false;
    if (host) host->ImgSubtraction(left, off, false, &written);
    if (written) left->flags = kDerivedState;
    off->flags |= scanned::kExcluded;
    fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ Making AXIAL_White_Left - end");
  }
  if (!left || !right) return;
  fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ Making AXIAL_White from AXIAL_White_Left + AXIAL_White_Right");
  fs_.log("~~~~~~~~~~~~~ Making AXIAL_White - DibRAW");
  const bool flag = host && host->ColourCompensationSwitch() && host->ColourCompensatorFullyCalibrated();
  if (host && host->NoImageFilters()) {
    auto made = std::make_unique<TScannedImage>();
    made->light = light::kAxialFull;
    made->page = left->page;
    made->listIndex = left->listIndex;
    made->Init(left->image8.Width(), left->image8.Height(), 24);
    host->MakeRGBFrom2Images(right, left, made.get(), flag, light::kAxialFull, left->listIndex);
    made->flags |= 0xB;
    std::lock_guard<std::recursive_mutex> images(imagesMutex);
    list.items.push_back(std::move(made));
    return;
  }
  if (host) host->MakeRGBFrom2Images(right, left, left, flag, light::kAxialFull, left->listIndex);
  left->light = light::kAxialFull;
  left->flags |= 0xB;
  std::lock_guard<std::recursive_mutex> images(imagesMutex);
  list.Remove(right);
}

void TReaderDevice::AddOvdImageRecord(std::unique_ptr<TScannedImage>& slot, TScannedImage* left,
                                      TScannedImage* right) {
  if (slot || !left || !right) return;
  slot = std::make_unique<TScannedImage>();
  TScannedImage& made = *slot;
  made.light = light::kOvd;
  made.page = left->page;
  made.listIndex = left->listIndex;
  made.Init(left->image8.Width(), left->image8.Height(), 24);
  if (left->image8.header && made.image.header)
    made.image.SetResolution(left->image8.Header().biXPelsPerMeter, left->image8.Header().biYPelsPerMeter);
  TReaderHost* host = reader_hooks::Host();
  if (!host || !host->MakeOVDImage(left, right, &made, left->listIndex)) return;
  made.flags |= 0xA;
  if (right->orientation == 2 && made.HasPixels()) RotateDibBits180(made.image.header, made.image.bits);
}

void TScannedImagesList::Grayscale() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TScannedImagesList::Grayscale");
  std::lock_guard<std::recursive_mutex> lock(mutex);
  uint32_t previousLight = 0;
  bool havePrevious = false;
  for (auto& record : items) {
    if (!record || record->Hidden()) continue;
    const bool grey = IsInfraredLike(record->light) ||
                      (record->light == 0 && havePrevious && IsInfraredLike(previousLight));
    previousLight = record->light;
    havePrevious = true;
    if (!grey || !record->HasPixels() || record->image.BitCount() == 8) continue;
    fs_.log("---------------------- MAKING GRAY ({:#08X}) ---------- start", record->light);
    TDib grey8;
    if (grey8.Create(record->image.Width(), record->image.Height(), 8) == S_OK &&
        ConvertDibToGray(record->image.header, record->image.bits, grey8.header, grey8.bits)) {
      grey8.SetResolution(record->image.Header().biXPelsPerMeter, record->image.Header().biYPelsPerMeter);
      record->image.Assign(&grey8);
    }
    fs_.log("---------------------- MAKING GRAY ---------- end");
  }
}

void TScannedImagesList::Flip(uint32_t mode) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TScannedImagesList::Flip");
  if (mode == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (auto& record : items) {
    if (!record || record->Hidden() || (record->flags & scanned::kCanCrop) == 0 ||
        (record->flags & scanned::kFlipped) != 0)
      continue;
    fs_.log("---------------------- MAKING FLIP ({:#08X}) ---------- start", record->light);
    if (record->HasPixels() && mode >= 1 && mode <= 3)
      FlipDibData(record->image.header, record->image.bits, static_cast<int32_t>(mode));
    fs_.log("---------------------- MAKING FLIP ---------- end");
    record->flags |= scanned::kFlipped;
  }
}

bool TReaderDevice::ZoomImage(TDib* dib, int32_t index) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ZoomImage()");
  if (!UsesZoomCorrection()) return true;
  if (!dib || !dib->header || !dib->bits) return false;
  uint8_t block[16] = {};
  if (!HasControlLibrary() || ExecuteControlCommand(reader_control::kGetWhiteIrFocusCoeff, block) != 0) return false;
  if (index < 0) index = 0;
  if (index >= block[12] || index > 1) return false;
  int32_t coefficient = 0;
  std::memcpy(&coefficient, block + 4 + 4 * index, 4);
  const double scale = 100.0 - coefficient * (deviceType == 0xD671110 ? 0.0285 : 0.057);
  if (scale == 100.0) return true;
  const int32_t width = dib->Width(), height = dib->Height();
  const auto newWidth = static_cast<int32_t>(width * scale / 100.0);
  const auto newHeight = static_cast<int32_t>(height * scale / 100.0);
  if (newWidth <= 0 || newHeight <= 0 || !ResizeImage(dib, newWidth, newHeight)) return false;
  RECT rect{(newWidth - width) / 2, (newHeight - height) / 2, 0, 0};
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  if (newWidth >= width && newHeight >= height) return CropImage(dib, &rect, false);
  // A smaller picture is centred on a canvas of the old size.
  return SetDibCanvasSize(dib, width, height, true);
}
