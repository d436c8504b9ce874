// The trained MRZ-line recogniser of data/ocr through the holder, the CTC
// stage and the corrector stage, on the lines of the five ICAO specimens
// rendered clean in OCR-B (tests/data/nn/ocr/mrz, made by the training
// script).
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "CtcTestSupport.h"
#include "face/NetworkDescription.h"
#include "imseg/Correctors.h"
#include "imseg/CtcStage.h"
#include "results/codecs/zip_archive.h"

using imseg::RichTextLines;
using imseg::SymbolConstraint;
using imseg_test::textOf;
using imseg_test::utf8;

namespace {

// A file that cannot be opened gives an empty string, so the failure shows up where the bytes are
// used.
std::string mrzFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Json::Value parseMrzJson(const std::string& text) {
  Json::Value value;
  std::istringstream(text) >> value;
  return value;
}

// Builds the constraint of one position from its allowed characters. Characters are widened to 64
// bits one by one, so the text must be plain ASCII, as the MRZ symbols are.
SymbolConstraint of(const std::string& symbols) {
  std::set<uint64_t> allowed(symbols.begin(), symbols.end());
  return SymbolConstraint(std::move(allowed), {}, 0, -1);
}

// The second line of a TD3 passport: document number, check digit, state,
// birth date, check, sex, expiry, check, optional data, its check, the
// composite check.
std::vector<SymbolConstraint> td3SecondLine() {
  const std::string digits = "0123456789", letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<SymbolConstraint> line;
  // Appends n equal positions. The counts add up to 44, the length of a TD3 line; each 7 below is
  // a six-digit date with its check digit.
  auto add = [&line](size_t n, const SymbolConstraint& c) { line.insert(line.end(), n, c); };
  add(9, of(digits + letters + "<"));
  add(1, of(digits));
  add(3, of(letters + "<"));
  add(7, of(digits));
  add(1, of("MFX<"));
  add(7, of(digits));
  add(14, of(digits + letters + "<"));
  // The check digit of the optional data may be a filler when that data is empty, so < is allowed
  // here as well.
  add(1, of(digits + "<"));
  add(1, of(digits));
  return line;
}

TEST(MrzLineNetwork, ReadsTheSpecimenLinesExactly) {
  const std::string zip = mrzFileBytes(std::string(TAVRIN_DATA_DIR) + "/MrzLine.dat");
  nuvex::DnnHolder holder("MrzLine.dat", "MrzLineRecognizer", "mrzLine", 3, 2, 1);
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(holder, zip));
  std::string infoText;
  ZipReader::ReadEntry(zip.data(), zip.size(), "MrzLineRecognizer/info.json", infoText);
  const Json::Value info = parseMrzJson(infoText);
  std::vector<inference::TensorDescription> inputs, outputs;
  inference::readNetworkIoDescription(info, inputs, outputs);
  // The runner is moved out, so the holder no longer has a network after this line. Inputs and
  // outputs are set before the stage gets it.
  std::shared_ptr<inference::InferenceRunnerORT> runner(std::move(holder.runner));
  runner->setInputs(inputs);
  runner->setOutputs(outputs);
  std::vector<int32_t> alphabet;
  for (const Json::Value& code : info["alphabet"]) alphabet.push_back(code.asInt());
  // The class count is read from index 2 of this shape below, so a shape with fewer dimensions
  // must end the test here.
  ASSERT_EQ(outputs.at(0).shape.size(), 3u);

  imseg::CTCDNN stage;
  stage.setParameters(alphabet, runner, {}, {static_cast<int32_t>(inputs.at(0).shape[3]), 32},
                      static_cast<int32_t>(outputs[0].shape[2]), "mrzLine", {1, 0});

  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/ocr/mrz/";
  const Json::Value truth = parseMrzJson(mrzFileBytes(folder + "lines.json"));
  // Without this count, an unreadable or shortened truth file would let the loop pass with few
  // lines checked.
  ASSERT_EQ(truth.size(), 11u);
  for (const std::string& name : truth.getMemberNames()) {
    const std::string expected = truth[name].asString();
    std::vector<SymbolConstraint> positions;
    // One line is read with a constraint for each field; the others allow the 37 MRZ symbols at
    // every position and fix only the length, taken from the expected text.
    if (name == "td3_2.png") {
      positions = td3SecondLine();
    } else {
      positions.assign(expected.size(), of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<"));
    }
    std::vector<std::shared_ptr<imseg::IFieldMask>> masks{
        std::make_shared<imseg::FieldMaskConstrained>(std::move(positions))};
    // The same mask objects go to the stage here and to the corrector below, so both work with the
    // same positions.
    stage.lineMasks = masks;

    RichTextLines lines;
    cv::Mat image = cv::imread(folder + name, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty()) << name;
    // The picture is already a single cropped line, so the rectangle covers it whole. Rectangles,
    // images, scales and steps run in parallel, one entry per line.
    lines.lineRects = {cv::Rect(0, 0, image.cols, image.rows)};
    lines.normalizedImages = {image};
    lines.lineScales = {1.0f};
    lines.lineSteps = {0};
    lines.alphabet.assign(alphabet.begin(), alphabet.end());
    lines.topPriorityLcid = 0;
    stage.visit(lines);
    ASSERT_EQ(lines.lineSequences.size(), 1u) << name;
    // The corrector works on the sequences that the stage has just written into lines, so it has
    // to come second.
    imseg::Corrector corrector(0, masks, {});
    corrector.visit(lines);
    EXPECT_EQ(utf8(textOf(lines.lineSequences[0])), expected) << name;
  }
}

}  // namespace
