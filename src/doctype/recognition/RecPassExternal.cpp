// The document type recognition module and its recognition requests.
#include "doctype/recognition/RecPassExternal.h"
#include "doctype/recognition/RecognitionInputs.h"
#include "doctype/recognition/ImageDistortion.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <json/writer.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceLookup.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/main_document_records.h"
#include "results/records/visual_field_records.h"

using recpass::CandidateRecord;
using recpass::RecognitionRequest;

namespace {

using recpass::inputs::firstOfType;
using recpass::inputs::mrzField;

constexpr int kInit = 205;
constexpr int kFree = 206;
constexpr int kInitAlias = 2501;
constexpr int kLoadDatabase = 2502;
constexpr int kRecognise = 2504;
constexpr int kRecogniseOnce = 2505;
constexpr int kLoadNetwork = 2506;
constexpr int kOptions = 2508;
constexpr int kFreeAlias = 2509;
constexpr int kCheckMrz = 2510;
constexpr int kReadConfiguration = 2511;
constexpr int kNewDocument = 12205;
constexpr int kNewPage = 12209;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrz = 3;
constexpr uint32_t kCandidates = 8;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kMainDocumentInfo = 98;
constexpr uint32_t kDocFormat = 95;

constexpr const char* kTag = "RecPassExternal";

void logLine(int32_t level, const std::string& text) { common::log::get_logger()->log(kTag, level, "{}", text); }

bool parseText(const char* json, Json::Value& value) {
  return json != nullptr && *json != 0 && parseJsonBuffer(json, std::strlen(json), value) == 0;
}


}  // namespace

RecPassExternal::RecPassExternal()
    : IProcessFunction({kInit, kFree, kInitAlias, kFreeAlias, kLoadDatabase, 2503, kLoadNetwork, kRecognise,
                        kRecogniseOnce, kOptions, kCheckMrz, kReadConfiguration, 2514, kNewDocument, kNewPage,
                        12210}) {
  // Callable with what a JSON text gives: 2501 and 2511 read "RecPass.ini"
  // out of the list's file containers, and 2501 also "RecPass.dat" and,
  // when the installation's network does not load, "RecPass.bin"; 2502 the
  // database bytes
  // of a byte array (decoded within their length and copied), 2508 the JSON
  // options, 2510 the MRZ text fields; 2503, 2509, 2514 and the broadcasts
  // keep no input. Refused: the recognitions 2504 and 2505, whose
  // parameters may name a network file ("pathDnn") that the module loads,
  // and 2506, which puts a network of the request's bytes in the place of
  // the installation's for every later recognition.
  DeclareCallable({kInitAlias, kLoadDatabase, 2503, kOptions, kFreeAlias, kCheckMrz, kReadConfiguration,
                   2514, kNewDocument, kNewPage, 12210});
}

RecPassExternal::~RecPassExternal() = default;

int RecPassExternal::process(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char** outputText) {
  try {
    return dispatch(command, input, json, output, outputText);
  } catch (const std::exception& e) {
    logLine(common::log::level::Error, "command " + std::to_string(command) + " failed: " + e.what());
    return recpass::kRecFailed;
  }
}

int RecPassExternal::dispatch(int command, const TResultContainerList* input, const char* json,
                              TResultContainerList** output, char** outputText) {
  switch (command) {
    case kInit:
    case kInitAlias:
      return initialise(input);
    case kFree:
    case kFreeAlias:
      freeAll();
      return 0;
    case kLoadDatabase:
      return loadFromByteArray(input, false);
    case kLoadNetwork:
      return loadFromByteArray(input, true);
    case kRecognise: {
      Json::Value request;
      if (parseText(json, request) && request.isObject() && request.isMember("recpassDistortions"))
        return processDistortions(input, json, output, outputText);
      return process_RecDoc(input, json, output, false);
    }
    case kRecogniseOnce:
      return process_RecDoc(input, json, output, true);
    case kOptions:
      return setOptions(json);
    case kCheckMrz:
      return checkMrz(input);
    case kReadConfiguration:
      return init(input);
    case kNewDocument:
    case kNewPage:
      lastDocument = CandidateRecord{};
      return 0;
    default:
      return 1;
  }
}

