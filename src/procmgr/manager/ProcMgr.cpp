#include "procmgr/manager/ProcMgr.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <json/reader.h>

#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "common/threads/TaskThreadPool.h"
#include "common/log/writers.h"
#include "common/resources/DataFiles.h"
#include "common/resources/DatabaseUpdate.h"
#include "common/resources/ResourceStore.h"
#include "modularity/ModuleOrchestrator.h"
#include "common/images/device_image_correction.h"
#include "common/images/raw_image_geometry.h"
#include "dochelpers/orientation/result_rotation.h"
#include "procmgr/images_result.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ImageGeometry.h"
#include "procmgr/manager/RequestContainers.h"
#include "procmgr/manager/ResponseParts.h"
#include "procmgr/helpers/labelme.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/held_request_containers.h"
#include "results/json/transaction_info.h"
#include "results/records/device_type_records.h"
#include "procmgr/container_helpers.h"
#include "procmgr/manager/ChipKeys.h"
#include "procmgr/manager/HolderPasses.h"
#include "procmgr/manager/InstantML.h"
#include "procmgr/manager/ProcMgrCommands.h"
#include "procmgr/manager/RequestData.h"
#include "procmgr/manager/RequestPreparation.h"
#include "procmgr/manager/RequestTextMembers.h"
#include "procmgr/manager/ScenarioParams.h"
#include "procmgr/manager/SessionLogFolder.h"
#include "procmgr/scenario/AuthParams.h"
#include "procmgr/scenario/Scenario.h"
#include "results/text_values.h"

namespace procmgr {

namespace {

constexpr uint32_t kRawImage = 1, kRawUncropped = 16, kChipSession = 48, kChipDtc = 109, kDocPosition = 85,
                   kImageInputParam = 111, kChipBinary = 104;
constexpr uint32_t kUv = 128, kIrFull = 24;
constexpr uint64_t kSessionLogLimit = 0xA00000;

Json::Value parseRequest(const std::string& text) {
  Json::Value value;
  if (text.empty()) return value;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return Json::Value();
  return value;
}

const Json::Value& paramOf(const Json::Value& request) {
  if (!request.isObject()) return Json::Value::nullSingleton();
  return request["processParam"];
}

bool boolOf(const Json::Value& object, const char* key, bool fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isBool()) return fallback;
  return object[key].asBool();
}

std::vector<uint32_t> kChipTypes() { return {101, 102, 103, 104, 105, 48, 109}; }

// Per thread, whether the innermost request the manager runs was called
// with its caller's word that it carries only what the library built.
thread_local bool t_ownRequest = false;

struct OwnRequest {
  explicit OwnRequest(bool own) : previous(t_ownRequest) { t_ownRequest = own; }
  ~OwnRequest() { t_ownRequest = previous; }
  const bool previous;
};

// Valid UTF-8 as it is; any other text read as Latin-1 (the local code page
// of hosts that hand such text) and converted.
std::string toUtf8(const std::string& text) {
  size_t i = 0;
  bool valid = true;
  while (i < text.size() && valid) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) valid = false;
    for (size_t k = 1; valid && k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) valid = false;
    i += n == 0 ? 1 : n;
  }
  if (valid) return text;
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A flag of the request's "processParam" as the container reader reads it:
// true only for a boolean true.
bool processParamFlag(const Json::Value& request, const char* name) {
  const Json::Value& param = request["processParam"];
  return param.isObject() && param[name].isBool() && param[name].asBool();
}

}  // namespace

void PreparedRequest::rewrite() { text = request.isNull() ? std::string() : rclhelp::jsonToCompactString(request); }

// The whole range 12100-12129: 12100 finishes the processing side's
// initialisation, so it is answered too although the built-in module table
// starts this module's range at 12101 (the registrar logs the difference).
ProcMgr::ProcMgr(common::modularity::ModuleOrchestrator* orchestrator)
    : IProcessFunction({205, 206, 12100, 12101, 12102, 12103, 12104, 12105, 12106, 12107, 12108, 12109, 12110, 12111,
                        12112, 12113, 12114, 12115, 12116, 12117, 12118, 12119, 12120, 12121, 12122, 12123, 12124,
                        12125, 12126, 12127, 12128, 12129}),
      orchestrator_(orchestrator) {
  using moduleprocessgl::CommandData;
  // The back-end data, the package to reprocess and the message to decrypt
  // are bytes whose length the parameters give.
  for (int32_t command : {12121, 12123, 12126}) DeclareData(command, CommandData::Bytes, CommandData::List);
  // Callable with data read from a JSON text: the commands prepare the
  // request's containers (the payloads the container-list reader builds) and
  // its text as JSON parameters and hand them on to the scenario manager and
  // the modules, answering with a list or nothing. Whatever the manager hands
  // on while it runs such a request is made of the request's data
  // (servingRequestData): it declares nothing for it, so that a command that
  // may not take such data refuses it: the start-up (12100) and the resource update
  // (12103) start the modules, and 12107 releases them, without the
  // request's list and text; the start-up takes its database folder
  // (processParam.dbPath) only inside the folders the host allows and hands
  // its "rfid" member to nobody.
  // Refused: 12115 hands the text to the chip options command, which takes
  // the certificate folders it names; 12117 and 12124 answer through the
  // text slot alone (2 without one);
  // 12121 and 12123 read bytes at the input pointer (12123 answers through
  // the text slot too), as 12126 does, which the custom request serves with
  // bytes of its own; 12129 hands the text to the reader's retrieval, which
  // reads the issuers' certificates from the folder it names.
  DeclareCallable({12100, 12101, 12102, 12103, 12104, 12105, 12106, 12107, 12108, 12109, 12110, 12111, 12112,
                   12113, 12114, 12116, 12118, 12119, 12120, 12122, 12125, 12127, 12128});
  documentWatch_.Reset();
  chipWatch_.Reset();
  newGuid(transactionId_);
}

ProcMgr::~ProcMgr() {
  // The information worker uses the members below the pool: it ends first.
  infoPool_.reset();
}

std::string ProcMgr::transactionId() const { return guidToString(transactionId_); }

bool servingRequestData() { return common::threads::RequestScope::Active() && !t_ownRequest; }

int ProcMgr::Call(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                  char** outputText) {
  // The lists and texts of a request from the host's request are made of
  // its data (its containers, its text written again, members taken out):
  // the manager declares nothing for them, and a command that may not take
  // such data refuses them. A call with neither list nor text hands on
  // nothing of it; a request of the library's own, only what it built.
  if (!servingRequestData() || (input == nullptr && json == nullptr))
    return CallWithOwnData(command, input, json, output, outputText);
  auto& o = orchestrator_ != nullptr ? *orchestrator_ : common::modularity::ModuleOrchestrator::Instance();
  return o.Call(command, input, json, output, outputText);
}

