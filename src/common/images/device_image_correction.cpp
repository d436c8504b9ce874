// Ultraviolet and infrared image corrections for readers that need them.
#include "common/images/device_image_correction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/images/histogram_levels.h"
#include "common/images/image_lists.h"
#include "common/log/function_scope.h"
#include "dochelpers/image_ops.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace common::images {

namespace {

// Device types of readers whose images need preprocessing.
constexpr uint32_t kPreprocessedDevices[] = {0xD671110, 0x1D671110, 0xD762115, 0xD332115,
                                             0xD578115, 0xD694000, 0xD964000, 0xD954000,
                                             0xD694100, 0xD694200, 0xD654000};
constexpr int32_t kPreprocessedResolutionLow = 18301;
constexpr int32_t kPreprocessedResolutionHigh = 19684;
constexpr size_t kColorCalibratedOffset = 64;

bool IsPreprocessedDevice(uint32_t type) {
  return std::find(std::begin(kPreprocessedDevices), std::end(kPreprocessedDevices), type) !=
         std::end(kPreprocessedDevices);
}

cv::Rect CentreRect(const cv::Mat& m) {
  return cv::Rect(static_cast<int>(m.cols * 0.1), static_cast<int>(m.rows * 0.1),
                  static_cast<int>(m.cols * 0.8), static_cast<int>(m.rows * 0.8));
}

cv::Mat CopyOf(const TRawImageContainer* image) {
  if (image == nullptr) return cv::Mat();
  return matFromRawImage(*image).clone();
}

// Writes the worked copy back over the container's rows.
void StoreBack(const cv::Mat& worked, TRawImageContainer* image) {
  cv::Mat rows = matFromRawImage(*image);
  if (!rows.empty() && rows.size() == worked.size() && rows.type() == worked.type()) {
    worked.copyTo(rows);
  }
}

std::vector<TRawImageContainer*> UvImages(const TResultContainerList* list) {
  std::vector<TRawImageContainer*> out;
  for (TResultContainer* c : ContainersOf(list, kResultRawImage, kLightUv)) out.push_back(RawImageOf(*c));
  return out;
}

double HeightMm(const cv::Mat& m, int32_t xres) {
  double per_mm = xres / 1000.0;
  if (std::fabs(per_mm) < 1.1920928955078125e-7) per_mm = 15.748;
  return m.rows / per_mm;
}

bool ParseJson(const char* text, Json::Value& root) {
  if (text == nullptr) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text, text + std::strlen(text), &root, nullptr);
}

const TResultContainer* DeviceTypeContainer(const TResultContainerList* list) {
  auto found = ContainersOf(list, kResultDeviceType);
  return found.empty() ? nullptr : found.front();
}

}  // namespace

bool DeviceImageCorrection::Check(const TResultContainerList* list) {
  for (TRawImageContainer* image : UvImages(list)) {
    cv::Mat m = CopyOf(image);
    if (m.empty()) return false;
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    if (planes.size() != 3) return false;
    int levels[2];
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<int32_t> hist;
      CalcHistogram(planes[static_cast<size_t>(ch)], hist, 256, 0, 256);
      levels[ch] = HighLevelAboveLow(hist, static_cast<int64_t>(planes[0].total() * 0.2));
    }
    if (levels[0] >= 246 && levels[1] > 220) return true;
  }
  return false;
}

