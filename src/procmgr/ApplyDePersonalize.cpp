#include "procmgr/ApplyDePersonalize.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/imgproc.hpp>

#include "results/image/mat_raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzText = 3;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kVisualText = 17;
constexpr uint32_t kBarcodeText = 18;
constexpr uint32_t kMagStripeText = 26;
constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kDocumentPosition = 85;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool Listed(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The value of a hidden text field is masked character by character: the
// rules hide a field from the results as a whole, its text as well as its
// area of the page images (a hidden graphic field loses its own image too).
void MaskValue(TDocVisualExtendedField& field) {
  for (int32_t i = 0; field.Buf_Text && i < field.Buf_Length; ++i)
    if (field.Buf_Text[i] != '\0' && field.Buf_Text[i] != '^') field.Buf_Text[i] = '*';
  for (int32_t s = 0; field.StringsResult && s < field.StringsCount; ++s) {
    TStringResultSDK& line = field.StringsResult[s];
    for (uint32_t k = 0; line.StringResult && k < line.SymbolsCount; ++k)
      for (TSymbolCandidate& candidate : line.StringResult[k].ListOfCandidates)
        if (candidate.SymbolCode != 0) candidate.SymbolCode = '*';
  }
}

void BlankImage(const TRawImageContainer& image) {
  cv::Mat pixels = matFromRawImage(image);
  if (!pixels.empty()) pixels.setTo(cv::Scalar::all(0));
}

}  // namespace

void hideImageArea(const TRawImageContainer& image, const TRect& rect, bool inMillimetres, bool flip) {
  cv::Mat pixels = matFromRawImage(image);
  if (pixels.empty()) return;
  const int64_t W = image.bmi->bmiHeader.biWidth;
  const int64_t H = std::abs(static_cast<int64_t>(image.bmi->bmiHeader.biHeight));
  // The area is worked out in 64 bits: a host's rectangle may hold any
  // 32-bit values, whose differences and scaled values do not fit in 32.
  const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  int64_t x = 0, y = 0, w = 0, h = 0;
  if (inMillimetres) {
    const auto px = static_cast<float>(image.bmi->bmiHeader.biXPelsPerMeter) / 1000.0f;
    const auto py = static_cast<float>(image.bmi->bmiHeader.biYPelsPerMeter) / 1000.0f;
    x = static_cast<int64_t>(static_cast<float>(left) * px);
    y = static_cast<int64_t>(static_cast<float>(bottom) * py);
    w = static_cast<int64_t>(static_cast<float>(right - left) * px);
    h = static_cast<int64_t>(static_cast<float>(std::abs(top - bottom)) * py);
  } else {
    x = left;
    w = right - left;
    y = H - bottom;
    h = std::abs(bottom - top);
  }
  if (flip) y = H - h - y;
  x = std::max<int64_t>(x, 0);
  if (x + w > W) w = W - x;
  y = std::max<int64_t>(y, 0);
  if (y + h > H) h = H - y;
  if (w <= 0 || h <= 0) return;
  const cv::Rect area(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  if (std::min(w, h) < 2) {
    pixels(area).setTo(cv::Scalar::all(0));
    return;
  }
  cv::Mat part = pixels(area);
  if (part.empty()) return;
  const int k = std::max(2 * std::min(area.width, area.height) + 1, 5);
  cv::GaussianBlur(part, part, cv::Size(k, k), 0);
}

void hideAreaOnPageImages(common::container::RclHolder& holder, uint32_t page, const TRect& rect,
                          bool inMillimetres, bool flip) {
  for (TResultContainer* c : holder.findByType(kRawImage))
    if (c->page_idx == page && c->buffer)
      hideImageArea(*reinterpret_cast<const TRawImageContainer*>(c->buffer), rect, inMillimetres, flip);
}

bool ruleMatchesDocument(common::container::RclHolder& holder, const TDePersonalizeRule& rule, uint32_t page) {
  std::string classCode;
  std::string stateCode;
  for (uint32_t type : {kVisualText, kMrzText, kBarcodeText, kMagStripeText}) {
    for (TResultContainer* c : holder.findByType(type)) {
      if (c->page_idx != page || !c->buffer || c->buf_length == 0) continue;
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
        const TDocVisualExtendedField& field = info->pArrayFields[i];
        if (!field.Buf_Text) continue;
        const std::string value(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(std::max(field.Buf_Length, 0))));
        if (field.wFieldType == 0) classCode = value;
        if (field.wFieldType == 1) stateCode = value;
      }
    }
  }
  int32_t documentId = 0;
  for (TResultContainer* c : holder.findByType(kChosenCandidate))
    if (c->page_idx == page && c->buffer && c->buf_length != 0)
      documentId = reinterpret_cast<const TOneCandidate*>(c->buffer)->ID;
  if (!rule.country.empty() && Upper(stateCode) != Upper(rule.country)) return false;
  if (!rule.doc.empty() && Upper(classCode) != Upper(rule.doc)) return false;
  if (rule.docId != 0) return rule.docId == documentId;
  return true;
}

