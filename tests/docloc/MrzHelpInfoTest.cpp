// The help information from a real MRZ reading: ICAO 9303 specimens (the
// Part 4 TD3 passport, the Part 5 TD1 and the Part 6 TD2 cards) rendered at
// several resolutions are read by the MRZ detector module, and the document
// page and the resolution that follow from the MRZ are within 1 % of the
// rendered ones.
#include <gtest/gtest.h>

#include <cmath>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "docloc/classic/BoundsInternal.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzTestPages.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

}  // namespace

TEST(MrzHelpInfo, SpecimensGiveTheirPageAndResolution) {
  SetFilePathFunction(&answerFromData);
  auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
  ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  MRZDetectorExt detector;
  ASSERT_EQ(detector.process(205, nullptr, nullptr, nullptr, nullptr), 0);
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
      cv::Mat stored;
      cv::flip(page.image, stored, 0);
      TRawImageContainer raw = rawImageFromMat(stored, ppm, ppm);
      common::container::RclHolder input;
      TResultContainer c{};
      c.result_type = 1;
      c.light = 6;
      c.buf_length = 8;
      c.buffer = reinterpret_cast<uint8_t*>(&raw);
      input.add(c);
      TResultContainerList* out = nullptr;
      detector.process(2401, &input.list(), nullptr, &out, nullptr);
      common::container::RclHolder page_;
      page_.addReferencesFromList(&input.list());
      page_.addReferencesFromList(out);
      docloc::BoundsInternal help;
      ASSERT_EQ(help.initHelpInfo(&page_.list()), 0);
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
      FreeRawImageBlocks(raw);
    }
  }
  SetFilePathFunction(nullptr);
}
