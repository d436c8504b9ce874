#include "face/FaceDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "face/Nms.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/face_detection_records.h"
#include "results/result_container.h"

namespace nuvex::face {
namespace {

constexpr int kStrides[] = {8, 16, 32};
constexpr float kCentreVariance = 0.1f;
constexpr float kSizeVariance = 0.2f;
constexpr float kCandidateScore = 0.02f;
constexpr float kOverlap = 0.4f;
constexpr float kKeepScore = 0.68f;
// The blob's channel means (blue, green, red).
constexpr float kMeans[3] = {104.f, 123.f, 117.f};

#if CV_SIMD128
// Sixteen bytes as four vectors of floats, each less `mean`.
inline void StoreLessMean(const cv::v_uint8x16& bytes, const cv::v_float32x4& mean, float* out) {
  cv::v_uint16x8 low, high;
  cv::v_expand(bytes, low, high);
  cv::v_uint32x4 q[4];
  cv::v_expand(low, q[0], q[1]);
  cv::v_expand(high, q[2], q[3]);
  for (int k = 0; k < 4; ++k) cv::v_store(out + 4 * k, cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k])) - mean);
}
#endif

// The first columns of a row of grey (`channels` 1) or blue-green-red pixels
// written into the three planes less the channel means, sixteen at a time;
// the number of columns written.
int toPlanes(const uint8_t* in, int channels, int w, float* b, float* g, float* r) {
  int x = 0;
#if CV_SIMD128
  const cv::v_float32x4 mb = cv::v_setall_f32(kMeans[0]), mg = cv::v_setall_f32(kMeans[1]),
                        mr = cv::v_setall_f32(kMeans[2]);
  for (; x + 16 <= w; x += 16) {
    cv::v_uint8x16 vb, vg, vr;
    if (channels == 1)
      vb = vg = vr = cv::v_load(in + x);
    else
      cv::v_load_deinterleave(in + 3 * x, vb, vg, vr);
    StoreLessMean(vb, mb, b + x);
    StoreLessMean(vg, mg, g + x);
    StoreLessMean(vr, mr, r + x);
  }
#else
  (void)in, (void)channels, (void)w, (void)b, (void)g, (void)r;
#endif
  return x;
}

}  // namespace

FaceDetector::FaceDetector(std::string file, std::string group, std::string name)
    : DnnHolder(std::move(file), std::move(group), std::move(name), 2, 3, -1) {}

bool FaceDetector::updateParameters(const Json::Value& entry) {
  minSizes.clear();
  if (!entry.isObject() || !entry.isMember("minSizes") || !entry["minSizes"].isArray() || entry["minSizes"].empty())
    return false;
  for (const Json::Value& level : entry["minSizes"]) {
    std::vector<int32_t> sizes;
    if (level.isArray())
      for (const Json::Value& v : level) sizes.push_back(v.asInt());
    minSizes.push_back(std::move(sizes));
  }
  return true;
}

bool FaceDetector::preProcess(const cv::Mat& picture, std::vector<float>& blob) {
  common::log::function_scope scope("nuvex::face::FaceDetector::preProcess");
  common::log::function_scope_guard guard(scope);
  const int s = netInputWidth;
  const int channels = picture.channels();
  if (picture.empty() || picture.rows < 3 || picture.cols < 3 || s <= 0 || (channels != 1 && channels != 3) ||
      picture.depth() != CV_8U) {
    blob.clear();
    return false;
  }
  rows = picture.rows;
  const int longer = std::max(picture.rows, picture.cols);
  cv::Mat fitted;
  if (longer > s) {
    scale = static_cast<double>(s) / longer;
    cv::resize(picture, fitted, cv::Size(), scale, scale, cv::INTER_LINEAR);
  } else {
    scale = 1.0;
    fitted = picture;
  }
  // The picture stands at the top-left of the square, zeros below and right;
  // the blob holds its three planes (blue, green, red, or the grey value
  // thrice) less the channel means, written straight from the picture's
  // rows. The blob keeps its memory from one call to the next.
  const int w = std::min(fitted.cols, s), h = std::min(fitted.rows, s);
  const size_t plane = static_cast<size_t>(s) * static_cast<size_t>(s);
  blob.resize(3 * plane);
  float* planes[3] = {blob.data(), blob.data() + plane, blob.data() + 2 * plane};
  for (int c = 0; c < 3; ++c) std::fill(planes[c] + static_cast<size_t>(h) * s, planes[c] + plane, -kMeans[c]);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = fitted.ptr<uint8_t>(y);
    const size_t row = static_cast<size_t>(y) * s;
    float* b = planes[0] + row;
    float* g = planes[1] + row;
    float* r = planes[2] + row;
    // Sixteen pixels at a time where the processor has vectors (each value
    // made a float exactly and less its mean in single precision, as the
    // pixel-by-pixel loop does); that loop takes the columns left over.
    int x = toPlanes(in, channels, w, b, g, r);
    if (channels == 1) {
      for (; x < w; ++x) {
        const float v = in[x];
        b[x] = v - kMeans[0];
        g[x] = v - kMeans[1];
        r[x] = v - kMeans[2];
      }
    } else {
      for (in += 3 * x; x < w; ++x, in += 3) {
        b[x] = static_cast<float>(in[0]) - kMeans[0];
        g[x] = static_cast<float>(in[1]) - kMeans[1];
        r[x] = static_cast<float>(in[2]) - kMeans[2];
      }
    }
    std::fill(b + w, b + s, -kMeans[0]);
    std::fill(g + w, g + s, -kMeans[1]);
    std::fill(r + w, r + s, -kMeans[2]);
  }
  return true;
}