int ProcMgr::CallWithOwnData(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char** outputText) {
  auto& o = orchestrator_ != nullptr ? *orchestrator_ : common::modularity::ModuleOrchestrator::Instance();
  return o.CallWithOwnData(command, input, json, output, outputText);
}

int ProcMgr::CallHolder(int command, RclHolder& input, const std::string& json, TResultContainerList** output,
                        char** outputText) {
  return Call(command, &input.list(), json.empty() ? nullptr : json.c_str(), output, outputText);
}

int ProcMgr::CallSelf(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                      char** outputText) {
  const Json::Value kept = response_;
  // The running request may already have handed its answer text out: the
  // inner request writes its own, and the running one gets its text back
  // in the same buffer.
  std::string keptText;
  keptText.swap(responseText_);
  const int result = Call(command, input, json, output, outputText);
  // The inner answer text lives in the buffer handed back below: the
  // caller gets a copy that stays until the next inner call.
  if (outputText != nullptr && *outputText != nullptr) {
    innerAnswer_ = *outputText;
    *outputText = innerAnswer_.data();
  }
  response_ = kept;
  responseText_.swap(keptText);
  return result;
}

int ProcMgr::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                     char** outputText) {
  {
    auto session = common::log::get_buffered_writer();
    std::string text;
    session->get_text(text);
    if (text.size() > kSessionLogLimit) session->clear();
  }
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::process");
  // Within a host's request the manager serves that request's data, unless
  // its caller declared that the call carries only what the library built.
  const OwnRequest own(common::threads::RequestScope::CalledWithOwnData());
  PreparedRequest r;
  try {
    prepareUnlocked(r, command, input, json);
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "request not prepared: {}", e.what());
    r.request = Json::Value();
    r.text.clear();
  }
  if (command == kModulesInit) return 0;
  // The information query has its own lock, not the request lock.
  // The scenario manager's information query reads only the holder it is
  // handed: a host's request text does not go on to it.
  if (command == ePC_ProcMgr_GetInfo)
    return process_GetInfo(servingRequestData() ? std::string() : r.text, r.request, outputText);
  std::lock_guard<std::recursive_mutex> lock(requestLock_);
  r.output = output != nullptr ? output : &r.privateOutput;
  r.outputText = outputText != nullptr ? outputText : &r.privateText;
  int result = 0;
  r.copiesAtStart = ContainerDeepCopyCount();
  try {
    if (!prepareLocked(r, result)) return result;
    fs_.log("run command: {}", r.effectiveCommand);
    result = runRow(r);
    assemble(r);
    if (r.instantML) result = 0;
  } catch (const std::exception& e) {
    // A member of the wrong type in the request, or a failed library call:
    // the caller still gets a valid answer.
    fs_.log(common::log::level::Error, "command {} failed: {}", command, e.what());
    response_ = Json::Value(Json::objectValue);
    response_["ProcessingFinished"] = 0;
    handBack(r);
    result = 2;
  }
  return result;
}

void ProcMgr::prepareUnlocked(PreparedRequest& r, int command, const TResultContainerList* input, const char* json) {
  r.command = r.effectiveCommand = command;
  r.input = input;
  r.held = HeldRequestContainers::Of(json, input);
  r.json = json != nullptr ? json : "";
  // The input list holds the text's containers: the data members are cut
  // from the text before it is parsed (read from the whole text only if
  // they are still wanted, see prepareLocked).
  std::optional<std::string> withoutData;
  if (r.held != nullptr && command != kModulesInit && command != ePC_ProcMgr_GetInfo)
    withoutData = requestTextWithoutDataMembers(r.json);
  if (withoutData) {
    r.text = std::move(*withoutData);
    r.request = parseRequest(r.text);
    r.dataLeftOut = r.request.isObject();
  }
  if (!r.dataLeftOut) {
    r.text = r.json;
    r.request = parseRequest(r.text);
  }
  // Every read of the processing parameters takes the members of an object:
  // a processParam of another kind is left out, as an absent one.
  if (r.request.isObject() && r.request.isMember("processParam") &&
      !std::as_const(r.request)["processParam"].isObject() && !std::as_const(r.request)["processParam"].isNull()) {
    fs_log_info("processParam is not an object; left out");
    r.request.removeMember("processParam");
    r.rewrite();
  }
  if (mergeCustomParams(r.request, paramDefaults_)) r.rewrite();
}

void ProcMgr::handBack(PreparedRequest& r) {
  responseText_ = rclhelp::jsonToCompactString(response_);
  if (r.outputText != nullptr) *r.outputText = responseText_.data();
}

