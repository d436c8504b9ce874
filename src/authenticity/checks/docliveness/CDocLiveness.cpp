#include "authenticity/checks/docliveness/CDocLiveness.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "common/log/function_scope.h"
#include "common/config/TavrinConfig.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "imseg/JsonVectors.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/json_utils.h"
#include "results/json/container_json.h"
#include "results/records/authenticity_records.h"

using common::container::RclHolder;

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The first container of the type that has a buffer.
TResultContainer* firstWithValue(RclHolder& holder, int64_t type) {
  for (TResultContainer* c : holder.findByType(type))
    if (c->buffer != nullptr && c->buf_length > 0) return c;
  return nullptr;
}

}  // namespace

CDocLiveness::CDocLiveness() : IProcessFunction({205, 206, 14801, 14802, 14803}) {
  // Callable with data read from a JSON text: the resets read nothing; the
  // check reads the page images, the Exif text (114, bytes up to their
  // length), the barcode, position, device-type and candidate records and
  // the description as the list gives them, and the text as JSON.
  DeclareCallable({14801, 14802, 14803});
  // The check (14803) answers 0 also when it checked nothing: the check
  // result in the output is the work done.
  DeclareSuccessWithOutput({14803}, {0});
  common::log::apply_debug_view_setting();
}

CDocLiveness::~CDocLiveness() = default;

void CDocLiveness::reset() {
  output.clear();
  outputText.clear();
  docLivenessNN.release();
  worldNN.release();
  docLivenessNN.loadedOnce = false;
  worldNN.loadedOnce = false;
  liveData = Json::Value();
}

bool CDocLiveness::loadLiveData() {
  std::string text;
  readConfigFileText(nullptr, "auth/dlData.dat", text);
  if (!text.empty()) {
    Json::Value value;
    if (parseJsonBuffer(text.data(), text.size(), value) == 0) liveData = value;
  }
  if (liveData.isNull() || liveData.empty()) return false;
  if (liveData.isObject() && liveData.isMember("docsList"))
    jsonToInt64Vector(std::as_const(liveData)["docsList"], docsList);
  return true;
}

void CDocLiveness::handOut(TResultContainerList** outputList, char** text) {
  if (outputList) *outputList = &output.list();
  if (text) {
    outputText = ContainerListToJson(output.list());
    *text = outputText.data();
  }
}

int CDocLiveness::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** outputList, char** text) {
  switch (command) {
    case 205:
    case 206:
    case 14801:
    case 14802:
      reset();
      return 0;
    case 14803:
      break;
    default:
      return 0;
  }
  RclHolder holder(input);
  if (holder.list().Count == 0) return 2;
  output.clear();
  outputText.clear();
  strictSecurityChecks = false;
  if (TResultContainer* c = firstWithValue(holder, 51)) {
    const auto& p1 = *reinterpret_cast<const Json::Value*>(c->buffer);
    if (p1.isObject() && p1["processParam"].isObject()) {
      const Json::Value& v = p1["processParam"]["strictSecurityChecks"];
      strictSecurityChecks = v.isBool() && v.asBool();
    }
  }
  const int32_t software = checkExifSoftware(holder);
  if (software != 0) {
    const uint16_t result = software == 238 ? 0 : (strictSecurityChecks ? 0 : 2);
    DocLiveness::addElement(output, 0, result, static_cast<uint16_t>(software), 0);
    handOut(outputList, text);
  }
  if (TResultContainer* c = firstWithValue(holder, 82)) {
    int32_t device = 0;
    std::memcpy(&device, c->buffer, std::min<size_t>(sizeof device, c->buf_length));
    if (device != -1) {
      common::log::get_logger()->log("DocLiveness", common::log::level::Info,
                                     "Document liveness background checks disabled for devices");
      return 0;
    }
  }
  const Json::Value params = rclhelp::getProcessParams(holder, json);
  DocLiveness::checkBarcodeBackground(holder, output);
  if (TResultContainer* c = firstWithValue(holder, 9)) {
    const auto ids = rclhelp::getChosenDocumentIds(holder);
    (void)c;
    if (!ids.empty() && ids.front() != 0 && !DocLiveness::hasFailedCheck(output))
      DocLiveness::checkBackground(holder, output);
  }
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value& t0 = rclhelp::jsonValueByPath(description, "document|authenticity|checkDocLivenessNN");
  bool network = t0.isBool() && t0.asBool();
  if (params.isObject() && params.isMember("processParam")) {
    bool decided = false;
    if (network) {
      const Json::Value& deep = rclhelp::jsonValueByPath(params, "processParam|authParams|livenessParams|deepAnalysis");
      if (!deep.isNull()) network = deep.isBool() ? deep.asBool() : deep.asInt() != 0;
      if (network) {
        checkByNN(holder);
        decided = true;
      }
    }
    if (!decided) {
      const Json::Value& own = params["processParam"]["checkDocLivenessNN"];
      network = own.isBool() && own.asBool();
      if (network) checkByNN(holder);
    }
  } else if (network) {
    checkByNN(holder);
  }
  if (output.list().Count > 0 && outputList) {
    const auto images = holder.findByType(1);
    if (!images.empty()) output.setPageIndex(images.front()->page_idx);
    handOut(outputList, text);
  }
  return 0;
}

