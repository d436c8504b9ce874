// The luminescence statistic and mask: sample cadence, scale, outliers,
// thresholds at the eleventh and twenty-first sample, the running mean,
// small objects, rectangles, the bind shift, the engine's commands on a
// taught mask, update samples and the lock around the process-wide data.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/LightSet.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternsFixture.h"

namespace {

using lighttest::List;
using lighttest::PageImage;
using lighttest::PortraitResult;
using patterns_test::Record;
using namespace patterns;

// One rendered card: its UV page (and the other lights) with the portrait
// graphic field, as a container list.
struct LumCard {
  // Returns false at the first file that cannot be read and leaves the card partly filled, so
  // callers must check the result before using it.
  bool load(const std::string& name) {
    const std::string folder = std::string(TAVRIN_SECURITYSET_DIR) + "/" + name;
    if (!lighttest::ReadTruth(folder, truth)) return false;
    resolution = truth["resolution"].asInt();
    for (const std::string& light : truth["files"].getMemberNames()) {
      cv::Mat image = cv::imread(folder + "/" + truth["files"][light].asString(), cv::IMREAD_UNCHANGED);
      if (image.empty()) return false;
      if (light == "uv") uv = image;
      // Each page sits behind its own pointer because the containers in the list refer to it:
      // growing the vector moves the pointers but not the pages.
      pages.push_back(std::make_unique<PageImage>(image, truth["lights"][light].asUInt(), resolution));
      list.add(pages.back()->container);
    }
    const Json::Value& p = truth["portrait"];
    portrait = std::make_unique<PortraitResult>(TRect{p[0].asInt(), p[1].asInt(), p[2].asInt(), p[3].asInt()});
    list.add(portrait->container);
    return true;
  }
  // A print's box in millimetres with y counted from the lower edge, as
  // the page images store their rows and as the mask holds them.
  cv::Rect2f printMm(const std::string& key) const {
    // The box is stored as left, top, right, bottom in millimetres from the upper edge. A page of
    // 425 rows at 7874 per metre is 54.0 mm high, so a box whose lower side is 20 mm from the top
    // gets y = 34.0.
    const Json::Value& b = truth["prints_mm"][key];
    const float heightMm = truth["height"].asFloat() * 1000.0f / static_cast<float>(resolution);
    return {b[0].asFloat(), heightMm - b[3].asFloat(), b[2].asFloat() - b[0].asFloat(),
            b[3].asFloat() - b[1].asFloat()};
  }
  Json::Value truth;
  int32_t resolution = 0;
  cv::Mat uv;
  std::vector<std::unique_ptr<PageImage>> pages;
  std::unique_ptr<PortraitResult> portrait;
  // Declared after the pages and the portrait, so it is destroyed before the objects its
  // containers refer to.
  List list;
};

class MaskLum : public patterns_test::Engine {
 protected:
  // The statistic, the mask, the alignment reference and the first percent outlive a test's
  // engine. They are reset here, since a leftover reference or count would change how the next
  // test's first sample is treated.
  void SetUp() override {
    GetMaskLumData()->clear();
    LockMaskLumData()->m_alignRef.release();
    LockMaskLumData()->m_firstPercent = 0;
    // The entries set are 3, 4 and 7; entry 4 is the blank percent that later tests overwrite.
    engine.uvDullPaper = {0, 0, 0, 1, 25, 0, 0, 1, 0, 0};  // checkBlank, 25 %, checkPhoto
  }
  // The genuine cards 1..n, loaded once per test.
  std::vector<std::unique_ptr<LumCard>> Genuine(int n) {
    std::vector<std::unique_ptr<LumCard>> cards;
    for (int i = 1; i <= n; ++i) {
      cards.push_back(std::make_unique<LumCard>());
      EXPECT_TRUE(cards.back()->load("genuine-" + std::to_string(i)));
    }
    return cards;
  }
  // Counts the samples that entered the statistic, unlike the engine's sampleCounter, which also
  // counts the skipped ones.
  static int32_t Count() { return LockMaskLumData()->m_statCount; }
};

TEST_F(MaskLum, PastFiftySamplesOnlyEveryTenthIsUsed) {
  auto cards = Genuine(2);
  ASSERT_EQ(engine.processNewSampleMaskLum(cards[0]->list.get()), 0);
  ASSERT_EQ(Count(), 1);
  struct Step {
    int32_t counterBefore;
    bool used;
  } steps[] = {{50, true}, {51, false}, {55, false}, {59, false}, {60, true}, {61, false}, {70, true}};
  for (const Step& s : steps) {
    // Setting the counter by hand reaches each step without feeding seventy samples. The value
    // before the call decides: 50 is not yet past fifty and is used, 51 to 59 are skipped, and 60
    // is used as a multiple of ten. The counter rises by one either way.
    engine.sampleCounter = s.counterBefore;
    const int32_t before = Count();
    ASSERT_EQ(engine.processNewSampleMaskLum(cards[1]->list.get()), 0) << s.counterBefore;
    EXPECT_EQ(engine.sampleCounter, s.counterBefore + 1) << s.counterBefore;
    EXPECT_EQ(Count(), before + (s.used ? 1 : 0)) << s.counterBefore;
  }
  // No UV image: nothing counted at all.
  List none;
  // The counter stays at 3, so the search for the UV page comes before the counting and a list
  // without one does not shift the cadence.
  engine.sampleCounter = 3;
  EXPECT_EQ(engine.processNewSampleMaskLum(none.get()), 0);
  EXPECT_EQ(engine.sampleCounter, 3);
}

TEST_F(MaskLum, TheFirstSampleFixesTheScale) {
  // The scale aims at 4000 per metre with the width rounded to a multiple of four: 674 x 4000 /
  // 7874 = 342.4 becomes 4 x int(85.6 + 0.5) = 344. The height is rounded on its own, 1300 / 3 =
  // 433.3 to 433, and a height of 3 stays 3.
  struct Case {
    cv::Size page;
    int32_t resolution;
    cv::Size stat;
  } cases[] = {
      {{2100, 1300}, 12000, {700, 433}},  // 4 x int(2100 / 3 / 4 + 0.5)
      {{674, 425}, 7874, {344, 216}},
      {{8, 3}, 4000, {8, 3}},
  };
  for (const Case& c : cases) {
    GetMaskLumData()->clear();
    cv::Mat page(c.page, CV_8UC3, cv::Scalar(60, 40, 30));
    page(cv::Rect(0, 0, std::max(1, c.page.width / 3), std::max(1, c.page.height / 3))).setTo(cv::Scalar(230, 220, 200));
    ASSERT_EQ(updateMaskLum2(page, c.resolution, false, 25), 0) << c.page;
    EXPECT_EQ(LockMaskLumData()->m_maskLumStat.size(), c.stat) << c.page;
  }
  struct Bad {
    cv::Mat page;
    int32_t resolution;
  } bad[] = {{cv::Mat(), 4000},
               {cv::Mat(10, 10, CV_8UC1, cv::Scalar(1)), 4000},
               {cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 1, 1)), 0},
               {cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 1, 1)), 4000}};  // no pixel left at the scale
  // The 1 x 1 page fails because its width becomes 4 x int(1 / 4 + 0.5) = 0. A refused page must
  // leave the count at 0, so that the next good page is still the first sample and fixes the
  // scale.
  for (const Bad& b : bad) {
    GetMaskLumData()->clear();
    EXPECT_EQ(updateMaskLum2(b.page, b.resolution, false, 25), -1);
    EXPECT_EQ(Count(), 0);
  }
}

