/*
 * Finds regions of similar stroke width in a grey image, describes each by five numbers and ranks
 * them by a regression forest. searchComponents drives it: gradients give Canny edges, the stroke
 * width transform fills a width map and a ray map, and extractComponents turns long enough
 * contours of that map into components. If a sorter has been created, its forest scores them and
 * the list is sorted. Sorting has to come before the cut, because cutBelowScore drops everything
 * from the first low score on. The working images sit in per-thread scratch slots, so a component
 * copies what it keeps.
 */
#include "barcodes/pdf417reader/Components.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/pdf417reader/RegionOps.h"
#include "barcodes/pdf417reader/StrokeWidth.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {
// Stands in the file where the left child's feature index would be, so one integer tells both
// whether a node is a leaf and, if not, what its left child tests.
constexpr int32_t kLeafTag = 0x3FFFFFFF;
// The component search's slots of the thread's scratch images.
constexpr size_t kEdgeSlot = 0, kStrokeSlot = 1, kRaySlot = 2, kMaskSlot = 3;

// Sums of the stroke width, the grey level and the two ray components under
// a mask, gathered in one pass over the component's box: the mean and the
// standard deviation of each follow as the image library's masked mean and
// deviation give them.
struct MaskedMoments {
  // Index 0 is the stroke width, 1 the grey level, 2 and 3 the x and y of the ray. One count
  // serves all four, as they share the mask.
  double sum[4] = {0, 0, 0, 0};
  double squares[4] = {0, 0, 0, 0};
  double count = 0;
  // Population deviation from the sums: values 2 and 4 give sum 6 and squares 20, so the mean is 3
  // and the deviation sqrt(10 - 9) = 1. Rounding can push the difference slightly below 0, where
  // the square root would be NaN, hence the clamp. An empty mask gives zeros.
  void result(int i, double& mean, double& deviation) const {
    if (count == 0) {
      mean = deviation = 0;
      return;
    }
    mean = sum[i] / count;
    deviation = std::sqrt(std::max(squares[i] / count - mean * mean, 0.0));
  }
};

// Returns false with `out` untouched when a type or size does not fit; the constructor then falls
// back to cv::meanStdDev for each image.
bool momentsTogether(const cv::Mat& stroke, const cv::Mat& grey, const cv::Mat& rays, const cv::Mat& mask,
                     MaskedMoments& out) {
  if (stroke.type() != CV_32FC1 || grey.type() != CV_8UC1 || rays.type() != CV_32FC2 || mask.type() != CV_8UC1 ||
      stroke.size() != mask.size() || grey.size() != mask.size() || rays.size() != mask.size()) {
    return false;
  }
#if CV_SIMD128_64F
  // The four sums and the four sums of squares two by two in vector lanes:
  // each lane adds its own values in the same order as one sum would.
  cv::v_float64x2 sumWG = cv::v_setzero_f64(), sumRays = cv::v_setzero_f64();
  cv::v_float64x2 squaresWG = cv::v_setzero_f64(), squaresRays = cv::v_setzero_f64();
  for (int y = 0; y < mask.rows; ++y) {
    const uint8_t* k = mask.ptr<uint8_t>(y);
    const float* w = stroke.ptr<float>(y);
    const uint8_t* g = grey.ptr<uint8_t>(y);
    const float* r = rays.ptr<float>(y);
    for (int x = 0; x < mask.cols; ++x) {
      if (!k[x]) continue;
      const cv::v_float64x2 wg{static_cast<double>(w[x]), static_cast<double>(g[x])};
      const cv::v_float64x2 ray{static_cast<double>(r[2 * x]), static_cast<double>(r[2 * x + 1])};
      sumWG += wg;
      squaresWG += wg * wg;
      sumRays += ray;
      squaresRays += ray * ray;
      out.count += 1;
    }
  }
  // Stored in the index order of MaskedMoments, sums first and squares after, so lanes[4 + i]
  // belongs to the same quantity as lanes[i].
  alignas(16) double lanes[8];
  cv::v_store(lanes, sumWG);
  cv::v_store(lanes + 2, sumRays);
  cv::v_store(lanes + 4, squaresWG);
  cv::v_store(lanes + 6, squaresRays);
  for (int i = 0; i < 4; ++i) {
    out.sum[i] += lanes[i];
    out.squares[i] += lanes[4 + i];
  }
#else
  for (int y = 0; y < mask.rows; ++y) {
    const uint8_t* k = mask.ptr<uint8_t>(y);
    const float* w = stroke.ptr<float>(y);
    const uint8_t* g = grey.ptr<uint8_t>(y);
    const float* r = rays.ptr<float>(y);
    for (int x = 0; x < mask.cols; ++x) {
      if (!k[x]) continue;
      const double v[4] = {double(w[x]), double(g[x]), double(r[2 * x]), double(r[2 * x + 1])};
      for (int i = 0; i < 4; ++i) {
        out.sum[i] += v[i];
        out.squares[i] += v[i] * v[i];
      }
      out.count += 1;
    }
  }
#endif
  return true;
}

}  // namespace

