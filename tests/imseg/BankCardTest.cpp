// Bank-card reading with fake detectors: the standard layout test, the
// frame skipping of a series, the zones read per document and the detector
// thresholds.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "common/LogCapture.h"
#include "imseg/BankCardZones.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/ImsegTestSupport.h"

using imseg::DumpContext;
using imseg::Field;
using imseg::RichTextLines;
using imseg::TextLinesData;

namespace {

size_t countIn(const std::vector<testlog::Captured>& lines, const std::string& text) {
  size_t n = 0;
  for (const auto& l : lines) n += l.message.find(text) != std::string::npos;
  return n;
}

class FakeDetector : public imseg::ITextDetector {
 public:
  explicit FakeDetector(std::vector<imseg::Detection> found) : ITextDetector(nullptr), found_(std::move(found)) {}
  std::vector<imseg::Detection> detectBoxes(const cv::Mat&) override {
    ++runs;
    return found_;
  }
  void setThreshold(float value) override { thresholds.push_back(value); }
  int32_t runModel(const cv::Mat&) override { return 0; }
  float threshold() const override { return thresholds.empty() ? 0.5f : thresholds.back(); }
  std::vector<float> thresholds;
  int runs = 0;

 private:
  std::vector<imseg::Detection> found_;
};

TEST(BankCardLayout, TheNumberLineOfAStandardCard) {
  const int W = 1000, H = 630;
  struct Case {
    cv::Rect number;
    bool standard;
  };
  const Case cases[] = {
      {{100, 300, 300, 40}, false},                                   // aspect 7.5
      {{100, static_cast<int>(0.41 * H) - 20, 600, 40}, true},        // x 0.10 W, centre 0.41 H
      {{100, static_cast<int>(0.59 * H) - 20, 600, 40}, true},
      {{100, static_cast<int>(0.70 * H) - 20, 600, 40}, false},       // the second position is not tried
      {{143, static_cast<int>(0.41 * H) - 20, 600, 40}, true},        // nearer 0.143 than 0.098 but within 30 %
      {{400, static_cast<int>(0.41 * H) - 20, 600, 40}, false},
      {{0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::isStandardCardLayout(c.number, W, H), c.standard) << c.number;
}

class BankCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.image = cv::Mat(630, 1000, CV_8UC1, cv::Scalar(200));
    number = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{});
    facade.detectors[10000] = number;
  }
  void read(int32_t document) {
    std::string debug;
    facade.recognizeBankCard(data, {0}, setup, debug, DumpContext(), field, document, skip);
  }
  imseg::FacadeDNNOCR facade;
  TextLinesData data;
  imseg::FieldRecognitionSetup setup;
  Field field;
  std::map<int32_t, bool> skip = {{25, false}, {493, false}, {494, false}, {595, false}};
  std::shared_ptr<FakeDetector> number;
};

TEST_F(BankCardTest, WithoutANumberDetectorNothingHappens) {
  facade.detectors.clear();
  tavrin_test::LogCapture log;
  read(643060834);
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);  // the scope's begin and end
  EXPECT_TRUE(data.lineSymbols.empty());
}

TEST_F(BankCardTest, TheOtherCardDocumentReadsTheSecurityCodeOnly) {
  auto cvv = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{{cv::Rect(700, 400, 90, 40), 0.9f}});
  facade.detectors[10004] = cvv;
  auto date = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{});
  facade.detectors[10001] = date;
  tavrin_test::LogCapture log;
  read(643060835);
  log.take();
  EXPECT_EQ(cvv->runs, 1);
  EXPECT_EQ(cvv->thresholds, std::vector<float>{0.3f});
  EXPECT_EQ(number->thresholds, std::vector<float>{0.2f});
  EXPECT_EQ(date->runs, 0);
  EXPECT_EQ(log.count("Skip frame"), 0u);
  facade.detectors.erase(10004);
  read(643060835);
  const auto unread = log.take();
  EXPECT_EQ(countIn(unread, "Bank card CVV process start..."), 0u);
  EXPECT_EQ(countIn(unread, "Bank card date process start..."), 0u);
  EXPECT_TRUE(data.lineSymbols.empty());
}

