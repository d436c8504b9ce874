// One payment-card field through the stages around the recognition network
// on stand-in networks: the card detector finds the line, the normaliser
// cuts it, the CTC and corrector stages read it, the number post-corrector
// checks it, and the output lines carry boxes inside the detected line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "face/DnnHolder.h"
#include "face/NetworkDescription.h"
#include "imseg/CtcStage.h"
#include "imseg/Correctors.h"
#include "imseg/ImgNormalizer.h"
#include "imseg/LineContainers.h"
#include "imseg/PostCorrectors.h"
#include "imseg/TextDetectors.h"
#include "results/codecs/zip_archive.h"

using imseg::DumpContext;
using imseg::ImgNormalizer;
using imseg::RichTextLines;
using imseg::TextLinesData;

namespace {

// A file that cannot be opened raises no error here: nothing is streamed and the result is an
// empty string, so the failure shows up only when the archive is loaded.
std::string bytesOf(const std::string& path) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Fills the alphabet as a side effect, by appending, so the caller passes an empty vector. When
// the archive does not load, the result is null and the alphabet stays untouched.
std::shared_ptr<inference::InferenceRunnerORT> recogniser(std::vector<int32_t>& alphabet) {
  const std::string zip = bytesOf("/nn/ocr/TextLine.dat");
  nuvex::DnnHolder holder("ocr/TextLine.dat", "TextRecognizer", "ctcBands", 3, 2, 1);
  if (!nuvex::loadDnnHolderFromZip(holder, zip)) return nullptr;
  std::string infoText;
  ZipReader::ReadEntry(zip.data(), zip.size(), "TextRecognizer/info.json", infoText);
  Json::Value info;
  std::istringstream(infoText) >> info;
  std::vector<inference::TensorDescription> inputs, outputs;
  inference::readNetworkIoDescription(info, inputs, outputs);
  for (const Json::Value& code : info["alphabet"]) alphabet.push_back(code.asInt());
  // Ownership leaves the holder here, so the runner outlives this function while the holder is
  // destroyed at its end.
  std::shared_ptr<inference::InferenceRunnerORT> runner(std::move(holder.runner));
  runner->setInputs(inputs);
  runner->setOutputs(outputs);
  return runner;
}

std::shared_ptr<inference::InferenceRunnerORT> cardDetector() {
  nuvex::DnnHolder holder("imseg/BankCardBoxes.dat", "BankCard", "detector", 2, 1, 3);
  if (!nuvex::loadDnnHolderFromZip(holder, bytesOf("/nn/imseg/BankCardBoxes.dat"))) return nullptr;
  return std::shared_ptr<inference::InferenceRunnerORT>(std::move(holder.runner));
}

TEST(FieldPipeline, CardNumberFieldGivesOutputLinesWithBoxes) {
  std::vector<int32_t> alphabet;
  auto network = recogniser(alphabet);
  auto detectorNetwork = cardDetector();
  ASSERT_TRUE(network && detectorNetwork);

  // A light card field with dark marks where the detector's box lies
  // (16, 16, 96, 32 once mapped back to the field).
  cv::Mat image(64, 128, CV_8UC1, cv::Scalar(235));
  // Marks start at x = 24, 40, 56, 72 and 88, which makes five. The last ends at 94 and the rows
  // run from 22 to 41, so they lie inside the box 16 to 112 by 16 to 48.
  for (int x = 24; x < 100; x += 16) image(cv::Rect(x, 22, 6, 20)).setTo(20);
  TextLinesData data;
  data.image = image;
  data.whiteImage = image;
  // The starting line is the whole field; the detector must replace it with its own box, which the
  // first check after its visit proves.
  data.lineRects = {{0, 0, 128, 64}};
  RichTextLines lines(data, {'A', 'B', 'C', '<'}, DumpContext(), 10000);

  auto detector = imseg::createTextDetector(10000, {64, 32}, detectorNetwork);
  detector->visit(lines);
  ASSERT_EQ(lines.lineRects, (std::vector<cv::Rect>{{16, 16, 96, 32}}));

  // Runs after the detector because it cuts by the line rectangles, and before the CTC stage,
  // which reads the cut images. Swapping the visits would leave a stage without its input.
  ImgNormalizer({64, 32}, 10000, {3, 3}, 0).visit(lines);
  ASSERT_EQ(lines.normalizedImages.size(), 1u);
  EXPECT_EQ(lines.normalizedImages[0].rows, 32);

  imseg::CTCDNN stage;
  stage.setParameters(alphabet, network, {}, {64, 32}, 5, "ctcBands", {3, 0});
  stage.visit(lines);
  imseg::FieldProperties properties;
  properties.values[12] = "1";
  imseg::Corrector(1033, {}, properties).visit(lines);
  imseg::createPostCorrector(properties)->visit(lines);

  TextLinesData field;
  imseg::buildOutputLines(lines, field);
  ASSERT_EQ(field.lineSymbols.size(), 1u);
  const auto& symbols = field.lineSymbols[0];
  ASSERT_FALSE(symbols.empty()) << "the dark marks read as symbols";
  const std::u16string text = imseg::fieldText(field);
  // Five marks were drawn, so a count of four would mean two were merged or one was lost, and six
  // that one was read twice.
  EXPECT_EQ(std::count(text.begin(), text.end(), u'A'), 5) << "one black symbol per mark";
  EXPECT_EQ(text.find_first_not_of(u"ABC<"), std::u16string::npos);
  for (const imseg::SymbolCandidates& entry : symbols) {
    ASSERT_FALSE(entry.empty());
    const cv::Rect& box = entry[0].rect;
    EXPECT_GT(box.width, 0);
    EXPECT_GT(box.height, 0);
    EXPECT_GE(box.x, lines.lineRects[0].x);
    // The right limit is loose by one line height: 16 + 96 + 32 = 144, while the left limit is
    // exactly 16.
    EXPECT_LE(box.x, lines.lineRects[0].x + lines.lineRects[0].width + lines.lineRects[0].height);
    EXPECT_GE(entry[0].probability, 0.9f);
  }
}

}  // namespace
