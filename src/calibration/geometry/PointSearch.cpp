// Target node search: base point, node walk, block placement, cleaning and
// resolution.
#include "calibration/geometry/PointSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/SaturatingCast.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "results/image/clip_rect.h"

namespace calibration {

namespace {

// Add one half and truncate; the values are never negative here.
int32_t roundHalf(double v) { return truncToInt(v + 0.5); }
// Truncates towards zero and keeps the result in int32_t range. The negated comparison sends NaN
// to 0 together with zero and negative values.
int32_t clampInt(double v) {
  if (!(v > 0.0)) return 0;
  if (v > 1.0e9) return 1000000000;
  return static_cast<int32_t>(v);
}

}  // namespace

// The result is only a header over greyImage's buffer, without a copy. It must not be used after
// greyImage is freed or made anew.
cv::Mat CPointSearch::greyMat() const {
  if (greyImage.GetData() == nullptr || greyImage.GetWidth() <= 0 || greyImage.GetHeight() <= 0) return {};
  return cv::Mat(greyImage.GetHeight(), greyImage.GetWidth(), CV_8UC1, greyImage.GetData(),
                 static_cast<size_t>(greyImage.GetLineBytes()));
}

cv::Mat CPointSearch::templateMat() const {
  if (cornerTemplate.GetData() == nullptr || cornerTemplate.GetWidth() <= 0 || cornerTemplate.GetHeight() <= 0)
    return {};
  return cv::Mat(cornerTemplate.GetHeight(), cornerTemplate.GetWidth(), CV_8UC1, cornerTemplate.GetData(),
                 static_cast<size_t>(cornerTemplate.GetLineBytes()));
}

// The old image is freed first, so a failed call leaves no grey image behind. On success imageSize
// and searchRegion are set to match the new one.
int32_t CPointSearch::makeGreyImage(const cv::Mat& photo, bool bgraCode) {
  greyImage.FreeData();
  if (photo.empty() || photo.depth() != CV_8U) return kNoGreyImage;
  const int channels = photo.channels();
  if (channels == 1) {
    // A single-channel photo is attached, not copied, so its pixels must outlive the use of
    // greyImage. Colour photos are converted into a buffer that greyImage owns.
    if (greyImage.Attach(photo.cols, photo.rows, const_cast<uint8_t*>(photo.ptr<uint8_t>(0)),
                         static_cast<int32_t>(photo.step[0]), 8, 1) != 0)
      return kNoGreyImage;
  } else if (channels == 3 || channels == 4) {
    cv::Mat grey;
    try {
      cv::cvtColor(photo, grey, channels == 3 || !bgraCode ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    } catch (const cv::Exception&) {
      return kNoGreyImage;
    }
    if (greyImage.Create(grey.cols, grey.rows, 8, 1) != 0) return kNoGreyImage;
    greyImage.SetOwnsBuffer(true);
    // Copied row by row because the two images may pad their lines differently.
    for (int y = 0; y < grey.rows; ++y)
      std::memcpy(greyImage.GetData() + static_cast<size_t>(y) * greyImage.GetLineBytes(), grey.ptr(y),
                  static_cast<size_t>(grey.cols));
  } else {
    return kNoGreyImage;
  }
  imageSize = cv::Size(std::max(0, greyImage.GetWidth()), std::max(0, greyImage.GetHeight()));
  searchRegion = cv::Rect(0, 0, imageSize.width, imageSize.height);
  return kOk;
}

int32_t CPointSearch::makeCornerTemplate() {
  cornerTemplate.FreeData();
  const int32_t w = templateSize.width, h = templateSize.height;
  // A template without pixels is made without error; no window holds it.
  if (w <= 0 || h <= 0) return 0;
  if (cornerTemplate.Create(w, h, 8, 1) != 0) return 1;
  cornerTemplate.SetOwnsBuffer(true);
  // Top left and bottom right quadrants are white, the others black, like the meeting point of
  // four chessboard squares. For 20x20, rows 0-9 are white in columns 0-9 and rows 10-19 in
  // columns 10-19.
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* row = cornerTemplate.GetData() + static_cast<size_t>(i) * cornerTemplate.GetLineBytes();
    for (int32_t j = 0; j < w; ++j)
      row[j] = ((i < h / 2 && j < w / 2) || (i >= h / 2 && j >= w / 2)) ? 255 : 0;
  }
  return 0;
}

// Turns the settings into pixel sizes and tolerances and rebuilds the template. It must run after
// resolutionCenter or the square size changes and before any node is located, as the locate
// functions rely on these values.
int32_t CPointSearch::deriveSizes() {
  // The resolution counts pixels per 1000 units of square size: 2000 with a size of 30 gives 60
  // pixels.
  squarePx.x = static_cast<float>(std::max(0.0, static_cast<double>(settings.resolutionCenter) *
                                                    settings.squareSizeWH.W / 1000.0));
  squarePx.y = static_cast<float>(std::max(0.0, static_cast<double>(settings.resolutionCenter) *
                                                    settings.squareSizeWH.H / 1000.0));
  // Halving, rounding and doubling makes the side even, so the four quadrants are equal. For s =
  // 30 and a mask of 0.35: a = 60, b = 21, c = 11, side 22.
  auto templateSide = [&](double s) {
    const int32_t a = std::max(0, roundHalf(std::max(0.0, 2.0 * s)));
    const int32_t b = std::max(0, clampInt(static_cast<double>(a) * settings.primaryMask + 0.5));
    const int32_t c = std::max(0, roundHalf(b * 0.5));
    return std::max(0, roundHalf(2.0 * c));
  };
  templateSize = cv::Size(templateSide(squarePx.x), templateSide(squarePx.y));
  // cornerSubPix takes half the window's side, so a value of 7 refines within 15x15 pixels. The
  // smaller square side sets it for both axes.
  refineWindow = clampInt(std::min(roundHalf(squarePx.x), roundHalf(squarePx.y)) *
                          static_cast<double>(settings.cvMask));
  filtrAPx = squarePx * settings.filtrADeviation;
  filtrBPx = squarePx * settings.filtrBDeviation;
  maxDiffPx = squarePx * settings.maxDiffPrimAndCv;
  return makeCornerTemplate() == 0 ? kOk : kNoTemplate;
}

// Returns 0 for a node, 1 if the window or sizes allow no search, and 2 for a score that is too
// low. With 2 the score is still written but point is left alone.
int32_t CPointSearch::locateNode(cv::Rect window, cv::Point2f& point, float& score) {
  // Clipping has to come before the window is used as a region of the image, since OpenCV throws
  // on a region that reaches outside.
  ClipRectAboutCentre(window.x, window.y, window.width, window.height, imageSize.width, imageSize.height);
  const cv::Mat tmpl = templateMat();
  if (!(templateSize.width < window.width && templateSize.height < window.height && templateSize.width > 14 &&
        templateSize.height > 14 && refineWindow > 6) || tmpl.empty())
    return 1;
  const cv::Mat grey = greyMat();
  const cv::Mat sub = grey(window);
  float mx = 0.0f, my = 0.0f, s = 0.0f;
  MatchTemplateFull(sub, tmpl, &mx, &my, &s, 0);
  score = s;
  if (s < settings.probPrimarySearch) return 2;
  // The match gives the template's top left corner within the window, so half the template and the
  // window's origin are added: 12 + 11 + 100 = 123 for a side of 22 and a window at 100.
  cv::Point2f found(static_cast<float>(truncToInt(mx) + templateSize.width / 2 + window.x),
                    static_cast<float>(truncToInt(my) + templateSize.height / 2 + window.y));
  point = found;
  if (s >= settings.probToAdmitCv) {
    std::vector<cv::Point2f> corner{found};
    try {
      cv::cornerSubPix(grey, corner, cv::Size(refineWindow, refineWindow), cv::Size(-1, -1),
                       cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 0.01));
      // The refined corner replaces the template position only if it moved less than maxDiffPx on
      // both axes; otherwise it may have slid to another feature.
      if (std::fabs(corner[0].x - found.x) < maxDiffPx.x && std::fabs(corner[0].y - found.y) < maxDiffPx.y)
        point = corner[0];
    } catch (const cv::Exception&) {
      // A window too large for the image: the template position stands.
    }
  }
  return 0;
}

