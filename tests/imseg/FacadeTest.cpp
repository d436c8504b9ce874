// The recognition facade over the tiny band networks of
// tests/data/nn/imseg/DNNOCR.dat: drawn bands of black ink read "A", of grey
// ink "B", through the real loader, normaliser, runner, decoder and stages.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "common/LogCapture.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/LineContainers.h"
#include "imseg/NetLoader.h"

using imseg::CTCHypoth;
using imseg::DumpContext;
using imseg::Field;
using imseg::RichTextLines;
using imseg::SymbolConstraint;
using imseg::TextLinesData;

namespace {

const std::string kNetworkFolder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/imseg";

struct Band {
  int x;
  int width;
  uint8_t level;
};

// A field of 31 rows whose line (height 21 at row 5) the normaliser scales
// by exactly 1 and cuts from column 0: field columns are normalised columns.
TextLinesData bandField(const std::vector<Band>& bands, int width = 100) {
  TextLinesData data;
  data.image = cv::Mat(31, width, CV_8UC1, cv::Scalar(255));
  int right = 0;
  for (const Band& b : bands) {
    data.image(cv::Rect(b.x, 5, b.width, 21)).setTo(cv::Scalar(b.level));
    right = std::max(right, b.x + b.width);
  }
  data.lineRects = {cv::Rect(21, 5, right - 21, 21)};
  return data;
}

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader.packageFolder = kNetworkFolder;
    facade.loader = &loader;
    Json::Value s;
    s["lcidPriority"] = "1049,1033";
    s["dnnLoading"].append("DNNOCR.dat|TextRecognizer|bands");
    s["lcidLoadWhileInit"] = "1033";
    ASSERT_EQ(loader.loadMinVariant(s, {1033, 1049}), 0);
    setup.lcidSet = {1033};
    setup.allowedSymbols = {'A', 'B', ' '};
  }
  std::u16string read(TextLinesData& data) {
    std::string debug;
    facade.recognize(data, {1033}, setup, debug, DumpContext(), field);
    return imseg::fieldText(data);
  }
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  imseg::FieldRecognitionSetup setup;
  Field field;
};

TEST_F(FacadeTest, ReadsTheDrawnBandsAndPutsTheBoxesOnThem) {
  const std::vector<Band> bands = {{24, 8, 0}, {40, 8, 128}, {56, 12, 0}};
  TextLinesData data = bandField(bands);
  EXPECT_EQ(read(data), u"ABA");
  ASSERT_EQ(data.lineSymbols.size(), 1u);
  ASSERT_EQ(data.lineSymbols[0].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const cv::Rect box = data.lineSymbols[0][k].front().rect;
    const cv::Rect drawn(bands[k].x, 5, bands[k].width, 21);
    // Each box covers the middle of its band and stays clear of the others.
    EXPECT_GT((box & drawn).area(), drawn.area() / 2);
    if (k > 0) EXPECT_GE(box.x, bands[k - 1].x + bands[k - 1].width - 4);
    if (k < 2) EXPECT_LE(box.x + box.width, bands[k + 1].x + 4);
    EXPECT_EQ(box.y, 5);
    EXPECT_EQ(box.height, 21);
  }
  // The outer edges are refined onto the ink.
  EXPECT_NEAR(data.lineSymbols[0][0].front().rect.x, 24, 1);
  const cv::Rect last = data.lineSymbols[0][2].front().rect;
  EXPECT_NEAR(last.x + last.width, 68, 1);
}

TEST_F(FacadeTest, EachLineRunsAtItsOwnWidth) {
  TextLinesData narrow = bandField({{24, 8, 0}}, 60);
  EXPECT_EQ(read(narrow), u"A");
  TextLinesData wide = bandField({{24, 8, 0}, {40, 8, 0}, {56, 8, 128}, {72, 8, 0}, {120, 8, 128}}, 200);
  EXPECT_EQ(read(wide), u"AABAB");
}

TEST_F(FacadeTest, RecognisedTextIsLoggedAtDebugLevelOnlyAndNeverWithoutPersonalData) {
  TextLinesData data = bandField({{24, 8, 0}});
  tavrin_test::LogCapture log;
  read(data);
  const auto lines = log.take();
  size_t results = 0;
  for (const auto& l : lines) {
    if (l.message.find("recognition result = 'A'") == std::string::npos) continue;
    ++results;
    EXPECT_EQ(l.level, common::log::level::Debug);
  }
  EXPECT_EQ(results, 1u);
  common::log::get_logger()->depersonalize = true;
  TextLinesData again = bandField({{24, 8, 0}});
  read(again);
  common::log::get_logger()->depersonalize = false;
  EXPECT_EQ(log.count("recognition result"), 0u);
}

