#include "dravlik/reference_symbols.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

namespace dravlik {

namespace {

struct RecordView {
  uint8_t code;
  uint8_t subFont;
  uint8_t variant;
  const uint8_t* pixels;
};

RecordView Record(std::string_view bytes, size_t i) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 + i * kRecordSize;
  return {p[0], p[1], p[2], p + 4};
}

}  // namespace

bool ReferenceTables::HasReferences(int code) const {
  if (code < 0 || code > kMaxReferenceCode) return false;
  const auto& subFonts = reduced[code];
  return !subFonts.empty() && !subFonts[0].empty();
}

int LoadReferenceSymbols(std::string_view bytes, ReferenceTables& tables) {
  if (bytes.size() < 4) return -1;
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  if (count <= 0) return -1;
  const size_t n = static_cast<size_t>(count);
  if ((bytes.size() - 4) / kRecordSize < n) return -1;

  for (size_t i = 0; i < n; ++i) {
    const RecordView r = Record(bytes, i);
    if (r.code == 0 || r.code > kMaxReferenceCode) continue;
    auto& full = tables.full[r.code];
    auto& reduced = tables.reduced[r.code];
    auto& scores = tables.scores[r.code];
    if (full.empty()) {
      size_t subFonts = 0;
      for (size_t k = 0; k < n; ++k) {
        const RecordView o = Record(bytes, k);
        if (o.code == r.code && o.variant == 0) ++subFonts;
      }
      full.resize(subFonts + 1);
      reduced.resize(subFonts + 1);
      scores.resize(subFonts + 1);
    }
    // The last sub-font entry stays without variants.
    if (static_cast<size_t>(r.subFont) + 1 >= full.size()) continue;
    auto& fullVariants = full[r.subFont];
    if (fullVariants.empty()) {
      size_t variants = 0;
      for (size_t k = 0; k < n; ++k) {
        const RecordView o = Record(bytes, k);
        if (o.code == r.code && o.subFont == r.subFont && o.variant != 0) ++variants;
      }
      fullVariants.resize(variants + 2);
      reduced[r.subFont].resize(variants + 2);
      scores[r.subFont].assign(variants + 2, 0);
    }
    // The last variant entry stays empty.
    if (static_cast<size_t>(r.variant) + 1 >= fullVariants.size()) continue;

    const cv::Mat record(kRecordRows, kRecordColumns, CV_8UC1, const_cast<uint8_t*>(r.pixels));
    cv::Mat fullImage = record(cv::Rect(0, 0, kFullColumns, kRecordRows)).clone();
    cv::Mat reducedImage;
    cv::resize(fullImage, reducedImage, cv::Size(kReducedColumns, kReducedRows), 0, 0, cv::INTER_LINEAR);
    fullVariants[r.variant] = std::move(fullImage);
    reduced[r.subFont][r.variant] = std::move(reducedImage);
  }
  return 0;
}

}  // namespace dravlik
