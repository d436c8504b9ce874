/*
 * Gathers the rectangles of text and graphic fields from a result list and appends them to the
 * caller's lists. Both collectors look up one container by type, read its buffer as the struct for
 * that type and hand the field rectangles to Scaled and WidenedOnPage. Text fields are first
 * folded from their symbols by collectFieldLineRects, which turns y in page pixels before the
 * scaling; graphic fields have y turned last, with the scaled height. No state is kept between
 * calls, and the two collectors do not clear their output.
 */
#include "authenticity/keypoints/FieldExclusionRects.h"

#include <algorithm>
#include <cmath>

#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace keypoints {
namespace {

constexpr uint32_t kResultGraphics = 6;
constexpr uint32_t kResultVisualExtended = 17;
constexpr uint32_t kMinSymbolProbability = 80;

// y counted from the other edge of an image `height` rows high.
int32_t Turned(const cv::Rect& r, int32_t height) { return std::max(height, r.y + r.height) - r.y - r.height; }

// The four numbers are rounded separately, halves away from zero, so the right edge can land a
// pixel off the scaled edge: x 1 and width 1 at scale 1.5 give x 2 and width 2.
cv::Rect Scaled(const cv::Rect& r, float scale) {
  return {static_cast<int32_t>(std::roundf(static_cast<float>(r.x) * scale)),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.y) * scale)),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.width) * scale)),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.height) * scale))};
}

// Widened by 4 pixels on every side and clipped to the page; all zeros when
// nothing is left or the page size is unknown.
cv::Rect WidenedOnPage(cv::Rect r, cv::Size page) {
  r = {r.x - 4, r.y - 4, r.width + 8, r.height + 8};
  if (r.width == 0 || r.height == 0 || page.width <= 0 || page.height <= 0) return {};
  r &= cv::Rect(0, 0, page.width, page.height);
  return r.area() > 0 ? r : cv::Rect();
}

// The search ends at the first container of the type: if that one has no buffer the answer is
// null, even when a later one of the same type has data. A null list gives null too.
const TResultContainer* FirstOfType(const TResultContainerList* list, uint32_t type) {
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(list, i);
    if (c != nullptr && c->result_type == type) return c->buffer != nullptr ? c : nullptr;
  }
  return nullptr;
}

}  // namespace

int32_t collectFieldLineRects(const TDocVisualExtendedField& field, cv::Size page, std::vector<cv::Rect>& out) {
  // Cleared before the early return, because collectTextFieldRects reuses one vector and would
  // otherwise add the previous field's rectangle again.
  out.clear();
  if (field.StringsResult == nullptr || field.StringsCount <= 0) return 0;
  // Symbols are turned by 270 degrees only on a page much narrower than
  // high (the real quotient below 0.33); an integer quotient would turn the
  // symbols of every portrait page.
  const bool turned = page.height > 0 && static_cast<double>(page.width) / page.height < 0.33;
  const TRect f = field.FieldRect;
  for (int32_t l = 0; l < field.StringsCount; ++l) {
    const TStringResultSDK& line = field.StringsResult[l];
    if (line.StringResult == nullptr) continue;
    for (uint32_t s = 0; s < line.SymbolsCount; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      const TRect sr = symbol.SymbolRect;
      if (sr.left < 0 || sr.top < 0 || sr.right < 0 || sr.bottom < 0) continue;
      // The count is tested first, since entry 0 of the candidate list is read right after it.
      if (symbol.CandidatesCount == 0 || symbol.ListOfCandidates[0].SymbolProbability < kMinSymbolProbability)
        continue;
      cv::Rect r(sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top);
      if (turned) {
        std::swap(r.width, r.height);
        // The new x needs the old y and the new y needs the old x, so x waits in a local until y
        // is written.
        const int32_t x = f.left + (f.bottom - f.top) - r.height - r.y;
        r.y = f.top + r.x;
        r.x = x;
      } else {
        r.x += f.left;
        r.y += f.top;
      }
      r &= cv::Rect(0, 0, std::max(page.width, 0), std::max(page.height, 0));
      // A symbol off the page would stretch the field's rectangle to the
      // page origin: it is left out.
      if (r.area() <= 0) continue;
      r.y = Turned(r, page.height);
      out.push_back(r);
      // Between symbols out holds at most one rectangle, also across the lines of a field. A first
      // symbol at x 100 and a later one at x 160 with width 12 leave one rectangle of width 72.
      if (out.size() == 2) {
        out[0].width = out[1].x + out[1].width - out[0].x;
        out.pop_back();
      }
    }
  }
  return 0;
}

int32_t collectTextFieldRects(const TResultContainerList* list, float scale, cv::Size page,
                              std::vector<cv::Rect>& out) {
  const TResultContainer* c = FirstOfType(list, kResultVisualExtended);
  if (c == nullptr) return 0;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  if (info->pArrayFields == nullptr) return 0;
  std::vector<cv::Rect> lines;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    collectFieldLineRects(info->pArrayFields[i], page, lines);
    for (cv::Rect r : lines) {
      if (r.width != 0 && r.height != 0) r = Scaled(r, scale);
      out.push_back(WidenedOnPage(r, page));
    }
  }
  return 0;
}

int32_t collectGraphicFieldRects(const TResultContainerList* list, float scale, cv::Size page,
                                 std::vector<cv::Rect>& out, std::vector<int32_t>& types) {
  const TResultContainer* c = FirstOfType(list, kResultGraphics);
  if (c == nullptr) return 0;
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
  if (info->pArrayFields == nullptr) return 0;
  const int32_t scaledHeight = static_cast<int32_t>(static_cast<float>(page.height) * scale);
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocGraphicField& field = info->pArrayFields[i];
    if (field.FieldType == kGraphicFieldPortrait) continue;
    const TRect g = field.FieldRect;
    cv::Rect r(g.left, g.top, g.right - g.left, g.bottom - g.top);
    if (r.width != 0 && r.height != 0) r = Scaled(r, scale);
    r = WidenedOnPage(r, page);
    // A rectangle clipped to nothing is still added, with zero width and height, so that out and
    // types keep matching indices.
    r.y = Turned(r, scaledHeight);
    out.push_back(r);
    types.push_back(field.FieldType);
  }
  return 0;
}

}  // namespace keypoints
