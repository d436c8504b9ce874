// The help information from a real MRZ reading: the ICAO 9303 specimens (the
// TD3 passport, the TD1 and the TD2 cards) rendered at several resolutions
// are read by the MRZ detector module, and the document page and the
// resolution that follow from the MRZ are within 1 % of the rendered ones.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "MrzPageReading.h"
#include "common/files/FilePathCallback.h"
#include "docloc/classic/BoundsInternal.h"
#include "docloc/module/Bounds.h"
#include "mrz/MrzTestPages.h"
#include "results/rcl_holder.h"

TEST(MrzHelpInfo, SpecimensGiveTheirPageAndResolution) {
  MRZDetectorExt detector;
  ASSERT_TRUE(docloc_test::startMrzDetector(detector));
  const struct { const char* layout; int32_t format; float widthMm, heightMm; } layouts[] = {
      {"td3", 2, 125.0f, 88.0f}, {"td1", 0, 85.6f, 54.0f}, {"td2", 1, 105.0f, 74.0f}};
  constexpr double kShare = 0.01;
  for (const int dpi : {300, 200, 400}) {
    const int32_t ppm = static_cast<int32_t>(std::lround(dpi / 0.0254));
    for (const auto& r : layouts) {
      SCOPED_TRACE(testing::Message() << r.layout << " at " << dpi << " dpi");
      const mrz_test::Page& page =
          mrz_test::renderPage(std::string("--specimen ") + r.layout + " --dpi " + std::to_string(dpi));
      ASSERT_FALSE(page.image.empty());
      docloc_test::MrzReadPage read(detector, page.image, ppm);
      docloc::BoundsInternal help;
      ASSERT_EQ(help.initHelpInfo(&read.page.list()), 0);
      EXPECT_NEAR(help.mrzResolution, ppm, kShare * ppm);
      ASSERT_FALSE(help.mrzPositions.empty());
      const TBoundsResult& p = help.mrzPositions.front();
      EXPECT_EQ(p.docFormat, r.format);
      EXPECT_EQ(p.ResultStatus, 4);
      const double width = r.widthMm / 1000.0 * ppm, height = r.heightMm / 1000.0 * ppm;
      EXPECT_NEAR(p.Width, width, kShare * width);
      EXPECT_NEAR(p.Height, height, kShare * height);
      EXPECT_EQ(help.referencePositions.size(), help.mrzPositions.size());
      EXPECT_FALSE(help.mrzQuadrangle.empty());
    }
  }
  SetFilePathFunction(nullptr);
}

// A page handed over already cropped is the whole document; the MRZ of the
// page the module saw before it does not turn it.
TEST(MrzHelpInfo, AnEarlierPagesMrzDoesNotTurnACroppedPage) {
  MRZDetectorExt detector;
  ASSERT_TRUE(docloc_test::startMrzDetector(detector));
  const int32_t ppm = static_cast<int32_t>(std::lround(300 / 0.0254));
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td1 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  cv::Mat upsideDown;
  cv::rotate(page.image, upsideDown, cv::ROTATE_180);
  docloc_test::MrzReadPage read(detector, upsideDown, ppm);
  tavrin_test::HostPage cropped(cv::Mat(upsideDown.size(), CV_8UC3, cv::Scalar::all(200)), ppm);
  const char* kCropped = R"({"processParam":{"detectByNN":false,"alreadyCropped":true}})";

  auto wholeImage = [&](Bounds& module) {
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(511, &cropped.holder.list(), kCropped, &out, nullptr), 0);
    std::vector<TBoundsResult> found;
    for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
      if (out->List[i].result_type == 85) found.push_back(*reinterpret_cast<const TBoundsResult*>(out->List[i].buffer));
    return found;
  };
  Bounds fresh;
  const std::vector<TBoundsResult> expected = wholeImage(fresh);
  ASSERT_EQ(expected.size(), 1u);

  Bounds module;
  TResultContainerList* out = nullptr;
  module.process(511, &read.page.list(), R"({"processParam":{"detectByNN":false}})", &out, nullptr);
  ASSERT_FALSE(module.referencePositions.empty());
  const std::vector<TBoundsResult> found = wholeImage(module);
  ASSERT_EQ(found.size(), 1u);
  for (const auto& [a, b] : {std::pair{found[0].LeftTop, expected[0].LeftTop},
                             std::pair{found[0].RightBottom, expected[0].RightBottom}}) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
  EXPECT_TRUE(module.referencePositions.empty());
  SetFilePathFunction(nullptr);
}

// A TD3 data page at the foot of a picture that the spread the MRZ gives
// (the data page and the page above it) fills: with the picture's
// resolution the classic finder takes that spread as its two pages; without
// a resolution the spread is not trusted and the MRZ's page stands alone.
TEST(MrzHelpInfo, TheSpreadTheMrzGivesNeedsTheImagesResolution) {
  MRZDetectorExt detector;
  ASSERT_TRUE(docloc_test::startMrzDetector(detector));
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  // The templates place the page a few millimetres off the rendered one:
  // the picture is cut to the spread they give.
  const int ox = 34, bottom = 72, rows = 2100, cols = 1468;
  cv::Mat spread(rows, cols, page.image.type(), cv::Scalar::all(235));
  page.image(cv::Rect(0, 0, cols - ox, page.image.rows))
      .copyTo(spread(cv::Rect(ox, rows - bottom - page.image.rows, cols - ox, page.image.rows)));
  for (const int32_t ppm : {11811, 0}) {
    SCOPED_TRACE(ppm);
    docloc_test::MrzReadPage read(detector, spread, ppm);
    common::container::RclHolder in;
    for (TResultContainer* c : read.page.getAll())
      if (c->result_type != 1 || c->light == 6) in.add(*c);
    Bounds module;
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(511, &in.list(), R"({"processParam":{"detectByNN":false}})", &out, nullptr), 0);
    ASSERT_EQ(module.referencePositions.size(), 2u);
    EXPECT_EQ(module.referencePositions[1].docFormat, 5);
    size_t positions = 0;
    for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) positions += out->List[i].result_type == 85 ? 1 : 0;
    EXPECT_EQ(positions, ppm != 0 ? 2u : 1u);
    EXPECT_EQ(module.mrzPositions.size(), ppm != 0 ? 2u : 1u);
  }
  SetFilePathFunction(nullptr);
}
