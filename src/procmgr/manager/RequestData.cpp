#include "procmgr/manager/RequestData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "common/files/RequestFolders.h"
#include "common/images/dib_mat.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "datatransfer/internet/HttpRequests.h"
#include "imaging/ImagingConvenience.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/helpers/result_logging.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/RequestContainers.h"
#include "procmgr/scenario/Bookkeeping.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"

namespace procmgr {

namespace {

constexpr uint32_t kRawImage = 1, kProcessParams = 51, kDeviceType = 82;
constexpr uint32_t kGreyLights = 0x1300a158;
std::atomic<bool> g_reachable{false};

constexpr const char* kQueryTemplate =
    R"({"count":50,"current_user_id":24,"different":false,"document_id":[],"get_additional_detections":false,)"
    R"("group_id":-1,"id_files":[],"id_persons":[],"inverse_tag":false,"liveness_response":[],"lock_data":false,)"
    R"("model_id":[],"order":0,"os":"linux","page":0,"prediction":[],"rechecking":false,"response":[],"root_id":[],)"
    R"("search_options":[],"tags":[],"tags_condition":"and","user_id":[],"value":[],"without_parents":false})";

// Options text with "ssl_verifypeer" added unless present.
std::string withVerifyPeer(const Json::Value& options, int32_t verifyPeer) {
  Json::Value o = options.isObject() ? options : Json::Value(Json::objectValue);
  if (!o.isMember("ssl_verifypeer")) o["ssl_verifypeer"] = verifyPeer;
  return rclhelp::jsonToCompactString(o);
}

// "scheme://authority/" of a URL; empty when it has no scheme or host.
std::string originOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return std::string();
  const size_t hostEnd = url.find('/', scheme + 3);
  const std::string origin = url.substr(0, hostEnd == std::string::npos ? url.size() : hostEnd);
  if (origin.size() <= scheme + 3) return std::string();
  std::string lower;
  for (char ch : origin) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return lower + "/";
}

// The raw image converted in place to 8 (grey) or 24 bits per pixel.
void convertDepth(TResultContainer& c) {
  auto* image = reinterpret_cast<TRawImageContainer*>(c.buffer);
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) return;
  const bool grey = (c.light & kGreyLights) != 0;
  const int32_t depth = image->bmi->bmiHeader.biBitCount;
  if ((grey && depth == 8) || (!grey && depth == 24)) return;
  const cv::Mat source = common::images::WrapDib(image->bmi, image->bits);
  if (source.empty()) return;
  cv::Mat converted;
  const int channels = source.channels();
  if (grey) {
    if (channels == 3) cv::cvtColor(source, converted, cv::COLOR_BGR2GRAY);
    else if (channels == 4) cv::cvtColor(source, converted, cv::COLOR_BGRA2GRAY);
    else return;
  } else {
    if (channels == 1) cv::cvtColor(source, converted, cv::COLOR_GRAY2BGR);
    else if (channels == 4) cv::cvtColor(source, converted, cv::COLOR_BGRA2BGR);
    else return;
  }
  TRawImageContainer* fresh = rclhelp::createRawImage(converted.cols, converted.rows, grey ? 1 : 3);
  if (fresh == nullptr) return;
  fresh->bmi->bmiHeader.biXPelsPerMeter = image->bmi->bmiHeader.biXPelsPerMeter;
  fresh->bmi->bmiHeader.biYPelsPerMeter = image->bmi->bmiHeader.biYPelsPerMeter;
  cv::Mat target = common::images::WrapDib(fresh->bmi, fresh->bits);
  converted.copyTo(target);
  FreeRawImageBlocks(*image);
  image->bmi = fresh->bmi;
  image->bits = fresh->bits;
  delete fresh;
}

}  // namespace

ServiceSettings ServiceSettings::fromConfig(const Json::Value& config) {
  ServiceSettings s;
  if (!config.isObject()) return s;
  if (config["taggerPingOptions"].isString()) s.taggerPingOptions = config["taggerPingOptions"].asString();
  if (config["taggerHosts"].isArray())
    for (const Json::Value& host : config["taggerHosts"])
      if (host.isString()) s.taggerHosts.push_back(host.asString());
  if (config["verifyServicePeer"].isBool()) s.verifyPeer = config["verifyServicePeer"].asBool() ? 1 : 0;
  if (config["taggerPingHashConstant"].isUInt()) s.pingHashConstant = config["taggerPingHashConstant"].asUInt();
  if (config["taggerPingAnswerHash"].isUInt()) {
    s.pingAnswerHash = config["taggerPingAnswerHash"].asUInt();
    s.pingAnswerHashSet = true;
  }
  return s;
}

bool isConfiguredHost(const std::string& url, const std::vector<std::string>& hosts) {
  const std::string origin = originOf(url);
  if (origin.empty()) return false;
  for (const std::string& host : hosts)
    if (originOf(host) == origin) return true;
  return false;
}

