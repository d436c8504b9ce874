// The screen-border and inserted-barcode tests of the liveness check. All
// matrices are over the raw images' rows as stored (bottom row first).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/docliveness/CDocLiveness.h"
#include "common/images/rect_list.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"
#include "results/records/image_quality_records.h"

using common::container::RclHolder;

namespace DocLiveness {

namespace {

constexpr uint32_t kWhiteFull = 6;

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

cv::Mat matOf(const TResultContainer* c) {
  const TRawImageContainer* raw = rawOf(c);
  return raw ? matFromRawImage(*raw) : cv::Mat();
}

int32_t ppmOf(const TResultContainer* c) {
  const TRawImageContainer* raw = rawOf(c);
  return raw && raw->bmi ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
}

cv::Rect clipTo(const cv::Rect& r, const cv::Mat& m) { return r & cv::Rect(0, 0, m.cols, m.rows); }

void histogram(const cv::Mat& plane, int64_t h[256]) {
  std::fill(h, h + 256, 0);
  for (int y = 0; y < plane.rows; ++y) {
    const uint8_t* p = plane.ptr<uint8_t>(y);
    for (int x = 0; x < plane.cols; ++x) ++h[p[x]];
  }
}

// The spread of a region with both tails trunc(area / divisor) (or the
// given fraction), -1 for an empty region.
int32_t spreadOf(const cv::Mat& plane, const cv::Rect& region) {
  const cv::Rect r = clipTo(region, plane);
  if (r.area() <= 0) return -1;
  const int32_t tail = static_cast<int32_t>(r.area() / 1000);
  return HistogramSpread(plane(r), tail, tail);
}

// Column (dim 0) or row (dim 1) means as 8-bit values.
std::vector<int> means(const cv::Mat& plane, int dim) {
  cv::Mat m, b;
  cv::reduce(plane, m, dim, cv::REDUCE_AVG, CV_32F);
  m.convertTo(b, CV_8U);
  std::vector<int> out(b.total());
  for (size_t i = 0; i < out.size(); ++i) out[i] = b.ptr<uint8_t>()[i];
  return out;
}

// One side pair (left/right or top/bottom) of a plane; true on a hit.
bool bandHit(const cv::Mat& plane, const std::vector<int>& m, bool columns) {
  const int n = static_cast<int>(m.size());
  if (n < 3) return false;
  const int R = plane.rows, C = plane.cols;
  int j = 1;
  while (j < n && std::abs(m[j] - m[0]) <= 1) ++j;
  const int nFirst = j - 1, jFirst = j;
  if (100 * nFirst / n >= 5) {
    const cv::Rect region = columns ? cv::Rect(1, 1, jFirst - 1, R - 2) : cv::Rect(1, 1, C - 2, jFirst - 1);
    const int32_t s = spreadOf(plane, region);
    if (s >= 0 && s <= 2) return true;
  }
  int nLast = std::abs(m[n - 1] - m[0]) < 3 ? nFirst : 0;
  int k = n - 2;
  while (k >= 1 && std::abs(m[k] - m[n - 1]) <= 1) {
    ++nLast;
    --k;
  }
  if (100 * nLast / n >= 5) {
    const cv::Rect region = columns ? cv::Rect(k, 1, C - k - 1, R - 2) : cv::Rect(1, k, C - 2, R - k - 1);
    const int32_t s = spreadOf(plane, region);
    if (s >= 0 && s < 3) return true;
  }
  return false;
}

}  // namespace

bool hasFailedCheck(RclHolder& output) {
  // Every liveness check of every page's container counts: the border
  // finding is merged on its own image's page, so a failed check can stand
  // after another page's check that did not fail.
  for (const TAuthenticityCheckResult* check : rclhelp::findAuthenticityChecks(&output.list(), kLivenessCheck))
    if (check->Result == 0) return true;
  return false;
}

void addElement(RclHolder& output, uint16_t type, uint16_t result, uint16_t diagnose, uint32_t page,
                const TRect* area, const cv::Mat* crop, int32_t ppm) {
  TAuthenticityImageElement element{};
  element.ElementType = type;
  element.ElementResult = result;
  element.ElementDiagnose = diagnose;
  element.LightIndex = kWhiteFull;
  if (area) element.Area = *area;
  if (crop && !crop->empty()) element.SetImage(*crop, ppm);
  TAuthenticityCheckResult check{};
  check.Type = kLivenessCheck;
  check.Result = 2;
  check.Reserve(1);
  check.List[0] = &element;
  check.Count = 1;
  check.UpdateResult();
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check);
  rclhelp::mergeAuthenticityResults(output, &list, 20, page);
  list.Clear();
  check.List[0] = nullptr;
  check.Count = 0;
  check.Clear();
  FreeAuthenticityElementData(element);
}

