#include "procmgr/manager/InstantML.h"

#include <mutex>
#include <vector>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/images/dib_mat.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "datatransfer/internet/HttpRequests.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/json_utils.h"
#include "results/records/image_quality_records.h"

namespace procmgr {

namespace {

namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1, kRawUncropped = 16, kChosenType = 9, kImageQuality = 30, kDocPosition = 85;

Json::Value& member(Json::Value& object, const char* key) {
  if (!std::as_const(object)[key].isObject()) object[key] = Json::Value(Json::objectValue);
  return object[key];
}

// A process-wide network and its one load attempt.
struct NetworkSlot {
  std::mutex mutex;
  nncheck::Network network;
  bool attempted = false;
  bool ready = false;
};

NetworkSlot& electronicDevice() {
  static NetworkSlot slot;
  return slot;
}
NetworkSlot& docLiveness() {
  static NetworkSlot slot;
  return slot;
}

// The network's verdict; 2 when it is not ready after its one load attempt.
int32_t judgeWith(NetworkSlot& slot, RclHolder& holder, common::log::function_scope& fs) {
  nncheck::Network network;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.attempted) {
      slot.attempted = true;
      slot.ready = slot.network.load && slot.network.load() && slot.network.judge;
    }
    if (!slot.ready) {
      fs.log("ElectronicDeviceClassifier not initialized");
      return 2;
    }
    network = slot.network;
  }
  return network.judge(holder);
}

void setNetwork(NetworkSlot& slot, nncheck::Network network) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.network = std::move(network);
  slot.attempted = false;
  slot.ready = false;
}

// The result of the first check of the type in the first image-quality
// container; 2 when absent.
int32_t qualityCheckResult(RclHolder& output, uint32_t type) {
  const auto found = output.findByType(kImageQuality);
  if (found.empty() || found[0]->buffer == nullptr) return 2;
  const auto* checks = reinterpret_cast<const TImageQualityCheckList*>(found[0]->buffer);
  if (checks->List == nullptr) return 2;
  for (uint32_t i = 0; i < checks->Count; ++i)
    if (checks->List[i] != nullptr && checks->List[i]->type == type) return checks->List[i]->result;
  return 2;
}

bool isPresent(const Json::Value& v) { return !v.isNull(); }

}  // namespace

InstantMLSettings InstantMLSettings::fromConfig(const Json::Value& config) {
  InstantMLSettings s;
  s.service = ServiceSettings::fromConfig(config);
  if (config.isObject() && config["instantMLAuthToken"].isString()) s.authToken = config["instantMLAuthToken"].asString();
  return s;
}

bool setupInstantML(Json::Value& request, const InstantMLSettings& settings,
                    const std::function<void()>& startNewDocument) {
  Json::Value& param = member(request, "processParam");
  Json::Value& ml = member(param, "instantML");
  const std::string host = std::as_const(ml)["host"].isString() ? std::as_const(ml)["host"].asString() : std::string();
  if (!checkConnection(host, settings.service)) return false;
  if (startNewDocument) startNewDocument();
  const int32_t attribute = rclhelp::jsonToInt32(std::as_const(ml)["attribute_id"], -1);
  std::vector<int32_t> types;
  const char* scenario = nullptr;
  switch (attribute) {
    case 60:
      scenario = "DocType";
      member(request, "boundsParam")["processImageCountMax"] = 0;
      ml["imageType"] = "cropped";
      member(param, "imageQa")["colornessCheck"] = true;
      types = {1, 2, 85, 30};
      break;
    case 97:
      scenario = "Locate";
      param["returnUncroppedImage"] = true;
      member(request, "boundsParam")["processImageCountMax"] = 0;
      types = {1, 2, 85, 30};
      break;
    case 132:
    case 209:
      scenario = "FullAuth";
      ml["imageType"] = "cropped";
      param["photoReplaceForceRun"] = true;
      member(param, "authParams")["checkPhotoEmbedding"] = true;
      member(param, "imageQa")["occlusionCheck"] = true;
      types = {1, 2, 85, 20, 9, 30};
      break;
    case 203:
      scenario = "DocType";
      ml["imageType"] = "cropped";
      param["checkDocLivenessNN"] = true;
      param["processAuth"] = 2097152;
      member(param, "authParams")["checkLiveness"] = true;
      types = {1, 2, 85, 9, 30};
      break;
    default:
      return false;
  }
  Json::Value& output = param["resultTypeOutput"];
  if (!output.isArray()) output = Json::Value(Json::arrayValue);
  for (int32_t t : types) output.append(t);
  param["scenario"] = scenario;
  return true;
}

