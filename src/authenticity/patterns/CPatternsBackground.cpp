// The UV paper background of a page: its mean lightness over the paper that
// is bright under white and infrared light and lies outside the taught
// luminescent objects and the excluded areas, compared with the blank
// entry's expected value; and the comparison of two such measurements
// (typically of the two sides of a document) against the expected
// difference.
//
// The measurement goes into the UV background check (type 0x4000), whose
// element record is the fibre-check record of the result tree: the lightness
// is kept in its count field and the half spread in its expected-count
// field, every pointer of the record stays null, so every writer and copier
// of the tree reads it safely.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Rectangles.h"
#include "results/records/authenticity_records.h"

namespace patterns {
namespace {

constexpr int32_t kUvBackgroundCheck = 0x4000;
constexpr uint32_t kUvLight = 128;
constexpr uint32_t kRawImageType = 1;
constexpr uint32_t kAuthenticityType = 20;

const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The first raw image of the list whose light, in its lower 28 bits, is one
// of the lights, in the order of the lights.
TRawImageContainer* FirstRawImageOfLights(const TResultContainerList* list, std::initializer_list<uint32_t> lights,
                                          bool lower28) {
  for (uint32_t light : lights) {
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      if (c.result_type != kRawImageType || c.buffer == nullptr) continue;
      const uint32_t l = lower28 ? (c.light & 0x0FFFFFFFu) : c.light;
      if (l == light) return reinterpret_cast<TRawImageContainer*>(c.buffer);
    }
  }
  return nullptr;
}

// Removes an isolated spike: the highest bin, when more than twice both
// neighbours, becomes their mean.
void FlattenSpike(std::vector<int32_t>& h) {
  const auto top = std::max_element(h.begin(), h.end());
  const int32_t i = static_cast<int32_t>(top - h.begin());
  const int32_t m = *top;
  if (i >= 1 && i <= 254 && m > 2 * h[static_cast<size_t>(i - 1)] && m > 2 * h[static_cast<size_t>(i + 1)])
    h[static_cast<size_t>(i)] = (h[static_cast<size_t>(i - 1)] + h[static_cast<size_t>(i + 1)]) / 2;
}

// The width of the histogram's body: the bins 1..249 with a tenth of the
// mean bin's count cut off at either end.
int32_t Spread(const std::vector<int32_t>& h, double mean) {
  const int32_t t = static_cast<int32_t>(0.1 * h[static_cast<size_t>(static_cast<int32_t>(mean))]);
  const int32_t* c = h.data() + 1;  // c[0..248] = h[1..249]
  int32_t a = 248;
  int64_t sum = 0;
  for (int32_t k = 0; k <= 247; ++k) {
    sum += c[k];
    if (sum > t) {
      a = k;
      break;
    }
  }
  int32_t b = -1;
  sum = 0;
  for (int32_t k = 248; k >= 0; --k) {
    sum += c[k];
    if (sum > t) {
      b = k;
      break;
    }
  }
  if (a == b && a != 0) return 1;
  return std::max(b - a, 0);
}

}  // namespace