bool ProcMgr::prepareLocked(PreparedRequest& r, int& result) {
  const int32_t command = r.command;
  r.processingCommand = command == ePC_ProcMgr_ProcessFrame || command == ePC_ProcMgr_ProcessFrameAsIs ||
                        command == ePC_ProcMgr_ProcessImage;
  if (command == ePC_ProcMgr_StartNewDocument) sessionLogFolder_.clear();
  if (r.processingCommand && paramOf(r.request).isObject() && paramOf(r.request).isMember("instantML")) {
    r.instantML = true;
    const bool accepted = setupInstantML(r.request, InstantMLSettings::fromConfig(config_), [this] {
      Call(kDefaultStartNewDocument, nullptr, nullptr, nullptr, nullptr);
    });
    if (!accepted) {
      response_ = Json::Value(Json::objectValue);
      response_["ProcessingFinished"] = 1;
      handBack(r);
      result = 5;
      return false;
    }
    r.effectiveCommand = ePC_ProcMgr_ProcessImage;
    r.rewrite();
  }
  if (!r.text.empty()) common::log::get_logger()->depersonalize = boolOf(paramOf(r.request), "depersonalizeLog", true);
  r.scenarioId = scenario::getRequestScenario(r.request);
  // The new document reads only the request's parameters: it gets them
  // without the input data, which it would otherwise parse once more.
  const auto startNewDocument = [&] {
    const std::string text = r.request.isObject() ? requestTextWithoutData(r.request) : r.json;
    CallSelf(ePC_ProcMgr_StartNewDocument, nullptr, text.empty() ? nullptr : text.c_str(), nullptr, nullptr);
  };
  if (r.effectiveCommand == ePC_ProcMgr_ProcessImage) {
    startNewDocument();
  } else if (r.effectiveCommand == ePC_ProcMgr_ProcessRfid) {
    if (r.scenarioId == 28) startNewDocument();
    chipWatch_.Reset();
    chipWatch_.Start();
  }
  if (r.processingCommand) {
    if (!documentWatch_.running()) documentWatch_.Start();
    ++frameCounter_;
    if (r.request.isObject() && !r.request.empty() && paramOf(r.request).isObject())
      normalizeAuthParams(r.request["processParam"]);
  }
  response_ = Json::Value(Json::objectValue);
  response_["ProcessingFinished"] = r.effectiveCommand == ePC_ProcMgr_ProcessImage ? 1 : 0;
  handBack(r);
  if (r.request.isObject()) {
    r.request["trans_id"] = guidToString(transactionId_);
    if (!std::as_const(r.request)["tag"].isString())
      r.request["tag"] = transactionOpen_ ? Json::Value(tag_) : std::as_const(r.request)["trans_id"];
    if (command == ePC_ProcMgr_ProcessFrame || command == ePC_ProcMgr_ProcessFrameAsIs ||
        command == ePC_ProcMgr_ProcessImage)
      if (std::as_const(r.request)["tag"].isString()) tag_ = std::as_const(r.request)["tag"].asString();
  }
  const Json::Value& param = paramOf(r.request);
  if (param.isObject() && param.isMember("reprocData")) reprocData_ = rclhelp::jsonToCompactString(param["reprocData"]);
  if (r.effectiveCommand == ePC_ProcMgr_ProcessImage) {
    if (r.scenarioId == 23) r.effectiveCommand = ePC_ProcMgr_GenerateCAKeys;
    if (r.scenarioId == 24) r.effectiveCommand = ePC_ProcMgr_GenerateAAChallenge;
  }
  if (r.effectiveCommand == ePC_ProcMgr_ProcessFrame && r.scenarioId == 18) {
    result = 0;
    return false;
  }
  const int32_t e = r.effectiveCommand;
  const bool ownInput = e == ePC_ProcMgr_AddDataToPackage || e == ePC_ProcMgr_ReprocessPackage ||
                        e == ePC_ProcMgr_DecryptData || e == ePC_ProcMgr_GenerateCAKeys ||
                        e == ePC_ProcMgr_GenerateAAChallenge;
  // The input list holds the containers the request's data members decode
  // to, read by the caller from this very text with the same flags: they are
  // not decoded again, and the request is written without them.
  if (r.held != nullptr && !ownInput && e != ePC_ProcMgr_StartNewDocument && r.request.isObject() &&
      processParamFlag(r.request, "useFaceApi") == r.held->useFaceApi &&
      processParamFlag(r.request, "uvTorchPresent") == r.held->uvTorchPresent) {
    for (const char* member : kRequestDataMembers) r.request.removeMember(member);
    r.containersHeld = true;
  } else if (r.dataLeftOut) {
    // The command reads the data members after all: they come from the
    // whole text, as a parse of the whole text would have given them.
    const Json::Value whole = parseRequest(r.json);
    if (whole.isObject() && r.request.isObject())
      for (const char* member : kRequestDataMembers)
        if (whole.isMember(member)) r.request[member] = whole[member];
  }
  r.dataLeftOut = false;
  r.rewrite();
  if (!ownInput) r.holder.addReferencesFromList(r.input);
  if (!boolOf(paramOf(r.request), "respectImageInputParam", true)) {
    fs_log_info("respectImageInputParam is false; removing parameters from input");
    r.holder.removeByType(kImageInputParam);
    r.request.removeMember("imageInputParam");
    r.rewrite();
  }
  if (r.scenarioId == 18 && (r.holder.hasRawImageOfLight(kUv) || r.holder.hasRawImageOfLight(kIrFull))) {
    r.request["processParam"]["scenario"] = "Locate";
    r.request["processParam"]["alreadyCropped"] = true;
    r.rewrite();
  }
  if (e != ePC_ProcMgr_StartNewDocument && e != ePC_ProcMgr_ReprocessPackage) {
    fs_log_info("procmgr::json::parseRequestData start");
    parseRequestData(r.command, r.text, r.request, r.holder, r.decrypted, ServiceSettings::fromConfig(config_),
                     r.containersHeld);
    if (r.holder.list().Count != 0) {
      CallHolder(kDescriptionsFromContainers, r.holder, std::string(), nullptr, nullptr);
      if (!boolOf(rclhelp::jsonValueByPath(r.request, "processParam|backendProcessing"), "quickReprocess", false))
        keepSourceContainers(r.holder);
    }
    fs_log_info("procmgr::json::parseRequestData stop");
    if (transactionOpen_ && r.request.isObject()) {
      Json::Value& p = rclhelp::jsonObjectMember(r.request, "processParam");
      Json::Value& backend = rclhelp::jsonObjectMember(p, "backendProcessing");
      Json::Value& d = rclhelp::jsonObjectMember(backend, "makeDataForPackage");
      p["returnUncroppedImage"] = boolOf(d, "uncroppedImage", true);
      for (const char* key : {"holo", "ovi", "mli", "rfidSession"})
        if (!std::as_const(d)[key].isBool()) d[key] = true;
    }
    if (e == ePC_ProcMgr_FinalizePackage &&
        boolOf(rclhelp::jsonValueByPath(r.request, "processParam|backendProcessing|makeDataForPackage"), "forceCapture",
               false)) {
      Json::Value& data = rclhelp::jsonObjectMember(r.request, "dataForPackage");
      data["uncroppedImage"] = false;
      data["rfidSession"] = false;
      data["imageInputParam"] = false;
      data["docLiveness"] = true;
    }
    r.rewrite();
    if (r.decrypted) {
      fs_log_info("processing decrypted results.");
      if (e != ePC_ProcMgr_ProcessImage) {
        fs_log_info("only ePC_ProcMgr_ProcessImage is supported for processing decrypted results.");
        result = 2;
        return false;
      }
    }
    normaliseRawImageColours(r.holder);
    if (boolOf(paramOf(r.request), "alreadyCropped", false)) r.holder.removeByType(kDocPosition);
    addRequestBarcodes(r.request, r.holder);
    // The MRZ-strings road reads no image: only it may come without one.
    const Json::Value& strings = paramOf(r.request)["mrzStrings"];
    const bool mrzStringsOnly = scenario::getRequestScenario(r.request) == 1 && strings.isString() &&
                                !strings.asString().empty();
    if (e == ePC_ProcMgr_ProcessImage && r.holder.list().Count == 0 && !mrzStringsOnly) {
      fs_log_info("ePC_ProcMgr_ProcessImage: Absent input images!!!");
      result = 2;
      return false;
    }
    addRequestDocumentPosition(r.request, r.holder);
  }
  r.params.parse(r.text);
  if (e != ePC_ProcMgr_GetDatabaseInfo) applyLogSettings(r);
  if (r.decrypted && paramOf(r.request).isMember("scenario")) {
    for (TResultContainer* c : r.holder.findByType(kChipBinary)) {
      if (c->buffer == nullptr) continue;
      r.request["processParam"]["scenarioPatched"] = r.params.scenario + " + rfid";
      r.rewrite();
      break;
    }
  }
  if (r.params.isOptionEnabled(3)) dumpImages(r.holder, 3, sessionLogFolder_, pageCounter_, frameCounter_);
  applyImageInput(r);
  prepareScenarioParams(e, r.holder, r.request);
  r.rewrite();
  applyHologramLight(r.holder, r.request);
  r.encryptResults = r.params.isOptionEnabled(18);
  return true;
}