void DeviceImageCorrection::SubtractBackground(TResultContainerList* list) {
  for (TRawImageContainer* image : UvImages(list)) {
    cv::Mat m = CopyOf(image);
    if (m.empty()) return;
    const cv::Scalar means = cv::mean(m(CentreRect(m)));
    cv::Mat small, background;
    // An image narrower or lower than 25 pixels shrinks to one pixel on that
    // side rather than to none, which the resize would refuse.
    cv::resize(m, small, cv::Size(std::max(m.cols / 25, 1), std::max(m.rows / 25, 1)), 0, 0,
               cv::INTER_LINEAR);
    cv::subtract(small, means, small);
    cv::blur(small, small, cv::Size(7, 7), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::resize(small, background, m.size(), 0, 0, cv::INTER_LINEAR);
    cv::subtract(m, background, m);
    StoreBack(m, image);
  }
}

void DeviceImageCorrection::BalanceChannels(TResultContainerList* list) {
  for (TRawImageContainer* image : UvImages(list)) {
    cv::Mat m = CopyOf(image);
    if (m.empty()) return;
    const cv::Scalar means = cv::mean(m(CentreRect(m)));
    const double height_mm = HeightMm(m, image->bmi->bmiHeader.biXPelsPerMeter);
    if (height_mm < 79.2) return;  // this image and the ones after it stay as they are
    const bool short_page = height_mm <= 96.8;
    const int y = static_cast<int>(m.rows * (short_page ? 0.87 : 0.875));
    const int h = static_cast<int>(m.rows * (short_page ? 0.08 : 0.1));
    if (m.channels() != 3 || h <= 0) continue;
    cv::Mat band = m(cv::Rect(0, y, m.cols, h));
    cv::Mat excess;
    cv::subtract(band, means, excess);
    cv::multiply(excess, cv::Scalar(0.7, 0.7, 1.0), excess);
    cv::subtract(band, excess, band);
    StoreBack(m, image);
  }
}

bool NeedsDevicePreprocessing(const TResultContainerList* list, const char* json_request) {
  // The device-type record is whole whatever its length (8 where the main
  // library stores it, 0 from a host's JSON list).
  if (const TResultContainer* c = DeviceTypeContainer(list); c != nullptr && c->buffer != nullptr) {
    uint32_t type;
    std::memcpy(&type, c->buffer, sizeof(type));
    return IsPreprocessedDevice(type);
  }
  Json::Value root;
  if (ParseJson(json_request, root) && root.isObject() && !std::as_const(root)["processParam"].isNull()) {
    // A "processParam" that is no object holds no "deviceId" (0): the
    // resolution decides, as for a request without one.
    const Json::Value& params = std::as_const(root)["processParam"];
    const Json::Value& id = params.isObject() ? params["deviceId"] : Json::Value::nullSingleton();
    const int64_t device = id.isIntegral() ? id.asInt64() : 0;
    if (device != 0) return IsPreprocessedDevice(static_cast<uint32_t>(device));
  }
  for (TResultContainer* c : ContainersOf(list, kResultRawImage)) {
    const TRawImageContainer* image = RawImageOf(*c);
    if (image == nullptr || image->bmi == nullptr) continue;
    const auto& h = image->bmi->bmiHeader;
    if (h.biWidth == 0 || h.biHeight == 0) continue;
    return h.biXPelsPerMeter >= kPreprocessedResolutionLow &&
           h.biXPelsPerMeter <= kPreprocessedResolutionHigh;
  }
  return false;
}

void SuppressBrightSpots(cv::Mat& image, int32_t pels_per_meter, bool centre_patch,
                         cv::Mat& output) {
  if (image.empty()) return;
  cv::Mat work = image;
  int level = 250;
  if (centre_patch) {
    const int side = static_cast<int>(image.cols * 0.04);
    const cv::Rect patch(static_cast<int>(image.cols * 0.5), static_cast<int>(image.rows * 0.42),
                         side, side);
    if (side <= 0 || (patch & cv::Rect(0, 0, image.cols, image.rows)) != patch) return;
    work = image(patch);
    level = 170;
  }
  cv::Mat mask;
  ConvertToGrayChannel(work, mask, 2);
  if (mask.empty()) return;
  cv::threshold(mask, mask, level, 255, cv::THRESH_BINARY_INV);
  const int64_t bright = static_cast<int64_t>(mask.total()) - cv::countNonZero(mask);
  const int64_t small_spot = (pels_per_meter / 1000) * (pels_per_meter / 2000) / 2;
  if (bright != 0 && bright <= small_spot) ErodeEllipse(mask, mask, cv::Size(1, 1));
  if (centre_patch) {
    const cv::Scalar means = cv::mean(image);
    std::vector<cv::Mat> planes(static_cast<size_t>(work.channels()), mask);
    cv::Mat raised;
    cv::merge(planes, raised);
    cv::max(raised, means, raised);
    cv::bitwise_and(work, raised, work);
  } else if (!output.empty() && output.size() == mask.size() && output.type() == CV_8UC1) {
    cv::max(mask, cv::mean(output)[0], mask);
    cv::bitwise_and(output, mask, output);
  }
}

void BrightenUvImage(const TResultContainerList* list, const char* json_request, cv::Mat& image,
                     common::container::RclHolder& output) {
  std::vector<TResultContainer*> uv = ContainersOf(list, kResultRawImage, kLightUv);
  auto add_originals = [&] {
    for (TResultContainer* c : uv) output.add(*c);
  };
  if (!Lumtar40::isNeedPreprocessing(list, json_request)) {
    add_originals();
    return;
  }
  if (uv.empty()) return;
  // An image that cannot be brightened still reaches the output as it is.
  TRawImageContainer* raw = RawImageOf(*uv.front());
  if (raw == nullptr) return add_originals();
  image = matFromRawImage(*raw);
  if (image.empty()) return add_originals();
  const int32_t xres = raw->bmi->bmiHeader.biXPelsPerMeter;
  if (xres == 0) return add_originals();
  cv::Mat copy = image.clone();
  if (static_cast<int64_t>(copy.cols) * 1000 / xres > 120) {
    cv::Mat unused;
    SuppressBrightSpots(copy, xres, true, unused);
  }
  const int bx = copy.cols / 10, by = copy.rows / 10;
  cv::Scalar mean, dev;
  cv::meanStdDev(copy(cv::Rect(bx, by, copy.cols - 2 * bx, copy.rows - 2 * by)), mean, dev);
  if (mean[2] > 30) {
    add_originals();
    return;
  }
  cv::Scalar gain(1.5, 1.5, 2.0, 0.0);
  for (int ch = 0; ch < 3; ++ch) {
    if (dev[ch] < mean[ch] && mean[ch] + dev[ch] > 30) gain[ch] /= 2;
  }
  mean[2] = -10;
  cv::Mat boosted;
  cv::subtract(copy, mean + dev, boosted);
  cv::multiply(boosted, gain, boosted);
  cv::max(copy, boosted, copy);
  AddOwnedRawImage(output, rawImageFromMat(copy, xres, xres), kResultRawImage, kLightUv,
                   uv.front()->page_idx);
  // The ultraviolet images of the other pages stay as they are: every page
  // that had one keeps one.
  for (size_t i = 1; i < uv.size(); ++i)
    if (uv[i]->page_idx != uv.front()->page_idx) output.add(*uv[i]);
}

void StretchIrImage(const TResultContainerList* list, const char* json_request, cv::Mat& image) {
  if (!Lumtar40::isNeedPreprocessing(list, json_request)) return;
  TRawImageContainer* raw = nullptr;
  for (TResultContainer* c : ContainersOf(list, kResultRawImage, kLightIr24)) {
    TRawImageContainer* candidate = RawImageOf(*c);
    if (candidate && candidate->bmi && candidate->bits && candidate->bmi->bmiHeader.biWidth &&
        candidate->bmi->bmiHeader.biHeight) {
      raw = candidate;
      break;
    }
  }
  if (raw == nullptr) return;
  cv::Mat rows = matFromRawImage(*raw);
  if (rows.empty()) return;
  image = rows.clone();
  cv::Mat channel;
  if (image.channels() == 1) {
    channel = image.clone();
  } else if (image.channels() == 3) {
    cv::extractChannel(image, channel, 1);
  } else {
    image.release();
    return;
  }
  const int mx = channel.cols / 50, my = channel.rows / 50;
  cv::Mat region = channel(cv::Rect(mx, my, channel.cols - 2 * mx, channel.rows - 2 * my));
  std::vector<int32_t> hist;
  CalcHistogram(region, hist, 256, 0, 256);
  const int low = LowLevel(hist, static_cast<int64_t>(region.total() / 1000));
  int high = 0;
  for (int i = 255; i >= 0; --i) {
    if (hist[static_cast<size_t>(i)] > 0) {
      high = i;
      break;
    }
  }
  if (!(low > 30 && high - low > 100)) {
    image.release();
    return;
  }
  ApplyRampLut(channel, channel, low, high, 10, high);
  // A three-channel image keeps its layout: the stretched plane goes into
  // every channel.
  if (rows.channels() == 3) {
    cv::Mat merged;
    MergeChannels(merged, channel, channel, channel);
    merged.copyTo(rows);
  } else {
    channel.copyTo(rows);
  }
}

}  // namespace common::images

bool Lumtar40::isNeedPreprocessing(const TResultContainerList* list, const char* json_request) {
  using namespace common::images;
  const bool needed = NeedsDevicePreprocessing(list, json_request);
  if (!needed) return false;
  const TResultContainer* device = DeviceTypeContainer(list);
  if (device == nullptr || device->buffer == nullptr) return needed;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::isNeedPreprocessing");
  // The buffer is a whole record whatever its length field says: the main
  // library stores its device-type containers with length 8.
  const uint8_t flag = device->buffer[kColorCalibratedOffset];
  fs_.log("colorCalibrated flag: {}", static_cast<int>(flag));
  return flag == 0;
}