// Variant of locateNode that matches a smoothed template and skips the corner refinement. It keeps
// the fractions of the match position, which locateNode truncates before refining.
int32_t CPointSearch::locateNodeBlurred(cv::Rect window, cv::Point2f& point, float& score) {
  ClipRectAboutCentre(window.x, window.y, window.width, window.height, imageSize.width, imageSize.height);
  const cv::Mat tmpl = templateMat();
  if (!(templateSize.width < window.width && templateSize.height < window.height && templateSize.width > 14 &&
        templateSize.height > 14 && refineWindow > 6) || tmpl.empty())
    return 1;
  cv::Mat smooth;
  // Blurred into a separate image, so the stored template stays sharp for locateNode.
  cv::blur(tmpl, smooth, cv::Size(5, 5));
  const cv::Mat sub = greyMat()(window);
  float mx = 0.0f, my = 0.0f, s = 0.0f;
  if (MatchTemplateFull(sub, smooth, &mx, &my, &s, 0) != 0) return 1;
  score = s;
  if (s < settings.probPrimarySearch) return 2;
  point = cv::Point2f(mx + templateSize.width * 0.5f + window.x, my + templateSize.height * 0.5f + window.y);
  return 0;
}

// Looks in a window of 2.5 squares a side about the image centre: a 60 pixel square in an image
// 1000 wide gives x from 425 to 575. basePoint and baseScore change only on success.
int32_t CPointSearch::findBasePoint() {
  const int32_t ww = std::max(0, clampInt(2.5 * squarePx.x));
  const int32_t wh = std::max(0, clampInt(2.5 * squarePx.y));
  const cv::Rect window(roundHalf(imageSize.width * 0.5) - roundHalf(ww * 0.5),
                        roundHalf(imageSize.height * 0.5) - roundHalf(wh * 0.5), ww, wh);
  cv::Point2f p;
  float s = 0.0f;
  if (locateNode(window, p, s) != 0) return 1;
  basePoint = p;
  baseScore = s;
  return 0;
}