void ProcMgr::fs_log_info(const std::string& text) {
  common::log::get_logger()->log("ProcMgr::process", common::log::level::Info, "{}", text);
}

void ProcMgr::extractImageInputParam(PreparedRequest& r) {
  if (extractImageInputParam(r.holder, r.request)) {
    r.params.setOptionByName("uvTorchPresent", true);
    r.params.setOptionByName("useFrameAsFilter", true);
  }
}

bool ProcMgr::extractImageInputParam(RclHolder& holder, Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::extractImageInputParam");
  fs_.log(common::log::level::Info, "searching for ZOMA_ResultType_Internal_ImageInputParam in input containers");
  const auto found = holder.findByType(kImageInputParam);
  if (found.empty() || found[0]->buffer == nullptr) {
    fs_.log(common::log::level::Info, "no ZOMA_ResultType_Internal_ImageInputParam in input containers");
    return false;
  }
  fs_.log(common::log::level::Info, "parsing imageInputParam");
  const std::string text(reinterpret_cast<const char*>(found[0]->buffer),
                         strnlen(reinterpret_cast<const char*>(found[0]->buffer), found[0]->buf_length));
  const Json::Value param = parseRequest(text);
  if (param.isNull() || (param.isObject() && param.empty())) {
    fs_.log(common::log::level::Info, "imageInputParam is empty; nothing to apply");
    return false;
  }
  fs_.log(common::log::level::Info, "applying imageInputParam");
  request["imageInputParam"] = param;
  const bool torch = boolOf(param, "uvTorchPresent", false);
  if (torch) {
    request["processParam"]["uvTorchPresent"] = true;
    request["processParam"]["useFrameAsFilter"] = true;
  }
  // The image request turns the images by the rotation again: this turn
  // back leaves them as the parameters found them.
  const int32_t rotation = param.isObject() && param["rotation"].isInt() ? param["rotation"].asInt() : 0;
  const int32_t kind = rotation == 90 || rotation == -90 ? 3 : rotation == 270 || rotation == -270 ? 1 : 0;
  if (kind != 0)
    for (TResultContainer* c : holder.findByType(kRawImage))
      if (c->buffer != nullptr) common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), kind);
  return torch;
}

