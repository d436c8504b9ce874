// Records of the detection engine and the candidate transforms.
#include <cfloat>

#include <gtest/gtest.h>

#include "mrz/MrzTypes.h"

using namespace mrz_detector;

namespace {

// Makes a symbol with exactly one candidate; without a box argument its rectangle is empty.
RecognizedSymbol sym(char c, float conf, cv::Rect box = {}) {
  RecognizedSymbol s;
  s.candidates.push_back({c, conf});
  s.box = box;
  return s;
}

TEST(MrzFormat, TableOfIds) {
  struct Row {
    int id, symbols, lines, minBlobs, maxBlobs;
  };
  // Id 9 has the same 2 lines of 44 as id 2 and differs only in its lower blob limit, 30 against
  // 20.
  for (const Row& r : {Row{0, 30, 3, 20, 100}, Row{1, 36, 2, 20, 100}, Row{2, 44, 2, 20, 100}, Row{3, 30, 1, 20, 100},
                       Row{4, 6, 1, 5, 12}, Row{5, 30, 2, 20, 100}, Row{6, 38, 2, 20, 100}, Row{7, 38, 3, 20, 100},
                       Row{9, 44, 2, 30, 100}}) {
    const MrzFormat f = makeMrzFormat(r.id);
    EXPECT_EQ(f.symbolsPerLine, r.symbols) << r.id;
    EXPECT_EQ(f.lineCount, r.lines) << r.id;
    EXPECT_EQ(f.minLineBlobs, r.minBlobs) << r.id;
    EXPECT_EQ(f.maxLineBlobs, r.maxBlobs) << r.id;
    EXPECT_EQ(f.formatId, r.id);
  }
  const MrzCandidate c;
  // A default candidate reports id 2 but carries a lower limit of 30, so it isn't equal to
  // makeMrzFormat(2), which has 20.
  EXPECT_EQ(c.format.formatId, 2);
  EXPECT_EQ(c.format.minLineBlobs, 30);
  EXPECT_EQ(c.status, 5);
  EXPECT_EQ(c.meanDeviation, FLT_MAX);
  EXPECT_FLOAT_EQ(c.frame.scale, 1.0f);
}

TEST(RecognitionResult, TextsAndConfidences) {
  RecognitionResult r;
  EXPECT_EQ(r.minConfidence(), 0.0f);
  EXPECT_EQ(r.meanConfidence(), 0.0f);
  EXPECT_EQ(r.firstLineLength(), 0u);
  // The second line is shorter and ends in a symbol without candidates, which covers both the
  // padding and the zero confidence.
  r.lines = {{sym('A', 0.9f), sym('B', 0.5f), sym('C', 0.7f)}, {sym('D', 0.3f), RecognizedSymbol{}}};
  EXPECT_EQ(r.toText().substr(0, 4), "ABC^");
  // Three symbols, one separator and two more symbols make six; the symbol without candidates
  // still takes up a character.
  EXPECT_EQ(r.toText().size(), 6u);
  EXPECT_FLOAT_EQ(r.minConfidence(), 0.0f);  // symbol without candidates counts 0
  // The symbol without candidates adds nothing to the sum but counts in the divisor: 2.4 / 5 =
  // 0.48.
  EXPECT_NEAR(r.meanConfidence(), (0.9f + 0.5f + 0.7f + 0.3f) / 5, 1e-6);
  std::vector<std::vector<uint8_t>> texts;
  r.lineTexts(texts);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], (std::vector<uint8_t>{'A', 'B', 'C'}));
  // Both lines come out three bytes long: the missing candidate and the missing third symbol are
  // each written as 0.
  EXPECT_EQ(texts[1], (std::vector<uint8_t>{'D', 0, 0}));
  RecognitionResult one;
  one.lines = {{sym('X', 1), sym('Y', 1)}};
  EXPECT_EQ(one.toText(), "XY");
}

TEST(RecognitionResult, ReshapeKeepsAFittingResult) {
  MrzCandidate c;  // 2x44
  RecognitionResult r;
  r.lines.assign(2, std::vector<RecognizedSymbol>(44, sym('K', 0.8f)));
  // Two lines of 44 already fit the default format, so the symbols must survive. The 3 by 30
  // format below doesn't fit and brings a new grid.
  r.reshape(c);
  EXPECT_EQ(r.lines[1][43].candidates[0].code, 'K');
  c.format = makeMrzFormat(0);
  r.reshape(c);
  ASSERT_EQ(r.lines.size(), 3u);
  ASSERT_EQ(r.lines[2].size(), 30u);
  // Reading candidates[0] relies on new symbols having one candidate with code 0, unlike a default
  // RecognizedSymbol, which has none.
  EXPECT_EQ(r.lines[2][0].candidates[0].code, 0);
  EXPECT_TRUE(r.lines[2][0].box.empty());
}