uint32_t pingAnswerHash(const std::string& text, uint32_t constant) {
  uint32_t hash = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) hash = hash * constant + static_cast<unsigned char>(*it);
  return hash;
}

bool ToConfiguredServiceHost(int command) { return command == kDataTransferHttpRequest; }

bool checkConnection(const std::string& url, const ServiceSettings& settings) {
  TAVRIN_FUNCTION_SCOPE_NAMED("checkConnection with API");
  if (url.empty()) {
    fs_.log("host value is empty. Add it to custom params");
    return false;
  }
  // The ping carries a token: it goes only to a configured host.
  if (!isConfiguredHost(url, settings.taggerHosts)) {
    fs_.log(common::log::level::Warning, "the service host is not configured; no ping sent");
    return false;
  }
  if (settings.taggerPingOptions.empty() || !settings.pingAnswerHashSet) {
    fs_.log(common::log::level::Warning, "the service ping is not configured");
    return false;
  }
  Base64Decoder decoder(settings.taggerPingOptions);
  const Json::Value options = rclhelp::jsonFromStdString(decoder.Result());
  std::string answer;
  const common::threads::RequestScope::Declare word(ToConfiguredServiceHost);
  HttpRequestThroughDataTransfer(url + "tagger/ping", std::string(), withVerifyPeer(options, settings.verifyPeer),
                                 "get", answer);
  return pingAnswerHash(answer, settings.pingHashConstant) == settings.pingAnswerHash;
}

namespace json {

void resetReachabilityForTest() { g_reachable = false; }

std::vector<std::filesystem::path> getFilesListForTransactions(const Json::Value& request,
                                                               const ServiceSettings& settings) {
  TAVRIN_FUNCTION_SCOPE_NAMED("procmgr::json::getFilesListForTransactions");
  std::vector<std::filesystem::path> files;
  const Json::Value& tagger = request.isObject() ? request["tagger"] : Json::Value::nullSingleton();
  if (!tagger.isObject() || !tagger["id_trans"].isIntegral() || !tagger["url"].isString() || !tagger["auth"].isString())
    return files;
  const std::string url = tagger["url"].asString();
  // The access token goes only to a configured host.
  if (!isConfiguredHost(url, settings.taggerHosts)) {
    fs_.log(common::log::level::Warning, "the service host is not configured; no file query sent");
    return files;
  }
  Json::Value query = rclhelp::jsonFromStdString(kQueryTemplate);
  query["id_trans"] = Json::Value(Json::arrayValue);
  query["id_trans"].append(tagger["id_trans"]);
  query["os"] = "win";
  Json::Value options(Json::objectValue);
  options["http_headers"] = Json::Value(Json::arrayValue);
  options["http_headers"].append("Authorization: token " + tagger["auth"].asString());
  options["timeout"] = 3000;
  std::string answer;
  const common::threads::RequestScope::Declare word(ToConfiguredServiceHost);
  HttpRequestThroughDataTransfer(url + "tagger/attributes/explore", rclhelp::jsonToCompactString(query),
                                 withVerifyPeer(options, settings.verifyPeer), "post", answer);
  const Json::Value list = rclhelp::jsonFromStdString(answer);
  if (!list.isArray()) return files;
  for (const Json::Value& element : list)
    if (element.isObject() && element["path"].isString()) files.emplace_back(element["path"].asString());
  return files;
}

std::vector<std::filesystem::path> getFilesListForTransactionPath(const Json::Value& request,
                                                                  const ServiceSettings& settings) {
  TAVRIN_FUNCTION_SCOPE_NAMED("procmgr::json::getFilesListForTransactionPath");
  std::vector<std::filesystem::path> files;
  const Json::Value& tagger = request.isObject() ? request["tagger"] : Json::Value::nullSingleton();
  if (tagger.isNull()) return files;
  if (!g_reachable) {
    if (!tagger["url"].isString()) return files;
    if (checkConnection(tagger["url"].asString(), settings)) g_reachable = true;
  }
  if (!g_reachable) return files;
  if (tagger["trans_path"].isString()) files.emplace_back(tagger["trans_path"].asString());
  return files;
}

}  // namespace json

std::filesystem::path commonBasePath(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return {};
  std::filesystem::path base;
  std::vector<std::filesystem::path> first(paths[0].begin(), paths[0].end());
  size_t shared = first.size();
  for (size_t i = 1; i < paths.size(); ++i) {
    size_t k = 0;
    for (auto it = paths[i].begin(); it != paths[i].end() && k < shared && *it == first[k]; ++it) ++k;
    shared = k;
  }
  for (size_t k = 0; k < shared; ++k) base /= first[k];
  return base;
}