// The images are full size and are cut to the component's box here. An early return leaves `valid`
// false, and extractComponents drops such a component.
ConnectedComponentSWT::ConnectedComponentSWT(const cv::Rect& imageRect, const std::vector<cv::Point>& points,
                                             const cv::Mat& stroke, const cv::Mat& grey, const cv::Mat& rays, double s)
    : IScalable(s) {
  rect = cv::minAreaRect(points);
  const cv::Rect b = rect.boundingRect();
  // A rotated rectangle's box can reach past the image, and cutting a region outside it would
  // throw. The rectangle extractComponents passes is one pixel short each way, so a 100 pixel wide
  // image is used up to column 98.
  const int x0 = std::max(b.x, imageRect.x), y0 = std::max(b.y, imageRect.y);
  const int x1 = std::min(b.br().x, imageRect.br().x), y1 = std::min(b.br().y, imageRect.br().y);
  if (x1 - x0 < 1 || y1 - y0 < 1) return;
  const cv::Rect roi(x0, y0, x1 - x0, y1 - y0);
  // Also keeps the area that fillRatio divides by above zero.
  if (std::min(rect.size.width, rect.size.height) <= 1.f) return;
  const cv::Point2f axis = getRotatedRectMainAxis(rect);
  cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8U);
  // The mask covers the box only, so the rectangle is shifted into the box's coordinates before it
  // is drawn.
  cv::RotatedRect moved = rect;
  moved.center -= cv::Point2f(float(roi.x), float(roi.y));
  fillRotatedRect(moved, mask, cv::Scalar(255));
  cv::Scalar m, sd;
  MaskedMoments moments;
  const bool together = momentsTogether(stroke(roi), grey(roi), rays(roi), mask, moments);
  if (together) {
    moments.result(0, m[0], sd[0]);
  } else {
    cv::meanStdDev(stroke(roi), m, sd, mask);
  }
  strokeMean = m[0];
  strokeStd = sd[0];
  contour = points;
  // Negated relative spread: mean 4 and deviation 1 give -0.25, and values nearer 0 mean more even
  // strokes. A zero mean gets the lowest float instead of a division by zero.
  strokeUniformity = strokeMean == 0.0 ? double(std::numeric_limits<float>::lowest()) : -strokeStd / strokeMean;
  if (together) {
    moments.result(1, m[0], sd[0]);
  } else {
    cv::meanStdDev(grey(roi), m, sd, mask);
  }
  greyMean = m[0];
  greyStd = sd[0];
  fillRatio = std::fabs(cv::contourArea(points)) / (double(rect.size.width) * rect.size.height);
  if (together) {
    m = sd = cv::Scalar::all(0);
    moments.result(2, m[0], sd[0]);
    moments.result(3, m[1], sd[1]);
  } else {
    cv::meanStdDev(rays(roi), m, sd, mask);
  }
  rayDirection = cv::Point2f(float(m[0]), float(m[1]));
  for (int i = 0; i < 4; ++i) rayDirectionStd[size_t(i)] = i < rays.channels() ? sd[i] : 0.0;
  // 1 when the mean ray is perpendicular to the main axis, smaller the more it runs along it. Rays
  // that cancel each other out also give 1.
  alignment = 1.f - std::fabs(axis.x * rayDirection.x + axis.y * rayDirection.y);
  valid = true;
}

// The column order is what the feature indices in the model file refer to; reordering would make a
// loaded forest test the wrong values.
void ConnectedComponentSWT::features(cv::Mat& out) const {
  out = cv::Mat::zeros(1, 5, CV_32F);
  float* f = out.ptr<float>();
  f[0] = float(-strokeUniformity);
  f[1] = float(greyMean);
  f[2] = float(greyStd);
  f[3] = float(alignment);
  f[4] = float(fillRatio);
}

