// Line sets, combinations, blob filters and segmentation repair on crafted
// blob layouts.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "mrz/BlobLines.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"

using namespace mrz_detector;

namespace {

int g_id = 1000;

BlobPtr boxed(float cx, float cy, float w, float h, float r = 5) {
  auto b = std::make_shared<Blob>();
  b->x = cx;
  b->y = cy;
  b->radius = r;
  b->id = ++g_id;
  b->points = {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
  return b;
}

BlobLine rowOf(const std::vector<float>& xs, float y, float r = 5) {
  BlobLine l;
  l.theta = static_cast<float>(CV_PI / 2);
  l.rho = y;
  for (float x : xs) l.blobs.push_back(boxed(x, y, 8, 12, r));
  orderBlobsAlongLine(l);
  return l;
}

std::vector<float> evenXs(int n, float start = 20, float step = 10) {
  std::vector<float> xs;
  for (int i = 0; i < n; ++i) xs.push_back(start + step * i);
  return xs;
}

MrzAreaDetector detectorWithoutClassifier() {
  return MrzAreaDetector(std::make_shared<MRZDetectorParams>(), nullptr);
}

TEST(BlobFilters, DistanceTrimsTheFartherEndRun) {
  auto d = detectorWithoutClassifier();
  // 44 blobs and one 5 units away at the right end: the single blob goes.
  std::vector<float> xs = evenXs(44);
  xs.push_back(xs.back() + 50);
  std::vector<BlobLine> lines{rowOf(xs, 50)};
  filterByDistance(d, lines, 44, 0, 40, cv::Mat(), false);
  EXPECT_EQ(lines[0].blobs.size(), 44u);
  // Runs of 30 and 30: removing one would leave too few, both stay.
  std::vector<float> two = evenXs(30);
  for (float x : evenXs(30, 400)) two.push_back(x);
  lines = {rowOf(two, 50)};
  filterByDistance(d, lines, 44, 0, 40, cv::Mat(), false);
  EXPECT_EQ(lines[0].blobs.size(), 60u);
  // Short end runs are trimmed when the line is not too long; 5 stay.
  for (int run = 1; run <= 5; ++run) {
    std::vector<float> r = evenXs(run, 0);
    for (float x : evenXs(30, 200)) r.push_back(x);
    lines = {rowOf(r, 50)};
    filterByDistance(d, lines, 44, 0, 40, cv::Mat(), false);
    EXPECT_EQ(lines[0].blobs.size(), run <= 4 ? 30u : 35u) << run;
  }
  // A line of zero-radius blobs only is left alone.
  lines = {rowOf(evenXs(10), 50, 0)};
  filterByDistance(d, lines, 44, 0, 40, cv::Mat(), false);
  EXPECT_EQ(lines[0].blobs.size(), 10u);
}

// A CAN row of six digits of which the extraction found five, the fourth
// missing: the gap is searched with the blob bounds of the band's working
// crop and the row is whole again. A row already whole is left as it is.
TEST(BlobFilters, ShortCanRowIsBridgedWithTheBandsBlobBounds) {
  auto d = detectorWithoutClassifier();
  const MrzFormat format = makeMrzFormat(4);
  setCanBlobAreaBounds(d, cv::Mat(100, 200, CV_8U));
  EXPECT_GT(d.minBlobArea, 0.0f);
  EXPECT_GT(d.maxBlobArea, d.minBlobArea);
  cv::Mat image(60, 200, CV_8U, cv::Scalar(255));
  const std::vector<float> xs = evenXs(6, 40, 20);
  for (float x : xs) cv::rectangle(image, cv::Rect(int(x) - 5, 22, 10, 16), cv::Scalar(0), cv::FILLED);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 1.0);  // printed edges: corners to seed the thresholds
  const struct Case {
    const char* what;
    std::vector<float> found;
  } cases[] = {
      {"the fourth digit missing", {xs[0], xs[1], xs[2], xs[4], xs[5]}},
      {"all six found", xs},
  };
  for (const Case& c : cases) {
    MrzCandidate candidate;
    candidate.image = image;
    candidate.unitSize = 8.0f;
    candidate.blobLines = {rowOf(c.found, 30, 8).blobs};
    completeShortCanRow(d, format, candidate);
    ASSERT_EQ(candidate.blobLines.size(), 1u) << c.what;
    EXPECT_EQ(candidate.blobLines[0].size(), 6u) << c.what;
  }
}

TEST(BlobFilters, BoundaryKeepsFirstBlobWhoseRadiusIsTheUnit) {
  std::vector<BlobLine> lines{rowOf(evenXs(10, 2), 30, 5), rowOf(evenXs(10, 12), 60, 5)};
  filterOnBoundary(lines, 200, 100, 5.0f);
  EXPECT_EQ(lines[0].blobs.size(), 10u);  // radius equals the unit
  lines = {rowOf(evenXs(10, 2), 30, 3), rowOf(evenXs(10, 12), 60, 3)};
  filterOnBoundary(lines, 200, 100, 5.0f);
  EXPECT_EQ(lines[0].blobs.size(), 9u);  // protrudes and sticks out before the other line
  EXPECT_EQ(lines[1].blobs.size(), 10u);
}

TEST(BlobFilters, SizeOutliersAreDroppedWithoutAClassifier) {
  auto d = detectorWithoutClassifier();
  std::vector<BlobLine> lines{rowOf(evenXs(20), 50)};
  for (size_t i = 0; i < lines[0].blobs.size(); ++i) lines[0].blobs[i]->radius = 5.0f + (i % 3) * 0.5f;
  lines[0].blobs[7]->radius = 30;
  filterMRZBlobsBySize(d, lines, cv::Mat());
  EXPECT_EQ(lines[0].blobs.size(), 19u);
  // Vertical offsets: a blob far off the line goes, two-sided.
  lines = {rowOf(evenXs(20), 50, 1)};
  for (size_t i = 0; i < lines[0].blobs.size(); ++i) lines[0].blobs[i]->y = 50.0f + static_cast<float>(i % 4);
  lines[0].blobs[3]->y = 90;
  filterByY(d, lines);
  EXPECT_EQ(lines[0].blobs.size(), 19u);
}

TEST(LineSets, ParallelLinesCrossingOutsideStayTogether) {
  auto d = detectorWithoutClassifier();
  const cv::Mat working(200, 400, CV_8U);
  BlobLine a = rowOf(evenXs(40), 50), b = rowOf(evenXs(40), 80);
  a.countDeviation = b.countDeviation = -4;
  b.theta += 0.02f;  // they meet far outside the image
  std::vector<LineSet> sets;
  groupParallelLines(d, working, {a, b}, makeMrzFormat(2), sets);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].size(), 2u);
  // Lines crossing inside the image are not grouped.
  BlobLine c = rowOf(evenXs(40), 80);
  c.countDeviation = -4;
  c.theta = static_cast<float>(CV_PI / 2) + 0.06f;
  c.rho = 37.9f;  // meets line a near x = 200
  sets.clear();
  groupParallelLines(d, working, {a, c}, makeMrzFormat(2), sets);
  EXPECT_TRUE(sets.empty());
  // 1x30: every line is its own set.
  sets.clear();
  groupParallelLines(d, working, {a, b}, makeMrzFormat(3), sets);
  EXPECT_EQ(sets.size(), 2u);
}