TEST_F(MaskLum, OutliersAreDroppedUncounted) {
  // Sets pixels row by row from the top. The mask has 10000 of them, so 100 pixels make one
  // percent.
  auto mask = [](int setPixels) {
    cv::Mat m(100, 100, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < setPixels; ++i) m.at<uint8_t>(i / 100, i % 100) = 255;
    return m;
  };
  // A sample is an outlier when it covers more than 1.6 times the reference: 1600 / 1000 is
  // exactly 1.6 and stays, 801 / 501 = 1.599 stays, 802 / 501 = 1.601 goes. A reference of 5 % or
  // less judges nothing, so the first samples of a sparse mask can still widen it.
  struct Case {
    int sample, reference;
    bool outlier;
  } cases[] = {{1601, 1000, true}, {1600, 1000, false}, {801, 501, false}, {802, 501, true},
               {2000, 500, false},  // the reference covers 5 %, not more
               {0, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsOutlierSample(mask(c.sample), mask(c.reference)), c.outlier) << c.sample << " " << c.reference;
  // A sample with three channels is not judged at all and counts as no outlier.
  EXPECT_FALSE(IsOutlierSample(cv::Mat(100, 100, CV_8UC3, cv::Scalar(255, 255, 255)), mask(1000)));

  // Merged into a taught mask covering 10 %: a sample 1.6 times larger is
  // dropped, a smaller one widens the mask.
  cv::Mat taught = mask(1000);
  // The shared mask gets its own pixels, so taught remains the untouched copy for the comparison
  // below.
  LockMaskLumData()->m_maskLum = taught.clone();
  cv::Mat big(100, 100, CV_8UC1, cv::Scalar(0));
  big(cv::Rect(0, 40, 100, 17)).setTo(255);  // 1700 pixels
  // A dropped outlier still returns 0; what shows the drop is the unchanged mask and the flag that
  // stays down.
  ASSERT_EQ(MergeIntoMaskLum(big), 0);
  EXPECT_EQ(cv::norm(LockMaskLumData()->m_maskLum, taught, cv::NORM_INF), 0);
  EXPECT_FALSE(LockMaskLumData()->m_maskChanged);
  cv::Mat small(100, 100, CV_8UC1, cv::Scalar(0));
  small(cv::Rect(0, 40, 100, 15)).setTo(255);  // 1500 pixels
  ASSERT_EQ(MergeIntoMaskLum(small), 0);
  // The 1000 taught pixels lie in rows 0 to 9 and the new ones in rows 40 to 54. They do not
  // overlap, so the union has 1000 + 1500 = 2500.
  EXPECT_EQ(cv::countNonZero(LockMaskLumData()->m_maskLum), 2500);
  EXPECT_TRUE(LockMaskLumData()->m_maskChanged);
  LockMaskLumData()->m_maskChanged = false;
}

TEST_F(MaskLum, RunningMeanThenAnEleventhStep) {
  // Up to nine earlier samples the result is the mean (n x stat + sample) / (n + 1), cut to an
  // integer: (2 x 120 + 255) / 3 = 165. From ten on the weight stays at ten: (10 x 100 + 255) / 11
  // = 114, and with a sample of 0 it is 1000 / 11 = 90.
  struct Case {
    int32_t n;
    int stat, sample, result;
  } cases[] = {
      {1, 255, 0, 127},   {1, 0, 255, 127},   {2, 120, 255, 165}, {9, 100, 255, 115},
      {10, 100, 255, 114}, {10, 100, 0, 90},  {10, 255, 255, 255}, {30, 11, 0, 10},
  };
  for (const Case& c : cases) {
    // The count is the number of samples before this one, so 1 means the second sample is being
    // added.
    LockMaskLumData()->m_statCount = c.n;
    cv::Mat stat(2, 2, CV_8UC1, cv::Scalar(c.stat));
    AccumulateMaskLumStat(cv::Mat(2, 2, CV_8UC1, cv::Scalar(c.sample)), stat);
    EXPECT_EQ(stat.at<uint8_t>(1, 1), c.result) << c.n << " " << c.stat << " " << c.sample;
  }
}

TEST_F(MaskLum, TheEleventhSampleThresholdsAt32AndTheTwentyFirstAtOtsu) {
  // A statistic of a gradient and a sample whose binarisation is one block.
  cv::Mat page(100, 100, CV_8UC3, cv::Scalar(50, 40, 30));
  page(cv::Rect(30, 30, 40, 40)).setTo(cv::Scalar(230, 230, 230));
  ASSERT_EQ(updateMaskLum2(page, 4000, false, 25), 0);
  // After a single sample the statistic is that sample's binarised page, so v is also what the
  // same page contributes when it is fed again below.
  cv::Mat v = LockMaskLumData()->m_maskLumStat.clone();
  ASSERT_GT(cv::countNonZero(v), 1000);
  // The gradient takes values from 0 to 199 and so lies on both sides of 32 and of the Otsu level;
  // a flat statistic could not show where the threshold falls.
  cv::Mat gradient(100, 100, CV_8UC1);
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 100; ++c) gradient.at<uint8_t>(r, c) = static_cast<uint8_t>((r * 7 + c * 3) % 200);
  // n is the count before the call, so 10 leads to the eleventh sample and 20 to the twenty-first.
  for (int32_t n : {10, 20}) {
    {
      // The lock object lives for this block and is gone before updateMaskLum2 works on the same
      // data.
      LockedMaskLum data;
      data->m_statCount = n;
      data->m_maskLumStat = gradient.clone();
      data->m_alignRef.release();
      data->m_firstPercent = 0;
    }
    // Expected: the running step, then the threshold, with OpenCV's Otsu.
    cv::Mat expected = gradient.clone();
    for (int r = 0; r < 100; ++r)
      for (int c = 0; c < 100; ++c) {
        uint8_t& e = expected.at<uint8_t>(r, c);
        const uint8_t s = v.at<uint8_t>(r, c);
        // Integer division cuts the fraction as the statistic does: e = 100 and s = 255 give 1255
        // / 11 = 114. Where both are equal the formula would return e anyway.
        if (e != s) e = static_cast<uint8_t>((s + 10 * e) / 11);
      }
    cv::Mat thresholded;
    // cv::threshold returns the Otsu level it found. It is computed after the running step, so the
    // sample just added already takes part in it.
    const double level = n == 10 ? 32 : cv::threshold(expected, thresholded, 0, 255, cv::THRESH_OTSU);
    cv::threshold(expected, thresholded, level, 255, cv::THRESH_BINARY);
    // Pixels above the level become 255 and the others keep their mean, because the threshold
    // image is 0 there. At level 32 a 114 turns into 255 while a 20 stays 20.
    cv::bitwise_or(thresholded, expected, expected);
    // The alignment reference is this page itself, so the sample is v again.
    LockMaskLumData()->m_alignRef.release();
    ASSERT_EQ(updateMaskLum2(page, 4000, false, 25), 0);
    EXPECT_EQ(Count(), n + 1);
    EXPECT_EQ(cv::norm(LockMaskLumData()->m_maskLumStat, expected, cv::NORM_INF), 0) << n;
    // An Otsu level of 32 or less would make this case hard to tell from the fixed threshold of
    // the eleventh sample.
    if (n == 20) EXPECT_GT(level, 32);
  }
}

