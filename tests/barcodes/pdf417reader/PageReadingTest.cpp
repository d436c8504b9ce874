// Reading whole drawn pages: detection, refinement, code size search, the
// reading modes and decoding, checked against the text drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/Reading.h"
#include "barcodes/pdf417reader/ReadingSettings.h"

namespace pdf417reader {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Pdf417PageReading : public ::testing::Test {
 protected:
  void SetUp() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
    modelDetector().trees.clear();
    modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
    setReadingSettings(false, 1);
  }
  void TearDown() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    modelDetector().trees.clear();
  }

  static std::string read(const cv::Mat& page, int* rc = nullptr, TDocBarCodeField* copy = nullptr) {
    ReaderState state;
    const int answer = pdf417::processImage(state, page);
    if (rc) *rc = answer;
    if (state.barcodes.empty()) return {};
    if (copy) copyDocBarCodeField(state.barcodes.front(), *copy);
    return PDF417Decoder::segmentBytes(state.barcodes.front());
  }
};

TEST_F(Pdf417PageReading, DrawnPagesAreRead) {
  const std::string text = "DAQD1234562 DCSSAMPLE DACJOHN DBB01011990 DAG1234 MAIN STREET ANYTOWN CA";
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 4, 6);
  ASSERT_FALSE(rows.rows.empty());
  struct Case {
    const char* name;
    double px, angle, perspective, blur, noise, light;
  } cases[] = {
      {"upright", 3.0, 0, 0, 0, 0, 0},   {"turned 20", 3.0, 20, 0, 0, 0, 0},
      {"upside down", 3.0, 180, 0, 0, 0, 0}, {"camera", 3.0, 8, 0.08, 0.8, 4, 0.3},
      {"fine", 2.0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    drawing::DrawOptions o;
    o.pxPerModule = c.px;
    o.angleDegrees = c.angle;
    o.perspective = c.perspective;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.unevenLight = c.light;
    o.seed = 7;
    const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
    int rc = 1;
    TDocBarCodeField field{};
    EXPECT_EQ(read(d.image, &rc, &field), text) << c.name;
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(field.bcPDF417INFO.bcColumn, 6) << c.name;
    freeDocBarCodeField(field);
  }
}

TEST_F(Pdf417PageReading, EmptyAndBlankPages) {
  int rc = 0;
  EXPECT_EQ(read(cv::Mat(), &rc), "");
  EXPECT_EQ(rc, -6001);
  EXPECT_EQ(read(cv::Mat(400, 600, CV_8U, cv::Scalar(255)), &rc), "");
  EXPECT_EQ(rc, kNoDetection);
}

}  // namespace
}  // namespace pdf417reader
