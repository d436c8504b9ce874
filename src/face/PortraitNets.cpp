/*
 * Runs two neural checks on a portrait: whether the head is turned too far, and how likely the
 * photo was replaced. For the head pose, checkHeadpose takes the portrait out of the result
 * containers, detectFaces fits it onto the network input and runs the network, decode turns the
 * raw outputs into faces, landmarks and angles, and judgeAngles compares the angles with the
 * limits. The prior grid is built on first use and kept in the checker. The replacement check is a
 * single classifier run on an image passed in by the caller, with the outputs left in the network
 * object.
 */
#include "face/PortraitNets.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "face/Nms.h"
#include "results/image/mat_raw_image.h"
#include "results/records/graphic_records.h"

namespace {

// Cell size of each level in input pixels; the same index in kMinSizes gives the two prior box
// sizes of that level.
const int kSteps[3] = {8, 16, 32};
const int kMinSizes[3][2] = {{4, 8}, {16, 32}, {64, 128}};
constexpr float kVariances[2] = {0.1f, 0.2f};

}  // namespace

CHeadposeChecker::CHeadposeChecker() : nuvex::DnnHolder(kPortraitNetArchive, kPortraitNetGroup, "headpose", -1, -1, -1) {}

// The order (level, row, column, size) has to match the rows of the network outputs, because
// decode pairs them by index alone. An input of 320 x 240 gives 40 x 30, 20 x 15 and 10 x 8 cells,
// the last from 7.5 rounded up, and with two sizes each 3160 priors.
std::vector<float> CHeadposeChecker::buildPriors(int32_t width, int32_t height) {
  std::vector<float> priors;
  if (width <= 0 || height <= 0) return priors;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (int i = 0; i < 3; ++i) {
    const int rows = static_cast<int>(std::ceil(h / static_cast<float>(kSteps[i])));
    const int cols = static_cast<int>(std::ceil(w / static_cast<float>(kSteps[i])));
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        for (int m : kMinSizes[i]) {
          priors.push_back(static_cast<float>(kSteps[i]) * (static_cast<float>(x) + 0.5f) / w);
          priors.push_back(static_cast<float>(kSteps[i]) * (static_cast<float>(y) + 0.5f) / h);
          priors.push_back(static_cast<float>(m) / w);
          priors.push_back(static_cast<float>(m) / h);
        }
  }
  return priors;
}