namespace image {

void loadFromFiles(const std::vector<std::filesystem::path>& files, RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("procmgr::image::loadFromFiles");
  const std::filesystem::path base = commonBasePath(files);
  fs_.log("base sample path: {}", base.string());
  if (base.empty()) return;
  // Only an absolute folder below the root is loaded: a base that
  // shortened to the root or stays relative would load unrelated folders.
  if (!base.is_absolute() || base == base.root_path()) {
    fs_.log(common::log::level::Warning, "base sample path refused: {}", base.string());
    return;
  }
  std::filesystem::path folder = common::files::requestNamedPath(base.string(), "the tagger's sample path");
  if (folder.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder, ec)) folder = folder.parent_path();
  TResultContainerList* list = nullptr;
  const int32_t code = imaging::LoadDirectory(Utf8ToWStr(folder.string()), &list);
  RclHolder loaded;
  loaded.addCopiesFromList(list);
  if (code == 0)
    for (TResultContainer* c : loaded.findByType(kRawImage)) convertDepth(*c);
  if (code != 0) fs_.log("imaging::LoadSample return: {}", code);
  {
    common::log::function_scope scope("rclhelp::printAllContainersType");
    common::log::function_scope_guard guard(scope);
    rclhelp::logRclContents(scope, loaded);
  }
  loaded.moveAllTo(holder);
}

}  // namespace image

void parseRequestData(int32_t command, const std::string& requestText, Json::Value& request, RclHolder& holder,
                      bool& decrypted, const ServiceSettings& settings, bool containersHeld) {
  if (request.isObject()) request.removeMember("inputHash");
  // The decoders read the processing parameters from a type-51 container.
  std::string paramsText;
  bool addedParams = false;
  if (!holder.hasType(kProcessParams)) {
    paramsText = requestText;
    TResultContainer c{};
    c.result_type = kProcessParams;
    c.buffer = reinterpret_cast<uint8_t*>(paramsText.data());
    c.buf_length = static_cast<uint32_t>(paramsText.size());
    holder.add(c);
    addedParams = true;
  }
  // The tagging service's samples are loaded from the folder it names, or
  // that the request names (within a host's custom request only inside the
  // folders the host allows: image::loadFromFiles).
  const bool tagger = request.isObject() && request.isMember("tagger");
  if (tagger) {
    auto files = json::getFilesListForTransactions(request, settings);
    if (files.empty()) files = json::getFilesListForTransactionPath(request, settings);
    if (files.empty()) decodeRequestContainers(requestText, holder, decrypted, containersHeld);
    else image::loadFromFiles(files, holder);
  } else {
    decodeRequestContainers(requestText, holder, decrypted, containersHeld);
  }
  if (addedParams)
    for (TResultContainer* c : holder.findByType(kProcessParams))
      if (c->buffer == reinterpret_cast<uint8_t*>(paramsText.data())) {
        holder.remove(*c);
        break;
      }
  // The device-type record is whole whatever its length (8 where the main
  // library stores it, 0 from a host's JSON list).
  for (TResultContainer* c : holder.findByType(kDeviceType)) {
    if (c->buffer == nullptr) continue;
    uint32_t value = 0;
    std::memcpy(&value, c->buffer, sizeof(value));
    if (value == 0x40000000u) {
      rclhelp::jsonObjectMember(request, "processParam")["requestContainsPdf"] = true;
      holder.removeByType(kDeviceType);
    }
    break;
  }
  if (command == 12104) {
    const Json::Value& param =
        request.isObject() ? std::as_const(request)["processParam"] : Json::Value::nullSingleton();
    if (param.isObject() && param["reprocessRfidSession"].isBool() && !param["reprocessRfidSession"].asBool())
      holder.removeByTypes({101, 102, 103, 104, 105, 48, 109});
    if (request.isObject()) {
      Json::Value& hashes = request["inputHash"];
      if (hashes.isNull() || (hashes.isArray() && hashes.empty())) {
        hashes = Json::Value(Json::arrayValue);
        appendInputHashes(holder, hashes);
        const std::string chip = hashRfidSession(holder);
        if (!chip.empty()) hashes.append(chip);
      }
      if (hashes.empty()) request.removeMember("inputHash");
    }
  }
  if (request.isObject())
    for (const char* member : kRequestDataMembers) request.removeMember(member);
}

bool isRequestDataMember(std::string_view name) {
  return std::find_if(std::begin(kRequestDataMembers), std::end(kRequestDataMembers),
                      [&](const char* m) { return name == m; }) != std::end(kRequestDataMembers);
}

std::string requestTextWithoutData(const Json::Value& request) {
  if (!request.isObject()) return request.isNull() ? std::string() : rclhelp::jsonToCompactString(request);
  Json::Value light(Json::objectValue);
  for (const std::string& name : request.getMemberNames())
    if (!isRequestDataMember(name)) light[name] = request[name];
  return rclhelp::jsonToCompactString(light);
}

}  // namespace procmgr
