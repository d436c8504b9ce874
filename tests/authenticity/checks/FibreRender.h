// Ultraviolet pages with security fibres, drawn here from a seed: a dark
// blue-violet paper with grain, fibres as short curved glowing strokes of a
// set length, width and colour (one colour, or half one and half another for
// mixed fibres), optional bright specks and a bright (over-exposed) page.
// The truth is the rectangle of every fibre in pixels of the page (rows
// from the top).
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "results/records/geometry_records.h"

namespace fibretest {

struct FibreKind {
  cv::Scalar bgr;           // colour of the stroke
  cv::Scalar second{-1.0};  // second colour of a mixed fibre (blue < 0: none)
  double lengthMm = 3.0;
  double widthMm = 0.3;
  int32_t count = 10;
  int32_t type = 0;  // description type (2 mixed)
  int32_t hueTolerance = 20;
};

struct UvPage {
  cv::Mat image;  // top-down, blue-green-red
  int32_t ppm = 0;
  std::vector<std::vector<TRect>> fibres;  // per kind
  std::vector<TRect> specks;
};

inline cv::Scalar paper() { return cv::Scalar(100, 40, 35); }

// `specks`: round bright spots of `speckMm` across.
inline UvPage renderUvPage(const std::vector<FibreKind>& kinds, int32_t dpi, uint32_t seed, double widthMm = 125.0,
                           double heightMm = 88.0, int32_t specks = 0, double speckMm = 2.0) {
  UvPage page;
  page.ppm = static_cast<int32_t>(std::lround(dpi / 0.0254));
  const double ppmm = page.ppm / 1000.0;
  const int W = static_cast<int>(widthMm * ppmm), H = static_cast<int>(heightMm * ppmm);
  std::mt19937 rng(seed);
  cv::Mat base(H, W, CV_32FC3, paper());
  cv::Mat grain(H, W, CV_32FC3);
  cv::RNG grainRng(seed);
  grainRng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(3.0));
  base += grain;
  cv::Mat glow = cv::Mat::zeros(H, W, CV_32FC3);
  // Fibres keep away from the border strips the check paints over and from
  // each other, so that every one is counted once.
  const double left = 0.06 * W + 2 * ppmm, right = 0.94 * W - 2 * ppmm;
  const double top = 0.12 * W + 2 * ppmm, bottom = H - 0.04 * W - 2 * ppmm;
  std::uniform_real_distribution<double> ux(left, right), uy(top, bottom), ua(0.0, CV_PI), ub(-0.15, 0.15);
  std::vector<cv::Point2d> centres;
  std::vector<double> radii;
  page.fibres.resize(kinds.size());
  for (size_t k = 0; k < kinds.size(); ++k) {
    const FibreKind& kind = kinds[k];
    const double len = kind.lengthMm * ppmm;
    const int thick = std::max(1, static_cast<int>(std::lround(kind.widthMm * ppmm)));
    for (int32_t n = 0; n < kind.count; ++n) {
      cv::Point2d c;
      bool placed = false;
      for (int attempt = 0; attempt < 2000 && !placed; ++attempt) {
        c = cv::Point2d(ux(rng), uy(rng));
        placed = true;
        for (size_t i = 0; i < centres.size() && placed; ++i)
          placed = cv::norm(c - centres[i]) > (len + radii[i]) / 2 + 6 * ppmm;
      }
      if (!placed) continue;
      centres.push_back(c);
      radii.push_back(len);
      const double a = ua(rng), bend = ub(rng) * len;
      const cv::Point2d d(std::cos(a), std::sin(a)), nrm(-std::sin(a), std::cos(a));
      const cv::Point2d p0 = c - d * (len / 2), p2 = c + d * (len / 2), p1 = c + nrm * (2 * bend);
      std::vector<cv::Point> first, second;
      const int steps = 24;
      for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        const cv::Point2d q = (1 - t) * (1 - t) * p0 + 2 * (1 - t) * t * p1 + t * t * p2;
        const cv::Point pt(static_cast<int>(std::lround(q.x * 16)), static_cast<int>(std::lround(q.y * 16)));
        if (kind.second[0] >= 0 && s > steps / 2)
          second.push_back(pt);
        else
          first.push_back(pt);
        if (kind.second[0] >= 0 && s == steps / 2) second.push_back(pt);
      }
      cv::Rect box = cv::boundingRect(first);
      if (!second.empty()) box |= cv::boundingRect(second);
      box = cv::Rect(box.x / 16 - thick - 2, box.y / 16 - thick - 2, box.width / 16 + 2 * thick + 5,
                     box.height / 16 + 2 * thick + 5) &
            cv::Rect(0, 0, W, H);
      // The stroke is drawn in its own box only.
      const cv::Point shift(box.x * 16, box.y * 16);
      for (cv::Point& pt : first) pt -= shift;
      for (cv::Point& pt : second) pt -= shift;
      cv::Mat roi = cv::Mat::zeros(box.size(), CV_32FC3);
      cv::polylines(roi, first, false, kind.bgr - paper(), thick, cv::LINE_AA, 4);
      if (!second.empty()) cv::polylines(roi, second, false, kind.second - paper(), thick, cv::LINE_AA, 4);
      cv::GaussianBlur(roi, roi, cv::Size(0, 0), std::max(0.6, 0.25 * thick));
      glow(box) = cv::max(glow(box), roi);
      page.fibres[k].push_back(TRect{box.x, box.y, box.x + box.width, box.y + box.height});
    }
  }
  base += glow;
  std::uniform_real_distribution<double> sx(0.1 * W, 0.9 * W), sy(0.2 * H, 0.9 * H);
  for (int32_t s = 0; s < specks; ++s) {
    const cv::Point c(static_cast<int>(sx(rng)), static_cast<int>(sy(rng)));
    const int r = static_cast<int>(speckMm * ppmm / 2);
    cv::circle(base, c, r, cv::Scalar::all(255), cv::FILLED, cv::LINE_AA);
    page.specks.push_back(TRect{c.x - r, c.y - r, c.x + r, c.y + r});
  }
  base.convertTo(page.image, CV_8UC3);
  return page;
}

