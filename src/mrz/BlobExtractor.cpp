#include "mrz/BlobExtractor.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <numeric>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "mrz/SymbolImage.h"

namespace mrz_detector {

namespace {

std::atomic<int32_t> g_blobCounter{0};

int windowHalf(const BlobExtractor& s, const cv::Mat& grey, float window) {
  const float h = std::fabs(window) >= 1.1920929e-7f ? 1.5f * window : std::sqrt(s.maxArea);
  const float lim = 0.25f * std::min(grey.rows, grey.cols);
  return std::max(1, static_cast<int>(std::min(static_cast<float>(static_cast<int>(h)), lim)));
}

std::vector<cv::KeyPoint> corners(const BlobExtractor& s, const cv::Mat& grey) {
  std::vector<cv::KeyPoint> kp;
  cv::FAST(grey, kp, s.cornerThreshold, true);
  if (kp.size() < 6) {
    kp.clear();
    cv::FAST(grey, kp, s.cornerThreshold / 3, true);
  }
  return kp;
}

// Prepares the map: an empty map becomes a zero image that is also the mask of
// covered windows; a given map is resized and a separate mask is used.
bool prepareMap(const cv::Mat& grey, cv::Mat& map, cv::Mat& ownMask) {
  if (map.empty()) {
    map = cv::Mat::zeros(grey.size(), CV_8U);
    return false;
  }
  if (map.size() != grey.size()) {
    cv::Mat r;
    cv::resize(map, r, grey.size(), 0, 0, cv::INTER_LINEAR);
    map = r;
  }
  ownMask = cv::Mat::zeros(grey.size(), CV_8U);
  return true;
}

// Otsu's level of the window and the window binarised inverted at it, as
// cv::threshold with THRESH_BINARY_INV | THRESH_OTSU gives them.
double otsuInv(const cv::Mat& in, cv::Mat& out) {
  const int level = otsuLevel(in);
  thresholdWindow(in, level, true, out);
  return level;
}

uchar sat(double t) { return cv::saturate_cast<uchar>(std::round(t)); }

}  // namespace

int32_t nextBlobId() { return g_blobCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

// The area of a contour of whole pixels as cv::moments gives it (m00): half
// the absolute sum of the cross products of neighbouring points, summed in
// integers (the library's double sum of these products is exact), and 0
// when that sum is.
double contourMomentArea(const std::vector<cv::Point>& contour) {
  if (contour.empty()) return 0;
  int64_t twice = 0;
  cv::Point prev = contour.back();
  for (const cv::Point& p : contour) {
    twice += static_cast<int64_t>(prev.x) * p.y - static_cast<int64_t>(p.x) * prev.y;
    prev = p;
  }
  const double a00 = static_cast<double>(twice);
  if (!(std::fabs(a00) > FLT_EPSILON)) return 0;
  return a00 * (a00 > 0 ? 0.5 : -0.5);
}

// The closed length of a contour as cv::arcLength gives it: the float
// lengths of the steps from the last point on, their square roots taken in
// blocks of 16 and each block added to the double sum last step first.
double closedContourLength(const std::vector<cv::Point>& contour) {
  const int count = static_cast<int>(contour.size());
  if (count <= 1) return 0;
  constexpr int kBlock = 16;
  float block[kBlock];
  double length = 0;
  int j = 0;
  cv::Point2f prev(static_cast<float>(contour.back().x), static_cast<float>(contour.back().y));
  for (int i = 0; i < count; ++i) {
    const cv::Point2f p(static_cast<float>(contour[static_cast<size_t>(i)].x),
                        static_cast<float>(contour[static_cast<size_t>(i)].y));
    const float dx = p.x - prev.x, dy = p.y - prev.y;
    block[j] = dx * dx + dy * dy;
    if (++j == kBlock || i == count - 1) {
      for (int k = 0; k < j; ++k) block[k] = std::sqrt(block[k]);
      for (; j > 0; --j) length += block[j - 1];
    }
    prev = p;
  }
  return length;
}

namespace {

// The corners of `grey` and their two orders, into `store`.
void findCorners(const BlobExtractor& s, const cv::Mat& grey, CornerStore& store) {
  store.points = corners(s, grey);
  const std::vector<cv::KeyPoint>& kp = store.points;
  std::vector<int>& byGrey = store.byGrey;
  std::vector<int>& byResponse = store.byResponse;
  byGrey.resize(kp.size());
  byResponse.resize(kp.size());
  // The keys of the two orders, read once a corner rather than at every
  // comparison: the grey level under the corner and its whole response.
  std::vector<uchar> level(kp.size());
  std::vector<int> strength(kp.size());
  for (size_t i = 0; i < kp.size(); ++i) {
    const int x = std::clamp(static_cast<int>(kp[i].pt.x), 0, grey.cols - 1);
    const int y = std::clamp(static_cast<int>(kp[i].pt.y), 0, grey.rows - 1);
    level[i] = grey.at<uchar>(y, x);
    strength[i] = static_cast<int>(kp[i].response);
  }
  // The corners by grey level, those of a level in their own order: the
  // order a stable sort by level gives, counted out level by level.
  {
    size_t start[257] = {};
    for (const uchar v : level) ++start[v + 1];
    for (int v = 0; v < 256; ++v) start[v + 1] += start[v];
    for (size_t i = 0; i < kp.size(); ++i) byGrey[start[level[i]]++] = static_cast<int>(i);
  }
  // The corners by response, those of one response in their own order: the
  // order of a stable sort by response, counted out response by response
  // when the responses lie in a range of a few levels (the corner scores of
  // bytes do), sorted otherwise.
  int lowest = INT_MAX, highest = INT_MIN;
  for (const int v : strength) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  constexpr int64_t kCountedRange = 1024;
  if (!strength.empty() && static_cast<int64_t>(highest) - lowest < kCountedRange) {
    std::vector<size_t> start(static_cast<size_t>(highest - lowest) + 2, 0);
    for (const int v : strength) ++start[static_cast<size_t>(v - lowest) + 1];
    for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
    for (size_t i = 0; i < kp.size(); ++i) byResponse[start[static_cast<size_t>(strength[i] - lowest)]++] = static_cast<int>(i);
  } else {
    std::iota(byResponse.begin(), byResponse.end(), 0);
    std::stable_sort(byResponse.begin(), byResponse.end(), [&](int a, int b) { return strength[a] < strength[b]; });
  }
  store.threshold = s.cornerThreshold;
  store.filled = true;
}

void binarizeInto(const BlobExtractor& s, const cv::Mat& grey, cv::Mat& binary, cv::Mat& map, float offset,
                  float window, CornerStore* kept);

}  // namespace

void binarizeAroundKeypoints(const BlobExtractor& s, const cv::Mat& grey, cv::Mat& binary, cv::Mat& map,
                             float offset, float window, CornerStore* kept) {
  binary = cv::Mat::zeros(grey.size(), CV_8U);
  if (grey.empty()) return;
  binarizeInto(s, grey, binary, map, offset, window, kept);
}

namespace {

// The binarisation into `binary`, all zero and of the grey image's size (a
// view into a larger image, it is written in place).
void binarizeInto(const BlobExtractor& s, const cv::Mat& grey, cv::Mat& binary, cv::Mat& map, float offset,
                  float window, CornerStore* kept) {
  cv::Mat ownMask;
  const bool useMap = prepareMap(grey, map, ownMask);
  cv::Mat& mask = useMap ? ownMask : map;
  const int D = windowHalf(s, grey, window);
  CornerStore own;
  CornerStore& found = kept ? *kept : own;
  if (!found.filled || found.threshold != s.cornerThreshold) {
    found.levels.clear();
    findCorners(s, grey, found);
  }
  const std::vector<cv::KeyPoint>& kp = found.points;
  const std::vector<int>& byGrey = found.byGrey;
  const std::vector<int>& byResponse = found.byResponse;
  // Otsu's level of a window and its count of pixels at or below it, from
  // the store when a binarisation of the same image worked them out.
  const bool keyed = grey.cols < 65536 && grey.rows < 65536;
  auto otsuOf = [&](const cv::Rect& r, int* atOrBelow) {
    if (!kept || !keyed) return otsuLevel(grey(r), atOrBelow);
    const uint64_t key = static_cast<uint64_t>(r.x) << 48 | static_cast<uint64_t>(r.y) << 32 |
                         static_cast<uint64_t>(r.width) << 16 | static_cast<uint64_t>(r.height);
    const auto known = found.levels.find(key);
    if (known != found.levels.end()) {
      if (atOrBelow) *atOrBelow = known->second.second;
      return known->second.first;
    }
    int count = 0;
    const int level = otsuLevel(grey(r), &count);
    found.levels.emplace(key, std::make_pair(level, count));
    if (atOrBelow) *atOrBelow = count;
    return level;
  };
  // The binarised window, made anew by each threshold below (kept from one
  // corner to the next only for its bytes).
  cv::Mat res;
  for (const auto* order : {&byGrey, &byResponse})
    for (int i : *order) {
      const int cx = std::clamp(static_cast<int>(kp[i].pt.x), 0, grey.cols - 1);
      const int cy = std::clamp(static_cast<int>(kp[i].pt.y), 0, grey.rows - 1);
      if (mask.at<uchar>(cy, cx) != 0) continue;
      const int x0 = std::max(0, static_cast<int>(kp[i].pt.x - D - 1));
      const int y0 = std::max(0, static_cast<int>(kp[i].pt.y - D - 1));
      const int w = std::min(grey.cols - 1, x0 + 2 * D + 1) - x0;
      const int h = std::min(grey.rows - 1, y0 + 2 * D + 1) - y0;
      if (w <= 0 || h <= 0) continue;
      cv::Rect win(x0, y0, w, h);
      double t = 0;
      // The pixels the last threshold makes 255, which give the window's
      // mean as the library takes it. At Otsu's level they are counted from
      // the window's histogram, and the window is binarised once its place
      // is settled, straight into the binary image; `made` tells that `res`
      // already holds it.
      int lit = 0;
      bool made = false;
      const double mv = useMap ? map.at<uchar>(cy, cx) : 0.0;
      if (useMap && mv >= 2.220446049250313e-16) {
        t = mv;
        lit = thresholdWindowCounted(grey(win), t, true, res);
        made = true;
      } else {
        t = otsuOf(win, &lit);
      }
      if (offset != 0) {
        lit = thresholdWindowCounted(grey(win), t - offset, true, res);
        made = true;
      }
      if (binaryMean(lit, win.size()) > 127.5) {
        const int dx = static_cast<int>(0.3 * w), dy = static_cast<int>(0.3 * h);
        const cv::Rect small(x0 + dx, y0 + dy, w - 2 * dx, h - 2 * dy);
        if (small.width > 0 && small.height > 0) {
          win = small;
          t = otsuOf(win, nullptr);
          made = false;
        }
      }
      if (made) {
        res.copyTo(binary(win));
      } else {
        cv::Mat into = binary(win);
        thresholdWindow(grey(win), t, true, into);
      }
      const uchar covered = sat(t);
      for (int y = win.y; y < win.y + win.height; ++y)
        std::memset(mask.ptr(y, win.x), covered, static_cast<size_t>(win.width));
    }
}

}  // namespace

void binarizeAroundKeypointsComposited(const BlobExtractor& s, const cv::Mat& grey, cv::Mat& binary, cv::Mat& map,
                                       int offset, float window) {
  binary = cv::Mat::zeros(grey.size(), CV_8U);
  if (grey.empty()) return;
  cv::Mat ownMask;
  const bool useMap = prepareMap(grey, map, ownMask);
  cv::Mat& mask = useMap ? ownMask : map;
  const int D = windowHalf(s, grey, window);
  const std::vector<cv::KeyPoint> kp = corners(s, grey);
  struct Record {
    int x, y;
    float response;
    cv::Rect box;
    double threshold = 0;
    cv::Mat image;
  };
  std::vector<Record> recs;
  for (const auto& k : kp) {
    Record r;
    r.x = static_cast<int>(std::lround(k.pt.x));
    r.y = static_cast<int>(std::lround(k.pt.y));
    r.response = k.response;
    recs.push_back(r);
  }
  std::stable_sort(recs.begin(), recs.end(), [](const Record& a, const Record& b) { return a.response > b.response; });
  for (auto& r : recs) {
    const int x0 = std::max(0, r.x - D - 1), y0 = std::max(0, r.y - D - 1);
    const int w = std::min(grey.cols, x0 + 2 * D + 1) - x0, h = std::min(grey.rows, y0 + 2 * D + 1) - y0;
    r.box = (w <= 0 || h <= 0) ? cv::Rect() : cv::Rect(x0, y0, w, h);
    if (r.box.empty()) continue;
    const int cx = std::clamp(r.x, 0, grey.cols - 1), cy = std::clamp(r.y, 0, grey.rows - 1);
    const double mv = useMap ? map.at<uchar>(cy, cx) : 0.0;
    if (useMap && mv > 2.220446049250313e-16) {
      r.threshold = mv;
      cv::threshold(grey(r.box), r.image, mv, 255, cv::THRESH_BINARY_INV);
    } else {
      r.threshold = otsuInv(grey(r.box), r.image);
      if (offset != 0) cv::threshold(grey(r.box), r.image, r.threshold + offset, 255, cv::THRESH_BINARY_INV);
    }
    if (cv::mean(r.image)[0] > 127.5) {
      const int dx = static_cast<int>(0.3 * w), dy = static_cast<int>(0.3 * h);
      const cv::Rect small(x0 + dx, y0 + dy, w - 2 * dx, h - 2 * dy);
      if (small.width > 0 && small.height > 0) {
        r.box = small;
        r.threshold = otsuInv(grey(r.box), r.image);
      }
    }
    mask(r.box).setTo(sat(r.threshold));
  }
  std::stable_sort(recs.begin(), recs.end(),
                   [](const Record& a, const Record& b) { return a.threshold > b.threshold; });
  for (const auto& r : recs) {
    if (r.box.empty()) break;
    r.image.copyTo(binary(r.box));
    mask(r.box).setTo(sat(r.threshold));
  }
}

bool isNearlyRectangular(const std::vector<cv::Point>& contour, float areaFraction) {
  if (areaFraction < 0.2f || contour.size() < 3) return false;
  const cv::RotatedRect rr = cv::minAreaRect(contour);
  cv::Point2f pts[4];
  rr.points(pts);
  double sum = 0;
  for (const auto& p : pts) sum += std::fabs(cv::pointPolygonTest(contour, p, true));
  return 0.1 * cv::arcLength(contour, true) > 0.25 * sum;
}

namespace {

// Where a box is painted, the mask is cleared under it; the walk of
// collectBlobs, whose mask would start all ones, lists the boxes instead.
struct PaintedBoxes {
  cv::Mat* mask = nullptr;
  std::vector<cv::Rect>* boxes = nullptr;
};

void paintBox(const BlobExtractor& s, const std::vector<cv::Point>& contour, cv::Mat& map, const PaintedBoxes& out) {
  const cv::Rect b = cv::boundingRect(contour) & cv::Rect(0, 0, map.cols, map.rows);
  if (b.empty()) return;
  cv::Mat roi = map(b);
  cv::add(roi, cv::Scalar(s.paintValue), roi);
  if (out.boxes) out.boxes->push_back(b);
  if (out.mask && !out.mask->empty()) {
    const cv::Rect mb = b & cv::Rect(0, 0, out.mask->cols, out.mask->rows);
    if (!mb.empty()) (*out.mask)(mb).setTo(0);
  }
}

int classifyContourPainting(const BlobExtractor& s, const std::vector<cv::Point>& contour, cv::Mat& map,
                            const PaintedBoxes& painted, cv::Point2f& centre, float& radius);

}  // namespace

int classifyContour(const BlobExtractor& s, const std::vector<cv::Point>& contour, cv::Mat& map, cv::Mat& mask,
                    cv::Point2f& centre, float& radius) {
  return classifyContourPainting(s, contour, map, PaintedBoxes{&mask, nullptr}, centre, radius);
}

namespace {

int classifyContourPainting(const BlobExtractor& s, const std::vector<cv::Point>& contour, cv::Mat& map,
                            const PaintedBoxes& painted, cv::Point2f& centre, float& radius) {
  const double area = contourMomentArea(contour);
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const auto& p : contour) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  centre = contour.empty() ? cv::Point2f() : cv::Point2f((x0 + x1) / 2.0f, (y0 + y1) / 2.0f);
  // The largest of the float distances cv::norm gives (the square root of a
  // double sum of squares, made float): the root and the rounding keep the
  // order of the sums, so the root of the largest sum is that distance.
  double farthest = 0;
  for (const auto& p : contour) {
    const cv::Point2f v = cv::Point2f(p) - centre;
    farthest = std::max(farthest, static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
  }
  radius = static_cast<float>(std::sqrt(farthest));
  int code = 0;
  bool done = false;
  if (s.checkCircularity) {
    const double perimeter = closedContourLength(contour);
    if (perimeter == 0) {
      code = 4;
      done = true;
    } else {
      const double circ = 4 * CV_PI * area / (perimeter * perimeter);
      if (circ < s.minCircularity || circ >= s.maxCircularity) {
        if (area > s.maxArea) paintBox(s, contour, map, painted);
        code = 3;
        done = true;
      }
    }
  }
  if (!done && s.checkSize) {
    const float circle = static_cast<float>(CV_PI) * radius * radius;
    if (circle >= s.maxArea) {
      paintBox(s, contour, map, painted);
      const float frac = circle / static_cast<float>(std::max(1, map.rows * map.cols));
      code = isNearlyRectangular(contour, frac) ? 6 : 1;
    } else if (circle < s.minArea) {
      code = 2;
    }
  }
  if (radius == 0) code = 5;
  return code;
}

}  // namespace

void blobFeatureVector(const cv::Mat& patch, cv::Mat& out) {
  out.release();
  if (patch.empty()) return;
  cv::Mat small;
  cv::resize(patch, small, cv::Size(20, 20), 0, 0, cv::INTER_LINEAR);
  small.reshape(1, 1).convertTo(out, CV_32F);
}

namespace {

// The blob of a contour of code 0, appended when its centre lies more than
// its radius inside the image.
void keepBlob(const BlobExtractor& s, const cv::Mat& binary, cv::Size size, const std::vector<cv::Point>& contour,
              cv::Point2f centre, float radius, std::vector<Blob>& blobs) {
  Blob b;
  b.x = centre.x;
  b.y = centre.y;
  b.radius = radius;
  b.points.reserve(contour.size());
  for (const auto& p : contour) b.points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  if (!(radius < b.x && b.x < size.width - radius && radius < b.y && b.y < size.height - radius)) return;
  // Without a model only whether the patch is empty tells: its box.
  const bool model = s.model && *s.model;
  cv::Mat patch;
  if (model) cropContourPatch(b.points, binary, patch);
  if (model ? patch.empty() : binary.empty() || contourPatchBox(b.points, binary.size()).empty()) {
    b.probability = 0;
  } else if (!model) {
    b.probability = 1.0f;
  } else {
    cv::Mat f;
    blobFeatureVector(patch, f);
    if (f.empty()) {
      b.probability = 0.5f;
    } else {
      const float raw = (*s.model)(f);
      b.probability = 1.0f - 1.0f / (1.0f + std::exp(2 * raw));
    }
  }
  blobs.push_back(std::move(b));
}

// The map after the walk: its values under the painted boxes, zero
// elsewhere (as set to zero under a mask that starts all ones and is cleared
// under each painted box).
void clearMapOutside(cv::Mat& map, const std::vector<cv::Rect>& painted) {
  if (map.empty()) return;
  if (painted.empty()) {
    map.setTo(0);
    return;
  }
  // The values under the boxes are those of the map now (overlapping boxes
  // hold the same ones), put back once the map is cleared.
  std::vector<cv::Mat> kept;
  kept.reserve(painted.size());
  for (const cv::Rect& b : painted) kept.push_back(map(b).clone());
  map.setTo(0);
  for (size_t i = 0; i < painted.size(); ++i) kept[i].copyTo(map(painted[i]));
}

}  // namespace

void collectBlobs(const BlobExtractor& s, const cv::Mat& binary, cv::Mat& map, cv::Size size,
                  const std::vector<std::vector<cv::Point>>& contours, const std::vector<cv::Vec4i>& hierarchy,
                  std::vector<Blob>& blobs, bool& largeRegion) {
  std::vector<cv::Rect> painted;
  if (!contours.empty() && hierarchy.size() == contours.size()) {
    int start = -1;
    for (size_t i = 0; i < hierarchy.size(); ++i)
      if (hierarchy[i][1] < 0 && hierarchy[i][3] < 0) {
        start = static_cast<int>(i);
        break;
      }
    std::vector<int> stack{start};
    while (!stack.empty()) {
      const int idx = stack.back();
      stack.pop_back();
      if (idx < 0 || idx >= static_cast<int>(contours.size())) continue;
      cv::Point2f centre;
      float radius = 0;
      const int code = classifyContourPainting(s, contours[idx], map, PaintedBoxes{nullptr, &painted}, centre, radius);
      if (code == 6) {
        largeRegion = true;
        stack.push_back(hierarchy[idx][2]);
      } else if (code == 0) {
        keepBlob(s, binary, size, contours[idx], centre, radius, blobs);
      }
      stack.push_back(hierarchy[idx][0]);
    }
  }
  clearMapOutside(map, painted);
}

namespace {

// The contours of a binary image laid in a frame of one zero pixel (`framed`,
// the image its inside), traced in place as the library's contour search
// traces its bordered copy, and walked as collectBlobs walks the list and
// hierarchy that search makes of them: straight over the traced tree, each
// contour's points read into one list used again for the next. The frame's
// bytes are left as the tracing marks them.
void collectBlobsTracedInFrame(const BlobExtractor& s, cv::Mat& framed, cv::Mat& map, cv::Size size,
                               bool externalOnly, std::vector<Blob>& blobs, bool& largeRegion) {
  struct Storage {
    CvMemStorage* p = cvCreateMemStorage(0);
    ~Storage() { cvReleaseMemStorage(&p); }
  } storage;
  CvMat header = cvMat(framed);
  CvSeq* first = nullptr;
  cvFindContours(&header, storage.p, &first, sizeof(CvContour), externalOnly ? CV_RETR_EXTERNAL : CV_RETR_TREE,
                 CV_CHAIN_APPROX_NONE, cvPoint(-1, -1));
  // Past the tracing the image inside the frame is no binary image, but
  // only its size is read (there is no model to cut patches for).
  const cv::Mat inside = framed(cv::Rect(1, 1, size.width, size.height));
  std::vector<cv::Rect> painted;
  std::vector<cv::Point> contour;
  std::vector<CvSeq*> stack{first};
  while (!stack.empty()) {
    CvSeq* c = stack.back();
    stack.pop_back();
    if (c == nullptr) continue;
    contour.resize(static_cast<size_t>(c->total));
    if (c->total > 0) cvCvtSeqToArray(c, contour.data(), CV_WHOLE_SEQ);
    cv::Point2f centre;
    float radius = 0;
    const int code = classifyContourPainting(s, contour, map, PaintedBoxes{nullptr, &painted}, centre, radius);
    if (code == 6) {
      largeRegion = true;
      stack.push_back(c->v_next);
    } else if (code == 0) {
      keepBlob(s, inside, size, contour, centre, radius, blobs);
    }
    stack.push_back(c->h_next);
  }
  clearMapOutside(map, painted);
}

}  // namespace

void extractBlobs(BlobExtractor& s, bool& largeRegion, const cv::Mat& image, std::vector<Blob>& blobs,
                  cv::Mat& map, float minArea, float maxArea, int offset, float window, bool externalOnly, int method,
                  BlobDebug* debug, CornerStore* corners) {
  s.minArea = minArea;
  s.maxArea = maxArea;
  largeRegion = false;
  if (image.empty() || image.type() != CV_8UC1) return;
  // Without a model to cut blob patches from the binary image and without a
  // debug record to give it to, the binary image is written inside a frame
  // of one zero pixel and its contours are traced there, in place: the
  // bordered copy the library's contour search would make of it, and the
  // lists of points it would fill, are not needed.
  const bool model = s.model && *s.model;
  if (method != 1 && !model && debug == nullptr) {
    cv::Mat blurred;
    if (method == 2) cv::GaussianBlur(image, blurred, cv::Size(11, 11), 0, 0, cv::BORDER_REFLECT_101);
    const cv::Mat& grey = method == 2 ? blurred : image;
    cv::Mat framed = cv::Mat::zeros(grey.rows + 2, grey.cols + 2, CV_8U);
    cv::Mat inside = framed(cv::Rect(1, 1, grey.cols, grey.rows));
    binarizeInto(s, grey, inside, map, static_cast<float>(offset), window, corners);
    const size_t first = blobs.size();
    collectBlobsTracedInFrame(s, framed, map, image.size(), externalOnly, blobs, largeRegion);
    for (size_t i = first; i < blobs.size(); ++i) blobs[i].id = nextBlobId();
    return;
  }
  cv::Mat binary;
  if (method == 1) {
    binarizeAroundKeypointsComposited(s, image, binary, map, offset, window);
  } else if (method == 2) {
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(11, 11), 0, 0, cv::BORDER_REFLECT_101);
    binarizeAroundKeypoints(s, blurred, binary, map, static_cast<float>(offset), window, corners);
  } else {
    binarizeAroundKeypoints(s, image, binary, map, static_cast<float>(offset), window, corners);
  }
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  // The contour search reads a bordered copy of its own and leaves the
  // binary image as it is, for the patches of the blobs below.
  cv::findContours(binary, contours, hierarchy, externalOnly ? cv::RETR_EXTERNAL : cv::RETR_TREE,
                   cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
  const size_t first = blobs.size();
  collectBlobs(s, binary, map, image.size(), contours, hierarchy, blobs, largeRegion);
  for (size_t i = first; i < blobs.size(); ++i) blobs[i].id = nextBlobId();
  if (debug) {
    debug->binary = binary;
    debug->blobs = &blobs;
  }
}

}  // namespace mrz_detector