void ProcMgr::applyImageInput(PreparedRequest& r) {
  Json::Value& request = r.request;
  if (!request.isObject()) request = Json::Value(Json::objectValue);
  // Reads go through a constant view so that they add no members.
  const Json::Value& view = request;
  const Json::Value& param = paramOf(request);
  // 1. Hosts whose vertical axis runs the other way.
  if (boolOf(param, "doFlipYAxis", false)) {
    MirrorRawImages(r.holder);
    fs_log_info("doFlipYAxis finished");
  }
  // 2. Image-input parameters into a container, or out of one.
  if (r.processingCommand && request.isMember("imageInputParam")) {
    if (boolOf(param, "uvTorchPresent", false) && std::as_const(request)["imageInputParam"].isObject())
      request["imageInputParam"]["uvTorchPresent"] = true;
    fs_log_info("creating container from imageInputParam in json");
    // The request's parameters replace any the caller sent as a container:
    // later readers take the first one they find.
    r.holder.removeByType(kImageInputParam);
    std::string text = rclhelp::jsonToCompactString(std::as_const(request)["imageInputParam"]);
    TResultContainer c{};
    c.result_type = kImageInputParam;
    c.buffer = reinterpret_cast<uint8_t*>(text.data());
    c.buf_length = static_cast<uint32_t>(text.size());
    r.holder.addCopy(c);
  } else if (r.effectiveCommand == ePC_ProcMgr_ProcessImage && r.holder.hasType(kImageInputParam)) {
    fs_log_info("extracting imageInputParam from a container");
    extractImageInputParam(r);
  }
  // 3.
  const int32_t R = rotationCode(view["imageInputParam"]);
  // 4.
  if (r.params.isOptionEnabled(10)) combineIrFullImages(r.holder);
  // 5. A portrait PDF page.
  const auto pdf = r.holder.findByType(46);
  if (pdf.size() == 1 && common::container::getPageIndicesOfList(r.holder.list()).size() == 1) {
    const auto [W, H] = firstRawImageSize(r.holder);
    if (H > W && r.holder.isOwned(*pdf[0])) {
      const SIZE size{W, H};
      RotateJsonRectList(pdf[0], size);
      for (TResultContainer* c : r.holder.findByType(-1))
        if (c->result_type != 97 && c->result_type != 46) RotateResultContainerCoordinates(c, 4, size);
    }
  }
  // 6. Uncropped copies.
  if (r.holder.hasType(kRawImage)) {
    const bool force = boolOf(rclhelp::jsonValueByPath(request, "processParam|backendProcessing|makeDataForPackage"),
                              "forceCapture", false);
    const bool uncropped = r.params.isOptionEnabled(13);
    const bool stamp = r.params.scenario == "RusStamp";
    const bool checkEd = r.scenarioId == 15 && boolOf(rclhelp::jsonValueByPath(request, "processParam|authParams|livenessParams"), "checkED", true);
    if ((force || uncropped || stamp || checkEd) && !r.holder.hasType(kRawUncropped)) {
      const bool deep = !view["imageInputParam"].isMember("frameLeft") || R != 0;
      std::vector<TResultContainer> images;
      for (TResultContainer* c : r.holder.findByType(kRawImage)) images.push_back(*c);
      for (TResultContainer c : images) {
        c.result_type = kRawUncropped;
        if (deep) {
          r.holder.addCopy(c);
        } else {
          c.XML_buffer = nullptr;
          r.holder.add(c);
        }
      }
    }
  }
  // 7.
  if (r.effectiveCommand == ePC_ProcMgr_ProcessImage) {
    request["processParam"]["singleImageProcess"] = true;
    applyConfigDefaults(config_, request);
    // The scenario as the request names it now: a capture of ultraviolet
    // or infrared images runs, and gets the parameters of, "Locate".
    updateScenarioParams(r.params.scenario, request);
  }
  // 8. The host's frame, turn and device. D is the device type the images
  // are taken to come from; a host record of -1 counts as none (0). The
  // record is whole whatever its container's length (8 where the main
  // library stores it, 0 from a host's JSON list).
  const auto recordedDevice = [&r] {
    for (TResultContainer* c : r.holder.findByType(82)) {
      if (c->buffer == nullptr) continue;
      int32_t value = 0;
      std::memcpy(&value, c->buffer, sizeof(value));
      return value == -1 ? 0 : value;
    }
    return 0;
  };
  std::optional<int32_t> D;
  if ((request.isMember("imageInputParam") || request.isMember("processParam")) &&
      (r.processingCommand || r.effectiveCommand == ePC_ProcMgr_ProcessPortrait)) {
    const bool frameAsFilter = boolOf(view["processParam"], "useFrameAsFilter", false);
    if (request.isMember("imageInputParam")) {
      Json::Value& input = request["imageInputParam"];
      if (input.isObject() && std::as_const(input)["resolutionType"].isInt() &&
          std::as_const(input)["resolutionType"].asInt() == 1) {
        for (TResultContainer* c : r.holder.findByType(kRawImage)) c->result_type = 23;
        deriveRawImagesFromEos({lastWidth_, lastHeight_}, r.holder);
      }
      if (r.params.scenario != "Capture" && !frameAsFilter) {
        // The uncropped copies made above share the raw images' pixels when
        // a frame came without a turn; the crop cuts the raw images in
        // place, so those copies get pixels of their own first and the
        // uncropped images handed on and returned keep the whole frame.
        detachSharedUncroppedImages(r.holder);
        CropOrigin origin;
        cropImagesByFrame(input, r.holder, r.params.isOptionEnabled(10) ? 0.2 : 0.07, origin);
        fs_log_info("crop image by frame finished");
        if (view["faceMetadata"].isArray()) {
          for (Json::Value& face : request["faceMetadata"]) {
            if (!face.isObject() || !std::as_const(face)["bounds"].isObject()) continue;
            face["bounds"]["x"] =
                static_cast<Json::Int64>(int64_t{std::as_const(face)["bounds"]["x"].asInt()} - origin.x);
            face["bounds"]["y"] =
                static_cast<Json::Int64>(int64_t{std::as_const(face)["bounds"]["y"].asInt()} - origin.y);
          }
          logFacePositions(std::as_const(request)["faceMetadata"]);
        }
        shiftBarcodeCoordinates(request, origin);
      }
    }
    if (R != 0 && !frameAsFilter) {
      if (request.isMember("faceMetadata")) {
        const auto [W, H] = firstRawImageSize(r.holder);
        turnFaceMetadata(request["faceMetadata"], R == 1 ? 8 : R == 2 ? 2 : 4, W, H);
        logFacePositions(std::as_const(request)["faceMetadata"]);
      }
      r.rewrite();
      r.json = r.text;
      for (TResultContainer* c : r.holder.findByType(kRawImage))
        if (c->buffer != nullptr) common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), R);
      fs_log_info("Rotate image finished");
      if (request.isMember("processParam")) {
        for (TResultContainer* c : r.holder.findByType(kRawUncropped))
          if (c->buffer != nullptr) common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), R);
        fs_log_info("Rotate uncropped image finished");
      }
    }
    // c. Device type.
    int32_t device = recordedDevice();
    const auto devices = r.holder.findByType(82);
    bool lookUp = devices.empty();
    if (device == 0 && !devices.empty()) {
      int32_t field52 = 0;
      if (devices[0]->buffer != nullptr)
        std::memcpy(&field52, devices[0]->buffer + offsetof(TDeviceTypeInfo, devId), sizeof(field52));
      lookUp = devices[0]->buffer == nullptr || field52 == 0;
    }
    bool skipCorrection = false;
    if (device == 0 && lookUp) {
      const Json::Value& p = view["processParam"];
      if (p["deviceType"].isInt()) device = p["deviceType"].asInt();
      if (device == 0 && p["deviceId"].isInt()) device = p["deviceId"].asInt();
      if (device == 0 && p["deviceTypeHex"].isString())
        device = static_cast<int32_t>(std::strtoul(p["deviceTypeHex"].asCString(), nullptr, 16));
      if (device == 0 && p["thirdPartyDeviceID"].isInt()) device = p["thirdPartyDeviceID"].asInt();
      if (device != 0) {
        // A whole device record: the copy and its readers take the full
        // record, and the flag is its background-compensation field.
        TDeviceTypeInfo record{};
        record.devType = static_cast<uint32_t>(device);
        record.uvBackgroundCompensated = boolOf(p, "uvBackgroundCompensated", false) ? 1 : 0;
        TResultContainer c{};
        c.result_type = 82;
        c.buffer = reinterpret_cast<uint8_t*>(&record);
        c.buf_length = sizeof(record);
        r.holder.addCopy(c);
      } else if (!p.isMember("thirdPartyDeviceID")) {
        skipCorrection = true;
      }
    }
    D = device;
    // d. Background of one reader's ultraviolet images.
    if (!skipCorrection && device == 0x10000002 && !common::images::DeviceImageCorrection::Check(&r.holder.list())) {
      common::images::DeviceImageCorrection::SubtractBackground(&r.holder.list());
      common::images::DeviceImageCorrection::BalanceChannels(&r.holder.list());
    }
    // e.
    if (r.params.isOptionEnabled(5)) dumpImages(r.holder, 4, sessionLogFolder_, pageCounter_, frameCounter_);
    // f. A new image size restarts the page.
    const auto [W, H] = firstRawImageSize(r.holder);
    if ((W != lastWidth_ || H != lastHeight_) && lastWidth_ != 0 && lastHeight_ != 0) {
      fs_log_info("image size changed, restarting page.");
      CallSelf(ePC_ProcMgr_RestartPage, nullptr, r.text.c_str(), nullptr, nullptr);
    }
    lastWidth_ = W;
    lastHeight_ = H;
  }
  // 9. Front camera.
  if (view["cameraType"].isString() && view["cameraType"].asString() == "front")
    MirrorRawImages(r.holder);
  // 10. Device types the images carry, asked for only when D is unknown:
  // the request's own device type counts, a host record of -1 does not.
  // Without the image-input block D is read from the records alone.
  const int32_t known = D.has_value() ? *D : recordedDevice();
  if (known == 0 && r.holder.hasType(kRawImage) && !boolOf(view["processParam"], "ignoreDeviceIdFromImage", false)) {
    TResultContainerList* found = nullptr;
    CallHolder(kDeviceTypesFromImages, r.holder, std::string(), &found, nullptr);
    if (found != nullptr) r.holder.addCopiesFromList(found);
  }
  r.rewrite();
}

