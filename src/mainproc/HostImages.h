// Pieces of host-image processing that stand apart from the main object:
// the document-size test, the switch that turns resizing off, and the
// conversion of one host image into a scanned-image record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/ScannedImages.h"
#include "results/result_container.h"

namespace lumtar {

// The named lock whose presence turns off the resizing of large host images.
inline constexpr char kResizeLockName[] = "DO2380ZI-R080-4138-80ER-7IRO7VU13796";
// Images above this many pixels are scaled down to it.
inline constexpr int64_t kMaxHostImagePixels = 15LL * 1024 * 1024;
// Lights with this bit are never resized.
inline constexpr uint32_t kKeepSizeLight = 0x40000000u;
// Below this resolution (pixels per metre, about 185 dpi) a host image's
// resolution counts as unknown.
inline constexpr int32_t kMinHostResolution = 7283;

// True when the image's size in millimetres is, in either orientation, an
// ID-1, ID-2 or ID-3 card, a double ID-3 page or an A4 sheet, within 5 %;
// also true for an image without header, pixels or resolution.
bool IsStandardDocumentSize(const TRawImageContainer* image);

// True when the request text parses and holds "processParam" with
// "disableResizeByResolution" true.
bool IsResizeByResolutionDisabled(const std::string& json);

// The resolution (pixels per metre) a host image is given: its horizontal
// value, or 0 (unknown) when the smaller of its two values is 0, below
// kMinHostResolution, or when the DPI is not trusted, location is asked
// (mask 0x10) and the area at the smaller value lies outside 3929 to 66000
// square millimetres.
int32_t HostImageResolution(const TRawImageContainer* image, bool trustDpi, uint32_t mask);

// How one host image becomes a record.
struct HostImageConversion {
  bool resizeDisabled = false;
  bool turnPortrait = true;  // turn portrait images by 90 degrees
  bool border = false;       // widen the canvas by 10 % of each side
};

// Makes the record's bitmap from the image (8 bits per pixel for inputs of at
// most 8, else 24), with the resolution given; null, with the reason in
// `why`, when the image's bits cannot be taken.
std::unique_ptr<TScannedImage> ConvertHostImage(const TResultContainer& container, int32_t resolution,
                                                const HostImageConversion& how, std::string& why);

}  // namespace lumtar
