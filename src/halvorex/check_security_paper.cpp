// The security-paper checks: ultraviolet dull paper and the infrared B900
// measure of the MRZ lines.
#include <algorithm>
#include <stdexcept>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/checks.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"

namespace halvorex {

namespace {

#pragma pack(push, 1)
// Packed to 2 + 2 + 16 = 20 bytes, the size the assertion below holds it to.
struct TPaperB900Element {
  int16_t result;
  int16_t diagnose;
  TRect rect;
};
// The pointer sits at offset 12, which only byte packing allows. The total of 4 + 8 + 8 + 40 = 60
// bytes holds only with 8-byte pointers.
struct TSecurityPaperResult {
  int32_t verdict;
  uint8_t zero1[8];
  TPaperB900Element* element;
  uint8_t zero2[40];
};
#pragma pack(pop)
static_assert(sizeof(TPaperB900Element) == 20);
static_assert(sizeof(TSecurityPaperResult) == 60 && offsetof(TSecurityPaperResult, element) == 12);

// The output container is pointed at these two records, so what a caller reads through it lasts
// only until the next call resets them.
TPaperB900Element g_paper_element{};
TSecurityPaperResult g_paper_result{};

constexpr uint32_t kUltravioletLight = 128;

// Bitmap rows are padded to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, which gives
// 76 words or 304 bytes. The product is formed in 64 bits so that a large width cannot overflow
// it.
int32_t RowStep(const BITMAPINFOHEADER& h) {
  return static_cast<int32_t>(((int64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4);
}

// The first ultraviolet raw image with 24 bits; a matching container
// without a buffer ends the search.
TRawImageContainer* FindUltravioletImage(const TResultContainerList* list) {
  // The list is used without a null test, as ImProc_Security_Paper_Checks has already refused a
  // missing one.
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultTypeRawImage || !quorzel::LightsMatch(c.light, kUltravioletLight)) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (!raw) return nullptr;
    if (raw->bmi && raw->bits && raw->bmi->bmiHeader.biBitCount == 24) return raw;
  }
  return nullptr;
}

// The B900 half.
void PaperB900(const TResultContainerList* list) {
  // Each missing input ends this half quietly: the element stays "not done" and no error code is
  // raised.
  TDocVisualExtendedInfo* mrz = FindMrzResult(list);
  if (!mrz) return;
  TRawImageContainer* image = FindInfraredImage(list, 8);
  if (!image) return;
  const TDocVisualExtendedField* field = FindMrzStringsField(mrz);
  if (!field) return;
  TPaperB900Element& e = g_paper_element;
  e.result = quorzel::ch_Check_OK;
  e.diagnose = 1;
  const BITMAPINFOHEADER& hdr = image->bmi->bmiHeader;
  const int32_t W = hdr.biWidth, H = hdr.biHeight, step = RowStep(hdr);
  if (W < 1 || H < 1) return;
  for (int32_t i = 0; field->StringsResult && i < field->StringsCount; ++i) {
    e.rect = field->FieldRect;
    TRect box;
    if (!LineBox(field->StringsResult[i], box)) continue;
    const int32_t x = box.left, y = H - box.bottom, w = box.right - box.left, h = box.bottom - box.top;
    if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > W || y + h > H) continue;
    LineContrast c;
    if (!MeasureLineContrastIR(image->bits, step, x, y, w, h, true, c)) continue;
    // plusOne is set in the call above, so bright is at least 1 and the division is defined. A top
    // level of 199 gives bright 200, and dark 150 then yields 0.25, an error.
    if (double(c.bright - c.dark) / c.bright < 0.3) {
      e.result = quorzel::ch_Check_Error;
      e.diagnose = 41;
      // The first line with too little contrast decides, and later lines are not measured.
      return;
    }
  }
}

}  // namespace

