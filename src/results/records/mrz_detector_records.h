// Where the MRZ detector found the machine-readable zone (result type 87):
// the zone's format, its bounding quadrangle and, per MRZ row, the
// quadrangle of every symbol. Internal result record, 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct TMRZDetectorRow {
  static constexpr int32_t kMaxSymbols = 88;

  int32_t length;  // symbols in use
  // Per symbol four corners (x, y) in pixels of the page image.
  float symbols[kMaxSymbols][8];
};

struct TResultMRZDetector {
  static constexpr int32_t kMaxRows = 3;

  // 0 ID-1, 1 ID-2, 2 ID-3, -1 unknown.
  int32_t MRZFormat;
  // Corners of the zone: top-left, top-right, bottom-right, bottom-left.
  float boundingQuadrangle[8];
  int32_t MRZRowsNum;
  TMRZDetectorRow MRZRows[kMaxRows];
};

#pragma pack(pop)

static_assert(sizeof(TMRZDetectorRow) == 4 + 88 * 32);
static_assert(offsetof(TResultMRZDetector, MRZRowsNum) == 36);
static_assert(offsetof(TResultMRZDetector, MRZRows) == 40);
static_assert(sizeof(TResultMRZDetector) == 8500);
