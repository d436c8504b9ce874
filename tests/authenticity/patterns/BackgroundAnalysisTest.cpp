// The UV background of a page (AnalyzeBackground) and the comparison of two
// sides (BackgroundComparison): the measured lightness and half spread, the
// verdicts by distance to the expected lightness and difference, the
// refusals, and the handed-out container through the result tree's JSON and
// XML writers and its deep copy.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <rapidjson/document.h>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "results/json/authenticity_json.h"
#include "results/json/json_text.h"
#include "results/records/authenticity_records.h"
#include "results/xml/xml_serializer.h"

namespace {

using elementtest::Page;
using patterns::CPatterns;

constexpr int kRows = 120, kCols = 160;

struct List {
  void add(const TResultContainer& c) {
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

// A rendered UV side: paper whose lightness runs through the four levels
// centre - 1 .. centre + 2 in nearly equal shares (mean centre + 0.5 up to
// what the border band and the object take, spread 3),
// a luminescent object (level 230) where the taught mask has one, and
// optionally a share of the paper at one isolated level (a spike).
cv::Mat UvSide(int centre, int spikeLevel = -1) {
  cv::Mat grey(kRows, kCols, CV_8UC1);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) {
      int v = centre - 1 + (x + y) % 4;
      if (spikeLevel >= 0 && x < kCols * 3 / 5) v = spikeLevel;
      grey.at<uint8_t>(y, x) = static_cast<uint8_t>(v);
    }
  cv::rectangle(grey, cv::Rect(20, 20, 30, 30), cv::Scalar(230), cv::FILLED);
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey}, uv);
  return uv;
}

cv::Mat Bright(uint8_t level = 200) { return cv::Mat(kRows, kCols, CV_8UC3, cv::Scalar::all(level)); }

struct Side {
  Side(const cv::Mat& uv, const cv::Mat& white, const cv::Mat& ir, int32_t uvPpm = 4000)
      : uvPage(uv, 128, uvPpm), whitePage(white, 6, 4000), irPage(ir, 24, 4000) {
    list.add(uvPage.container);
    list.add(whitePage.container);
    list.add(irPage.container);
  }
  Page uvPage, whitePage, irPage;
  List list;
};