void ProcMgr::updateScenarioParams(const std::string& scenarioName, Json::Value& request) const {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::updateScenarioParams");
  if (scenarioName.empty() || !config_.isObject() || config_.empty() || !config_.isMember("scenario")) return;
  if (paramOf(request).isObject() && paramOf(request).isMember("customParams")) return;
  const Json::Value* entry = chooseScenarioEntry(config_, scenarioName);
  if (entry == nullptr) return;
  rclhelp::mergeJson(request["processParam"], (*entry)["customParams"], true);
  fs_.log("update request for current scenario by data from db.dat");
}

void ProcMgr::applyLogSettings(PreparedRequest& r) {
  auto& logger = *common::log::get_logger();
  if (r.params.isOptionEnabled(18)) {
    Call(kLogOff, nullptr, nullptr, nullptr, nullptr);
    r.params.setOption(2, false);
    r.params.setOption(3, false);
    r.params.setOption(5, false);
    // Logging goes off, but a folder the caller named is replaced by
    // the document's own here too: no module writes where a request says.
    if (exposeSessionLogFolder(r.request, sessionLogFolder_)) r.rewrite();
    return;
  }
  const Json::Value& param = paramOf(r.request);
  if (!r.json.empty()) {
    const std::string name = param["logLevel"].isString() ? param["logLevel"].asString() : std::string();
    const int32_t level = common::log::level_from_string(name);
    logger.threshold = level;
    logger.flush_level = level;
    const bool empty = r.request.isNull() || (r.request.isObject() && r.request.empty());
    int32_t w = empty ? 0 : boolOf(param, "log", false) ? kLogOn : kLogOff;
    if (r.params.isOptionEnabled(2)) {
      Call(kLogOn, nullptr, nullptr, nullptr, nullptr);
      w = kLogOn;
    } else if (w != 0) {
      Call(w, nullptr, nullptr, nullptr, nullptr);
    }
    if (w == kLogOn) Call(kSessionLogStart, nullptr, nullptr, nullptr, nullptr);
  }
  if (sessionLogFolder_.empty() &&
      (r.params.isOptionEnabled(2) || r.params.isOptionEnabled(3) || r.params.isOptionEnabled(5) ||
       boolOf(param, "debugSaveRFIDSession", false)))
    sessionLogFolder_ = resolveSessionLogFolder(param);
  if (exposeSessionLogFolder(r.request, sessionLogFolder_)) r.rewrite();
}

int ProcMgr::runRow(PreparedRequest& r) {
  const char* P = r.text.empty() ? nullptr : r.text.c_str();
  const char* J = r.json.empty() ? nullptr : r.json.c_str();
  const TResultContainerList* in = &r.holder.list();
  switch (r.effectiveCommand) {
    case kModulesFree:
      return modulesFree();
    case ePC_ProcMgr_ProcessFrame:
      return Call(kDefaultProcessFrame, in, P, r.output, &r.moduleText);
    case ePC_ProcMgr_ProcessFrameAsIs:
      return Call(kDefaultProcessFrameAsIs, in, P, r.output, &r.moduleText);
    case ePC_ProcMgr_UpdateResources: {
      const int result = updateResources(r, r.json);
      if (status_.isObject()) rclhelp::mergeJson(response_, status_, true);
      return result;
    }
    case ePC_ProcMgr_ProcessImage:
      return processImage(r);
    case ePC_ProcMgr_StartNewDocument:
      return startNewDocument(r);
    case ePC_ProcMgr_StartNewPage:
      ++pageCounter_;
      frameCounter_ = 0;
      return Call(kDefaultStartNewPage, in, J, r.output, r.outputText);
    case ePC_ProcMgr_FreeModules: {
      Call(kChipFree, nullptr, nullptr, nullptr, nullptr);
      // Every module's release may not take a host request's data (it
      // reaches every module with them): it is made without.
      const bool direct = !servingRequestData();
      const int result = Call(kModulesFree, direct ? in : nullptr, direct ? J : nullptr, r.output, r.outputText);
      common::resources::clearCaches();
      return result;
    }
    case ePC_ProcMgr_ProcessRfid:
      return Call(kDefaultProcessRfid, in, P, r.output, &r.moduleText);
    case ePC_ProcMgr_GetDatabaseInfo:
      common::resources::fillDatabaseInfo(parseRequest(r.json), response_);
      return 0;
    case ePC_ProcMgr_RestartPage:
      frameCounter_ = 0;
      return Call(kDefaultRestartPage, in, J, r.output, r.outputText);
    case ePC_ProcMgr_ProcessPortrait:
      return Call(kDefaultProcessPortrait, in, J, r.output, &r.moduleText);
    case ePC_ProcMgr_AddUserCertificates: {
      if (!r.encryptResults) return CallHolder(kChipAddUserCertificates, r.holder, std::string(), nullptr, nullptr);
      RclHolder certificates;
      for (TResultContainer* c : r.holder.findByType(-1))
        if (c->list_idx == 1) certificates.add(*c);
      return CallHolder(kChipAddUserCertificates, certificates, std::string(), nullptr, nullptr);
    }
    case ePC_ProcMgr_ClearUserCertificates:
      return Call(kChipClearUserCertificates, nullptr, nullptr, nullptr, nullptr);
    case ePC_ProcMgr_SetRfidOptions:
      return Call(kChipSetOptions, nullptr, J, nullptr, nullptr);
    case ePC_ProcMgr_GenerateCAKeys:
    case ePC_ProcMgr_GenerateAAChallenge:
      return chipKeys(r);
    case ePC_ProcMgr_GetReprocData: {
      if (reprocData_.empty()) return 4;
      Json::Value stored = parseRequest(reprocData_);
      response_ = stored.isObject() ? stored : Json::Value(Json::objectValue);
      response_["ProcessingFinished"] = 1;
      return 0;
    }
    case ePC_ProcMgr_MdlEngageDevice:
      CallSelf(ePC_ProcMgr_StartNewPage, nullptr, nullptr, nullptr, nullptr);
      return Call(kDefaultMdlEngage, in, J, r.output, r.outputText);
    case ePC_ProcMgr_MdlRetrieveData:
      // The scenario's answer (a server retrieval's documents, or the
      // results' JSON) is merged into the response: written to the caller's
      // text, it would be replaced by the response and never reach anyone.
      return Call(kDefaultMdlRetrieve, in, J, r.output, &r.moduleText);
    case ePC_ProcMgr_FinishInit:
      return finishInitStep(r.input, J, r);
    case ePC_ProcMgr_UpdateDatabase:
      return updateDatabaseFile(J);
    case ePC_ProcMgr_RfidReprocess:
      return rfidReprocess(r);
    case ePC_ProcMgr_AddDataToPackage:
      return addDataToPackage(r.input, J);
    case ePC_ProcMgr_FinalizePackage:
      return finalizePackage(r);
    case ePC_ProcMgr_ReprocessPackage:
      return reprocessPackage(r);
    case ePC_ProcMgr_CreateEncryptionKeys:
      return createEncryptionKeys(r);
    case ePC_ProcMgr_CreateBackendTransaction:
      return createBackendTransaction(r);
    case ePC_ProcMgr_DecryptData:
      return decryptData(r);
    case ePC_ProcMgr_ClearPackage:
      resetBackendTransaction();
      return 0;
    default:
      return 1;
  }
}