int32_t TestBrightBlueArea(const uint8_t* bits, int32_t step, int32_t width, int32_t height,
                           const BlueWindow* window, int32_t* flag) {
  if (!flag) return -8;
  *flag = 0;
  // Only a coarse test of the step. The exact one, three bytes per pixel up to the window's right
  // edge, follows once the window is known.
  if (!bits || step < width || width < 2 || height < 2) return -1;
  try {
    int32_t x0, y0, ww, wh;
    if (!window) {
      // Without a window, a margin of 2% is left out on each side: a width of 1000 gives x0 20 and
      // ww 960.
      x0 = width / 50, y0 = height / 50;
      ww = width - width / 25, wh = height - height / 25;
    } else {
      x0 = std::max(0, window->x), y0 = std::max(0, window->y);
      ww = std::min(window->w, width - x0), wh = std::min(window->h, height - y0);
    }
    // A window that starts beyond the image gets a negative size here and returns 0 with the flag
    // still clear.
    ww = std::min(ww, width - x0);
    wh = std::min(wh, height - y0);
    if (ww < 1 || wh < 1) return 0;
    if (static_cast<int64_t>(x0 + ww) * 3 > step) return -1;
    int64_t count = 0;
    for (int y = y0; y < y0 + wh; ++y) {
      // Pixels are stored blue, green, red, so the test below asks for blue above 200 and green
      // above 128 and ignores red.
      const uint8_t* p = bits + static_cast<ptrdiff_t>(y) * step + static_cast<ptrdiff_t>(x0) * 3;
      for (int x = 0; x < ww; ++x, p += 3)
        if (p[0] > 200 && p[1] > 128) ++count;
    }
    // Strictly more than half is needed: in a 100 x 100 window 5000 pixels leave the flag at 0 and
    // 5001 set it.
    if (count > 0.5 * ww * wh) *flag = 1;
    return 0;
  } catch (...) {
    return -2;
  }
}

int32_t ImProc_Security_Paper_Checks(TResultContainerList* containers, int32_t checks, TResultContainer* output) {
  // Both records are reset before the arguments are checked, so even a refused call leaves no
  // verdict from an earlier one.
  g_paper_result = TSecurityPaperResult{};
  g_paper_result.verdict = quorzel::ch_Check_WasNotDone;
  g_paper_element = TPaperB900Element{};
  g_paper_element.result = quorzel::ch_Check_WasNotDone;
  g_paper_result.element = &g_paper_element;
  int32_t code = 0;
  if (!containers || containers->Count == 0 || !containers->List || !output) {
    code = kAuthMissingArgument;
  } else {
    output->result_type = kResultTypeAuthenticity;
    output->buf_length = sizeof(TSecurityPaperResult);
    output->buffer = reinterpret_cast<uint8_t*>(&g_paper_result);
    try {
      // The two bits are independent, and 3 runs both halves. The infrared half reports only
      // through the element, the ultraviolet half through the verdict.
      if (checks & 2) PaperB900(containers);
      if (checks & 1) {
        if (TRawImageContainer* uv = FindUltravioletImage(containers)) {
          const BITMAPINFOHEADER& hdr = uv->bmi->bmiHeader;
          const int32_t W = hdr.biWidth, H = hdr.biHeight, step = RowStep(hdr);
          int32_t flag = 0;
          int32_t st = TestBrightBlueArea(uv->bits, step, W, H, nullptr, &flag);
          if (st == 0) {
            g_paper_result.verdict = flag ? quorzel::ch_Check_Error : quorzel::ch_Check_OK;
          } else {
            code = st;
          }
          const int32_t res = hdr.biYPelsPerMeter;
          // The second, narrower test runs only if the whole page passed, and it can only turn OK
          // into an error.
          if (code == 0 && g_paper_result.verdict == quorzel::ch_Check_OK &&
              quorzel::FindContainerByType(kResultTypeMrzOcrExtended, containers) && res > 4000) {
            // The resolution is in pixels per metre, so p is one millimetre. At 8000 the band
            // starts 8 pixels in and is 200 rows, or 25 mm, high. Stored rows run upwards, so it
            // lies along the bottom edge.
            const int32_t p = res / 1000;
            const BlueWindow band{p, p, W - 2 * p, res * 25 / 1000};
            st = TestBrightBlueArea(uv->bits, step, W, H, &band, &flag);
            if (st != 0)
              code = st;
            else if (flag)
              g_paper_result.verdict = quorzel::ch_Check_Error;
          }
        }
      }
    } catch (...) {
      code = kAuthMeasureFailed;
    }
  }
  if (code != 0) NotifyResult(code);
  return code;
}

}  // namespace halvorex
