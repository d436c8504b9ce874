// The ink checker on drawn pages: the infrared range and brightness rules,
// the ink area, the scaled range limit, the etalon search in runs-on-white
// mode, the hue window of the white ink, the teaching side (widening,
// sample collection and the limits learnt from the samples) and the pages
// it refuses.
#include "authenticity/keypoints/PatternsOVI.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/patterns/elements/ElementFixture.h"

namespace {

using elementtest::Page;
using keypoints::OviColourLists;
using keypoints::PatternsOVI;

// A 60 x 40 mm page at 10 pixels per millimetre; the pattern "10,10,30,20"
// covers columns 100..300 and rows 200..300, the ink columns 150..250 and
// rows 225..275.
constexpr int32_t kOviPpm = 10000;
const cv::Rect kInk(150, 225, 100, 50);

cv::Vec3b BgrOfHue(int hue) {
  cv::Mat hls(1, 1, CV_8UC3, cv::Scalar(hue, 128, 220));
  cv::Mat bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR_FULL);
  return bgr.at<cv::Vec3b>(0, 0);
}

struct InkPages {
  InkPages(int background, int ink, cv::Vec3b colour = {40, 160, 40}, cv::Rect where = kInk)
      : whiteImage(400, 600, CV_8UC3, cv::Scalar(220, 220, 220)), infrared(400, 600, CV_8UC1, cv::Scalar(background)) {
    whiteImage(where).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    infrared(where).setTo(cv::Scalar(ink));
    white = std::make_unique<Page>(whiteImage, 6, kOviPpm);
    list.add(white->container);
  }
  const TResultContainerList* get() { return list.get(); }
  cv::Mat whiteImage;
  cv::Mat infrared;
  std::unique_ptr<Page> white;
  elementtest::List list;
};

Json::Value OviDesc(const std::string& extra = "") {
  return testjson::Parse(R"({"id":5,"mode":10,"light":24,"resolution":10000,"rect":"10,10,30,20")" + extra + "}");
}

TEST(PatternsOVI, InfraredRangeAndBrightness) {
  struct Case {
    const char* name;
    int background, ink;
    const char* limits;
    bool extended;
    int32_t code;
  };
  const Case cases[] = {
      {"range 60 below 80, ink darker than its limit", 100, 40, R"(,"dynRange":80)", false, 1},
      {"range 60 below 80, ink brighter than its limit", 100, 40, R"(,"dynRange":80,"brightnessIR":30)", false, 90},
      {"the extended mark keeps the range alone from failing", 100, 40, R"(,"dynRange":80,"brightnessIR":30)", true,
       1},
      {"range above the default limit", 200, 30, R"(,"brightnessIR":10)", false, 1},
      {"span of 40 gives no ink mask", 100, 60, "", false, 90},
      {"no ink mask whatever the mark", 100, 60, "", true, 90},
      {"flat infrared", 150, 150, "", false, 90},
      {"ink area below its limit", 200, 30, R"(,"totalArea":5000)", false, 91},
      {"ink area at its limit", 200, 30, R"(,"totalArea":4851)", false, 1},
  };
  for (const Case& c : cases) {
    InkPages pages(c.background, c.ink);
    PatternsOVI ovi;
    ovi.m_extended = c.extended;
    Json::Value desc = OviDesc(c.limits);
    int32_t code = 0;
    ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST(PatternsOVI, TheRangeLimitFollowsTheTaughtScale) {
  // Range 70 against "dynRange" 80: at the page's own scale it fails, taught
  // at 8000 pixels per metre (s = 0.8) the limit is 64.
  for (const auto& [resolution, code] : {std::pair{10000, 90}, std::pair{8000, 1}}) {
    InkPages pages(110, 40);
    PatternsOVI ovi;
    Json::Value desc = OviDesc(R"(,"dynRange":80,"brightnessIR":10)");
    desc["resolution"] = resolution;
    int32_t got = 0;
    ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, got), 0) << resolution;
    EXPECT_EQ(got, code) << resolution;
    EXPECT_EQ(ovi.m_infraredImage.cols, resolution == 8000 ? 160 : 200);
  }
}

