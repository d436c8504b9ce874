// The MRZ print-quality test: filling and check digits through the format
// validity test, contrast and parameters of the symbols, stains in the zone
// and the print position of the lines.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/image_levels.h"
#include "quorzel/record_lookups.h"

namespace quorzel {

namespace {

constexpr const char* kQualityAlphabet = "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The counts are read from the result record, so both helpers clamp them to the fixed array sizes;
// a negative count gives no iterations instead of a bad index.
int32_t Lines(const TDocMRZTestQuality* r) { return std::clamp(r->StrCount, 0, TDocMRZTestQuality::kMaxStrings); }
int32_t Symbols(const TMRZQualityString& l) { return std::clamp(l.SymbolsCount, 0, TMRZQualityString::kMaxSymbols); }

// Steps shared by both tests: marks by the switches, then the format
// validity test. False when an error was raised.
// Without an image only the filling and the check digits can be tested; the
// other checks stay "not tested".
bool MarkAndTestFormat(const TDocVisualExtendedInfo* text, int32_t format_index, TDocMRZTestQuality* r,
                       bool with_image) {
  const PrintQualityState& state = TestQuality();
  // Local copy of the switches: the symbol and position checks are forced off without an image,
  // while filling and check digits follow the shared state alone.
  struct {
    bool symbols_on, position_on, filling_on, checksums_on;
  } q{with_image && state.symbols_on, with_image && state.position_on, state.filling_on, state.checksums_on};
  // A check that is switched on starts at 1, passed, and the image checks in this file only lower
  // it to 0. One that is off keeps the 2 set by ResetChecks.
  if (q.symbols_on) r->CONTRAST_PRINT = r->STAIN_MRZ = r->SYMBOLS_PARAM = 1;
  if (q.position_on) r->PRINT_POSITION = 1;
  if (q.filling_on) r->TEXTUAL_FILLING = 1;
  if (q.checksums_on) r->CHECK_SUMS = 1;
  // Runs over the whole array, not just the first StrCount lines, so unused lines carry defined
  // marks too.
  for (TMRZQualityString& line : r->Strings) {
    line.SYMBOLS_PARAM = q.symbols_on ? 1 : 2;
    const int32_t pos = q.position_on ? 1 : 2;
    line.STRINGS_DISTANCE = line.STRING_POSITION = line.ALIGNMENT_SYMBOLS_IN_STRING = line.STRINGS_INTERVAL = pos;
    line.STRING_FILLING = q.filling_on ? 1 : 2;
    line.CHECK_SUMS = q.checksums_on ? 1 : 2;
    if (line.SymbolsCount > 0) {
      line.FieldCount = 0;
      for (int32_t k = 0; k < Symbols(line); ++k) line.SymbolsEstimations[k].SYMBOL_PARAM = 1;
    }
  }
  try {
    // The cast turns a negative index into a huge one, so this single comparison bounds both ends.
    if (static_cast<size_t>(format_index) < ListMRZDescriptions.size()) {
      TMRZ_Options& f = *ListMRZDescriptions[static_cast<size_t>(format_index)].format;
      r->MRZ_FORMAT = f.MRZ_TypeID;
      f.TestMRZRecords60(ListNamesOfCountries, ListCodesOfDocuments, kQualityAlphabet, text, r);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Called before the other arguments are checked, so a refused call still leaves every
// document-level check at 2, "not tested", and no lines to read.
void ResetChecks(TDocMRZTestQuality* r) {
  r->CONTRAST_PRINT = r->TEXTUAL_FILLING = r->CHECK_SUMS = r->STAIN_MRZ = r->PRINT_POSITION = r->SYMBOLS_PARAM = 2;
  r->StrCount = 0;
}

}  // namespace

// Returns 1 or 0 for the verdict and gives through percent the share of fields that count as
// tested. Any refusal leaves percent at 0, since it is written only after the last field.
int32_t TestResultIsAcceptable(const TDocMRZTestQuality* result, int32_t* percent) {
  if (percent) *percent = 0;
  if (!result) return 0;
  // A passed filling test accepts at once, before any field is looked at, so percent stays 0 on
  // this path too.
  if (result->TEXTUAL_FILLING == 1) return 1;
  int32_t all = 0, counted = 0;
  for (int32_t li = 0; li < Lines(result); ++li) {
    const TMRZQualityString& line = result->Strings[li];
    for (int32_t fi = 0; fi < std::clamp(line.FieldCount, 0, TMRZQualityString::kMaxFields); ++fi) {
      const TMRZQualityField& f = line.Fields[fi];
      ++all;
      // Counting comes before the verdict below, so a field that is passed over there can still
      // add to the percentage.
      if (f.TEST_RESULT != 0 && (f.reserved == 0 || f.reserved == 2)) ++counted;
      if (f.TEST_RESULT == 0 || f.TEST_RESULT == 1 || f.TEST_RESULT == 2 || f.reserved == 1) continue;
      // A 4 refuses the document whatever the field is. Other results above 2 are tolerated only
      // in the expiry-type dates named below.
      if (f.TEST_RESULT == 4) return 0;
      const std::string name = Get_FieldName_ByFieldType(f.FieldType);
      if (name.find("Date of Expiry") == std::string::npos && name.find("Visa Valid Until") == std::string::npos &&
          name.find("Resident Until") == std::string::npos)
        return 0;
    }
  }
  // Integer division truncates: 2 counted fields of 3 give 66. With no fields at all the division
  // is skipped and percent stays 0.
  if (percent && all > 0) *percent = 100 * counted / all;
  return 1;
}

// Finds stains as dark pixels that belong to no symbol: it averages the brightness of the symbol
// boxes, paints the boxes white and counts what is still dark in the zone at the image bottom. It
// overwrites the caller's pixels, so anything that needs the symbols must run first.
void EstimateMRZStain(uint8_t* bits, int32_t row_bytes, IppiSize size, TDocMRZTestQuality* result, int32_t dpi) {
  double total = 0;
  int32_t means = 0;
  for (int32_t li = 0; li < Lines(result); ++li) {
    const TMRZQualityString& line = result->Strings[li];
    for (int32_t k = 0; k < Symbols(line); ++k) {
      const TRect& b = line.SymbolsEstimations[k].SymbolBounds;
      // Each box grows by 3 pixels to take in blurred symbol edges, which would otherwise count as
      // stain, and is clipped to the image. A box wholly outside ends up empty and is skipped.
      const int32_t x0 = std::max(b.left - 3, 0), y0 = std::max(b.top - 3, 0);
      const int32_t x1 = std::min(b.right + 3, size.width), y1 = std::min(b.bottom + 3, size.height);
      if (x1 <= x0 || y1 <= y0) continue;
      uint8_t* at = bits + y0 * row_bytes + x0;
      const IppiSize window{x1 - x0, y1 - y0};
      double mean = 0;
      if (CallIpp(ipp::ippiMean_8u_C1R, static_cast<const Ipp8u*>(at), row_bytes, window, &mean) == ippStsNoErr) {
        total += mean;
        ++means;
      }
      CallIpp(ipp::ippiSet_8u_C1R, static_cast<Ipp8u>(255), at, row_bytes, window);
    }
  }
  const double average = means > 0 ? total / means : 0.0;
  // Dark means below 110 % of the mean symbol-box brightness: a mean of 120 gives level 132. With
  // no measured box the level is 0 and the function returns below without touching STAIN_MRZ.
  const auto level = static_cast<int32_t>(std::nearbyint(std::min(average * 1.1, 255.0)));
  // One pixel count per tenth of a millimetre is dpi / 254, so m is 3 mm and z 17.2 mm; at 300 dpi
  // they are 35 and 203 pixels.
  const auto m = static_cast<int32_t>(std::nearbyint(30.0 * dpi / 254.0));
  const auto z = static_cast<int32_t>(std::nearbyint(172.0 * dpi / 254.0));
  const int32_t H = size.height - m;
  // For an image 1000 rows high at 300 dpi, H is 965 and the zone covers rows 762 to 964. An image
  // too short for the full zone starts it at the margin m instead.
  const int32_t top = H > z ? H - z : m;
  const IppiSize zone{size.width - 2 * m, H - top};
  if (zone.width <= 0 || zone.height <= 0 || level <= 0) return;
  // The range of the count includes both ends, hence level - 1. A failed count throws, which
  // MRZTestQualityFromIRImage50 turns into -2.
  int count = 0;
  if (CallIpp(ipp::ippiCountInRange_8u_C1R, static_cast<const Ipp8u*>(bits + top * row_bytes + m), row_bytes, zone,
              &count, static_cast<Ipp8u>(0), static_cast<Ipp8u>(level - 1)) != ippStsNoErr)
    throw std::runtime_error("stain count failed");
  if (count > 40) result->STAIN_MRZ = 0;
  // Saved after the boxes were painted, so the picture shows just the pixels that were counted.
  if (QualityDebugOn()) {
    GreyBitmap& copy = TestQuality().work[4];
    copy.Resize(zone.width, zone.height);
    if (CallIpp(ipp::ippiCopy_8u_C1R, static_cast<const Ipp8u*>(bits + top * row_bytes + m), row_bytes, copy.data(),
                copy.stride, zone) == ippStsNoErr)
      SaveQualityDebugImage(copy, TestQuality().debug_folder + "MRZ_STAIN.bmp");
  }
}

// Measures each line's skew, symbol pitch, straightness and distance to the page edges and to the
// line before, compares them with pixel thresholds and stores the excess in millimetres. Rows must
// count downwards from the top of the image.
void EstimationPRINT_POS_Ipp_New(IppiSize size, TDocMRZTestQuality* r, int32_t dpi) {
  if (!r || size.width <= 0 || size.height <= 0 || r->StrCount < 1 || r->Strings[0].SymbolsCount < 1) return;
  PrintQualityState& q = TestQuality();
  if (Lines(r) == 3 && r->Strings[0].SymbolsCount == 30 && r->Strings[1].SymbolsCount == 30 &&
      r->Strings[2].SymbolsCount == 30 && q.position_on)
    q.position_on = false;
  // The thresholds hold for one resolution: below the valid range the
  // position cannot be judged, so it is left "not tested" instead of being
  // measured against the pixel thresholds of the last valid resolution.
  if (SetTestQualityResolution(dpi) != 0) {
    r->PRINT_POSITION = 2;
    for (TMRZQualityString& line : r->Strings)
      line.STRING_POSITION = line.STRINGS_DISTANCE = line.STRINGS_INTERVAL = line.ALIGNMENT_SYMBOLS_IN_STRING = 2;
    return;
  }
  const double* norm = q.position_px;
  // Millimetres per pixel, about 0.085 at 300 dpi; the comparisons are made in pixels and only the
  // stored errors are converted.
  const double mm = 25.4 / dpi;
  double prev_centre = 0, prev_B = 0;
  bool have_prev = false;
  for (int32_t li = 0; li < Lines(r); ++li) {
    TMRZQualityString& line = r->Strings[li];
    const int32_t n = Symbols(line);
    // The skew is taken between the first and the last pair of symbols, so shorter lines are not
    // measured.
    if (n <= 2) continue;
    TMRZQualitySymbol* s = line.SymbolsEstimations;
    auto B = [&](int i) { return static_cast<double>(s[i].SymbolBounds.bottom); };
    auto T = [&](int i) { return static_cast<double>(s[i].SymbolBounds.top); };
    auto Lf = [&](int i) { return static_cast<double>(s[i].SymbolBounds.left); };
    auto Rt = [&](int i) { return static_cast<double>(s[i].SymbolBounds.right); };
    // Averaging pairs lessens the effect of one badly placed symbol. If the mean bottom falls by
    // 10 pixels over a run of 1000, the slope is 0.01. A zero run is treated as no skew.
    const double run = (Lf(n - 2) + Rt(n - 1)) / 2 - (Lf(0) + Rt(1)) / 2;
    const double slope = run != 0 ? ((B(n - 2) + B(n - 1)) / 2 - (B(0) + B(1)) / 2) / run : 0.0;
    line.StringAngle = static_cast<float>(std::atan(slope));
    auto centre = [&](int i) { return (Lf(i) + Rt(i)) / 2; };
    for (int i = 0; i < n; ++i) s[i].SYMBOLS_INTERVAL = s[i].ALIGNMENT_NEAREST_SYMBOLS = 1;
    for (int i = 1; i < n; ++i) {
      // Step between neighbouring bottoms with the skew taken out: 2 pixels lower over 20 pixels
      // at a slope of 0.1 gives 0, so a tilted but even line passes.
      const double k = B(i) - B(i - 1) - (centre(i) - centre(i - 1)) * slope;
      if (std::fabs(k) > norm[kNeighbourStep]) {
        // Only the part beyond the tolerance is stored, signed by direction; the previous symbol
        // gets the opposite sign because it sees the same step from the other side.
        const double err = (std::fabs(k) - norm[kNeighbourStep]) * mm * (k > 0 ? 1 : -1);
        s[i].ALIGNMENT_NEAREST_SYMBOLS = 0;
        s[i].SizeErrorAlignWithPrev = static_cast<float>(err);
        s[i - 1].SizeErrorAlignWithNext = static_cast<float>(-err);
        s[i - 1].ALIGNMENT_NEAREST_SYMBOLS = 0;
      }
      // Only symbols set too close fail; a wide gap is not an error here. The stored error is
      // negative and the same for both neighbours.
      const double pitch = centre(i) - centre(i - 1);
      if (pitch < norm[kSymbolPitch]) {
        const auto err = static_cast<float>((pitch - norm[kSymbolPitch]) * mm);
        s[i].SYMBOLS_INTERVAL = 0;
        s[i].SizeErrorIntervWithPrev = err;
        s[i - 1].SizeErrorIntervWithNext = err;
        s[i - 1].SYMBOLS_INTERVAL = 0;
      }
    }
    double A = B(0), Bmax = B(0), F = 99999, top = T(0), bottom = B(0);
    for (int i = 0; i < n; ++i) {
      // M is the shift the skew alone would cause at symbol i, so A, Bmax and F are levelled to
      // the position of symbol 0, while top and bottom keep the raw extent for StringBorders.
      const double M = (centre(i) - centre(0)) * slope;
      A = std::min(A, B(i) - M);
      Bmax = std::max(Bmax, B(i) - M);
      if (i > 0) F = std::min(F, T(i) - M);
      top = std::min(top, T(i));
      bottom = std::max(bottom, B(i));
    }
    line.StringBorders = TRect{s[0].SymbolBounds.left, static_cast<int32_t>(top), s[n - 1].SymbolBounds.right,
                               static_cast<int32_t>(bottom)};
    if (Bmax - A > norm[kStraightness]) {
      line.ALIGNMENT_SYMBOLS_IN_STRING = 0;
      line.SizeError_ALIGNMENT = static_cast<float>((Bmax - A - norm[kStraightness]) * mm);
    }
    const double centre_line = (F + Bmax) / 2;
    if (have_prev) {
      TMRZQualityString& prev = r->Strings[li - 1];
      // Both lines of a pair are marked and get the same error, as the fault lies in the space
      // between them.
      const double pitch = centre_line - prev_centre;
      if (pitch < norm[kLinePitch]) {
        const auto err = static_cast<float>((pitch - norm[kLinePitch]) * mm);
        line.STRINGS_INTERVAL = prev.STRINGS_INTERVAL = 0;
        line.SizeError_INTERVAL = prev.SizeError_INTERVAL = err;
      }
      // Clear gap from the lowest bottom of the line before to the top of this one; it turns
      // negative when the lines overlap.
      const double free_distance = F - prev_B;
      if (free_distance < norm[kLineDistance]) {
        const auto err = static_cast<float>((free_distance - norm[kLineDistance]) * mm);
        line.STRINGS_DISTANCE = prev.STRINGS_DISTANCE = 0;
        line.SizeError_DISTANCE = prev.SizeError_DISTANCE = err;
      }
    }
    // The position errors share one sign rule: negative means too far left or too high, positive
    // too far right or too low.
    const double left = line.StringBorders.left;
    if (left < norm[kBeginMin]) {
      line.STRING_POSITION = 0;
      line.ErrorPOSITION.Left = static_cast<float>((left - norm[kBeginMin]) * mm);
    } else if (left > norm[kBeginMax]) {
      line.STRING_POSITION = 0;
      line.ErrorPOSITION.Left = static_cast<float>((left - norm[kBeginMax]) * mm);
    }
    const double right_margin = size.width - line.StringBorders.right;
    if (right_margin < norm[kBeginMin]) {
      line.STRING_POSITION = 0;
      line.ErrorPOSITION.Right = static_cast<float>((norm[kBeginMin] - right_margin) * mm);
    }
    if (li < 2) {
      // Heights are measured up from the bottom edge: in an image 1000 high, F = 850 gives 150.
      // Only the first two lines have such thresholds.
      const double top_height = size.height - F, bottom_height = size.height - Bmax;
      const double top_norm = norm[li == 0 ? kLine1Top : kLine2Top];
      const double bottom_norm = norm[li == 0 ? kLine1Bottom : kLine2Bottom];
      if (top_height > top_norm) {
        line.STRING_POSITION = 0;
        line.ErrorPOSITION.Top = static_cast<float>((top_norm - top_height) * mm);
      }
      if (bottom_height < bottom_norm) {
        line.STRING_POSITION = 0;
        line.ErrorPOSITION.Bottom = static_cast<float>((bottom_norm - bottom_height) * mm);
      }
    }
    prev_centre = centre_line;
    prev_B = Bmax;
    have_prev = true;
  }
  // Carries failures upwards, from symbol to line and from line to document. It only writes 0, so
  // a 2 for "not tested" is kept.
  for (TMRZQualityString& line : r->Strings) {
    bool marked = false;
    for (int32_t k = 0; k < Symbols(line); ++k) {
      TMRZQualitySymbol& s = line.SymbolsEstimations[k];
      if (s.SYMBOLS_INTERVAL == 0 || s.ALIGNMENT_NEAREST_SYMBOLS == 0) {
        s.SYMBOL_PARAM = 0;
        marked = true;
      }
    }
    if (marked) line.SYMBOLS_PARAM = 0;
    if (line.STRING_POSITION == 0 || line.STRINGS_DISTANCE == 0 || line.STRINGS_INTERVAL == 0 ||
        line.ALIGNMENT_SYMBOLS_IN_STRING == 0)
      r->PRINT_POSITION = 0;
    if (marked) r->SYMBOLS_PARAM = 0;
  }
}

int32_t MRZTestQualityFromIRImage50(uint8_t* bits, IppiSize size, int32_t row_bytes, const TDocVisualExtendedInfo* text,
                                    int32_t format_index, TDocMRZTestQuality* result, int32_t dpi) {
  // Returns -1 for missing arguments, -2 when a step throws or the format test fails, otherwise 0;
  // the verdict itself is in the result.
  if (!result) return -1;
  ResetChecks(result);
  if (format_index < 0 || !text) return -1;
  FillTestQualityStrings(text, *result);
  for (int32_t li = 0; li < Lines(result); ++li)
    for (int32_t k = 0; k < Symbols(result->Strings[li]); ++k) {
      // Turns rows counted from the bottom into rows counted from the top: in a height of 1000,
      // 100 to 130 becomes 870 to 900. The old top is saved because it is overwritten before it is
      // used.
      TRect& b = result->Strings[li].SymbolsEstimations[k].SymbolBounds;
      const int32_t top = b.top;
      b.top = size.height - b.bottom;
      b.bottom = size.height - top;
    }
  PrintQualityState& q = TestQuality();
  // Must precede MarkAndTestFormat, or contrast, stains and symbol parameters would be marked as
  // passed without being measured.
  if (!q.ready || !bits) q.symbols_on = false;
  if (!MarkAndTestFormat(text, format_index, result, true)) return -2;
  try {
    if (bits && row_bytes > 0 && size.height > 0 && size.width > 0 && size.width <= row_bytes && q.ready &&
        q.symbols_on) {
      // The symbols are measured first because EstimateMRZStain paints them white.
      EstimateSymbolsParams(bits, row_bytes, size, result, dpi);
      EstimateMRZStain(bits, row_bytes, size, result, dpi);
    }
  } catch (...) {
    return -2;
  }
  return 0;
}

int32_t MRZTestQualityFromStrings(const TDocVisualExtendedInfo* text, int32_t format_index, TDocMRZTestQuality* result) {
  if (!result) return -1;
  ResetChecks(result);
  if (format_index < 0 || !text) return -1;
  FillTestQualityStrings(text, *result);
  return MarkAndTestFormat(text, format_index, result, false) ? 0 : -2;
}

}  // namespace quorzel