// Three standing lines (a card turned a quarter): the set runs left to
// right whatever order the lines were found in.
TEST(LineSets, StandingLinesAreOrderedAcross) {
  auto d = detectorWithoutClassifier();
  const cv::Mat working(600, 400, CV_8U);
  const auto column = [](float x) {
    BlobLine l;
    l.theta = -0.01f;
    l.rho = x;
    for (float y : evenXs(30, 60, 14)) l.blobs.push_back(boxed(x, y, 12, 8));
    orderBlobsAlongLine(l);
    return l;
  };
  std::vector<Blob> blobs;
  std::vector<BlobLine> lines{column(240), column(200), column(280)};
  for (const auto& l : lines)
    for (const auto& b : l.blobs) blobs.push_back(*b);
  std::vector<LineSet> sets;
  buildLineSets(d, working, lines, blobs, makeMrzFormat(0), sets);
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 3u);
  EXPECT_FLOAT_EQ(sets[0][0].rho, 200.0f);
  EXPECT_FLOAT_EQ(sets[0][1].rho, 240.0f);
  EXPECT_FLOAT_EQ(sets[0][2].rho, 280.0f);
  // Lying lines keep going top to bottom.
  lines = {rowOf(evenXs(30, 20, 12), 90), rowOf(evenXs(30, 20, 12), 50), rowOf(evenXs(30, 20, 12), 130)};
  blobs.clear();
  for (const auto& l : lines)
    for (const auto& b : l.blobs) blobs.push_back(*b);
  sets.clear();
  buildLineSets(d, cv::Mat(400, 600, CV_8U), lines, blobs, makeMrzFormat(0), sets);
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 3u);
  EXPECT_FLOAT_EQ(sets[0][0].rho, 50.0f);
  EXPECT_FLOAT_EQ(sets[0][2].rho, 130.0f);
}

TEST(LineSets, TwoLineDistanceLimits) {
  auto d = detectorWithoutClassifier();
  const cv::Mat img(400, 600, CV_8U);
  for (const auto& [gap, combined] : {std::pair{34.5f, true}, std::pair{40.5f, false}}) {
    std::vector<LineSet> sets{{rowOf(evenXs(36), 50), rowOf(evenXs(36), 50 + gap)}};
    for (auto& l : sets[0]) l.countDeviation = 0;
    std::vector<LineCombination> combos;
    chooseLineCombinations(d, img, img, RotationFrame{}, sets, makeMrzFormat(1), combos);
    EXPECT_EQ(combos.size(), combined ? 1u : 0u) << gap;  // mean radius 5: at most 7 radii apart
  }
}

