/*
 * Judges how clearly each MRZ symbol stands out in the infrared page image and turns that into one
 * check result. Command 2000 runs checkIRB900, which takes the symbol rectangles from the OCR
 * result, fetches and flips the infrared image and hands both to hasMRZContrast. The verdict is
 * kept in check_ and element_, and the list of check_ points at element_, so the two must live and
 * be reset together. The uvTorch_ flag is read from the request before the check and decides
 * whether one weak symbol is enough to fail.
 */
#include "authenticity/checks/irb900/IRB900.h"

#include <cstring>

#include "authenticity/checks/common/LightImages.h"
#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kNoIrImage = -10501;
constexpr int32_t kCheckType = 2;

bool allZero(const TRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

namespace irb900 {

void getMrzSymbolRects(const TResultContainerList* list, TRect& mrzRect, std::vector<TRect>& symbols,
                       common::log::function_scope& fs) {
  // Cleared first, so that an early return reads as no symbols, which checkIRB900 takes as nothing
  // to check.
  symbols.clear();
  mrzRect = TRect{};
  const TResultContainer* c = TResultContainerList::Find(list, lightcheck::kMrzOcrExtended);
  if (!c || !c->buffer) return;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  if (!info->pArrayFields) return;
  const TDocVisualExtendedField* field = info->FindField(lightcheck::kMrzStringsField);
  if (!field) return;
  mrzRect = field->FieldRect;
  if (!field->StringsResult) return;
  for (int32_t line = 0; line < field->StringsCount; ++line) {
    const TStringResultSDK& s = field->StringsResult[line];
    if (s.SymbolsCount == 0 || !s.StringResult) continue;
    // Only the first symbol of a line is tested for missing coordinates. A zero rectangle ends the
    // search, but the symbols of earlier lines stay in the list.
    if (allZero(s.StringResult[0].SymbolRect) || allZero(mrzRect)) {
      fs.log("rects if exist but coordinates are equal zero");
      return;
    }
    for (uint32_t i = 0; i < s.SymbolsCount; ++i) symbols.push_back(s.StringResult[i].SymbolRect);
  }
}

}  // namespace irb900

IRB900::IRB900() : IProcessFunction({205, 2001, 2002, 2000}) {
  // Callable with data read from a JSON text: 2000 reads the MRZ record's
  // symbol rectangles and the infrared image; the others read nothing.
  DeclareCallable({2000, 2001, 2002});
  // The check answers 0 also when it checked nothing: the check result in
  // the output is the work done.
  DeclareSuccessWithOutput({2000}, {0});
  reset();
}

IRB900::~IRB900() { check_.Clear(); }

// Result 2 stands until checkIRB900 has an image to judge, so an early exit leaves the check
// undecided and without elements.
void IRB900::reset() {
  check_.Clear();
  check_.Type = kCheckType;
  check_.Result = 2;
  std::memset(&element_, 0, sizeof element_);
  element_.ElementResult = 2;
}

int IRB900::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                    char**) {
  // Cleared on every command, so the flag of one page does not carry over to the next. A value
  // from setUvTorch therefore matters only when the check is called directly.
  uvTorch_ = false;
  switch (command) {
    case 205:
    case 2001: {
      common::log::function_scope fs("IRB900");
      fs.log("ePC_IRB900_Init start:");
      common::log::apply_debug_view_setting();
      reset();
      fs.log("ePC_IRB900_Init finish:");
      return 0;
    }
    case 2002:
      reset();
      return 0;
    case 2000: {
      common::log::function_scope fs("IRB900");
      fs.log("ePC_IRB900_Process start:");
      if (json) {
        const Json::Value request = rclhelp::jsonFromCString(json);
        if (request.isObject()) {
          const Json::Value& pp = request["processParam"];
          if (pp.isObject() && pp["uvTorchPresent"].isBool()) uvTorch_ = pp["uvTorchPresent"].asBool();
        }
      }
      const int32_t result = checkIRB900(input, fs);
      // With no symbols or no usable image the count is 0 and *output is not written; the return
      // code alone tells these two cases apart.
      if (check_.Count > 0 && output) {
        rclhelp::setSingleAuthenticityCheck(&check_, output_);
        *output = &output_.list();
        fs.log("add result to out Rcl");
      }
      fs.log("ePC_IRB900_Process finish:");
      return result;
    }
    default:
      return 1;
  }
}

