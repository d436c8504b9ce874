// The MRZ and card access number steps: page by page through the MRZ
// detector module until a page yields the zone's text or the number.
#include <cmath>
#include <string>
#include <vector>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/orientation/result_rotation.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/field_names.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/steps/Steps.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"

namespace processmanagerdefault {
namespace {

using common::container::RclHolder;
namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kRawUncroppedImage = 16;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kMrzImage = 66;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kDocFormat = 95;
constexpr uint32_t kFaceDetection = 97;
constexpr uint32_t kSingleImageRequest = 12204;
constexpr uint32_t kMrzStrings = 51;
constexpr uint32_t kCardAccessNumber = 159;

const std::vector<uint32_t> kMrzSet = {kMrzOcrExtended, kMrzTestQuality, kMrzDetector, kMrzImage, kMrzPosition};

bool inMrzSet(uint32_t type) {
  for (uint32_t t : kMrzSet)
    if (t == type) return true;
  return false;
}

bool depersonalized() { return common::log::get_logger()->depersonalize.load(); }

uint32_t smallestPage(const RclHolder& holder) {
  const auto pages = common::container::getPageIndicesOfList(holder.list());
  return pages.empty() ? 0 : pages.front();
}

void logCorners(common::log::function_scope& scope, const TResultMRZDetector& record) {
  const float* q = record.boundingQuadrangle;
  scope.log(lvl::Info, "{:07.3f}:{:07.3f}\t\t\t{:07.3f}:{:07.3f}", q[0], q[1], q[2], q[3]);
  scope.log(lvl::Info, "{:07.3f}:{:07.3f}\t\t\t{:07.3f}:{:07.3f}", q[6], q[7], q[4], q[5]);
}

void logMrzFields(common::log::function_scope& scope, const TResultContainer& c) {
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
  if (info == nullptr) return;
  scope.log(lvl::Info, "got {} fields", info->nFields);
  if (depersonalized()) return;
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    const uint16_t type = f.wFieldType;
    if (type != kMrzStrings && type != kCardAccessNumber) continue;
    const std::string text = f.Buf_Text ? std::string(f.Buf_Text, strnlen(f.Buf_Text, size_t(std::max(0, f.Buf_Length))))
                                        : std::string();
    scope.log(lvl::Info, type == kMrzStrings ? "ft_MRZ_Strings = {}" : "ft_Card_Access_Number = {}", text);
  }
}

}  // namespace

