// The recognition stage on the constant-output text-line network of
// tests/data/nn/ocr (every band of 4 columns is one frame whose grey level
// chooses the class), then the corrector stage.
#include "imseg/CtcStage.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "CtcTestSupport.h"
#include "face/NetworkDescription.h"
#include "imseg/Correctors.h"
#include "results/codecs/zip_archive.h"

namespace {

using imseg::CTCSequence;
using imseg::RichTextLines;
using imseg::SymbolConstraint;
using imseg_test::symbolOf;
using imseg_test::textOf;
using imseg_test::utf8;

constexpr int kClassCount = 5;
constexpr int kInputWidth = 64;

std::string networkBytes() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/nn/ocr/TextLine.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The holder's runner with the shapes of the network's description.
std::shared_ptr<inference::InferenceRunnerORT> loadRunner(std::vector<int32_t>& alphabet) {
  const std::string zip = networkBytes();
  nuvex::DnnHolder holder("ocr/TextLine.dat", "TextRecognizer", "ctcBands", 3, 2, 1);
  if (!nuvex::loadDnnHolderFromZip(holder, zip)) return nullptr;
  std::string infoText;
  ZipReader::ReadEntry(zip.data(), zip.size(), "TextRecognizer/info.json", infoText);
  Json::Value info;
  std::istringstream(infoText) >> info;
  std::vector<inference::TensorDescription> inputs, outputs;
  inference::readNetworkIoDescription(info, inputs, outputs);
  for (const Json::Value& code : info["alphabet"]) alphabet.push_back(code.asInt());
  std::shared_ptr<inference::InferenceRunnerORT> runner(std::move(holder.runner));
  runner->setInputs(inputs);
  runner->setOutputs(outputs);
  return runner;
}

// The stand-in normaliser: one band of 4 columns per frame text character,
// "A" black ... "_" (blank) white, 32 rows.
cv::Mat lineImage(const std::string& frames, int channels = 1) {
  cv::Mat image(32, 4 * static_cast<int>(frames.size()), CV_8UC(channels));
  const std::string classes = "ABC<_";
  for (size_t k = 0; k < frames.size(); ++k) {
    const double grey = 255.0 * static_cast<double>(classes.find(frames[k])) / 4.0;
    image.colRange(4 * static_cast<int>(k), 4 * static_cast<int>(k) + 4).setTo(cv::Scalar::all(grey));
  }
  return image;
}

RichTextLines stageField(const std::vector<cv::Mat>& images, int64_t lcid = 1033) {
  RichTextLines lines;
  for (const cv::Mat& image : images) {
    lines.lineRects.emplace_back(0, 0, image.cols * 2, image.rows * 2);
    lines.normalizedImages.push_back(image);
    lines.lineScales.push_back(2.0f);
    lines.lineSteps.push_back(0);
  }
  lines.alphabet = {'A', 'B', 'C', '<'};
  lines.topPriorityLcid = lcid;
  return lines;
}

class CtcStage : public ::testing::Test {
 protected:
  void SetUp() override {
    runner = loadRunner(alphabet);
    ASSERT_TRUE(runner);
    ASSERT_EQ(alphabet, (std::vector<int32_t>{'A', 'B', 'C', '<'}));
    stage.setParameters(alphabet, runner, {}, {kInputWidth, 32}, kClassCount, "ctcBands", {3, 0});
  }
  std::vector<int32_t> alphabet;
  std::shared_ptr<inference::InferenceRunnerORT> runner;
  imseg::CTCDNN stage;
};

TEST_F(CtcStage, AFieldReadsTheDesignedTextWithItsPositions) {
  RichTextLines lines = stageField({lineImage("AA_BB_<<_C"), lineImage("_CA_<")});
  // The second line must be "C" then a letter: "CA" passes.
  stage.lineMasks = {nullptr, std::make_shared<imseg::FieldMaskConstrained>(std::vector<SymbolConstraint>{
                                  SymbolConstraint({'C'}, {}, 0, -1), SymbolConstraint({'A', 'B'}, {}, 0, -1),
                                  SymbolConstraint({'<'}, {}, 0, -1)})};
  stage.visit(lines);
  ASSERT_EQ(lines.lineSequences.size(), 2u);
  EXPECT_EQ(utf8(textOf(lines.lineSequences[0])), "AA_BB_<<_C");
  EXPECT_EQ(runner->inputs()[0].shape[3], 20);  // the last line's width
  const float scale = 2.0f * (1.0f / (static_cast<float>(kClassCount) / kInputWidth));
  EXPECT_FLOAT_EQ(lines.lineScales[0], scale);
  EXPECT_EQ(lines.lineSteps[0], 4);
  EXPECT_NEAR(lines.lineSequences[0][0].probability, 1.0f, 1e-4);

  imseg::Corrector corrector(1033, stage.lineMasks, {});
  corrector.visit(lines);
  const CTCSequence& first = lines.lineSequences[0];
  EXPECT_EQ(utf8(textOf(first)), "AB<C");
  const uint64_t columns[] = {0, 3, 6, 9};
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(first[k].column, columns[k]);
    EXPECT_FLOAT_EQ(first[k].position, static_cast<float>(columns[k]) * scale);
  }
  EXPECT_EQ(utf8(textOf(lines.lineSequences[1])), "CA<");
}

