// The chip reader's images as device-independent bitmaps: a 1064-byte header
// block (BITMAPINFOHEADER and a grey 256-entry palette) and a pixel block per
// image, images after the first may share its header, and a current image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_result_height.h"
#include "platform/wintypes.h"

class TRFIDImageList {
 public:
  struct Image {
    BITMAPINFO* header = nullptr;  // owned; null: the first image's header
    uint8_t* pixels = nullptr;     // owned, the header's image size
    int32_t tag = 0;
  };

  TRFIDImageList();
  ~TRFIDImageList();
  TRFIDImageList(const TRFIDImageList&) = delete;
  TRFIDImageList& operator=(const TRFIDImageList&) = delete;

  void Clear();
  // The new image's index (it becomes current), or -1.
  int32_t AddImage(int32_t width, int32_t height, int32_t bitCount, int32_t xResolution, int32_t yResolution,
                   bool shareHeader);
  // 0, 0x80070057 for a value below 1, 0x80004005 when the image cannot be made.
  int32_t SetSize(int32_t width, int32_t height, int32_t bitCount);
  // Appends a copy of the other list's current image; the index or -1.
  int32_t AppendCopyOf(const TRFIDImageList& other);
  // 0, or 0x80004005 (also for an empty source, which leaves this list empty).
  int32_t AssignFrom(const TRFIDImageList& other);
  const BITMAPINFO* CurrentHeader() const;
  uint8_t* CurrentPixels() const;
  // Pixels per metre of the current image; the screen's (96 dpi) when none.
  int32_t XResolution() const;
  int32_t YResolution() const;

  // The header in use by an image (its own or the first image's).
  const BITMAPINFO* HeaderOf(int32_t index) const;

  // When the check-result height (RFIDCheckResultHeight) is above 0 and the
  // current image has 8, 24 or 32 bits per pixel, replaces it by a copy
  // resized to that height, the width and the resolution scaled by the same
  // factor (the resolution from the screen when the image has none). 0 when
  // scaled, 1 when left as it is, 0x80004005 when no copy could be made.
  int32_t ScaleToHeight();

  uint32_t flags = 0;
  std::u16string text1, text2;
  std::string text3;
  int32_t count = 0;
  std::vector<Image> images;  // grown in steps of 4 slots
  int32_t current = -1;
};

// The screen resolution used where an image has none: a 96-dpi display.
inline constexpr int32_t RFIDScreenDpi = 96;
