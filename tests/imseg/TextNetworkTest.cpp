// The shipped text-line network ("data/DNNOCR.dat", trained by
// scripts/textnet/train_mrz_lines.py --config text) through the engine's
// loader: its logits on the three lines its training record holds, at two
// widths, the specimen's visual-zone fields on a generated TD3 page read
// through the recognition facade, and names in the letters of Latin languages
// beyond A-Z read with their language's alphabet.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "common/text/UtfConvert.h"
#include "face/DnnInitializer.h"
#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/LineContainers.h"
#include "imseg/NetLoader.h"

using imseg::DumpContext;
using imseg::Field;
using imseg::TextLinesData;

namespace {

std::string textFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader.packageFolder = TAVRIN_DATA_DIR;
    Json::Value s;
    s["lcidPriority"] = "1033,1049";
    s["dnnLoading"].append("DNNOCR.dat|TextRecognizer|textLine");
    s["lcidLoadWhileInit"] = "1033";
    ASSERT_EQ(loader.loadMinVariant(s, {1033, 1049}), 0);
    ASSERT_EQ(facade.recognizers.count(1033), 1u);
    ASSERT_EQ(facade.recognizers.count(1049), 1u);
    ASSERT_EQ(facade.recognizers.count(0), 1u);
    network = std::dynamic_pointer_cast<imseg::CTCDNN>(facade.recognizers[1033]->m_recognizers.front());
    ASSERT_TRUE(network);
  }
  // The text of one line of the image read through the facade.
  std::u16string readLine(const cv::Mat& image, const cv::Rect& rect, const imseg::FieldRecognitionSetup& setup) {
    TextLinesData data;
    data.image = image;
    data.lineRects = {rect};
    Field field;
    std::string debug;
    facade.recognize(data, {1033}, setup, debug, DumpContext(), field);
    return imseg::fieldText(data);
  }
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  std::shared_ptr<imseg::CTCDNN> network;
};

TEST_F(TextNetworkTest, MatchesTheLogitsOfItsTrainingRecordAtTwoWidths) {
  const std::string zip = textFileBytes(std::string(TAVRIN_DATA_DIR) + "/DNNOCR.dat");
  std::string text;
  ZipArchiveReader archive;
  ASSERT_TRUE(archive.open(zip.data(), zip.size()));
  ASSERT_FALSE(archive.readEntryText("training.json", text));
  Json::Value record;
  std::istringstream(text) >> record;
  ASSERT_EQ(record["recordedLines"].size(), 3u);
  for (const Json::Value& line : record["recordedLines"]) {
    SCOPED_TRACE(line["text"].asString());
    const Json::Value& rows = line["input1024"];
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    cv::Mat input(h, w, CV_32FC1);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) input.at<float>(r, c) = static_cast<float>(rows[r][c].asInt()) / 1024.0f;
    ASSERT_EQ(line["widths"].size(), 2u);
    for (Json::ArrayIndex k = 0; k < 2; ++k) {
      const int width = line["widths"][k].asInt();
      cv::Mat padded;
      cv::copyMakeBorder(input, padded, 0, 0, 0, width - w, cv::BORDER_REPLICATE);
      std::vector<cv::Mat> logits;
      network->forward({padded}, logits);
      ASSERT_EQ(logits.size(), 1u);
      const Json::Value& expected = line["logits"][k];
      ASSERT_EQ(logits[0].rows, static_cast<int>(expected.size())) << width;
      ASSERT_EQ(logits[0].cols, static_cast<int>(expected[0].size()));
      // The record keeps six significant digits, so a logit of about 100
      // is recorded to within 5e-4: each difference is weighed against 1e-4
      // plus that rounding.
      double worst = 0.0;
      for (int t = 0; t < logits[0].rows; ++t)
        for (int j = 0; j < logits[0].cols; ++j) {
          const double want = expected[t][j].asDouble();
          worst = std::max(worst, std::abs(logits[0].at<float>(t, j) - want) / (1e-4 + 5e-6 * std::abs(want)));
        }
      EXPECT_LT(worst, 1.0) << "width " << width;
    }
  }
}

TEST_F(TextNetworkTest, ReadsTheSpecimenFieldsOfAGeneratedDataPage) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/visual_td3/";
  const cv::Mat page = cv::imread(folder + "specimen_td3.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  Json::Value truth;
  std::istringstream(textFileBytes(folder + "specimen_td3.json")) >> truth;
  // A Latin field: its alphabet holds Latin letters, digits and punctuation
  // (the network's Cyrillic look-alikes are not allowed).
  imseg::FieldRecognitionSetup setup;
  for (int32_t c : network->alphabet)
    if (c < 0x80) setup.allowedSymbols.insert(c);
  ASSERT_EQ(setup.allowedSymbols.size(), 10u + 26u + 26u + 8u + 1u);
  setup.lcidSet = {1033};
  std::map<std::string, std::string> read;
  for (const Json::Value& f : truth["visualFields"]) {
    const cv::Rect r(f["rect"][0].asInt(), f["rect"][1].asInt(), f["rect"][2].asInt(), f["rect"][3].asInt());
    const std::u16string text = readLine(page, r, setup);
    read[f["name"].asString()] = std::string(text.begin(), text.end());
  }
  EXPECT_EQ(read["surname"], "ERIKSSON");
  EXPECT_EQ(read["given_names"], "ANNA MARIA");
  EXPECT_EQ(read["document_number"], "L898902C3");
}

// A field reads the letters its language's alphabet (the engine's settings,
// data/ImSeg.ini "LCIDs") holds: a Polish name with its l with stroke and dotted
// z, a Czech one with its carons, a Latvian one with its macron and cedilla;
// with the English alphabet the same line reads in A-Z letters alone.
TEST_F(TextNetworkTest, ReadsTheLettersOfTheFieldsLanguage) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/";
  Json::Value lines, settings;
  std::istringstream(textFileBytes(folder + "lines.json")) >> lines;
  std::istringstream(textFileBytes(std::string(TAVRIN_DATA_DIR) + "/ImSeg.ini")) >> settings;
  const auto alphabetOf = [&](int32_t lcid) {
    imseg::FieldRecognitionSetup setup;
    for (const Json::Value& code : settings["LCIDs"][std::to_string(lcid)]) setup.allowedSymbols.insert(code.asInt());
    setup.allowedSymbols.insert(' ');
    setup.lcidSet = {lcid};
    return setup;
  };
  const auto read = [&](const cv::Mat& image, const cv::Rect& rect, const imseg::FieldRecognitionSetup& setup) {
    return WStrToUtf8(readLine(image, rect, setup));
  };
  int cases = 0;
  for (const std::string& name : lines.getMemberNames()) {
    const Json::Value& line = lines[name];
    if (!line.isMember("lcid")) continue;
    ++cases;
    SCOPED_TRACE(name);
    const cv::Mat image = cv::imread(folder + name + ".png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty());
    const cv::Rect rect(line["rect"][0].asInt(), line["rect"][1].asInt(), line["rect"][2].asInt(),
                        line["rect"][3].asInt());
    EXPECT_EQ(read(image, rect, alphabetOf(line["lcid"].asInt())), line["text"].asString());
    const std::string english = read(image, rect, alphabetOf(1033));
    EXPECT_FALSE(english.empty());
    for (char c : english) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << english;
  }
  EXPECT_EQ(cases, 3);
}

}  // namespace