bool bordersLookNatural(const cv::Mat& plane) {
  const int R = plane.rows, C = plane.cols;
  const int y2 = static_cast<int>(0.95f * static_cast<float>(R));
  const int x3 = static_cast<int>(0.95f * static_cast<float>(C));
  const cv::Rect strips[4] = {cv::Rect(0, 0, C, static_cast<int>(0.05f * static_cast<float>(R))),
                              cv::Rect(0, 0, static_cast<int>(0.05f * static_cast<float>(C)), R),
                              cv::Rect(0, y2, C, R - y2 - 1), cv::Rect(x3, 0, C - x3 - 1, R)};
  for (const cv::Rect& s : strips) {
    const cv::Rect r = clipTo(s, plane);
    if (r.area() <= 0) continue;
    const cv::Mat strip = plane(r);
    int64_t h[256];
    histogram(strip, h);
    const int p = static_cast<int>(std::max_element(h, h + 256) - h);
    const int64_t f = h[p];
    if (static_cast<double>(f) > 0.95 * r.area()) return false;
    h[p] = 0;
    const int64_t g = *std::max_element(h, h + 256);
    if (5 * g < f && static_cast<int64_t>(r.area()) / 2 < f + g) {
      cv::Mat mask;
      cv::inRange(strip, cv::Scalar(std::max(p - 1, 0)), cv::Scalar(std::min(p, 255)), mask);
      std::vector<std::vector<cv::Point>> contours;
      FindExternalContours(mask, contours);
      if (contours.size() < 3) {
        for (const auto& contour : contours) {
          const cv::Rect box = clipTo(cv::boundingRect(contour), mask);
          if (box.area() > 0 && cv::countNonZero(mask(box)) > 0.97 * box.area()) return false;
        }
      }
    }
  }
  return true;
}

int32_t edgeBandsLookNatural(const std::vector<cv::Mat>& planes) {
  int hits = 0;
  for (const cv::Mat& plane : planes) {
    if (plane.empty()) return -1;
    if (hits >= 2) break;
    if (bandHit(plane, means(plane, 0), true) || bandHit(plane, means(plane, 1), false)) ++hits;
  }
  return hits <= 1 ? 1 : 0;
}

void checkBackground(RclHolder& input, RclHolder& output) {
  common::log::function_scope fs("DocLiveness::checkBackground");
  const auto uncropped = input.findByTypeAndLight(16, kWhiteFull);
  if (uncropped.empty()) fs.log("Uncropped image not found");
  const TResultContainer* page = nullptr;
  for (TResultContainer* c : input.findByType(1)) {
    const TRawImageContainer* raw = rawOf(c);
    if (!raw || !raw->bmi) continue;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      page = c;
      break;
    }
    page = c;
  }
  const int32_t res = ppmOf(page);
  if (!page || res == 0) {
    fs.log("Invalid resolution");
    return;
  }
  const auto& header = rawOf(page)->bmi->bmiHeader;
  const float w = static_cast<float>(header.biWidth), h = static_cast<float>(std::abs(header.biHeight));
  float k = 1.0f;
  // The record is read as far as its container says: one of the older
  // layout ends before the physical resolution, which then counts as 0.
  for (TResultContainer* c : input.findByType(85)) {
    if (c->buffer == nullptr) continue;
    const int32_t v = readDocumentPosition(c->buffer, c->buf_length).PhysicalDpi;
    if (v != 0) k = static_cast<float>(v) / static_cast<float>(res);
    break;
  }
  for (TResultContainer* c : uncropped) {
    const cv::Mat image = matOf(c);
    if (image.empty()) {
      fs.log("Uncropped image is empty");
      return;
    }
    const float area = static_cast<float>(image.rows) * static_cast<float>(image.cols);
    if (0.03f * area > area - (w * k) * (h * k)) {
      fs.log("no borders on uncropped");
      continue;
    }
    if (image.type() != CV_8UC3) {
      fs.log("Uncropped image not colored");
      return;
    }
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    if (!bordersLookNatural(planes[1]) || edgeBandsLookNatural(planes) == 0) {
      addElement(output, 40, 0, 240, c->page_idx);
      fs.log("Electronic device detected by borders");
      return;
    }
  }
}