int ProcMgr::processImage(PreparedRequest& r) {
  const char* P = r.text.empty() ? nullptr : r.text.c_str();
  const Json::Value& param = paramOf(r.request);
  if (r.params.scenario == "Capture") {
    outputHolder_.clear();
    for (TResultContainer* c : r.holder.findByType(kRawImage)) outputHolder_.addCopy(*c);
    RclHolder images(outputHolder_);
    rclhelp::applyJpegImageSizeMax(Json::Value(), images, outputHolder_);
    *r.output = &outputHolder_.list();
    response_["ProcessingFinished"] = 1;
    return 0;
  }
  if (r.params.scenario == "Mrz" && param["mrzStrings"].isString() && !param["mrzStrings"].asString().empty()) {
    fs_log_info("parse input mrzStrings only!");
    TResultContainerList* parsed = nullptr;
    const int first = Call(kParseMrzStrings, nullptr, P, &parsed, nullptr);
    outputHolder_.clear();
    outputHolder_.addCopiesFromList(parsed);
    int second = 0;
    if (first == 0) {
      TResultContainerList* lexical = nullptr;
      RclHolder input(outputHolder_);
      second = CallHolder(kLexicalAnalysis, input, r.text, &lexical, nullptr);
      outputHolder_.addCopiesFromList(lexical);
      // A module that does not answer the lexical command is no failure
      // of the MRZ answer.
      if (second == 1) second = 0;
    }
    *r.output = &outputHolder_.list();
    return first != 0 ? first : second;
  }
  RclHolder working;
  for (TResultContainer* c : r.holder.findByType(-1))
    if (c->result_type != kChipSession) working.add(*c);
  int result;
  if (boolOf(rclhelp::jsonValueByPath(r.request, "processParam|backendProcessing"), "quickReprocess", false)) {
    if (std::as_const(r.request)["trans_id"].isString())
      guidFromString(std::as_const(r.request)["trans_id"].asString(), transactionId_);
    result = CallHolder(kDefaultQuickReprocess, working, r.text, r.output, &r.moduleText);
  } else {
    TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_ProcessImage");
    for (TResultContainer* c : working.findByType(-1)) c->list_idx = c->page_idx;
    result = CallHolder(kDefaultProcessImage, working, r.text, r.output, &r.moduleText);
  }
  if (result == 0 && (r.holder.hasType(kChipSession) || r.holder.hasType(kChipDtc))) {
    RclHolder chip;
    chip.addReferences(r.holder.findByTypes(kChipTypes()));
    result = CallHolder(kDefaultProcessRfid, chip, r.text, r.output, &r.moduleText);
  }
  return result;
}

int ProcMgr::startNewDocument(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_StartNewDocument");
  (void)r;
  reprocData_.clear();
  frameCounter_ = pageCounter_ = 0;
  lastWidth_ = lastHeight_ = 0;
  if (!transactionOpen_) {
    newGuid(transactionId_);
    tag_.clear();
  }
  const int result = Call(kDefaultStartNewDocument, nullptr, nullptr, nullptr, nullptr);
  if (!sessionLogFolder_.empty()) response_["sessionLogFolder"] = sessionLogFolder_;
  documentWatch_.Reset();
  chipWatch_.Reset();
  return result;
}

int ProcMgr::chipKeys(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::chipKeys");
  const Json::Value& param = paramOf(r.request);
  const std::string publicKey = param["publicKey"].isString() ? param["publicKey"].asString() : std::string();
  const std::string privateKey = param["privateKey"].isString() ? param["privateKey"].asString() : std::string();
  if (publicKey.empty() || privateKey.empty()) {
    fs_.log(common::log::level::Error, "keys are not present in the request");
    return 2;
  }
  Json::Value answer;
  int32_t result;
  if (param["CAKeysRequest"].isString()) {
    fs_.log(common::log::level::Info, "generating CA keys");
    result = processCAKeysRequest(generateCAKeys(param["CAKeysRequest"].asString(), orchestrator_), answer);
  } else {
    fs_.log(common::log::level::Info, "generating AA \xd1\x81hallenge");
    result = processAAChallengeRequest(generateAAChallenge(), answer);
  }
  const bool present = answer.isObject() && !answer.empty();
  fs_.log("return code: {}, response present: {}", result, present);
  if (result != 0 || !present) {
    fs_.log("incorrect response");
    return 2;
  }
  const std::string plain = rclhelp::jsonToCompactString(answer);
  std::string encrypted;
  try {
    encrypted = encryptForPeer(plain, publicKey, privateKey);
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "response not encrypted: {}", e.what());
    return 2;
  }
  fs_.log(common::log::level::Info, "response encrypted");
  response_ = Json::Value(Json::objectValue);
  response_["plainResponse"] = answer;
  response_["encryptedResponse"] = encrypted;
  response_["ProcessingFinished"] = 1;
  return 0;
}

