// The ornament strips along the photo's edges and the template matching in
// their bands: strip rectangles, normalisation by resolution, match peaks
// at the positions the templates were printed at, and the band rules.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "authenticity/checks/photoprotection/OrnamentStrips.h"

using lighttest::List;
using lighttest::PageImage;

using namespace photoprot;

namespace {

// A synthetic ornament template: grey guilloche-like strokes.
cv::Mat ornamentTemplate(int key, int w = 40, int h = 24) {
  cv::Mat t(h, w, CV_8UC1, cv::Scalar(220));
  for (int i = 0; i < 4; ++i) {
    // The key shifts the waves sideways and, in the line drawing below, makes odd keys' strokes
    // thicker, so templates of different keys differ in shape and a test can tell which one
    // matched. With the default height of 24 the curves run between rows 4 and 20, clear of the
    // border.
    const int phase = key * 7 + i * 9;
    std::vector<cv::Point> pts;
    for (int x = 0; x < w; ++x)
      pts.emplace_back(x, static_cast<int>(h / 2 + (h / 3.0) * std::sin((x + phase) * 0.35 + i)));
    cv::polylines(t, pts, false, cv::Scalar(60 + 20 * i), 1 + (key % 2), cv::LINE_AA);
  }
  return t;
}

// The fixed seed gives the same pixels on each run, so score limits hold or fail repeatably. The
// noise also matters to the matcher: normalised correlation divides by the variance under the
// template, which would be zero on a flat band.
cv::Mat noisyBand(cv::Size size, uint32_t seed) {
  cv::Mat band(size, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(band, cv::RNG::NORMAL, cv::Scalar(200), cv::Scalar(12));
  return band;
}

// Takes corners 0, 1 and 3 and builds corner 2 from the column of c1 and the row of c3. All four
// get status 1; the field rectangle and side statuses stay zero, so strips tested with this record
// must come from the corners.
TPhotoPosition position(cv::Point c0, cv::Point c1, cv::Point c3) {
  TPhotoPosition p{};
  setCorner(p, 0, Corner{c0.x, c0.y, 1});
  setCorner(p, 1, Corner{c1.x, c1.y, 1});
  setCorner(p, 3, Corner{c3.x, c3.y, 1});
  setCorner(p, 2, Corner{c1.x, c3.y, 1});
  return p;
}

}  // namespace

TEST(OrnamentStrips, StripRectangles) {
  // 23622 pixels per metre is 600 dpi (600 / 0.0254). The pixel offsets expected below, 165, 330,
  // 47 and 283, hold for this resolution only.
  const int32_t R = 23622;
  const cv::Size page(2000, 2000);
  struct Case {
    const char* name;
    TPhotoPosition p;
    int32_t top;
    int32_t result;
    int32_t expectTop, expectHeight;
  } cases[] = {
      {"level top edge", position({300, 400}, {1126, 400}, {300, 1463}), 0, 0, 400 - 165, 330},
      {"same column", position({300, 400}, {300, 400}, {300, 1463}), 0, -1, 0, 0},
      {"starts above the page", position({300, 100}, {1126, 100}, {300, 1163}), 0, 0, 0, 330},
  };
  // For the edge at row 100 the strip would start at 100 - 165 = -65. The start is clamped to 0
  // while the height stays 330 instead of shrinking to 265. Two coinciding corners give no edge
  // direction, and the call returns -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Rect r;
    // Angle and side start at values the checks below reject, so a call that forgot to set them
    // would fail.
    double angle = 1;
    bool side = false;
    EXPECT_EQ(topStripRect(c.p, R, page, r, angle, side), c.result);
    if (c.result == 0) {
      EXPECT_EQ(r.y, c.expectTop);
      EXPECT_EQ(r.height, c.expectHeight);
      EXPECT_EQ(r.x, 300 + 47);
      EXPECT_NEAR(angle, 0.0, 1e-9);
      EXPECT_TRUE(side);
    }
  }
  cv::Rect r;
  double angle = 0;
  bool side = false;
  EXPECT_EQ(leftStripRect(position({300, 400}, {1126, 400}, {300, 1463}), R, page, r, angle, side), 0);
  EXPECT_EQ(r.y, 400 + 47);
  // The strip runs along the edge from row 447 for 1463 - 400 - 283 = 780 rows, ending at row
  // 1227, which is 236 rows short of the lower corner.
  EXPECT_EQ(r.height, 1463 - 283 - 400);
  EXPECT_EQ(r.x, 300 - 165);
  EXPECT_EQ(r.width, 330);
}