TEST_F(MaskLum, RenderedCardsTeachTheLogoIntoTheMask) {
  // Twenty-one cards are just enough to pass both thresholds, the fixed one at index 10 and the
  // Otsu one at index 20.
  auto cards = Genuine(21);
  for (int i = 0; i < 21; ++i) {
    ASSERT_EQ(engine.processNewSampleMaskLum(cards[static_cast<size_t>(i)]->list.get()), 0) << i;
    if (i == 10) {
      // Right after the eleventh sample nothing lies between 32 and 255.
      cv::Mat stat = LockMaskLumData()->m_maskLumStat;
      // The range is open at both ends: a pixel of exactly 32 is not above the level and keeps its
      // value.
      cv::Mat between = (stat > 32) & (stat < 255);
      EXPECT_EQ(cv::countNonZero(between), 0);
      EXPECT_GT(cv::countNonZero(stat == 255), 0);
    }
  }
  EXPECT_EQ(engine.sampleCounter, 21);
  EXPECT_EQ(Count(), 21);
  // Feeding samples builds the statistic; this call turns it into the mask that the rectangles and
  // the commands below read.
  ASSERT_EQ(ExtractMaskLum(engine.description), 0);
  const cv::Mat mask = LockMaskLumData()->m_maskLum.clone();
  ASSERT_EQ(mask.size(), LockMaskLumData()->m_maskLumStat.size());
  // The ring glows on every card: the mask holds it, and nothing of the
  // portrait or of the paper away from the prints.
  const cv::Rect2f logo = cards[0]->printMm("uv_logo");
  // The mask has 4 pixels per millimetre, hence the factor. A ring fills only part of its box, so
  // a quarter of the box's area is asked for and not all of it.
  const cv::Rect ring(static_cast<int>(logo.x * 4), static_cast<int>(logo.y * 4), static_cast<int>(logo.width * 4),
                      static_cast<int>(logo.height * 4));
  EXPECT_GT(cv::countNonZero(mask(ring)), ring.area() / 4);
  const cv::Rect2f face = cards[0]->printMm("portrait");
  // The window starts 8 pixels, or 2 mm, inside the portrait's corner and is 10 x 15 mm large, so
  // glow at the portrait's border does not count.
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(static_cast<int>(face.x * 4) + 8, static_cast<int>(face.y * 4) + 8, 40, 60))),
            0);

  std::vector<cv::Rect> rects;
  ASSERT_EQ(GetLumMaskRects(rects), 0);
  bool found = false;
  for (const cv::Rect& r : rects) {
    // The logo's box in millimetres, grown by 5 pixels (1.25 mm) each side.
    if (std::abs(r.x - logo.x) <= 3 && std::abs(r.y - logo.y) <= 3 && std::abs(r.width - logo.width) <= 4 &&
        std::abs(r.height - logo.height) <= 4)
      found = true;
  }
  EXPECT_TRUE(found) << rects.size();


  // The commands hand out the mask and its rectangles, in millimetres.
  PatternDataRecord get = Record();
  ASSERT_EQ(Call(922, get), 0);
  // The record points at the engine's own image and not at a copy, so it must not be used after
  // the engine is gone. The rectangles of command 923 are lent in the same way.
  ASSERT_EQ(static_cast<void*>(get.data), static_cast<void*>(&engine.lumMaskImage));
  EXPECT_EQ(engine.lumMaskImage.bmi->bmiHeader.biWidth, mask.cols);
  EXPECT_EQ(engine.lumMaskImage.bmi->bmiHeader.biXPelsPerMeter, 4000);
  PatternDataRecord areas = Record();
  ASSERT_EQ(Call(923, areas), 0);
  ASSERT_EQ(static_cast<void*>(areas.data), static_cast<void*>(&engine.lumMaskRectsOut));
  EXPECT_EQ(+areas.size, 20u);
  // For this command length is the number of rectangles, not a number of bytes.
  ASSERT_EQ(static_cast<size_t>(areas.length), rects.size());
  ASSERT_EQ(engine.lumMaskRectsOut.Count, static_cast<int32_t>(rects.size()));
  for (size_t i = 0; i < rects.size(); ++i) {
    const TRect r = engine.lumMaskRectsOut.List[i];
    EXPECT_EQ(cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top), rects[i]);
  }
  // 910: the binarised page as the mask sees it; the label on the
  // portrait (about 2000 pixels at the mask's scale) glows where the mask
  // has nothing, a genuine card only at its fibres.
  LumCard genuine, sticker;
  ASSERT_TRUE(genuine.load("genuine-22"));
  ASSERT_TRUE(sticker.load("sticker-100"));
  TRawImageContainer* binary = nullptr;
  // Each call of command 910 returns the same engine image, so the count for one card has to be
  // finished before the next card is processed.
  auto outside = [&](LumCard& card) {
    EXPECT_EQ(engine.process(910, card.list.get(), nullptr, &binary), 0);
    EXPECT_EQ(binary, &engine.binaryImage);
    cv::Mat lum;
    matCopyFromRawImage(binary, lum);
    EXPECT_EQ(lum.size(), mask.size());
    EXPECT_EQ(engine.binaryImage.bmi->bmiHeader.biYPelsPerMeter, 4000);
    cv::Mat off;
    // The mask holds 0 or 255, so its complement keeps exactly the glowing pixels that lie outside
    // the taught area.
    cv::bitwise_and(lum, ~mask, off);
    return cv::countNonZero(off);
  };
  const int genuineOff = outside(genuine);
  const int stickerOff = outside(sticker);
  // The margin of 1000 is about half the label's 2000 pixels, which leaves room for fibres that
  // differ from card to card.
  EXPECT_GT(stickerOff, genuineOff + 1000);

  // A reset empties the mask for every engine.
  EXPECT_EQ(engine.process(914, nullptr, nullptr, nullptr), 0);
  PatternDataRecord after = Record();
  EXPECT_EQ(Call(922, after), -1);
  EXPECT_EQ(Call(923, after), -1);
  EXPECT_EQ(engine.process(910, genuine.list.get(), nullptr, &binary), -1);
  EXPECT_EQ(ExtractMaskLum(engine.description), -1);
}