TEST(Segmentation, SplitsAWideBoxAtTheMedianWidth) {
  MrzCandidate c;
  c.format = makeMrzFormat(2);
  c.blobLines = {{boxed(10, 20, 10, 12), boxed(25, 20, 10, 12), boxed(40, 20, 10, 12), boxed(62.5f, 20, 25, 12)}};
  tryToSplit(c);
  ASSERT_EQ(c.blobLines[0].size(), 5u);
  const Blob& left = *c.blobLines[0][3];
  const Blob& right = *c.blobLines[0][4];
  EXPECT_FLOAT_EQ(right.points[2].x - right.points[0].x, 10.0f);
  EXPECT_FLOAT_EQ(left.points[2].x - left.points[0].x, 25.0f - 10.0f - 1.0f);
}

TEST(Segmentation, OverlappingNeighboursMergeWithoutAClassifier) {
  auto d = detectorWithoutClassifier();
  MrzCandidate c;
  c.format = makeMrzFormat(3);  // 30 per line
  c.blobLines = {{boxed(10, 20, 10, 12), boxed(16, 20, 10, 12), boxed(40, 20, 10, 12)}};
  uniteBlobs(d, c);
  ASSERT_EQ(c.blobLines[0].size(), 2u);
  EXPECT_FLOAT_EQ(c.blobLines[0][0]->points[1].x, 21.0f);
  // A line that already holds the symbols per line is left alone.
  c.format.symbolsPerLine = 3;
  c.blobLines = {{boxed(10, 20, 10, 12), boxed(16, 20, 10, 12), boxed(40, 20, 10, 12)}};
  uniteBlobs(d, c);
  EXPECT_EQ(c.blobLines[0].size(), 3u);
}

TEST(Segmentation, CommonBoxLeavesOutTheLargest) {
  auto d = detectorWithoutClassifier();
  std::vector<std::vector<BlobPtr>> lines(2);
  for (int i = 0; i < 44; ++i) {
    lines[0].push_back(boxed(10.0f * i, 20, 6.0f + i % 3, 10, 4));
    lines[1].push_back(boxed(10.0f * i, 40, 6.0f + i % 3, 10, 4));
  }
  for (int i = 0; i < 9; ++i) lines[1][i]->points[2].x += 50;  // nine oversized boxes
  const auto [mw, mh] = makeAllBlobsEqual(d, lines);
  EXPECT_FLOAT_EQ(mw, 7.0f);
  EXPECT_FLOAT_EQ(mh, 10.0f);
  // k = min(87, 2 x 4.5) = 9: the tenth-largest width, 8.
  EXPECT_FLOAT_EQ(lines[0][0]->points[2].x - lines[0][0]->points[0].x, 8.0f);
  std::vector<std::vector<BlobPtr>> none;
  EXPECT_EQ(makeAllBlobsEqual(d, none), std::make_pair(0.0f, 0.0f));
}

// A line of `count` blobs whose step between centres goes straight from
// `firstStep` to `lastStep` along it (a photograph's perspective), each
// blob `share` of its step wide.
std::vector<BlobPtr> lineOfSteps(int count, float y, float firstStep, float lastStep, float share = 0.8f) {
  std::vector<BlobPtr> line;
  float x = 20;
  for (int i = 0; i < count; ++i) {
    const float step = firstStep + (lastStep - firstStep) * static_cast<float>(i) / static_cast<float>(count - 1);
    line.push_back(boxed(x, y, share * step, 14));
    x += step;
  }
  return line;
}

