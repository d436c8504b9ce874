// The shipped Urdu text-line recogniser ("data/DNNOCR.dat", language 1056,
// trained by scripts/textnet/train_urdu_text.py) through the engine's
// loader: its logits on the lines its training record holds, and held-out
// rendered field lines read through the recognition facade.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/DnnInitializer.h"
#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/LineContainers.h"
#include "imseg/ImsegTestSupport.h"
#include "imseg/NetLoader.h"
#include "common/text/UtfConvert.h"

using imseg::DumpContext;
using imseg::Field;
using imseg::TextLinesData;

namespace {

const std::string kUrduTextFolder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/urdu_text/";

std::string urduFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Json::Value parseUrduJson(const std::string& text) {
  Json::Value value;
  std::istringstream(text) >> value;
  return value;
}

class UrduTextNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader.packageFolder = TAVRIN_DATA_DIR;
    Json::Value s;
    s["lcidPriority"] = "1056,1033";
    s["dnnLoading"].append("DNNOCR.dat|TextRecognizer|urduLine");
    s["lcidLoadWhileInit"] = "1056";
    ASSERT_EQ(loader.loadMinVariant(s, {1056}), 0);
    ASSERT_EQ(facade.recognizers.count(1056), 1u);
    network = std::dynamic_pointer_cast<imseg::CTCDNN>(facade.recognizers[1056]->m_recognizers.front());
    ASSERT_TRUE(network);
  }
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  std::shared_ptr<imseg::CTCDNN> network;
};

// The package's description: three colour channels of 48 rows, the charset
// of the Urdu letters and the space, the blank one class more.
TEST_F(UrduTextNetworkTest, DescribesAColourLineNetworkOverTheUrduLetters) {
  EXPECT_EQ(network->inputHeight, 48);
  EXPECT_EQ(network->classCount, static_cast<int32_t>(network->alphabet.size()) + 1);
  for (int32_t code : {0x06A9, 0x06C1, 0x06CC, 0x06D2, 0x06BA, 0x0622, 0x0020})
    EXPECT_NE(std::find(network->alphabet.begin(), network->alphabet.end(), code), network->alphabet.end())
        << std::hex << code;
  // The Arabic kaf, heh and yeh are read as their Urdu forms.
  for (int32_t code : {0x0643, 0x0647, 0x064A})
    EXPECT_EQ(std::find(network->alphabet.begin(), network->alphabet.end(), code), network->alphabet.end())
        << std::hex << code;
}

TEST_F(UrduTextNetworkTest, MatchesTheLogitsOfItsTrainingRecord) {
  const std::string zip = urduFileBytes(std::string(TAVRIN_DATA_DIR) + "/DNNOCR.dat");
  ZipArchiveReader archive;
  ASSERT_TRUE(archive.open(zip.data(), zip.size()));
  std::string text;
  ASSERT_FALSE(archive.readEntryText("urduLine.training.json", text));
  const Json::Value record = parseUrduJson(text);
  ASSERT_EQ(record["recordedLines"].size(), 3u);
  for (const Json::Value& line : record["recordedLines"]) {
    SCOPED_TRACE(line["text"].asString());
    const Json::Value& planes = line["input1024"];
    ASSERT_EQ(planes.size(), 3u);
    const int h = static_cast<int>(planes[0].size()), w = static_cast<int>(planes[0][0].size());
    std::vector<cv::Mat> channels;
    for (const Json::Value& plane : planes) {
      cv::Mat m(h, w, CV_32FC1);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) m.at<float>(r, c) = static_cast<float>(plane[r][c].asInt()) / 1024.0f;
      channels.push_back(m);
    }
    cv::Mat input;
    cv::merge(channels, input);
    const Json::Value& expected = line["logits"];
    // At the recorded width, and with 40 replicated columns on the right:
    // the frames away from the right end keep their values.
    for (int extra : {0, 40}) {
      cv::Mat padded;
      cv::copyMakeBorder(input, padded, 0, 0, 0, extra, cv::BORDER_REPLICATE);
      std::vector<cv::Mat> logits;
      network->forward({padded}, logits);
      ASSERT_EQ(logits.size(), 1u);
      const int frames = static_cast<int>(expected.size());
      ASSERT_GT(frames, 0);
      const int columnsPerFrame = w / frames;
      ASSERT_EQ(logits[0].rows, (w + extra) / columnsPerFrame);
      ASSERT_EQ(logits[0].cols, static_cast<int>(expected[0].size()));
      const int compared = extra == 0 ? frames : frames - 16;
      double worst = 0.0;
      for (int t = 0; t < compared; ++t)
        for (int j = 0; j < logits[0].cols; ++j)
          worst = std::max(worst, std::abs(logits[0].at<float>(t, j) - expected[t][j].asDouble()));
      EXPECT_LT(worst, extra == 0 ? 1e-4 : 1e-3) << "extra columns " << extra;
    }
  }
}

