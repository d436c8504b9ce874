// The infrared B900 check of the MRZ print, its line measure and the
// look-ups the checks share.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/checks.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "quorzel/debug_log.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_memory.h"

namespace halvorex {

// ---- shared look-ups ----

TDocVisualExtendedInfo* FindMrzResult(const TResultContainerList* list) {
  // A missing list counts as nothing found, so callers need only test the returned pointer.
  if (!list || !list->List) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultTypeMrzOcrExtended) continue;
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
    return info && info->nFields > 0 && info->pArrayFields ? info : nullptr;
  }
  return nullptr;
}

TRawImageContainer* FindInfraredImage(const TResultContainerList* list, int bits) {
  if (!list || !list->List) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultTypeRawImage || !quorzel::IsInfraredLight(c.light)) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (!raw) return nullptr;
    // A raw infrared image of another depth is passed over and the search goes on, so a 24-bit
    // image stored ahead of the 8-bit one does not hide it.
    if (raw->bmi && raw->bits && raw->bmi->bmiHeader.biBitCount == bits) return raw;
  }
  return nullptr;
}

const TDocVisualExtendedField* FindMrzStringsField(const TDocVisualExtendedInfo* info) {
  if (!info || !info->pArrayFields) return nullptr;
  // The pointer returned points into the info's own array, so it is valid only as long as the
  // container's buffer.
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == kFieldTypeMrzStrings) return &info->pArrayFields[i];
  return nullptr;
}

bool LineBox(const TStringResultSDK& line, TRect& box) {
  if (line.SymbolsCount == 0 || !line.StringResult) return false;
  // Starting from the first symbol, not from a zero rectangle, keeps left and top from being
  // pulled to 0. Symbols spanning 10..20 and 25..35 give left 10 and right 35. When the function
  // returns false, the box is left unwritten.
  box = line.StringResult[0].SymbolRect;
  for (uint32_t j = 1; j < line.SymbolsCount; ++j) {
    const TRect& r = line.StringResult[j].SymbolRect;
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return true;
}

void ResetElement(TAuthenticityElement& e, int32_t type) {
  e.ElementResult = quorzel::ch_Check_WasNotDone;
  e.ElementDiagnose = 0;
  e.ElementType = type;
  e.ElementRect = TRect{0, 0, 0, 0};
  e.Visibility = 1;
  e.CriticalFlag = 1;
  e.AreaList = nullptr;
  e.Reserved2 = 0;
}

TAuthenticityElement* NewElement(int32_t type) {
  auto* e = static_cast<TAuthenticityElement*>(quorzel::AllocRecordMemory(sizeof(TAuthenticityElement)));
  ResetElement(*e, type);
  return e;
}

void SaveDebugImage(const uint8_t* data, int32_t step, int32_t width, int32_t height, int32_t bits,
                    const std::string& name, bool keepPrevious) {
  const std::string path = DebugImagePath(name);
  if (path.empty()) return;
  // The error_code overloads report failures without throwing. A rename that fails is ignored and
  // the new image is still saved.
  std::error_code ec;
  if (keepPrevious && std::filesystem::exists(path, ec)) {
    std::string previous = path;
    // Counting back four characters assumes a name ending in a three-letter extension: "A.bmp"
    // becomes "A~.bmp".
    previous.insert(previous.size() - 4, "~");
    std::filesystem::rename(path, previous, ec);
  }
  const IppiSize size{width, height};
  SaveImageToBmpFile(data, step, &size, bits, path);
}

void LogLine(const std::string& text) { quorzel::LogDebugMessageTimed(text); }

// ---- the line measure ----

namespace {
// A failure of the histogram step, told apart from other failures.
struct HistogramFailure : std::runtime_error {
  HistogramFailure() : std::runtime_error("histogram") {}
};
}  // namespace

// Takes two levels from the histogram of the rectangle: a dark one from the lowest tenth of the
// pixels and a bright one from the top half percent. The rectangle is not checked against the
// image here, so callers must do that first. False means the histogram call failed and `out` was
// not written.
bool MeasureLineContrastIR(const uint8_t* bits, int32_t step, int32_t x, int32_t y, int32_t w, int32_t h,
                           bool plusOne, LineContrast& out) {
  Ipp32s levels[257], hist[256];
  // 256 bins need 257 bounds. Each bin includes its lower bound and excludes its upper one, so the
  // last bound must be 256 for level 255 to be counted.
  for (int i = 0; i < 257; ++i) levels[i] = i;
  const uint8_t* start = bits + static_cast<ptrdiff_t>(y) * step + x;
  if (IppCall(HX_IPP(ippiHistogramRange_8u_C1R), start, step, IppiSize{w, h}, hist, levels, 257) != 0) return false;
  const int64_t area = int64_t(w) * h;
  int64_t run = 0;
  int level = 0;
  for (level = 0; level < 256; ++level) {
    run += hist[level];
    // For a 200 x 20 line the area is 4000, so the loop stops at the level where the running count
    // reaches 400. If that is level 60, dark becomes 59.
    if (run >= area / 10) break;
  }
  // A loop that runs to its end leaves the level one past the histogram, so it is brought back
  // into 0..255.
  level = std::min(level, 255);
  out.dark = level > 0 ? level - 1 : 0;
  run = 0;
  for (level = 255; level >= 0; --level) {
    run += hist[level];
    // The same 4000 pixels need only 20 at the bright end. The division is an integer one, so
    // below 200 pixels the share is 0 and the loop stops at 255.
    if (run >= area / 200) break;
  }
  level = std::max(level, 0);
  out.bright = (plusOne && level < 255) ? level + 1 : level;
  return true;
}

// ---- the check ----

namespace {

// Prepares the record for a new run. The one-entry list is allocated only when the record has none
// and is reused afterwards, so a later call overwrites the element an earlier caller was given.
TAuthenticityElement& ResetIRB900() {
  TAuthenticityCheckResult& r = IRB900Result();
  r.Type = 2;
  r.Result = quorzel::ch_Check_WasNotDone;
  if (!r.List) {
    r.List = static_cast<void**>(quorzel::AllocRecordMemory(sizeof(void*)));
    r.List[0] = NewElement(3);
  }
  r.Count = 1;
  auto* e = static_cast<TAuthenticityElement*>(r.List[0]);
  ResetElement(*e, 3);
  return *e;
}

void DrawFrame(uint8_t* data, int32_t step, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int i = 0; i < w; ++i) {
    data[static_cast<ptrdiff_t>(y) * step + x + i] = 0;
    data[static_cast<ptrdiff_t>(y + h - 1) * step + x + i] = 0;
  }
  for (int j = 0; j < h; ++j) {
    data[static_cast<ptrdiff_t>(y + j) * step + x] = 0;
    data[static_cast<ptrdiff_t>(y + j) * step + x + w - 1] = 0;
  }
}

}  // namespace