int32_t RecPassExternal::initialise(const TResultContainerList* input) {
  const int32_t result = init(input);
  if (result != 0) return result;
  auto& storage = mainFilter.storage();
  if (storage.mainDocuments.empty() && storage.childDocuments.empty()) {
    const char* data = nullptr;
    size_t length = 0;
    std::string bytes;
    getConfigFileWithUpdate(input, "RecPass.dat", &data, &length, bytes);
    if (data != nullptr && length != 0) {
      if (loadDatabase(reinterpret_cast<const uint8_t*>(data), length) == 0)
        logLine(common::log::level::Error, "\"RecPass.dat\" holds no document that could be loaded");
    } else {
      logLine(common::log::level::Warning, "\"RecPass.dat\" was not found: no document type can be recognised");
    }
  }
  if (network.ready) return 0;
  if (!defaultNetworkTried) {
    nuvex::initDnnHolderSync(network);
    defaultNetworkTried = true;
    if (network.ready) return 0;
  }
  std::string text;
  readConfigFileText(input, "RecPass.bin", text);
  if (!text.empty()) nuvex::initDnnHolderFromData(network, text);
  if (!network.ready) logLine(common::log::level::Warning, "no document-type network: its step is skipped");
  return 0;
}

int32_t RecPassExternal::loadFromByteArray(const TResultContainerList* input, bool isNetwork) {
  const TResultContainer* c = firstOfType(input, kByteArray);
  if (c == nullptr || c->buffer == nullptr || c->buf_length == 0) return recpass::kRecFailed;
  if (isNetwork) {
    nuvex::initDnnHolderFromData(network, std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length));
    return 0;
  }
  loadDatabase(c->buffer, c->buf_length);
  return 0;
}

int32_t RecPassExternal::setOptions(const char* json) {
  Json::Value options;
  if (!parseText(json, options) || !options.isObject()) return 0;
  if (std::as_const(options)["rotate180"].isBool()) rotate180 = std::as_const(options)["rotate180"].asBool();
  if (options.isMember("docId") && std::as_const(options)["filterMask"].isString() &&
      !std::as_const(options)["filterMask"].asString().empty() && std::as_const(options)["docId"].isNumeric())
    maskFilter.addMask(static_cast<int32_t>(std::as_const(options)["docId"].asInt64()),
                       std::as_const(options)["filterMask"].asString());
  return 0;
}

int32_t RecPassExternal::checkMrz(const TResultContainerList* input) {
  std::vector<int32_t> candidates = mainFilter.storage().mainDocuments;
  std::string state = "!!!", code;
  if (firstOfType(input, kMrz) != nullptr) {
    state = mrzField(input, 1);
    code = mrzField(input, 0);
    if (state.empty()) state = code.empty() ? "!!!" : "===";
  }
  candidates = textClassFilter.storage().filterByCountryCodes(candidates, {state}, true);
  candidates = textClassFilter.storage().filterByDocumentCode(candidates, code);
  return candidates.empty() ? recpass::kRecFailed : 0;
}

int32_t RecPassExternal::switchNetwork(const Json::Value& request) {
  const Json::Value& recpass = request.isObject() ? request["processParam"]["recpass"] : Json::Value();
  std::string path = recpass.isObject() && recpass["pathDnn"].isString() ? recpass["pathDnn"].asString() : "";
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path == networkPath) return 0;
  common::log::function_scope fs_("RecPassExternal::process_RecDoc");
  std::string bytes;
  if (!path.empty()) {
    // A request, the host's or a custom one, names a network only among the
    // data files: a name below the data folders, which the installation's
    // settings give (the data-file look-up judges a custom request's names
    // by the same rule).
    if (!common::resources::isNameBelowDataFolders(path)) {
      fs_.log(common::log::level::Error, "dnn file absent: {} (only names inside the data folders are accepted)", path);
      return 1;
    }
    readFileFromResources(path, bytes);
    if (bytes.empty()) {
      fs_.log(common::log::level::Error, "dnn file absent: {}", path);
      return 1;
    }
  }
  nuvex::DnnHolderOps::release(network);
  if (!path.empty()) {
    nuvex::initDnnHolderFromData(network, bytes);
  } else if (!defaultNetworkTried) {
    nuvex::initDnnHolderSync(network);
    defaultNetworkTried = true;
  }
  if (path.empty() && !network.ready) {
    // Back to no named network: recognition goes on without the network
    // step rather than refusing every later request.
    networkPath.clear();
    fs_.log(common::log::level::Warning, "no document-type network: its step is skipped");
    return 0;
  }
  if (network.ready) {
    networkPath = path;
    fs_.log("Initialize dnn from path: \"" + path + "\"");
    return 0;
  }
  fs_.log(common::log::level::Error, "Error initialize dnn from path: \"" + path + "\"");
  networkPath = "wrong path";
  return 1;
}