int32_t calcNodeCount(cv::Size imageSize, cv::Point2f basePoint, cv::Point2f squarePx, cv::Size& count,
                      cv::Point& baseNode) {
  if (squarePx.x == 0.0f || squarePx.y == 0.0f) return 1;
  // Adding 0.9999 before truncating rounds up all but tiny remainders: 250 / 60 gives 5, while
  // exactly 240 / 60 stays 4.
  const double left = std::trunc(basePoint.x / squarePx.x + 0.9999);
  // Nodes right of the base, nodes left of it and the base itself: width 640, base at 250 and
  // square 60 give 7 + 5 + 1 = 13, with the base at column 5.
  const double cols = std::trunc((imageSize.width - basePoint.x) / squarePx.x + 0.9999) + left + 1;
  const double top = std::trunc(basePoint.y / squarePx.y + 0.9999);
  const double rows = std::trunc((imageSize.height - basePoint.y) / squarePx.y + 0.9999) + top + 1;
  // Written as a negated test so that NaN and infinity are refused before the conversion to
  // int32_t. count and baseNode keep their old values then.
  if (!(cols >= 0 && rows >= 0 && cols < 1.0e6 && rows < 1.0e6)) return 1;
  count = cv::Size(static_cast<int32_t>(cols), static_cast<int32_t>(rows));
  baseNode = cv::Point(static_cast<int32_t>(left), static_cast<int32_t>(top));
  return 0;
}