TEST_F(MaskLum, BlankPercentOutsideItsRangeBecomesTheDefault) {
  LumCard card;
  ASSERT_TRUE(card.load("genuine-1"));
  // Every call starts from nothing, so the statistic returned is the first sample alone and
  // depends on the percent just set. Counter, shared data and first percent must all be reset, or
  // the card would be averaged into the previous run.
  auto firstStat = [&](int32_t percent) {
    GetMaskLumData()->clear();
    LockMaskLumData()->m_firstPercent = 0;
    engine.sampleCounter = 0;
    engine.uvDullPaper[4] = percent;
    EXPECT_EQ(engine.processNewSampleMaskLum(card.list.get()), 0);
    return LockMaskLumData()->m_maskLumStat.clone();
  };
  const cv::Mat reference = firstStat(25);
  // An empty reference would make the comparisons below meaningless.
  ASSERT_FALSE(reference.empty());
  // 0 and 100 are themselves outside the range, so the four values must give the same statistic as
  // 25.
  for (int32_t percent : {-1, 0, 100, 1000}) {
    const cv::Mat stat = firstStat(percent);
    EXPECT_EQ(cv::norm(stat, reference, cv::NORM_INF), 0) << percent;
  }
}

TEST_F(MaskLum, SmallObjectsGoUnlessProtected) {
  // A contour runs through the centres of the border pixels, so a filled block of w x h has the
  // area (w - 1) x (h - 1): 5 x 6 gives 20, 6 x 9 gives 40, 4 x 5 gives 12 and a single pixel 0.
  // Area 20 survives only inside a protected rectangle, 12 not even there, and 40 without one.
  struct Case {
    const char* what;
    cv::Rect object;  // 5 x 6 pixels: contour area 20; 6 x 9: 40
    std::vector<cv::Rect> protect;
    bool stays;
  } cases[] = {
      {"area 20 inside a UV rectangle", {40, 40, 5, 6}, {{30, 30, 30, 30}}, true},
      {"area 20 outside", {40, 40, 5, 6}, {{0, 0, 20, 20}}, false},
      {"area 20, no rectangles", {40, 40, 5, 6}, {}, false},
      {"area 40", {40, 40, 6, 9}, {}, true},
      {"area 12 inside", {40, 40, 4, 5}, {{30, 30, 30, 30}}, false},
      {"a single pixel", {40, 40, 1, 1}, {}, false},
  };
  for (const Case& c : cases) {
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(0));
    mask(c.object).setTo(255);
    RemoveSmallObjects(mask, c.protect);
    EXPECT_EQ(cv::countNonZero(mask(c.object)) == c.object.area(), c.stays) << c.what;
    if (!c.stays) EXPECT_EQ(cv::countNonZero(mask), 0) << c.what;
  }
  // More than 99 % set: left alone (a small hole would be closed otherwise).
  cv::Mat full(20, 20, CV_8UC1, cv::Scalar(255));
  // Three holes leave 397 of 400 pixels, 99.25 %, just above the limit; a fourth would leave
  // exactly 99 %.
  full.at<uint8_t>(10, 10) = 0;
  full.at<uint8_t>(5, 5) = 0;
  full.at<uint8_t>(15, 15) = 0;
  RemoveSmallObjects(full, {});
  EXPECT_EQ(cv::countNonZero(full), 397);
  cv::Mat empty;
  // An empty mask has to pass through without an exception, so nothing needs to be compared.
  RemoveSmallObjects(empty, {});
}