int TMrzDetector::ReadMrzWithDetector(TMrzDetector& step, int32_t request, RclHolder& input, RclHolder& output,
                                      bool unlocated) {
  common::log::function_scope fs_{"TMrzDetector::ReadMrzWithDetector"};
  common::log::function_scope_guard guard{fs_};
  if (input.list().Count == 0) return 2;

  int64_t previousPage = -1;
  if (const TResultContainer* first = TResultContainerList::Find(&output.list(), kMrzOcrExtended))
    previousPage = first->page_idx;

  RclHolder saved;
  saved.addCopies(output.findByTypes(kMrzSet));
  output.removeByTypes(kMrzSet);

  RclHolder working;
  for (TResultContainer* c : input.getAll())
    if (!inMrzSet(c->result_type)) working.add(*c);

  const bool single = request == int32_t(kSingleImageRequest);
  bool pageDone = false;
  for (const auto& page : common::container::splitRclByPagesOfList(working)) {
    if (pageDone) break;
    if (!page->hasType(kRawImage)) continue;
    const uint32_t pageIndex = smallestPage(*page);
    if (previousPage != -1 && previousPage != int64_t(pageIndex)) continue;
    fs_.log(lvl::Info, "detection and recognition on page {}", pageIndex);

    // A whole picture read before location is read as a located one is:
    // the MRZ is searched for over all of it.
    const bool positioned = single || unlocated || !rclhelp::getDocumentPositions(*page).empty();
    if (!page->hasType(kDeviceType)) page->addReferences(working.findByTypes({kDeviceType, kProcessParams}));

    const int32_t command = positioned ? 2403 : 2406;
    TResultContainerList* out = nullptr;
    const int code =
        common::modularity::ModuleOrchestrator::Instance().Call(command, &page->list(), nullptr, &out, nullptr);
    fs_.log(lvl::Info, "command {}: {} ({})", command, code, mrzResultCodeName(code));

    bool done = true;
    if (!single) {
      if (code == 5 || code == 8)
        done = true;
      else if (code == 18)
        done = rclhelp::isImageFocusPassed(*page);
      else
        done = false;
      if (step.unconfident_ || code == 9 || code == 12) {
        step.unconfident_ = true;
        if (code != 8) done = false;
      } else {
        step.unconfident_ = false;
      }
    }
    step.done_ = done;

    if (out == nullptr || out->Count == 0 || !(code == 8 || code == 9 || code == 12)) continue;

    RclHolder result(out);
    result.setPageIndex(pageIndex);
    for (TResultContainer* c : result.findByType(kRawImage)) c->result_type = kMrzImage;

    // The MRZ in the lower half of the image means the page lies upside down.
    auto positions = page->findByType(kDocumentPosition);
    if (!positions.empty()) {
      bool flagged = false;
      for (TResultContainer* c : positions) {
        const auto* p = reinterpret_cast<const TDocumentPosition*>(c->buffer);
        if (p != nullptr && (p->ResultStatus & (2 | 8)) != 0) flagged = true;
      }
      if (!flagged)
        for (TResultContainer* c : positions)
          if (auto* p = reinterpret_cast<TDocumentPosition*>(c->buffer)) p->ResultStatus |= 2;
    }
    const TResultContainer* detector = TResultContainerList::Find(&result.list(), kMrzDetector);
    if (!unlocated && detector != nullptr && detector->buffer != nullptr) {
      const auto* record = reinterpret_cast<const TResultMRZDetector*>(detector->buffer);
      const float* q = record->boundingQuadrangle;
      const int32_t meanX = int32_t((q[0] + q[2] + q[4] + q[6]) / 4.0f);
      const int32_t meanY = int32_t((q[1] + q[3] + q[5] + q[7]) / 4.0f);
      if (meanX != 0 && meanY != 0) {
        const auto size = rclhelp::getImageSize(&page->list());
        if (size.second / 2 < meanY) {
          page->removeByType(kRawUncroppedImage);
          result.removeByType(kRawUncroppedImage);
          const SIZE turn{size.first, size.second};
          for (RclHolder* holder : {page.get(), &result})
            for (TResultContainer* c : holder->getAll())
              if (c->result_type != kFaceDetection) RotateResultContainerCoordinates(c, kTurnHalf, turn);
        }
      }
    }

    output.addCopiesFromList(&result.list());

    for (TResultContainer* c : result.getAll()) {
      if (c->result_type == kMrzOcrExtended) {
        logMrzFields(fs_, *c);
        pageDone = true;
      } else if (c->result_type == kMrzDetector && c->buffer != nullptr) {
        const auto* record = reinterpret_cast<const TResultMRZDetector*>(c->buffer);
        if (!output.hasType(kDocFormat)) {
          TResultContainer format{};
          format.result_type = kDocFormat;
          format.buf_length = 8;
          format.buffer = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(int64_t(record->MRZFormat)));
          format.page_idx = pageIndex;
          output.addOwned(format);
        }
        fs_.log(lvl::Info, "MRZ detection resut: MRZ doc format {}", record->MRZFormat);
        logCorners(fs_, *record);
      }
    }
  }
  step.pageDone_ = pageDone;

  if (!output.hasType(kMrzOcrExtended)) {
    fs_.log(lvl::Info, "Copy MRZ containers from input Rcl to output");
    output.addCopiesFromList(&saved.list());
  }
  return 0;
}

int TMrzDetector::ReadCanWithDetector(TSDKProcessingClass& step, const TResultContainerList* input,
                                      RclHolder& output) {
  common::log::function_scope fs_{"TMrzDetector::ReadCanWithDetector()"};
  common::log::function_scope_guard guard{fs_};
  RclHolder all(input);
  for (const auto& page : common::container::splitRclByPagesOfList(all)) {
    page->removeByType(kDocumentPosition);
    if (page->list().Count == 0) continue;
    TResultContainerList* out = nullptr;
    const int code =
        common::modularity::ModuleOrchestrator::Instance().Call(2409, &page->list(), nullptr, &out, nullptr);
    fs_.log(lvl::Info, "result {}: {}", code, mrzResultCodeName(code));
    if (out == nullptr) continue;
    RclHolder returned(out);
    RclHolder result;
    for (TResultContainer* c : returned.getAll())
      if (c->result_type != kRawImage) result.add(*c);
    if (const TResultContainer* d = TResultContainerList::Find(&result.list(), kMrzDetector);
        d != nullptr && d->buffer != nullptr) {
      fs_.log(lvl::Info, "CAN detection resut:");
      logCorners(fs_, *reinterpret_cast<const TResultMRZDetector*>(d->buffer));
    }
    const std::string can = rclhelp::getFieldTextFromList(&result.list(), kMrzOcrExtended, kCardAccessNumber);
    if (can.empty()) continue;
    if (!depersonalized()) fs_.log(lvl::Info, "ft_Card_Access_Number = {}", can);
    output.addCopiesFromList(&result.list());
    output.setPageIndex(smallestPage(*page));
    step.setDone(true);
    step.setPageDone(true);
    return 0;
  }
  return 2;
}

}  // namespace processmanagerdefault