void applyDePersonalize(const std::vector<TDePersonalizeRule>& rules, common::container::RclHolder& holder) {
  if (rules.empty()) return;
  for (uint32_t page : common::container::getPageIndicesOfList(holder.list())) {
    // The document is judged before anything of it is masked.
    std::vector<bool> matches;
    for (const TDePersonalizeRule& rule : rules) matches.push_back(ruleMatchesDocument(holder, rule, page));
    for (size_t r = 0; r < rules.size(); ++r) {
      if (!matches[r]) continue;
      const TDePersonalizeRule& rule = rules[r];
      // The holder's records are not moved while it is walked: every hide
      // only changes what the records point at.
      const TResultContainerList& list = holder.list();
      for (uint32_t i = 0; list.List && i < list.Count; ++i) {
        TResultContainer& c = list.List[i];
        if (!c.buffer || c.page_idx != page) continue;
        switch (c.result_type) {
          case kMrzText:
          case kVisualText: {
            auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
            for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
              TDocVisualExtendedField& field = info->pArrayFields[f];
              if (!rule.allTextFields && !Listed(rule.textFieldTypes, field.wFieldType)) continue;
              hideAreaOnPageImages(holder, page, field.FieldRect, false, false);
              MaskValue(field);
            }
            break;
          }
          case kGraphics: {
            auto* info = reinterpret_cast<TDocGraphicsInfo*>(c.buffer);
            for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
              TDocGraphicField& field = info->pArrayFields[f];
              if (!rule.allGraphicFields && !Listed(rule.graphicFieldTypes, static_cast<uint32_t>(field.FieldType)))
                continue;
              hideAreaOnPageImages(holder, page, field.FieldRect, false, false);
              BlankImage(field.image);
            }
            break;
          }
          case kMrzPosition: {
            if (!rule.allTextFields && rule.textFieldTypes.empty()) break;
            const auto* p = reinterpret_cast<const TDocumentPosition*>(c.buffer);
            const TRect box{std::min({p->LeftTop.x, p->LeftBottom.x, p->RightTop.x, p->RightBottom.x}),
                            std::min({p->LeftTop.y, p->LeftBottom.y, p->RightTop.y, p->RightBottom.y}),
                            std::max({p->LeftTop.x, p->LeftBottom.x, p->RightTop.x, p->RightBottom.x}),
                            std::max({p->LeftTop.y, p->LeftBottom.y, p->RightTop.y, p->RightBottom.y})};
            hideAreaOnPageImages(holder, page, box, false, true);
            break;
          }
          case kDocumentPosition: {
            const auto* p = reinterpret_cast<const TDocumentPosition*>(c.buffer);
            for (const TDePersonalizeArea& area : rule.areas)
              if (static_cast<int32_t>(area.format) == p->docFormat) hideAreaOnPageImages(holder, page, area.area, true, false);
            break;
          }
          default:
            break;
        }
      }
    }
  }
}