TEST_F(MaskLum, RectanglesAreReportedInMillimetres) {
  // The box grows by 5 pixels on each side, is divided by 4 and loses its fractions: x = (80 - 5)
  // / 4 = 18, y = 55 / 4 = 13, width = 50 / 4 = 12, height = 30 / 4 = 7. The long object covers
  // 1400 of 30000 pixels, 4.7 %, so its shape and not its area rules it out; the small one covers
  // 0.25 %.
  struct Case {
    const char* what;
    cv::Size mask;
    cv::Rect object;
    std::vector<cv::Rect> rects;
  } cases[] = {
      {"40 x 20 pixels", {200, 200}, {80, 60, 40, 20}, {{18, 13, 12, 7}}},
      {"too long for its height", {1000, 30}, {100, 12, 700, 2}, {}},
      {"below 1 % of the mask", {200, 200}, {80, 60, 10, 10}, {}},
  };
  for (const Case& c : cases) {
    cv::Mat mask(c.mask, CV_8UC1, cv::Scalar(0));
    mask(c.object).setTo(255);
    LockMaskLumData()->m_maskLum = mask;
    // The vector starts with a dummy entry, so the comparison also proves that the call replaces
    // old content and does not append to it.
    std::vector<cv::Rect> rects{{1, 1, 1, 1}};
    ASSERT_EQ(GetLumMaskRects(rects), 0) << c.what;
    EXPECT_EQ(rects, c.rects) << c.what;
  }
  LockMaskLumData()->m_maskLum.release();
  std::vector<cv::Rect> rects;
  EXPECT_EQ(GetLumMaskRects(rects), -1);
}