TEST(PatternsOVI, HueWindowOfTheWhiteInk) {
  // "indexLeftW" 30 and "indexRightW" 220 wrap: hues between them fail.
  struct Case {
    int hue;
    int32_t code;
  };
  for (const Case& c : {Case{105, 93}, Case{15, 1}, Case{250, 1}}) {
    InkPages pages(200, 30, BgrOfHue(c.hue));
    PatternsOVI ovi;
    Json::Value desc = OviDesc(R"(,"checkColor":true,"indexLeftW":30,"indexRightW":220)");
    int32_t code = 0;
    ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0) << c.hue;
    EXPECT_EQ(code, c.code) << c.hue;
    EXPECT_EQ(ovi.m_hueHistogramW.size(), 256u);
  }
  // Without "checkColor" the hue is not looked at.
  InkPages pages(200, 30, BgrOfHue(105));
  PatternsOVI ovi;
  Json::Value desc = OviDesc(R"(,"indexLeftW":30,"indexRightW":220)");
  int32_t code = 0;
  ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0);
  EXPECT_EQ(code, 1);
  // A window narrower than the ink's fails with 95, a share above it with 94.
  for (const auto& [limits, expected] : {std::pair{R"(,"checkColor":true,"windowColorW":3)", 95},
                                         std::pair{R"(,"checkColor":true,"percentColorW":100.5)", 94}}) {
    Json::Value d = OviDesc(limits);
    ASSERT_EQ(ovi.process(pages.get(), pages.infrared, d, code), 0) << limits;
    EXPECT_EQ(code, expected) << limits;
  }
}