int32_t upperTailLevel(const cv::Mat& plane, int64_t t) {
  if (plane.empty()) return 0;
  int64_t h[256];
  histogram(plane, h);
  int lo = 255, hi = -1;
  int64_t sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += h[i];
    if (sum > t) {
      lo = i;
      break;
    }
  }
  sum = 0;
  for (int j = 255; j >= 0; --j) {
    sum += h[j];
    if (sum > t) {
      hi = j;
      break;
    }
  }
  if (hi - lo < 1 && !(lo == hi && lo != 0)) return 0;
  return hi;
}

int32_t isBarcodeInserted(const cv::Mat& white, int32_t ppm, cv::Rect q, RclHolder& output) {
  if (white.type() != CV_8UC3) return -1;
  const int R = white.rows, C = white.cols;
  q = clipTo(q, white);
  if (q.area() <= 0) return 0;
  cv::Mat green;
  cv::extractChannel(white, green, 1);
  cv::Mat painted = green.clone();
  painted(q).setTo(cv::mean(green)[0]);
  const int32_t tail = static_cast<int32_t>(0.05 * static_cast<double>(painted.total()));
  if (HistogramSpread(painted, tail, tail) > 240) return -1;
  // Margins: a rectangle touching an image edge is narrowed first.
  int x = q.x, y = q.y, w = q.width, hgt = q.height;
  if (x == 0 || x + w >= C) {
    const int d = w / 10;
    w -= d;
    x += d / 2;
  }
  if (y == 0 || y + hgt >= R) {
    const int d = hgt / 10;
    hgt -= d;
    y += d / 2;
  }
  int mx = w / 2, my = hgt / 2;
  if (x - w / 2 < 0) mx = std::min(mx, x);
  if (x + w + w / 2 > C) mx = std::min(mx, C - x - w);
  if (y - hgt / 2 < 0) my = std::min(my, y);
  if (y + hgt + hgt / 2 > R) my = std::min(my, R - y - hgt);
  mx = std::max(mx, 0);
  my = std::max(my, 0);
  auto ringLevel = [&](int m1, int m2) {
    const cv::Rect outer(x - m1, y - m2, w + 2 * m1, hgt + 2 * m2);
    const cv::Rect o = clipTo(outer, green);
    if (o.area() <= 0) return 0;
    const int64_t t = static_cast<int64_t>(0.1f * static_cast<float>(o.area() - static_cast<int64_t>(w) * hgt));
    cv::Mat ring = green(o).clone();
    if (m1 != 0 && m2 != 0) {
      const cv::Rect inner = cv::Rect(x - o.x, y - o.y, w, hgt) & cv::Rect(0, 0, ring.cols, ring.rows);
      if (inner.area() > 0) ring(inner).setTo(0);
    }
    return upperTailLevel(ring, t);
  };
  const int32_t r1 = ringLevel(mx, my);
  const cv::Rect centre =
      clipTo(cv::Rect(x + (w / 2) / 2, y + (hgt / 2) / 2, w - w / 2, hgt - hgt / 2), white);
  bool detected = centre.area() > 0 && IsRegionMostlyGray(white, centre, 0.5f);
  if (!detected) {
    const int32_t c = centre.area() > 0
                          ? upperTailLevel(green(centre), static_cast<int64_t>(0.1 * centre.area()))
                          : 0;
    if (c > 250) {
      detected = true;
    } else {
      const int m = ppm / 1000;
      const int32_t r2 = ringLevel(m, m);
      detected = c - r2 > 4 || r2 - r1 > 20;
    }
  }
  if (!detected) return 0;
  const cv::Rect crop = clipTo(cv::Rect(x, y, w, hgt), white);
  const int yTop = std::max(R, y + hgt) - y - hgt;
  TRect area{};
  if (yTop >= 0 && yTop + hgt > 0 && x >= 0 && x + w > 0) area = TRect{x, yTop, x + w, yTop + hgt};
  const cv::Mat pixels = white(crop).clone();
  TAuthenticityImageElement probe{};
  (void)probe;
  addElement(output, 45, 0, 241, 0, &area, &pixels, ppm);
  return 1;
}

