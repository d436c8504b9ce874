// Reader image corrections: when they apply and what they change.
#include "common/images/device_image_correction.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/images/RawImageFixture.h"
#include "results/rcl_holder.h"

using namespace common::images;
using testimg::OwnedRaw;
using testimg::RawContainer;

namespace {

// The record of result type 82: device type first, "colorCalibrated" at 64.
struct DeviceTypeRecord {
  uint8_t bytes[72] = {};
  DeviceTypeRecord(uint32_t type, uint8_t calibrated) {
    std::memcpy(bytes, &type, sizeof(type));
    bytes[64] = calibrated;
  }
  TResultContainer container() {
    TResultContainer c{};
    c.result_type = 82;
    c.buf_length = sizeof(bytes);
    c.buffer = bytes;
    return c;
  }
};

// A UV page of the given height in millimetres at 300 dpi.
cv::Mat UvPage(double height_mm, cv::Scalar colour) {
  const int rows = static_cast<int>(height_mm * 11.811);
  return cv::Mat(rows, 200, CV_8UC3, colour);
}

}  // namespace

TEST(DevicePreprocessing, DecidedByDeviceTypeThenRequestThenResolution) {
  OwnedRaw page(cv::Mat(10, 10, CV_8UC3), 19685, 19685);
  DeviceTypeRecord listed(0xD694000, 0);
  TResultContainer items[2] = {listed.container(), RawContainer(page.image)};
  TResultContainerList list{2, items};
  EXPECT_TRUE(NeedsDevicePreprocessing(&list, R"({"processParam":{"deviceId":123}})"));
  // The record decides whatever its length: 8 where the main library stores
  // it, 0 from a host's JSON list.
  for (uint32_t length : {8u, 0u}) {
    items[0].buf_length = length;
    EXPECT_TRUE(NeedsDevicePreprocessing(&list, R"({"processParam":{"deviceId":123}})")) << length;
  }
  DeviceTypeRecord other(0x12345, 0);
  items[0] = other.container();
  EXPECT_FALSE(NeedsDevicePreprocessing(&list, R"({"processParam":{"deviceId":225001472}})"));

  TResultContainerList images{1, items + 1};
  EXPECT_TRUE(NeedsDevicePreprocessing(&images, R"({"processParam":{"deviceId":225001472}})"));
  EXPECT_FALSE(NeedsDevicePreprocessing(&images, R"({"processParam":{"deviceId":0}})"));
  EXPECT_FALSE(NeedsDevicePreprocessing(&images, "not json"));
  // A "processParam" that is no object names no device: the resolution
  // decides (19685 lies outside the band).
  EXPECT_FALSE(NeedsDevicePreprocessing(&images, R"({"processParam":5})"));
  EXPECT_FALSE(NeedsDevicePreprocessing(&images, R"({"processParam":[225001472]})"));
  page.header().biXPelsPerMeter = 18301;
  EXPECT_TRUE(NeedsDevicePreprocessing(&images, nullptr));
  page.header().biXPelsPerMeter = 19684;
  EXPECT_TRUE(NeedsDevicePreprocessing(&images, nullptr));
  TResultContainerList empty{0, nullptr};
  EXPECT_FALSE(NeedsDevicePreprocessing(&empty, nullptr));
}

