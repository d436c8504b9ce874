#include <cmath>
#include <cstdlib>

#include "face/PhotoSearch.h"

namespace {

enum Side { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

struct Coords {
  // top-left, top-right, bottom-left, bottom-right
  double x[4] = {-1, -1, -1, -1};
  double y[4] = {-1, -1, -1, -1};
};
enum { TL = 0, TR = 1, BL = 2, BR = 3 };

Coords coordsOf(const std::vector<cv::Point>& points) {
  Coords c;
  if (points.size() != 4) return c;
  for (int i = 0; i < 4; ++i) {
    c.x[i] = points[i].x;
    c.y[i] = points[i].y;
  }
  return c;
}

}  // namespace

MergedCorners mergeCorners(const std::vector<cv::Point>& templ, const std::vector<cv::Point>& lines, double p,
                           const TRect& rect, bool special) {
  MergedCorners out;
  const Coords T = coordsOf(templ), L = coordsOf(lines);
  if (templ.size() != 4 && lines.size() != 4) {
    for (int i = 0; i < 4; ++i) out.points[i] = cv::Point(-1, -1);
    return out;
  }
  const double t = p;
  Coords R = T;
  int S[4] = {0, 0, 0, 0};
  auto d = [](double a, double b) { return std::fabs(a - b); };
  // Right side.
  if (T.x[TR] > 0 && L.x[TR] > 0 && d(T.x[TR], L.x[TR]) > t) {
    if ((T.x[BR] > 0 && d(T.x[BR], L.x[TR]) < t) || T.x[BR] == T.x[TR] || d(T.x[BR], L.x[BR]) < t / 2) {
      R.x[TR] = L.x[TR];
      S[kRight] = 1;
    } else {
      S[kRight] = 2;
    }
  }
  if (T.x[BR] > 0 && L.x[BR] > 0 && d(T.x[BR], L.x[BR]) > t) {
    if ((T.x[TR] > 0 && d(T.x[TR], L.x[TR]) < t) || T.x[BR] == T.x[TR]) {
      R.x[BR] = L.x[BR];
      S[kRight] = 1;
    } else {
      S[kRight] = 2;
    }
  }
  // Left side.
  if (T.x[TL] > 0 && d(T.x[TL], L.x[TL]) > t) {
    if ((T.x[BL] > 0 && d(T.x[BL], L.x[TL]) < t) || T.x[TL] == T.x[BL] || d(T.x[BL], L.x[BL]) < t / 2 ||
        d(rect.left, L.x[TL]) < t) {
      R.x[TL] = L.x[TL];
      S[kLeft] = 1;
    } else {
      S[kLeft] = 2;
    }
  }
  if (T.x[BL] > 0 && d(T.x[BL], L.x[BL]) > t) {
    if ((T.x[TL] > 0 && d(T.x[TL], L.x[BL]) < t) || T.x[TL] == T.x[BL] || d(T.x[TL], L.x[TL]) < t / 2 ||
        d(rect.left, L.x[BL]) < t) {
      R.x[BL] = L.x[BL];
      S[kLeft] = 1;
    } else {
      S[kLeft] = 2;
    }
  }
  // Top side.
  if (T.y[TR] > 0 && L.y[TR] > 0 && d(T.y[TR], L.y[TR]) > t) {
    if ((T.y[TL] > 0 && d(T.y[TL], L.y[TL]) < t) || T.y[TR] == T.y[TL]) {
      R.y[TR] = L.y[TR];
      S[kTop] = 1;
    } else {
      S[kTop] = 2;
    }
  }
  if (T.y[TL] > 0 && L.y[TL] > 0 && d(T.y[TL], L.y[TL]) > t) {
    if ((T.y[TR] > 0 && d(T.y[TR], L.y[TR]) < t) || T.y[TR] == T.y[TL]) {
      R.y[TL] = L.y[TL];
      S[kTop] = 1;
    } else {
      S[kTop] = 2;
    }
  }
  // Bottom side.
  if (T.y[BL] > 0 && L.y[BL] > 0 && d(T.y[BL], L.y[BL]) > t) {
    if ((T.y[BR] > 0 && d(T.y[BR], L.y[BR]) < t) || T.y[BL] == T.y[BR]) {
      R.y[BL] = L.y[BL];
      S[kBottom] = 1;
    } else {
      S[kBottom] = 2;
    }
  }
  if (T.y[BR] > 0 && L.y[BR] > 0 && d(T.y[BR], L.y[BR]) > t) {
    if ((T.y[BL] > 0 && d(T.y[BL], L.y[BL]) < t) || T.y[BL] == T.y[BR]) {
      R.y[BR] = L.y[BR];
      S[kBottom] = 1;
    } else {
      S[kBottom] = 2;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (R.x[i] <= 0 && L.x[i] > 0) R.x[i] = L.x[i];
    if (R.y[i] <= 0 && L.y[i] > 0) R.y[i] = L.y[i];
  }
  if (R.x[TL] > 0 && R.x[BL] > 0) S[kLeft] = 1;
  if (R.x[TR] > 0 && R.x[BR] > 0) S[kRight] = 1;
  if (R.y[TL] > 0 && R.y[TR] > 0) S[kTop] = 1;
  if (R.y[BL] > 0 && R.y[BR] > 0) S[kBottom] = 1;

  // Side consistency.
  auto consistency = [&]() {
    if (d(R.x[TL], R.x[BL]) > 2 * t) S[kLeft] = 0;
    if (d(R.y[TL], R.y[TR]) > 2 * t) S[kTop] = 0;
    if (d(R.x[TR], R.x[BR]) > 2 * t) S[kRight] = 0;
    if (d(R.y[BL], R.y[BR]) > 2 * t) S[kBottom] = 0;
  };
  consistency();
  struct Pair {
    int side;
    bool isX;
    int a, b;
    double limit;
  } const pairs[4] = {{kLeft, true, TL, BL, 3 * t}, {kRight, true, TR, BR, t}, {kTop, false, TL, TR, t},
                      {kBottom, false, BL, BR, t}};
  for (const Pair& q : pairs) {
    if (S[q.side] != 0) continue;
    const double* from = q.isX ? L.x : L.y;
    double* to = q.isX ? R.x : R.y;
    if (from[q.a] > q.limit && from[q.b] > q.limit) {
      to[q.a] = from[q.a];
      to[q.b] = from[q.b];
      S[q.side] = 1;
      consistency();
    }
  }
  // Fall back to the expected rectangle.
  const double E = special ? t : 2 * t;
  if (R.x[TL] < E) R.x[TL] = rect.left, S[kLeft] = 0;
  if (R.x[BL] < E) R.x[BL] = rect.left, S[kLeft] = 0;
  if (R.x[TR] <= 0) R.x[TR] = rect.right, S[kRight] = 0;
  if (R.x[BR] <= 0) R.x[BR] = rect.right, S[kRight] = 0;
  if (R.y[TL] <= 0) R.y[TL] = rect.top, S[kTop] = 0;
  if (R.y[TR] <= 0) R.y[TR] = rect.top, S[kTop] = 0;
  if (R.y[BL] <= 0) R.y[BL] = rect.bottom, S[kBottom] = 0;
  if (R.y[BR] <= 0) R.y[BR] = rect.bottom, S[kBottom] = 0;
  // Size.
  const double W = std::abs(rect.right - rect.left), H = std::abs(rect.bottom - rect.top);
  auto outside = [](double v, double expected) { return v < 0.85 * expected || v > 1.15 * expected; };
  if (S[kLeft] == 1 && S[kRight] == 1 && outside(d(R.x[TR], R.x[TL]), W)) {
    R.x[TL] = rect.left, R.x[TR] = rect.right;
    S[kLeft] = S[kRight] = 0;
  }
  if (S[kLeft] == 1 && S[kRight] == 1 && outside(d(R.x[BR], R.x[BL]), W)) {
    R.x[BL] = rect.left, R.x[BR] = rect.right;
    S[kLeft] = S[kRight] = 0;
  }
  if (S[kTop] == 1 && S[kBottom] == 1 && outside(d(R.y[TL], R.y[BL]), H)) {
    R.y[TL] = rect.top, R.y[BL] = rect.bottom;
    S[kTop] = S[kBottom] = 0;
  }
  if (S[kTop] == 1 && S[kBottom] == 1 && outside(d(R.y[TR], R.y[BR]), H)) {
    R.y[TR] = rect.top, R.y[BR] = rect.bottom;
    S[kTop] = S[kBottom] = 0;
  }
  // Skew: only a right side higher than the left one resets.
  const double skew = d(R.y[TR], R.y[BR]) - d(R.y[TL], R.y[BL]);
  if (skew > 2 * t && S[kTop] == 1 && S[kBottom] == 1) {
    R.y[TL] = R.y[TR] = rect.top;
    R.y[BL] = R.y[BR] = rect.bottom;
    S[kTop] = S[kBottom] = 0;
  }
  if (skew > 2 * t && S[kRight] == 1 && S[kLeft] == 1) {
    R.x[TL] = R.x[BL] = rect.left;
    R.x[TR] = R.x[BR] = rect.right;
    S[kRight] = S[kLeft] = 0;
  }
  for (int i = 0; i < 4; ++i) {
    out.points[i] = cv::Point(static_cast<int>(R.x[i]), static_cast<int>(R.y[i]));
    out.sides[i] = S[i];
  }
  out.cornerStatus[TL] = S[kLeft] == 1 && S[kTop] == 1;
  out.cornerStatus[TR] = S[kRight] == 1 && S[kTop] == 1;
  out.cornerStatus[BL] = S[kLeft] == 1 && S[kBottom] == 1;
  out.cornerStatus[BR] = S[kRight] == 1 && S[kBottom] == 1;
  return out;
}