// Lays a square, as wide as the short side cut to whole pixels, at half the long side from the
// centre in each direction of the main axis, and returns the larger of the contour's two overlaps.
double ConnectedComponentSWT::endOverlap(const cv::RotatedRect& r) const {
  const float longSide = std::max(r.size.width, r.size.height);
  const float shortSide = std::min(r.size.width, r.size.height);
  const cv::Point2f axis = getRotatedRectMainAxis(r);
  double best = 0.0;
  for (float sign : {1.f, -1.f}) {
    const cv::RotatedRect square(r.center + sign * axis * (longSide / 2.f),
                                 cv::Size2f(std::trunc(shortSide), std::trunc(shortSide)), r.angle);
    std::vector<cv::Point> poly;
    rotatedRectCorners(square, poly);
    best = std::max(best, polygonOverlap(contour, poly));
  }
  return best;
}

// Coordinates are cut toward zero (7 at factor 0.5 becomes 3), and the rectangle is fitted again
// to the moved points so that the two still agree.
void ConnectedComponentSWT::scale(double factor) {
  strokeMean *= factor;
  const float f = float(factor);
  for (auto& p : contour) p = cv::Point(int(p.x * f), int(p.y * f));
  if (!contour.empty()) rect = cv::minAreaRect(contour);
}

// ---- forest -------------------------------------------------------------

namespace {

// Reads fields in the machine's own byte order; memcpy is used because a field may start at an
// unaligned address. A read past the end changes neither the value nor the position. The string is
// held by reference and must outlive the reader.
class ByteReader {
 public:
  explicit ByteReader(const std::string& b) : bytes(b) {}
  bool readInt(int32_t& v) { return read(&v); }
  bool readFloat(float& v) { return read(&v); }

 private:
  template <typename T>
  bool read(T* v) {
    if (pos + sizeof(T) > bytes.size()) return false;
    std::memcpy(v, bytes.data() + pos, sizeof(T));
    pos += sizeof(T);
    return true;
  }
  const std::string& bytes;
  size_t pos = 0;
};

// Reads a node whose feature index is already known; false when the bytes
// end early or the tree nests deeper than allowed.
bool readNode(ByteReader& in, ISorter::Node& node, int32_t feature, int depth) {
  if (depth > ISorter::kMaxDepth) return false;
  node.feature = feature;
  int32_t tag = 0;
  // Nodes are stored parent, left subtree, right subtree. A root with two leaves takes eight
  // four-byte fields: feature, value, left feature, left value, leaf tag, right feature, right
  // value, leaf tag.
  if (!in.readFloat(node.value) || !in.readInt(tag)) return false;
  if (tag == kLeafTag) return true;
  node.left = std::make_unique<ISorter::Node>();
  if (!readNode(in, *node.left, tag, depth + 1)) return false;
  int32_t rightFeature = 0;
  if (!in.readInt(rightFeature)) return false;
  node.right = std::make_unique<ISorter::Node>();
  return readNode(in, *node.right, rightFeature, depth + 1);
}

}  // namespace

// Trees gather in a local list and are moved in only when all were read, so a failure part way
// leaves the forest empty. A forest already filled is kept and the bytes are not looked at.
bool ISorter::loadFromBytes(const std::string& bytes) {
  if (!trees.empty()) return true;
  ByteReader in(bytes);
  int32_t count = 0;
  if (!in.readInt(count)) return false;
  std::vector<std::unique_ptr<Node>> read;
  for (int32_t i = 0; i < count; ++i) {
    int32_t feature = 0;
    auto root = std::make_unique<Node>();
    if (!in.readInt(feature) || !readNode(in, *root, feature, 1)) return false;
    read.push_back(std::move(root));
  }
  trees = std::move(read);
  return true;
}

void ISorter::load(const TResultContainerList* context, const std::string& name) {
  if (!trees.empty() || name.empty()) return;
  std::string text;
  readConfigFileText(context, name, text);
  if (text.empty()) return;
  if (!loadFromBytes(text))
    common::log::get_logger()->log("pdf417", common::log::level::Warning,
                                   "model file {} is truncated or nested too deeply; not loaded", name);
}

// A value above the node's goes right, an equal one left. Testing `left` alone is enough, since a
// loaded node has either both children or none. Leaves of 0.2 and 0.6 from two trees give 0.4.
double ISorter::predictRow(const cv::Mat& row) const {
  const int n = row.empty() ? 0 : int(row.total());
  const float* f = row.empty() ? nullptr : row.ptr<float>();
  float sum = 0.f;
  for (const auto& tree : trees) {
    const Node* node = tree.get();
    while (node->left) {
      // Also guards the null pointer of an empty row: n is 0 then, so no index passes.
      if (node->feature < 0 || node->feature >= n) return std::numeric_limits<double>::quiet_NaN();
      node = f[node->feature] > node->value ? node->right.get() : node->left.get();
    }
    sum += node->value;
  }
  return double(sum / float(trees.size()));
}