namespace nncheck {

void setElectronicDeviceClassifier(Network network) { setNetwork(electronicDevice(), std::move(network)); }
void setDocLivenessNetwork(Network network) { setNetwork(docLiveness(), std::move(network)); }

void check(RclHolder& requestHolder, const Json::Value& instantML, RclHolder& output, Json::Value& response,
           const InstantMLSettings& settings) {
  TAVRIN_FUNCTION_SCOPE_NAMED("nncheck::check");
  const Json::Value& ml = instantML.isObject() ? instantML : Json::Value::nullSingleton();
  const int32_t attribute = rclhelp::jsonToInt32(ml["attribute_id"], -1);
  const int32_t needResult = isPresent(ml["needResult"]) ? rclhelp::jsonToInt32(ml["needResult"], 1) : 1;
  fs_.log("attribute_id: {}, needResult: {}", attribute, needResult);
  int32_t finished = 0;
  if (output.hasType(kDocPosition) && rclhelp::isImageFocusPassed(output)) {
    int32_t K = 2;
    switch (attribute) {
      case 60:
        K = qualityCheckResult(output, 3);
        fs_.log("Colorness result: {}", K);
        break;
      case 97:
        K = judgeWith(electronicDevice(), requestHolder, fs_);
        break;
      case 132:
      case 209: {
        const Json::Value& n =
            rclhelp::jsonValueByPath(response, "ContainerList|List|result_type=20|AuthenticityCheckList|List|Type=512|Result");
        int32_t N = n.isNull() ? 2 : rclhelp::jsonToInt32(n, 2);
        if (needResult == 0 && !n.isNull() &&
            rclhelp::jsonValueByPath(response, "ContainerList|List|result_type=20|AuthenticityCheckList|List|Type=512|"
                                               "List|ElementDiagnose=82")
                .isNull())
          N = 2;
        const int32_t Q = qualityCheckResult(output, 10);
        K = needResult == 0 && Q == 0 && N == 1 ? 0 : N;
        break;
      }
      case 203:
        K = output.hasType(kChosenType) ? judgeWith(docLiveness(), output, fs_) : 2;
        break;
      default:
        fs_.log("Absent rules for this attribute!");
        break;
    }
    const bool force = ml["forceUpload"].isBool() && ml["forceUpload"].asBool();
    if (K == needResult || force) {
      const std::string imageType = ml["imageType"].isString() ? ml["imageType"].asString() : std::string("original");
      const TResultContainer* image = nullptr;
      auto first = [](RclHolder& holder, uint32_t type) -> const TResultContainer* {
        for (TResultContainer* c : holder.findByType(type))
          if (c->buffer != nullptr) return c;
        return nullptr;
      };
      if (imageType == "original") image = first(requestHolder, kRawUncropped);
      else if (imageType == "croppedByFrame") image = first(requestHolder, kRawImage);
      else if (imageType == "cropped") image = first(output, kRawImage);
      fs_.log("found frame to send");
      const std::string format = ml["imageFormat"].isString() ? ml["imageFormat"].asString() : std::string(".png");
      Json::Value body(Json::objectValue);
      body["user_id"] = 76;
      body["id_dataset"] = ml["id_dataset"];
      body["check_hash"] = 0;
      body["imageFormat"] = format;
      const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(output);
      body["document_id"] = ids.empty() ? 0 : ids[0];
      const auto* raw = image != nullptr ? reinterpret_cast<const TRawImageContainer*>(image->buffer) : nullptr;
      if (raw != nullptr && raw->bmi != nullptr && raw->bits != nullptr) {
        cv::Mat flipped;
        cv::flip(common::images::WrapDib(raw->bmi, raw->bits), flipped, 0);
        std::vector<uint8_t> encoded;
        const bool ok = !flipped.empty() && cv::imencode(format, flipped, encoded);
        const std::string host = ml["host"].isString() ? ml["host"].asString() : std::string();
        if (host.empty()) {
          fs_.log("host value is empty. Add it to custom params");
          return;
        }
        // The token goes only to a configured service host.
        if (ok && isConfiguredHost(host, settings.service.taggerHosts)) {
          if (settings.service.verifyPeer == 0)
            fs_.log(lvl::Warning, "verifyServicePeer is false: the service's certificate is not checked");
          Json::Value options(Json::objectValue);
          Json::Value& headers = options["http_headers"] = Json::Value(Json::arrayValue);
          if (!settings.authToken.empty()) headers.append("Authorization: token " + settings.authToken);
          options["timeout"] = isPresent(ml["timeout"]) ? rclhelp::jsonToInt32(ml["timeout"], 15000) : 15000;
          options["ssl_verifypeer"] = settings.service.verifyPeer;
          std::string answer;
          const common::threads::RequestScope::Declare word(ToConfiguredServiceHost);
          HttpRequestThroughDataTransfer(host + "tagger/file/add-file", rclhelp::jsonToCompactString(body),
                                         rclhelp::jsonToCompactString(options), "post", answer, encoded);
          const Json::Value parsed = rclhelp::jsonFromStdString(answer);
          if (!parsed.isNull() && !(parsed.isObject() && parsed.empty()) && !(parsed.isArray() && parsed.empty()))
            finished = 1;
          fs_.log("datatransfer resporse: {}", answer);
        } else if (ok) {
          fs_.log(lvl::Warning, "the service host is not configured; nothing uploaded");
        }
      }
    }
  }
  response["ProcessingFinished"] = finished;
}

}  // namespace nncheck

}  // namespace procmgr