class Background : public ::testing::Test {
 protected:
  void SetUp() override {
    patterns::LockedMaskLum data;
    data->m_maskLum = cv::Mat::zeros(kRows, kCols, CV_8UC1);
    cv::rectangle(data->m_maskLum, cv::Rect(18, 18, 34, 34), cv::Scalar(255), cv::FILLED);
    setBlank(120);
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  void setBlank(int light, int difference = -1, int sigma = -1) {
    Json::Value blank(Json::objectValue);
    blank["backgroundLight"] = light;
    if (difference >= 0) blank["backgroundLightDifference"] = difference;
    if (sigma >= 0) blank["backgroundLightDifferenceSigma"] = sigma;
    engine.description[99] = blank;
  }
  // AnalyzeBackground through the dispatcher, a fresh document each time.
  int32_t analyze(const TResultContainerList* list, TResultContainerList** out = nullptr) {
    engine.resetIdentificationResults();
    TResultContainerList* handed = nullptr;
    const int32_t result = engine.process(911, list, nullptr, &handed);
    if (out != nullptr) *out = handed;
    return result;
  }
  const TAuthenticityFibersElement& element() const { return engine.backgroundElements[0]; }

  CPatterns engine;
};

TEST_F(Background, VerdictByDistanceToTheExpectedLightness) {
  struct Case {
    int expected;
    uint16_t result, diagnose;
  };
  // d = trunc(|100.5 - expected|): 20, 34, 40 (still uncertain), 41, 29, 30.
  const Case cases[] = {{120, 1, 1}, {135, 2, 24}, {141, 2, 24}, {142, 0, 24}, {71, 1, 1}, {70, 1, 1}, {60, 2, 24}};
  Side side(UvSide(100), Bright(), Bright());
  for (const Case& c : cases) {
    setBlank(c.expected);
    ASSERT_EQ(analyze(&side.list.list), 0) << c.expected;
    EXPECT_EQ(element().RectCount, 100u) << c.expected;
    EXPECT_EQ(element().ExpectedCount, 1u) << "spread 3 halved";
    EXPECT_EQ(element().ElementResult, c.result) << c.expected;
    EXPECT_EQ(element().ElementDiagnose, c.diagnose) << c.expected;
    // The check passes as a whole even when its element failed.
    EXPECT_EQ(engine.backgroundCheck.Result, 1);
    ASSERT_EQ(engine.backgroundCheck.Count, 1);
    EXPECT_EQ(engine.backgroundCheck.List[0], &engine.backgroundElements[0]);
  }
}

TEST_F(Background, IsolatedSpikeIsFlattenedBeforeTheMean) {
  // Without flattening the mean would lie near 150 * 0.6 + 100 * 0.4 = 130.
  Side side(UvSide(100, 150), Bright(), Bright());
  ASSERT_EQ(analyze(&side.list.list), 0);
  EXPECT_EQ(element().RectCount, 100u);
}

// The engine keeps no reference to a page past the command that found it:
// the next analysis, without a reset between, measures its own list's page
// although the first list is gone.
TEST_F(Background, EachAnalysisMeasuresThePagesOfItsOwnList) {
  {
    Side first(UvSide(100), Bright(), Bright());
    ASSERT_EQ(engine.process(911, &first.list.list, nullptr, nullptr), 0);
    EXPECT_EQ(element().RectCount, 100u);
  }
  EXPECT_EQ(engine.uvImageRef, nullptr);
  EXPECT_EQ(engine.whiteImageRef, nullptr);
  EXPECT_EQ(engine.irImageRef, nullptr);
  Side second(UvSide(140), Bright(), Bright());
  ASSERT_EQ(engine.process(911, &second.list.list, nullptr, nullptr), 0);
  EXPECT_EQ(element().RectCount, 140u);
}

TEST_F(Background, EverythingMaskedGivesZeroes) {
  // Black under white light: no paper at all.
  Side side(UvSide(100), Bright(0), Bright());
  ASSERT_EQ(analyze(&side.list.list), 0);
  EXPECT_EQ(element().RectCount, 0u);
  EXPECT_EQ(element().ExpectedCount, 0u);
  EXPECT_EQ(element().ElementResult, 0);
  EXPECT_EQ(element().ElementDiagnose, 24);
}

TEST_F(Background, ExcludedAreasAndTaughtObjectsAreLeftOut) {
  // The right half of the page luminesces at 220 but is excluded; the
  // object at 230 lies under the taught mask.
  cv::Mat uv = UvSide(100);
  cv::rectangle(uv, cv::Rect(80, 0, 80, kRows), cv::Scalar::all(220), cv::FILLED);
  engine.excludeRectsOut.Count = 1;
  TRect excluded{160, 0, 320, 2 * kRows};  // page pixels at 8000 per metre
  engine.excludeRectsOut.List = &excluded;
  Side side(uv, Bright(), Bright(), 8000);
  const int32_t result = analyze(&side.list.list);
  engine.excludeRectsOut.Count = 0;
  engine.excludeRectsOut.List = nullptr;
  ASSERT_EQ(result, 0);
  EXPECT_EQ(element().RectCount, 100u);
}

TEST_F(Background, Refusals) {
  Side side(UvSide(100), Bright(), Bright());
  Side noUv(Bright(), Bright(), Bright());
  noUv.list.items.erase(noUv.list.items.begin());
  noUv.list.list.Count = 2;
  noUv.list.list.List = noUv.list.items.data();
  Side noIr(UvSide(100), Bright(), Bright());
  noIr.list.list.Count = 2;  // UV and white only
  Side noResolution(UvSide(100), Bright(), Bright(), 0);
  TResultContainerList empty{};

  EXPECT_EQ(analyze(&empty), -17002) << "an empty list";
  EXPECT_EQ(analyze(&noUv.list.list), -1) << "no UV page";
  EXPECT_EQ(engine.backgroundCheck.Result, 1);
  EXPECT_EQ(engine.backgroundCheck.Count, 0);
  EXPECT_EQ(analyze(&noIr.list.list), -17005) << "no paper mask without the infrared page";
  EXPECT_EQ(analyze(&noResolution.list.list), -17002) << "a UV page without resolution";
  engine.description.erase(99);
  EXPECT_EQ(analyze(&side.list.list), -17002) << "no blank entry";
  engine.description[99] = Json::Value(Json::objectValue);
  EXPECT_EQ(analyze(&side.list.list), -17002) << "no expected lightness";
  setBlank(120);
  patterns::GetMaskLumData()->clear();
  EXPECT_EQ(analyze(&side.list.list), -17002) << "no luminescence mask";
  // Every refusal zeroes the stamps.
  engine.uvStatus = 5;
  EXPECT_EQ(analyze(&side.list.list), -17002);
  EXPECT_EQ(engine.uvStatus, 0);
}

// The handed-out container of one analysis through the tree's writers and
// its copy: the lightness and the half spread travel in the count fields,
// no pointer is followed.
TEST_F(Background, HandedOutContainerThroughTheTreeWritersAndCopy) {
  Side side(UvSide(100), Bright(), Bright());
  TResultContainerList* out = nullptr;
  ASSERT_EQ(analyze(&side.list.list, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  const TResultContainer& c = out->List[0];
  ASSERT_EQ(c.result_type, 20u);
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c.buffer);
  ASSERT_EQ(list->Count, 1);

  rapidjson::Document doc;
  const std::string json = JsonValueToText(AuthenticityCheckListToJson(*list, doc.GetAllocator()));
  EXPECT_NE(json.find("\"LightValue\":100"), std::string::npos) << json;
  EXPECT_NE(json.find("\"LightDisp\":1"), std::string::npos) << json;
  EXPECT_EQ(json.find("RectArray"), std::string::npos) << json;

  XmlSerializerInternal xml;
  std::vector<uint8_t> bytes;
  xml.SerializeToBuffer(&c, bytes);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("<UV_Background>"), std::string::npos) << text;

  TAuthenticityCheckList* copy = CopyAuthenticityCheckList(*list);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Count, 1);
  const TAuthenticityCheckResult* check = copy->List[0];
  ASSERT_EQ(check->Type, 0x4000);
  ASSERT_EQ(check->Count, 1);
  const auto* e = static_cast<const TAuthenticityFibersElement*>(check->List[0]);
  EXPECT_NE(e, &engine.backgroundElements[0]);
  EXPECT_EQ(e->RectCount, 100u);
  EXPECT_EQ(e->ExpectedCount, 1u);
  EXPECT_EQ(e->RectArray, nullptr);
  EXPECT_EQ(e->Width, nullptr);
  FreeAuthenticityCheckList(copy);
}