int32_t RecPassExternal::recognisePage(const TResultContainerList* page, const Json::Value& request,
                                       common::container::RclHolder& out, bool noSecondAttempt, uint32_t pageIndex) {
  RecognitionRequest r = recpass::buildRecognitionRequest(page, request);
  if (firstOfType(page, kMainDocumentInfo) != nullptr || r.codeCountry != lastRequest.codeCountry ||
      r.codeDoc != lastRequest.codeDoc) {
    lastDocument = CandidateRecord{};
    lastRequest = RecognitionRequest{};
  }
  int32_t requested = 0;
  if (request.isObject() && request["recpassParam"].isObject() && request["recpassParam"]["docID"].isNumeric())
    requested = static_cast<int32_t>(request["recpassParam"]["docID"].asInt64());
  std::vector<CandidateRecord> candidates;
  RecognitionRequest attempt = r;
  int32_t result = recognize(page, attempt, requested, candidates, 5);
  if (result == recpass::kRecNoCandidate && !noSecondAttempt && lastDocument.id != 0) {
    lastDocument = CandidateRecord{};
    attempt = r;
    result = recognize(page, attempt, requested, candidates, 5);
  }
  if (candidates.empty()) return result;
  lastRequest = r;
  lastDocument = candidates.front();
  uint32_t listIndex = 0;
  if (const TResultContainer* raw = firstOfType(page, kRawImage)) listIndex = raw->list_idx;

  TOneCandidate chosen{};
  chosen.ID = lastDocument.id;
  chosen.P = lastDocument.probability;
  chosen.Rotated180 = static_cast<uint16_t>(lastDocument.rotated);
  TResultContainer c{};
  c.result_type = kChosenCandidate;
  c.buf_length = sizeof chosen;
  c.buffer = reinterpret_cast<uint8_t*>(&chosen);
  c.list_idx = listIndex;
  c.page_idx = pageIndex;
  out.addCopy(c);
  const int32_t format = textClassFilter.storage().getDocIdType(lastDocument.id);
  if (format != -1) rclhelp::setDocFormat(out, format);

  TOneCandidate* records = results::NewArray<TOneCandidate>(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    records[i] = TOneCandidate{};
    records[i].ID = candidates[i].id;
    records[i].P = candidates[i].probability;
    records[i].Rotated180 = static_cast<uint16_t>(candidates[i].rotated);
  }
  TCandidatesList list{static_cast<uint32_t>(result), static_cast<uint32_t>(candidates.size()), records};
  TResultContainer l{};
  l.result_type = kCandidates;
  l.buf_length = sizeof list;
  l.buffer = reinterpret_cast<uint8_t*>(&list);
  l.list_idx = listIndex;
  l.page_idx = pageIndex;
  out.addCopy(l);
  results::DeleteArray(records);
  return result;
}

int32_t RecPassExternal::process_RecDoc(const TResultContainerList* input, const char* json,
                                        TResultContainerList** output, bool noSecondAttempt) {
  output_.clear();
  if (output != nullptr) *output = &output_.list();
  common::container::RclHolder in;
  in.addReferencesFromList(input);
  const Json::Value request = rclhelp::getProcessParams(in, json);
  if (switchNetwork(request) != 0) return 1;

  // Expected documents named by the request.
  if (request.isObject() && firstOfType(input, kMainDocumentInfo) == nullptr) {
    const std::vector<int32_t> ids = ProcessParams(request).documentIdList;
    if (!ids.empty()) rclhelp::addMainDocumentInfo(ids, in);
  }
  common::container::RclHolder infos, rest;
  for (TResultContainer* c : in.getAll()) (c->result_type == kMainDocumentInfo ? infos : rest).add(*c);
  struct Page {
    uint32_t index;
    std::shared_ptr<common::container::RclHolder> containers;
    bool done = false;
  };
  std::vector<Page> pages;
  for (const auto& holder : common::container::splitRclByPagesOfList(rest)) {
    if (holder->findByType(kRawImage).empty()) continue;
    pages.push_back({holder->getAll().front()->page_idx, holder});
  }
  if (pages.empty()) return 0;
  if (pages.size() >= 2)
    if (const TResultContainer* mrz = firstOfType(input, kMrz); mrz != nullptr && mrz->page_idx != 0)
      for (size_t i = 1; i < pages.size(); ++i)
        if (pages[i].index == mrz->page_idx) {
          std::swap(pages[0], pages[i]);
          break;
        }

  int32_t result = 0;
  int32_t mainDocument = 0;
  bool restart = false, restarted = false;
  common::container::RclHolder childList;
  for (size_t i = 0; i < pages.size(); ++i) {
    Page& page = pages[i];
    if (page.done) continue;
    common::container::RclHolder pageInput;
    for (TResultContainer* c : page.containers->getAll())
      if (c->result_type != kMainDocumentInfo) pageInput.add(*c);
    if (childList.list().Count != 0)
      pageInput.addReferencesFromList(&childList.list());
    else
      pageInput.addReferencesFromList(&infos.list());
    common::container::RclHolder pageOutput;
    result = recognisePage(&pageInput.list(), request, pageOutput, noSecondAttempt, page.index);
    const bool produced = !pageOutput.findByType(kChosenCandidate).empty();
    if (produced) {
      pageOutput.setPageIndex(page.index);
      output_.addCopiesFromList(&pageOutput.list());
    }
    if (produced && pages.size() >= 2) {
      if (mainDocument == 0) {
        const auto* chosen = reinterpret_cast<const TOneCandidate*>(pageOutput.findByType(kChosenCandidate)[0]->buffer);
        mainDocument = chosen->ID;
        restart = i != 0;
        Json::Value description;
        getDocumentDescriptionJsonById(mainDocument, description);
        std::vector<int32_t> children;
        rclhelp::getChildDocumentIds(description, children);
        page.done = true;
        if (children.empty()) break;
        rclhelp::addMainDocumentInfo(children, childList);
        rclhelp::updateMainDocumentInfoPages(&childList.list(), &output_.list());
      } else {
        rclhelp::updateMainDocumentInfoPages(&childList.list(), &output_.list());
        page.done = true;
        if (rclhelp::getMainDocumentIdsWithoutPage(&childList.list()).empty()) break;
      }
    }
    if (i + 1 == pages.size() && restart && produced && !restarted) {
      restarted = true;
      i = static_cast<size_t>(-1);
    }
  }
  if (output != nullptr) *output = &output_.list();
  return result;
}

