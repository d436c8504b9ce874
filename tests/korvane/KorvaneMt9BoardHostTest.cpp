// An MT9P031 reader on a simulated board as the main library sees it
// through the test build of the reader library: the reader object chooses
// the parallel-bus driver for the board's sensor, and a scan's frame shows
// the page the sensor model rendered. The library calibrates the reader,
// and its shots restore the calibrated lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"

namespace {

using korvane_test::BoardHost;
using lumtar::TCypressDevice;

class KorvaneMt9BoardHostTest : public korvane_test::BoardHostFixture {
 protected:
  void SetUp() override { SetUpDisplayReader("6-1", 6, "MT9P031"); }
};

TEST_F(KorvaneMt9BoardHostTest, TheParallelBusReaderTakesFramesOfThePage) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  EXPECT_GT(reader.deviceHandle, 0);
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6}, first, second);
  ASSERT_FALSE(first.empty());
  reader.requestedFrameLights.assign(first.begin(), first.end());
  EXPECT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  ASSERT_GE(reader.currentImages.Count(), 1);
  const TScannedImage* image = reader.currentImages.GetAt(0);
  const TDib& dib = image->image8.bits ? image->image8 : image->image;
  ASSERT_GT(dib.Width(), 8);
  ASSERT_NE(dib.bits, nullptr);
  const int32_t bytes = dib.BitCount() / 8;
  ASSERT_GE(bytes, 1);
  auto mean = [&](int32_t from, int32_t to) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < std::abs(dib.Height()); ++y)
      for (int32_t x = from; x < to; ++x)
        for (int32_t c = 0; c < bytes; ++c, ++n) sum += dib.bits[y * dib.stride + x * bytes + c];
    return sum / static_cast<double>(n);
  };
  const int32_t quarter = dib.Width() / 4;
  const double left = mean(0, quarter), right = mean(dib.Width() - quarter, dib.Width());
  // The page's halves are 40 and 220; the light half clips on the sensor's
  // power-on exposure, still well above the dark one.
  EXPECT_GT(left, 0.0);
  EXPECT_GT(right, 2.0 * left) << left << " " << right;
  reader.Disconnect(false);
}

}  // namespace

namespace {

// The library's calibration on the MT9P031 board reader: every installed
// light in the chip's video modes goes into the chip's settings table, and
// the shots after it restore each light's exposure and gains.
class KorvaneMt9CalibrationHostTest : public KorvaneMt9BoardHostTest {
 protected:
  void SetUp() override {
    KorvaneMt9BoardHostTest::SetUp();
    // A calibration sheet under uneven light: its level climbs evenly from
    // 60 % at one edge to 100 % at the other.
    std::ofstream pgm(Path("korvane/page.pgm"), std::ios::binary);
    pgm << "P5\n256 16\n255\n";
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 256; ++x) pgm.put(static_cast<char>(std::lround(255 * (0.6 + 0.4 * x / 255.0))));
  }
};

TEST_F(KorvaneMt9CalibrationHostTest, CalibrationFillsTheTableAndShotsRestoreIt) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  // Every installed light in the chip's video modes.
  ASSERT_EQ(reader.Calibration(), 0);
  // A white and an infrared shot. Once its colours are known the chip sets
  // a light so that a share of the pixels lies above 240: 15 % under white,
  // 7 % under infrared. On the sheet that share puts its top edge at
  // 240 / (1 - 0.4 * share), so the frame's mean is 0.8 of that.
  struct Target {
    uint32_t light;
    double share;
  };
  const Target targets[] = {{6, 0.15}, {24, 0.07}};
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24}, first, second);
  ASSERT_EQ(first, (std::vector<uint32_t>{6, 24}));
  reader.requestedFrameLights.assign(first.begin(), first.end());
  ASSERT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  ASSERT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  ASSERT_EQ(reader.currentImages.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    SCOPED_TRACE(image->light);
    ASSERT_EQ(image->light, targets[i].light);
    const TDib& dib = image->image8.bits ? image->image8 : image->image;
    ASSERT_NE(dib.bits, nullptr);
    EXPECT_EQ(dib.Width(), 2592);
    EXPECT_EQ(std::abs(dib.Height()), 1944);
    ASSERT_EQ(dib.BitCount(), 8);
    double sum = 0;
    for (int32_t y = 0; y < 1944; ++y)
      for (int32_t x = 0; x < 2592; ++x) sum += dib.bits[y * dib.stride + x];
    const double target = 0.8 * 240 / (1 - 0.4 * targets[i].share);
    EXPECT_NEAR(sum / (2592.0 * 1944.0), target, 0.05 * target);
  }
  reader.Disconnect(false);
}

}  // namespace