TEST(Segmentation, PitchAlongTheLinesIsFittedToTheStepsOfCharacters) {
  struct Case {
    const char* name;
    float firstStep, lastStep;
    bool piece, gap;
  };
  const Case cases[] = {
      {"even", 12, 12, false, false},
      {"shrinking", 15, 10.5f, false, false},
      {"growing", 10.5f, 15, false, false},
      {"shrinking, a character in two pieces", 15, 10.5f, true, false},
      {"shrinking, a character missed", 15, 10.5f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<BlobPtr>> lines{lineOfSteps(44, 20, c.firstStep, c.lastStep),
                                            lineOfSteps(44, 40, c.firstStep, c.lastStep)};
    // A piece 2 units right of a centre, or a blob left out, is no step of
    // the pitch.
    if (c.piece) lines[0].insert(lines[0].begin() + 21, boxed(lines[0][20]->x + 2, 20, 3, 14));
    if (c.gap) lines[1].erase(lines[1].begin() + 22);
    PitchAlongLines pitch;
    ASSERT_TRUE(pitchAlongLines(lines, pitch));
    // The steps change along the blobs, not quite straight along the
    // centres they lie between: the pitch at the centres' ends is the
    // steps' there within a quarter of a unit.
    EXPECT_NEAR(pitch.at(pitch.first), c.firstStep, 0.25f);
    EXPECT_NEAR(pitch.at(pitch.last), c.lastStep, 0.25f);
    EXPECT_NEAR(pitch.growth(), std::max(c.firstStep, c.lastStep) / std::min(c.firstStep, c.lastStep), 0.03f);
  }
  // Too few steps fit no pitch.
  std::vector<std::vector<BlobPtr>> few{lineOfSteps(8, 20, 12, 12)};
  PitchAlongLines pitch;
  EXPECT_FALSE(pitchAlongLines(few, pitch));
}

TEST(Segmentation, PerspectiveLeavesCharactersAPitchApart) {
  // The common box is a high share of the widths, of the larger characters'
  // size: on lines whose pitch shrinks from 15 to 10.5 it overlaps the
  // smaller characters' neighbours, and uniting the overlapping boxes (by
  // merging, without a classifier) would run them together into a line far
  // short of its characters. The lines hold 43 of their 44 characters (a
  // line of all 44 is not united without a classifier).
  struct Case {
    const char* name;
    float firstStep, lastStep;
    bool piece;
    size_t characters;
  };
  const Case cases[] = {
      {"even pitch", 12, 12, false, 43},
      {"pitch shrinking along the lines", 15, 10.5f, false, 43},
      {"pitch growing along the lines", 10.5f, 15, false, 43},
      {"pitch shrinking, a character in two pieces", 15, 10.5f, true, 42},
  };
  auto d = detectorWithoutClassifier();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = static_cast<int>(c.characters);
    MrzCandidate cand;
    cand.format = makeMrzFormat(2);
    cand.image = cv::Mat(80, 800, CV_8U, cv::Scalar(255));
    cand.unitSize = 6;
    cand.blobLines = {lineOfSteps(count, 25, c.firstStep, c.lastStep), lineOfSteps(count, 55, c.firstStep, c.lastStep)};
    // Pieces of one character are still united.
    auto& first = cand.blobLines[0];
    if (c.piece) first.insert(first.begin() + 40, boxed(first[39]->x + 2, 25, 3, 14));
    improveSegmentation(d, cand);
    ASSERT_EQ(cand.blobLines.size(), 2u);
    EXPECT_EQ(cand.blobLines[0].size(), c.characters);
    EXPECT_EQ(cand.blobLines[1].size(), c.characters);
  }
}

TEST(Segmentation, CoveredBoxesAreRemoved) {
  MrzCandidate c;
  // 100x10 boxes: 61% inside an earlier box goes, 60% stays.
  auto a = boxed(50, 5, 100, 10);
  auto over61 = boxed(50 + 39, 5, 100, 10);  // overlap 61 x 10
  c.blobLines = {{a, over61}};
  removeCoveredBlobs(c);
  EXPECT_EQ(c.blobLines[0].size(), 1u);
  auto over60 = boxed(50 + 40, 5, 100, 10);  // overlap 60 x 10
  c.blobLines = {{a, over60}};
  removeCoveredBlobs(c);
  EXPECT_EQ(c.blobLines[0].size(), 2u);
}

TEST(Evaluation, SpacingAndSorting) {
  auto d = detectorWithoutClassifier();
  std::vector<BlobLine> lines{rowOf(evenXs(36), 50), rowOf(evenXs(36), 80)};
  EXPECT_TRUE(checkSymbolSpacing(d, cv::Mat(), makeMrzFormat(1), 0, lines, 5));
  // 2x36 lines shifted by more than 8 units do not match.
  lines[1] = rowOf(evenXs(36, 70), 80);
  EXPECT_FALSE(checkSymbolSpacing(d, cv::Mat(), makeMrzFormat(1), 0, lines, 5));
  EXPECT_FALSE(checkSymbolSpacing(d, cv::Mat(), makeMrzFormat(1), 5, lines, 5));
  // Without a neighbouring pair there is nothing to judge.
  std::vector<BlobLine> singles{rowOf({10}, 50)};
  EXPECT_FALSE(checkSymbolSpacing(d, cv::Mat(), makeMrzFormat(1), 0, singles, 5));
  std::vector<std::vector<BlobPtr>> bl{{boxed(30, 90, 5, 5), boxed(10, 90, 5, 5)}, {boxed(5, 10, 5, 5)}};
  sortLinesAndBlobs(bl);
  EXPECT_FLOAT_EQ(bl[0][0]->y, 10);
  EXPECT_FLOAT_EQ(bl[1][0]->x, 10);
}

}  // namespace