// The description of the kinds: document / authenticity / fibers.
inline Json::Value fibreDescription(const std::vector<FibreKind>& kinds, int32_t expected = -1) {
  Json::Value doc;
  Json::Value& list = doc["document"]["authenticity"]["fibers"]["elements"];
  list = Json::Value(Json::arrayValue);
  for (const FibreKind& k : kinds) {
    Json::Value e;
    e["count"] = expected >= 0 ? expected : k.count;
    e["length"] = static_cast<int>(k.lengthMm * 1000);
    e["width"] = static_cast<int>(k.widthMm * 1000);
    e["hue"] = k.hueTolerance;
    e["lightC"] = 950;
    e["lengthC"] = 300;
    e["widthC"] = 500;
    e["type"] = k.type;
    const int r = static_cast<int>(k.bgr[2]), g = static_cast<int>(k.bgr[1]), b = static_cast<int>(k.bgr[0]);
    e["color"] = (r << 16) | (g << 8) | b;
    list.append(e);
  }
  return doc;
}

inline FibreKind redFibre(int32_t n) { return FibreKind{cv::Scalar(60, 50, 235), cv::Scalar(-1), 3.0, 0.3, n, 0, 20}; }
inline FibreKind greenFibre(int32_t n) {
  return FibreKind{cv::Scalar(110, 230, 60), cv::Scalar(-1), 4.0, 0.3, n, 0, 20};
}
inline FibreKind blueFibre(int32_t n) {
  return FibreKind{cv::Scalar(240, 140, 40), cv::Scalar(-1), 3.5, 0.35, n, 0, 20};
}
inline FibreKind mixedFibre(int32_t n) {
  return FibreKind{cv::Scalar(60, 50, 235), cv::Scalar(110, 230, 60), 5.0, 0.35, n, 2, 20};
}

}  // namespace fibretest