// Two rendered sides, 120 and 150 light: measured one after the other, the
// first kept as a copy, then compared.
class Comparison : public Background {
 protected:
  // The checks of both sides as two Authenticity containers; the expected
  // values come from the blank entry at the second analysis.
  int32_t compare(int difference, int sigma, int32_t* result) {
    Side front(UvSide(120), Bright(), Bright());
    Side back(UvSide(150), Bright(), Bright());
    setBlank(120, difference, sigma);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(analyze(&front.list.list, &out), 0);
    TAuthenticityCheckList* first =
        CopyAuthenticityCheckList(*reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer));
    EXPECT_EQ(analyze(&back.list.list, &out), 0);
    TAuthenticityCheckList* second =
        CopyAuthenticityCheckList(*reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer));
    List both;
    for (TAuthenticityCheckList* l : {first, second}) {
      TResultContainer c{};
      c.result_type = 20;
      c.buf_length = sizeof(TAuthenticityCheckList);
      c.buffer = reinterpret_cast<uint8_t*>(l);
      both.add(c);
    }
    TResultContainerList* handed = nullptr;
    const int32_t code = engine.process(912, &both.list, nullptr, &handed);
    *result = engine.backgroundCheck.Result;
    EXPECT_EQ(handed, &engine.comparisonOut.list());
    FreeAuthenticityCheckList(first);
    FreeAuthenticityCheckList(second);
    return code;
  }
};

TEST_F(Comparison, DifferenceAgainstTwoSigmas) {
  struct Case {
    int difference, sigma;
    int32_t result;
  };
  // delta 30: 19 < 30 < 31 passes; 21 < 30 < 29 does not; no expectation
  // leaves the comparison not done.
  const Case cases[] = {{25, 3, 1}, {25, 2, 0}, {30, 0, 0}, {-1, -1, 2}, {25, -1, 2}};
  for (const Case& c : cases) {
    int32_t result = -99;
    EXPECT_EQ(compare(c.difference, c.sigma, &result), 0) << c.difference << "/" << c.sigma;
    EXPECT_EQ(result, c.result) << c.difference << "/" << c.sigma;
    EXPECT_EQ(engine.backgroundElementCount, 2);
    EXPECT_EQ(engine.backgroundElements[0].RectCount, 120u);
    EXPECT_EQ(engine.backgroundElements[1].RectCount, 150u);
    EXPECT_TRUE(engine.expectedDifferences.empty());
  }
}

TEST_F(Comparison, TooFewOrBadInputs) {
  TAuthenticityCheckResult check{0x4000, 1, 0, nullptr};
  TAuthenticityCheckResult* checks[1] = {&check};
  TAuthenticityCheckList one{1, checks};
  TAuthenticityCheckList broken{3, nullptr};
  TAuthenticityCheckList huge{101, checks};
  auto container = [](TAuthenticityCheckList* l) {
    TResultContainer c{};
    c.result_type = 20;
    c.buf_length = sizeof(TAuthenticityCheckList);
    c.buffer = reinterpret_cast<uint8_t*>(l);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<TAuthenticityCheckList*> lists;
  };
  const Case cases[] = {
      {"a single container", {&one}},
      {"a count without pointer array", {&one, &broken}},
      {"a count above 100", {&huge, &one}},
  };
  for (const Case& c : cases) {
    List input;
    for (TAuthenticityCheckList* l : c.lists) input.add(container(l));
    TResultContainerList* handed = nullptr;
    EXPECT_EQ(engine.process(912, &input.list, nullptr, &handed), -17002) << c.name;
    EXPECT_NE(handed, nullptr) << c.name;
  }
  // Two checks without element count as two sides but hold no measurement:
  // their result is taken, nothing is compared.
  List two;
  two.add(container(&one));
  two.add(container(&one));
  engine.expectedDifferences = {25};
  engine.expectedDifferenceSigmas = {3};
  EXPECT_EQ(engine.process(912, &two.list, nullptr, nullptr), 0);
  EXPECT_EQ(engine.backgroundCheck.Result, 1);
  EXPECT_TRUE(engine.expectedDifferences.empty());
}

}  // namespace