TEST_F(MaskLum, BindLayersShiftTheMaskCopy) {
  cv::Mat mask(300, 300, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(100, 100, 20, 20)).setTo(255);
  LockMaskLumData()->m_maskLum = mask;
  struct Case {
    const char* what;
    std::vector<std::pair<cv::Point, float>> layers;  // shift, probability
    int32_t resolution;
    cv::Point shift;  // of the added copy, in mask pixels (y up)
    bool shifted;
  } cases[] = {
      {"confidence 0.69 ignored", {{{40, 0}, 0.69f}}, 4000, {0, 0}, false},
      {"confidence 0.7 taken", {{{40, 10}, 0.7f}}, 4000, {40, 10}, true},
      {"mean of the trusted layers", {{{40, 0}, 0.9f}, {{20, 0}, 0.8f}, {{90, 90}, 0.1f}}, 4000, {30, 0}, true},
      {"scaled to the mask", {{{80, 0}, 0.9f}}, 8000, {40, 0}, true},
      {"150 pixels clamped to 100", {{{150, -150}, 0.9f}}, 4000, {100, -100}, true},
  };
  for (const Case& c : cases) {
    std::vector<TBindPosition> positions(c.layers.size());
    // Both vectors get their full size before any address is taken; growing them later would leave
    // the layers pointing at freed positions.
    std::vector<TBindLayer> layers(c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
      positions[i] = TBindPosition{};
      positions[i].probability = c.layers[i].second;
      layers[i] = TBindLayer{};
      layers[i].shiftX = c.layers[i].first.x;
      layers[i].shiftY = c.layers[i].first.y;
      layers[i].countPosition = 1;
      layers[i].position = &positions[i];
    }
    TBindResult bind{static_cast<int32_t>(layers.size()), layers.data()};
    // The bind result lives on the stack, so the engine's owning pointer gets a deleter that does
    // nothing.
    engine.bindResult = std::unique_ptr<TBindResult, void (*)(TBindResult*)>(&bind, [](TBindResult*) {});
    const cv::Mat out = engine.shiftMaskByBindLayers(c.resolution);
    cv::Mat expected = mask.clone();
    // The original block stays and the shifted one is added. A positive y shift leads to a smaller
    // row: {40, 10} puts the copy at column 140, row 90. The third layer in the mean has too
    // little probability, so (40 + 20) / 2 = 30 is used.
    if (c.shifted) expected(cv::Rect(100 + c.shift.x, 100 - c.shift.y, 20, 20)).setTo(255);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << c.what;
    // Released before bind and its layers leave scope, so the engine is not left with a pointer to
    // them.
    engine.bindResult.reset();
  }
  // Without a bind result the mask comes back as it is.
  EXPECT_EQ(cv::norm(engine.shiftMaskByBindLayers(4000), mask, cv::NORM_INF), 0);
}

