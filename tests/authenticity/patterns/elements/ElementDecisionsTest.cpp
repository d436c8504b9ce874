// The decisions of the element checks from their measured values: verdict
// and diagnose tables, teach rules, bounds and the small profile and window
// helpers, one table per check.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/elements/ColorStrip.h"
#include "authenticity/patterns/elements/FluorescentPattern.h"
#include "authenticity/patterns/elements/GhostPhotoUV.h"
#include "authenticity/patterns/elements/IRInvisiblePattern.h"
#include "authenticity/patterns/elements/KeyPointInliers.h"
#include "authenticity/patterns/elements/LinedPattern.h"
#include "authenticity/patterns/elements/Microtext.h"
#include "authenticity/patterns/elements/PhotoChecks.h"
#include "authenticity/patterns/elements/TextLuminiscence.h"
#include "authenticity/patterns/elements/TransPattern.h"
#include "authenticity/patterns/elements/VariablePattern.h"
#include "authenticity/patterns/elements/ElementFixture.h"

namespace {

using namespace patterns;
using elementtest::Desc;
using elementtest::Slot;

// The default threshold depends on how many planes are selected, not on which: three planes give
// 89, two give 56 and one gives 75, so it does not grow with the count. Channels 8 and -1 lie
// outside the known range and select nothing; the empty list then gives -10.
TEST(ColourStripDecision, PlanesAndDefaultThresholds) {
  struct Case {
    int32_t channel;
    std::vector<int32_t> planes;
    int32_t threshold;
  } cases[] = {
      {0, {0, 1, 2}, 89}, {1, {0, 1, 2}, 89}, {2, {2}, 75},    {3, {1}, 75},   {4, {0}, 75},
      {5, {1, 2}, 56},    {6, {0, 2}, 56},    {7, {0, 1}, 56}, {8, {}, -10},   {-1, {}, -10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectColourPlanes(c.channel), c.planes) << c.channel;
    EXPECT_EQ(DefaultStripThreshold(c.planes.size()), c.threshold) << c.channel;
  }
}

TEST(ColourStripDecision, BandRunsAndProfileWindows) {
  // Builds a one-row 8-bit mask from text, a '1' becoming 255, so that the entry numbers expected
  // below can be counted off in the string.
  auto row = [](const std::string& bits) {
    cv::Mat m(1, static_cast<int>(bits.size()), CV_8UC1);
    for (size_t i = 0; i < bits.size(); ++i) m.at<uint8_t>(0, static_cast<int>(i)) = bits[i] == '1' ? 255 : 0;
    return m;
  };
  // Widening moves both ends by a share of the run's length. The ten entries 5 to 14 widened by
  // 0.3 move 3 each way, to 2 and 17. With 0.15 the ends would be 3.5 and 15.5, and the expected 3
  // and 15 show that the fraction is dropped at both ends. In the case of the run at entry 0, the
  // later run has 2 of 34 entries, about 5.9 %, which is enough to replace it.
  struct Run {
    const char* what;
    std::string mask;
    bool single, widen;
    int32_t s, e;
  } runs[] = {
      {"none", "0000000000", true, true, -1, -1},
      {"one run, unwidened", "0001111000", true, false, 3, 6},
      {"one plane widens by 0.3", "0000011111111110000000000000000000", true, true, 2, 17},
      {"planes widen by 0.15", "0000011111111110000000000000000000", false, true, 3, 15},
      // The first run starts at 0: a later one of at least 3 % replaces it.
      {"a run at entry 0 gives way", "1110001100000000000000000000000000", true, false, 6, 7},
      // A run reaching the last entry is taken only when none was chosen.
      {"last-entry run not taken after another", "0001100000000000000000000000001111", true, false, 3, 4},
      {"last-entry run taken alone", "0000000000000000000000000000001111", true, false, 30, 33},
  };
  for (const Run& r : runs) {
    // The ends start at 0, so the -1 pair expected for an empty mask has to be written by the call
    // itself.
    int32_t s = 0, e = 0;
    FindStripRun(row(r.mask), r.single, r.widen, s, e);
    EXPECT_EQ(s, r.s) << r.what;
    EXPECT_EQ(e, r.e) << r.what;
  }
  // In the first profile the marks fill entries 0 to 1 and 20 to 21, which leaves 2 to 19 clear.
  // The expected window is 3 to 18, so one more entry is given up beside each cut run. Without
  // marks nothing is given up.
  struct Window {
    const char* what;
    std::string profile;
    int32_t code, s, e;
  } windows[] = {
      {"leading and trailing runs cut", "1100000000000000000011", 0, 3, 18},
      {"no marks: whole profile", "0000000000", 0, 0, 9},
      {"too narrow", "1111111111", 1, 0, 0},
  };
  for (const Window& w : windows) {
    // The ends go in as well as out: the call expects the full range of the profile and narrows
    // it.
    int32_t s = 0, e = static_cast<int32_t>(w.profile.size()) - 1;
    const int32_t code = FindProfileWindow(row(w.profile), s, e);
    EXPECT_EQ(code, w.code) << w.what;
    // With a nonzero code the ends are not checked, so the zeros in the "too narrow" row promise
    // nothing about them.
    if (code == 0) {
      EXPECT_EQ(s, w.s) << w.what;
      EXPECT_EQ(e, w.e) << w.what;
    }
  }
}

TEST(ColourStripDecision, ColourClasses) {
  // The class depends on the channel as well as the colour: the patch 240, 10, 10 (blue first) is
  // class 0 for channel 2 but class 1 for channel 1. Every patch is uniform, so averaging its
  // pixels cannot alter the colour that is classified.
  struct Case {
    cv::Scalar bgr;
    int32_t channel, klass;
  } cases[] = {
      {{240, 10, 10}, 2, 0}, {{120, 130, 10}, 3, 1}, {{150, 100, 100}, 5, 0},
      {{120, 100, 100}, 2, 2}, {{90, 80, 80}, 2, 1}, {{240, 10, 10}, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyStripColour(cv::Mat(4, 4, CV_8UC3, c.bgr), c.channel), c.klass) << c.bgr << " " << c.channel;
}

TEST(GhostPhotoDecision, KeyPointRescue) {
  // A rescue needs a probability below the threshold but not under the floor, and then enough
  // inliers. It lifts the value exactly to the threshold, never past it: 50 of 70 with 15 inliers
  // becomes 70, and with 14 it stays 50. The rows with 99 inliers show that no count helps below
  // the floor.
  struct Case {
    const char* what;
    float prob;
    int32_t threshold, inliers;
    float after;
    bool asked;
  } cases[] = {
      {"50 of 70 with 15 inliers", 50.0f, 70, 15, 70.0f, true},
      {"50 of 70 with 14 inliers", 50.0f, 70, 14, 50.0f, true},
      {"40 of 70: under the floor of 45", 40.0f, 70, 99, 40.0f, false},
      {"19 of 60: under the floor of 20", 19.0f, 60, 99, 19.0f, false},
      {"30 of 55 with 7 inliers", 30.0f, 55, 7, 55.0f, true},
      {"already above", 80.0f, 70, 0, 80.0f, false},
  };
  for (const Case& c : cases) {
    // Records whether the inlier callback ran. The count must be requested only when it can still
    // change the outcome, so a value under the floor or already above the threshold must leave
    // this false.
    bool asked = false;
    const float after = GhostPhotoRescue(c.prob, c.threshold, [&]() {
      asked = true;
      return c.inliers;
    });
    EXPECT_FLOAT_EQ(after, c.after) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

TEST(GhostPhotoDecision, RescueBoundsTeachAndVerdict) {
  // Both limits step up with the threshold: the floor is 20 at a threshold of 60 but 45 at 65, and
  // the inliers needed are 7 at 59 but 15 at 70. A stricter threshold therefore asks for more on
  // both counts.
  EXPECT_FLOAT_EQ(GhostPhotoRescueFloor(60), 20.0f);
  EXPECT_FLOAT_EQ(GhostPhotoRescueFloor(65), 45.0f);
  EXPECT_EQ(GhostPhotoRescueInliers(59), 7);
  EXPECT_EQ(GhostPhotoRescueInliers(70), 15);
  // A miss has diagnose 22 either way; the critical flag only turns result 2 into 0. Teaching
  // stores the unrounded 62.5, while the verdict compares against the integer 62, so the value
  // just taught passes its own check. Without a stored threshold teaching adds no key, which keeps
  // the check passing.
  struct Case {
    const char* what;
    const char* desc;
    float prob;
    bool teach;
    uint16_t result, diagnose;
    double threshAfter;  // -1: absent
  } cases[] = {
      {"no threshold passes", R"({})", 3.0f, false, 1, 1, -1},
      {"no threshold, teach writes nothing", R"({})", 3.0f, true, 1, 1, -1},
      {"teach 62.5 reads back as 62", R"({"threshOk":80})", 62.5f, true, 1, 1, 62.5},
      {"below, not critical", R"({"threshOk":70})", 50.0f, false, 2, 22, 70},
      {"below, critical", R"({"threshOk":70,"criticalFlag":true})", 50.0f, false, 0, 22, 70},
      {"lifted to the threshold", R"({"threshOk":70})", 70.0f, false, 1, 1, 70},
  };
  for (const Case& c : cases) {
    // Parsed anew for each case because teaching writes into the description.
    Json::Value desc = Desc(c.desc);
    Slot slot;
    GhostPhotoVerdict(c.prob, desc, c.teach, slot.element);
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    if (c.threshAfter < 0) {
      EXPECT_FALSE(desc.isMember("threshOk")) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(desc["threshOk"].asDouble(), c.threshAfter) << c.what;
    }
  }
}

TEST(FluorescentDecision, TenPercentBoundAndShapeScore) {
  // Area and shape score must both reach their limits, and reaching a limit exactly is enough. The
  // area bound is rounded: a tenth of 1005 is 100.5, which becomes 101, so 100 pixels fail there
  // although they pass for a total of 1000.
  struct Case {
    const char* what;
    int64_t b, total;
    float score, threshold;
    uint16_t result, diagnose;
  } cases[] = {
      {"exactly a tenth", 100, 1000, 0.7f, 0.6f, 1, 1},
      {"one pixel less", 99, 1000, 0.7f, 0.6f, 0, 22},
      {"rounded bound of 1005 pixels is 101", 100, 1005, 0.7f, 0.6f, 0, 22},
      {"area enough but no blob matches", 500, 1000, 0.3f, 0.6f, 0, 22},
      {"blob exactly at the threshold", 500, 1000, 0.6f, 0.6f, 1, 1},
  };
  for (const Case& c : cases) {
    Slot slot;
    FluorescentVerdict(c.b, c.total, c.score, c.threshold, slot.element);
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 34) << c.what;
  }
}

TEST(FluorescentDecision, BlobMatchOnlyRaisesTheScore) {
  // Reference and mask hold the same 30 by 25 rectangle at different places in images of different
  // sizes, so a high score shows that the match goes by shape and not by position.
  cv::Mat reference = cv::Mat::zeros(80, 80, CV_8UC1);
  cv::rectangle(reference, cv::Rect(20, 20, 30, 25), cv::Scalar(255), cv::FILLED);
  cv::Mat mask = cv::Mat::zeros(60, 60, CV_8UC1);
  cv::rectangle(mask, cv::Rect(10, 10, 30, 25), cv::Scalar(255), cv::FILLED);
  cv::rectangle(mask, cv::Rect(5, 50, 8, 5), cv::Scalar(255), cv::FILLED);  // small: skipped
  struct Case {
    float start;
    bool raised;
  } cases[] = {{0.0f, true}, {0.99f, true}, {1.5f, false}};
  // The score is both input and output, holding the best match so far. The equal shapes must beat
  // even 0.99, while a start of 1.5 is out of reach and must come back unchanged. The return code
  // is 0 in both situations, so it does not tell whether the score rose.
  for (const Case& c : cases) {
    float score = c.start;
    EXPECT_EQ(FindBestBlobMatch(reference, mask, score), 0);
    if (c.raised) {
      EXPECT_GT(score, c.start) << c.start;
    } else {
      EXPECT_FLOAT_EQ(score, c.start);
    }
  }
}

TEST(IRInvisibleDecision, PresenceVerdicts) {
  // A pass needs the infrared value pi strictly below the threshold t: 20 against 40 passes, 60
  // against 60 does not. That is also why a threshold of 0 can never pass. Among the failures,
  // glare is tested ahead of diagnose 5. Only the critical row changes the light index, to 24.
  struct Case {
    const char* what;
    float pi, pw;
    int32_t t;
    bool glare, critical;
    uint16_t result, diagnose;
    uint32_t light;
  } cases[] = {
      {"absent under IR, present under white", 20, 80, 40, false, false, 1, 1, 6},
      {"teach 40 -> 60 with 0.6 and 0.8: diagnose 5", 60, 80, 60, false, false, 0, 5, 6},
      {"glare before diagnose 5", 45, 80, 40, true, false, 0, 33, 6},
      {"no threshold never passes", 5, 50, 0, false, false, 0, 5, 6},
      {"present under IR, not critical", 90, 80, 40, false, false, 2, 22, 6},
      {"present under IR, critical", 90, 80, 40, false, true, 0, 22, 24},
  };
  for (const Case& c : cases) {
    Slot slot;
    // Set before the call so that the rows expecting 6 prove the verdict leaves the light alone.
    slot.element.LightIndex = 6;
    IRPresenceVerdict(c.pi, c.pw, c.t, c.glare, c.critical, slot.element);
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(slot.element.LightIndex, c.light) << c.what;
  }
}

TEST(IRInvisibleDecision, TeachRaisesTheThresholdToThePresence) {
  // Being higher than the stored threshold is not enough to replace it: a presence of 50 leaves 40
  // in place, while 60 takes over. Where no threshold is stored, the presence is written as it is,
  // fraction included.
  struct Case {
    const char* desc;
    float pi;
    double after;
  } cases[] = {{R"({"threshOk":40})", 60.0f, 60.0}, {R"({"threshOk":40})", 50.0f, 40.0}, {R"({})", 10.5f, 10.5}};
  for (const Case& c : cases) {
    Json::Value desc = Desc(c.desc);
    IRPresenceTeach(c.pi, desc);
    EXPECT_DOUBLE_EQ(desc["threshOk"].asDouble(), c.after) << c.desc << " " << c.pi;
  }
  // Taught 40 -> 60 with an infrared presence of 0.6 and a white one of 0.8: diagnose 5.
  Json::Value desc = Desc(R"({"threshOk":40})");
  // The presence just taught becomes the threshold, and since a pass must lie strictly below it,
  // the same measurement cannot pass afterwards.
  IRPresenceTeach(100.0f * 0.6f, desc);
  Slot slot;
  IRPresenceVerdict(100.0f * 0.6f, 100.0f * 0.8f, desc["threshOk"].asInt(), false, false, slot.element);
  EXPECT_EQ(desc["threshOk"].asInt(), 60);
  EXPECT_EQ(slot.diagnose(), 5);
}

TEST(IRInvisibleDecision, PathChoice) {
  // The overlap is measured against the search area, not the portrait. A portrait starting at x =
  // 50 covers 50 x 40 = 2000 of the 4000 search pixels, exactly half, which is enough; at x = 51
  // it covers 1960, which is not. The 20 by 20 window inside the portrait counts fully, though it
  // is only a hundredth of the portrait's area.
  struct Case {
    const char* what;
    cv::Rect search, portrait;
    bool photo;
  } cases[] = {
      {"exactly half on the portrait", {0, 0, 100, 40}, {50, 0, 200, 200}, true},
      {"a little less than half", {0, 0, 100, 40}, {51, 0, 200, 200}, false},
      {"inside the portrait", {60, 10, 20, 20}, {50, 0, 200, 200}, true},
      {"no portrait", {0, 0, 100, 40}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IRTakesPhotoPath(c.search, c.portrait), c.photo) << c.what;
}

TEST(IRInvisibleDecision, SymbolRowVerdicts) {
  // Each failing row spoils one value of the continuous row, so every limit is seen to act alone.
  // The percentage is written only for the bad step across the edge, as what remains of the share:
  // 0.25 gives 100 - 25 = 75. Elsewhere it stays 0, even for a row that passes.
  struct Case {
    const char* what;
    SymbolRowMeasure m;
    uint16_t result, diagnose;
    uint32_t percent;
  } cases[] = {
      {"continuous row", {false, 0, 5, 10, 1}, 1, 1, 0},
      {"step difference of exactly 5 %", {false, 0, 5, 10, 5}, 0, 110, 0},
      {"phase error", {false, 0, 20, 10, 1}, 0, 110, 0},
      {"height error", {false, 0, 5, 30, 1}, 0, 110, 0},
      {"bad step across the edge", {true, 0.25f, 5, 10, 1}, 0, 110, 75},
  };
  for (const Case& c : cases) {
    Slot slot;
    IRSymbolRowVerdict(c.m, slot.element);
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(slot.element.PercentValue, c.percent) << c.what;
  }
}

TEST(IRInvisibleDecision, StepEstimateAndRobustMean) {
  // The plain mean of the first list would be 20; the outlier 50 has to be dropped to get 10. In
  // the second list nothing lies beyond the limit of 20, so all three values count.
  EXPECT_FLOAT_EQ(RobustMean({10, 10, 10, 50}, 3), 10.0f);
  EXPECT_FLOAT_EQ(RobustMean({1, 2, 3}, 20), 2.0f);
  std::vector<cv::Point2f> row;
  for (int i = 0; i < 8; ++i) row.emplace_back(10.0f + 21.0f * i, 5.0f);
  // The step goes in as a first guess and comes out refined: the points are 21 apart, and a guess
  // of 20 must be corrected. A zero guess is refused with -1.
  cv::Point2f s(20.0f, 0.0f), phase;
  ASSERT_EQ(EstimatePatternStep(row, {200.0f, 5.0f}, s, phase), 0);
  EXPECT_NEAR(s.x, 21.0f, 1e-4);
  EXPECT_NEAR(s.y, 0.0f, 1e-4);
  cv::Point2f zero(0.0f, 0.0f);
  EXPECT_EQ(EstimatePatternStep(row, {200.0f, 5.0f}, zero, phase), -1);
  // Peaks of a profile come back sorted, a quarter-step band cleared around each.
  cv::Mat profile = cv::Mat::zeros(1, 100, CV_32F);
  for (int x : {80, 20, 50}) profile.at<float>(0, x) = 0.9f;
  std::vector<cv::Point2f> peaks;
  ASSERT_EQ(FindPatternPeaks(profile, 20, {0, 0}, {1, 0}, peaks), 0);
  // Fatal on purpose, since the lines after it index into the vector.
  ASSERT_EQ(peaks.size(), 3u);
  // The coordinate is one more than the profile entry: the peak at entry 20 is reported at 21, the
  // one at 80 at 81.
  EXPECT_FLOAT_EQ(peaks[0].x, 21.0f);
  EXPECT_FLOAT_EQ(peaks[2].x, 81.0f);
  EXPECT_EQ(FindPatternPeaks(cv::Mat::zeros(1, 10, CV_32F), 20, {0, 0}, {0, 0}, peaks), -1);
}

TEST(LinedDecision, CreditsGapsAndVerdicts) {
  // Counting slightly too few lines still earns full credit: 8 of 10 gives 1, but 7 of 10 drops to
  // the plain ratio 0.7. Surplus lines cost their share, so 12 of 10 gives 1 - 2/10 = 0.8, and 21
  // of 10 would fall below zero and is held at 0. An expected count of 0 also gives 0.
  struct Credit {
    int32_t k, a;
    double credit;
  } credits[] = {{9, 10, 1.0}, {8, 10, 1.0}, {10, 10, 1.0}, {12, 10, 0.8}, {7, 10, 0.7}, {21, 10, 0.0}, {3, 0, 0.0}};
  for (const Credit& c : credits) EXPECT_DOUBLE_EQ(LinedStripCredit(c.k, c.a), c.credit) << c.k << " of " << c.a;
  // 14 lines by the wide bounds, 10 by the narrow ones: k = (14 + 10) / 2.
  std::vector<int32_t> gaps{500};
  for (int i = 0; i < 10; ++i) gaps.insert(gaps.end(), {800, 800});
  for (int i = 0; i < 4; ++i) gaps.insert(gaps.end(), {1800, 1800});
  const float mm = 10.0f;
  // Two gaps make one line. The narrow bounds, 750 to 1500, admit the twenty gaps of 800 and give
  // 10; the wide ones, 500 to 2000, also admit the eight of 1800 and give 14. The mean of 12 then
  // loses credit as a surplus.
  const int32_t wide = CountLineGaps(gaps, 50 * mm, 200 * mm), narrow = CountLineGaps(gaps, 75 * mm, 150 * mm);
  EXPECT_EQ(wide, 14);
  EXPECT_EQ(narrow, 10);
  EXPECT_DOUBLE_EQ(LinedStripCredit((wide + narrow) / 2, 10), 0.8);

  // A near miss (72 of 80) has diagnose 5 and a clear one (69 of 80) has 22. A value of -1 stands
  // for too few strips and keeps result 2 even when the check is critical, because nothing was
  // measured that could fail it.
  struct Verdict {
    const char* what;
    int32_t p, t;
    bool critical;
    uint16_t result, diagnose;
  } verdicts[] = {
      {"above", 81, 80, false, 1, 1},     {"72 of 80", 72, 80, false, 2, 5}, {"69 of 80", 69, 80, false, 2, 22},
      {"69 of 80 critical", 69, 80, true, 0, 22}, {"too few strips", -1, 80, true, 2, 5},
      {"teach 90 -> 74 with 75", 75, 74, false, 1, 1},
  };
  for (const Verdict& v : verdicts) {
    Slot slot;
    LinedPatternVerdict(v.p, v.t, v.critical, slot.element);
    EXPECT_EQ(slot.result(), v.result) << v.what;
    EXPECT_EQ(slot.diagnose(), v.diagnose) << v.what;
  }
}

TEST(LinedDecision, EdgeDetectorOnProfiles) {
  LineEdgeDetector d;
  // The two refusals differ: -1 is for a matrix that is neither one row nor one column, -2 for a
  // proper profile without any edges.
  EXPECT_EQ(d.detect(cv::Mat::zeros(2, 5, CV_32F), 0.0f), -1);
  EXPECT_EQ(d.detect(cv::Mat::zeros(1, 40, CV_32F), 0.0f), -2);
  // Three bright lines three pixels wide on 0, every 10 pixels.
  cv::Mat profile = cv::Mat::zeros(1, 40, CV_32F);
  for (int line : {5, 15, 25})
    for (int x = line; x < line + 3; ++x) profile.at<float>(0, x) = 200.0f;
  // The walk starts at the first falling edge: the first line's rising edge
  // is not an edge; each run of the derivative gives its weighted middle.
  ASSERT_EQ(d.detect(profile, 0.0f), 0);
  // An edge lies halfway between the two entries where the value changes: the first line covers
  // entries 5 to 7, so its falling edge is at 7.5, and the next line rises between 14 and 15, at
  // 14.5.
  EXPECT_EQ(d.positions, (std::vector<float>{7.5f, 14.5f, 17.5f, 24.5f, 27.5f}));
  // Gaps are in hundredths of an entry, and the first is measured from the start of the profile:
  // 7.5 gives 750, then 14.5 - 7.5 gives 700. There are as many gaps as positions, but one middle
  // value fewer, as those lie between neighbouring edges.
  EXPECT_EQ(d.gaps, (std::vector<int32_t>{750, 700, 300, 700, 300}));
  EXPECT_EQ(d.midValues.size(), 4u);
  // A column profile reads like a row.
  LineEdgeDetector column;
  ASSERT_EQ(column.detect(profile.t(), 0.0f), 0);
  EXPECT_EQ(column.gaps, d.gaps);
}

TEST(MicrotextDecision, ThresholdGrowsWithTheArea) {
  // The threshold is 25 per unit of area, scaled by the square of the ratio of r to desc. For 20 x
  // 10 at equal values this is 200 x 25 = 5000; at 36000 to 40000 the ratio is 0.9, and 5000 x
  // 0.81 = 4050.
  struct Case {
    int32_t w, h, r, desc, threshold;
  } cases[] = {
      {20, 10, 36000, 40000, 4050}, {20, 10, 40000, 40000, 5000}, {1, 1, 35000, 35000, 25}, {2, 2, 20000, 40000, 25},
  };
  for (const Case& c : cases) EXPECT_EQ(MicrotextThreshold(c.w, c.h, c.r, c.desc), c.threshold) << c.r;
}

TEST(PhotoDecision, CorrelationLimitAndHaloKernel) {
  EXPECT_FALSE(PhotoCorrelationReported(0.89f));
  EXPECT_TRUE(PhotoCorrelationReported(0.8901f));
  // Shows why the limit is compared as a float: the smallest reported value here truncates to 89,
  // the same whole percentage as the limit that is not reported.
  EXPECT_EQ(static_cast<int32_t>(0.8901f * 100.0f), 89);
  // The sizes are all odd, which gives the kernel a centre pixel. They do not simply grow with
  // ppm: 0 and 1500 both give 7, while 2000 gives 3.
  struct Kernel {
    int32_t ppm, k;
  } kernels[] = {{1500, 7}, {2000, 3}, {4000, 5}, {11811, 11}, {0, 7}};
  for (const Kernel& k : kernels) EXPECT_EQ(CPhotoHalo::kernelSize(k.ppm), k.k) << k.ppm;
}

TEST(TextColourDecision, HueDistanceAndProbability) {
  // Distance is taken the short way round the circle, so 10 and 350 are 20 apart, not 340. The
  // probability is all or nothing, and the tolerance never drops below 60: a disp of 0 still
  // accepts a distance of 60 and rejects 61, while a disp of 90 accepts 80.
  struct Case {
    int32_t hue, disp, measured, d, prob;
  } cases[] = {
      {10, 5, 350, 20, 100}, {120, 30, 200, 80, 0}, {120, 90, 200, 80, 100}, {0, 0, 300, 60, 100}, {0, 0, 299, 61, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HueDistance(c.hue, c.measured), c.d) << c.hue << " " << c.measured;
    EXPECT_EQ(HueProbability(c.hue, c.disp, c.measured), c.prob) << c.hue << " " << c.measured;
  }
}

TEST(TransmittedDecision, Verdicts) {
  // Low contrast overrides even a value of 90, and its diagnose depends on the light: 23 under 64,
  // 5 under 32. Without it, a near miss such as 55 of 60 gets result 0 although it is not
  // critical, whereas the lower 49 gets 2 unless the critical flag or glare makes it 0.
  struct Case {
    const char* what;
    float p, t;
    bool lowContrast, glare, critical;
    uint32_t light;
    uint16_t result, diagnose;
  } cases[] = {
      {"0.65 of 60 passes", 65, 60, false, false, false, 32, 1, 1},
      {"0.55 of 60", 55, 60, false, false, false, 32, 0, 5},
      {"0.49 of 60", 49, 60, false, false, false, 32, 2, 22},
      {"0.49 of 60 critical", 49, 60, false, false, true, 32, 0, 22},
      {"0.49 of 60 with glare", 49, 60, false, true, false, 64, 0, 33},
      {"low contrast under light 64", 90, 60, true, false, false, 64, 0, 23},
      {"low contrast under light 32", 90, 60, true, false, false, 32, 0, 5},
      {"teach 0.75 -> 74", 75, 74, false, false, false, 32, 1, 1},
  };
  for (const Case& c : cases) {
    Slot slot;
    // The light is an input to this verdict, so it has to be set before the call.
    slot.element.LightIndex = c.light;
    TransPatternVerdict(c.p, c.t, c.lowContrast, c.glare, c.critical, slot.element);
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
  }
}

TEST(VariableDecision, ShareVerdicts) {
  // Reaching the threshold exactly passes. Low resolution excuses only a share that comes close:
  // at 11811 a share of 1.5 returns an error code and leaves the slot at result 2 and diagnose 0,
  // but 0.5 still fails outright. At 12000 the same 1.5 is a real failure.
  struct Case {
    const char* what;
    double a, threshold;
    int32_t resolution, code;
    uint16_t result, diagnose;
  } cases[] = {
      {"enough", 3.0, 3.0, 11811, 0, 1, 1},
      {"0.5 % below the threshold", 0.5, 3.0, 11811, 0, 0, 22},
      {"1.5 % at low resolution: no verdict", 1.5, 3.0, 11811, -17023, 2, 0},
      {"1.5 % at full resolution fails", 1.5, 3.0, 12000, 0, 0, 22},
  };
  for (const Case& c : cases) {
    Slot slot;
    EXPECT_EQ(VariablePatternVerdict(c.a, c.threshold, c.resolution, slot.element), c.code) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
  }
}

TEST(VariableDecision, HueWindows) {
  // Hue-plane values of OpenCV's 0-179 scale in and out of each window.
  struct Case {
    const char* what;
    int32_t hue, disp;
    bool wrapped;
    std::vector<std::pair<uint8_t, bool>> values;  // value, inside
  } cases[] = {
      {"350 +- 20 wraps", 350, 20, true, {{166, true}, {179, true}, {4, true}, {5, false}, {165, false}, {90, false}}},
      {"120 +- 20", 120, 20, false, {{50, true}, {70, true}, {49, false}, {71, false}}},
      {"10 +- 20 wraps below 0", 10, 20, true, {{0, true}, {14, true}, {15, false}, {176, true}, {175, false}, {170, false}}},
  };
  for (const Case& c : cases) {
    cv::Mat plane(1, static_cast<int>(c.values.size()), CV_8UC1);
    for (size_t i = 0; i < c.values.size(); ++i) plane.at<uint8_t>(0, static_cast<int>(i)) = c.values[i].first;
    bool wrapped = false;
    // The plane is overwritten in place with a mask. A hue of 0 inside the window must therefore
    // come out nonzero, which the "wraps below 0" case checks.
    ApplyHueWindow(plane, c.hue, c.disp, wrapped);
    EXPECT_EQ(wrapped, c.wrapped) << c.what;
    // The expected side is read from the table because the plane no longer holds the hues. The
    // unary plus makes the 8-bit value print as a number instead of a character.
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(plane.at<uint8_t>(0, static_cast<int>(i)) != 0, c.values[i].second)
          << c.what << " value " << +c.values[i].first;
  }
}

TEST(KeyPointInlierParameters, ClipLimitAndShiftLimits) {
  // A missing checkColor counts as true; only an explicit false raises the limit to 4.
  EXPECT_DOUBLE_EQ(KeyPointInlierClipLimit(Desc(R"({})")), 3.0);
  EXPECT_DOUBLE_EQ(KeyPointInlierClipLimit(Desc(R"({"checkColor":true})")), 3.0);
  EXPECT_DOUBLE_EQ(KeyPointInlierClipLimit(Desc(R"({"checkColor":false})")), 4.0);
  // The matrix has 40 rows and 300 columns, and both axes get limits of 40, so the long side does
  // not widen the horizontal range. The trailing space in the string is part of the expected
  // value.
  const Json::Value p = KeyPointInlierShiftParameters(cv::Mat::zeros(40, 300, CV_8UC1));
  EXPECT_EQ(p["shiftLimits"].asString(), "-40,-40,40,40 ");
  EXPECT_TRUE(p["hdPattern"].asBool());
  EXPECT_DOUBLE_EQ(p["deltaShiftX"].asDouble(), 20.0);
  EXPECT_DOUBLE_EQ(p["deltaShiftY"].asDouble(), 20.0);
  EXPECT_EQ(KeyPointInlierMatchLimit(), 100u);
}

}  // namespace
