/*
 * Keeps the state that the steps of a read share: a set of working bitmaps, a main and a second
 * pair of text and quality results, and the list that hands one pair out. The bitmaps exist only
 * between CreateWorkBitmaps and FreeWorkBitmaps. The list holds bare addresses, so
 * PointReadResultsAt switches pairs without copying a result. GetDocFormat sets the working
 * resolution before it picks a format from the image size.
 */
#include "quorzel/reader/read_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "quorzel/detect/mrz_lines.h"
#include "quorzel/identifiers.h"
#include "quorzel/reader/checksum_recalc.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/strings_parser.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

std::array<std::unique_ptr<WorkBitmap>, kWorkBitmapCount> g_bitmaps;
TDocVisualExtendedInfo g_second_text{};
TDocMRZTestQuality g_second_quality{};

}  // namespace

int32_t CurrentDocFormat = -1;
bool Turned180Requested = false;

void WorkBitmap::Resize(int32_t w, int32_t h) {
  // An empty size drops the pixels but keeps the bit depth, so the bitmap can be sized again
  // later.
  if (w < 1 || h < 1) {
    width = height = stride = 0;
    pixels.clear();
    return;
  }
  width = w, height = h;
  // Rows are padded to whole 32-bit words: 101 pixels at 24 bits need 303 bytes and get 304.
  stride = ((w * bits + 31) / 32) * 4;
  // Bytes that were already there survive the resize, so the bitmap is not blank afterwards.
  pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
}

WorkBitmap* GetWorkBitmap(WorkBitmapIndex index) {
  // Null also for a valid index while the bitmaps are not created.
  return index >= 0 && index < kWorkBitmapCount ? g_bitmaps[static_cast<size_t>(index)].get() : nullptr;
}

void CreateWorkBitmaps() {
  for (size_t i = 0; i < g_bitmaps.size(); ++i) {
    // A repeated call replaces the bitmaps, so pointers got from GetWorkBitmap before it dangle.
    g_bitmaps[i] = std::make_unique<WorkBitmap>();
    g_bitmaps[i]->bits = i == kColourBitmap ? 24 : 8;
  }
}

void FreeWorkBitmaps() {
  for (auto& b : g_bitmaps) b.reset();
}

TDocVisualExtendedInfo& MainTextResult() { return ModuleTextResult(); }
TDocVisualExtendedInfo& SecondTextResult() { return g_second_text; }
TDocMRZTestQuality& MainQualityResult() { return ModuleQualityResult(); }
TDocMRZTestQuality& SecondQualityResult() { return g_second_quality; }
TResultContainerList& ReadResultList() { return ModuleOutputList(); }

void PointReadResultsAt(TDocVisualExtendedInfo& text, TDocMRZTestQuality& quality) {
  TResultContainerList& list = ReadResultList();
  list.List[0] = TResultContainer{kTextResultType, 0, 12, reinterpret_cast<uint8_t*>(&text), 0, nullptr, 0, 0};
  list.List[1] = TResultContainer{
      kQualityResultType, 0, sizeof(TDocMRZTestQuality), reinterpret_cast<uint8_t*>(&quality), 0, nullptr, 0, 0};
  list.Count = 2;
}

void ClearTextResult(TDocVisualExtendedInfo& info) {
  // Must precede the reset of nCapacity: with 3 fields in use and a capacity of 10, the clear is
  // handed 10.
  info.nFields = std::max(info.nFields, info.nCapacity);
  ClearVisualExtendedInfo(&info);
  info.nCapacity = 0;
}

void ResetQualityResult(TDocMRZTestQuality& quality) { InitDocMRZTestQuality(quality); }

const char* DocFormatName(int32_t format) {
  switch (format) {
    case 0:
      return "dfID1";
    case 1:
      return "dfID2";
    case 2:
      return "dfID3";
    case 3:
      return "dfNON";
    case 10:
      return "dfID1_90";
    case 11:
      return "dfID1_180";
    case 12:
      return "dfID1_270";
    case 13:
      return "dfID2_180";
    case 14:
      return "dfID3_180";
    case 20:
      return "dfCalibrate";
    case 1000:
      return "dfCustom";
    default:
      return "";
  }
}

int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

int32_t GetDocFormat(const TRawImageContainer* image, int32_t* docFormat) {
  if (!image || !docFormat || !image->bmi) return -5001;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  // Dots per metre to dots per inch: 11811 gives 300. Without a positive resolution in the header,
  // 251 is taken.
  const int32_t dpi = h.biXPelsPerMeter > 0 ? RoundHalfEven(h.biXPelsPerMeter * 254.0 / 10000.0) : 251;
  if (const int32_t code = SetWorkingResolution(dpi); code != 0) return code;
  int32_t w = h.biWidth, ht = h.biHeight;
  // An image over four times as wide as high is judged by width alone: 1170 x 200 is passed on as
  // 1250 x -1.
  if (ht != 0 && static_cast<double>(w) / ht > 4.0) {
    w = RoundHalfEven(w * 1250.0 / 1170.0);
    ht = -1;
  }
  *docFormat = detect::DocFormatBySize(w, ht);
  return 0;
}

}  // namespace quorzel