int32_t CDocLiveness::checkExifSoftware(RclHolder& input) {
  common::log::function_scope fs("DocLiveness");
  if (DocLiveness::hasFailedCheck(output)) return 0;
  const auto exif = input.findByType(114);
  if (exif.empty()) {
    fs.log("Image exif container not found");
    return 0;
  }
  if ((liveData.isNull() || liveData.empty()) && !loadLiveData()) {
    fs.log("dlData.dat not found");
    return 0;
  }
  for (TResultContainer* c : exif) {
    if (c->buffer == nullptr || c->buf_length == 0) {
      fs.log("Image exif container is empty");
      continue;
    }
    Json::Value value;
    const char* bytes = reinterpret_cast<const char*>(c->buffer);
    const size_t length = strnlen(bytes, c->buf_length);
    if (parseJsonBuffer(bytes, length, value) != 0 || !value.isObject() || value.empty()) {
      fs.log("Image exif container is empty");
      continue;
    }
    const Json::Value& s = rclhelp::jsonValueByPath(value, "Exif|Image|Software|value");
    if (s.isNull() || !liveData.isObject() || !liveData.isMember("Software")) continue;
    const std::string software = upper(s.isString() ? s.asString() : rclhelp::jsonToCompactString(s));
    auto listed = [&](const char* key) {
      for (const Json::Value& entry : std::as_const(liveData)[key]) {
        if (!entry.isString()) continue;
        const std::string name = upper(entry.asString());
        if (!software.empty() && !name.empty() && software.find(name) != std::string::npos) return true;
      }
      return false;
    };
    if (listed("Software")) {
      fs.log("Fake software found: {}", software);
      return 238;
    }
    if (listed("Scanners")) {
      fs.log("Scanner software found: {}", software);
      return 2;
    }
  }
  return 0;
}

void CDocLiveness::checkByNN(RclHolder& input) {
  common::log::function_scope fs("DocLiveness::checkByNN");
  if (DocLiveness::hasFailedCheck(output)) return;
  if (input.list().Count == 0) {
    fs.log("EmptyContainer");
    return;
  }
  if (rclhelp::countPortraitGraphicRects(input) == 0) {
    fs.log("Page without portait. Exit");
    return;
  }
  if (docsList.empty() && !loadLiveData()) return;
  const auto ids = rclhelp::getChosenDocumentIds(input);
  const int64_t id = ids.empty() ? 0 : ids.front();
  const bool listed = std::find(docsList.begin(), docsList.end(), id) != docsList.end();
  nuvex::DnnHolder& net = listed ? static_cast<nuvex::DnnHolder&>(docLivenessNN) : worldNN;
  if (!net.ready && !net.loadedOnce) {
    nuvex::initDnnHolderSync(net);
    net.loadedOnce = true;
  }
  if (!net.ready) {
    fs.log("Model not initialized. Exit");
    return;
  }
  int32_t verdict = 2;
  if (listed)
    docLivenessNN.process(input, verdict);
  else
    DocLivenessWorld::process(worldNN, input, id, verdict);
  if (verdict == 0) DocLiveness::addElement(output, 0, 0, 238, 0);
}