cv::Point CPointSearch::baseColumnStep() const {
  // The walk's first step, a square down, turned to the board's columns
  // about the base point: the mean direction of the edges within a square
  // of it that run nearer the image's vertical than its horizontal (their
  // gradients, by doubled angles so that opposite edges agree).
  const cv::Point plain(0, roundHalf(squarePx.y));
  const cv::Mat grey = greyMat();
  if (grey.empty()) return plain;
  // A square larger than the image has no walk to turn.
  const int32_t half = std::min(roundHalf(squarePx.y), std::max(grey.cols, grey.rows));
  if (half < 2 || half >= std::max(grey.cols, grey.rows)) return plain;
  const cv::Rect around = cv::Rect(truncToInt(basePoint.x) - half, truncToInt(basePoint.y) - half, 2 * half + 1,
                                   2 * half + 1) &
                          cv::Rect(0, 0, grey.cols, grey.rows);
  if (around.width < 3 || around.height < 3) return plain;
  cv::Mat gx, gy;
  cv::Sobel(grey(around), gx, CV_32F, 1, 0);
  cv::Sobel(grey(around), gy, CV_32F, 0, 1);
  double cosSum = 0.0, sinSum = 0.0;
  for (int32_t y = 1; y + 1 < around.height; ++y) {
    const float* px = gx.ptr<float>(y);
    const float* py = gy.ptr<float>(y);
    for (int32_t x = 1; x + 1 < around.width; ++x) {
      const double a = px[x], b = py[x];
      if (std::fabs(a) <= std::fabs(b)) continue;
      // Real and imaginary part of the squared gradient, which doubles its angle and weights it by
      // strength. Gradients (3, 1) and (-3, -1) both add 8 and 6 instead of cancelling.
      cosSum += a * a - b * b;
      sinSum += 2.0 * a * b;
    }
  }
  // Every pixel that passes the test above adds a positive amount, so a sum of 0 means no edge
  // qualified.
  if (!(cosSum > 0.0)) return plain;
  const double phi = 0.5 * std::atan2(sinSum, cosSum);
  // With a positive cosSum, phi stays within 45 degrees either way, so the step points down. A phi
  // of 0.1 with a square of 60 gives (-6, 60).
  return cv::Point(static_cast<int32_t>(std::lround(-squarePx.y * std::sin(phi))),
                   static_cast<int32_t>(std::lround(squarePx.y * std::cos(phi))));
}

// Gives the step from node (c, r) to its neighbour on the side of direction, -1 for left and 1 for
// right. The step has its sign already applied.
cv::Point CPointSearch::rowStep(int32_t c, int32_t r, int32_t direction, cv::Point columnStep,
                               int32_t squareW) const {
  // The same step in a neighbouring row already walked follows the board's
  // turn and perspective best.
  for (const int32_t nr : {r - 1, r + 1}) {
    if (grid.inside(c, nr) && grid.inside(c + direction, nr) && grid.present(c, nr) &&
        grid.present(c + direction, nr)) {
      const cv::Point2f d = grid.at(c + direction, nr) - grid.at(c, nr);
      return cv::Point(truncToInt(d.x), truncToInt(d.y));
    }
  }
  // Otherwise at right angles to the column step that reached the node, as
  // long as that step or a square's width if longer: a column foreshortened
  // by the board's tilt need not shorten the rows, a nearer part of the
  // board widens both. A column not yet stepped along gives the plain step.
  const double length = std::hypot(static_cast<double>(columnStep.x), static_cast<double>(columnStep.y));
  if (columnStep.y > 0 && length > 0.0) {
    const double k = std::max(1.0, squareW / length);
    // A column step of (-6, 60) with squareW 60 gives k = 1 and thus (60, 6) to the right and
    // (-60, -6) to the left, both at right angles to it.
    return cv::Point(direction * truncToInt(columnStep.y * k), -direction * truncToInt(columnStep.x * k));
  }
  return cv::Point(direction * squareW, 0);
}