TEST_F(FacadeTest, AKeyWithoutRecogniserReadsNothing) {
  setup.lcidSet = {1036};
  TextLinesData data = bandField({{24, 8, 0}});
  tavrin_test::LogCapture log;
  EXPECT_EQ(read(data), u"");
  EXPECT_TRUE(data.lineSymbols.empty());
  const auto lines = log.take();
  size_t minimum = 0, fieldType = 0;
  for (const auto& l : lines) {
    minimum += l.message.find("min symbol prob = 0") != std::string::npos;
    fieldType += l.message.find("field_type") != std::string::npos;
  }
  EXPECT_EQ(minimum, 1u);
  EXPECT_EQ(fieldType, 0u);  // the field has no description
}

TEST_F(FacadeTest, StagesAreLoggedAndTheSplitPassSkipsTheMaskAligner) {
  TextLinesData data = bandField({{24, 8, 0}});
  tavrin_test::LogCapture log;
  read(data);
  const auto lines = log.take();
  std::vector<std::string> stages;
  for (const char* stage : {"ImgNormalizer", "Recognition", "Corrector", "Vouter", "Mask aligner", "Postcorrector"})
    for (const auto& l : lines)
      if (l.message.rfind(std::string(stage) + " begin", 0) == 0) stages.push_back(stage);
  EXPECT_EQ(stages.size(), 6u);
  size_t aligner = 0;
  for (const auto& l : lines) aligner += l.message.find("Mask aligner begin") != std::string::npos;
  EXPECT_EQ(aligner, 1u);

  RichTextLines rich(bandField({{24, 8, 0}}), {'A', 'B'}, DumpContext(), 1033);
  std::string debug;
  facade.recognizeInternal(rich, {1033}, setup, debug, field, 1033, false);
  EXPECT_EQ(log.count("Mask aligner begin"), 0u);
  ASSERT_EQ(rich.lineSequences.size(), 1u);
}

TEST(FacadeKeys, ChoosesTheRecogniserKeyOfAField) {
  imseg::FacadeDNNOCR facade;
  struct Case {
    std::map<int32_t, std::string> options;
    std::set<int64_t> lcids;
    std::vector<int32_t> priority;
    int32_t key;
  };
  const Case cases[] = {
      {{{13, ""}}, {1033, 1049}, {1049}, 10001},
      {{{12, ""}, {13, ""}}, {}, {}, 10000},
      {{{14, ""}}, {}, {}, 10002},
      {{{17, ""}}, {}, {}, 10003},
      {{}, {0}, {1049}, 0},
      {{}, {}, {1049}, 0},
      {{}, {1033, 1049}, {1049, 1033}, 1049},
      {{}, {1033, 1049}, {}, 1033},
      {{}, {0, 1049}, {}, 0},
  };
  for (const Case& c : cases) {
    imseg::FieldRecognitionSetup setup;
    setup.properties.values = c.options;
    setup.lcidSet = c.lcids;
    facade.lcidPriority = c.priority;
    EXPECT_EQ(facade.getTopPriorityLcid(setup), c.key);
  }
}

TEST(FacadeSymbols, AMaskWithWPutsTheNumeroSignFirst) {
  imseg::FieldRecognitionSetup setup;
  setup.allowedSymbols = {'1', '2'};
  EXPECT_EQ(imseg::buildAllowedSymbols(setup), (std::vector<int64_t>{'1', '2'}));
  setup.maskText = "{WORD}";
  EXPECT_EQ(imseg::buildAllowedSymbols(setup), (std::vector<int64_t>{0x2116, 'N', '1', '2'}));
}

// A normalised line: paper 0.5, ink -1.5 over columns [from, to).
cv::Mat inkLine(int from, int to, int width = 60) {
  cv::Mat image(32, width, CV_32FC1, cv::Scalar(0.5f));
  image.colRange(from, to).setTo(cv::Scalar(-1.5f));
  return image;
}