TEST(PatternsOVI, ColourPagesChooseTheirChannel) {
  // A colour infrared page whose green plane carries the ink.
  InkPages pages(200, 30);
  cv::Mat colour(pages.infrared.size(), CV_8UC3, cv::Scalar(200, 200, 200));
  colour(kInk).setTo(cv::Scalar(200, 20, 200));
  PatternsOVI ovi;
  Json::Value desc = OviDesc(R"(,"channel":1)");
  int32_t code = 0;
  ASSERT_EQ(ovi.process(pages.get(), colour, desc, code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(desc["channel"].asInt(), 3);
  // Sample collection converts to grey.
  Json::Value sample = OviDesc();
  ASSERT_EQ(ovi.addSample(pages.get(), colour, sample), 0);
  EXPECT_EQ(sample["channel"].asInt(), 1);
}

// Runs-on-white: the etalon search alone decides. The page is 130 x 130
// pixels at 1 pixel per millimetre; the pattern "40,40,82,82" lies at
// columns 40..82 and rows 48..90, and the search cut (72 x 72) needs no
// resizing.
struct WhiteRun {
  // The pattern area holds noise whose correlation with the etalon is r.
  WhiteRun(double r, double contrast) : page(130, 130, CV_8UC1, cv::Scalar(128)) {
    cv::RNG rng(11);
    etalon.create(42, 42, CV_8UC1);
    rng.fill(etalon, cv::RNG::NORMAL, 128, 35);
    cv::Mat e;
    etalon.convertTo(e, CV_64F);
    e -= cv::mean(e)[0];
    cv::Mat n(42, 42, CV_64F);
    rng.fill(n, cv::RNG::NORMAL, 0, 1);
    n -= cv::mean(n)[0];
    n -= e * (e.dot(n) / e.dot(e));
    n *= std::sqrt(e.dot(e) / n.dot(n));
    cv::Mat a = e * r + n * std::sqrt(1 - r * r);
    a *= contrast / 35.0;
    a += 128.0;
    a.convertTo(page(cv::Rect(40, 48, 42, 42)), CV_8UC1);
    cv::Mat bgr;
    cv::cvtColor(page, bgr, cv::COLOR_GRAY2BGR);
    white = std::make_unique<Page>(bgr, 6, 1000);
    list.add(white->container);
  }
  double correlation() const {
    cv::Mat result;
    cv::matchTemplate(page(cv::Rect(40, 48, 42, 42)), etalon, result, cv::TM_CCOEFF_NORMED);
    return result.at<float>(0, 0);
  }
  cv::Mat page;
  cv::Mat etalon;
  std::unique_ptr<Page> white;
  elementtest::List list;
};

TEST(PatternsOVI, RunsOnWhiteByTheEtalonSearch) {
  struct Case {
    double score;
    double contrast;
    int32_t code;
    bool placeStored;
  };
  const Case cases[] = {
      {0.455, 35, 22, false},  // 45 < 70 - 20, ink mask formed
      {0.455, 6, 90, false},   // no ink mask and the search below its threshold
      {0.555, 35, 1, true},
      {0.555, 6, 1, true},     // no ink mask: Otsu's level takes its place
      {0.505, 35, 1, false},   // 50 is not above the threshold
  };
  for (const Case& c : cases) {
    WhiteRun run(c.score, c.contrast);
    ASSERT_NEAR(run.correlation(), c.score, 0.004) << c.score;
    PatternsOVI ovi;
    ovi.setEtalon(run.etalon, 3);
    ovi.m_runsOnWhite = true;
    Json::Value desc = testjson::Parse(R"({"id":3,"resolution":1000,"rect":"40,40,82,82","threshTemplateMatching":70})");
    int32_t code = 0;
    ASSERT_EQ(ovi.process(run.list.get(), run.page, desc, code), 0) << c.score;
    EXPECT_EQ(code, c.code) << c.score << " contrast " << c.contrast;
    EXPECT_NEAR(ovi.m_searchScore, c.score, 0.005);
    const std::array<int32_t, 4> stored{40, 40, 82, 82};
    const std::array<int32_t, 4> none{0, 0, 0, 0};
    EXPECT_EQ(ovi.m_foundPlace, c.placeStored ? stored : none) << c.score;
  }
}

TEST(PatternsOVI, PointVariant) {
  // The working image is the pattern place (200 x 100 at s = 1); the ink
  // lies at its columns 50..150 and rows 25..75. The point's area is the
  // 2 mm square above and left of it.
  struct Case {
    const char* name;
    int background, ink;
    const char* extra;
    int32_t rc, code;
  };
  const Case cases[] = {
      {"inside the ink", 200, 30, R"(,"points":[{"x":100,"y":50}])", 0, 1},
      {"hue outside the wrapping window", 200, 30,
       R"(,"points":[{"x":100,"y":50}],"indexLeftW":30,"indexRightW":220)", 0, 93},
      {"weak range and bright ink", 100, 40, R"(,"points":[{"x":100,"y":50}],"dynRange":80,"brightnessIR":30)", 0,
       90},
      {"weak range and dark ink", 100, 40, R"(,"points":[{"x":100,"y":50}],"dynRange":80,"brightnessIR":50)", 0, 1},
      {"outside the working image", 200, 30, R"(,"points":[{"x":500,"y":50}])", -1, 1},
  };
  for (const Case& c : cases) {
    InkPages pages(c.background, c.ink, BgrOfHue(105));
    PatternsOVI ovi;
    Json::Value desc = OviDesc(c.extra);
    int32_t code = 0;
    EXPECT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), c.rc) << c.name;
    if (c.rc == 0) EXPECT_EQ(code, c.code) << c.name;
  }
  // While a pattern is first taught its point comes at the page scale and
  // is moved to the working scale (s = 0.8, 80 rows): (80, 80 - 40).
  InkPages pages(200, 30, BgrOfHue(105));
  PatternsOVI ovi;
  ovi.m_bindingTeach = true;
  Json::Value desc = OviDesc(R"(,"points":[{"x":100,"y":50}])");
  desc["resolution"] = 8000;
  ASSERT_EQ(ovi.addSample(pages.get(), pages.infrared, desc), 0);
  EXPECT_EQ(desc["points"][0]["x"].asInt(), 80);
  EXPECT_EQ(desc["points"][0]["y"].asInt(), 40);
  EXPECT_EQ(ovi.m_inkLists[5].brightness, (std::vector<int32_t>{30}));
  EXPECT_TRUE(ovi.m_inkLists[5].area.empty());
  Json::Value below = OviDesc(R"(,"points":[{"x":100,"y":200}])");
  below["resolution"] = 8000;
  EXPECT_EQ(ovi.addSample(pages.get(), pages.infrared, below), -1) << "a negative row";
}

TEST(PatternsOVI, EtalonsAreKeptUntilReset) {
  PatternsOVI ovi;
  ovi.setEtalon(cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), 4);
  EXPECT_TRUE(ovi.m_etalons.empty()) << "a colour image is no etalon";
  ovi.setEtalon(cv::Mat(8, 8, CV_8UC1, cv::Scalar(10)), 4);
  ovi.setEtalon(cv::Mat(8, 8, CV_8UC1, cv::Scalar(20)), 4);
  ASSERT_EQ(ovi.m_etalons.count(4), 1u);
  EXPECT_EQ(ovi.m_etalons[4].at<uint8_t>(0, 0), 10);
  ovi.m_extended = true;
  ovi.m_templateMargin = 21;
  ovi.reset();
  EXPECT_TRUE(ovi.m_etalons.empty());
  EXPECT_TRUE(ovi.m_extended);
  EXPECT_EQ(ovi.m_templateMargin, 21);
  ovi.setEtalon(cv::Mat(8, 8, CV_8UC1, cv::Scalar(20)), 4);
  EXPECT_EQ(ovi.m_etalons[4].at<uint8_t>(0, 0), 20);
}