int32_t IRB900::checkIRB900(const TResultContainerList* input, common::log::function_scope& fs) {
  reset();
  fs.log("checkIRB900 getMRZ symbol rects if exist:");
  TRect mrzRect{};
  std::vector<TRect> symbols;
  irb900::getMrzSymbolRects(input, mrzRect, symbols, fs);
  if (symbols.empty()) {
    fs.log("no rects. exit");
    return 0;
  }
  RclHolder holder(input);
  TResultContainer* ir = lightcheck::findRawImage(holder, lightcheck::kLightIrFull);
  if (!ir) ir = lightcheck::findRawImage(holder, lightcheck::kLightIrFront);
  const TRawImageContainer* raw = lightcheck::rawImageOf(ir);
  const int32_t resolution = lightcheck::meanResolution(raw);
  cv::Mat image;
  if (!raw || matCopyFromRawImage(raw, image) != 0 || image.empty() || resolution < 10) {
    fs.log("Bad IR image or bad resolution ({})", resolution);
    return kNoIrImage;
  }
  // The symbol rectangles are cut straight out of this matrix, so the flip has to come before
  // hasMRZContrast.
  FlipMatVertically(image);
  // The element starts as passed with diagnose 1 and is turned to 0 and 41 only if the contrast
  // test fails.
  element_.ElementResult = 1;
  element_.ElementDiagnose = 1;
  element_.ElementType = 3;
  element_.ElementRect = mrzRect;
  element_.Visibility = 1;
  check_.Result = 1;
  fs.log("checkIRB900 hasMRZContrast start:");
  const bool contrast = hasMRZContrast(image, symbols, fs);
  fs.log("checkIRB900 hasMRZContrast finish:");
  if (!contrast) {
    element_.ElementResult = 0;
    element_.ElementDiagnose = 41;
    check_.Result = 0;
  }
  check_.Reserve(1);
  // The list holds the address of the member, not a copy, so a later reset also changes what this
  // entry shows.
  check_.List[0] = &element_;
  check_.Count = 1;
  return 0;
}

// Takes the level range of each symbol between its histogram tails and asks for at least 10 levels
// and a fifth of the upper level. Symbols that are degenerate, implausible or at most 3 pixels
// wide or high after clipping are passed over.
bool IRB900::hasMRZContrast(const cv::Mat& image, const std::vector<TRect>& symbols,
                            common::log::function_scope& fs) const {
  int32_t bad = 0;
  for (size_t index = 0; index < symbols.size(); ++index) {
    const TRect& s = symbols[index];
    if (s.left == s.right || s.top == s.bottom || !lightcheck::plausibleRect(s)) continue;
    const cv::Rect region =
        lightcheck::clipToImage(cv::Rect(s.left, s.top, s.right - s.left, s.bottom - s.top), image.size());
    if (region.width <= 3 || region.height <= 3) continue;
    const cv::Mat crop = image(region);
    const int64_t n = static_cast<int64_t>(region.width) * region.height;
    lightcheck::Tails t{0, 0, 0};
    bool haveHistogram = crop.channels() == 1;
    // The tail counts follow the symbol's size: 20 x 50 pixels give 10 and 5. A crop with several
    // channels gets no histogram and ends up as a symbol of range 0.
    if (haveHistogram)
      t = lightcheck::tailLevelsRaw(lightcheck::histogram256(crop), static_cast<int64_t>(0.01 * n),
                                    static_cast<int64_t>(0.005 * n));
    const int32_t range = haveHistogram ? ((t.lo == t.hi && t.lo != 0) ? 1 : t.hi - t.lo) : 0;
    if (haveHistogram && t.hi != 0 && range >= 10) {
      // Levels 90 to 110 give 20/110 = 0.18 and count as weak, 60 to 110 give 0.45 and pass. The
      // test for a non-zero upper level above keeps this division defined.
      const float contrast = static_cast<float>(range) / static_cast<float>(t.hi);
      if (contrast < 0.2f) {
        fs.log("Symbol # {}: bad contrast. Rect - l({}), r({}), t({}), b({}). Contrast level: {}", index, s.left,
               s.right, s.top, s.bottom, contrast);
        if (!uvTorch_) return false;
        ++bad;
      }
      continue;
    }
    if (!uvTorch_) {
      fs.log("Bad range");
      return false;
    }
    fs.log("Symbol # {}: range less then minimum. Rect - l({}), r({}), t({}), b({}). Range: {}", index, s.left,
           s.right, s.top, s.bottom, range > 0 ? range : 0);
    ++bad;
  }
  const int32_t count = static_cast<int32_t>(symbols.size());
  // With the torch, more than half must be weak: of 88 symbols 45 fail and 44 pass. The count
  // includes symbols passed over above, and a single symbol cannot fail here.
  if (uvTorch_ && count >= 2 && bad > count / 2) {
    fs.log("Count symbols with bad contrast: {}", bad);
    return false;
  }
  return true;
}
