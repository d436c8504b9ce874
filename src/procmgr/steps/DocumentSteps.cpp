// The document steps: document type recognition, binding, the fast
// national ID call, text recognition, lexical analysis, photo position and
// the stop-list search.
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "dochelpers/orientation/result_rotation.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/page_inputs.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/steps/StepSupport.h"
#include "procmgr/steps/Steps.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_quality_records.h"

namespace processmanagerdefault {
namespace {

using common::container::RclHolder;
namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kCandidates = 8;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kOcrLexicalAnalyze = 15;
constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kOcrLexicalAnalyzeEx = 22;
constexpr uint32_t kDatabaseCheck = 28;
constexpr uint32_t kText = 36;
constexpr uint32_t kDocumentJson = 63;
constexpr uint32_t kDocumentJsonDesc = 68;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kDocFormat = 95;
constexpr uint32_t kPhotoPosition = 99;
constexpr int32_t kSingleImageRequest = 12204;

// Results that keep their page index when a page is tagged with its document.
const std::set<uint32_t> kRetagExceptions = {15, 36, 37, 33, 16, 98, 51, 95, 75, 82, 111, 114};

// An owned description-text container (the text with its terminator).
void addDescriptionText(RclHolder& holder, const std::string& text, uint32_t page) {
  std::string bytes = text;
  TResultContainer c{};
  c.result_type = kDocumentJsonDesc;
  c.buf_length = uint32_t(bytes.size() + 1);
  c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
  c.page_idx = page;
  holder.addCopy(c);
}

std::pair<int32_t, int32_t> firstImageSize(const TResultContainerList* list) { return rclhelp::getImageSize(list); }

}  // namespace

// ---- document type recognition

int TRecPass::setPresetCandidates(RclHolder& holder) {
  candidates_.clear();
  const auto chosen = holder.findByType(kChosenCandidate);
  if (!chosen.empty()) {
    found_ = true;
    candidates_.addCopies(chosen);
  }
  return 0;
}

int TRecPass::presetDocumentId(int32_t documentId, uint32_t pageIndex) {
  TOneCandidate candidate{};
  candidate.ID = documentId;
  candidate.P = 1.0;
  TResultContainer c{};
  c.result_type = kChosenCandidate;
  c.buf_length = sizeof(TOneCandidate);
  c.buffer = reinterpret_cast<uint8_t*>(&candidate);
  c.page_idx = pageIndex;
  RclHolder holder;
  holder.add(c);
  return setPresetCandidates(holder);
}

int TRecPass::Recognize(int32_t request, const TResultContainerList* input, const std::string& json,
                        RclHolder& output) {
  common::log::function_scope fs_{"TRecPass::Recognize"};
  common::log::function_scope_guard guard{fs_};
  output.removeByTypes({kChosenCandidate, kCandidates});

  const TResultContainerList* recognised = nullptr;
  if (candidates_.list().Count == 0) {
    if (!initialized_) {
      fs_.set_result(13);
      return 13;
    }
    const int32_t command = request == kSingleImageRequest ? 2504 : 2505;
    const support::ModuleAnswer answer = support::callModule(command, input, json.empty() ? nullptr : json.c_str());
    moduleResult_ = answer.code;
    fs_.set_result(answer.code);
    recognised = answer.list;
  } else {
    if (const TResultContainer* image = TResultContainerList::Find(&output.list(), kRawImage))
      candidates_.setPageIndex(image->page_idx);
    recognised = &candidates_.list();
  }

  if (recognised != nullptr && recognised->Count > 0) {
    if (TResultContainerList::Find(recognised, kDocFormat) != nullptr) output.removeByType(kDocFormat);
    output.addCopiesFromList(recognised);
  }

  const std::vector<TResultContainer> chosen = rclhelp::toContainerRecords(output.findByType(kChosenCandidate));
  for (const TResultContainer& record : chosen) {
    const auto* candidate = reinterpret_cast<const TOneCandidate*>(record.buffer);
    if (candidate == nullptr || candidate->ID == 0 || candidate->ID == -1) continue;
    const uint32_t page = record.page_idx;
    const int32_t id = candidate->ID;
    fs_.log(lvl::Info, "docID = {}", id);
    done_ = pageDone_ = found_ = true;

    std::string text;
    getDocumentDescriptionById(id, text);
    Json::Value& description = descriptions_[page];
    if (!text.empty()) {
      RclHolder one;
      one.add(record);
      support::callModule(2703, &one.list(), text.c_str());
      addDescriptionText(output, text, page);
      // Only an object is a description: other JSON ([1], "x", 5) is handled
      // like text that does not parse, so the member look-ups below never
      // meet an array or a scalar.
      if (support::parseJson(text, description) && description.isObject())
        TResultContainerList::AddDocumentJson(output, &description, int32_t(page));
      else
        description = Json::Value();
      fs_.log(lvl::Info, "document name: {}, page indx = {}",
              candidate->DocumentName ? candidate->DocumentName : std::to_string(id), page);

      const Json::Value& document = std::as_const(description)["document"];
      if (document.isObject() && document["dHandwrittenOption"].isBool() &&
          document["dHandwrittenOption"].asBool()) {
        RclHolder inputHolder(input);
        const support::ModuleAnswer answer = support::callModule(109, &inputHolder.list(), json.c_str());
        if (answer.code == 0 && answer.list != nullptr) {
          RclHolder checks(answer.list);
          // The page's own record: another page's checks stay its own.
          rclhelp::addImageQualityChecksOfPage(rclhelp::getImageQualityChecks(checks), output, page);
        }
      }
      if (candidate->Rotated180 != 0) {
        RclHolder pageHolder;
        pageHolder.addReferences(output.findByPage(page));
        const auto size = firstImageSize(&pageHolder.list());
        TurnPageResults180(&pageHolder.list(), SIZE{size.first, size.second});
      }
    }

    if (candidates_.list().Count > 0 && candidate->ZelmIDList != nullptr) {
      const int32_t format = int32_t(candidate->ZelmIDList->dFormat);
      std::pair<float, float> sizeMm{0.0f, 0.0f};
      if (id != 0) sizeMm = rclhelp::getDocSizeMM(description);
      RclHolder pageHolder;
      pageHolder.addReferences(output.findByPage(page));
      float scaleX = 1.0f, scaleY = 1.0f;
      rclhelp::adjustRawImagesToDocFormat(&pageHolder.list(), format, scaleX, scaleY, sizeMm);
      for (TResultContainer* c : pageHolder.findByType(kDocumentPosition)) {
        auto* p = reinterpret_cast<TDocumentPosition*>(c->buffer);
        if (p == nullptr) continue;
        p->docFormat = format;
        p->Width = int32_t(float(p->Width) * scaleX);
        p->Height = int32_t(float(p->Height) * scaleY);
        p->Dpi = int32_t((scaleX + scaleY) * 0.5f * float(p->Dpi));
      }
    }

    for (TResultContainer* c : output.findByPage(page))
      if (kRetagExceptions.count(c->result_type) == 0) c->page_idx = uint32_t(id);
  }
  return chosen.empty() ? 13 : 0;
}

// ---- binding and the fast national ID call

int TBind::Process(const TResultContainerList* input, RclHolder& output, const std::string& json) {
  common::log::function_scope fs_{"TBind::Process"};
  common::log::function_scope_guard guard{fs_};
  int result = 1;
  output.removeByType(kBindResult);
  if (input == nullptr) return result;
  RclHolder working(input);
  for (uint32_t page : common::container::getPageIndicesOfList(working.list())) {
    RclHolder pageHolder;
    pageHolder.addReferences(working.findByPage(page));
    if (!pageHolder.hasType(kRawImage)) continue;
    const support::ModuleAnswer answer = support::callModule(1301, &pageHolder.list(), json.c_str());
    result = answer.code;
    moduleResult_ = result;
    if (result != 0 || answer.list == nullptr) continue;
    RclHolder returned(answer.list);
    returned.setPageIndex(page);
    output.addCopies(returned.findByType(kBindResult));
  }
  return result;
}

int TId3Rus::Process(const TResultContainerList* input, RclHolder& output, std::string& text, bool multiFrame) {
  common::log::function_scope fs_{"TId3Rus::Process"};
  common::log::function_scope_guard guard{fs_};
  const char* params = multiFrame ? "{\"processParam\":{\"singleImageProcess\":false}}"
                                  : "{\"processParam\":{\"singleImageProcess\":true}}";
  const support::ModuleAnswer answer = support::callModule(12700, input, params);
  moduleResult_ = answer.code;
  if (answer.code == 0) {
    text = answer.text != nullptr ? std::string(answer.text) : std::string();
    if (answer.list != nullptr) output.addCopiesFromList(answer.list);
  }
  return answer.code;
}

// ---- text recognition

int TImSegger::Process(int32_t request, const TResultContainerList* input, RclHolder& output, std::string& json) {
  common::log::function_scope fs_{"TImSegger::Process"};
  common::log::function_scope_guard guard{fs_};
  output.removeByType(kVisualOcrExtended);
  support::setParamMember(json, "processParam", "disablePerforationOCR", Json::Value(true), true);

  const bool single = request == kSingleImageRequest;
  const support::ModuleAnswer answer = support::callModule(single ? 302 : 306, input, json.c_str());
  moduleResult_ = answer.code;
  const TResultContainerList* returned = answer.list;
  if (answer.code == 0) {
    done_ = true;
    if (!single) pageDone_ = true;
  } else if (single) {
    returned = nullptr;
  }

  const Json::Value reply = support::parseJson(answer.text, answer.text ? strlen(answer.text) : 0);
  if (reply.isObject() && reply["isRotateNeed"].isBool() && reply["isRotateNeed"].asBool()) {
    for (TResultContainer* c : rclhelp::findContainersInList(input, kRawImage))
      if (c->buf_length != 0 && c->buffer != nullptr)
        common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), 2);
  }
  if (returned != nullptr) output.addCopiesFromList(returned);

  RclHolder inputHolder(input);
  for (int32_t k : rclhelp::getChosenDocumentIds(inputHolder)) {
    const uint32_t page = uint32_t(k);
    RclHolder document;
    document.addReferences(output.findByPage(page));
    for (TResultContainer* c : rclhelp::getAllFromList(returned))
      if (c->page_idx == page) document.add(*c);
    const int32_t q = rclhelp::selectDocumentVariantByIssueDate(&document.list());
    if (q == 0) continue;
    double probability = 0;
    for (TResultContainer* c : document.findByType(kChosenCandidate))
      if (c->buffer != nullptr) {
        probability = reinterpret_cast<const TOneCandidate*>(c->buffer)->P;
        break;
      }
    std::vector<TResultContainer> drop;
    for (TResultContainer* c : document.findByTypes({kChosenCandidate, kDocumentJson, kDocumentJsonDesc}))
      drop.push_back(*c);
    output.removeRecords(drop);
    for (TResultContainer* c : output.findByPage(page)) c->page_idx = uint32_t(q);

    TOneCandidate candidate{};
    candidate.ID = q;
    candidate.P = probability;
    TResultContainer record{};
    record.result_type = kChosenCandidate;
    record.buf_length = 60;
    record.buffer = reinterpret_cast<uint8_t*>(&candidate);
    record.page_idx = uint32_t(q);
    output.addCopy(record);

    std::string text;
    getDocumentDescriptionById(q, text);
    addDescriptionText(output, text, uint32_t(q));
    Json::Value value;
    if (support::parseJson(text, value)) TResultContainerList::AddDocumentJson(output, &value, q);
    RclHolder variant;
    variant.addReferences(output.findByPage(uint32_t(q)));
    support::callModule(2703, &variant.list(), text.c_str());
  }
  return answer.code;
}

