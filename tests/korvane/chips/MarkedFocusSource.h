// A bridge frame source for focus sweeps in JPEG mode: the start-of-image
// and start-of-scan markers, then a checkerboard target through a lens that
// is sharpest at `best` (as the lens stood when the frame began), then the
// end marker. The target's levels stay below 0xFF, so only the markers are
// found.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "korvane/chips/Ov5640Calibration.h"
#include "platform/simreader/SimBoard.h"
#include "platform/simreader/SimOptics.h"
#include "platform/simreader/SimOv5640.h"

namespace tavrin_test {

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

}  // namespace tavrin_test