std::vector<cv::Vec4f> FaceDetector::priors() const {
  std::vector<cv::Vec4f> out;
  const int s = netInputWidth;
  if (s <= 0) return out;
  const float fs = static_cast<float>(s);
  for (size_t level = 0; level < 3 && level < minSizes.size(); ++level) {
    const int stride = kStrides[level];
    const int cells = static_cast<int>(std::ceil(fs / static_cast<float>(stride)));
    for (int r = 0; r < cells; ++r)
      for (int c = 0; c < cells; ++c)
        for (int32_t m : minSizes[level])
          out.emplace_back((c + 0.5f) * stride / fs, (r + 0.5f) * stride / fs, m / fs, m / fs);
  }
  return out;
}

bool FaceDetector::postProcess(const std::vector<std::vector<float>>& outs, DetectionMap& detections) const {
  const std::vector<cv::Vec4f> anchors = priors();
  const size_t n = anchors.size();
  if (outs.size() < 3 || n == 0) return false;
  if (outs[0].size() != 4 * n || outs[1].size() != 2 * n || outs[2].size() != 10 * n) return false;
  const float s = static_cast<float>(netInputWidth);
  const float sc = static_cast<float>(scale);
  auto back = [s, sc](float v) { return (s * v) / sc; };
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  std::vector<std::array<cv::Point2f, 5>> marks;
  for (size_t i = 0; i < n; ++i) {
    const float score = outs[1][2 * i + 1];
    if (!(score > kCandidateScore)) continue;
    const cv::Vec4f& p = anchors[i];
    const float* d = &outs[0][4 * i];
    const float cx = p[0] + d[0] * kCentreVariance * p[2];
    const float cy = p[1] + d[1] * kCentreVariance * p[3];
    const float w = p[2] * std::exp(d[2] * kSizeVariance);
    const float h = p[3] * std::exp(d[3] * kSizeVariance);
    const float x1 = back(cx - w / 2), y1 = back(cy - h / 2);
    const float x2 = back(cx - w / 2 + w), y2 = back(cy - h / 2 + h);
    boxes.emplace_back(x1, y1, static_cast<double>(x2) - x1, static_cast<double>(y2) - y1);
    scores.push_back(score);
    std::array<cv::Point2f, 5> points;
    const float* l = &outs[2][10 * i];
    for (int k = 0; k < 5; ++k)
      points[k] = {back(p[0] + l[2 * k] * kCentreVariance * p[2]), back(p[1] + l[2 * k + 1] * kCentreVariance * p[3])};
    marks.push_back(points);
  }
  if (boxes.empty()) return false;
  std::vector<int> kept;
  cv_nms::nuvex::NMSBoxes(boxes, scores, 0.f, kOverlap, kept, 1.f, 0);
  detections.clear();
  for (int index : kept) {
    if (scores[index] < kKeepScore) continue;
    Detection d;
    d.score = scores[index];
    const cv::Rect2d& b = boxes[index];
    d.rect = cv::Rect(static_cast<int>(std::nearbyint(b.x)), static_cast<int>(std::nearbyint(b.y)),
                      static_cast<int>(std::nearbyint(b.width)), static_cast<int>(std::nearbyint(b.height)));
    for (int k = 0; k < 5; ++k)
      d.landmarks[k] = cv::Point(static_cast<int>(marks[index][k].x), static_cast<int>(marks[index][k].y));
    detections[d.score] = d;
  }
  return true;
}

