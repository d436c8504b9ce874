#include "quorzel/reader/doc_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "quorzel/formats/mrz_formats.h"
#include "quorzel/image_levels.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/read_records.h"

namespace quorzel {

namespace {

// An 8- or 24-bit image with pixels and rows; an image whose header gives
// no rows has nothing to bound or to turn (the turn sizes its rows by the
// height).
const TRawImageContainer* UsableImage(const TResultContainer& e) {
  if (e.result_type != kImageResultType || !e.buffer) return nullptr;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(e.buffer);
  if (!raw->bmi || !raw->bits || raw->bmi->bmiHeader.biHeight == 0) return nullptr;
  const int32_t bits = raw->bmi->bmiHeader.biBitCount;
  return bits == 8 || bits == 24 ? raw : nullptr;
}

std::string FieldText(const TDocVisualExtendedInfo& info, int32_t type) {
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& f = info.pArrayFields[i];
    if (f.wFieldType == type && f.Buf_Text && f.Buf_Length > 0)
      return std::string(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)));
  }
  return " ";
}

// Turns the image about (cx, cy) (rows from the bottom) by the angle, in
// place; the status of the last step.
int32_t Straighten(TRawImageContainer& raw, double angle, double cx, double cy) {
  const BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
  const int32_t w = h.biWidth, ht = std::abs(h.biHeight), bits = h.biBitCount;
  WorkBitmap* b = GetWorkBitmap(bits == 24 ? kColourBitmap : kDebugBitmap);
  if (!b) return -5005;
  b->Resize(w, ht);
  const int32_t stride = static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(ht));
  const IppiRect all{0, 0, w, ht};
  const IppStatus st = bits == 24
                           ? CallIpp(ipp::ippiRotateCenter_8u_C3R, static_cast<const Ipp8u*>(raw.bits), IppiSize{w, ht},
                                     stride, all, b->data(), b->stride, all, angle, cx, cy, IPPI_INTER_LINEAR)
                           : CallIpp(ipp::ippiRotateCenter_8u_C1R, static_cast<const Ipp8u*>(raw.bits), IppiSize{w, ht},
                                     stride, all, b->data(), b->stride, all, angle, cx, cy, IPPI_INTER_LINEAR);
  if (st != ippStsNoErr) return st;
  const int32_t row = (w * bits + 7) / 8;
  if (stride < row) return -5002;
  for (int32_t y = 0; y < ht; ++y)
    std::memcpy(raw.bits + static_cast<size_t>(y) * stride, b->data() + static_cast<size_t>(y) * b->stride,
                static_cast<size_t>(row));
  return 0;
}

}  // namespace

