/*
 * Cuts a strip of the page around the photo's top or left edge, levels it and looks for the
 * ornament templates in it. topStripRect or leftStripRect turns the corners into a rectangle, an
 * angle and a pivot side; extractOrnamentStrip takes these with the page images and fills an
 * OrnamentStrip, whose grey copy suits matchOrnamentBands. That function searches the lower band
 * first, because the hits found there limit how far down the upper band is searched. Match records
 * are plain memory cleared with memset, so a goodCount of zero means that nothing was found.
 */
#include "authenticity/checks/photoprotection/OrnamentStrips.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "common/log/logger.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"

using common::container::RclHolder;

namespace photoprot {

namespace {

const std::vector<uint32_t> kWhiteOrder{6, 0x800000, 4, 2, 32, 0x400000, 67108870};
const std::vector<uint32_t> kIrOrder{24, 0x1000000, 16, 8, 64, 268435456};

// Takes the first container that has a buffer and stops there, even if the copy leaves the image
// empty; the result is an empty matrix when no container has a buffer.
cv::Mat firstImage(RclHolder& holder, const std::vector<uint32_t>& lights) {
  cv::Mat image;
  for (TResultContainer* c : holder.findByTypeAndLights(1, lights)) {
    if (!c->buffer) continue;
    matCopyFromRawImage(reinterpret_cast<const TRawImageContainer*>(c->buffer), image);
    break;
  }
  return image;
}

// A quarter turn clockwise: transposed, then mirrored left to right.
void quarterTurn(cv::Mat& m) {
  if (m.empty()) return;
  cv::Mat t;
  cv::transpose(m, t);
  cv::flip(t, m, 1);
}

void widenBox(TOrnamentMatch& r, int32_t x, int32_t y, bool first) {
  if (first) {
    r.boxLeft = r.boxRight = x;
    r.boxTop = r.boxBottom = y;
    return;
  }
  r.boxLeft = std::min(r.boxLeft, x);
  r.boxRight = std::max(r.boxRight, x);
  r.boxTop = std::min(r.boxTop, y);
  r.boxBottom = std::max(r.boxBottom, y);
}

}  // namespace

void getImagesForAnalyze(RclHolder& holder, cv::Mat& white, cv::Mat& infrared) {
  white = firstImage(holder, kWhiteOrder);
  infrared = firstImage(holder, kIrOrder);
  if (!white.empty()) FlipMatVertically(white);
  if (infrared.empty()) return;
  // Without a white image the sizes differ as well, so a lone infrared image is dropped too.
  if (infrared.size() == white.size()) {
    FlipMatVertically(infrared);
    return;
  }
  common::log::get_logger()->log("CPhotoProtection", common::log::level::Info,
                                 "Infrared image of {}x{} differs from the white image of {}x{}: not used",
                                 infrared.cols, infrared.rows, white.cols, white.rows);
  infrared.release();
}

int32_t topStripRect(const TPhotoPosition& p, int32_t R, cv::Size page, cv::Rect& rect, double& angle, bool& side) {
  const Corner c0 = cornerOf(p, 0), c1 = cornerOf(p, 1);
  if (c1.x == c0.x) return -1;
  // Degrees, positive when the right corner lies lower, as rows grow downwards: corners (100, 200)
  // and (900, 210) give atan2(-10, 800) * -180 / pi, about 0.72, and side is true.
  angle = std::atan2(static_cast<double>(c0.y - c1.y), static_cast<double>(c1.x - c0.x)) * (-180.0 / CV_PI);
  side = c0.y <= c1.y;
  // R is in pixels per metre, so n * R / 1000 is n millimetres. At 15800 the strip starts 31
  // pixels right of corner 0, ends 32 pixels before corner 1 and reaches 110 pixels above the
  // higher corner and below the lower one.
  const int32_t left = c0.x + (2 * R) / 1000;
  const int32_t width = c1.x - static_cast<int32_t>(4.0 * R / 1000.0) - c0.x;
  const int32_t m = (7 * R) / 1000;
  int32_t top = std::min(c0.y, c1.y) - m;
  const int32_t height = std::max(c0.y, c1.y) + m - top;
  if (top < 0) top = 0;
  rect = cv::Rect(left, top, width, height);
  if (c1.x - static_cast<int32_t>(4.0 * R / 1000.0) + (2 * R) / 1000 < page.width && top + height < page.height &&
      width >= 100 && height >= 50)
    return 0;
  return -1;
}

int32_t leftStripRect(const TPhotoPosition& p, int32_t R, cv::Size page, cv::Rect& rect, double& angle, bool& side) {
  const Corner c0 = cornerOf(p, 0), c3 = cornerOf(p, 3);
  angle = std::atan2(static_cast<double>(c3.x - c0.x), static_cast<double>(c3.y - c0.y)) * (-180.0 / CV_PI);
  const double s = std::tan(angle * CV_PI / 180.0);
  const int32_t top = c0.y + (2 * R) / 1000;
  const int32_t height = c3.y - (12 * R) / 1000 - c0.y;
  const double xa = c0.x - 2 * s * R / 1000.0;
  const double xb = c3.x - 12 * s * R / 1000.0;
  const int32_t l = (7 * R) / 1000;
  double left = 0, right = 0;
  // The strip is centred on the larger of the two columns, 7 mm to each side; side records which
  // one that was.
  if (xb >= xa) {
    left = std::max(0, static_cast<int32_t>(xb - l));
    right = xb + l;
    side = true;
  } else {
    left = std::max(0, static_cast<int32_t>(xa - l));
    right = xa + l;
    side = false;
  }
  const int32_t width = static_cast<int32_t>(right - left);
  rect = cv::Rect(static_cast<int32_t>(left), top, width, height);
  if (rect.x + width < page.width && top + height < page.height && width >= 50 && height >= 100) return 0;
  return -1;
}

int32_t extractOrnamentStrip(int32_t R, const cv::Rect& rect, double angle, bool side, const cv::Mat& W,
                             const cv::Mat& I, OrnamentStrip& strip) {
  strip.ready = false;
  if (W.empty() || R <= 0) return -1;
  double f = static_cast<double>(kStripResolution) / R;
  // A scale within 1% of 1 is taken as 1 to spare a needless resampling: 15800 / 15748 is 1.003,
  // so such a strip is copied pixel for pixel.
  if (std::fabs(f - 1.0) < 0.01) f = 1.0;
  const cv::Rect inside = rect & cv::Rect(0, 0, W.cols, W.rows);
  if (inside.empty()) return -1;
  if (R > kHighResolution) {
    strip.fullWhite = W(inside).clone();
    if (strip.fullWhite.rows > strip.fullWhite.cols) quarterTurn(strip.fullWhite);
  }
  const cv::Size scaled(static_cast<int>(rect.width * f), static_cast<int>(rect.height * f));
  const cv::Rect irInside = rect & cv::Rect(0, 0, I.cols, I.rows);
  if (scaled == rect.size()) {
    strip.white = W(inside).clone();
    if (!I.empty() && !irInside.empty()) strip.infrared = I(irInside).clone();
  } else {
    if (ResizeMat(W(inside), strip.white, scaled) != 0) strip.white.release();
    if (!I.empty() && !irInside.empty() && ResizeMat(I(irInside), strip.infrared, scaled) != 0)
      strip.infrared.release();
  }
  if (strip.white.empty()) return -1;
  // The left edge's strip is taller than wide. A clockwise turn brings its left, outer side to the
  // top and the photo side to the bottom; the infrared strip follows the white one's shape so that
  // both stay aligned.
  if (strip.white.rows > strip.white.cols) {
    quarterTurn(strip.white);
    quarterTurn(strip.infrared);
  }
  auto rotate = [&](cv::Mat& m) {
    const double cx = side ? 0.0 : m.cols - 1.0;
    cv::Mat rotated;
    RotateMat(m, rotated, angle, cx, m.rows - 1.0, cv::mean(m));
    m = rotated;
  };
  rotate(strip.white);
  if (!strip.infrared.empty()) {
    rotate(strip.infrared);
    // A missing infrared image is no failure, but one lost in the rotation is. Early returns leave
    // ready false while some images may already be filled, so test ready before using them.
    if (strip.infrared.empty()) return -1;
  }
  ConvertToGrayChannel(strip.white, strip.grey, 7);
  if (strip.grey.empty()) return -1;
  strip.rect = rect;
  strip.angle = angle;
  strip.side = side;
  strip.ready = true;
  return 0;
}

int32_t matchTemplatePositions(const cv::Mat& A, const cv::Mat& T, TOrnamentMatch& record) {
  if (A.empty() || T.empty()) return -1;
  std::memset(&record, 0, sizeof record);
  record.templateWidth = T.cols;
  record.templateHeight = T.rows;
  if (T.cols >= A.cols || T.rows >= A.rows || A.type() != T.type()) return -1;
  cv::Mat scores;
  cv::matchTemplate(A, T, scores, cv::TM_CCOEFF_NORMED);
  if (scores.empty()) return -1;
  int32_t thr = 70, first = 0;
  bool any = false;
  while (record.goodCount + record.weakCount < 4) {
    double mn = 0, mx = 0;
    cv::Point pmn, pmx;
    cv::minMaxLoc(scores, &mn, &mx, &pmn, &pmx);
    // Normalised scores run from -1 to 1, and a strong negative one, the pattern with light and
    // dark exchanged, counts like a positive one: -0.83 against 0.60 gives a score of 83.
    const bool useMin = std::fabs(mn) > mx;
    const cv::Point at = useMin ? pmn : pmx;
    const float value = static_cast<float>(useMin ? std::fabs(mn) : std::fabs(mx));
    const int32_t score = static_cast<int32_t>(value * 100.0f);
    if (first == 0) {
      first = score;
      // The best score sets the bar for good hits: 95 gives 80, while 80 gives 70, the floor.
      // Scores from 55 up to the bar are weak, and a lower one ends the search.
      thr = std::max(thr, score - 15);
    }
    // Blanks the surroundings of the hit; without this the next round would find the same peak
    // again.
    cv::circle(scores, at, 10, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    size_t slot = 0;
    if (score >= thr) {
      slot = record.goodCount++;
      // Good matches take the slots before the weak ones.
      if (record.weakCount > 0) std::swap(record.hits[slot], record.hits[record.goodCount + record.weakCount - 1]);
    } else if (score < 55) {
      break;
    } else {
      slot = record.goodCount + record.weakCount++;
    }
    TOrnamentHit& hit = record.hits[slot];
    hit.x = at.x + T.cols / 2;
    hit.y = at.y + T.rows / 2;
    hit.score = score;
    widenBox(record, hit.x, hit.y, !any);
    any = true;
  }
  if (record.goodCount == 0) return 1;
  const uint64_t good = std::min<uint64_t>(record.goodCount, 4);
  // Selects the good hits by rising column into slots 4 to 7. The comparison is strict, so a
  // shared column is taken once and the last pick then repeats: 300, 100, 300 becomes 100, 300,
  // 300.
  for (uint64_t i = 0; i < good; ++i) {
    const TOrnamentHit* pick = nullptr;
    for (uint64_t j = 0; j < good; ++j) {
      const TOrnamentHit& h = record.hits[j];
      if (i > 0 && h.x <= record.hits[4 + i - 1].x) continue;
      if (!pick || h.x < pick->x) pick = &h;
    }
    record.hits[4 + i] = pick ? *pick : record.hits[4 + i - 1];
  }
  return 0;
}

int32_t matchTemplates(const cv::Mat& band, const std::map<int32_t, cv::Mat>& templates, TOrnamentMatch& record,
                       BandKind kind) {
  std::memset(&record, 0, sizeof record);
  size_t index = 0;
  for (const auto& [key, image] : templates) {
    const size_t i = index++;
    // A template's band follows from its place in key order, and empty images count as places too,
    // so adding or removing a key shifts the ones after it. The first template with a good hit
    // wins, even if a later one would score higher.
    const bool ofBand = kind == BandKind::Lower ? i < 4 : (i == 4 || i == 5);
    if (!ofBand || image.empty()) continue;
    TOrnamentMatch fresh{};
    if (matchTemplatePositions(band, image, fresh) == 0 && fresh.goodCount > 0) {
      record = fresh;
      record.templateKey = key;
      break;
    }
  }
  return 0;
}

int32_t matchOrnamentBands(const std::map<int32_t, cv::Mat>& templates, const cv::Mat& G, TOrnamentMatch& lower,
                           TOrnamentMatch& upper) {
  std::memset(&lower, 0, sizeof lower);
  std::memset(&upper, 0, sizeof upper);
  if (G.empty()) return -1;
  const int32_t b = G.rows / 5;
  matchTemplates(G(cv::Rect(0, b, G.cols, G.rows - b)), templates, lower, BandKind::Lower);
  int32_t upperHeight = (4 * G.rows) / 5;
  if (lower.goodCount > 0) {
    for (uint64_t i = 0; i < lower.goodCount && i < 4; ++i) {
      // Rows were measured inside the cut band, so b brings them back to strip rows: with 220 rows
      // b is 44, and row 60 becomes 104. The copies sorted by column are separate records and need
      // the same shift.
      lower.hits[i].y += b;
      lower.hits[4 + i].y += b;
    }
    lower.boxTop += b;
    lower.boxBottom += b;
    upperHeight = std::min(lower.boxBottom, G.rows);
  }
  if (upperHeight > 0) matchTemplates(G(cv::Rect(0, 0, G.cols, upperHeight)), templates, upper, BandKind::Upper);
  return 0;
}

}  // namespace photoprot