// Held-out field images (faces seen and unseen in training) read through
// the facade: the colour field image goes to the Urdu cutter, the blank
// moves from the first column to the last, and the line comes out in
// display order (left to right on the page).
TEST_F(UrduTextNetworkTest, ReadsHeldOutFieldLines) {
  const Json::Value truth = parseUrduJson(urduFileBytes(kUrduTextFolder + "lines.json"));
  ASSERT_FALSE(truth.empty());
  imseg::FieldRecognitionSetup setup;
  setup.allowedSymbols.insert(network->alphabet.begin(), network->alphabet.end());
  setup.lcidSet = {1056};
  size_t characters = 0, errors = 0;
  int exact = 0, lines = 0;
  for (const std::string& name : truth.getMemberNames()) {
    SCOPED_TRACE(name);
    const Json::Value& t = truth[name];
    const cv::Mat colour = cv::imread(kUrduTextFolder + name, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour.empty());
    TextLinesData data;
    cv::cvtColor(colour, data.image, cv::COLOR_BGR2GRAY);
    data.whiteImage = colour;
    data.lineRects = {cv::Rect(t["rect"][0].asInt(), t["rect"][1].asInt(), t["rect"][2].asInt(),
                               t["rect"][3].asInt())};
    Field field;
    std::string debug;
    facade.recognize(data, {1056}, setup, debug, DumpContext(), field);
    std::u16string read = imseg::fieldText(data);
    std::reverse(read.begin(), read.end());  // display order back to reading order
    const std::u16string want = Utf8ToWStr(t["text"].asString());
    characters += want.size();
    errors += imseg_test::editDistance(read, want);
    exact += read == want ? 1 : 0;
    ++lines;
  }
  const double accuracy = 1.0 - static_cast<double>(errors) / static_cast<double>(characters);
  std::printf("Urdu recogniser on %d held-out field lines: %.3f of characters, %d lines exact\n", lines, accuracy,
              exact);
  EXPECT_GE(accuracy, 0.8);
  EXPECT_GE(exact * 2, lines);
}

// Grey field images only (no colour image of the field): the colour
// strategy has nothing to cut and the field stays unread, it does not fall
// to a one-channel input the network cannot take.
TEST_F(UrduTextNetworkTest, FieldWithoutColourImageStaysUnread) {
  const Json::Value truth = parseUrduJson(urduFileBytes(kUrduTextFolder + "lines.json"));
  ASSERT_FALSE(truth.empty());
  const std::string name = truth.getMemberNames().front();
  const Json::Value& t = truth[name];
  TextLinesData data;
  data.image = cv::imread(kUrduTextFolder + name, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(data.image.empty());
  data.lineRects = {cv::Rect(t["rect"][0].asInt(), t["rect"][1].asInt(), t["rect"][2].asInt(),
                             t["rect"][3].asInt())};
  imseg::FieldRecognitionSetup setup;
  setup.allowedSymbols.insert(network->alphabet.begin(), network->alphabet.end());
  setup.lcidSet = {1056};
  Field field;
  std::string debug;
  facade.recognize(data, {1056}, setup, debug, DumpContext(), field);
  EXPECT_TRUE(imseg::fieldText(data).empty());
}

}  // namespace
