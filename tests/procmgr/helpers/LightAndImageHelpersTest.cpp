// Page images by light with their fallbacks, light names, new images and
// the booklet spread.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "HelperFixtures.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"

using common::container::RclHolder;

TEST(LightHelpers, FindRawImageByLight) {
  struct Case {
    std::vector<uint32_t> stored;  // lights of the images, in list order
    uint32_t light;
    bool grayForIr, grayFirst, irAfter, whiteForIr;
    int32_t expected;  // index of the image, -1 none
  };
  const Case cases[] = {
      {{4}, 6, false, false, false, false, 0},
      {{4}, 24, false, false, false, false, -1},
      {{4}, 24, false, false, false, true, 0},
      {{6, 0x2000000}, 0x800000, false, true, false, false, 1},
      {{6, 0x2000000}, 6, false, true, false, false, 0},
      {{0x10000006}, 6, false, false, false, false, 0},
      {{0x10000006}, 0x10000006, true, true, true, true, -1},
      {{6, 24}, 128, true, true, true, true, -1},
      {{0x2000000, 6}, 16, true, false, false, true, 0},
      {{8, 24}, 16, false, false, false, false, 1},
      {{24}, 2, false, false, false, false, -1},
      {{24}, 2, false, false, true, false, 0},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    for (uint32_t light : c.stored) holder.add(buffers.image(4, 4, 0, light));
    const TRawImageContainer* found =
        rclhelp::findRawImageByLight(&holder.list(), c.light, c.grayForIr, c.grayFirst, c.irAfter, c.whiteForIr);
    const TRawImageContainer* expected = c.expected < 0 ? nullptr : buffers.images[c.expected].get();
    EXPECT_EQ(found, expected) << c.light;
  }
}

TEST(LightHelpers, GroupsAndNames) {
  EXPECT_EQ(rclhelp::getLightGroup(128), std::vector<uint32_t>{128});
  EXPECT_EQ(rclhelp::getLightGroup(16), rclhelp::getIrLights());
  EXPECT_EQ(rclhelp::getLightGroup(0x4000006), rclhelp::whiteLightFamily());
  EXPECT_EQ(rclhelp::getIrLightsAndWhiteGray().back(), 0x2000000u);
  for (const auto& [light, name] : std::vector<std::pair<uint32_t, std::string>>{
           {0, "OFF"}, {6, "White_Full"}, {0x2000000, "White_Gray"}, {0x10000000, "IR_870_Obl"},
           {0x10000006, "<unknown>"}, {3072, "AXIAL_White_Full"}})
    EXPECT_EQ(rclhelp::getLightName(light), name);
  EXPECT_EQ(rclhelp::getImageQualityCommandName(116), "ePC_ImageQuality_checkOcclusion");
  EXPECT_EQ(rclhelp::getImageQualityCommandName(111), "111");
}

TEST(RawImageHelpers, CreateAndConvert) {
  struct Case {
    int32_t w, h, channels;
    uint32_t sizeImage;
  };
  for (const Case& c : {Case{3, 2, 1, 8}, Case{3, 2, 3, 24}}) {
    TRawImageContainer* image = rclhelp::createRawImage(c.w, c.h, c.channels);
    const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
    EXPECT_EQ(h.biSizeImage, c.sizeImage);
    EXPECT_EQ(h.biBitCount, 8 * c.channels);
    EXPECT_EQ(h.biHeight, c.h);
    EXPECT_EQ(image->bmi->bmiColors[200].rgbBlue, 200);
    EXPECT_EQ(image->bmi->bmiColors[200].rgbRed, 200);
    EXPECT_EQ(image->bits[c.sizeImage - 1], 0);
    TResultContainer owner{};
    owner.result_type = 1;
    owner.buffer = reinterpret_cast<uint8_t*>(image);
    releaseContainerBuffer(&owner);
  }
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.image(4, 4, 0, 6, 0, true));
  holder.add(buffers.image(8, 4, 0, 24, 0, true));
  EXPECT_EQ(rclhelp::getRawImageMatByLights(&holder.list(), {24, 6}).cols, 8);
  EXPECT_EQ(rclhelp::getRawImageMatByLights(&holder.list(), {128}).cols, 0);
  EXPECT_EQ(rclhelp::getRawImageMat({nullptr, &holder.list().List[0]}).cols, 4);
}

TEST(RawImageHelpers, BookletSpread) {
  struct Case {
    int32_t format;
    std::vector<uint32_t> pages;  // pages with a chosen candidate
    uint32_t light;
    int32_t result;
  };
  const Case cases[] = {
      {2, {0, 1}, 6, 0},
      {0, {0, 1}, 6, 1},
      {2, {0}, 6, 1},
      {2, {0, 1}, 24, 1},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    for (uint32_t page : c.pages) {
      TResultContainer chosen = buffers.candidate(5, 0, c.format);
      chosen.page_idx = page;
      holder.add(chosen);
    }
    holder.add(buffers.image(1000, 700, 11811, c.light, 0, true));
    holder.add(buffers.image(1200, 800, 9449, c.light, 1, true));
    cv::Mat first = matFromRawImage(*buffers.images[0]);
    first.setTo(cv::Scalar(10, 20, 30));
    const uint32_t before = holder.list().Count;
    EXPECT_EQ(rclhelp::addBookletSpreadImage(holder), c.result);
    if (c.result != 0) {
      EXPECT_EQ(holder.list().Count, before);
      continue;
    }
    ASSERT_EQ(holder.list().Count, before + 1);
    const TResultContainer& added = holder.list().List[before];
    EXPECT_EQ(added.page_idx, 2u);
    EXPECT_EQ(added.light, 6u);
    const auto* spread = reinterpret_cast<const TRawImageContainer*>(added.buffer);
    EXPECT_EQ(spread->bmi->bmiHeader.biWidth, 1200);
    EXPECT_EQ(spread->bmi->bmiHeader.biHeight, 1600);
    EXPECT_EQ(spread->bmi->bmiHeader.biXPelsPerMeter, 9449);
    const cv::Mat m = matFromRawImage(*spread);
    EXPECT_EQ(m.at<cv::Vec3b>(400, 600), cv::Vec3b(10, 20, 30));  // first page, stretched
    EXPECT_EQ(m.at<cv::Vec3b>(1200, 600), cv::Vec3b(0, 0, 0));
  }
}