int32_t ImProc_IRB900_Check(TResultContainerList* containers, void** result) {
  LogLine("  Begin _AUTH_ProcessCommand( AUTH_IR_B900 )...");
  int32_t code = 0;
  // Cleared before the arguments are judged, so a call without containers leaves the caller a null
  // result, not an old pointer.
  if (result) *result = nullptr;
  if (!result || !containers) {
    code = kAuthMissingArgument;
  } else {
    TAuthenticityElement& e = ResetIRB900();
    TAuthenticityCheckResult& r = IRB900Result();
    *result = &r;
    TRawImageContainer* image = FindInfraredImage(containers, 8);
    TDocVisualExtendedInfo* mrz = FindMrzResult(containers);
    if (!image) {
      e.ElementDiagnose = 7;
      code = kAuthUnusableInput;
    }
    // Tested after the image, so when both inputs are missing the diagnose is 2, not 7.
    if (!mrz) {
      e.ElementDiagnose = 2;
      code = kAuthUnusableInput;
    }
    if (code == 0) {
      try {
        const BITMAPINFOHEADER& hdr = image->bmi->bmiHeader;
        const int32_t W = hdr.biWidth, H = hdr.biHeight;
        // This must come before the division by H below. It also turns away negative heights,
        // which mark top-down bitmaps.
        if (W < 1 || H < 1) throw std::runtime_error("image size");
        const int32_t step = static_cast<int32_t>(hdr.biSizeImage / static_cast<uint32_t>(H));
        // At 8 bits a row needs at least W bytes. A header with biSizeImage 0 gives step 0 and
        // ends here too.
        if (step < W) throw std::runtime_error("image step");
        const bool debug = SaveDebugImages();
        std::vector<uint8_t> debug_copy;
        if (debug) {
          // The frames are drawn into a copy, because the measure reads image->bits and black
          // frame pixels would shift its dark level.
          debug_copy.assign(image->bits, image->bits + static_cast<size_t>(step) * H);
          SaveDebugImage(debug_copy.data(), step, W, H, 8, "IRB900_InputImage.bmp", false);
        }
        if (const TDocVisualExtendedField* field = FindMrzStringsField(mrz)) {
          // The verdict starts as OK and a line can only turn it into an error. Without an MRZ
          // field it stays "not done" while the code is still 0.
          r.Result = quorzel::ch_Check_OK;
          e.ElementResult = quorzel::ch_Check_OK;
          e.ElementDiagnose = 1;
          e.ElementRect = field->FieldRect;
          for (int32_t i = 0; field->StringsResult && i < field->StringsCount; ++i) {
            TRect box;
            if (!LineBox(field->StringsResult[i], box)) continue;
            // Symbol rectangles count rows from the top, the bitmap stores them from the bottom.
            // With H 1000 and a box from 900 to 940, y is 60 and the line fills stored rows 60 to
            // 99.
            const int32_t x = box.left, y = H - box.bottom, w = box.right - box.left, h = box.bottom - box.top;
            // Keeps both the measure and DrawFrame inside the image, as neither checks its bounds.
            if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > W || y + h > H) continue;
            if (debug) DrawFrame(debug_copy.data(), step, x, y, w, h);
            LineContrast c;
            try {
              if (!MeasureLineContrastIR(image->bits, step, x, y, w, h, false, c)) continue;
            } catch (...) {
              // Anything thrown while measuring ends as kAuthMeasureFailed, while other exceptions
              // end as kAuthUnexpected. A plain false return only skips the line.
              throw HistogramFailure();
            }
            // With bright 200, dark 150 gives 0.25 and fails, while dark 130 gives 0.35 and
            // passes. Bright can be 0 here because the measure is called without plusOne, so it is
            // tested before the division.
            if (c.bright == 0 || double(c.bright - c.dark) / c.bright < 0.3) {
              r.Result = quorzel::ch_Check_Error;
              e.ElementResult = quorzel::ch_Check_Error;
              e.ElementDiagnose = 41;
              break;
            }
          }
        }
        if (debug) SaveDebugImage(debug_copy.data(), step, W, H, 8, "IRB900_AnalizeImage.bmp", false);
      } catch (const HistogramFailure&) {
        code = kAuthMeasureFailed;
      } catch (...) {
        code = kAuthUnexpected;
      }
    }
  }
  if (code != 0) NotifyResult(code);
  LogLine("  End _AUTH_ProcessCommand( AUTH_IR_B900 ) Result = " + std::to_string(code));
  return code;
}

}  // namespace halvorex