TEST(RecognitionResult, SpacingSpread) {
  RecognitionResult r;
  EXPECT_EQ(r.spacingSpread(), 3.4028234663852886e38);
  // The resize creates the line on the first pass and changes nothing afterwards. Boxes 5 wide
  // start at 0, 10, 20, 30 and 40, so every gap is 5.
  for (int i = 0; i < 5; ++i) r.lines.resize(1), r.lines[0].push_back(sym('A', 1, cv::Rect(10 * i, 0, 5, 5)));
  EXPECT_DOUBLE_EQ(r.spacingSpread(), 0.0);
  // Lines of single symbols have no spacing: the largest value, not a NaN.
  RecognitionResult singles;
  singles.lines = {{sym('A', 1, cv::Rect(0, 0, 5, 5))}, {sym('B', 1, cv::Rect(0, 10, 5, 5))}};
  EXPECT_EQ(singles.spacingSpread(), 3.4028234663852886e38);
  // Two even lines, evenly spaced across: 0.
  RecognitionResult two = r;
  two.lines.push_back(r.lines[0]);
  for (auto& s : two.lines[1]) s.box.y = 20;
  EXPECT_DOUBLE_EQ(two.spacingSpread(), 0.0);
  // Moving the third box from 20 to 23 turns the gaps around it from 5 and 5 into 8 and 2, so the
  // spread can no longer be zero.
  two.lines[0][2].box.x += 3;
  EXPECT_GT(two.spacingSpread(), 0.0);
}

TEST(ResultMRZDetector, FixedLayoutFromACandidate) {
  // The size and offsets are pinned because this is a fixed layout: a changed or reordered field
  // would move the data for whoever reads it by position.
  EXPECT_EQ(sizeof(ResultMRZDetector), 8500u);
  EXPECT_EQ(offsetof(ResultMRZDetector, MRZRowsNum), 36u);
  EXPECT_EQ(offsetof(ResultMRZDetector, MRZRows), 40u);
  MrzCandidate c;
  c.format = makeMrzFormat(3);
  // Five points for a quadrangle of four: the fifth is dropped. Coordinates are stored as x, y
  // pairs, so index 6 is the x of the fourth point, 7.
  c.tightPolygon = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}};
  c.symbolPolygons.resize(4);
  // 90 symbols exceed a row, which keeps 88. In the last one kept, index 5 is the y of the third
  // corner, 2.
  c.symbolPolygons[0].assign(90, std::vector<cv::Point2f>{{1, 1}, {2, 1}, {2, 2}, {1, 2}});
  ResultMRZDetector out;
  fillResultMRZDetector(c, out);
  EXPECT_EQ(out.MRZFormat, 0);
  EXPECT_FLOAT_EQ(out.boundingQuadrangle[6], 7);
  EXPECT_EQ(out.MRZRowsNum, 4);
  EXPECT_EQ(out.MRZRows[0].length, 88);
  EXPECT_FLOAT_EQ(out.MRZRows[0].symbols[87][5], 2);
  EXPECT_EQ(out.MRZRows[1].length, 0);
  // Ids 1 and 2 keep their number and 4 and 6 give -1, while id 3 above was reported as 0.
  for (int id : {1, 2, 4, 6}) {
    c.format.formatId = id;
    fillResultMRZDetector(c, out);
    EXPECT_EQ(out.MRZFormat, id == 1 ? 1 : id == 2 ? 2 : -1);
  }
}

// The corners run from top left through top right and bottom right to bottom left, with the centre
// halfway between. The radius is 4 whatever the size of the box.
BlobPtr boxBlob(float x0, float y0, float x1, float y1) {
  auto b = std::make_shared<Blob>();
  b->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  b->x = (x0 + x1) / 2;
  b->y = (y0 + y1) / 2;
  b->radius = 4;
  return b;
}