TEST(PatternsOVI, PagesItRefuses) {
  InkPages pages(200, 30);
  PatternsOVI ovi;
  int32_t code = 0;
  Json::Value desc = OviDesc();
  EXPECT_EQ(ovi.process(nullptr, pages.infrared, desc, code), -1) << "no list";
  elementtest::List none;
  EXPECT_EQ(ovi.process(none.get(), pages.infrared, desc, code), -1) << "no white page";
  EXPECT_EQ(ovi.process(pages.get(), pages.infrared(cv::Rect(0, 0, 300, 200)), desc, code), -1) << "sizes differ";
  EXPECT_EQ(ovi.updateTeach(pages.get(), pages.infrared(cv::Rect(0, 0, 300, 200)), desc), -1);
  const Json::Value before = desc;
  EXPECT_EQ(ovi.addSample(pages.get(), pages.infrared(cv::Rect(0, 0, 300, 200)), desc), 0) << "sizes differ";
  EXPECT_TRUE(ovi.m_inkLists.empty());
  EXPECT_EQ(ovi.addSample(pages.get(), cv::Mat(), desc), -1);
  EXPECT_EQ(desc, before);
  // An axial page of another size, when the description asks for it.
  Page axial(cv::Mat(100, 100, CV_8UC3, cv::Scalar(9, 9, 9)), 3072, kOviPpm);
  pages.list.add(axial.container);
  Json::Value inAxial = OviDesc(R"(,"checkInAxial":true)");
  EXPECT_EQ(ovi.process(pages.get(), pages.infrared, inAxial, code), -1);
  EXPECT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0) << "the axial page is not asked for";
  // A black infrared crop has no range to teach from.
  InkPages flat(0, 0);
  Json::Value d = OviDesc();
  EXPECT_EQ(ovi.updateTeach(flat.get(), flat.infrared, d), -1);
  EXPECT_EQ(ovi.addSample(flat.get(), flat.infrared, d), -1);
}

TEST(PatternsOVI, UpdateTeachWidensTheLimitsUntilTheSamplePasses) {
  InkPages pages(110, 40, BgrOfHue(105));
  PatternsOVI ovi;
  Json::Value desc = OviDesc(
      R"(,"dynRange":90,"totalArea":9000,"brightnessIR":20,"checkColor":true,"indexLeftW":10,"indexRightW":40,)"
      R"("windowColorW":2,"percentColorW":100.5)");
  int32_t code = 0;
  ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0);
  EXPECT_EQ(code, 91);
  ASSERT_EQ(ovi.updateTeach(pages.get(), pages.infrared, desc), 0);
  EXPECT_EQ(desc["dynRange"].asInt(), 69);
  EXPECT_EQ(desc["totalArea"].asInt(), 4850);
  EXPECT_EQ(desc["brightnessIR"].asInt(), 41);
  EXPECT_GT(desc["indexRightW"].asInt(), 40);
  EXPECT_GT(desc["windowColorW"].asInt(), 2);
  EXPECT_EQ(desc["percentColorW"].asInt(), 98);
  EXPECT_EQ(desc["windowColorW"].asInt(), 7);
  ASSERT_EQ(ovi.process(pages.get(), pages.infrared, desc, code), 0);
  EXPECT_EQ(code, 1) << desc.toStyledString();
  // The brightness limit is never raised above 200.
  InkPages bright(255, 220);
  Json::Value b = OviDesc(R"(,"brightnessIR":20)");
  ASSERT_EQ(ovi.updateTeach(bright.get(), bright.infrared, b), 0);
  EXPECT_EQ(b["brightnessIR"].asInt(), 200);
}