// The distortion test mode: the same input recognised once per distortion of
// its images; the answer of the first distortion is the mode's answer.
int32_t RecPassExternal::processDistortions(const TResultContainerList* input, const char* json,
                                            TResultContainerList** output, char** outputText) {
  common::log::function_scope fs_("RecPassExternal::processDistortions");
  distortionOutput_.clear();
  distortionText_.clear();
  if (outputText != nullptr) *outputText = nullptr;
  Json::Value request;
  parseText(json, request);
  Json::Value distortions;
  if (request.isObject() && std::as_const(request)["recpassDistortions"].isArray() &&
      !std::as_const(request)["recpassDistortions"].empty()) {
    distortions = std::as_const(request)["recpassDistortions"];
  } else {
    std::string text;
    readConfigFileText(input, "DistortionParams.json", text);
    Json::Value file;
    if (!text.empty() && parseJsonBuffer(text.data(), text.size(), file) == 0 && file.isObject() &&
        file.isMember("recpassDistortions"))
      distortions = std::as_const(file)["recpassDistortions"];
  }
  if (!distortions.isArray()) {
    logLine(common::log::level::Warning, "no distortion list in the request or in \"DistortionParams.json\"");
    return 1;
  }
  const bool hasMrz = firstOfType(input, kMrz) != nullptr;
  const Json::Value& docIdValue = request.isObject() ? std::as_const(request)["docId"] : Json::Value();
  const int64_t expected = docIdValue.isNumeric() ? docIdValue.asInt64() : 0;
  Json::Value stat(Json::arrayValue);
  int32_t result = 0;
  for (Json::Value distortion : distortions) {
    if (!distortion.isObject()) distortion = Json::Value(Json::objectValue);
    if (hasMrz) distortion["turn"] = 0;
    common::container::RclHolder distorted;
    const int32_t applied = recpass::applyImageDistortion(distortion, input, distorted);
    if (applied != 0) {
      fs_.log(common::log::level::Error, "a distortion could not be applied: {}", applied);
      if (output != nullptr) *output = &distortionOutput_.list();
      return applied;
    }
    TResultContainerList* recognised = nullptr;
    const int32_t answer = process_RecDoc(&distorted.list(), json, &recognised, false);
    if (distortionOutput_.list().Count == 0) {
      result = answer;
      distortionOutput_.addCopiesFromList(&output_.list());
    }
    distortion["prob"] = rclhelp::getMinCandidateProbability(&output_.list());
    const int32_t found = rclhelp::getFirstChosenDocumentId(output_);
    distortion["res"] = expected != 0 && expected == found;
    stat.append(distortion);
  }
  if (output != nullptr) *output = &distortionOutput_.list();
  if (outputText != nullptr) {
    Json::Value text(Json::objectValue);
    text["stat"] = stat;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    distortionText_ = Json::writeString(writer, text);
    *outputText = distortionText_.data();
  }
  // The undistorted input is read only for an empty distortion list: a list
  // whose distortions all recognised nothing keeps that answer (and its
  // statistics) rather than being replaced by a reading no distortion made.
  if (distortions.empty()) return process_RecDoc(input, json, output, false);
  return result;
}
