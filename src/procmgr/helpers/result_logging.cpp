/*
 * Writes a readable listing of a holder's records to the log, one line per record. The entry
 * function sorts pointers to the records by page and type, and a helper builds each line from the
 * common container fields plus details that depend on the result type. The records are only read,
 * and the holder keeps its order.
 */
#include "procmgr/helpers/result_logging.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/log/function_scope.h"
#include "modularity/PublicNames.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kRawUncroppedImage = 16;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kDocFormat = 95;

// Converts pixels per metre to dots per inch and cuts off the fraction, so 11811, the usual value
// for 300 dpi, prints as 299.
int32_t dotsPerInch(int32_t ppm) { return static_cast<int32_t>(static_cast<float>(ppm) * 25.4f / 1000.0f); }

std::string typeName(uint32_t type) {
  std::string name = common::modularity::GetResultTypeName(type);
  static const std::string kPrefix = "ZOMA_ResultType_";
  // The search resumes at the place of the erasure, because the rest of the name has moved up to
  // it.
  for (size_t at = name.find(kPrefix); at != std::string::npos; at = name.find(kPrefix, at)) name.erase(at, kPrefix.size());
  return name;
}

std::string describe(size_t index, const TResultContainer& c) {
  std::string line = std::to_string(index) + ", page: " + std::to_string(c.page_idx) +
                     ", list: " + std::to_string(c.list_idx) + ", type: " + std::to_string(c.result_type) + ", " +
                     typeName(c.result_type);
  if (c.buffer == nullptr) return line;
  // The cases read the buffer as a structure. Type 95 must not get such a case, since its buffer
  // field carries a code and not an address; the caller prints it.
  switch (c.result_type) {
    case kRawImage:
    case kRawUncroppedImage: {
      line += ", light: " + getLightName(c.light);
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
      if (raw->bmi == nullptr) {
        line += ", PPM: 0, W: 0, H: 0";
        break;
      }
      const auto& h = raw->bmi->bmiHeader;
      // XML_length is taken as the exposure only when there is no XML buffer; otherwise 0 is
      // printed.
      const int32_t exposure = c.XML_buffer == nullptr ? static_cast<int32_t>(c.XML_length) : 0;
      line += ", ppm: " + std::to_string(h.biXPelsPerMeter) + "(" + std::to_string(dotsPerInch(h.biXPelsPerMeter)) +
              " dpi), W: " + std::to_string(h.biWidth) + ", H: " + std::to_string(h.biHeight) +
              ", exp: " + std::to_string(exposure);
      break;
    }
    case kChosenCandidate: {
      const auto* candidate = reinterpret_cast<const TOneCandidate*>(c.buffer);
      line += ", docId: " + std::to_string(candidate->ID);
      if (candidate->DocumentName != nullptr) line += std::string(", name: ") + candidate->DocumentName;
      break;
    }
    case kDocumentPosition: {
      // A record without a stated length is read at the full size of the structure.
      const TDocumentPosition p =
          readDocumentPosition(c.buffer, c.buf_length != 0 ? c.buf_length : sizeof(TDocumentPosition));
      line += ", W: " + std::to_string(p.Width) + ", H: " + std::to_string(p.Height) +
              ", format: " + std::to_string(p.docFormat) + ", PPM: " + std::to_string(p.Dpi) + "(" +
              std::to_string(dotsPerInch(p.Dpi)) + " dpi), PPM original: " + std::to_string(p.PhysicalDpi) + "(" +
              std::to_string(dotsPerInch(p.PhysicalDpi)) + " dpi)";
      break;
    }
    case kDeviceType: {
      const auto* device = reinterpret_cast<const TDeviceTypeInfo*>(c.buffer);
      line += ", deviceType: " + std::to_string(device->devType) + ", deviceId: " + std::to_string(device->devId);
      break;
    }
    default:
      break;
  }
  return line;
}

}  // namespace

void logRclContents(common::log::function_scope& scope, common::container::RclHolder& holder) {
  // Leaves before any sorting or text building when the logger does not take this level.
  if (!common::log::get_logger()->accepts(scope.level)) return;
  std::vector<TResultContainer*> records = holder.getAll();
  scope.log("rcl contain {} containers:", records.size());
  // Records of equal page and type stay in holder order. The index printed on each line is the
  // position after sorting, not the one in the holder.
  std::stable_sort(records.begin(), records.end(), [](const TResultContainer* a, const TResultContainer* b) {
    if (a->page_idx != b->page_idx) return a->page_idx < b->page_idx;
    return a->result_type < b->result_type;
  });
  for (size_t i = 0; i < records.size(); ++i) {
    const TResultContainer& c = *records[i];
    std::string line = describe(i, c);
    // The format code travels in the buffer field itself.
    if (c.result_type == kDocFormat && c.buffer != nullptr)
      line += ", docFormat: " + std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(c.buffer)));
    // The line is passed as an argument, not as the format, so braces in a document name are
    // printed as they are.
    scope.log("{}", line);
  }
}

}  // namespace rclhelp