TEST_F(MaskLum, UpdateSamplesWidenTheTaughtMask) {
  LumCard card, sticker;
  ASSERT_TRUE(card.load("genuine-2"));
  ASSERT_TRUE(sticker.load("sticker-100"));
  // Without a mask or an etalon: missing input.
  EXPECT_EQ(engine.updateTeachMaskLum(card.list.get()), -17002);
  List none;
  EXPECT_EQ(engine.updateTeachMaskLum(none.get()), -17002);
  // A mask of the logo alone and the card's UV page as etalon.
  ASSERT_EQ(engine.processNewSampleMaskLum(card.list.get()), 0);
  ASSERT_EQ(ExtractMaskLum(engine.description), 0);
  cv::Mat etalon;
  // Shape etalons are kept at 8000 per metre, so the card's page is scaled to that before it is
  // planted in the engine.
  cv::resize(card.uv, etalon, cv::Size(), 8000.0 / card.resolution, 8000.0 / card.resolution);
  engine.shapeEtalonImage = etalon;
  const int before = cv::countNonZero(LockMaskLumData()->m_maskLum);
  engine.uvDullPaper[4] = -1;
  ASSERT_EQ(engine.updateTeachMaskLum(sticker.list.get()), 0);
  EXPECT_EQ(engine.uvDullPaper[4], 25);  // "bad percent" mended
  // The label glows where the taught mask has nothing, so a merged sample must raise the number of
  // set pixels.
  EXPECT_GT(cv::countNonZero(LockMaskLumData()->m_maskLum), before);
  EXPECT_TRUE(LockMaskLumData()->m_maskChanged);
  const TRawImageContainer* uvPage = nullptr;
  for (const auto& page : sticker.pages)
    if (page->container.light == 128) uvPage = &page->image;
  // The engine keeps a pointer to the caller's UV page and not a copy, so the input list's pages
  // must stay alive as long as uvImageRef is used.
  EXPECT_EQ(engine.uvImageRef, uvPage);
  EXPECT_EQ(MergeIntoMaskLum(cv::Mat()), -1);
  EXPECT_EQ(MergeIntoMaskLum(cv::Mat(5, 5, CV_8UC3)), -1);
}