TEST_F(CtcStage, SkippedLinesAndTheUrduColumnOrder) {
  RichTextLines none = stageField({});
  stage.visit(none);
  EXPECT_TRUE(none.lineSequences.empty());

  // A colour line for a grey network, an empty image: skipped; the third reads.
  RichTextLines lines = stageField({lineImage("AB", 3), cv::Mat(), lineImage("BA")});
  stage.visit(lines);
  ASSERT_EQ(lines.lineSequences.size(), 1u);
  EXPECT_EQ(utf8(textOf(lines.lineSequences[0])), "BA");
  EXPECT_FLOAT_EQ(lines.lineScales[0], 2.0f);  // the skipped line keeps its scale

  // Urdu: column 0 goes last, so a "B" band reads class 0 ("A") and an "A"
  // band the blank.
  RichTextLines urdu = stageField({lineImage("BA")}, 1056);
  stage.visit(urdu);
  ASSERT_EQ(urdu.lineSequences.size(), 1u);
  EXPECT_EQ(utf8(textOf(urdu.lineSequences[0])), "A_");

  imseg::CTCDNN bare;
  EXPECT_FLOAT_EQ(bare.secondHypProbDivisor, 10000.0f);
  RichTextLines untouched = stageField({lineImage("AB")});
  bare.visit(untouched);
  EXPECT_TRUE(untouched.lineSequences.empty());
}

TEST(CtcStageGeometry, FrameWidthAndNeighbourCounts) {
  struct Case {
    int32_t width, height;
    size_t length;
    int64_t lcid;
    int32_t frameWidth;
  } cases[] = {{95, 40, 10, 0, 9}, {95, 40, 10, 1033, 10}, {95, 4, 10, 0, 10}, {40, 40, 10, 0, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(imseg::lineFrameWidth(c.width, c.height, c.length, c.lcid), c.frameWidth) << c.width << " " << c.lcid;

  RichTextLines lines;
  CTCSequence s = imseg_test::frames(u"_A___B_");
  s[1].label = 7;
  for (size_t k : {0u, 2u, 4u}) s[k].secondaryHypoth.push_back(symbolOf('A', k, 0.5f, 7));
  s[3].secondaryHypoth.push_back(symbolOf('A', 3, 0.1f, 7));
  lines.lineSequences.push_back(s);
  imseg::computeNeighbourCounts(lines);
  EXPECT_EQ(lines.lineSequences[0][1].extentBefore, 1);
  // Frame 3 is not above 0.1, frame 4 lies past the window (j + 3 excluded).
  EXPECT_EQ(lines.lineSequences[0][1].extentAfter, 1);
  EXPECT_EQ(lines.lineSequences[0][0].extentAfter, 0);  // blanks get no counts
}

}  // namespace
