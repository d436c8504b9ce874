/*
 * Collects page rectangles to erase, from a bind result or from a field's recognised lines, and
 * paints them over in a field's images. Zones stay in page pixels until eraseZonesOnField scales
 * them; eraseRegions then works relative to the field's scaled rectangle, one image at a time.
 * expectedLineCount stands apart and only answers how many lines a field should have.
 */
#include "imseg/ZoneErasing.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "imseg/FacadeDNNOCR.h"
#include "results/records/bind_records.h"
#include "results/result_container.h"

namespace imseg {

std::vector<cv::Rect> scaleRects(const std::vector<cv::Rect>& rects, float factor) {
  std::vector<cv::Rect> out;
  out.reserve(rects.size());
  // Position and size are cut towards zero separately, so the far edge can fall short: x 3 and
  // width 3 times 1.5 give 4 and 4, an edge at 8 and not 9.
  auto scaled = [factor](int v) { return static_cast<int>(std::trunc(static_cast<float>(v) * factor)); };
  for (const cv::Rect& r : rects) out.emplace_back(scaled(r.x), scaled(r.y), scaled(r.width), scaled(r.height));
  return out;
}

cv::Rect rectPlusOne(const cv::Rect& r) { return {r.x + 1, r.y + 1, r.width + 1, r.height + 1}; }

std::vector<cv::Rect> zonesFromBindResult(const TResultContainerList* list) {
  std::vector<cv::Rect> zones;
  if (list == nullptr || list->List == nullptr) return zones;
  const TBindResult* bind = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != 70) continue;
    // A bind result's buffer is its record whatever its length.
    if (c.buffer != nullptr) bind = reinterpret_cast<const TBindResult*>(c.buffer);
    // The first container of this type settles it, even when its buffer is null.
    break;
  }
  if (bind == nullptr || bind->pArrayResults == nullptr) return zones;
  const int32_t layers = std::min(bind->nLayers, 3);
  for (int32_t l = 0; l < layers; ++l) {
    const TBindLayer& layer = bind->pArrayResults[l];
    if (layer.position == nullptr) continue;
    for (int32_t z = 0; z < layer.countPosition; ++z) {
      const TBindPosition& zone = layer.position[z];
      const float probability = zone.probability;
      // Written as a negation so that a probability that is not a number is dropped as well.
      if (!(probability >= 0.6f)) continue;
      // The binding writes each element's rectangle in top-down page pixels
      // (left, top, right, bottom) with the shift it was found at.
      const TRect r = zone.rect;
      const int64_t x = static_cast<int64_t>(zone.shiftX) + r.left;
      const int64_t y = static_cast<int64_t>(zone.shiftY) + r.top;
      const int64_t width = static_cast<int64_t>(r.right) - r.left;
      const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
      if (width <= 0 || height <= 0) continue;
      auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
      // The far edges must fit too, as cv::Rect adds position and size in int.
      if (!fits(x) || !fits(y) || !fits(width) || !fits(height) || !fits(x + width) || !fits(y + height)) continue;
      zones.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                         static_cast<int32_t>(height));
    }
  }
  return zones;
}

// Boxes each line from its first symbol's left to its last symbol's right, with the first symbol's
// height, and maps it from the field image to the page. An orientation of 88 still counts as
// upright, (88 + 1) / 90 being below 1, while 89 yields no zones.
std::vector<cv::Rect> lineEraseZones(const Field& field, float scale) {
  std::vector<cv::Rect> zones;
  const float orientation = field.description != nullptr ? field.description->m_ProcParams.Orientation : 0.0f;
  // Compared as a float: an orientation beyond the 32-bit range (or no
  // number) is a turned field too, not a conversion without a result.
  if (std::trunc((orientation + 1.0f) / 90.0f) != 0.0f) return zones;
  const float s = scale > 0.0f ? scale : 1.0f;
  const int32_t rows = field.info.images.empty() ? 0 : field.info.images[0].rows;
  const cv::Rect& page = field.info.pageRect;
  for (const LineRecord& line : field.lines) {
    if (line.symbols.empty()) continue;
    const RecordRect& first = line.symbols.front().rect;
    const RecordRect& last = line.symbols.back().rect;
    // Symbol rectangles count y upwards, so the distance from the image top is rows - top: with 40
    // rows, edges 30 and 10, scale 2 and page.y 100, the line starts at 105 and is 10 high, before
    // rectPlusOne.
    const int32_t top = std::max(first.top, first.bottom), bottom = std::min(first.top, first.bottom);
    const cv::Rect r(page.x + static_cast<int32_t>(static_cast<float>(first.left) / s),
                     page.y + static_cast<int32_t>(static_cast<float>(rows - top) / s),
                     static_cast<int32_t>(static_cast<float>(last.right - first.left) / s),
                     static_cast<int32_t>(static_cast<float>(top - bottom) / s));
    if (r.width > 0 && r.height > 0) zones.push_back(rectPlusOne(r));
  }
  return zones;
}