// The flag is read from the record whatever length its producer wrote: the
// main library stores its device-type containers with length 8.
TEST(DevicePreprocessing, CalibratedColoursNeedNone) {
  struct Case {
    const char* name;
    uint8_t calibrated;
    uint32_t length;
    bool needed;
  } cases[] = {
      {"calibrated", 1, 72, false},
      {"not calibrated", 0, 72, true},
      {"calibrated, stored by the main library", 1, 8, false},
      {"not calibrated, stored by the main library", 0, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceTypeRecord record(0xD671110, c.calibrated);
    TResultContainer item = record.container();
    item.buf_length = c.length;
    TResultContainerList list{1, &item};
    EXPECT_EQ(Lumtar40::isNeedPreprocessing(&list, nullptr), c.needed);
  }
}

TEST(DeviceCorrection, CheckWantsBrightBlueAndGreen) {
  OwnedRaw bright(cv::Mat(20, 20, CV_8UC3, cv::Scalar(250, 230, 10))),
      dull(cv::Mat(20, 20, CV_8UC3, cv::Scalar(200, 230, 10))),
      grey(cv::Mat(20, 20, CV_8UC1, cv::Scalar(250)));
  TResultContainer items[2] = {RawContainer(dull.image, kLightUv), RawContainer(bright.image, kLightUv)};
  TResultContainerList list{2, items};
  EXPECT_TRUE(DeviceImageCorrection::Check(&list));
  list.Count = 1;
  EXPECT_FALSE(DeviceImageCorrection::Check(&list));
  items[0] = RawContainer(grey.image, kLightUv);
  EXPECT_FALSE(DeviceImageCorrection::Check(&list));
}

TEST(DeviceCorrection, BalanceStopsAtShortPages) {
  cv::Mat band_page = UvPage(90, cv::Scalar(40, 40, 40));
  band_page(cv::Rect(0, static_cast<int>(band_page.rows * 0.9), 200, 3)).setTo(cv::Scalar(140, 140, 140));
  OwnedRaw short_page(UvPage(70, cv::Scalar(40, 40, 40)), 11811, 11811);
  OwnedRaw tall_page(band_page, 11811, 11811);
  std::vector<uint8_t> before(tall_page.image.bits, tall_page.image.bits + tall_page.header().biSizeImage);
  TResultContainer items[2] = {RawContainer(short_page.image, kLightUv),
                               RawContainer(tall_page.image, kLightUv)};
  TResultContainerList list{2, items};
  DeviceImageCorrection::BalanceChannels(&list);
  EXPECT_EQ(0, std::memcmp(before.data(), tall_page.image.bits, before.size()));  // after a short page
  TResultContainerList tall_only{1, items + 1};
  DeviceImageCorrection::BalanceChannels(&tall_only);
  const cv::Vec3b px = tall_page.rows().at<cv::Vec3b>(static_cast<int>(band_page.rows * 0.9), 5);
  EXPECT_EQ(px[2], 40);            // red down to its mean
  EXPECT_EQ(px[0], 40 + 30);       // blue keeps 30 % of its excess
}

TEST(DeviceCorrection, SubtractBackgroundFlattensTheCentre) {
  OwnedRaw page(cv::Mat(100, 100, CV_8UC3, cv::Scalar(80, 90, 100)));
  TResultContainer item = RawContainer(page.image, kLightUv);
  TResultContainerList list{1, &item};
  DeviceImageCorrection::SubtractBackground(&list);
  const cv::Vec3b px = page.rows().at<cv::Vec3b>(50, 50);
  EXPECT_EQ(px, cv::Vec3b(80, 90, 100));  // an even page has no background above its mean
  OwnedRaw lit(cv::Mat(100, 100, CV_8UC3, cv::Scalar(80, 90, 100)));
  lit.rows()(cv::Rect(0, 0, 100, 30)).setTo(cv::Scalar(200, 200, 200));
  item = RawContainer(lit.image, kLightUv);
  DeviceImageCorrection::SubtractBackground(&list);
  EXPECT_LT(lit.rows().at<cv::Vec3b>(1, 50)[0], 200);
}

TEST(DeviceCorrection, BrightenUvAddsOriginalsWhenRedIsStrong) {
  DeviceTypeRecord device(0xD671110, 0);
  OwnedRaw uv(cv::Mat(100, 100, CV_8UC3, cv::Scalar(20, 20, 31)), 11811, 11811);
  TResultContainer items[2] = {device.container(), RawContainer(uv.image, kLightUv, 1, 3)};
  TResultContainerList list{2, items};
  common::container::RclHolder holder;
  cv::Mat shown;
  BrightenUvImage(&list, nullptr, shown, holder);
  ASSERT_EQ(holder.list().Count, 1u);
  EXPECT_EQ(+holder.list().List[0].buffer, +items[1].buffer);  // by reference
  EXPECT_EQ(shown.data, uv.image.bits);                        // the original, not a copy

  OwnedRaw dim(cv::Mat(100, 100, CV_8UC3, cv::Scalar(20, 20, 10)), 11811, 11811);
  items[1] = RawContainer(dim.image, kLightUv, 1, 3);
  common::container::RclHolder boosted;
  BrightenUvImage(&list, nullptr, shown, boosted);
  ASSERT_EQ(boosted.list().Count, 1u);
  const TResultContainer& made = boosted.list().List[0];
  EXPECT_NE(+made.buffer, +items[1].buffer);
  EXPECT_EQ(made.light, kLightUv);
  EXPECT_EQ(made.page_idx, 3u);
  EXPECT_TRUE(boosted.isOwned(made));

  DeviceTypeRecord calibrated(0xD671110, 1);
  items[0] = calibrated.container();
  common::container::RclHolder untouched;
  BrightenUvImage(&list, nullptr, shown, untouched);
  ASSERT_EQ(untouched.list().Count, 1u);
  EXPECT_EQ(+untouched.list().List[0].buffer, +items[1].buffer);
}

TEST(DeviceCorrection, StretchIrWidensALowContrastImage) {
  DeviceTypeRecord device(0xD671110, 0);
  cv::Mat ir(100, 100, CV_8UC1);
  for (int x = 0; x < 100; ++x) ir.col(x).setTo(60 + x * 140 / 99);
  OwnedRaw page(ir, 11811, 11811);
  TResultContainer items[2] = {device.container(), RawContainer(page.image, kLightIr24)};
  TResultContainerList list{2, items};
  cv::Mat original;
  StretchIrImage(&list, nullptr, original);
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original.at<uint8_t>(50, 2), ir.at<uint8_t>(50, 2));  // the copy is unmodified
  EXPECT_EQ(page.rows().at<uint8_t>(50, 0), 10);                   // below the low level
  // Levels from the highest one inside the margins (column 97) on stay.
  EXPECT_EQ(page.rows().at<uint8_t>(50, 99), ir.at<uint8_t>(50, 97));
  EXPECT_GT(page.rows().at<uint8_t>(50, 50) - page.rows().at<uint8_t>(50, 40),
            ir.at<uint8_t>(50, 50) - ir.at<uint8_t>(50, 40));

  OwnedRaw flat(cv::Mat(100, 100, CV_8UC1, cv::Scalar(60)), 11811, 11811);
  items[1] = RawContainer(flat.image, kLightIr24);
  StretchIrImage(&list, nullptr, original);
  EXPECT_TRUE(original.empty());
}