TEST_F(BankCardTest, FramesWithoutAPlacedNumberAreSkippedUpToTheLimit) {
  tavrin_test::LogCapture log;
  facade.bankCardSkipLimit = 0;  // no series: on at once
  read(643060834);
  auto lines = log.take();
  EXPECT_EQ(countIn(lines, "Bank card number not found! Skip frame."), 1u);
  EXPECT_EQ(countIn(lines, "Bank card number process finish..."), 1u);

  facade.bankCardSkipCount = 0;
  facade.bankCardSkipLimit = 5;
  for (int frame = 1; frame <= 5; ++frame) {
    read(643060834);
    lines = log.take();
    EXPECT_EQ(countIn(lines, "Bank card number not found! Skip frame."), 1u) << frame;
    EXPECT_EQ(countIn(lines, "Bank card number process finish..."), frame == 5 ? 1u : 0u) << frame;
  }
  EXPECT_EQ(facade.bankCardSkipCount, 5);
}

// A card with its number printed where a standard card has it (four groups
// of four digits from x = 0.1 W, centred at 0.59 H): the number detector
// gives the boxes of the printed groups, the number line is placed, and the
// frame is read at once, its number zone first.
TEST_F(BankCardTest, APrintedNumberIsPlacedAndRead) {
  std::vector<imseg::Detection> groups;
  int x = 100;
  for (const char* digits : {"4276", "1234", "5678", "9012"}) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(digits, cv::FONT_HERSHEY_SIMPLEX, 1.2, 3, &baseline);
    const int bottom = static_cast<int>(0.59 * data.image.rows) + size.height / 2;
    cv::putText(data.image, digits, {x, bottom}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(20), 3);
    const cv::Rect area(x - 5, bottom - size.height - 10, size.width + 10, size.height + 20);
    std::vector<cv::Point> ink;
    cv::findNonZero(data.image(area) < 100, ink);
    ASSERT_FALSE(ink.empty());
    const cv::Rect printed = cv::boundingRect(ink);
    groups.push_back({printed + area.tl(), 0.9f});
    x += size.width + 30;
  }
  facade.detectors[10000] = number = std::make_shared<FakeDetector>(groups);
  facade.bankCardSkipLimit = 5;
  tavrin_test::LogCapture log;
  std::string debug = "{}";
  facade.recognizeBankCard(data, {0}, setup, debug, DumpContext(), field, 643060834, skip);
  const auto logged = log.take();
  EXPECT_EQ(countIn(logged, "Skip frame"), 0u);
  EXPECT_EQ(facade.bankCardSkipCount, 0);
  EXPECT_EQ(countIn(logged, "Bank card number process finish..."), 1u);
  EXPECT_NE(debug.find("\"lcid\":10000"), std::string::npos) << debug;
}

TEST_F(BankCardTest, ANumberZoneWithoutALineEndsTheCall) {
  // The card arrives as list processing hands it: one line over the whole
  // card. The number zone reads nothing (no number network), so neither the
  // date nor the name zone is looked at, and no line of the card is left.
  data.lineRects = {cv::Rect(0, 0, data.image.cols, data.image.rows)};
  auto date = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{{cv::Rect(100, 500, 60, 20), 0.9f}});
  facade.detectors[10001] = date;
  facade.bankCardSkipLimit = 0;
  tavrin_test::LogCapture log;
  read(643060834);
  const auto logged = log.take();
  EXPECT_EQ(countIn(logged, "Bank card number process finish..."), 1u);
  EXPECT_EQ(countIn(logged, "Bank card date process start..."), 0u);
  EXPECT_EQ(date->runs, 0);
  EXPECT_TRUE(data.lineRects.empty());
  EXPECT_TRUE(data.lineSymbols.empty());
}

TEST_F(BankCardTest, MarkedNumberAndNameGoOnToTheDateAndNameWithoutCounting) {
  skip[25] = skip[493] = true;
  auto date = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{});
  auto lines = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{});
  facade.detectors[10001] = date;
  facade.detectors[10003] = lines;
  facade.bankCardSkipLimit = 5;
  tavrin_test::LogCapture log;
  read(643060834);
  const auto logged = log.take();
  EXPECT_EQ(countIn(logged, "Skip frame"), 0u);
  EXPECT_EQ(countIn(logged, "Bank card name process finish..."), 1u);
  EXPECT_EQ(facade.bankCardSkipCount, 0);
  EXPECT_EQ(date->runs, 1);
  EXPECT_TRUE(date->thresholds.empty());  // the date detector keeps its own
  EXPECT_EQ(lines->thresholds, std::vector<float>{0.2f});
}

