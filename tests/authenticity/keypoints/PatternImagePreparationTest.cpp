// Pattern images of the key-point walk: the search area and cut of a
// pattern, its grey conversion and colour, and the black-object mask and
// white twin of ultraviolet patterns.
#include "authenticity/keypoints/PatternImagePreparation.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"

namespace {

using keypoints::CKeyPointsManager;

using elementtest::Page;

struct List {
  explicit List(std::initializer_list<const Page*> pages) {
    for (const Page* p : pages) items.push_back(p->container);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

Json::Value Rect(int x, int y, int w, int h) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + w) + "," + std::to_string(y + h);
}

TEST(SelectBestChannel, WidestGreyRangeWins) {
  // Blue flat, green a ramp 0..255, red a narrower ramp.
  cv::Mat image(64, 256, CV_8UC3);
  for (int x = 0; x < 256; ++x) image.col(x).setTo(cv::Scalar(100, x, 80 + x / 4));
  int32_t mode = 0;
  cv::Mat grey;
  ASSERT_EQ(keypoints::selectBestChannel(image, mode, grey), 0);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(grey.type(), CV_8UC1);
  const cv::Mat flat(32, 32, CV_8UC3, cv::Scalar(10, 20, 30));
  ASSERT_EQ(keypoints::selectBestChannel(flat, mode, grey), 0);
  EXPECT_EQ(mode, 1) << "no range anywhere";
  cv::Mat same(64, 256, CV_8UC3);
  for (int x = 0; x < 256; ++x) same.col(x).setTo(cv::Scalar::all(x));
  ASSERT_EQ(keypoints::selectBestChannel(same, mode, grey), 0);
  EXPECT_EQ(mode, 1) << "equal spreads keep the lowest mode";
}

TEST(ChooseInfraredChannel, DarkestPlaneWithRange) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(200, 200, 200));
  image(cv::Rect(30, 30, 40, 40)).setTo(cv::Scalar(180, 40, 190));  // dark in green
  EXPECT_EQ(keypoints::ChooseInfraredChannel(image, {30, 30, 40, 40}), 3);
  image(cv::Rect(30, 30, 40, 40)).setTo(cv::Scalar(185, 190, 180));
  EXPECT_EQ(keypoints::ChooseInfraredChannel(image, {30, 30, 40, 40}), 1) << "spread of 30 or less is grey";
}

TEST(SuppressSmallGlare, FewGlarePixelsTakeTheMean) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar::all(100));
  image(cv::Rect(10, 10, 4, 4)).setTo(cv::Scalar::all(255));
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  const double before = cv::mean(grey)[0];
  keypoints::SuppressSmallGlare(image, 8000, grey);
  EXPECT_EQ(grey.at<uint8_t>(11, 11), static_cast<uint8_t>(before));
  cv::Mat large = image.clone();
  large(cv::Rect(0, 0, 50, 50)).setTo(cv::Scalar::all(255));
  cv::Mat g2;
  cv::cvtColor(large, g2, cv::COLOR_BGR2GRAY);
  keypoints::SuppressSmallGlare(large, 8000, g2);
  EXPECT_EQ(g2.at<uint8_t>(11, 11), 255) << "large glare is left";
}

class PatternImage : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.m_imageResolution = 16000;
    page = cv::Mat(900, 1400, CV_8UC3, cv::Scalar(60, 60, 60));
    // A bright pattern well inside the page.
    cv::rectangle(page, cv::Rect(500, 430, 300, 150), cv::Scalar(40, 200, 220), cv::FILLED);
    manager.m_pageImage = page;
    manager.m_workImage = page;
    manager.m_currentLight = 6;
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  Json::Value Desc(bool templateMatching) {
    Json::Value d;
    d["id"] = 3;
    d["light"] = 6;
    d["staticFlag"] = 1;
    d["channel"] = 1;
    d["rect"] = Rect(30, 20, 20, 10);
    if (templateMatching) d["templateMatching"] = true;
    return d;
  }
  CKeyPointsManager manager;
  cv::Mat page;
};

TEST_F(PatternImage, FixedPatternSearchAreas) {
  // Page 900 rows at 16 px/mm = 56 mm; top = 56 - 20 - 10 = 26 mm.
  struct Case {
    const char* name;
    bool templateMatching;
    cv::Rect search;
  };
  const Case cases[] = {
      {"6 mm around the pattern", false, {(30 - 6) * 16, (26 - 6) * 16, 32 * 16, 22 * 16}},
      {"15 mm with template matching", true, {(30 - 15) * 16, (26 - 15) * 16, 50 * 16, 40 * 16}},
  };
  for (const Case& c : cases) {
    cv::Rect search;
    cv::Mat out;
    ASSERT_EQ(manager.preparePatternImage(Desc(c.templateMatching), search, out), 0) << c.name;
    EXPECT_EQ(search, c.search) << c.name;
    // A small pattern is prepared at 8000 pixels per metre: half the page scale.
    EXPECT_EQ(out.size(), cv::Size(c.search.width / 2, c.search.height / 2)) << c.name;
    EXPECT_EQ(out.type(), CV_8UC1) << c.name;
    EXPECT_TRUE(manager.m_colourValid);
    EXPECT_FALSE(manager.m_extraObjectsFlag) << "no checkExtraObjects";
  }
}