bool CHeadposeChecker::decode(const std::vector<std::vector<float>>& out, double scale, int32_t width,
                              int32_t height, std::vector<cv::Rect>& faces,
                              std::vector<std::vector<cv::Point>>& landmarks,
                              std::vector<std::vector<float>>& angles) {
  faces.clear();
  landmarks.clear();
  angles.clear();
  // Built once and then kept whatever size is passed later, so one object serves one input size.
  if (priors_.empty()) priors_ = buildPriors(width, height);
  const size_t n = priors_.size() / 4;
  if (out.size() != outputCount || n == 0 || scale <= 0) return false;
  // Another row count than one per prior is a failed detection.
  const size_t widths[4] = {4, 2, 2 * landmarkCount, angleCount};
  // The outputs are read by position: boxes, scores, landmarks, angles. For 3160 priors they must
  // hold 12640, 6320, 50560 and 9480 values; the check keeps all indexing below in range.
  for (size_t k = 0; k < 4; ++k)
    if (out[k].size() != n * widths[k]) return false;
  // Relative coordinates times the input size are input pixels, and dividing by the scale leads
  // back to the portrait. A 640 x 480 portrait on a 320 x 240 input has scale 0.5 and sx 640, so x
  // = 0.25 becomes 160.
  const double sx = width / scale, sy = height / scale;
  std::vector<size_t> candidates;
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  for (size_t k = 0; k < n; ++k) {
    const float score = out[1][2 * k + 1];
    // Written as a negation so that a NaN score is skipped too.
    if (!(score > scoreThreshold)) continue;
    const float* p = &priors_[4 * k];
    const float* r = &out[0][4 * k];
    // Offsets count in tenths of the prior's size, and sizes are logarithmic. For a prior 0.05
    // wide, a raw offset of 1 moves the centre by 0.005 and a raw width of 1 multiplies the width
    // by e^0.2, about 1.22.
    const float cx = p[0] + r[0] * kVariances[0] * p[2], cy = p[1] + r[1] * kVariances[0] * p[3];
    const float bw = p[2] * std::exp(r[2] * kVariances[1]), bh = p[3] * std::exp(r[3] * kVariances[1]);
    const float x1 = cx - bw / 2, y1 = cy - bh / 2, x2 = x1 + bw, y2 = y1 + bh;
    candidates.push_back(k);
    boxes.emplace_back(x1 * sx, y1 * sy, (x2 - x1) * sx, (y2 - y1) * sy);
    scores.push_back(score);
  }
  std::vector<int> kept;
  if (!boxes.empty()) cv_nms::nuvex::NMSBoxes(boxes, scores, 0.0f, nmsThreshold, kept, 1.0f, 0);
  std::vector<size_t> chosen;
  for (int i : kept) {
    if (!(scores[i] >= keepThreshold)) continue;
    const cv::Rect2d& b = boxes[i];
    // Boxes are not clipped and may reach beyond the portrait, so intersect them with the image
    // before cropping.
    faces.emplace_back(static_cast<int>(std::nearbyint(b.x)), static_cast<int>(std::nearbyint(b.y)),
                       static_cast<int>(std::nearbyint(b.width)), static_cast<int>(std::nearbyint(b.height)));
    // The kept indexes refer to the filtered boxes; candidates leads back to the prior row, where
    // landmarks and angles are read. Thus faces, landmarks and angles share one index per face.
    chosen.push_back(candidates[i]);
  }
  for (size_t k : chosen) {
    const float* p = &priors_[4 * k];
    const float* r = &out[2][2 * landmarkCount * k];
    std::vector<cv::Point> points;
    for (size_t j = 0; j < landmarkCount; ++j) {
      const double x = (p[0] + r[2 * j] * kVariances[0] * p[2]) * sx;
      const double y = (p[1] + r[2 * j + 1] * kVariances[0] * p[3]) * sy;
      // Converting a double outside the int range is undefined, hence the clamp before the cast.
      points.emplace_back(static_cast<int>(std::clamp(x, -1e9, 1e9)), static_cast<int>(std::clamp(y, -1e9, 1e9)));
    }
    landmarks.push_back(std::move(points));
    angles.emplace_back(out[3].begin() + static_cast<std::ptrdiff_t>(angleCount * k),
                        out[3].begin() + static_cast<std::ptrdiff_t>(angleCount * (k + 1)));
  }
  return true;
}

bool CHeadposeChecker::detectFaces(const cv::Mat& portrait, std::vector<cv::Rect>& faces,
                                   std::vector<std::vector<cv::Point>>& landmarks,
                                   std::vector<std::vector<float>>& angles) {
  faces.clear();
  landmarks.clear();
  angles.clear();
  const int32_t w = netInputWidth, h = netInputHeight;
  if (!runner || portrait.empty() || w <= 0 || h <= 0) return false;
  if (priors_.empty()) priors_ = buildPriors(w, h);
  const double scale = std::min(static_cast<double>(w) / portrait.cols, static_cast<double>(h) / portrait.rows);
  cv::Mat resized;
  cv::resize(portrait, resized, cv::Size(), scale, scale, cv::INTER_LINEAR);
  // Cuts off any excess from rounding in the resize, since copyMakeBorder rejects a negative
  // border.
  resized = resized(cv::Rect(0, 0, std::min(resized.cols, w), std::min(resized.rows, h)));
  cv::Mat padded;
  // Padding goes only to the right and below, so the portrait keeps its origin and decode needs no
  // offset.
  cv::copyMakeBorder(resized, padded, 0, h - resized.rows, 0, w - resized.cols, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::Mat image;
  padded.convertTo(image, CV_MAKETYPE(CV_32F, padded.channels()));
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  // With the means of 0 and divisors of 1 set in the header, pixel values reach the network
  // unchanged.
  for (size_t c = 0; c < planes.size() && c < 4; ++c) {
    planes[c] -= mean[c];
    // A channel without a divisor (the fourth of a 32-bit portrait) is kept
    // as it is: dividing it by zero would feed the network infinities.
    if (divisor[c] != 0) planes[c] /= divisor[c];
  }
  cv::merge(planes, image);
  std::vector<float> data;
  nuvex::matsToTensorData({image}, data, channelsLast);
  std::vector<std::vector<float>> out;
  if (!runner->run(1, std::vector<std::vector<float>>{data}, {}, out)) return false;
  return decode(out, scale, w, h, faces, landmarks, angles);
}

int loadPortraitImage(const TResultContainerList* input, cv::Mat& image) {
  image.release();
  if (input == nullptr || input->List == nullptr) return -1;
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    // Only the first container of this type counts: if it has no readable portrait the search ends
    // with -1 and later ones are not tried.
    if (c.result_type != 6) continue;
    if (c.buffer == nullptr) return -1;
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c.buffer);
    for (uint32_t f = 0; info->pArrayFields != nullptr && f < info->nFields; ++f) {
      const TDocGraphicField& field = info->pArrayFields[f];
      if (field.FieldType != kGraphicFieldPortrait) continue;
      const cv::Mat view = matFromRawImage(field.image);
      if (view.empty()) return -1;
      // Turns the bottom-up rows upright. The flip writes into a newly allocated image, so the
      // result does not depend on the container's buffer.
      cv::flip(view, image, 0);
      return image.empty() ? -1 : 0;
    }
    return -1;
  }
  return -1;
}