void checkBarcodeBackground(RclHolder& input, RclHolder& output) {
  common::log::function_scope fs("DocLiveness::checkBarcodeBackground");
  if (input.list().Count == 0) {
    fs.log("Invalid input data - empty rcl");
    return;
  }
  Json::Value description;
  const bool noDescription =
      rclhelp::getDocumentJsonOrParse(input, nullptr, description) != 0 || description.isNull() || description.empty();
  std::vector<Json::Value> rects;
  if (!noDescription && description.isObject() && std::as_const(description)["document"].isObject()) {
    for (const Json::Value& r : std::as_const(description)["document"]["barcodeRects"])
      if (r.isObject() && r["checkBackground"].isBool() && r["checkBackground"].asBool()) rects.push_back(r);
  }
  if (!noDescription && rects.empty()) {
    fs.log("Barcode fields for check not found");
    return;
  }
  const auto barcodes = input.findByType(5);
  const TDocBarCodeInfo* info =
      barcodes.empty() || !barcodes.front()->buffer ? nullptr
                                                     : reinterpret_cast<const TDocBarCodeInfo*>(barcodes.front()->buffer);
  if (!info || info->nFields == 0 || !info->pArrayFields) {
    fs.log("Barcode reading result not found");
    return;
  }
  const auto whites = input.findByTypeAndLight(1, kWhiteFull);
  if (whites.empty()) {
    fs.log("White image not found");
    return;
  }
  const cv::Mat white = matOf(whites.front());
  if (white.empty()) {
    fs.log("White image is empty");
    return;
  }
  const int32_t res = ppmOf(whites.front());
  if (res == 0) {
    fs.log("Invalid resolution");
    return;
  }
  common::images::RectList glares;
  glares.FromResultList(&input.list());
  fs.log("Barcodes count for check: {}", info->nFields);
  const int R = white.rows;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocBarCodeField& field = info->pArrayFields[i];
    const TRect roi = field.bcROI_DETECT;
    int width = roi.right - roi.left, height = roi.bottom - roi.top;
    int x = roi.left, y = std::max(roi.bottom, R) - roi.bottom;
    if (!noDescription) {
      bool matched = false;
      for (const Json::Value& r : rects) {
        cv::Rect d;
        if (GetFieldRectFromRelRect(r, white.size(), res, d) != 0) continue;
        int ow = std::min(d.x + d.width, roi.right) - std::max(roi.left, d.x);
        int oh = std::min(d.y + d.height, y + height) - std::max(y, d.y);
        if (ow < 1 || oh < 1) ow = oh = 0;
        const int64_t overlap = static_cast<int64_t>(ow) * oh;
        if (overlap >= std::min<int64_t>(static_cast<int64_t>(d.area()) / 2, static_cast<int64_t>(width) * height / 2)) {
          matched = true;
          break;
        }
      }
      if (!matched) {
        fs.log("readed barcode coordinates not found in desc");
        continue;
      }
    }
    if (field.bcType_DETECT == 1) {
      x += (width / 5) / 2;
      y += (height / 2) / 2;
      width -= width / 5;
      height -= height / 2;
    }
    // A rectangle reaching beyond the image is clipped; nothing left: skipped.
    const cv::Rect q = cv::Rect(x, y, width, height) & cv::Rect(0, 0, white.cols, white.rows);
    if (width <= 0 || height <= 0 || q.area() <= 0) continue;
    if (glares.IntersectionArea(q) > 0.1 * q.area()) {
      fs.log("Glares in barcode area");
      continue;
    }
    const int32_t inserted = isBarcodeInserted(white, res, q, output);
    if (inserted != 0) {
      output.setPageIndex(whites.front()->page_idx);
      fs.log("Digital inserted barcode detected");
      break;
    }
  }
}

}  // namespace DocLiveness