TEST_F(PatternImage, FloatingPatternAndResolution) {
  Json::Value d = Desc(false);
  d["staticFlag"] = 0;
  d["resolution"] = 4000;
  d["checkExtraObjects"] = true;
  cv::Rect search;
  cv::Mat out;
  ASSERT_EQ(manager.preparePatternImage(d, search, out), 0);
  EXPECT_EQ(search, cv::Rect(0, 0, 1400, 900)) << "the whole page";
  EXPECT_EQ(out.size(), cv::Size(350, 225));
  EXPECT_TRUE(manager.m_extraObjectsFlag);
  d["floatingRects"] = "10,5,60,40";
  ASSERT_EQ(manager.preparePatternImage(d, search, out), 0);
  // Turned in millimetres: y = 56 - 5 - 35 = 16, then x 16.
  EXPECT_EQ(search, cv::Rect(160, 256, 800, 560));
}

TEST_F(PatternImage, RequiredKeys) {
  cv::Rect search;
  cv::Mat out;
  Json::Value d = Desc(false);
  d.removeMember("staticFlag");
  EXPECT_EQ(manager.preparePatternImage(d, search, out), -1);
  d = Desc(false);
  d.removeMember("channel");
  EXPECT_EQ(manager.preparePatternImage(d, search, out), -1);
  d = Desc(false);
  d["rect"] = Rect(30, 20, -20, -10);
  EXPECT_EQ(manager.preparePatternImage(d, search, out), -1) << "empty search area";
}

TEST_F(PatternImage, OffPageCutIsPaddedWithTheDimmedMean) {
  manager.m_imageResolution = 8000;
  cv::Mat grey(300, 400, CV_8UC1, cv::Scalar(100));
  manager.m_workImage = grey;
  manager.m_pageImage = grey;
  cv::Rect search(-40, 100, 200, 100);
  cv::Mat out;
  ASSERT_EQ(manager.cutPatternImage(search, 8000, 1, out), 0);
  EXPECT_EQ(search, cv::Rect(0, 100, 160, 100));
  ASSERT_EQ(out.size(), cv::Size(200, 100));
  EXPECT_EQ(out.at<uint8_t>(50, 10), 80);
  EXPECT_EQ(out.at<uint8_t>(50, 100), 100);
  cv::Rect outside(500, 100, 50, 50);
  EXPECT_EQ(manager.cutPatternImage(outside, 8000, 1, out), -1);
  manager.m_imageResolution = 0;
  cv::Rect inside(0, 0, 50, 50);
  EXPECT_EQ(manager.cutPatternImage(inside, 8000, 1, out), -1) << "no page resolution";
}

TEST_F(PatternImage, PatternColour) {
  manager.m_patternColour = {1, 2, 3};
  cv::Mat flat(80, 80, CV_8UC3, cv::Scalar(90, 90, 90));
  cv::Mat grey(80, 80, CV_8UC1, cv::Scalar(90));
  EXPECT_EQ(manager.measurePatternColour(flat, grey, 50), 0);
  EXPECT_EQ(manager.m_patternColour, (keypoints::SampleColor{1, 2, 3})) << "no pattern pixels";
  cv::Mat cut(80, 80, CV_8UC3, cv::Scalar(10, 10, 10));
  cut(cv::Rect(20, 20, 40, 40)).setTo(cv::Scalar(40, 60, 200));
  cv::Mat g;
  cv::cvtColor(cut, g, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(manager.measurePatternColour(cut, g, 50), 0);
  EXPECT_EQ(manager.m_patternColour, (keypoints::SampleColor{200, 60, 40})) << "red, green, blue";
  cv::Mat empty;
  EXPECT_EQ(manager.measurePatternColour(empty, g, 50), -1);
}

// Black objects and the white twin of an ultraviolet pattern.
class BlackObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.m_imageResolution = 8000;
    manager.m_workImage = cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(50));
    white = cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(220));
    // Print bars in the pattern area (rows 100..200 of the image).
    for (int x = 110; x < 290; x += 40) cv::rectangle(white, cv::Rect(x, 130, 15, 40), cv::Scalar::all(30), cv::FILLED);
  }
  // The pattern rectangle in the description's sense: image rows 100..200.
  const cv::Rect rect{100, 100, 200, 100};
  CKeyPointsManager manager;
  cv::Mat white;
};