TEST(OrnamentStrips, NormalisedByResolution) {
  const cv::Mat white(1200, 1200, CV_8UC3, cv::Scalar(200, 190, 180));
  const cv::Rect rect(100, 100, 400, 120);
  struct Case {
    const char* name;
    int32_t R;
    bool resized;
    bool fullResolution;
  } cases[] = {
      {"15800 + 0.9 %", 15942, false, false},
      {"15800 - 0.9 %", 15658, false, false},
      {"19685 exactly", 19685, true, false},
      {"600 dpi", 23622, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrnamentStrip s;
    ASSERT_EQ(extractOrnamentStrip(c.R, rect, 0.0, true, white, cv::Mat(), s), 0);
    EXPECT_TRUE(s.ready);
    // Within the tolerance around 15800 the strip keeps its size, though 15942 would scale 400
    // columns to 396. Otherwise the width is truncated, not rounded: 19685 gives 321 and 23622
    // gives 267 (from 267.5).
    const double f = 15800.0 / c.R;
    if (c.resized) {
      EXPECT_EQ(s.white.cols, static_cast<int>(400 * f));
    } else {
      EXPECT_EQ(s.white.size(), rect.size());
    }
    // Being scaled down is not enough to keep the full-resolution strip: 19685 is resized without
    // one, 23622 keeps it.
    EXPECT_EQ(!s.fullWhite.empty(), c.fullResolution);
    EXPECT_EQ(s.grey.type(), CV_8UC1);
    EXPECT_TRUE(s.infrared.empty());
  }
  // A left strip (taller than wide) is turned to lie along its edge.
  OrnamentStrip s;
  ASSERT_EQ(extractOrnamentStrip(15800, cv::Rect(100, 100, 120, 400), 0.0, true, white, white, s), 0);
  EXPECT_EQ(s.white.cols, 400);
  EXPECT_EQ(s.infrared.cols, 400);
}

TEST(OrnamentStrips, MatchPeaksAtPrintedPositions) {
  const cv::Mat t = ornamentTemplate(0);
  struct Case {
    const char* name;
    std::vector<cv::Point> at;  // top-left corners of exact copies
    // 0 when at least one good hit was found, 1 when the search ran but found none.
    int32_t result;
  } cases[] = {
      {"three copies", {{30, 20}, {150, 25}, {270, 18}}, 0},
      {"one copy", {{200, 30}}, 0},
      {"none", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat band = noisyBand(cv::Size(360, 80), 5);
    for (const cv::Point& p : c.at) t.copyTo(band(cv::Rect(p, t.size())));
    TOrnamentMatch m{};
    EXPECT_EQ(matchTemplatePositions(band, t, m), c.result);
    EXPECT_EQ(m.goodCount, c.at.size());
    EXPECT_EQ(m.templateWidth, t.cols);
    for (uint64_t i = 0; i < m.goodCount; ++i) {
      const TOrnamentHit& h = m.hits[i];
      bool near = false;
      // Hits hold template centres, while the cases list top-left corners: a copy at (30, 20) is
      // expected at (50, 32), give or take one pixel.
      for (const cv::Point& p : c.at)
        near = near || (std::abs(h.x - (p.x + t.cols / 2)) <= 1 && std::abs(h.y - (p.y + t.rows / 2)) <= 1);
      EXPECT_TRUE(near) << h.x << "," << h.y;
      EXPECT_GE(h.score, 90);
      // The matchTemplate peak itself as the judge.
      cv::Mat scores;
      // The score map is indexed by the template's top-left corner, hence the half-size subtracted
      // from the hit. Scores are the correlation in percent.
      cv::matchTemplate(band, t, scores, cv::TM_CCOEFF_NORMED);
      EXPECT_NEAR(scores.at<float>(h.y - t.rows / 2, h.x - t.cols / 2) * 100, h.score, 1.0);
    }
    // Slots 4 onwards repeat the good hits ordered by column. The strict comparison also catches
    // one peak reported twice.
    for (uint64_t i = 1; i < m.goodCount; ++i) EXPECT_LT(m.hits[4 + i - 1].x, m.hits[4 + i].x);
    if (c.result == 1) {
      EXPECT_EQ(m.weakCount, 0u);
      EXPECT_EQ(m.boxLeft, 0);
    }
  }
}

TEST(OrnamentStrips, WeakMatchesAndUnfitTemplates) {
  const cv::Mat t = ornamentTemplate(1);
  cv::Mat band = noisyBand(cv::Size(360, 80), 8);
  t.copyTo(band(cv::Rect(cv::Point(40, 20), t.size())));
  // A faded copy scores well below the exact one.
  cv::Mat grain(t.size(), CV_8UC1), faded;
  cv::RNG rng(9);
  rng.fill(grain, cv::RNG::NORMAL, cv::Scalar(150), cv::Scalar(45));
  // Halving the contrast alone would not lower a normalised correlation, which ignores gain and
  // offset. The grain mixed in is what pulls the score down into the weak range.
  cv::addWeighted(t, 0.5, grain, 0.5, 0, faded);
  faded.copyTo(band(cv::Rect(cv::Point(220, 30), t.size())));
  TOrnamentMatch m{};
  ASSERT_EQ(matchTemplatePositions(band, t, m), 0);
  EXPECT_EQ(m.goodCount, 1u);
  ASSERT_GE(m.weakCount, 1u);
  // Weak hits follow the good ones in the same array, so with one good hit the first weak one is
  // in slot 1.
  const TOrnamentHit& weak = m.hits[1];
  EXPECT_NEAR(weak.x, 220 + t.cols / 2, 1);
  EXPECT_LT(weak.score, m.hits[0].score - 15);
  EXPECT_GE(weak.score, 55);
  // The box holds both centres.
  EXPECT_LE(m.boxLeft, 40 + t.cols / 2);
  EXPECT_GE(m.boxRight, 220 + t.cols / 2);

  // A template as large as the band is skipped; the next one is taken.
  const cv::Mat small = ornamentTemplate(2);
  cv::Mat band2 = noisyBand(cv::Size(200, 60), 10);
  small.copyTo(band2(cv::Rect(cv::Point(70, 20), small.size())));
  TOrnamentMatch tooLarge{};
  EXPECT_EQ(matchTemplatePositions(band2, cv::Mat(60, 200, CV_8UC1, cv::Scalar(9)), tooLarge), -1);
  // Key 0 cannot be searched for in this band, so the match must come from key 1; one unfit
  // template does not end the search.
  std::map<int32_t, cv::Mat> templates{{0, cv::Mat(60, 200, CV_8UC1, cv::Scalar(9))}, {1, small}};
  TOrnamentMatch record{};
  EXPECT_EQ(matchTemplates(band2, templates, record, BandKind::Lower), 0);
  EXPECT_EQ(record.templateKey, 1);
  EXPECT_EQ(record.goodCount, 1u);
  // The band outside the photo uses the fifth and sixth templates only.
  TOrnamentMatch upper{};
  // The map holds neither key 4 nor key 5, yet the call returns 0. A caller has to read goodCount
  // to know whether anything matched.
  EXPECT_EQ(matchTemplates(band2, templates, upper, BandKind::Upper), 0);
  EXPECT_EQ(upper.goodCount, 0u);
}

// The two bands of a strip: the lower band's rows are counted in the strip.
TEST(OrnamentStrips, LowerAndUpperBands) {
  std::map<int32_t, cv::Mat> templates;
  for (int k = 0; k < 6; ++k) templates[k] = ornamentTemplate(k);
  cv::Mat strip = noisyBand(cv::Size(400, 150), 12);
  templates[0].copyTo(strip(cv::Rect(cv::Point(60, 100), templates[0].size())));
  templates[4].copyTo(strip(cv::Rect(cv::Point(200, 10), templates[4].size())));
  TOrnamentMatch lower{}, upper{};
  ASSERT_EQ(matchOrnamentBands(templates, strip, lower, upper), 0);
  EXPECT_EQ(lower.templateKey, 0);
  ASSERT_GE(lower.goodCount, 1u);
  // The printed copy covers strip rows 100 to 123, so its centre is row 112. A row counted from
  // the top of the lower band would be smaller.
  EXPECT_NEAR(lower.hits[0].y, 100 + templates[0].rows / 2, 1);
  EXPECT_EQ(upper.templateKey, 4);
  ASSERT_GE(upper.goodCount, 1u);
  EXPECT_NEAR(upper.hits[0].x, 200 + templates[4].cols / 2, 1);
  TOrnamentMatch a{}, b{};
  EXPECT_EQ(matchOrnamentBands(templates, cv::Mat(), a, b), -1);
}

TEST(OrnamentStrips, InfraredOfAnotherSizeCountsAsMissing) {
  const cv::Mat white(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));
  struct Case {
    const char* name;
    cv::Size ir;
    bool kept;
  } cases[] = {{"same size", {400, 300}, true}, {"other size", {200, 150}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageImage w(white, 6, 23622);
    PageImage i(cv::Mat(c.ir, CV_8UC3, cv::Scalar(90, 90, 90)), 24, 23622);
    List l;
    l.add(w.container);
    l.add(i.container);
    common::container::RclHolder holder(l.get());
    cv::Mat W, I;
    getImagesForAnalyze(holder, W, I);
    EXPECT_EQ(W.size(), white.size());
    // One rectangle cuts both images in extractOrnamentStrip, so infrared pixels must line up with
    // the white ones. An image of another size is dropped, and the white one is still delivered.
    EXPECT_EQ(!I.empty(), c.kept);
  }
}