int32_t CPatterns::analyzeBackground(const TResultContainerList* input) {
  expectedDifferences.clear();
  expectedDifferenceSigmas.clear();
  if (input == nullptr || input->List == nullptr || input->Count < 1 || input->Count > 100)
    return kPatternsMissingInput;
  const auto blankIt = description.find(99);
  if (blankIt == description.end()) return kPatternsMissingInput;
  const Json::Value& blank = blankIt->second;
  const Json::Value* expected = Member(blank, "backgroundLight");
  if (expected == nullptr || !expected->isNumeric()) return kPatternsMissingInput;
  cv::Mat lumMask;
  {
    LockedMaskLum data;
    lumMask = data->m_maskLum.clone();
  }
  if (lumMask.empty()) return kPatternsMissingInput;

  backgroundCheck.Clear();
  backgroundCheck.Type = kUvBackgroundCheck;
  backgroundCheck.Result = 1;

  // The page images, kept by reference for the command once found.
  if (uvImageRef == nullptr) uvImageRef = FirstRawImageOfLights(input, {kUvLight}, true);
  if (uvImageRef == nullptr) return kPatternsMissingData;
  cv::Mat uv;
  if (matCopyFromRawImage(uvImageRef, uv) != 0) return kPatternsMissingData;
  cv::Mat white;
  if (whiteImageRef != nullptr) {
    if (matCopyFromRawImage(whiteImageRef, white) != 0) return kPatternsMissingData;
  } else {
    TRawImageContainer* raw = nullptr;
    if (GetImageCopyByLightFamily(input, 6, &raw, white) == 0) whiteImageRef = raw;
  }
  cv::Mat infrared;
  if (irImageRef == nullptr) irImageRef = FirstRawImageOfLights(input, {24, 8, 16, 0x1000000, 64}, false);
  if (irImageRef != nullptr && matCopyFromRawImage(irImageRef, infrared) != 0) return kPatternsMissingData;

  // Without a horizontal resolution the excluded areas have no scale.
  const int32_t uvResolution = uvImageRef->bmi != nullptr ? uvImageRef->bmi->bmiHeader.biXPelsPerMeter : 0;
  if (uvResolution <= 0) return kPatternsMissingInput;

  cv::Mat lightness;
  if (uv.channels() == 3) {
    cv::Mat hue, saturation;
    SplitHls(uv, hue, lightness, saturation);
  } else if (uv.channels() == 1) {
    lightness = uv;
  } else {
    return kPatternsMaskStepFailed;
  }

  const cv::Size working = lumMask.size();
  const cv::Rect workingRect(0, 0, working.width, working.height);
  std::vector<cv::Rect> exclusions;
  for (int32_t i = 0; excludeRectsOut.List != nullptr && i < excludeRectsOut.Count; ++i) {
    const TRect& e = excludeRectsOut.List[i];
    cv::Rect r(e.left, e.top, e.right - e.left, e.bottom - e.top);
    ScaleRect(r, 4000.0f / static_cast<float>(uvResolution));
    r = (r.area() > 0 && working.area() > 0) ? (r & workingRect) : cv::Rect();
    exclusions.push_back(r);
  }

  // The paper: bright under white and infrared light. Without both images
  // there is no paper mask, and the measurement is refused.
  cv::Mat paper;
  if (BrightInBothMask(white, infrared, paper) != 0 || paper.empty()) return kPatternsMaskStepFailed;
  cv::resize(paper, paper, working, 0, 0, cv::INTER_LINEAR);
  cv::resize(lightness, lightness, working, 0, 0, cv::INTER_LINEAR);
  if (SubtractMaskAndExcludeRects(lightness, exclusions, lumMask, false) != 0) return kPatternsMaskStepFailed;
  BitwiseAndInPlace(paper, lightness);

  std::vector<int32_t> h;
  if (CalcHistogram(lightness, h, 256, 0, 256) != 0 || h.size() != 256) return kPatternsMaskStepFailed;
  h[0] = 0;
  FlattenSpike(h);
  int64_t count = 0, weighted = 0;
  for (int32_t k = 1; k <= 255; ++k) {
    count += h[static_cast<size_t>(k)];
    weighted += static_cast<int64_t>(k) * h[static_cast<size_t>(k)];
  }
  const double mean = count > 0 ? static_cast<double>(weighted) / static_cast<double>(count) : 0.0;
  const int32_t spread = Spread(h, mean);

  const int32_t index = backgroundElementCount <= 1 ? std::max(backgroundElementCount, 0) : 0;
  TAuthenticityFibersElement& element = backgroundElements[static_cast<size_t>(index)];
  element = TAuthenticityFibersElement{};
  element.RectCount = static_cast<uint32_t>(static_cast<int32_t>(mean));
  element.ExpectedCount = static_cast<uint32_t>(spread / 2);
  const int32_t d = static_cast<int32_t>(std::fabs(mean - static_cast<double>(expected->asInt())));
  if (d <= 30) {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
  } else {
    element.ElementResult = d <= 40 ? 2 : 0;
    element.ElementDiagnose = 24;
  }
  if (const Json::Value* v = Member(blank, "backgroundLightDifference"); v != nullptr && v->isNumeric())
    expectedDifferences.push_back(v->asInt());
  if (const Json::Value* v = Member(blank, "backgroundLightDifferenceSigma"); v != nullptr && v->isNumeric())
    expectedDifferenceSigmas.push_back(v->asInt());

  if (backgroundCheck.Reserve(backgroundCheck.Count + 1) == 0 && backgroundCheck.List != nullptr) {
    backgroundCheck.List[backgroundCheck.Count] = &element;
    ++backgroundCheck.Count;
  }
  return kPatternsOk;
}

int32_t CPatterns::compareBackgrounds(const TResultContainerList* input) {
  struct ClearExpected {
    CPatterns& engine;
    ~ClearExpected() {
      engine.expectedDifferences.clear();
      engine.expectedDifferenceSigmas.clear();
    }
  } clearOnReturn{*this};

  backgroundCheck.Clear();
  backgroundCheck.Type = kUvBackgroundCheck;
  backgroundCheck.Result = 2;
  std::vector<const TAuthenticityCheckList*> lists;
  for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count && lists.size() < 8; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kAuthenticityType || c.buffer == nullptr) continue;
    lists.push_back(reinterpret_cast<const TAuthenticityCheckList*>(c.buffer));
  }
  if (lists.size() < 2) return kPatternsMissingInput;

  backgroundElementCount = 0;
  int32_t copied = 0;
  for (const TAuthenticityCheckList* list : lists) {
    if (list->Count < 0 || list->Count > 100 || (list->Count != 0 && list->List == nullptr))
      return kPatternsMissingInput;
    for (int32_t k = 0; k < list->Count; ++k) {
      const TAuthenticityCheckResult* check = list->List[k];
      if (check == nullptr || check->Type != kUvBackgroundCheck) continue;
      if (backgroundElementCount < 2 && check->Count > 0 && check->List != nullptr && check->List[0] != nullptr) {
        // The element is copied without the pointers it may carry: a
        // background element has none, and none of another record is taken.
        const auto* from = static_cast<const TAuthenticityFibersElement*>(check->List[0]);
        TAuthenticityFibersElement& to = backgroundElements[static_cast<size_t>(backgroundElementCount)];
        to = TAuthenticityFibersElement{};
        to.ElementResult = from->ElementResult;
        to.ElementDiagnose = from->ElementDiagnose;
        to.RectCount = from->RectCount;
        to.ExpectedCount = from->ExpectedCount;
        ++copied;
      } else {
        backgroundCheck.Result = check->Result;
      }
      ++backgroundElementCount;
    }
  }
  if (backgroundElementCount < 2) return kPatternsMissingInput;

  // Only two measured sides are compared: a check without element leaves
  // its slot unmeasured.
  if (copied >= 2 && !expectedDifferences.empty() && !expectedDifferenceSigmas.empty()) {
    const int64_t expected = expectedDifferences.front();
    const int64_t sigma = expectedDifferenceSigmas.front();
    const int64_t delta = static_cast<int64_t>(static_cast<int32_t>(backgroundElements[1].RectCount)) -
                          static_cast<int64_t>(static_cast<int32_t>(backgroundElements[0].RectCount));
    backgroundCheck.Result = (expected - 2 * sigma < delta && delta < expected + 2 * sigma) ? 1 : 0;
  }
  return kPatternsOk;
}

}  // namespace patterns
