// Conversions of a shot's frames after the shot: grey infrared images, the
// reader's flip and the infrared zoom correction.
#include <cstring>

#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"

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