TEST(MrzCandidate, CropToSymbolsPadsBeyondTheEdgeAndKeepsAWidthOfFour) {
  MrzCandidate c;
  c.image = cv::Mat(40, 200, CV_8U);
  // Each column holds its own index as gray value, so a pixel of the cropped image tells which
  // column it came from.
  for (int x = 0; x < 200; ++x) c.image.col(x).setTo(x);
  c.blobLines = {{boxBlob(-6, 5, 10, 20), boxBlob(50, 5, 60, 20)}, {boxBlob(20, 22, 30, 35), boxBlob(80, 22, 97, 35)}};
  RecognitionResult r;
  r.lines = {{sym('A', 1, cv::Rect(0, 5, 10, 15))}};
  c.cropToSymbols(r);
  // Left border of 6 replicated columns; box from -6 to 97 = 103 wide -> 100.
  EXPECT_EQ(c.image.cols, 100);
  EXPECT_EQ(c.image.rows, 30);
  EXPECT_EQ(c.image.at<uint8_t>(0, 0), 0);  // replicated edge
  EXPECT_EQ(r.lines[0][0].box.x, 6);
  // The blob's centre was (-6 + 10) / 2 = 2 and moves right by the 6 added columns, as the symbol
  // box does.
  EXPECT_FLOAT_EQ(c.blobLines[0][0]->x, 2 + 6);
  // The shift records where the crop begins in the old image: 6 columns before its left edge and 5
  // rows down.
  EXPECT_FLOAT_EQ(c.frame.shift.x, -6);
  EXPECT_FLOAT_EQ(c.frame.shift.y, 5);
}

TEST(MrzCandidate, Rotate180TwiceRestoresTheCandidate) {
  MrzCandidate c;
  c.image = cv::Mat(30, 60, CV_8U);
  cv::randu(c.image, 0, 255);
  c.frame.set(0.1f, 300, 200);
  c.frame.shift = {12, 7};
  c.polygon = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  c.tightPolygon = c.polygon;
  // Lines of different length show that the turn also swaps their order: afterwards the first line
  // is the one with a single blob.
  c.blobLines = {{boxBlob(2, 2, 8, 12), boxBlob(12, 2, 18, 12)}, {boxBlob(3, 15, 9, 25)}};
  const cv::Mat image = c.image.clone();
  c.rotate180();
  // That blob's centre was (3 + 9) / 2 = 6; in an image 60 wide, column x goes to 60 - 1 - x, here
  // 53.
  EXPECT_FLOAT_EQ(c.blobLines[0][0]->x, 60 - 1 - 6);
  EXPECT_EQ(c.blobLines[0].size(), 1u);
  // The polygon now starts at its former third corner, with the coordinates unchanged; a second
  // turn brings the first corner back to the front.
  EXPECT_EQ(c.polygon[0], cv::Point2f(1, 1));
  c.rotate180();
  EXPECT_EQ(cv::norm(image, c.image, cv::NORM_INF), 0);
  EXPECT_FLOAT_EQ(c.blobLines[0][0]->x, 5);
  EXPECT_FLOAT_EQ(c.blobLines[0][1]->x, 15);
  EXPECT_EQ(c.blobLines[0][0]->points[0], cv::Point2f(2, 2));
  EXPECT_EQ(c.polygon[0], cv::Point2f(0, 0));
  // The angle grows by pi on each turn and isn't wrapped, so two turns leave it a full circle
  // higher although the image is the same.
  EXPECT_NEAR(c.frame.angle, 0.1f + 2 * CV_PI, 1e-5);
  EXPECT_FLOAT_EQ(c.frame.shift.x, 12);
}

TEST(MrzCandidate, ScaleLeavesLinesAndFrame) {
  MrzCandidate c;
  c.lineParams = {{10, 1}};
  c.symbolWidth = 10;
  c.symbolHeight = 20;
  c.frame.set(0.2f, 10, 10);
  c.blobLines = {{boxBlob(0, 0, 10, 10)}};
  // Symbol sizes and blobs follow the factor, and the call returns 5, the width of 10 halved. Line
  // parameters and the frame's angle must stay as they were.
  EXPECT_FLOAT_EQ(c.scale(0.5f), 5);
  EXPECT_FLOAT_EQ(c.symbolHeight, 10);
  EXPECT_FLOAT_EQ(c.blobLines[0][0]->radius, 2);
  EXPECT_FLOAT_EQ(c.lineParams[0].first, 10);
  EXPECT_FLOAT_EQ(c.frame.angle, 0.2f);
  c.clear();
  EXPECT_TRUE(c.blobLines.empty());
  EXPECT_TRUE(c.lineParams.empty());
}

}  // namespace