double ISorter::predict(const ISortable& item) const {
  cv::Mat row;
  item.features(row);
  if (!row.empty() && (row.type() != CV_32F || !row.isContinuous())) row = row.reshape(1, 1).clone();
  return predictRow(row);
}

// Returns the pointer itself by reference, so a caller can install or replace the sorter through
// it.
std::unique_ptr<ConnectedComponentsSorter>& componentSorter() {
  static std::unique_ptr<ConnectedComponentsSorter> sorter;
  return sorter;
}

// ---- search -------------------------------------------------------------

void sortByScore(std::vector<ConnectedComponentSWT>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ConnectedComponentSWT& a, const ConnectedComponentSWT& b) {
    // Comparing NaN with > alone would break the strict ordering the sort requires. Here NaNs are
    // equal to each other and after every number: 0.2, NaN, 0.7 becomes 0.7, 0.2, NaN.
    const bool an = std::isnan(a.score), bn = std::isnan(b.score);
    if (an || bn) return !an && bn;
    return a.score > b.score;
  });
}

void extractComponents(const cv::Mat& stroke, double maxStroke, double minStroke, const SMat& image,
                       const cv::Mat& rays, double minContourFraction, std::vector<ConnectedComponentSWT>& out) {
  // The mask is read by the contour search only (which copies it).
  cv::Mat mask = ScratchImages::forThisThread().take(kMaskSlot, stroke.size(), CV_8U);
  // Both bounds are inclusive. Pixels still at the -1 set by searchComponents fall below the
  // minimum and stay out.
  cv::inRange(stroke, cv::Scalar(minStroke), cv::Scalar(maxStroke), mask);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
  // With a fraction of 0.15, 400 rows ask for more than 60 contour points; 100 rows would give 15,
  // so the floor of 20 applies.
  const size_t minPoints = std::max<size_t>(20, size_t(unsigned(image.rows * minContourFraction)));
  const cv::Rect imageRect(0, 0, image.cols - 1, image.rows - 1);
  for (const auto& c : contours) {
    if (c.size() <= minPoints) continue;
    ConnectedComponentSWT comp(imageRect, c, stroke, image, rays, image.imageScale);
    if (comp.valid) out.push_back(std::move(comp));
  }
}

void searchComponents(const ComponentSearchParams& params, const SMat& image, cv::Mat& gx, cv::Mat& gy,
                      std::vector<ConnectedComponentSWT>& out, const cv::Mat& /*source*/) {
  out.clear();
  if (image.empty()) return;
  const double rows = image.rows;
  // With the default fractions, 600 rows accept strokes of 6 to 60 pixels; below 100 rows the
  // minimum stays at 1.
  const double minStroke = std::max(1.0, rows * params.minStrokeFraction);
  const double maxStroke = rows * params.maxStrokeFraction;
  // The derivatives of the 8-bit image are whole numbers: their mean
  // magnitudes are summed exactly as they are made.
  double meanX = 0.0, meanY = 0.0;
  sobelGradients(image, gx, gy, meanX, meanY);
  // The Canny thresholds follow the image's contrast: mean magnitudes of 20 and 40 give 30 and 90.
  const double t = (meanY + meanX) / 2.0;
  // The working images of the search live on this thread's scratch blocks:
  // none of them outlives the search (the components copy what they keep).
  ScratchImages& scratch = ScratchImages::forThisThread();
  cv::Mat edges = scratch.take(kEdgeSlot, image.size(), CV_8U);
  cv::Canny(image, edges, t, 3 * t, 3, false);
  cv::Mat stroke = scratch.take(kStrokeSlot, image.size(), CV_32F);
  stroke.setTo(cv::Scalar(-1.0));
  cv::Mat rays = scratch.take(kRaySlot, image.size(), CV_32FC2);
  strokeWidthTransform(edges, minStroke, maxStroke, gx, gy, stroke, rays);
  extractComponents(stroke, maxStroke, minStroke, image, rays, params.minContourFraction, out);
  // Without a sorter the components keep the score they were built with and their contour order,
  // and the cut below still applies.
  if (const auto& sorter = componentSorter()) {
    for (auto& c : out) c.score = sorter->predict(c);
    sortByScore(out);
  }
  cutBelowScore(out, params.minScore);
}

// Expects the order of sortByScore. With a minimum of 0.005, scores 0.9, 0.004, NaN leave one
// component, while 0.9, NaN leave both.
void cutBelowScore(std::vector<ConnectedComponentSWT>& list, double minScore) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].score < minScore) {
      list.resize(i);
      break;
    }
}

}  // namespace pdf417reader