TEST_F(BlackObjects, MaskOfThePrint) {
  Page w(white, 6, 8000), ir(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(200)), 24, 8000);
  List list{&w, &ir};
  cv::Mat mask;
  ASSERT_EQ(manager.BlackObjDetection(&list.list, {}, rect, 0.5, mask), 0);
  ASSERT_EQ(mask.size(), cv::Size(100, 50));
  // The bar at x 110..125, rows 130..170 -> mask x 5..12, rows 15..35.
  EXPECT_EQ(mask.at<uint8_t>(25, 8), 0);
  EXPECT_EQ(mask.at<uint8_t>(25, 15), 255);
  EXPECT_EQ(mask.at<uint8_t>(5, 8), 255);
  // A portrait (working scale, page frame) over the left half leaves it light.
  ASSERT_EQ(manager.BlackObjDetection(&list.list, {{50, 40, 50, 70}}, rect, 0.5, mask), 0);
  EXPECT_EQ(mask.at<uint8_t>(25, 8), 255);
  EXPECT_EQ(mask.at<uint8_t>(25, 65), 0) << "a bar right of the portrait";
}

TEST_F(BlackObjects, BothImagesUniform) {
  const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar::all(200));
  Page w(flat, 6, 8000), ir(flat, 24, 8000);
  List list{&w, &ir};
  cv::Mat mask(3, 3, CV_8UC1);
  EXPECT_EQ(manager.BlackObjDetection(&list.list, {}, rect, 0.5, mask), 0);
  EXPECT_TRUE(mask.empty());
}

TEST_F(BlackObjects, MissingAndMismatchedImages) {
  struct Case {
    const char* name;
    uint32_t whiteLight;
    int32_t whitePpm;
    bool withIr;
    cv::Size irSize;
    int32_t black;
    int32_t twin;
    bool twinEmpty;
  };
  const Case cases[] = {
      {"white under light 2 only", 2, 8000, true, {400, 300}, 0, 0, true},
      {"no white", 64, 8000, true, {400, 300}, -1, 0, true},
      {"no infrared", 6, 8000, false, {400, 300}, -2, 0, false},
      {"infrared of another size", 6, 8000, true, {200, 150}, -1, 0, false},
      {"white at 7000 beside a page at 8000", 6, 7000, true, {400, 300}, -1, -1, true},
  };
  for (const Case& c : cases) {
    Page w(white, c.whiteLight, c.whitePpm), ir(cv::Mat(c.irSize, CV_8UC3, cv::Scalar::all(200)), 24, 8000);
    List list = c.withIr ? List{&w, &ir} : List{&w};
    cv::Mat mask, twin;
    EXPECT_EQ(manager.BlackObjDetection(&list.list, {}, rect, 0.5, mask), c.black) << c.name;
    if (c.black != 0) EXPECT_TRUE(mask.empty()) << c.name;
    EXPECT_EQ(manager.prepareWhitePattern(&list.list, rect, 0.5, twin), c.twin) << c.name;
    EXPECT_EQ(twin.empty(), c.twinEmpty) << c.name;
    if (!twin.empty()) EXPECT_EQ(twin.size(), cv::Size(100, 50)) << c.name;
  }
  cv::Mat twin;
  EXPECT_EQ(manager.prepareWhitePattern(nullptr, rect, 0.5, twin), 0);
  EXPECT_TRUE(twin.empty());
}

// The white twin comes from light 6 alone, found as the pattern image
// look-up finds it: a high-resolution white image (bit 0x40000000) is passed
// over, whatever its resolution.
TEST_F(BlackObjects, WhiteTwinIsTheImageOfLightSix) {
  struct Image {
    uint32_t light;
    int32_t ppm;
    bool bars;  // the page's print, else a flat grey
  };
  struct Case {
    const char* name;
    std::vector<Image> images;
    bool twin;  // a twin cut from the image with the print
  };
  const Case cases[] = {
      {"high-resolution white at another resolution, then light 6", {{0x40000006, 7000, false}, {6, 8000, true}}, true},
      {"light 2 only", {{2, 8000, true}}, false},
      {"high-resolution white only", {{0x40000006, 8000, true}}, false},
  };
  const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar::all(120));
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<const Page*> order;
    for (const Image& image : c.images) {
      pages.push_back(std::make_unique<Page>(image.bars ? white : flat, image.light, image.ppm));
      order.push_back(pages.back().get());
    }
    List list{};
    for (const Page* p : order) list.items.push_back(p->container);
    list.list.Count = static_cast<uint32_t>(list.items.size());
    list.list.List = list.items.data();
    cv::Mat twin;
    EXPECT_EQ(manager.prepareWhitePattern(&list.list, rect, 0.5, twin), 0) << c.name;
    ASSERT_EQ(!twin.empty(), c.twin) << c.name;
    if (!c.twin) continue;
    ASSERT_EQ(twin.size(), cv::Size(100, 50)) << c.name;
    // A print bar (image columns 110..125, rows 130..170) at the working scale.
    EXPECT_LT(twin.at<uint8_t>(25, 8), 60) << c.name;
    EXPECT_GT(twin.at<uint8_t>(25, 15), 200) << c.name;
  }
}

}  // namespace