TEST(FacadeEdges, RefinesSymbolEdgesOntoTheInk) {
  struct Case {
    cv::Rect box;
    bool left;
    int32_t hint;
    cv::Rect expected;
  };
  const Case cases[] = {
      {{10, 0, 20, 32}, true, -1, {19, 0, 11, 32}},   // walks left from the ink to the paper at 19
      {{10, 0, 20, 32}, false, -1, {10, 0, 20, 32}},  // ink up to 30, paper at column 30: width 20
      {{22, 0, 10, 32}, false, -1, {22, 0, 8, 32}},
      {{0, 0, 0, 32}, true, -1, {0, 0, 0, 32}},       // no size: unchanged
      {{40, 0, 10, 32}, true, -1, {45, 0, 5, 32}},    // no ink near: the edge is the first paper column
  };
  for (const Case& c : cases) {
    cv::Rect box = c.box;
    imseg::refineSymbolEdge(box, inkLine(20, 30), c.left, c.hint);
    EXPECT_EQ(box, c.expected) << c.box << " left " << c.left;
  }
}

TEST(FacadeEdges, ColumnDarknessIsTheMeanOfTheDarkestTenth) {
  cv::Mat image(30, 4, CV_32FC1, cv::Scalar(0.0f));
  image.at<float>(10, 1) = -2.0f;
  image.at<float>(1, 2) = -2.0f;  // in the top fifth: not probed
  const imseg::ColumnInkProbe probe(image);
  EXPECT_FLOAT_EQ(probe(1), -2.0f);  // the darkest 1 of the 18 band rows
  EXPECT_FLOAT_EQ(probe(2), 0.0f);
  EXPECT_FLOAT_EQ(probe(7), 0.0f);
}

}  // namespace

namespace {

SymbolConstraint constraintOf(std::set<uint64_t> allowed, int32_t lcid) {
  return SymbolConstraint(std::move(allowed), {}, 0, lcid);
}

// The second language's recogniser: reads "C" and keeps what it was given.
class SecondLanguage : public imseg::ITextLinesVisitor {
 public:
  void visit(RichTextLines& lines) override {
    seenRects = lines.lineRects;
    seenImage = lines.image.clone();
    CTCHypoth c;
    c.symbol = 'C';
    c.character = u'C';
    c.probability = 0.9f;
    c.label = 0;
    lines.lineSequences = {{c}};
    lines.lineSteps.assign(1, 4);
  }
  std::vector<cv::Rect> seenRects;
  cv::Mat seenImage;
};

class FacadeSplitTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    loader.load({1049}, true);
    second = std::make_shared<SecondLanguage>();
    facade.recognizers[1033] = std::make_shared<imseg::Ensemble>();
    facade.recognizers[1033]->m_recognizers = {second};
    setup.lcidSet = {1033, 1049};  // key 1049 by priority, second language 1033
    setup.properties.values[imseg::maskoption::kSplitDnn] = "B";
    // The key's text first, then the second language's.
    setup.lineConstraints = {
        {{constraintOf({'A', 'B'}, 1049), constraintOf({'A', 'B'}, 1049), constraintOf({'A', 'B', 'C'}, 1033)}}};
  }
  std::shared_ptr<SecondLanguage> second;
};

TEST_F(FacadeSplitTest, RereadsThePartAfterTheSeparatorInTheSecondLanguage) {
  TextLinesData split = bandField({{24, 8, 0}, {40, 8, 128}, {56, 8, 128}});
  EXPECT_EQ(read(split), u"ABC");
  // The second pass saw the line from the separator on (its rectangle as the
  // normaliser cut it: one line height, 21, added on each side), the part
  // before it painted out.
  ASSERT_EQ(second->seenRects.size(), 1u);
  EXPECT_GE(second->seenRects[0].x + 21, 44);
  EXPECT_EQ(second->seenRects[0].x + second->seenRects[0].width, 64 + 21);
  EXPECT_GT(second->seenImage.at<uint8_t>(15, 26), 150);  // the first band erased
  EXPECT_EQ(second->seenImage.at<uint8_t>(15, 60), 128);  // the last kept
}

TEST_F(FacadeSplitTest, LeavesTheFirstResultWithoutSeparatorOrWithThreeLanguages) {
  setup.properties.values[imseg::maskoption::kSplitDnn] = "Q";
  TextLinesData absent = bandField({{24, 8, 0}, {40, 8, 128}, {56, 8, 128}});
  EXPECT_EQ(read(absent), u"ABB");
  setup.properties.values[imseg::maskoption::kSplitDnn] = "B";
  setup.lcidSet = {1033, 1049, 1058};
  TextLinesData three = bandField({{24, 8, 0}, {40, 8, 128}, {56, 8, 128}});
  EXPECT_EQ(read(three), u"ABB");
  EXPECT_TRUE(second->seenRects.empty());
}

}  // namespace