// Claims nodes in grid starting from one node and returns how many were found. Column visits
// branch into rows on both sides, row visits only go on along their row. The grid must be cleared
// first, since a present node counts as visited.
int32_t CPointSearch::walk(cv::Point node, cv::Point expected, cv::Point step, bool column, bool blurred) {
  // Depth first on an explicit stack: the continuations of a node are pushed
  // in reverse so that they are visited, and claim nodes, in the same order
  // as nested calls would.
  // The first step along a row is predicted from the grid as it stands when
  // the visit comes up, so such a visit keeps the node it starts from
  // (direction -1 or +1) instead of a precomputed expectation.
  struct Visit {
    cv::Point node, expected, step;
    bool column;
    int32_t rowStart = 0;
  };
  std::vector<Visit> stack;
  stack.push_back({node, expected, step, column});
  int32_t found = 0;
  const int32_t squareW = truncToInt(squarePx.x);
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    if (v.rowStart != 0) {
      // Until now expected held the position of the node the row starts from, and step the
      // column's step. Both are replaced here by the values for the row.
      const cv::Point d = rowStep(v.node.x - v.rowStart, v.node.y, v.rowStart, v.step, squareW);
      v.expected += d;
      // Steps are stored pointing right or down, and the backward neighbour is reached by
      // subtracting. A step to the left is therefore turned round.
      v.step = v.rowStart > 0 ? d : -d;
    }
    const int32_t c = v.node.x, r = v.node.y;
    const int32_t ex = v.expected.x, ey = v.expected.y;
    if (c < 0 || r < 0 || c >= grid.cols || r >= grid.rows) continue;
    if (!(ex >= searchRegion.x && ex < searchRegion.x + searchRegion.width && ey >= searchRegion.y &&
          ey < searchRegion.y + searchRegion.height))
      continue;
    if (grid.at(c, r).x != NodeGrid::kMissing) continue;
    const double s = v.column ? v.step.y : v.step.x;
    // The window grows with the step along the line: a step of 60 and a changeRegion of 0.8 give 2
    // * 60 * 0.8 = 96 pixels a side.
    const int32_t m = std::max(0, clampInt(std::max(0.0, 2.0 * s) * settings.changeRegion + 0.5));
    const cv::Rect window(ex - roundHalf(m * 0.5), ey - roundHalf(m * 0.5), m, m);
    cv::Point2f p;
    float score = 0.0f;
    const int32_t located = blurred ? locateNodeBlurred(window, p, score) : locateNode(window, p, score);
    if (located != 0) continue;
    // A match too far from the prediction is dropped, and the walk does not go on from it. The
    // node stays free for another path to claim.
    if (!(std::fabs(p.x - ex) < filtrAPx.x && std::fabs(p.y - ey) < filtrAPx.y)) continue;
    grid.at(c, r) = p;
    grid.weightAt(c, r) = score;
    ++found;
    const int32_t ix = truncToInt(p.x), iy = truncToInt(p.y);
    const int32_t dx = ix - ex, dy = iy - ey;
    const int32_t sx = v.step.x, sy = v.step.y;
    // The prediction error corrects the next step: step (0, 60), expected (100, 160) and found
    // (102, 163) give fwd (2, 63) and back (-2, 57). The nodes below and above are then expected
    // at (104, 226) and (104, 106).
    const cv::Point back(sx - dx, sy - dy), fwd(sx + dx, sy + dy);
    std::vector<Visit> next;
    if (v.column) {
      // Upwards comes first, so the column is followed to its top before a row begins. Rows are
      // then walked from the top down, and each finds the row above ready for rowStep.
      next.push_back({{c, r - 1}, {ix - back.x, iy - back.y}, back, true});
      next.push_back({{c, r + 1}, {ix + fwd.x, iy + fwd.y}, fwd, true});
      next.push_back({{c - 1, r}, {ix, iy}, v.step, false, -1});
      next.push_back({{c + 1, r}, {ix, iy}, v.step, false, 1});
    } else {
      next.push_back({{c - 1, r}, {ix - back.x, iy - back.y}, back, false});
      next.push_back({{c + 1, r}, {ix + fwd.x, iy + fwd.y}, fwd, false});
    }
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
  }
  return found;
}

