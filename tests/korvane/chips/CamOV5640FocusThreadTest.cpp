// The OV5640 focus sweep while the driver's frame thread serves the frames
// (JPEG output, thread playing): the thread's grabs take the chip lock, so
// the sweep must not hold it while it waits for a frame, and each position
// is scored on a frame grabbed after the lens moved there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "MarkedFocusSource.h"
#include "Ov5640Fixture.h"
#include "korvane/chips/Ov5640Calibration.h"
#include "platform/simreader/SimOptics.h"

namespace tavrin_test {
namespace {

using Ov5640FocusThread = Ov5640Board;

TEST_F(Ov5640FocusThread, TheSweepTakesTheThreadsFramesWithoutHoldingTheChipLock) {
  // A one-camera reader whose frame thread is started, with JPEG output.
  Open();
  ASSERT_EQ(Start(0), 0);
  ASSERT_TRUE(chip_->ThreadStarted());
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  int32_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  auto source = std::make_shared<tavrin_test::MarkedFocusSource>(sensors_.camera1, 132);
  board_->SetFrameSource(source);
  // The thread's frames carry steady-clock times; the light has been on
  // for a while.
  chip_->SetClock(nullptr);
  ci::LightTimeRecord light{ci::DefaultChipClock().NowNs() - 10'000'000'000LL, 1};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  // The first frame sets the thread playing.
  std::vector<uint8_t> first(ci::ovcal::kFocusFrameWidth * ci::ovcal::kFocusFrameHeight);
  ASSERT_EQ(chip_->SetVideoMode(7), 0);
  ASSERT_EQ(chip_->GetRawFrame(first.data(), static_cast<uint32_t>(first.size())), 0);
  ASSERT_TRUE(chip_->Playing());

  uint16_t best = 0;
  ASSERT_EQ(chip_->CalibrateFocus(&best), 0);
  EXPECT_NEAR(best, 132, 1);
  // 31 coarse and 16 fine positions, two thread frames each.
  EXPECT_GE(source->frames.load(), 2u * (31 + 16));
  EXPECT_TRUE(chip_->Playing()) << "the thread still serves the frames";
  EXPECT_EQ(chip_->GetVideoMode(), 7);
  chip_->PauseFrameThread();
  EXPECT_EQ(chip_->Uninitialize(), 0);
}

}  // namespace
}  // namespace tavrin_test
