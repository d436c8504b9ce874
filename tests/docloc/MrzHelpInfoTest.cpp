// The help information from a real MRZ reading: the ICAO 9303 specimens (the
// TD3 passport, the TD1 and the TD2 cards) rendered at several resolutions
// are read by the MRZ detector module, and the document page and the
// resolution that follow from the MRZ are within 1 % of the rendered ones.
#include <gtest/gtest.h>

#include <cmath>

#include "MrzPageReading.h"
#include "common/files/FilePathCallback.h"
#include "docloc/classic/BoundsInternal.h"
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