int32_t GetDocBoundsByMRZ(TResultContainerList* images, TResultContainerList* results, int32_t* status, TRect* rect) {
  if (!images || !results || !status || !rect) return -5001;
  *status = 0;
  if (images->Count == 0 || results->Count == 0) return -5002;
  TDocVisualExtendedInfo* text = nullptr;
  TDocMRZTestQuality* quality = nullptr;
  for (uint32_t i = 0; i < results->Count && results->List; ++i) {
    const TResultContainer& e = results->List[i];
    if (!e.buffer) continue;
    if (e.result_type == kTextResultType) text = reinterpret_cast<TDocVisualExtendedInfo*>(e.buffer);
    if (e.result_type == kQualityResultType) quality = reinterpret_cast<TDocMRZTestQuality*>(e.buffer);
  }
  if (!text || text->nFields == 0 || !text->pArrayFields) return 0;
  const TRawImageContainer* image = nullptr;
  for (uint32_t i = 0; i < images->Count && images->List && !image; ++i) image = UsableImage(images->List[i]);
  if (!image) return -5002;
  const int32_t w = image->bmi->bmiHeader.biWidth, h = std::abs(image->bmi->bmiHeader.biHeight);
  *rect = TRect{0, 0, w, h};
  const int32_t index = text->pArrayFields[0].FontLayerNumber;
  if (index < 0 || static_cast<size_t>(index) >= ListMRZDescriptions.size()) return 0;
  TMRZ_Options* format = ListMRZDescriptions[static_cast<size_t>(index)].format.get();
  if (!format) return 0;
  CurrentMRZFormat = format;
  if (format->MRZ_TypeID != 1) return 0;
  int32_t result = 0;
  try {
    int32_t docFormat = 3;
    if (GetDocFormat(image, &docFormat) != 0) return -5005;
    if (docFormat != 2) return 0;
    const std::string klass = FieldText(*text, 0), state = FieldText(*text, 1);
    bool visa =
        format->MRZ_Name.find("Visa") != std::string::npos || format->MRZ_Name.find("VISA") != std::string::npos;
    if (!visa) visa = klass.empty() || klass[0] != 'P';
    const bool wideVisa = klass + state == "VRGBR" || klass + state == "VDGBR";
    const bool turkishVisa = klass + "<" + state == "V<TUR";
    if (visa)
      for (const std::string& line : ListNotVisaDocuments) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.substr(0, eq) == klass && line.substr(eq + 1) == state) visa = false;
      }
    if (!visa) return 0;
    TDocVisualExtendedField* mrz = nullptr;
    for (uint32_t i = 0; i < text->nFields && !mrz; ++i)
      if (text->pArrayFields[i].wFieldType == 51) mrz = &text->pArrayFields[i];
    if (!mrz || mrz->StringsCount < 2 || !mrz->StringsResult || mrz->StringsResult[0].SymbolsCount == 0 ||
        mrz->StringsResult[1].SymbolsCount == 0)
      return -5002;
    const double angle = mrz->InComparison / 1000.0;
    const TStringResultSDK &l1 = mrz->StringsResult[0], &l2 = mrz->StringsResult[1];
    TRect A = l1.StringResult[0].SymbolRect, B = l2.StringResult[0].SymbolRect;
    bool upside = false;
    if (A.top > B.top) {
      A = l1.StringResult[l1.SymbolsCount - 1].SymbolRect;
      B = l2.StringResult[l2.SymbolsCount - 1].SymbolRect;
      upside = true;
    }
    const int32_t x = B.left, cy = (B.top + B.bottom) / 2;
    const int32_t ppm = image->bmi->bmiHeader.biXPelsPerMeter;
    auto p = [&](double mm) { return RoundHalfEven(ppm * mm / 1000.0); };
    const int32_t m6 = p(6), m8 = p(8), m2 = p(2);
    if (std::fabs(angle) > 1.0)
      for (uint32_t i = 0; i < images->Count && images->List; ++i)
        if (const TRawImageContainer* img = UsableImage(images->List[i]))
          result = Straighten(*const_cast<TRawImageContainer*>(img), angle, x, h - cy);
    const DocSizes& s = Options().DocSizesPx;
    int32_t left = std::max(turkishVisa ? x - m6 : x - m6 - m2, 0);
    int32_t width = turkishVisa ? s.ID2WidthPx + 4 * m2 : s.ID2WidthPx + 2 * m2;
    width = std::min(width, w - left);
    int32_t top;
    if (upside) {
      top = std::max(0, std::max(0, cy - m8) - m2);
    } else {
      const int32_t bottom = std::min(h, cy + m8);
      top = std::max(0, bottom - s.ID2HeightPx - m2);
    }
    int32_t height = s.ID2HeightPx + 2 * m2 + (wideVisa ? 3 * m2 : 0);
    height = std::min(height, h - top);
    *status = 1;
    *rect = TRect{left, top, left + width, top + height};
    const int32_t x0 = m6 + m2;
    const double t = std::tan(angle * M_PI / 180.0);
    for (uint32_t i = 0; i < text->nFields; ++i) {
      TDocVisualExtendedField& f = text->pArrayFields[i];
      if (f.wFieldType == 35) continue;
      f.FieldRect.left -= left, f.FieldRect.right -= left;
      const int32_t c = (f.FieldRect.left + f.FieldRect.right) / 2;
      const int32_t d = c > x0 ? RoundHalfEven((c - x0) * t) : 0;
      f.FieldRect.top = f.FieldRect.top - top + d;
      f.FieldRect.bottom = f.FieldRect.bottom - top + d;
      for (int32_t li = 0; li < f.StringsCount && f.StringsResult; ++li) {
        TStringResultSDK& l = f.StringsResult[li];
        for (uint32_t j = 0; j < l.SymbolsCount && l.StringResult; ++j) {
          TRect& r = l.StringResult[j].SymbolRect;
          r.left -= left, r.right -= left;
          const int32_t dd = r.left > x0 ? RoundHalfEven((r.left - x0) * t) : 0;
          r.top = r.top - top + dd, r.bottom = r.bottom - top + dd;
        }
      }
    }
    if (quality) quality->DOC_FORMAT = 1;
  } catch (...) {
  }
  return result;
}

}  // namespace quorzel
