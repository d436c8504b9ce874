// The whole-page UV checks of the engine: the colour test of a luminescent
// page and its specks, the dull-paper step with its blue-plane test, and the
// search for printed watermarks.
#include "authenticity/patterns/UvPageChecks.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"

namespace {

using patterns::CPatterns;
using patterns::WholePageLum;

// A raw image container over a copy of the matrix (rows kept in order).
struct Page {
  Page(const cv::Mat& image, uint32_t light, int32_t ppm) {
    rawImageAssignFromMat(image, ppm, &raw);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof raw;
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~Page() { FreeRawImageBlocks(raw); }
  Page(const Page&) = delete;
  TRawImageContainer raw{};
  TResultContainer container{};
};

struct List {
  void add(const TResultContainer& c) {
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

// A page of one colour (blue, green, red) with square dots of another
// covering about 31 % of it.
cv::Mat Dotted(cv::Scalar ground, cv::Scalar dots) {
  cv::Mat m(300, 400, CV_8UC3, ground);
  for (int y = 0; y < m.rows; y += 9)
    for (int x = 0; x < m.cols; x += 9) cv::rectangle(m, cv::Rect(x, y, 5, 5), dots, cv::FILLED);
  return m;
}

TEST(WholePageLum, VerdictsByColourBrightnessAndSpecks) {
  struct Case {
    const char* name;
    cv::Mat page;
    int32_t verdict;
  };
  const Case cases[] = {
      {"grey 130: hue is the level itself", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(130)), 1},
      {"grey 60 lies below the window", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(60)), 24},
      {"grey 210 lies above the window", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(210)), 24},
      {"grey 90 is too dark in green", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(90)), 24},
      {"green-blue paper, hue 150", cv::Mat(200, 300, CV_8UC3, cv::Scalar(120, 150, 90)), 1},
      {"violet luminescence, hue 263", cv::Mat(200, 300, CV_8UC3, cv::Scalar(220, 90, 140)), 24},
      {"white specks saturate three planes", Dotted({120, 150, 90}, {255, 255, 255}), 33},
      {"cyan specks saturate two planes inside the hue window", Dotted({120, 150, 90}, {255, 255, 90}), 33},
      {"blue dots saturate one plane only", Dotted({120, 150, 90}, {255, 150, 90}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WholePageLum(c.page), c.verdict) << c.name;
}

class DullPaper : public ::testing::Test {
 protected:
  void SetUp() override { engine.description[99] = Json::Value(Json::objectValue); }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  Json::Value& blank() { return engine.description[99]; }
  int32_t run(const cv::Mat& uv, int32_t ppm = 11811) {
    Page page(uv, 128, ppm);
    List list;
    list.add(page.container);
    return engine.checkDullPaper(&list.list);
  }
  // A UV page whose blue plane holds `share` of its pixels at `level`.
  static cv::Mat BluePage(double share, int level) {
    cv::Mat m(100, 200, CV_8UC3, cv::Scalar(100, 150, 90));
    m(cv::Rect(0, 0, static_cast<int>(200 * share), 100)).setTo(cv::Scalar(level, 150, 90));
    return m;
  }
  CPatterns engine;
};

TEST_F(DullPaper, NothingToTest) {
  engine.wholePageLumFound = true;
  List empty;
  EXPECT_EQ(engine.checkDullPaper(&empty.list), 0);
  EXPECT_TRUE(engine.wholePageLumFound) << "no UV page keeps the flag";
  blank()["checkFalseLum"] = false;
  EXPECT_EQ(run(BluePage(1.0, 250)), 0);
  EXPECT_FALSE(engine.wholePageLumFound);
  EXPECT_EQ(engine.patternCheck.Count, 0);
  EXPECT_EQ(run(BluePage(1.0, 250), 0), -1) << "a UV page without resolution";
}

TEST_F(DullPaper, WholePageColourTest) {
  blank()["checkFalseLum"] = true;
  blank()["wholePageLum"] = true;
  EXPECT_EQ(run(cv::Mat(120, 160, CV_8UC3, cv::Scalar(220, 90, 140))), 0);
  EXPECT_TRUE(engine.wholePageLumFound);
  ASSERT_EQ(engine.patternCheck.Count, 1);
  ASSERT_EQ(engine.elementCount, 1);
  const TAuthenticityImageElement& e = engine.elements[0];
  EXPECT_EQ(engine.patternCheck.List[0], &e);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 24);
  EXPECT_EQ(e.Area.right, 159);
  EXPECT_EQ(e.Area.bottom, 119);

  CPatterns fresh;
  fresh.description = engine.description;
  Page specks(Dotted({120, 150, 90}, {255, 255, 255}), 128, 11811);
  List list;
  list.add(specks.container);
  EXPECT_EQ(fresh.checkDullPaper(&list.list), 33);
  EXPECT_EQ(fresh.patternCheck.Count, 0);
  EXPECT_FALSE(fresh.wholePageLumFound);
}

TEST_F(DullPaper, BluePlaneLimits) {
  blank()["checkFalseLum"] = true;
  struct Case {
    const char* name;
    int32_t percent;
    bool torch;
    double share;
    int level;
    bool fails;
  };
  const Case cases[] = {
      {"forced 35 %: limit 46.55 %, half the page fails", 0, false, 0.5, 220, true},
      {"forced 35 %: 40 % passes", 101, false, 0.4, 220, false},
      {"80 % caps the limit at 0.95", 80, false, 0.9, 220, false},
      {"80 % and the whole page", 80, false, 1.0, 220, true},
      {"torch: the top bin only", 35, true, 0.96, 220, false},
      {"torch: limit 0.95 in the top bin", 35, true, 0.96, 240, true},
  };
  for (const Case& c : cases) {
    engine.uvDullPaper.fill(0);
    engine.uvDullPaper[3] = 1;
    engine.uvDullPaper[4] = c.percent;
    engine.uvTorchPresent = c.torch;
    engine.resetIdentificationResults();
    EXPECT_EQ(run(BluePage(c.share, c.level)), 0) << c.name;
    EXPECT_EQ(engine.wholePageLumFound, c.fails) << c.name;
    ASSERT_EQ(engine.patternCheck.Count, c.fails ? 1 : 0) << c.name;
    if (c.fails) {
      EXPECT_EQ(engine.elements[0].ElementDiagnose, 24);
      EXPECT_EQ(engine.elements[0].Area.right, 200) << "the blue-plane area is the full page";
      EXPECT_EQ(engine.elements[0].Area.bottom, 100);
    }
  }
  engine.uvDullPaper[4] = 0;
  run(BluePage(0.1, 220));
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin() + 3, engine.uvDullPaper.end()),
            (std::vector<int32_t>{1, 35, 1, 25, 1, 25, 1}));
}

TEST_F(DullPaper, BluePlaneTestNeedsColour) {
  blank()["checkFalseLum"] = true;
  engine.uvDullPaper[3] = 1;
  engine.uvDullPaper[4] = 35;
  EXPECT_EQ(run(cv::Mat(50, 60, CV_8UC1, cv::Scalar(250))), -17002);
}

TEST_F(DullPaper, SlotsFullWriteNoElement) {
  blank()["checkFalseLum"] = true;
  engine.uvDullPaper[3] = 1;
  engine.uvDullPaper[4] = 35;
  engine.elementCount = 16;
  EXPECT_EQ(run(BluePage(1.0, 220)), 0);
  EXPECT_TRUE(engine.wholePageLumFound);
  EXPECT_EQ(engine.patternCheck.Count, 0);
}

}  // namespace
