// Geometric distortions of page images for the recognition stability test.
#include "doctype/recognition/ImageDistortion.h"

#include <algorithm>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "procmgr/helpers/raw_image_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace recpass {

namespace {

// A missing key, a non-numeric value or a distortion that is not an object reads as 0, which
// leaves that side unchanged. -99 is still accepted, while -100 would remove the whole side and
// becomes 0.
int32_t sideValue(const Json::Value& distortion, const char* key) {
  const Json::Value& v = distortion.isObject() ? distortion[key] : Json::Value();
  const int32_t value = v.isNumeric() ? static_cast<int32_t>(v.asInt64()) : 0;
  return value < -99 ? 0 : value;
}

// Cuts or pads one axis: first/second are the percentages of the two sides.
void axis(int32_t length, int32_t& first, int32_t& second, int32_t& cutFirst, int32_t& cutSecond,
          int32_t& padFirst, int32_t& padSecond) {
  // -50 and -50 would remove the whole axis, so both are dropped; -50 and -49 still pass.
  if (first < 0 && second < 0 && first + second < -99) first = second = 0;
  // The product is formed in 64 bits so that it cannot overflow, and the division truncates: 5
  // percent of 1010 is 50. Cuts and borders are both measured on the uncut length.
  auto amount = [length](int32_t percent) { return static_cast<int32_t>(static_cast<int64_t>(length) * percent / 100); };
  cutFirst = first < 0 ? amount(-first) : 0;
  cutSecond = second < 0 ? amount(-second) : 0;
  padFirst = first > 0 ? amount(first) : 0;
  padSecond = second > 0 ? amount(second) : 0;
  if (cutFirst + cutSecond >= length) cutFirst = cutSecond = 0;
}

}  // namespace

cv::Mat distortImage(const cv::Mat& image, const Json::Value& distortion) {
  if (image.empty()) return {};
  int32_t l = sideValue(distortion, "l"), r = sideValue(distortion, "r");
  int32_t t = sideValue(distortion, "t"), b = sideValue(distortion, "b");
  int32_t cutL, cutR, padL, padR, cutT, cutB, padT, padB;
  axis(image.cols, l, r, cutL, cutR, padL, padR);
  axis(image.rows, t, b, cutT, cutB, padT, padB);
  // The clone gives the result its own pixels. Without it an undistorted result would share the
  // caller's data, and the half turn below could write into it.
  cv::Mat work = image(cv::Rect(cutL, cutT, image.cols - cutL - cutR, image.rows - cutT - cutB)).clone();
  if (padL + padR + padT + padB > 0)
    cv::copyMakeBorder(work, work, padT, padB, padL, padR, cv::BORDER_REPLICATE);
  const Json::Value& turn = distortion.isObject() ? distortion["turn"] : Json::Value();
  // The turn follows the cuts and borders, so the side names refer to the image before it is
  // turned.
  if ((turn.isBool() && turn.asBool()) || (turn.isNumeric() && turn.asInt64() != 0)) cv::rotate(work, work, cv::ROTATE_180);
  // With "l" -10 and "r" 5, a width of 1000 loses 100 and gains 50, and the 950 columns are
  // stretched back to 1000.
  if (work.size() != image.size()) cv::resize(work, work, image.size(), 0, 0, cv::INTER_LINEAR);
  return work;
}

int32_t applyImageDistortion(const Json::Value& distortion, const TResultContainerList* input,
                             common::container::RclHolder& out) {
  if (input == nullptr || input->List == nullptr) return 0;
  // The stored rows run bottom-up: the visual top is the stored end.
  Json::Value stored = distortion.isObject() ? distortion : Json::Value(Json::objectValue);
  // A key that is absent is created as null by this access and later reads as 0. The half turn
  // needs no such correction, since it is the same in either row order.
  std::swap(stored["t"], stored["b"]);
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != 1 || c.buffer == nullptr) {
      out.add(c);
      continue;
    }
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr || raw->bits == nullptr) {
      out.add(c);
      continue;
    }
    const cv::Mat source = matFromRawImage(*raw);
    // Containers added before this point stay in the out holder.
    if (source.empty()) return 2;
    const cv::Mat distorted = distortImage(source, stored);
    auto* made = new TRawImageContainer(rawImageFromMat(distorted, raw->bmi->bmiHeader.biXPelsPerMeter,
                                                        raw->bmi->bmiHeader.biYPelsPerMeter));
    // The copy keeps the other fields of the input container, such as its light, but must not
    // carry the input's XML pointer into an owned container.
    TResultContainer copy = c;
    copy.XML_buffer = nullptr;
    copy.XML_length = 0;
    copy.buffer = reinterpret_cast<uint8_t*>(made);
    copy.buf_length = sizeof(TRawImageContainer);
    out.addOwned(copy);
  }
  return 0;
}

}  // namespace recpass
