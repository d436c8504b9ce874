/*
 * Filters, tests and edits the document position records of a holder, and builds whole-image
 * positions for pages that have none. The removal functions read the record buffers directly and
 * decide by one bit of ResultStatus; the tests and the size functions take their positions from
 * getDocumentPositions. Work that relates a position to an image first splits the holder by page,
 * so that both come from the same page. Nothing is kept between calls: results go into the records
 * or into the destination holder.
 */
#include "procmgr/helpers/document_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint8_t kStatusFlag = 2;

const TDocumentPosition* positionOf(const TResultContainer* c) {
  return c == nullptr || c->buffer == nullptr ? nullptr : reinterpret_cast<const TDocumentPosition*>(c->buffer);
}

// All three outputs are 0 when no raw image has a size. A sized image can still report a ppm of 0,
// so callers check the values they depend on.
void firstSizedImage(RclHolder& holder, int32_t& width, int32_t& height, int32_t& ppm) {
  width = height = ppm = 0;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    const auto& header = raw->bmi->bmiHeader;
    if (header.biWidth != 0 && header.biHeight != 0) {
      width = header.biWidth;
      // A bitmap header marks top-down rows by a negative height, so only the magnitude is the row
      // count.
      height = std::abs(header.biHeight);
      ppm = header.biXPelsPerMeter;
      return;
    }
  }
}

double distance(const POINT& a, const POINT& b) {
  return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

}  // namespace

void removePositionsWithoutStatusFlag(RclHolder& holder) {
  std::vector<TResultContainer*> drop;
  for (TResultContainer* c : holder.findByType(kDocumentPosition)) {
    const TDocumentPosition* p = positionOf(c);
    if (p != nullptr && (p->ResultStatus & kStatusFlag) == 0) drop.push_back(c);
  }
  // The records are gathered first and removed in one call, so the loop above never walks over
  // records already removed.
  holder.removeContainers(drop);
}

void removePageOfPositionWithoutStatusFlag(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kDocumentPosition)) {
    const TDocumentPosition* p = positionOf(c);
    if (p == nullptr || (p->ResultStatus & kStatusFlag) != 0) continue;
    // Page index -1 ends the whole search: later positions without the flag are not looked at.
    if (c->page_idx == 0xFFFFFFFFu) return;
    holder.removeContainers(holder.findByPage(c->page_idx));
    return;
  }
}

bool isPointInDocument(RclHolder& holder, const POINT& point) {
  for (TDocumentPosition* p : getDocumentPositions(holder)) {
    std::vector<cv::Point2f> polygon;
    for (const POINT& corner : getPositionCorners(*p)) polygon.emplace_back(corner.x, corner.y);
    // Without distance measuring the test gives 1 inside, 0 on the border and -1 outside, so 0 has
    // to count as a hit.
    if (cv::pointPolygonTest(polygon, cv::Point2f(point.x, point.y), false) >= 0) return true;
  }
  return false;
}

bool hasAdjacentDocumentPositions(RclHolder& holder, float factor) {
  const auto positions = getDocumentPositions(holder);
  for (size_t a = 0; a < positions.size(); ++a)
    for (size_t b = a + 1; b < positions.size(); ++b) {
      // The tolerance follows the wider of the two: a factor of 0.1 with widths 800 and 1000 lets
      // corners lie up to, but not at, 100 apart.
      const double tolerance = factor * std::max(positions[a]->Width, positions[b]->Width);
      const auto cornersA = getPositionCorners(*positions[a]);
      const auto cornersB = getPositionCorners(*positions[b]);
      int32_t count = 0;
      std::vector<bool> counted(cornersB.size(), false);
      bool stop = false;
      // A walk that stops (a corner of B close to a second corner of A, or a
      // third close pair) never makes the pair adjacent, even when two pairs
      // were counted before: one B corner near two A corners is no common side.
      for (size_t i = 0; i < cornersB.size() && !stop; ++i)
        for (const POINT& ca : cornersA) {
          if (distance(cornersB[i], ca) >= tolerance) continue;
          if (counted[i] || count + 1 > 2) {
            stop = true;
            break;
          }
          counted[i] = true;
          ++count;
        }
      if (count == 2 && !stop) return true;
    }
  return false;
}

bool limitDocumentOutputSize(RclHolder& holder, int32_t maxWidth, int32_t maxHeight) {
  if (maxWidth <= 0 && maxHeight <= 0) return false;
  const auto positions = getDocumentPositions(holder);
  for (TDocumentPosition* p : positions) {
    if (!p->PerspectiveTr) continue;
    const auto [qw, qh] = getQuadrangleSize(*p);
    if (qw <= 0 || qh <= 0) continue;
    // A missing bound becomes the largest int32, so the other one decides. A 2000 x 1000
    // quadrangle with maxWidth 1000 and maxHeight 0 gives s = 0.5 and an output of 1000 x 500.
    // With s of 1 or more, Width and Height stay as they are.
    const double h = maxHeight > 0 ? maxHeight : std::numeric_limits<int32_t>::max();
    const double w = maxWidth > 0 ? maxWidth : std::numeric_limits<int32_t>::max();
    const double s = std::min(h / qh, w / qw);
    if (s < 1) {
      p->Width = static_cast<int32_t>(qw * s);
      p->Height = static_cast<int32_t>(qh * s);
    }
  }
  // True only says that positions exist, not that one was shrunk.
  return !positions.empty();
}

void setPositionResolutionByImage(RclHolder& holder) {
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    const auto candidates = getChosenCandidates(&page->list());
    if (candidates.empty() || candidates.front()->ID == 0) continue;
    int32_t w = 0, h = 0, r = 0;
    firstSizedImage(*page, w, h, r);
    // The width is the divisor below, and without a resolution there is nothing to scale, so such
    // a page keeps its PhysicalDpi. A quadrangle as wide as the image gets the image's own
    // resolution, in pixels per metre.
    if (r == 0 || w == 0) continue;
    for (TDocumentPosition* p : getDocumentPositions(*page))
      p->PhysicalDpi = static_cast<int32_t>(getQuadrangleSize(*p).first / w * r);
  }
}

void addFullImagePositions(RclHolder& source, RclHolder& destination) {
  for (const auto& page : common::container::splitRclByPagesOfList(source)) {
    if (page->hasType(kDocumentPosition)) continue;
    int32_t w = 0, h = 0, r = 0;
    firstSizedImage(*page, w, h, r);
    if (w == 0 || h == 0) continue;
    TDocumentPosition position{};
    position.Width = w;
    position.Height = h;
    position.Center = {w / 2, h / 2};
    // The vertical axis points upwards, so the top corners carry the height: a 1000 x 600 image
    // gives LeftTop (0, 600) and RightBottom (1000, 0).
    position.LeftTop = {0, h};
    position.LeftBottom = {0, 0};
    position.RightTop = {w, h};
    position.RightBottom = {w, 0};
    position.PerspectiveTr = 1;
    position.ObjArea = 100;
    TResultContainer record{};
    record.result_type = kDocumentPosition;
    record.buf_length = sizeof(TDocumentPosition);
    record.buffer = reinterpret_cast<uint8_t*>(&position);
    record.page_idx = static_cast<uint32_t>(getFirstPageIndexOfList(&page->list()));
    TResultContainer copy{};
    // `record` only points at the local `position`, which ends with this iteration, so the
    // destination receives the copy and not `record` itself.
    copyResultContainer(&record, record.page_idx, &copy);
    destination.addOwned(copy);
  }
}

}  // namespace rclhelp