int ProcMgr::updateResources(PreparedRequest& r, const std::string& json) {
  if (!resourcesLoaded_) {
    status_ = Json::Value();
    RclHolder resources;
    resources.addReferencesFromList(r.input);
    std::string bytes;
    if (!resources.hasType(64)) {
      const std::string path = FilesystemUtils::ResolveDataFilePath("resource.dat");
      std::ifstream file(path, std::ios::binary);
      if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (!bytes.empty()) {
        resources.clear();
        TResultContainer c{};
        c.result_type = 64;
        c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
        c.buf_length = static_cast<uint32_t>(bytes.size());
        resources.add(c);
      }
    }
    const char* J = json.empty() ? nullptr : json.c_str();
    // The description archive and every module's start may not take a host
    // request's data (the start reaches every module with them): with such
    // a request they start as the library's own start does, from the
    // installation (the start-up's containers stay readable as data files
    // while 12100 runs).
    const bool direct = !servingRequestData();
    for (int command : {kDescriptionArchive, kModulesInit})
      Call(command, direct ? &resources.list() : nullptr, direct ? J : nullptr, nullptr, nullptr);
    Call(kChipInit, &resources.list(), J, nullptr, nullptr);
    char* text = nullptr;
    const int result = Call(kDefaultInit, &resources.list(), J, nullptr, &text);
    if (text != nullptr) status_ = parseRequest(text);
    if (result == 0) resourcesLoaded_ = true;
    outputHolder_.clear();
    CallSelf(ePC_ProcMgr_StartNewDocument, nullptr, nullptr, nullptr, nullptr);
    return result;
  }
  outputHolder_.clear();
  CallSelf(ePC_ProcMgr_StartNewDocument, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

int ProcMgr::modulesFree() {
  resetBackendTransaction();
  newGuid(transactionId_);
  endInformationWorker();
  chipVerification_ = false;
  deviceModel_.clear();
  status_ = Json::Value();
  paramDefaults_ = Json::Value();
  resourcesLoaded_ = false;
  common::resources::reset();
  return 0;
}

void ProcMgr::assemble(PreparedRequest& r) {
  const int32_t e = r.effectiveCommand;
  if (e == ePC_ProcMgr_RfidReprocess || (e >= ePC_ProcMgr_AddDataToPackage && e <= ePC_ProcMgr_ClearPackage)) {
    if (!r.answered) handBack(r);
    return;
  }
  if (e == ePC_ProcMgr_MdlEngageDevice) return;
  const Json::Value A = response_;
  Json::Value S = r.moduleText != nullptr ? parseRequest(r.moduleText) : Json::Value();
  if (S.isArray()) {
    // The scenario answers a list of parts when it adds the input hash
    // ("debugGetImageHash"): its parts are merged in order, or the result's
    // own keys and the hash would never reach the response.
    Json::Value parts(Json::objectValue);
    for (const Json::Value& part : S)
      if (part.isObject()) rclhelp::mergeJson(parts, part, true);
    S = parts;
  }
  RclHolder X(*r.output);
  if (r.params.isOptionEnabled(5) && !rclhelp::getDocumentPositions(X, 1).empty())
    dumpImages(X, 5, sessionLogFolder_, pageCounter_, frameCounter_);
  // Read without inserting: a null member here would overwrite the
  // command's own "ProcessingFinished" in the merge below.
  const Json::Value& finishedValue = S.isObject() ? std::as_const(S)["ProcessingFinished"] : Json::Value::nullSingleton();
  const int64_t finished = finishedValue.isInt64() ? finishedValue.asInt64() : 0;
  if (finished != 0 && (r.encryptResults || r.params.isOptionEnabled(20))) {
    *r.output = nullptr;
    addPackageKey(X, newPackageKey());
    buildResultPackage(X, {1, 16, 48});
    if (r.encryptResults) X.removeOtherTypes({kPackageType, kPackageKeyType});
  }
  filterOutputContainers(X, r.params);
  const Json::Value C = parseRequest(NamedContainerListToJson(X.list(), "ContainerList"));
  Json::Value I;
  if (boolOf(paramOf(r.request), "generateIssues", false) && e == ePC_ProcMgr_ProcessImage) {
    I = Json::Value(Json::objectValue);
    buildIssuesPages(C, I);
  }
  const Json::Value T = BuildTransactionInfoWithId(transactionId_, tag_, deviceModel_, sessionLogFolder_);
  if (e == kModulesFree) getDocumentsDatabaseInfo(true);
  const Json::Value L = makeSessionLogJson(e, boolOf(paramOf(r.request), "log", false));
  Json::Value E;
  if (chipWatch_.running()) chipWatch_.Stop();
  if (e == ePC_ProcMgr_ProcessImage && documentWatch_.running()) documentWatch_.Stop();
  if (documentWatch_.ElapsedMs() != 0) E["elapsedTime"] = static_cast<Json::UInt64>(documentWatch_.ElapsedMs());
  if (chipWatch_.ElapsedMs() != 0) E["elapsedTimeRFID"] = static_cast<Json::UInt64>(chipWatch_.ElapsedMs());
  if (boolOf(paramOf(r.request), "generateStatistics", false) || paramOf(r.request).isMember("generateLabelMe")) {
    Json::Value statistics(Json::objectValue);
    rclhelp::exportLabelMeDocumentPositions(r.holder, X, "labelMeDocumentPosition.json", statistics);
    rclhelp::exportLabelMeBarcodes(X, statistics);
    E["statistics"] = statistics;
  }
  if (!E.isNull()) fs_log_info("process info: " + rclhelp::jsonToCompactString(E));
  // How much the request copied (every thread of the process meanwhile).
  if (r.processingCommand)
    fs_log_info("container payloads deep-copied: " + std::to_string(ContainerDeepCopyCount() - r.copiesAtStart));
  response_ = Json::Value(Json::objectValue);
  for (const Json::Value* part : std::array<const Json::Value*, 7>{&C, &A, &S, &E, &L, &T, &I})
    if (part->isObject()) rclhelp::mergeJson(response_, *part, true);
  if (r.instantML) {
    const Json::Value& instantML = paramOf(r.request)["instantML"];
    nncheck::check(r.holder, instantML, X, response_, InstantMLSettings::fromConfig(config_));
  }
  responseText_ = toUtf8(rclhelp::jsonToCompactString(response_));
  if (r.outputText != nullptr) *r.outputText = responseText_.data();
  if (r.params.isOptionEnabled(2) && !sessionLogFolder_.empty()) {
    std::string log;
    common::log::get_buffered_writer()->get_text(log);
    writeSessionLogFile(sessionLogFolder_, "log.txt", log, true);
    writeSessionLogFile(sessionLogFolder_, "results.json", responseText_, false);
  }
  common::log::get_buffered_writer()->clear();
}

}  // namespace procmgr