int32_t CPointSearch::searchPoints(const cv::Mat& photo, cv::Point2f initialBase) {
  if (!settings.loaded) return kNoSettings;
  if (makeGreyImage(photo, false) != kOk) return kNoGreyImage;
  if (deriveSizes() != kOk) return kNoTemplate;
  // A base point inside the image, borders included, is taken without a search. A negative
  // coordinate, for instance, makes findBasePoint look for one.
  if (initialBase.x >= 0.0f && initialBase.x <= imageSize.width && initialBase.y >= 0.0f &&
      initialBase.y <= imageSize.height) {
    basePoint = initialBase;
  } else if (findBasePoint() != 0) {
    logInfo("error:no find base point");
    return kNoBasePoint;
  }
  const int32_t counted = calcNodeCount(imageSize, basePoint, squarePx, nodeCount, baseNode);
  logInfo("calculate number nodes: {}x{}", nodeCount.width, nodeCount.height);
  if (counted != 0) return kNoGrid;
  if (grid.allocate(nodeCount.width, nodeCount.height) != 0) return kNoGrid;
  grid.clearPoints();
  logInfo("Search point start.");
  const int32_t found = walk(baseNode, cv::Point(roundHalf(basePoint.x), roundHalf(basePoint.y)),
                             baseColumnStep(), true, false);
  logInfo("Search point finish {}", found);

  const int32_t W = settings.squareNumberWH.W, H = settings.squareNumberWH.H;
  cv::Rect block(0, 0, 0, 0);
  // If the grid is smaller than the expected block, block stays empty, nothing is copied, and
  // measureSpacing ends the search with kNoSpacing.
  if (W > 0 && H > 0 && grid.cols >= W && grid.rows >= H) {
    block = (settings.squareAlignment == 1 || settings.squareAlignment == 2)
                ? grid.placeBlockByCounts(W, H, settings.squareAlignment)
                : grid.placeBlockByWeights(W, H);
  }
  const CountLTRB& add = settings.squareNumberAddLTRB;
  NodeGrid out;
  // The output grid is the block plus its margins: W = 10, L = 1 and R = 2 give 13 columns with
  // the block starting at column 1. The margins are empty until the approximation fills them.
  if (out.allocate(std::max(0, add.L + W + add.R), std::max(0, add.T + H + add.B)) != 0) return kNoGrid;
  out.clearPoints();
  if (block.width > 0 && block.height > 0)
    out.copyBlock(grid, block, cv::Rect(add.L, add.T, block.width, block.height));
  // Measured before any filtering or filling, so the spacing rests on located nodes alone.
  if (out.measureSpacing(cv::Rect(add.L, add.T, block.width, block.height), spacing, nullptr, 0.85f, 0.9f) != 0)
    return kNoSpacing;

  // Filtering comes before interpolation so that stray nodes do not serve as support for new ones.
  if (out.filterByPolynomials(settings.filtrBKPolynWH.W, settings.filtrBKPolynWH.H, filtrBPx) != 0) return kNoGrid;
  for (int32_t pass = 0; pass < settings.aprANumPassage; ++pass) {
    int32_t created = 0;
    out.approximateEachPoint(settings.aprAMaxDistance, &created);
    if (created == 0) break;
  }
  // The result is ignored here because the later call decides on completeness. Without propagation
  // the ratios stay at the counts taken on entry, so only lines that were full enough by
  // themselves are completed.
  out.approximateAlongLines(settings.aprBKPolynomWH.W, settings.aprBKPolynomWH.H, settings.aprBThreshold, false);
  if (out.filterByPolynomials(settings.filtrBKPolynWH.W, settings.filtrBKPolynWH.H, filtrBPx) != 0) return kNoGrid;
  // After the second filter has removed nodes that stray, this call must bring every line to
  // completion. Propagation lets filled rows lift sparse columns over the threshold, and the
  // reverse.
  if (out.approximateAlongLines(settings.aprBKPolynomWH.W, settings.aprBKPolynomWH.H, settings.aprBThreshold,
                                true) != 0)
    return kNoGrid;

  grid = std::move(out);
  nodeCount = cv::Size(grid.cols, grid.rows);
  const PointXY base = settings.posPointBaseOut;
  if (grid.inside(base.X, base.Y)) basePoint = grid.at(base.X, base.Y);
  baseNode = cv::Point(base.X, base.Y);
  // Without a given value the resolution is the mean of both axes: spacing 60 for a size of 30 on
  // each gives (2 + 2) * 1000 * 0.5 = 2000.
  const double resolution =
      settings.resolutionOut != 0.0f
          ? settings.resolutionOut
          : (spacing.x / settings.squareSizeWH.W + spacing.y / settings.squareSizeWH.H) * 1000.0 * 0.5;
  const float truncated = std::isfinite(resolution) ? static_cast<float>(std::trunc(resolution)) : 0.0f;
  settings.resolution = truncated;
  settings.resolutionOut = truncated;
  greyImage.FreeData();
  return kOk;
}