TEST(DeviceCorrection, SuppressSmallBrightSpots) {
  cv::Mat image(100, 100, CV_8UC1, cv::Scalar(100));
  image.at<uint8_t>(50, 50) = 255;
  cv::Mat output(100, 100, CV_8UC1, cv::Scalar(50));
  output(cv::Rect(49, 49, 3, 3)).setTo(200);
  SuppressBrightSpots(image, 11811, false, output);
  EXPECT_EQ(output.at<uint8_t>(50, 50), 200 & 50);  // the spot, at most the mean
  EXPECT_EQ(output.at<uint8_t>(49, 50), 200 & 50);  // grown by the erosion
  EXPECT_EQ(output.at<uint8_t>(49, 49), 200);       // a 3 x 3 ellipse has no corners
  EXPECT_EQ(output.at<uint8_t>(10, 10), 50);

  // A large bright area is no spot: it is masked but not grown.
  cv::Mat large(100, 100, CV_8UC1, cv::Scalar(100));
  large(cv::Rect(40, 40, 10, 10)).setTo(255);
  cv::Mat out2(100, 100, CV_8UC1, cv::Scalar(50));
  out2(cv::Rect(35, 35, 20, 20)).setTo(200);
  SuppressBrightSpots(large, 11811, false, out2);
  EXPECT_NE(out2.at<uint8_t>(45, 45), 200);
  EXPECT_EQ(out2.at<uint8_t>(39, 45), 200);
}

// What the callers rely on: afterwards the output holds one ultraviolet
// image for every page that had one, brightened or as it was.
TEST(DeviceCorrection, BrightenUvKeepsOneImagePerPage) {
  DeviceTypeRecord device(0xD671110, 0);
  OwnedRaw first(cv::Mat(100, 100, CV_8UC3, cv::Scalar(20, 20, 10)), 11811, 11811);
  OwnedRaw second(cv::Mat(100, 100, CV_8UC3, cv::Scalar(20, 20, 10)), 11811, 11811);
  TResultContainer items[3] = {device.container(), RawContainer(first.image, kLightUv, 1, 3),
                               RawContainer(second.image, kLightUv, 1, 4)};
  TResultContainerList list{3, items};
  common::container::RclHolder output;
  cv::Mat shown;
  BrightenUvImage(&list, nullptr, shown, output);
  ASSERT_EQ(output.list().Count, 2u);
  EXPECT_EQ(output.list().List[0].page_idx, 3u);
  EXPECT_TRUE(output.isOwned(output.list().List[0]));
  EXPECT_EQ(shown.data, first.image.bits);  // the uncompensated image of the brightened page
  EXPECT_EQ(output.list().List[1].page_idx, 4u);
  EXPECT_EQ(+output.list().List[1].buffer, +items[2].buffer);

  // An image without a resolution cannot be brightened: it stays as it was.
  first.header().biXPelsPerMeter = 0;
  TResultContainerList one{2, items};
  common::container::RclHolder kept;
  BrightenUvImage(&one, nullptr, shown, kept);
  ASSERT_EQ(kept.list().Count, 1u);
  EXPECT_EQ(+kept.list().List[0].buffer, +items[1].buffer);
}