int32_t expectedLineCount(int32_t documentId, const TDocFieldDesc& description, const Field& field) {
  // Ids above 2147483647 arrive as negative numbers; the cast makes them comparable with the
  // constants.
  const uint32_t id = static_cast<uint32_t>(documentId);
  const bool twoLineAddress = description.wFieldType == 17 && description.wLCID == 1054 &&
                              (id == 3069557249u || id == 3643026346u || id == 238998968u);
  if (twoLineAddress) return 2;
  // A mask without a line count ("{STRINGS}", -1) keeps every line found:
  // the line choice leaves counts other than 1 and 2 alone.
  if (field.maxLines < 0) return field.maxLines;
  return std::max(field.maxLines, 1);
}

// Returns 0 when done, 1 for an empty image and -1 when the first turn fails. `rects` and `region`
// share one coordinate system, and the top left of `region` is the image's origin.
int32_t eraseRegions(cv::Mat& image, const cv::Rect& region, const std::vector<cv::Rect>& rects, int32_t angle) {
  if (image.empty()) return 1;
  bool rotated = false;
  for (const cv::Rect& rect : rects) {
    const cv::Rect meet = rect & region;
    if (meet.width <= 0 || meet.height <= 0) continue;
    // Turned at the first overlap and once only, so an image that no rectangle meets is never
    // rotated.
    if (angle % 360 != 0 && !rotated) {
      // Refused before anything was painted: the image stays as it came.
      cv::Mat turned;
      if (RotateMatByRightAngle(image, turned, angle) != 0) return -1;
      image = turned;
      rotated = true;
    }
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    const cv::Rect part = (meet - region.tl()) & bounds;
    if (part.width > 0 && part.height > 0) {
      cv::Mat roi = image(part);
      cv::Mat grey = roi;
      if (roi.channels() > 1) cv::cvtColor(roi, grey, roi.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
      uint8_t background = 0, middle = 0;
      PercentileMidLevel(grey, &background, &middle, 0.3f, 0.01f);
      if (roi.channels() == 1) {
        cv::Mat dark = roi <= background;
        roi.setTo(cv::Scalar::all(background), dark);
      } else {
        // The grey level picks the pixels and is written to every channel, so dark colours turn
        // grey.
        cv::Mat dark = grey <= background;
        roi.setTo(cv::Scalar::all(background), dark);
      }
    }
    // Three pixels more on each side let the blur soften the border of the painted patch.
    const cv::Rect grown = cv::Rect(part.x - 3, part.y - 3, part.width + 6, part.height + 6) & bounds;
    if (grown.width > 0 && grown.height > 0) {
      cv::Mat roi = image(grown);
      cv::GaussianBlur(roi, roi, cv::Size(3, 3), 0, 0, cv::BORDER_REFLECT_101);
    }
  }
  if (rotated) {
    cv::Mat back;
    RotateMatByRightAngle(image, back, 360 - angle);
    image = back;
  }
  return 0;
}

void eraseZonesOnField(const std::vector<cv::Rect>& zones, float scale, Field& field) {
  const std::vector<cv::Rect> scaled = scaleRects(zones, scale);
  const float orientation = field.description != nullptr ? field.description->m_ProcParams.Orientation : 0.0f;
  // The turn in whole quarters, whole turns taken off (an orientation of
  // -100 turns by 270, and back by 90); an orientation that is no number
  // turns nothing.
  const float quarters = std::fmod(std::trunc((orientation + 1.0f) / 90.0f), 4.0f);
  // An orientation of 450 gives 451 / 90, cut to 5, less a whole turn 1, so 90; the result is 0,
  // 90, 180 or 270.
  const int32_t angle = std::isfinite(quarters) ? (static_cast<int32_t>(quarters) * 90 + 360) % 360 : 0;
  const cv::Rect region = field.info.scaledRect;
  for (cv::Mat& image : field.info.images) eraseRegions(image, region, scaled, angle);
}

}  // namespace imseg
