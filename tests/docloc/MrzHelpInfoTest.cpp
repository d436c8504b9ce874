// The help information from a real MRZ reading: ICAO 9303 specimens rendered
// at 300 dpi (11811 px/m) are read by the MRZ detector module and the
// document page and resolution follow from the MRZ.
//
// The MRZ templates of the shared MRZ geometry span each line over 2.59 mm
// per character (TD3 5.5 to 119.5 mm for 44 characters) where the printed
// pitch is 2.54 mm, and the MRZ found on the image is its symbols' margin
// box: the page and the resolution come out about 3 % small. The bound
// below is that of the templates as they stand.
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
  const struct { const char* layout; int32_t format; float widthMm, heightMm; } rows[] = {
      {"td3", 2, 125.0f, 88.0f}, {"td1", 0, 85.6f, 54.0f}, {"td2", 1, 105.0f, 74.0f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.layout);
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + r.layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty());
    cv::Mat stored;
    cv::flip(page.image, stored, 0);
    TRawImageContainer raw = rawImageFromMat(stored, 11811, 11811);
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
    constexpr double kTemplateShare = 0.035;
    EXPECT_NEAR(help.mrzResolution, 11811, kTemplateShare * 11811);
    ASSERT_FALSE(help.mrzPositions.empty());
    const TBoundsResult& p = help.mrzPositions.front();
    EXPECT_EQ(p.docFormat, r.format);
    EXPECT_EQ(p.ResultStatus, 4);
    EXPECT_NEAR(p.Width, r.widthMm / 25.4f * 300, kTemplateShare * r.widthMm / 25.4f * 300);
    EXPECT_NEAR(p.Height, r.heightMm / 25.4f * 300, kTemplateShare * r.heightMm / 25.4f * 300);
    EXPECT_EQ(help.referencePositions.size(), help.mrzPositions.size());
    EXPECT_FALSE(help.mrzQuadrangle.empty());
    FreeRawImageBlocks(raw);
  }
  SetFilePathFunction(nullptr);
}
