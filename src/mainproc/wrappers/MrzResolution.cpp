#include "mainproc/wrappers/MrzResolution.h"

#include <cmath>
#include <cstddef>

#include "common/log/logger.h"
#include "results/records/mrz_detector_records.h"

namespace lumtar {

uint32_t ResolutionFromMrzWidth(int32_t docFormat, int32_t width) {
  if (width <= 0) return 0;
  double length = 0;
  switch (docFormat) {
    case 0: length = static_cast<double>(77.7f); break;
    case 1: length = static_cast<double>(93.3f); break;
    case 2: length = 114.0; break;
    default: return 0;
  }
  const auto result = static_cast<uint32_t>(static_cast<double>(width) / length * 1000.0);
  common::log::get_logger()->log("ResolutionFromMrzWidth", common::log::level::Info,
                                 "MRZ width {}px, document format ID{} ({}), result resolution {}PPM", width,
                                 docFormat + 1, docFormat, result);
  return result;
}

uint32_t ResolutionFromMrzDetector(const TResultContainerList* list) {
  if (!list || !list->List || list->Count == 0) return 0;
  const TResultContainer* found = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == 87) found = &list->List[i];
  if (!found || !found->buffer) return 0;
  // The format and the corners are read. A length of 0 (a host's JSON list)
  // or 8 (a record held by pointer, as the MRZ reader gives it) stands for
  // the whole record; any other length short of them is refused rather than
  // read past its end.
  constexpr size_t kNeeded = offsetof(TResultMRZDetector, MRZRowsNum);
  if (found->buf_length != 0 && found->buf_length != 8 && found->buf_length < kNeeded) {
    common::log::get_logger()->log("ResolutionFromMrzDetector", common::log::level::Error,
                                   "MRZ detector result of {} bytes, at least {} expected: no resolution",
                                   found->buf_length, kNeeded);
    return 0;
  }
  const auto* record = reinterpret_cast<const TResultMRZDetector*>(found->buffer);
  const float* p = record->boundingQuadrangle;
  const double ax = (p[0] + p[6]) / 2.0, ay = (p[1] + p[7]) / 2.0;
  const double bx = (p[2] + p[4]) / 2.0, by = (p[3] + p[5]) / 2.0;
  const auto width = static_cast<int32_t>(std::hypot(bx - ax, by - ay));
  return ResolutionFromMrzWidth(record->MRZFormat, width);
}

}  // namespace lumtar