TEST_F(BankCardTest, ZonesTakeTheirBuiltInMaskAndLanguage) {
  imseg_test::loadSubFields();
  RichTextLines zone;
  imseg::FieldRecognitionSetup mask;
  std::string debug = "{\"sample\":1}";
  imseg::prepareBankCardZone(10004, zone, {cv::Rect(1, 2, 3, 4)}, mask, debug, field);
  EXPECT_EQ(zone.topPriorityLcid, 10004);
  EXPECT_EQ(mask.lcidSet.count(10000), 1u);  // with the languages of the sub-fields the mask names
  EXPECT_EQ(mask.maskText, "{D}{D}{D}");
  EXPECT_EQ(mask.properties.text(18), "19");
  EXPECT_NE(std::find(zone.alphabet.begin(), zone.alphabet.end(), ' '), zone.alphabet.end());
  EXPECT_EQ(zone.lineRects, std::vector<cv::Rect>{cv::Rect(1, 2, 3, 4)});
  EXPECT_EQ(debug, "{\"fieldType\":0,\"lcid\":10004,\"sample\":1}");
  RichTextLines untouched;
  imseg::prepareBankCardZone(10003, untouched, {cv::Rect(1, 2, 3, 4)}, mask, debug, field);
  EXPECT_TRUE(untouched.lineRects.empty());

  // The zone is decoded and aligned with its own mask, whatever the card
  // field's mask held: the number zone's line has the 4-4-4-4 and 4-6-5
  // alternatives, of digits and spaces, and one line mask.
  imseg::FieldRecognitionSetup cardMask;
  cardMask.lineConstraints = {{{imseg::SymbolConstraint({'A'}, {}, 0, -1)}}};
  RichTextLines number;
  imseg::prepareBankCardZone(10000, number, {cv::Rect(0, 0, 600, 40)}, cardMask, debug, field);
  ASSERT_EQ(cardMask.lineConstraints.size(), 1u);
  ASSERT_EQ(cardMask.lineConstraints[0].size(), 2u);
  EXPECT_EQ(cardMask.lineConstraints[0][0].size(), 19u);
  EXPECT_EQ(cardMask.lineConstraints[0][1].size(), 17u);
  EXPECT_TRUE(cardMask.lineConstraints[0][0][0].isAllowed('5'));
  EXPECT_FALSE(cardMask.lineConstraints[0][0][0].isAllowed('A'));
  EXPECT_TRUE(cardMask.lineConstraints[0][0][4].isSpace());
  EXPECT_EQ(cardMask.lineMasks.size(), 1u);
  EXPECT_EQ(cardMask.maskText, "{D}{D}{D}{D} {D}{D}{D}{D} {D}{D}{D}{D} {D}{D}{D}{D}|{D}{D}{D}{D} {D}{D}{D}{D}{D}{D} {D}{D}{D}{D}{D}");
}

TEST_F(BankCardTest, MonosideZonesAreCutAtTheRightEdge) {
  facade.detectors[10001] =
      std::make_shared<FakeDetector>(std::vector<imseg::Detection>{{cv::Rect(100, 500, 60, 20), 0.9f}});
  auto lines = std::make_shared<FakeDetector>(std::vector<imseg::Detection>{
      {cv::Rect(50, 200, 960, 40), 0.9f},   // widened past the edge
      {cv::Rect(50, 0, 300, 20), 0.9f},     // in the top band: dropped
      {cv::Rect(50, 300, 100, 40), 0.9f}});
  facade.detectors[10003] = lines;
  const std::vector<cv::Rect> zones = imseg::findMonosideZones(facade, data.image, cv::Rect());
  EXPECT_EQ(lines->thresholds, std::vector<float>{0.19f});
  bool edge = false;
  for (const cv::Rect& z : zones) {
    EXPECT_LE(z.x + z.width, 1000);
    EXPECT_GT(z.y, 0);
    edge = edge || (z.x == 50 && z.width == 950);
  }
  EXPECT_TRUE(edge);
}

}  // namespace