int FaceDetector::detect(const cv::Mat& picture, DetectionMap& detections) {
  detections.clear();
  if (!preProcess(picture, blob_)) return -20401;
  // A run replaces the outputs, whose vectors keep their memory from one
  // page to the next; a failed one leaves none.
  try {
    if (!runner || !runner->runSingle(static_cast<int32_t>(batchSize), blob_, outputs) || outputs.empty()) {
      outputs.clear();
      return -20408;
    }
    if (!postProcess(outputs, detections)) return -20410;
  } catch (const std::exception&) {
    outputs.clear();
    return -20409;
  }
  return detections.empty() ? -20409 : 0;
}

std::vector<bool> FaceDetector::rowsFitted(int rows, int cols) const {
  std::vector<bool> read(static_cast<size_t>(std::max(rows, 0)), true);
  const int s = netInputWidth;
  const int longer = std::max(rows, cols);
  if (rows < 3 || cols < 3 || s <= 0 || longer <= s) return read;
  // The bilinear shrinking takes output row y from the two rows about
  // (y + 0.5) / scale - 0.5; the row beyond is taken too where that place
  // lies so near a row that the shrinking's float arithmetic may floor it
  // to the other side.
  const double shrink = static_cast<double>(s) / longer;
  const int out = cv::saturate_cast<int>(rows * shrink) + 1;
  const double step = 1.0 / shrink;
  constexpr double kNear = 1e-3;
  std::fill(read.begin(), read.end(), false);
  auto mark = [&](int y) { read[static_cast<size_t>(std::clamp(y, 0, rows - 1))] = true; };
  for (int y = 0; y < out; ++y) {
    const double at = (y + 0.5) * step - 0.5;
    const int below = static_cast<int>(std::floor(at));
    const double share = at - below;
    mark(below);
    mark(below + 1);
    if (share < kNear) mark(below - 1);
    if (share > 1.0 - kNear) mark(below + 2);
  }
  return read;
}

cv::Mat FaceDetector::topFirst(const cv::Mat& stored) {
  cv::Mat picture;
  if (stored.empty()) return picture;
  const size_t bytes = stored.total() * stored.elemSize();
  if (bytes > pageCapacity_) {
    pageBytes_.reset();
    pageBytes_.reset(new (std::nothrow) uint8_t[bytes]);
    pageCapacity_ = pageBytes_ ? bytes : 0;
  }
  if (!pageBytes_) {
    cv::flip(stored, picture, 0);
    return picture;
  }
  picture = cv::Mat(stored.rows, stored.cols, stored.type(), pageBytes_.get());
  // Only the rows the fitting reads are written: the others keep what an
  // earlier page left, which nothing reads.
  const std::vector<bool> read = rowsFitted(stored.rows, stored.cols);
  const size_t rowBytes = static_cast<size_t>(stored.cols) * stored.elemSize();
  for (int y = 0; y < stored.rows; ++y)
    if (read[static_cast<size_t>(y)]) std::memcpy(picture.ptr(y), stored.ptr(stored.rows - 1 - y), rowBytes);
  return picture;
}

int FaceDetector::process(const TResultContainerList* input, TFaceDetectionResult& faces, int32_t light,
                          FaceListWriter writer) {
  common::log::function_scope scope("nuvex::face::FaceDetector::process");
  common::log::function_scope_guard guard(scope);
  // The first raw image of the light's family, its rows made top-first.
  common::container::RclHolder holder(input);
  const std::vector<uint32_t> family = rclhelp::getLightGroup(static_cast<uint32_t>(light));
  const std::vector<TResultContainer*> images = holder.findByTypeAndLights(1, family);
  cv::Mat stored;
  if (!images.empty() && images.front()->buffer != nullptr)
    stored = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(images.front()->buffer));
  const cv::Mat picture = topFirst(stored);
  if (!preProcess(picture, blob_)) {
    scope.log("Error! Something went wrong in preProcess().");
    return -20401;
  }
  DetectionMap detections;
  // As in detect(): the outputs keep their memory; a failed run leaves none.
  try {
    if (!runner || !runner->runSingle(static_cast<int32_t>(batchSize), blob_, outputs) || outputs.empty()) {
      outputs.clear();
      scope.log("Error! Something went wrong in run().");
      return -20408;
    }
    if (!postProcess(outputs, detections)) {
      scope.log("Error! Something went wrong in postProcess().");
      return -20410;
    }
    if (writer == nullptr || !writer(detections, rows, light, input, faces)) {
      if (detections.empty()) scope.log("Exit: empyty model result");
      return -20409;
    }
  } catch (const std::exception&) {
    outputs.clear();
    scope.log("Caught exception while running face detector NN.");
    return -20409;
  }
  return 0;
}

}  // namespace nuvex::face