TEST_F(MaskLum, ConcurrentEnginesShareTheDataSafely) {
  LumCard card;
  ASSERT_TRUE(card.load("genuine-3"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread has an engine of its own, so what they share is the card and the process-wide
    // data. The index t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&card, t] {
      CPatterns own;
      own.uvDullPaper = {0, 0, 0, 1, 25, 0, 0, 1, 0, 0};
      std::vector<cv::Rect> rects;
      for (int i = 0; i < 6; ++i) {
        // The offset t starts each thread at a different operation, so teaching, extracting and
        // reading overlap. Results are ignored on purpose: an extraction that comes before the
        // first sample may rightly fail.
        switch ((t + i) % 4) {
          case 0: own.processNewSampleMaskLum(card.list.get()); break;
          case 1: ExtractMaskLum(own.description); break;
          case 2: GetLumMaskRects(rects); break;
          default: {
            PatternDataRecord r = Record();
            own.process(922, &r, nullptr, nullptr);
          }
        }
      }
    });
  }
  // The join must come before the checks and before the card goes out of scope, since the threads
  // hold a reference to it.
  for (std::thread& t : threads) t.join();
  LockedMaskLum data;
  // Thread 0 begins with a sample and no thread clears the data, so at least one sample must have
  // been counted.
  EXPECT_GT(data->m_statCount, 0);
  EXPECT_FALSE(data->m_maskLumStat.empty());
}

}  // namespace