TEST(PatternsOVI, SamplesBecomeLimits) {
  PatternsOVI ovi;
  for (int ink : {30, 40, 50}) {
    InkPages pages(200, ink, BgrOfHue(105));
    Json::Value desc = OviDesc();
    ASSERT_EQ(ovi.addSample(pages.get(), pages.infrared, desc), 0) << ink;
    EXPECT_FALSE(desc.isMember("templateMatching"));
  }
  ASSERT_EQ(ovi.m_inkLists[5].range, (std::vector<int32_t>{170, 160, 150}));
  EXPECT_EQ(ovi.m_inkLists[5].brightness, (std::vector<int32_t>{30, 40, 50}));
  EXPECT_EQ(ovi.m_inkLists[5].area, (std::vector<int32_t>{4851, 4851, 4851}));
  EXPECT_TRUE(ovi.m_inkLists[5].spare.empty());
  ASSERT_EQ(ovi.m_whiteLists[5].index.size(), 3u);
  EXPECT_TRUE(ovi.m_axialLists.empty()) << "no axial page";
  Json::Value learnt(Json::objectValue);
  ASSERT_EQ(ovi.teachStatistics(5, learnt), 0);
  // Fewer than four samples: half the smallest value.
  EXPECT_EQ(learnt["totalArea"].asInt(), 4851 - 2425);
  EXPECT_EQ(learnt["dynRange"].asInt(), 75);
  EXPECT_EQ(learnt["brightnessIR"].asInt(), 50 + 40);
  EXPECT_TRUE(learnt.isMember("indexLeftW") && learnt.isMember("indexRightW") && learnt.isMember("windowColorW"));
  // The learnt limits pass a genuine sample and fail one without ink.
  Json::Value desc = OviDesc(R"(,"checkColor":true)");
  for (const std::string& k : learnt.getMemberNames()) desc[k] = learnt[k];
  InkPages genuine(200, 40, BgrOfHue(105));
  int32_t code = 0;
  ASSERT_EQ(ovi.process(genuine.get(), genuine.infrared, desc, code), 0);
  EXPECT_EQ(code, 1) << desc.toStyledString();
  InkPages weak(200, 30, BgrOfHue(105), cv::Rect(150, 225, 10, 10));
  ASSERT_EQ(ovi.process(weak.get(), weak.infrared, desc, code), 0);
  EXPECT_EQ(code, 91);
  // A low range marks the pattern for key points instead of its template.
  InkPages low(100, 60);
  Json::Value lowDesc = OviDesc(R"(,"templateMatching":true)");
  ASSERT_EQ(ovi.addSample(low.get(), low.infrared, lowDesc), 0);
  EXPECT_FALSE(lowDesc["templateMatching"].asBool());
}

TEST(PatternsOVI, TeachStatisticsRules) {
  PatternsOVI ovi;
  // Twelve white indexes of mean 240 and deviation 10.
  OviColourLists& w = ovi.m_whiteLists[1];
  for (int i = 0; i < 12; ++i) w.index.push_back(i % 2 == 0 ? 230 : 250);
  // Widths of few samples: 14 + int(20 x 1.3f) = 39.
  w.width = {12, 14, 13};
  w.percent = {90.0f};
  Json::Value out(Json::objectValue);
  ASSERT_EQ(ovi.teachStatistics(1, out), 0);
  EXPECT_EQ(out["indexLeftW"].asInt(), 200);
  EXPECT_EQ(out["indexRightW"].asInt(), 255);
  EXPECT_EQ(out["windowColorW"].asInt(), 39);
  EXPECT_EQ(out["percentColorW"].asInt(), 63);
  EXPECT_FALSE(out.isMember("decisionColor")) << "no combined values";
  EXPECT_FALSE(out.isMember("totalArea")) << "no ink lists";

  // Red ink at both ends of the scale: a window that wraps, as reals.
  ovi.m_axialLists[2].index = {5, 10, 250, 252, 245};
  Json::Value red(Json::objectValue);
  ASSERT_EQ(ovi.teachStatistics(2, red), 0);
  ASSERT_TRUE(red["indexLeftAx"].isDouble());
  EXPECT_DOUBLE_EQ(red["indexLeftAx"].asDouble(), 25.0);
  EXPECT_DOUBLE_EQ(red["indexRightAx"].asDouble(), 230.0);
  EXPECT_TRUE(keypoints::OviHueWindowWraps(25, 230, red));

  // Many samples: four deviations below the mean, bounded below.
  PatternsOVI::InkLists& ink = ovi.m_inkLists[3];
  for (int i = 0; i < 10; ++i) {
    ink.area.push_back(i % 2 == 0 ? 900 : 1100);  // mean 1000, deviation 100
    ink.range.push_back(i % 2 == 0 ? 150 : 152);  // deviation 1 raised to 6
    ink.brightness.push_back(40);                 // deviation 0: at least 45 above
  }
  Json::Value many(Json::objectValue);
  ASSERT_EQ(ovi.teachStatistics(3, many), 0);
  EXPECT_EQ(many["totalArea"].asInt(), 600);
  EXPECT_EQ(many["dynRange"].asInt(), 151 - 24);
  EXPECT_EQ(many["brightnessIR"].asInt(), 85);

  Json::Value nothing(Json::objectValue);
  EXPECT_EQ(ovi.teachStatistics(99, nothing), 0);
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
