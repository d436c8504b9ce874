// Nominal sizes of document formats (ID-1, ID-2, ID-3 of ISO/IEC 7810, A4 of
// ISO 216 and two further page sizes), the format that best fits a measured
// size, and the A4 test for page scans.
#pragma once

#include <cstdint>

namespace common::images {

inline constexpr int32_t kDocFormatId1 = 0;
inline constexpr int32_t kDocFormatId2 = 1;
inline constexpr int32_t kDocFormatId3 = 2;
inline constexpr int32_t kDocFormatA4 = 4;
inline constexpr int32_t kDocFormatNone = 1000;

// The size in millimetres (width x height) of a format code, 0 x 0 for an
// unknown code. Always returns 0.
int32_t GetDocumentFormatSizeMm(int32_t format, float* width_mm, float* height_mm);

// The code whose size (or alternative size) deviates from the measured one by
// at most `tolerance` relative to the measured size on both axes and scores
// best; kDocFormatNone when none does.
int32_t FindDocumentFormatBySize(float width_mm, float height_mm, float tolerance);

// `size_px`: width in the low 32 bits, height in the high 32 bits.
bool IsA4Size(uint64_t size_px, int32_t pels_per_meter, float tolerance);

}  // namespace common::images
