// Images handed out by the result queries: copies with the output size rules
// applied (target resolution, result image height limit), encoding in the
// active output format, and the packed bitmap block of the clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/images/dib.h"

namespace lumtar40 {

// A copy of the image (header, palette and rows); null when it has no
// header, no rows or an impossible size.
std::unique_ptr<TDib> CopyImage(const BITMAPINFO* bmi, const uint8_t* bits);
// Resamples to the target resolution when one is set and shrinks to the
// result image height limit when the image is taller. `log` receives
// "resampling image to TargetPPM" / "resizing image to CheckResultDpi".
void ApplyOutputSizeRules(TDib& image, void (*log)(const char* text) = nullptr);
// Encodes in the active output format with the output quality; false on
// failure (the bytes are then empty).
bool EncodeOutputImage(const TDib& image, std::vector<uint8_t>& bytes);
// The packed device-independent bitmap: 40-byte header, the colour table
// the depth needs, the rows.
std::vector<uint8_t> PackedDib(const BITMAPINFO* bmi, const uint8_t* bits);

}  // namespace lumtar40
