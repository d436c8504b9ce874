/*
 * Recognises the document type through module commands and gathers the description of each
 * candidate found. Init comes first: Recognize refuses to run while inactive, and Init also loads
 * the text map that TextIdToDocumentId searches. Recognize replaces the candidates in the caller's
 * holder, then passes each one to LoadCandidateDescription, which overwrites the shared
 * handwritten mark and child ids on each call. GetChildrenList keeps its answer in the object's
 * own results until ResetResults clears them.
 */
#include "mainproc/wrappers/RecPass.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>
#include <utility>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"

namespace lumtar {

using namespace wrap;

namespace {

constexpr int32_t kNotInitialized = 13;
constexpr int32_t kCantRecognize = 22;
constexpr int32_t kHandwrittenAnswer = 29;

int Call(int command, const TResultContainerList* input, const char* json, TResultContainerList** output) {
  return common::modularity::ModuleOrchestrator::Instance().Call(command, input, json, output, nullptr);
}

// Empty text is refused without starting a parser, and the parser's error text is dropped, so
// callers learn only that parsing failed.
bool ParseJson(const std::string& text, Json::Value& root) {
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// The id is the 4 bytes at offset 8 of the record. Copying them with memcpy puts no alignment
// demand on the untyped pointer.
int32_t CandidateId(const void* candidate) {
  int32_t id = 0;
  std::memcpy(&id, static_cast<const uint8_t*>(candidate) + 8, sizeof id);
  return id;
}

// The "document" object's handwritten option and child documents.
void ReadDescription(const std::string& text, bool& handwritten, std::vector<uint32_t>& children) {
  Json::Value root;
  // Unusable text leaves both outputs as they were, so callers set them beforehand. The child ids
  // are appended, not replaced.
  if (!ParseJson(text, root) || !root.isObject()) return;
  // The const form of operator[] gives a null value for a missing key, where the non-const form
  // would insert one.
  const Json::Value& document = std::as_const(root)["document"];
  if (!document.isObject()) return;
  const Json::Value& option = document["dHandwrittenOption"];
  // True for a JSON true or a non-zero integer; a missing key or another type, such as a string,
  // gives false.
  handwritten = option.isBool() ? option.asBool() : (option.isIntegral() && option.asInt64() != 0);
  const Json::Value& list = document["childDocuments"];
  if (list.isArray())
    for (const Json::Value& id : list)
      if (id.isIntegral()) children.push_back(static_cast<uint32_t>(id.asInt64()));
}

// Merges the handwritten-text check's quality result into the holder's.
void MergeImageQuality(common::container::RclHolder& holder, const TResultContainerList* output) {
  // Holds borrowed pointers into the held record and the module output, so both must stay alive
  // until the merged record has been added.
  std::vector<TImageQualityCheck*> checks;
  auto collect = [&checks](const TResultContainer* c) {
    if (!c || !c->buffer) return;
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
    for (uint32_t i = 0; list->List && i < list->Count; ++i)
      if (list->List[i] && list->List[i]->type != 0) checks.push_back(list->List[i]);
  };
  const std::vector<TResultContainer*> held = holder.findByType(rt::InputImageQuality);
  if (!held.empty()) collect(held.front());
  collect(FirstOfType(output, rt::InputImageQuality));
  if (checks.empty()) return;
  bool anyError = false, anyOk = false;
  for (const TImageQualityCheck* check : checks) {
    anyError |= check->result == 0;
    anyOk |= check->result == 1;
  }
  // Arrays inside records carry their count: the merged list is made like
  // the module's own.
  TImageQualityCheck** array = results::NewArray<TImageQualityCheck*>(checks.size());
  std::copy(checks.begin(), checks.end(), array);
  // One failed check (0) decides the overall result, then one passed check (1), and otherwise it
  // is 2: results 2, 1, 0 give 0, while 2, 1 give 1.
  TImageQualityCheckList merged{static_cast<uint32_t>(checks.size()), anyError ? 0 : (anyOk ? 1 : 2), array};
  const uint32_t page = held.empty() ? 0 : held.front()->page_idx;
  // Copy first: the old record's checks are part of the merged list.
  try {
    TResultContainerList::AddResult(holder, rt::InputImageQuality, &merged, sizeof merged, page);
  } catch (...) {
    results::DeleteArray(array);
    throw;
  }
  // Frees only the temporary pointer array; the checks still belong to the records they came from.
  results::DeleteArray(array);
  const std::vector<TResultContainer*> all = holder.findByType(rt::InputImageQuality);
  // With more than one record present the front one is removed, which leaves the merged one. If
  // none was held before, the new record is the only one and stays.
  if (all.size() > 1) holder.remove(*all.front());
}

}  // namespace

std::string DocDescRequest(const std::string& request) {
  TResultContainerList* output = nullptr;
  Call(2700, nullptr, request.c_str(), &output);
  const TResultContainer* bytes = FirstOfType(output, rt::ByteArray);
  if (!bytes || !bytes->buffer) return {};
  // strnlen stops at the first zero byte or at the buffer length, so the text may come with or
  // without a terminator.
  return std::string(reinterpret_cast<const char*>(bytes->buffer),
                     strnlen(reinterpret_cast<const char*>(bytes->buffer), bytes->buf_length));
}

std::string DocDescById(int32_t documentId) { return DocDescRequest("{\"id\":" + std::to_string(documentId) + "}"); }

bool TRecPass::Init() {
  common::log::function_scope fs_("TRecPass::Init");
  // Runs even when the object is already active, so a repeated Init drops the last results but
  // keeps the loaded text map.
  ResetResults();
  if (active_) return true;
  if (!TSDKProcessingClass::Init()) {
    fs_.log(common::log::level::Error, "not initialized");
    Free(true);
    return active_;
  }
  Json::Value root;
  // The map is optional: if the file cannot be fetched or parsed, Init still succeeds and text ids
  // are resolved from their digits only. Entries that are not integers are skipped.
  if (ParseJson(DocDescRequest("{\"file\": \"textids.json\"}"), root) && root.isObject())
    for (const std::string& key : root.getMemberNames())
      if (std::as_const(root)[key].isIntegral())
        textIds_[key] = static_cast<int32_t>(std::as_const(root)[key].asInt64());
  return active_;
}

void TRecPass::Free(bool unload) {
  if (!active_) return;
  // Free(false) keeps the text map and clears just the results.
  if (unload) textIds_.clear();
  ResetResults();
  TSDKProcessingClass::Free(unload);
}

void TRecPass::ResetResults() {
  description_.clear();
  handwrittenCheck_ = false;
  results_.clear();
  childIds_.clear();
}

int32_t TRecPass::Recognize(const TResultContainerList* images, common::container::RclHolder& output,
                            const std::string& processParams, bool* handwrittenFlag) {
  common::log::function_scope fs_("TRecPass::Recognize");
  common::log::function_scope_guard guard_(fs_);
  if (!active_) return kNotInitialized;
  // Earlier candidates leave the holder before the call, so even a failed run does not show those
  // of the previous page set.
  output.removeByType(rt::ChosenCandidate);
  output.removeByType(rt::Candidates);
  TResultContainerList* recognised = nullptr;
  int result = Call(2504, images, processParams.c_str(), &recognised);
  if (result != 0 && result != kHandwrittenAnswer) {
    // The module's code travels in the first field of an empty candidates record, since the return
    // value is 22 for every such failure.
    TCandidatesList none{static_cast<uint32_t>(result), 0, nullptr};
    TResultContainerList::AddResult(output, rt::Candidates, &none, sizeof none, 0);
    return kCantRecognize;
  }
  const bool produced = recognised && recognised->Count > 0;
  output.addCopiesFromList(recognised);
  // The descriptions are appended to the output while its chosen candidates
  // are walked: the walk goes by index, since an append may move the
  // output's records.
  const size_t chosenCount = output.findByType(rt::ChosenCandidate).size();
  for (size_t n = 0; n < chosenCount; ++n) {
    const TResultContainer* chosen = output.findByType(rt::ChosenCandidate)[n];
    if (!chosen->buffer) continue;
    const uint32_t page = chosen->page_idx;
    LoadCandidateDescription(chosen->buffer, nullptr);
    if (!description_.empty())
      TResultContainerList::AddResult(output, rt::DocumentJsonDesc, description_.data(),
                                      static_cast<uint32_t>(description_.size() + 1), page);
  }
  for (TResultContainer* list : output.findByType(rt::Candidates)) {
    const auto* candidates = reinterpret_cast<const TCandidatesList*>(list->buffer);
    for (uint32_t i = 0; candidates && candidates->Candidates && i < candidates->Count; ++i)
      LoadCandidateDescription(&candidates->Candidates[i], nullptr);
  }
  // The mark is set afresh for each candidate, so after a walk the last one visited decides
  // whether this check runs.
  if (handwrittenCheck_) {
    TResultContainerList* quality = nullptr;
    // This overwrites the recognition code, so once the check has run, `handwrittenFlag` reports
    // its answer (29 or not) instead.
    result = Call(109, images, nullptr, &quality);
    MergeImageQuality(output, quality);
  }
  // Comes after the quality merge, so that result is delivered even when recognition gave nothing.
  // On any non-zero return `handwrittenFlag` is not written, and the caller has to preset it.
  if (!produced) return kCantRecognize;
  if (handwrittenFlag) *handwrittenFlag = result == kHandwrittenAnswer;
  return 0;
}

void TRecPass::LoadCandidateDescription(const void* candidate, std::vector<uint32_t>* childIds) {
  handwrittenCheck_ = false;
  childIds_.clear();
  if (!candidate) return;
  const int32_t id = CandidateId(candidate);
  // Ids 0 and -1 mean there is no document to describe; the method stops before any module call
  // and leaves the caller's `childIds` as it was.
  if (id == 0 || id == -1) return;
  description_ = DocDescById(id);
  ReadDescription(description_, handwrittenCheck_, childIds_);
  if (childIds) *childIds = childIds_;
  // The record covers 60 bytes from the pointer, so `candidate` must lead to a whole candidate
  // record and not just to its id.
  TResultContainer record = MakeRecord(rt::ChosenCandidate, candidate, 60, 0);
  TResultContainerList list{1, &record};
  Call(2703, &list, description_.c_str(), nullptr);
}

TResultContainer* TRecPass::GetChildrenList(int32_t documentId) {
  // A list already made is returned whatever id is passed, until the results are reset. The
  // pointer belongs to `results_` and must not be used after that reset.
  const std::vector<TResultContainer*> found = results_.findByType(rt::MainDocumentInfo);
  if (!found.empty()) return found.front();
  if (documentId == 0 || documentId == -1) return nullptr;
  std::vector<uint32_t> children;
  bool handwritten = false;
  ReadDescription(DocDescById(documentId), handwritten, children);
  // Without children the array stays null and the count is 0, and the record is still added, so
  // the next call finds it and does not ask for the description again.
  TChildDocument* entries = children.empty() ? nullptr : results::NewArray<TChildDocument>(children.size());
  for (size_t i = 0; i < children.size(); ++i) entries[i] = TChildDocument{children[i], static_cast<uint32_t>(-1)};
  TMainDocumentInfo info{static_cast<uint32_t>(documentId), static_cast<uint32_t>(children.size()), entries};
  TResultContainerList::AddResult(results_, rt::MainDocumentInfo, &info, sizeof info, 0);
  results::DeleteArray(entries);
  const std::vector<TResultContainer*> made = results_.findByType(rt::MainDocumentInfo);
  return made.empty() ? nullptr : made.front();
}

int32_t TRecPass::TextIdToDocumentId(const std::string& text) const {
  const auto it = textIds_.find(text);
  // A mapped value of 0 counts as not found and falls through to the digits.
  if (it != textIds_.end() && it->second != 0) return it->second;
  // Text containing '|' is resolved by the map alone and is not read as a number.
  if (text.find('|') != std::string::npos) return 0;
  int64_t value = 0;
  size_t i = 0;
  // Only leading digits count: "123abc" gives 123, and "abc" or an empty text gives 0.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit while the sum is still 64 bits wide: 2147483647 is accepted,
    // 2147483648 gives 0, and a long run of digits cannot overflow.
    if (value > INT32_MAX) return 0;
    ++i;
  }
  return static_cast<int32_t>(value);
}

}  // namespace lumtar