// Averages the keep values closest to the mean of all; keep = 0 means all of them. For 10, 10, 11,
// 30 and keep = 3 the mean 15.25 drops the 30, leaving about 10.33.
float trimmedMean(std::vector<float> values, size_t keep) {
  if (values.empty()) return 0.0f;
  double mean = 0.0;
  for (float v : values) mean += v;
  mean /= static_cast<double>(values.size());
  std::stable_sort(values.begin(), values.end(),
                   [mean](float a, float b) { return std::fabs(a - mean) < std::fabs(b - mean); });
  const size_t n = keep == 0 ? values.size() : std::min(keep, values.size());
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += values[i];
  return static_cast<float>(sum / static_cast<double>(n));
}

// Tries reduced copies of the image, doubling the width from 60, until the corner template matches
// strongly, then measures the distance between corner columns there. Returns 0 with a side above
// zero, otherwise 1 or 3.
int32_t CPointSearch::measureSquareSize(float& side) {
  side = 0.0f;
  // Overwrites the template used for the node search, so deriveSizes has to run afterwards, as
  // measureResolution does.
  templateSize = cv::Size(20, 20);
  if (makeCornerTemplate() != 0) return 3;
  const cv::Mat grey = greyMat();
  const cv::Mat tmpl = templateMat();
  if (grey.empty() || tmpl.empty()) return 1;
  std::vector<float> distances;
  int32_t succeeded = 0;
  for (int32_t u = 60; u < grey.cols; u *= 2) {
    const int32_t h = static_cast<int32_t>(u / (static_cast<double>(grey.cols) / grey.rows));
    if (h <= 0) continue;
    cv::Mat small, result;
    cv::resize(grey, small, cv::Size(u, h), 0, 0, cv::INTER_LINEAR);
    if (small.cols < tmpl.cols || small.rows < tmpl.rows) continue;
    cv::matchTemplate(small, tmpl, result, cv::TM_CCOEFF_NORMED);
    double mn = 0.0, mx = 0.0;
    cv::Point maxLoc;
    cv::minMaxLoc(result, &mn, &mx, nullptr, &maxLoc);
    // Neighbouring chessboard corners have opposite colours, so a real board gives a strong
    // positive and a strong negative match. Only one of them is not enough.
    if (mx < 0.8 || mn > -0.8) continue;
    const int32_t my = maxLoc.y;
    const int32_t r0 = std::max(my - 30, 0), r1 = std::min(my + 30, result.rows);
    int32_t bestColumn = 0, previous = 0;
    double best = 0.0;
    for (int32_t i = 0; i < result.cols; ++i) {
      double smin = 0.0, smax = 0.0;
      cv::minMaxLoc(result(cv::Range(r0, r1), cv::Range(i, i + 1)), &smin, &smax);
      // Within the strip a corner column shows both kinds of corner. Of adjacent columns that
      // qualify, the one with the widest spread is kept.
      if (smax > 0.7 && smin < -0.7 && smax - smin > best) {
        bestColumn = i;
        best = smax - smin;
      }
      // A weak column closes the current peak. Any recorded peak has a spread above 1.4, so the
      // test on best skips weak columns that follow no peak.
      if (smax < 0.5 && smin > -0.5 && best > 1.4) {
        if (previous != 0) distances.push_back(static_cast<float>(bestColumn - previous));
        previous = bestColumn;
        best = 0.0;
      }
    }
    succeeded = u;
    break;
  }
  // Keeps four fifths of the distances, 8 of 10. A single distance gives 0, which trimmedMean
  // takes as "all", so it still counts.
  const size_t k = static_cast<size_t>(0.8 * static_cast<double>(distances.size()));
  float s = std::trunc(trimmedMean(distances, k));
  // Scales back to the full image: 12 pixels at a width of 240 become 80 in an image 1600 wide.
  if (s != 0.0f && succeeded > 0) s = std::trunc(s * static_cast<float>(grey.cols) / static_cast<float>(succeeded));
  side = s;
  return s != 0.0f ? 0 : 1;
}

