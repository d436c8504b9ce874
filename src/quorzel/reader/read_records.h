// The records a read hands out and works in: the module's result list with
// its two text results and two print-quality results, the work bitmaps of
// the read, the document format of the last read and the document-format
// query of one image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace quorzel {

inline constexpr uint32_t kTextResultType = 3;
inline constexpr uint32_t kQualityResultType = 7;
inline constexpr uint32_t kImageResultType = 1;
inline constexpr uint32_t kSearchRectType = 101;

// An image of the read: rows padded to 4 bytes, the bottom picture row first
// in memory; 8 or 24 bits a pixel.
struct WorkBitmap {
  int32_t width = 0, height = 0, bits = 8, stride = 0;
  std::vector<uint8_t> pixels;
  // Resizes to w x h (contents undefined); an empty size frees the rows.
  void Resize(int32_t w, int32_t h);
  uint8_t* data() { return pixels.empty() ? nullptr : pixels.data(); }
  const uint8_t* data() const { return pixels.empty() ? nullptr : pixels.data(); }
  IppiSize size() const { return IppiSize{width, height}; }
};

// The work bitmaps made by the connect (eight 8-bit, one 24-bit).
enum WorkBitmapIndex {
  kRegionBitmap,
  kWhiteBitmap,
  kBlackHatBitmap,
  kRotatedBitmap,
  kRotatedBlackHatBitmap,
  kRotatedWhiteBitmap,
  kDebugBitmap,
  kLetterBitmap,
  kColourBitmap,
  kWorkBitmapCount
};
// The bitmap, or null while the module has none (before the connect).
WorkBitmap* GetWorkBitmap(WorkBitmapIndex index);
// The connect makes them, the disconnect frees them.
void CreateWorkBitmaps();
void FreeWorkBitmaps();

// The read's records: `MainTextResult` with `MainQualityResult` (infrared or
// only image), `SecondTextResult` with `SecondQualityResult` (the read
// repeated on the white image), and the list whose two entries point at
// the chosen pair.
TDocVisualExtendedInfo& MainTextResult();
TDocVisualExtendedInfo& SecondTextResult();
TDocMRZTestQuality& MainQualityResult();
TDocMRZTestQuality& SecondQualityResult();
TResultContainerList& ReadResultList();
// Points the list's entries at a pair and sets Count 2.
void PointReadResultsAt(TDocVisualExtendedInfo& text, TDocMRZTestQuality& quality);
// Empties a text result and frees its fields.
void ClearTextResult(TDocVisualExtendedInfo& info);
// All zero, the formats 3 and the check results 2.
void ResetQualityResult(TDocMRZTestQuality& quality);

// The document format of the last read: -1 while a read runs until it is
// decided.
extern int32_t CurrentDocFormat;
// True while a read runs that the caller started with format 14.
extern bool Turned180Requested;

// The names of the document formats in the log ("dfID1" ...); empty for a
// value without one.
const char* DocFormatName(int32_t format);

// Round to nearest, halves to the even neighbour.
int32_t RoundHalfEven(double v);

// The document format of one image from its size and resolution: 0, -5001
// for a missing argument or header (docFormat untouched), else the code of
// the working-resolution step (1 not connected, -5002 at 86 dpi or less).
int32_t GetDocFormat(const TRawImageContainer* image, int32_t* docFormat);

}  // namespace quorzel