// ---- lexical analysis

int TLex::Process(const TResultContainerList* input, RclHolder& output, const std::string& json) {
  common::log::function_scope fs_{"TLex::Process"};
  common::log::function_scope_guard guard{fs_};
  output.removeByTypes({kOcrLexicalAnalyzeEx, kOcrLexicalAnalyze, kText, kDatabaseCheck});
  const char* name = fullAuth_ ? "ePC_Lex_ProcessAuth" : "ePC_Lex_Process";
  fs_.log(lvl::Info, "Executing {}...", name);
  const support::ModuleAnswer answer =
      support::callModule(fullAuth_ ? 660 : 651, input, json.empty() ? nullptr : json.c_str());
  moduleResult_ = answer.code;
  fs_.log(lvl::Info, "{}: {} ({})", name, answer.code == 0 ? "Ok" : "Failed", answer.code);
  const TResultContainer* lexical = TResultContainerList::Find(answer.list, kOcrLexicalAnalyze);
  if (answer.code != 0 || lexical == nullptr || lexical->buffer == nullptr) return answer.code;

  done_ = true;
  // The output list is the module's until its next call: copy it before the
  // MRZ re-check calls another module.
  RclHolder copies;
  copies.addCopiesFromList(answer.list);
  for (TResultContainer* c : copies.findByType(kOcrLexicalAnalyze)) c->page_idx = 0;
  copies.moveAllTo(output);
  for (TResultContainer* c : output.findByType(kOcrLexicalAnalyze)) c->page_idx = 0;

  RclHolder inputHolder(input);
  if (inputHolder.hasType(kMrzOcrExtended) && inputHolder.hasType(kMrzTestQuality) &&
      rclhelp::hasExpiryException(inputHolder)) {
    const support::ModuleAnswer recheck = support::callModule(2408, input, json.empty() ? nullptr : json.c_str());
    const TResultContainer* fresh = TResultContainerList::Find(recheck.list, kMrzTestQuality);
    TResultContainer* own = TResultContainerList::Find(input, kMrzTestQuality);
    if (fresh != nullptr && fresh->buffer != nullptr && own != nullptr && own->buffer != nullptr) {
      auto* mine = reinterpret_cast<TDocMRZTestQuality*>(own->buffer);
      const auto* theirs = reinterpret_cast<const TDocMRZTestQuality*>(fresh->buffer);
      if (mine->TEXTUAL_FILLING != theirs->TEXTUAL_FILLING) mine->TEXTUAL_FILLING = theirs->TEXTUAL_FILLING;
    }
  }
  return answer.code;
}

// ---- photo position and stop list

int TFieldPosCorrector::Process(const TResultContainerList* input, RclHolder& output) {
  common::log::function_scope fs_{"TFieldPosCorrector::Process()"};
  common::log::function_scope_guard guard{fs_};
  output.removeByType(kPhotoPosition);
  fs_.log(lvl::Info, "Executing ePC_CorrectPhotoPosition_Process...");
  const support::ModuleAnswer answer = support::callModule(1500, input, nullptr);
  moduleResult_ = answer.code;
  fs_.log(lvl::Info, "ePC_CorrectPhotoPosition_Process: {} ({})", answer.code == 0 ? "Ok" : "Failed", answer.code);
  const TResultContainer* first = TResultContainerList::Find(answer.list, kPhotoPosition);
  if (answer.code == 0 && first != nullptr && first->buffer != nullptr) output.addCopiesFromList(answer.list);
  done_ = true;
  fs_.set_result(answer.code);
  return answer.code;
}

int TBlacklist::Process(const TResultContainerList* input, RclHolder& output, const std::string& json) {
  return TSDKProcessingClass::Process(14202, input, output, json);
}

}  // namespace processmanagerdefault