// Result codes: 2 for the grey image, 1 or 3 for the square size or template, 5 for the base point
// or grid, 7 for the spacing. The angle starts at 0 because measureSpacing fills it only then.
int32_t CPointSearch::measureResolution(const cv::Mat& photo, float squareSize, float& angle) {
  spacing = cv::Point2f(0.0f, 0.0f);
  angle = 0.0f;
  if (makeGreyImage(photo, true) != kOk) return 2;
  float side = 0.0f;
  const int32_t measured = measureSquareSize(side);
  if (measured != 0) return measured;
  // A square size of 0 or less has no resolution to give.
  if (!(squareSize > 0.0f)) return 1;
  // Both settings must be in place before deriveSizes reads them. A side of 60 and a size of 30
  // give 2000, from which deriveSizes gets back 60 pixels.
  settings.squareSizeWH.W = settings.squareSizeWH.H = squareSize;
  settings.resolutionCenter = side * 1000.0f / squareSize;
  if (deriveSizes() != kOk) return 3;
  if (findBasePoint() != 0) return 5;
  const int32_t counted = calcNodeCount(imageSize, basePoint, squarePx, nodeCount, baseNode);
  logInfo("calculate number nodes: {}x{}", nodeCount.width, nodeCount.height);
  if (counted != 0) return 5;
  if (grid.allocate(nodeCount.width, nodeCount.height) != 0) return 5;
  grid.clearPoints();
  logInfo("search point start");
  const int32_t found = walk(baseNode, cv::Point(roundHalf(basePoint.x), roundHalf(basePoint.y)),
                             baseColumnStep(), true, true);
  logInfo("search {} point", found);
  // The fractions of 0.5 ask less than the 0.85 and 0.9 in searchPoints: for an extent of 20, a
  // mean of 7 steps is enough instead of 14.
  if (grid.measureSpacing(cv::Rect(0, 0, grid.cols - 1, grid.rows - 1), spacing, &angle, 0.5f, 0.5f) != 0) return 7;
  return 0;
}

}  // namespace calibration
