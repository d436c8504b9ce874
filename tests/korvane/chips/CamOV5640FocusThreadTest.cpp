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

#include "Ov5640Fixture.h"
#include "korvane/chips/Ov5640Calibration.h"
#include "platform/simreader/SimOptics.h"

namespace tavrin_test {
namespace {

// What the bridge delivers in JPEG mode here: the start-of-image and
// start-of-scan markers, then the checkerboard target through a lens that
// is sharpest at `best` (as the lens stood when the frame began), then the
// end marker. The target's levels stay below 0xFF, so only the markers are
// found.
class MarkedFocusSource : public platform::simboard::FrameSource {
 public:
  MarkedFocusSource(std::shared_ptr<platform::simboard::SimOv5640> sensor, int32_t best)
      : sensor_(std::move(sensor)) {
    optics_.bestFocus = best;
    optics_.blurPerStep = 0.08;
    target_ = cv::Mat(ci::ovcal::kFocusFrameHeight, ci::ovcal::kFocusFrameWidth, CV_8U, cv::Scalar(60));
    for (int y = 0; y < target_.rows; y += 40)
      for (int x = (y / 40) % 2 * 40; x < target_.cols; x += 80)
        cv::rectangle(target_, cv::Rect(x, y, 40, 40), cv::Scalar(200), cv::FILLED);
  }
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override {
    if (fresh_) {
      fresh_ = false;
      at_ = 0;
      const int32_t position = sensor_->FocusPosition();
      if (position != shown_) {
        shown_ = position;
        const auto image = platform::simboard::ImageThroughLens(target_, cv::Mat(), optics_, {}, target_.cols,
                                                                target_.rows, position);
        cv::Mat grey;
        image.green.convertTo(grey, CV_8U);
        frame_.assign(grey.datastart, grey.dataend);
        for (uint8_t& v : frame_) v = std::min<uint8_t>(v, 250);
        frame_.resize(frame_.size() - 4);
        frame_[0] = 0xFF, frame_[1] = 0xD8, frame_[10] = 0xFF, frame_[11] = 0xDA;
        frame_[frame_.size() - 2] = 0xFF, frame_[frame_.size() - 1] = 0xD9;
      }
      ++frames;
    }
    const size_t left = at_ < frame_.size() ? frame_.size() - at_ : 0;
    const size_t n = std::min<size_t>(length, left);
    if (n) std::memcpy(out, frame_.data() + at_, n);
    if (n < length) std::memset(out + n, 0, length - n);
    at_ += length;
    *bytes = length;
    return Outcome::Complete;
  }
  void Restart() override { fresh_ = true; }

  std::atomic<uint32_t> frames{0};

 private:
  std::shared_ptr<platform::simboard::SimOv5640> sensor_;
  platform::simboard::OpticsParams optics_;
  cv::Mat target_;
  std::vector<uint8_t> frame_;
  int32_t shown_ = -1;
  size_t at_ = 0;
  bool fresh_ = true;
};

using Ov5640FocusThread = Ov5640Board;

TEST_F(Ov5640FocusThread, TheSweepTakesTheThreadsFramesWithoutHoldingTheChipLock) {
  // A one-camera reader whose frame thread is started, with JPEG output.
  Open();
  ASSERT_EQ(Start(0), 0);
  ASSERT_TRUE(chip_->ThreadStarted());
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  int32_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  auto source = std::make_shared<MarkedFocusSource>(sensors_.camera1, 132);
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