namespace HeadposeChecker {

// One face beyond a limit fails the whole check. Angles 3, -25, 1 fail because 25 exceeds 20,
// while exactly 10, 20, 10 pass, as the comparison is strict.
int32_t judgeAngles(const std::vector<std::vector<float>>& angles) {
  if (angles.empty()) return -1;
  common::log::function_scope fs("HeadposeChecker::checkHeadpose");
  for (const auto& a : angles) {
    if (a.size() != 3) continue;
    for (size_t i = 0; i < 3; ++i)
      if (std::fabs(a[i]) > kAngleLimits[i]) {
        fs.log("angle indx {} value {} (thresh = {})", i, a[i], kAngleLimits[i]);
        return 0;
      }
  }
  return 1;
}

int32_t checkHeadpose(CHeadposeChecker& net, const TResultContainerList* input, int32_t& passed) {
  common::log::function_scope fs("HeadposeChecker::checkHeadpose");
  if (!net.ready) {
    fs.log("Runner is null");
    return 2;
  }
  cv::Mat portrait;
  if (loadPortraitImage(input, portrait) != 0) {
    fs.log("Can't load portrait image");
    return 2;
  }
  std::vector<cv::Rect> faces;
  std::vector<std::vector<cv::Point>> landmarks;
  std::vector<std::vector<float>> angles;
  // The return value can be ignored: a failed run leaves the angles empty, which ends below as
  // "not found" with 0 and an untouched flag. Callers should therefore preset passed.
  net.detectFaces(portrait, faces, landmarks, angles);
  const int32_t verdict = judgeAngles(angles);
  if (verdict < 0) {
    fs.log("Angles not found");
    return 0;
  }
  passed = verdict;
  return 0;
}

}  // namespace HeadposeChecker

CReplacePhotoMex::CReplacePhotoMex()
    : nuvex::DnnHolder(kPortraitNetArchive, kPortraitNetGroup, "replace_photo", -1, -1, -1) {}

namespace ReplacePhotoMex {

int32_t detectPhotoReplacement(CReplacePhotoMex& net, const cv::Mat& image, float& probability) {
  common::log::function_scope fs("ReplacePhotoMex::detectPhotoReplacement");
  if (!net.ready || !net.runner || image.empty() || net.netInputWidth <= 0 || net.netInputHeight <= 0) {
    fs.log("Runner is null");
    return 2;
  }
  cv::Mat resized;
  // Stretched to the input without keeping the aspect ratio, unlike the padded head-pose input.
  cv::resize(image, resized, cv::Size(net.netInputWidth, net.netInputHeight), 0, 0, cv::INTER_LINEAR);
  std::vector<uint8_t> bytes;
  // Images that are not 8-bit skip the conversion and end in the error below.
  if (resized.depth() == CV_8U) nuvex::matsToByteTensorData({resized}, bytes, net.channelsLast);
  if (bytes.empty()) {
    fs.log("convertData error");
    return 2;
  }
  std::vector<std::vector<float>> out;
  const bool ran = net.runner->run(static_cast<int32_t>(net.batchCount), std::vector<std::vector<uint8_t>>{bytes},
                                   {}, out);
  // An empty first output is a failed run as well.
  if (ran && !out.empty() && !out.front().empty()) {
    // out is moved from here, so the probability is read from the member. After a failed run the
    // member and the caller's probability keep their earlier values.
    net.outputs = std::move(out);
    probability = net.outputs.front().front();
    fs.log("Proto replacement probability: {}", probability);
    return 0;
  }
  fs.log("run error");
  return 1;
}

}  // namespace ReplacePhotoMex
