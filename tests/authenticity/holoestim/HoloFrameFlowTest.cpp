// The module over rendered frame series: a hologram area whose hue turns
// with the tilt, a static copy seen from varied directions, glare, a jump in
// lightness, and the areas, lights, resolutions and offsets of the frames.
#include "authenticity/holoestim/HoloEstimFixtures.h"

namespace holoestimtest {
namespace {

const cv::Size kPage(428, 270);           // 85.6 x 54 mm at 5 pixels per millimetre
const cv::Rect kArea(200, 60, 200, 100);  // the hologram area, top-down page pixels
const cv::Size kDoc(856, 540);            // the document in the camera frame
// This size has to match the one fill() gives to viewCorners, since the corner positions are in
// pixels of that full frame and not of the page image.
const char* kFullFrame = R"({"originalImageSize": {"w": 1280, "h": 720}})";

// The page height goes to relRect because the description's rectangles have their upper edge
// numerically above the lower one, while kArea counts rows downwards. Field type 209 is the
// hologram area, numbered 7 here; type 201 is the portrait.
Json::Value oneArea(const cv::Rect& area = kArea, const cv::Size& page = kPage) {
  return describe({{201, 1, relRect(cv::Rect(20, 60, 100, 130), page.height)},
                   {209, 7, relRect(area, page.height)}});
}

// A frame of the card seen by a camera at the tilt and azimuth.
void fill(Page& page, const cv::Mat& image, const Json::Value& description, double tilt, double azimuth,
          int ppm = kPpm, uint32_t light = kWhite) {
  page.addImage(image, light, ppm);
  page.addDescription(description);
  page.addPositionOf(kDoc, viewCorners(tilt, azimuth, kDoc, cv::Size(1280, 720)));
}

// The card after the k-th check frame of the colour-change series: one more
// stretch of 19 columns of a three-row band shows a colour whose hue turns
// with the view.
cv::Mat colourChangeCard(int k) {
  const cv::Vec3b neutral = hls(20, 140, 40);
  cv::Mat c = card(kPage, kArea, neutral);
  if (k > 0) {
    // Stretches lie side by side: k = 1 covers columns 200 to 218 and k = 10 covers 371 to 389,
    // still inside the area, which ends before column 400. Each card shows only its own stretch,
    // so a growing percentage can come only from what the module accumulates over the frames.
    const cv::Rect stretch(kArea.x + 19 * (k - 1), kArea.y + 40, 19, 3);
    // OpenCV's 8-bit hue runs from 0 to 179, hence the modulo. The series used here goes from 68
    // at k = 1 to 140 at k = 10 and does not wrap.
    const cv::Vec3b colour = hls((60 + 8 * k) % 180, 128, 255);
    c(stretch).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
  }
  return c;
}

// Frame 0 is the plain card and becomes the reference; each later frame adds 19 x 3 = 57 coloured
// pixels out of the band's 200 x 3 = 600. For k = 10 that gives 568 x 100 / 600 = 94.7, rounded to
// 95, which passes 90 and confirms the element.
TEST_F(EstimationTest, TurningHueConfirmedAfterTenFramesAtNinetyFivePercent) {
  lend();
  const Json::Value description = oneArea();
  // Percent after each check: round((57 k - 2) x 100 / 600); the verdict is
  // uncertain until it reaches 90.
  struct Step {
    int k;
    int percent;
    int verdict;
  } steps[] = {{1, 9, 0}, {2, 19, 5}, {5, 47, 5}, {9, 85, 5}, {10, 95, 1}};
  int k = 0;
  for (const Step& s : steps) {
    // The counter lives outside the step loop, so frames run on without a gap: the first step
    // feeds frames 0 and 1, the step for k = 5 feeds 3, 4 and 5.
    for (; k <= s.k; ++k) {
      Page page;
      fill(page, colourChangeCard(k), description, 3.0 * k, 30.0 * k);
      // Only the first frame carries the full image size; the module keeps it for the frames that
      // follow.
      ASSERT_EQ(feed(page, k == 0 ? kFullFrame : nullptr), 0) << k;
    }
    ASSERT_EQ(module.elementStates().size(), 1u);
    EXPECT_EQ(module.elementStates()[0].percent, s.percent) << s.k;
    EXPECT_EQ(module.elementStates()[0].verdict, s.verdict) << s.k;
    // The reference frame counts too, so the track is one longer than the number of check frames.
    EXPECT_EQ(module.elementStates()[0].trackCount, s.k + 1);
    // Nothing is handed out while the verdict is open; the confirming frame itself delivers the
    // result.
    if (s.verdict != 1) EXPECT_EQ(output, nullptr) << s.k;
  }
  const TAuthenticityCheckResult* check = checkOf(output);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Type, 0x80000);
  EXPECT_EQ(check->Result, 1);
  ASSERT_EQ(check->Count, 1);
  const TAuthenticityImageElement& e = elementOf(check, 0);
  EXPECT_EQ(+e.ElementResult, 1);
  EXPECT_EQ(+e.ElementDiagnose, 1);
  EXPECT_EQ(+e.PercentValue, 95u);
  EXPECT_EQ(+e.LightIndex, 6u);
  EXPECT_EQ(+e.ElementType, 0);
  const TRect area = e.Area;
  EXPECT_EQ(area.left, 200);
  EXPECT_EQ(area.top, 60);
  EXPECT_EQ(area.right, 400);
  EXPECT_EQ(area.bottom, 160);
  ASSERT_TRUE(e.HasEtalonImage());
  ASSERT_TRUE(e.HasImage());
  EXPECT_EQ(+e.EtalonImage.bmi->bmiHeader.biWidth, 200);
  EXPECT_EQ(+e.EtalonImage.bmi->bmiHeader.biXPelsPerMeter, 5000);
  // The document's detection is over: the next frame starts a new one.
  EXPECT_FALSE(module.documentStarted());
  EXPECT_FALSE(module.resultPending());
  // What went to the caller: a context image per exported frame and the
  // element's entry.
  EXPECT_EQ(frames.size(), 11u);
  // The exported image is the area with half its size added on each side, cut at the page edge.
  // Columns run from 200 - 100 = 100 to 500, cut to 428, giving 328; rows run from 10 to 210,
  // giving 200. The area therefore starts at (100, 50) inside it.
  EXPECT_EQ(frames.at(0).size(), cv::Size(328, 200));
  EXPECT_EQ(element["colorChangeConfirmed"], true);
  EXPECT_EQ(element["colorChangePercent"], 95);
  EXPECT_EQ(element["resolution"], 5000);
  EXPECT_EQ(element["holoRectInArea"], (nlohmann::json{{"x", 100}, {"y", 50}, {"width", 200}, {"height", 100}}));
  // Here y is measured from the bottom of the page to the lower edge of the area: 270 - 160 = 110.
  // The element's Area above counts from the top.
  EXPECT_EQ(element["colorChangeRect"], (nlohmann::json{{"x", 200}, {"y", 110}, {"width", 200}, {"height", 100}}));
}

// A static copy of the area: no colour change at any view. Whether it is
// called absent depends on how many directions were seen.
TEST_F(EstimationTest, StaticAreaAbsentOnlyWhenTheViewsWereVaried) {
  const cv::Size page(200, 120);
  const cv::Rect area(50, 30, 100, 50);
  const Json::Value description = oneArea(area, page);
  const cv::Mat image = card(page, area, hls(20, 140, 40));
  struct Case {
    const char* name;
    int lastColumnTilts;  // tilt steps seen in the fifth azimuth direction
    int coverage;
    // The first case ends on its last distinct view: one starting view plus 5 x 6 makes 31. The
    // second has only 1 + 4 x 6 + 3 = 28 views and stays at 90 percent coverage, so the area is
    // called absent only at frame 600.
    int framesUntilAbsent;
  } cases[] = {{"five directions, six tilts each", 6, 100, 31}, {"one direction short of three tilts", 3, 90, 600}};
  for (const Case& c : cases) {
    CHoloEstimation m;
    ASSERT_EQ(m.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<std::pair<double, double>> views = {{0.0, 10.0}};
    const double azimuths[] = {10, 70, 130, 190, 250};
    for (int a = 0; a < 5; ++a)
      for (int t = 1; t <= (a == 4 ? c.lastColumnTilts : 6); ++t) views.emplace_back(5.0 * t, azimuths[a]);
    TResultContainerList* out = nullptr;
    int frame = 0;
    for (; frame < c.framesUntilAbsent; ++frame) {
      Page p;
      // Once the list of views is used up, the last one repeats, so further frames add to the
      // frame count but not to the coverage.
      const auto& v = views[std::min<size_t>(frame, views.size() - 1)];
      fill(p, image, description, v.first, v.second);
      out = nullptr;
      ASSERT_EQ(m.process(2657, p.list(), frame == 0 ? kFullFrame : nullptr, &out, nullptr), 0) << c.name;
      // Checking each earlier frame pins the decision to the exact frame rather than to some point
      // before it.
      if (frame + 1 < c.framesUntilAbsent) {
        ASSERT_EQ(m.elementStates().at(0).verdict, 0) << c.name << " frame " << frame;
      }
    }
    EXPECT_EQ(m.coveragePercent(), c.coverage) << c.name;
    EXPECT_EQ(m.elementStates().at(0).verdict, 100) << c.name;
    EXPECT_EQ(m.elementStates().at(0).percent, 0) << c.name;
    // With full coverage the verdict is reached but held back until command 2654 asks for it. In
    // the other case the 600th frame has already published the result, so no request is made.
    if (c.coverage == 100) {
      // Decided, but the element is not confirmed: the result waits.
      EXPECT_EQ(out, nullptr) << c.name;
      ASSERT_EQ(m.process(2654, nullptr, nullptr, &out, nullptr), 0);
    }
    const TAuthenticityCheckResult* check = checkOf(out);
    ASSERT_NE(check, nullptr) << c.name;
    EXPECT_EQ(+elementOf(check, 0).ElementDiagnose, 100) << c.name;
    // An area judged absent has diagnose 100, yet the overall check stays at 2 and does not become
    // a failure.
    EXPECT_EQ(check->Result, 2) << c.name;
  }
}

// A page with a bright block in the area whose glare mask covers about 18 %
// of the area: too much for a reference, not too much for a check.
cv::Mat glareCard() {
  cv::Mat c = card(kPage, kArea, hls(20, 140, 40));
  // The block alone is 51 x 51 = 2601 of the area's 20000 pixels, or 13 percent; the glare mask
  // comes out larger than the block it is built from.
  c(cv::Rect(kArea.x + 60, kArea.y + 25, 51, 51)).setTo(cv::Scalar(255, 255, 255));
  return c;
}

TEST_F(EstimationTest, GlareRefusedAsReferenceButAnalysedAsCheck) {
  cv::Mat grey;
  cv::cvtColor(glareCard()(kArea), grey, cv::COLOR_BGR2GRAY);
  // The test measures its own premise first: the card must fall between 15 and 20 percent, or the
  // frames below would not tell the reference rule from the check rule.
  const double covered = cv::countNonZero(choloestimation::makeGlareMask(grey, 5, 5)) * 100.0 / grey.total();
  ASSERT_GT(covered, 15.0);
  ASSERT_LT(covered, 20.0);

  lend();
  const Json::Value description = oneArea();
  const cv::Mat frames3[3] = {glareCard(), colourChangeCard(0), glareCard()};
  // The first glare frame is refused as a reference and leaves the track at 0, the plain card
  // becomes the reference, and the same glare card then counts as a check.
  const int tracks[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    Page page;
    fill(page, frames3[i], description, 0, 0);
    ASSERT_EQ(feed(page), 0);
    EXPECT_EQ(module.elementStates()[0].trackCount, tracks[i]) << i;
  }
  EXPECT_FALSE(element.contains("glaresInHoloArea"));
  EXPECT_EQ(+module.records()[0].ElementResult, 2);
}

TEST_F(EstimationTest, AreaNeverFreeOfGlareIsGivenUp) {
  const Json::Value description = oneArea();
  // Lightness 255 makes the whole area white, so no frame can serve as a reference.
  cv::Mat bright = card(kPage, kArea, hls(0, 255, 0));
  // The loop runs 101 times: the first 100 frames must stay silent, and the one with i = 100 gives
  // the area up and publishes Result 0.
  for (int i = 0; i <= 100; ++i) {
    Page page;
    fill(page, bright, description, 0, 0);
    ASSERT_EQ(feed(page), 0);
    if (i < 100) ASSERT_EQ(output, nullptr) << i;
  }
  EXPECT_TRUE(module.elementStates()[0].givenUp);
  const TAuthenticityCheckResult* check = checkOf(output);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(+elementOf(check, 0).ElementResult, 0);
  EXPECT_EQ(+elementOf(check, 0).ElementDiagnose, 0);
  EXPECT_EQ(check->Result, 0);
}

TEST_F(EstimationTest, MuchBrighterFrameResetsTheVerdictButKeepsThePercent) {
  const Json::Value description = oneArea();
  cv::Mat dark = card(kPage, kArea, hls(20, 40, 40));
  cv::Mat coloured = dark.clone();
  const cv::Vec3b colour = hls(100, 128, 255);
  // 100 of the band's 200 columns are coloured, which is where the 50 percent below comes from.
  coloured(cv::Rect(kArea.x, kArea.y + 40, 100, 3)).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
  cv::Mat brighter = card(kPage, kArea, hls(20, 170, 40));
  const cv::Mat series[3] = {dark, coloured, brighter};
  // The second frame raises the verdict to 5; the third jumps from lightness 40 to 170 and sets it
  // back to 0, while the percentage already reached survives.
  const int verdicts[3] = {0, 5, 0};
  for (int i = 0; i < 3; ++i) {
    Page page;
    fill(page, series[i], description, 0, 0);
    ASSERT_EQ(feed(page), 0);
    EXPECT_EQ(module.elementStates()[0].verdict, verdicts[i]) << i;
  }
  EXPECT_EQ(module.elementStates()[0].percent, 50);
  TResultContainerList* out = nullptr;
  // No frame has decided the element, so the result has to be requested; it then carries diagnose
  // 0 together with the kept 50 percent.
  ASSERT_EQ(module.process(2654, nullptr, nullptr, &out, nullptr), 0);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(+elementOf(check, 0).ElementDiagnose, 0);
  EXPECT_EQ(+elementOf(check, 0).PercentValue, 50u);
}

// Distance is taken between centres. In the first case area 3 is centred at (30, 35) mm, about 15
// mm from the portrait, while areas 2 and 4 are some 50 mm away or more. In the second, areas 5
// and 6 are both 20 mm away and the one listed first wins. A portrait of zero width is not used,
// so all the areas stay, and an area whose lower edge is 0 is dropped.
TEST_F(EstimationTest, AreaNearestThePortraitIsKept) {
  // Rectangles in 1e-9 m: left, upper, right, lower.
  const std::string portrait = "5000000,45000000,25000000,20000000";  // centre (15, 32) mm
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::vector<int> kept;
  } cases[] = {
      {"three areas and a portrait",
       {{201, 1, portrait},
        {209, 2, "60000000,50000000,80000000,30000000"},
        {209, 3, "20000000,45000000,40000000,25000000"},
        {209, 4, "50000000,20000000,70000000,5000000"}},
       {3}},
      {"two at the same distance", {{201, 1, portrait}, {209, 5, "25000000,45000000,45000000,20000000"},
                                    {209, 6, "-15000000,45000000,5000000,20000000"}},
       {5}},
      {"no portrait rectangle",
       {{201, 1, "0,45000000,0,20000000"},
        {209, 2, "60000000,50000000,80000000,30000000"},
        {209, 3, "20000000,45000000,40000000,25000000"},
        {209, 4, "50000000,20000000,70000000,5000000"}},
       {2, 3, 4}},
      {"an area without a lower edge", {{209, 8, "10000000,40000000,30000000,0"},
                                        {209, 9, "10000000,40000000,30000000,20000000"}},
       {9}},
  };
  for (const Case& c : cases) {
    CHoloEstimation m;
    ASSERT_EQ(m.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    Page page;
    fill(page, colourChangeCard(0), describe(c.fields), 0, 0);
    TResultContainerList* out = nullptr;
    // The answer is not checked, since the case concerns only which areas remain once the
    // description has been read.
    m.process(2657, page.list(), nullptr, &out, nullptr);
    std::vector<int> numbers;
    for (const auto& a : m.areas()) numbers.push_back(a.number);
    EXPECT_EQ(numbers, c.kept) << c.name;
  }
}

TEST_F(EstimationTest, FrameImageByLight) {
  struct Case {
    uint32_t light;
    int answer;
  } cases[] = {{6, 0}, {2, 0}, {4, 0}, {0x800000, 0}, {32, 0}, {0x4000006, 0}, {128, -1}, {24, -1}};
  for (const Case& c : cases) {
    CHoloEstimation m;
    ASSERT_EQ(m.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    Page page;
    fill(page, colourChangeCard(0), oneArea(), 0, 0, kPpm, c.light);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(2657, page.list(), nullptr, &out, nullptr), c.answer) << std::hex << c.light;
    // A frame without a usable image is refused before it is counted, so the counter stays at 0.
    EXPECT_EQ(m.frameCounter(), c.answer == 0 ? 1 : 0) << std::hex << c.light;
  }
}

// The limit is inclusive: 5000 pixels per metre takes a reference and 4999 does not. The refused
// frame still answers 0 and leaves the element undecided at 2.
TEST_F(EstimationTest, ResolutionBelowTheNormalisedOneTakesNoReference) {
  lend();
  struct Case {
    int ppm;
    int track;
  } cases[] = {{4999, 0}, {5000, 1}, {10000, 1}};
  for (const Case& c : cases) {
    // The reset drops the lent pointers, so they have to be lent again in each round, or the
    // resolution would not be written to the element's entry.
    ASSERT_EQ(module.process(2653, nullptr, nullptr, nullptr, nullptr), 0);
    lend();
    Page page;
    cv::Mat image;
    // Scaling the card with the resolution keeps its physical size, so the same description fits:
    // 10000 gives 856 x 540 pixels. At 4999 the size rounds back to 428 x 270 and only the stated
    // resolution differs.
    cv::resize(colourChangeCard(0), image, cv::Size(), c.ppm / 5000.0, c.ppm / 5000.0, cv::INTER_LINEAR);
    fill(page, image, oneArea(), 0, 0, c.ppm);
    ASSERT_EQ(feed(page), 0) << c.ppm;
    EXPECT_EQ(module.elementStates()[0].trackCount, c.track) << c.ppm;
    EXPECT_EQ(+module.records()[0].ElementResult, 2) << c.ppm;
    EXPECT_EQ(element["resolution"], c.ppm);
    // The reference is kept at 5000 pixels per metre.
    if (c.track == 1) EXPECT_EQ(module.elementStates()[0].referenceColour.size(), cv::Size(200, 100)) << c.ppm;
  }
}

TEST_F(EstimationTest, MissingHologramFieldWaitsTenFramesThenPublishesNothingFound) {
  const Json::Value description = describe({{201, 1, relRect(cv::Rect(20, 60, 100, 130), kPage.height)}});
  for (int i = 0; i < 12; ++i) {
    Page page;
    fill(page, colourChangeCard(0), description, 0, 0);
    ASSERT_EQ(feed(page), 0);
    EXPECT_FALSE(module.documentStarted());
    // Frames 0 to 9 are waited out in silence while the counter climbs to 10. From the eleventh on
    // each frame publishes an empty check with Result 0, and still no document is started.
    if (i < 10) {
      EXPECT_EQ(output, nullptr) << i;
      EXPECT_EQ(module.missingFieldCounter(), i + 1);
    } else {
      const TAuthenticityCheckResult* check = checkOf(output);
      ASSERT_NE(check, nullptr) << i;
      EXPECT_EQ(check->Result, 0);
      EXPECT_EQ(check->Count, 0);
    }
  }
}

TEST_F(EstimationTest, DescriptionWithoutDocumentAnswersMinusOne) {
  Json::Value description;
  description["other"] = 1;
  for (int i = 0; i < 3; ++i) {
    Page page;
    fill(page, colourChangeCard(0), description, 0, 0);
    EXPECT_EQ(feed(page), -1) << i;
    // Unlike a missing hologram field, a description without a document does leave the document
    // marked as started, although each frame answers -1.
    EXPECT_TRUE(module.documentStarted());
  }
}

TEST_F(EstimationTest, BindingOffsetMovesTheArea) {
  // The bind result's length does not matter: a record held by pointer has
  // 8, one from a host's JSON list 0.
  struct Case {
    // At 0.8 and 0.7 the offset is applied, at 0.5 it is ignored. Moving the area 10 right and 5
    // down turns x from 200 into 210 and y from 110 into 105, because y is measured from the page
    // bottom.
    float probability;
    uint32_t length;
    int x, y;
  } cases[] = {{0.8f, sizeof(TBindResult), 210, 105}, {0.7f, sizeof(TBindResult), 210, 105},
               {0.5f, sizeof(TBindResult), 200, 110}, {0.8f, 8, 210, 105}, {0.8f, 0, 210, 105}};
  for (const Case& c : cases) {
    // The length goes into the trace because three cases share the probability 0.8, which is all
    // the checks print.
    SCOPED_TRACE(c.length);
    ASSERT_EQ(module.process(2653, nullptr, nullptr, nullptr, nullptr), 0);
    lend();
    Page page;
    fill(page, colourChangeCard(0), oneArea(), 0, 0);
    page.addBind(10, 5, c.probability, c.length);
    ASSERT_EQ(feed(page), 0);
    EXPECT_EQ(element["colorChangeRect"]["x"], c.x) << c.probability;
    EXPECT_EQ(element["colorChangeRect"]["y"], c.y) << c.probability;
  }
}

TEST_F(EstimationTest, PoseImageSizeKeptAcrossDocuments) {
  // The second round sends no size after a reset and must still find 1280 x 720, so command 2653
  // does not clear it.
  const char* requests[] = {kFullFrame, nullptr};
  for (const char* request : requests) {
    ASSERT_EQ(module.process(2653, nullptr, nullptr, nullptr, nullptr), 0);
    Page page;
    fill(page, colourChangeCard(0), oneArea(), 0, 0);
    ASSERT_EQ(feed(page, request), 0);
    EXPECT_EQ(module.poseImageSize(), cv::Size(1280, 720));
  }
  CHoloEstimation fresh;
  Page page;
  fill(page, colourChangeCard(0), oneArea(), 0, 0);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(fresh.process(2657, page.list(), nullptr, &out, nullptr), 0);
  // A module that was never told the full size falls back to the size of the page image.
  EXPECT_EQ(fresh.poseImageSize(), kPage);
}

TEST_F(EstimationTest, EndOfDetectionDecidesPendingVerdictsAsFinal) {
  const Json::Value description = oneArea();
  for (int k = 0; k <= 5; ++k) {
    Page page;
    // All six frames share one view, so coverage stays low and the 47 percent reached at k = 5 is
    // still open when detection ends.
    fill(page, colourChangeCard(k), description, 0, 0);
    ASSERT_EQ(feed(page), 0);
  }
  ASSERT_EQ(module.elementStates()[0].verdict, 5);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2658, nullptr, nullptr, &out, nullptr), 0);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  // 47 percent stays uncertain at any coverage below 75 when decided.
  EXPECT_EQ(+elementOf(check, 0).ElementDiagnose, 5);
  EXPECT_EQ(+elementOf(check, 0).PercentValue, 47u);
  // Ending the detection publishes the check and then clears the element states and the frame
  // counter, so anything needed from them has to be read beforehand.
  EXPECT_TRUE(module.elementStates().empty());
  EXPECT_EQ(module.frameCounter(), 0);
  // The next frame starts a new document.
  Page page;
  fill(page, colourChangeCard(0), description, 0, 0);
  ASSERT_EQ(feed(page), 0);
  EXPECT_EQ(module.elementStates().size(), 1u);
  EXPECT_EQ(module.frameCounter(), 1);
}

}  // namespace
}  // namespace holoestimtest
