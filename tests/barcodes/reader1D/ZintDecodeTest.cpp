// Whole-line decoding of zint symbol rows through Decoder1D::decode, at 1.5 to
// 5 pixels per module, clean and jittered by a tenth of a module, forward and
// reversed.
#include <gtest/gtest.h>

#include <algorithm>

#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/ZintRows.h"

namespace reader1D {
namespace {

using testing::ZintRow;

struct Outcome {
  int result = 0;
  int codeType = 0;
  std::string text;
};

Outcome decodeOnce(const Widths& widths, int64_t requested) {
  Decoder1D decoder;
  nlohmann::json request = {{"codeType", requested}};
  Outcome out;
  out.result = decoder.decode(widths, request, false);
  if (request.contains("codeType")) out.codeType = request["codeType"].get<int>();
  if (request.contains("strResult")) out.text = request["strResult"].get<std::string>();
  return out;
}

// Lines these decoders read only from their start end: Code 93 lists need a
// start character at their beginning, the matrix and standard two-of-five
// guards test the start bars, and an IATA text of nine digits or more must
// begin with its start.
bool readsReversed(const ZintRow& row) {
  if (row.name == "code93" || row.name == "matrix2of5" || row.name == "standard2of5") return false;
  return !(row.name == "iata2of5" && row.expected.size() >= 9);
}

const double kScales[] = {1.5, 2.0, 2.5, 3.0, 4.0, 5.0};

TEST(ZintDecode, FixtureCoversThirteenSymbologies) {
  const auto rows = testing::loadZintRows();
  std::vector<int> types;
  for (const auto& r : rows) types.push_back(r.codeType);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 18}));
}

TEST(ZintDecode, EveryRowDecodesAtEveryScaleCleanAndJittered) {
  const auto rows = testing::loadZintRows();
  ASSERT_FALSE(rows.empty());
  for (const ZintRow& row : rows) {
    for (double scale : kScales) {
      for (unsigned seed = 0; seed < 4; ++seed) {
        const double jitter = seed == 0 ? 0.0 : 0.1;
        Widths widths = testing::rowWidths(row.modules, scale, jitter, seed);
        for (bool reversed : {false, true}) {
          if (reversed && !readsReversed(row)) continue;
          Widths line = widths;
          if (reversed) std::reverse(line.begin(), line.end());
          const Outcome out = decodeOnce(line, testing::codeTypeMask(row.codeType));
          SCOPED_TRACE(row.name + " " + row.expected + " scale " + std::to_string(scale) + " seed " +
                       std::to_string(seed) + (reversed ? " reversed" : " forward"));
          EXPECT_EQ(out.result, 0);
          EXPECT_EQ(out.codeType, row.codeType);
          EXPECT_EQ(out.text, row.expected);
        }
      }
    }
  }
}

TEST(ZintDecode, DrawnBlurredAndMeasuredRowsDecode) {
  // Rows drawn and blurred, then measured by a plain mid-grey threshold along
  // the middle image row.
  for (const ZintRow& row : testing::loadZintRows()) {
    for (int px : {2, 3, 5}) {
      for (double blur : {0.5, 1.0}) {
        const cv::Mat image = testing::renderRow(row.modules, px, 16, blur);
        Widths line = testing::thresholdRuns(image, image.rows / 2);
        for (bool reversed : {false, true}) {
          if (reversed && !readsReversed(row)) continue;
          Widths scan = line;
          if (reversed) std::reverse(scan.begin(), scan.end());
          const Outcome out = decodeOnce(scan, testing::codeTypeMask(row.codeType));
          SCOPED_TRACE(row.name + " " + row.expected + " px " + std::to_string(px) + " blur " +
                       std::to_string(blur) + (reversed ? " reversed" : " forward"));
          EXPECT_EQ(out.codeType, row.codeType);
          EXPECT_EQ(out.text, row.expected);
        }
      }
    }
  }
}

TEST(ZintDecode, RowsMeasuredByTheScanLineAnalyzerDecode) {
  // The readers' own instrument: the middle image row of a drawn, blurred
  // render goes through the scan-line analyser; its element widths after the
  // first (which runs from the line's start through the quiet zone to the
  // first edge) are the bars and spaces the decoder reads.
  // Blur up to a third of a module: at 2 px a module a sigma of 1 px makes
  // the narrow elements too faint for the analyser's gradient threshold.
  for (const ZintRow& row : testing::loadZintRows()) {
    for (int px : {2, 3, 5}) {
      for (double blur : {0.5, 1.0}) {
        if (blur > px / 3.0) continue;
        const cv::Mat image = testing::renderRow(row.modules, px, 16, blur);
        barcodes::ScanLineAnalyzer analyser;
        ASSERT_EQ(analyser.extractEdges(image.row(image.rows / 2), 0.0f, 0), 0) << row.name;
        ASSERT_GT(analyser.elementWidths.size(), 1u);
        Widths line(analyser.elementWidths.begin() + 1, analyser.elementWidths.end());
        for (bool reversed : {false, true}) {
          if (reversed && !readsReversed(row)) continue;
          Widths scan = line;
          if (reversed) std::reverse(scan.begin(), scan.end());
          const Outcome out = decodeOnce(scan, testing::codeTypeMask(row.codeType));
          SCOPED_TRACE(row.name + " " + row.expected + " px " + std::to_string(px) + " blur " +
                       std::to_string(blur) + (reversed ? " reversed" : " forward"));
          EXPECT_EQ(out.codeType, row.codeType);
          EXPECT_EQ(out.text, row.expected);
        }
      }
    }
  }
}

TEST(ZintDecode, LinesReadOnlyFromTheStartAreRefusedReversed) {
  for (const ZintRow& row : testing::loadZintRows()) {
    if (readsReversed(row)) continue;
    Widths line = testing::rowWidths(row.modules, 3.0, 0.0, 0);
    std::reverse(line.begin(), line.end());
    const Outcome out = decodeOnce(line, testing::codeTypeMask(row.codeType));
    EXPECT_NE(out.result, 0) << row.name << " " << row.expected;
    EXPECT_TRUE(out.text.empty()) << row.name << " " << row.expected << " read as " << out.text;
  }
}

TEST(ZintDecode, AllDecodersTogetherAgreeOnEveryRow) {
  // With no requested type every decoder may run; the first to accept a line
  // must still be the right one.
  for (const ZintRow& row : testing::loadZintRows()) {
    for (double scale : {1.5, 3.0}) {
      Widths line = testing::rowWidths(row.modules, scale, 0.1, 7);
      const Outcome out = decodeOnce(line, 0);
      SCOPED_TRACE(row.name + " " + row.expected + " scale " + std::to_string(scale));
      EXPECT_EQ(out.codeType, row.codeType);
      EXPECT_EQ(out.text, row.expected);
    }
  }
}

}  // namespace
}  // namespace reader1D
