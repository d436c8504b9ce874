// Document format sizes and the best-fitting format of a measured size.
#include "common/images/document_format.h"

#include <cmath>

namespace common::images {

namespace {

struct SizeMm {
  float w;
  float h;
};

SizeMm FormatSize(int32_t format) {
  switch (format) {
    case 0: return {85.6f, 54.0f};
    case 1: return {105.0f, 74.0f};
    case 2: return {125.0f, 88.0f};
    case 4: return {297.0f, 210.0f};
    case 5: return {176.0f, 125.0f};
    case 6: return {92.5f, 65.5f};
    default: return {0.0f, 0.0f};
  }
}

// Sizes tried for matching only, besides the nominal one.
bool AlternativeSize(int32_t format, SizeMm* out) {
  if (format == 0) {
    *out = {81.6f, 50.0f};
    return true;
  }
  if (format == 1) {
    *out = {100.0f, 68.0f};
    return true;
  }
  return false;
}

struct Fit {
  float dx;
  float dy;
  float score;
};

Fit Score(float w, float h, SizeMm f) {
  Fit r{};
  r.dx = std::fmin(1.0f, std::fabs(w - f.w) / w);
  r.dy = std::fmin(1.0f, std::fabs(h - f.h) / h);
  r.score = (1.0f - r.dx) * (1.0f - r.dy);
  return r;
}

}  // namespace

int32_t GetDocumentFormatSizeMm(int32_t format, float* width_mm, float* height_mm) {
  SizeMm s = FormatSize(format);
  if (width_mm) *width_mm = s.w;
  if (height_mm) *height_mm = s.h;
  return 0;
}

int32_t FindDocumentFormatBySize(float width_mm, float height_mm, float tolerance) {
  static constexpr int32_t kOrder[] = {0, 1, 6, 2, 5, 4};
  int32_t best = kDocFormatNone;
  float best_score = 0.0f;
  for (int32_t code : kOrder) {
    Fit fit = Score(width_mm, height_mm, FormatSize(code));
    SizeMm alt{};
    if (AlternativeSize(code, &alt)) {
      Fit other = Score(width_mm, height_mm, alt);
      if (other.score > fit.score) fit = other;
    }
    if (fit.dx <= tolerance && fit.dy <= tolerance &&
        (best == kDocFormatNone || fit.score > best_score)) {
      best = code;
      best_score = fit.score;
    }
  }
  return best;
}

bool IsA4Size(uint64_t size_px, int32_t pels_per_meter, float tolerance) {
  if (pels_per_meter == 0) return false;
  const auto width_px = static_cast<int32_t>(size_px & 0xFFFFFFFFu);
  const auto height_px = static_cast<int32_t>(size_px >> 32);
  const double w = static_cast<double>(width_px) * 1000.0 / pels_per_meter;
  const double h = static_cast<double>(height_px) * 1000.0 / pels_per_meter;
  auto fits = [tolerance](double a, double b) {
    return std::fabs(297.0 - a) < 297.0 * tolerance && std::fabs(210.0 - b) < 210.0 * tolerance;
  };
  return fits(w, h) || fits(h, w);
}

}  // namespace common::images
