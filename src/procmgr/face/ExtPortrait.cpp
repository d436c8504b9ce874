// The face-service client.
#include "procmgr/face/ExtPortrait.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/face/face_service_response.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"

namespace {

constexpr int32_t kCommandHttpRequest = 12900;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kExtPortrait = 35;
constexpr int32_t kNotInitialized = 13;
constexpr int32_t kFailed = 54;

void logLine(int32_t level, const std::string& text) {
  common::log::get_logger()->log("TExtPortrait", level, "{}", text);
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The scheme and host of an address ("https", "face.example"); empty parts
// for a text that is no address.
void splitAddress(const std::string& url, std::string& scheme, std::string& host) {
  scheme.clear();
  host.clear();
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return;
  scheme = lowerCase(url.substr(0, colon));
  std::string rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    host = lowerCase(rest.substr(1, rest.find(']') == std::string::npos ? std::string::npos : rest.find(']') - 1));
  } else {
    host = lowerCase(rest.substr(0, rest.find(':')));
  }
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

bool TExtPortrait::Configure(const rapidjson::Value& settings, bool resetChildSettings) {
  if (!settings.IsObject()) return false;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  settings.Accept(writer);
  return Configure(rclhelp::jsonFromStdString(std::string(buffer.GetString(), buffer.GetSize())),
                   resetChildSettings);
}

bool TExtPortrait::Configure(const Json::Value& settings, bool resetChildSettings) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!settings.isObject()) return false;
  available_ = false;
  Settings& s = settings_;

  std::string url = settings["url"].isString() ? settings["url"].asString() : std::string();
  if (!url.empty()) {
    for (size_t at = url.find(kFacesPath); at != std::string::npos; at = url.find(kFacesPath))
      url.erase(at, std::string(kFacesPath).size());
    while (!url.empty() && url.back() == '/') url.pop_back();
  }
  if (url.empty()) url = kDefaultUrl;
  s.allowPlainHttp = settings["allowPlainHttp"].isBool() && settings["allowPlainHttp"].asBool();

  const Json::Value& threshold = settings["threshold"];
  s.threshold = threshold.isInt() && threshold.asInt() >= 1 && threshold.asInt() <= 100 ? threshold.asUInt()
                                                                                         : kDefaultThreshold;
  s.proxy = settings["proxy"].isString() ? settings["proxy"].asString() : std::string();
  s.proxyUserPassword = settings["proxy_userpwd"].isString() ? settings["proxy_userpwd"].asString() : std::string();
  s.proxyType = settings["proxy_type"].isInt() ? settings["proxy_type"].asInt() : 0;
  if (settings["mode"].isString() && !settings["mode"].asString().empty()) {
    std::string mode = settings["mode"].asString();
    std::string upper = mode;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "AUTO") s.modeCode = 0;
    else if (upper == "SERVICE") s.modeCode = 1;
    else if (upper == "LEGACY") s.modeCode = 2;
    s.operation = mode;
  }
  if (settings.isMember("serviceTimeout") && settings["serviceTimeout"].isUInt()) {
    const uint32_t timeout = settings["serviceTimeout"].asUInt();
    s.timeout = timeout == 0 ? kDefaultTimeout : timeout;
  }
  if (settings.isMember("childAgeThreshold"))
    s.childAge = settings["childAgeThreshold"].isInt() && settings["childAgeThreshold"].asInt() >= 0
                     ? settings["childAgeThreshold"].asInt()
                     : kDefaultChildAge;
  else if (resetChildSettings)
    s.childAge = kDefaultChildAge;
  if (settings.isMember("childDocValidityYears"))
    s.childValidity = settings["childDocValidityYears"].isInt() && settings["childDocValidityYears"].asInt() >= 0
                          ? settings["childDocValidityYears"].asInt()
                          : kDefaultChildValidity;
  else if (resetChildSettings)
    s.childValidity = kDefaultChildValidity;
  if (settings.isMember("search")) {
    const Json::Value& search = settings["search"];
    if (search.isObject()) {
      s.search = rclhelp::jsonToCompactString(search);
    } else if (search.isString()) {
      // The environment gives the search settings as JSON text.
      const Json::Value parsed = rclhelp::jsonFromStdString(search.asString());
      s.search = parsed.isObject() ? rclhelp::jsonToCompactString(parsed) : "{}";
    } else {
      s.search = "{}";
    }
  }
  if (settings["blockKey"].isString() && settings["blockKey"].asString().size() == 8)
    s.block.blockKey = settings["blockKey"].asString();
  if (settings["reservedTags"].isArray()) {
    s.block.reservedTags.clear();
    for (const Json::Value& tag : settings["reservedTags"])
      if (tag.isString()) s.block.reservedTags.push_back(tag.asString());
  }

  std::string scheme, host;
  splitAddress(url, scheme, host);
  s.url = url;
  if (host.empty() || (scheme != "https" && !(scheme == "http" && (isLoopback(host) || s.allowPlainHttp)))) {
    logLine(common::log::level::Error,
            "face service address refused (HTTPS, a loopback address or \"allowPlainHttp\" is needed): host " +
                (host.empty() ? std::string("<none>") : host));
    return false;
  }
  logLine(common::log::level::Info, "face service at host " + host);
  available_ = s.modeCode == 1 || probe(s);
  return available_;
}

bool TExtPortrait::isConfigured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return available_;
}

TExtPortrait::Settings TExtPortrait::settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}
std::string TExtPortrait::url() const { return settings().url; }
uint32_t TExtPortrait::threshold() const { return settings().threshold; }
std::string TExtPortrait::operation() const { return settings().operation; }
uint32_t TExtPortrait::serviceTimeout() const { return settings().timeout; }
int32_t TExtPortrait::modeCode() const { return settings().modeCode; }
std::string TExtPortrait::searchText() const { return settings().search; }
int32_t TExtPortrait::childAgeThreshold() const { return settings().childAge; }
int32_t TExtPortrait::childDocValidityYears() const { return settings().childValidity; }
bool TExtPortrait::lastWasChild() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return child_;
}

int32_t TExtPortrait::post(const Settings& s, const std::string& path, const std::string& body, std::string& reply,
                           const char* method, uint32_t timeout, bool* answered) {
  Json::Value options;
  options["url"] = s.url + path;
  if (!s.proxy.empty()) options["proxy"] = s.proxy;
  if (!s.proxyUserPassword.empty()) options["proxy_userpwd"] = s.proxyUserPassword;
  options["proxy_type"] = s.proxyType;
  options["method"] = method;
  options["timeout"] = timeout;
  options["ssl_verifypeer"] = 1;
  options["ssl_verifyhost"] = 2;
  options["http_headers"].append("Content-Type: application/json");
  options["http_headers"].append("User-Agent: Tavrin face service client");
  common::container::RclHolder input;
  if (!body.empty()) input.AddContainer(kByteArray, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  const std::string optionsText = rclhelp::jsonToCompactString(options);
  const int answer = common::modularity::ModuleOrchestrator::Instance().Call(
      kCommandHttpRequest, &input.list(), optionsText.c_str(), &output, &text);
  reply.clear();
  bool found = false;
  for (uint32_t i = 0; output != nullptr && output->List != nullptr && i < output->Count && !found; ++i) {
    const TResultContainer& c = output->List[i];
    if (c.result_type == kByteArray && c.buffer != nullptr) {
      reply.assign(reinterpret_cast<const char*>(c.buffer), c.buf_length);
      found = true;
    }
  }
  if (!found && text != nullptr) reply = text;
  if (!found && text == nullptr) logLine(common::log::level::Info, "no string result");
  if (answered != nullptr) *answered = text != nullptr || (output != nullptr && output->Count > 0);
  return answer == 0 ? 0 : answer == 500 ? 152 : kStatusNotSent;
}

bool TExtPortrait::probe(const Settings& s) {
  const uint32_t timeout = s.url == kDefaultUrl && s.timeout == kDefaultTimeout ? 200 : s.timeout;
  std::string reply;
  // The service is there when the call succeeds and gives a text or some
  // output.
  bool answered = false;
  return post(s, std::string(kFacesPath) + "/ping", std::string(), reply, "GET", timeout, &answered) == 0 && answered;
}

std::string TExtPortrait::exchange(const Settings& s, rclhelp::FaceServiceRequest& request,
                                   common::container::RclHolder& output, bool asImageBlock, bool& child) {
  common::log::function_scope scope("TExtPortrait::SendRequest");
  request.settings = s.block;
  child = false;
  if (s.childAge != 0) {
    const Json::Value& metadata = request.metadata;
    const bool issue = metadata.isObject() && metadata["ageAtIssue"].isInt() && metadata["ageAtIssue"].asInt() < s.childAge;
    const bool expiry = metadata.isObject() && metadata["ageAtExpiry"].isInt() &&
                        metadata["ageAtExpiry"].asInt() < s.childAge + s.childValidity;
    child = issue || expiry;
    if (child) scope.log(common::log::level::Debug, "this is a child portrait.");
  }
  request.isChild = child;
  const bool search = lowerCase(s.operation) == "match+search";
  if (search) {
    scope.log("match+search");
    request.setSearch(s.search);
  }
  const size_t images = request.images.size();
  std::string reply;
  int32_t status = 153;
  if (images >= 2 || (search && images >= 1)) {
    if (asImageBlock) {
      const std::vector<uint8_t> block = rclhelp::packRequestImages(request, request.metadata);
      const std::string path = std::string(images == 1 ? kSearchPath : kFacesPath) + "/sdk";
      status = post(s, path, std::string(block.begin(), block.end()), reply, "POST", s.timeout);
    } else {
      const std::string body = request.GeneratePortraitComparisonRequest(search);
      const char* path = !search ? kFacesPath : images == 1 ? kSearchPath : kMatchAndSearchPath;
      status = post(s, path, body, reply, "POST", s.timeout);
    }
  }
  rclhelp::ParsePortraitComparisonResponse(request, reply, output, s.threshold, status);
  if (!request.depthData.empty()) {
    std::string depthReply;
    post(s, kDepthPath, request.GenerateDepthRequest(), depthReply, "POST", s.timeout);
    rclhelp::ParseDepthResponse(request, depthReply, output, status);
  }
  return reply;
}

std::string TExtPortrait::SendRequest(rclhelp::FaceServiceRequest& request, common::container::RclHolder& output,
                                      bool asImageBlock) {
  bool child = false;
  std::string reply = exchange(settings(), request, output, asImageBlock, child);
  std::lock_guard<std::mutex> lock(mutex_);
  child_ = child;
  return reply;
}

int32_t TExtPortrait::Verify(common::container::RclHolder& input, common::container::RclHolder& output,
                             bool preferImageBlock, bool allowImageBlock, bool withSecondPortraitField) {
  common::log::function_scope scope("TExtPortrait::Verify()");
  common::log::function_scope_guard guard(scope);
  // The request works on a copy of the settings: they may change (under
  // the library's command lock) while a comparison runs without it.
  Settings snapshot;
  bool available = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    available = available_;
    snapshot = settings_;
    if (available) child_ = false;
  }
  int32_t result = kNotInitialized;
  if (available) {
    try {
      const bool persons = input.hasType(kLivePortrait) || input.hasType(kExtPortrait);
      const bool asBlock = allowImageBlock && (preferImageBlock || !persons);
      rclhelp::FaceServiceRequest request(input, withSecondPortraitField);
      bool child = false;
      exchange(snapshot, request, output, asBlock, child);
      std::lock_guard<std::mutex> lock(mutex_);
      child_ = child;
      result = 0;
    } catch (const std::exception& e) {
      scope.log(common::log::level::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
      result = kFailed;
    } catch (...) {
      scope.log(common::log::level::Error, "EXCEPTION CAUGHT!!!");
      result = kFailed;
    }
  }
  output.removeByType(kByteArray);
  scope.set_result(result);
  return result;
}

void TExtPortrait::GenerateEmptyResult(common::container::RclHolder& input,
                                       common::container::RclHolder& output) const {
  common::log::function_scope scope("TExtPortrait::GenerateEmptyResult()");
  const uint32_t threshold = settings().threshold;
  rclhelp::FaceServiceRequest request(input, false);
  rclhelp::ParsePortraitComparisonResponse(request, std::string(), output, threshold, kStatusNotSent);
  output.removeByType(kByteArray);
}

void TExtPortrait::detect(const Settings& s, common::container::RclHolder& input,
                          common::container::RclHolder& output, std::string& reply) {
  rclhelp::FaceServiceRequest request(input, false);
  request.settings = s.block;
  const std::string body = request.GeneratePortraitDetectRequest();
  post(s, kDetectPath, body, reply, "POST", s.timeout);
  rclhelp::ParsePortraitDetectResponse(reply, output);
}

std::string TExtPortrait::SendDetectRequest(common::container::RclHolder& input,
                                            common::container::RclHolder& output) {
  std::string reply;
  Settings snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_) return reply;
    child_ = false;
    snapshot = settings_;
  }
  try {
    detect(snapshot, input, output, reply);
  } catch (const std::exception& e) {
    logLine(common::log::level::Error, std::string("EXCEPTION CAUGHT: Error occurred: ") + e.what());
  } catch (...) {
    logLine(common::log::level::Error, "EXCEPTION CAUGHT!!!");
  }
  output.removeByType(kByteArray);
  return reply;
}

int32_t TExtPortrait::Detect(common::container::RclHolder& portraits, common::container::RclHolder& output,
                             std::string& reply) {
  reply.clear();
  Settings snapshot;
  bool available = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    available = available_;
    if (available) child_ = false;
    snapshot = settings_;
  }
  int32_t answer = kNotInitialized;
  if (available) {
    try {
      detect(snapshot, portraits, output, reply);
      answer = 0;
    } catch (const std::exception& e) {
      logLine(common::log::level::Error, std::string("EXCEPTION CAUGHT: Error occurred: ") + e.what());
      reply.clear();
      answer = kFailed;
    } catch (...) {
      logLine(common::log::level::Error, "EXCEPTION CAUGHT!!!");
      reply.clear();
      answer = kFailed;
    }
  }
  output.removeByType(kByteArray);
  return answer;
}

bool TExtPortrait::Ping() {
  std::lock_guard<std::mutex> lock(mutex_);
  available_ = settings_.modeCode == 1 || probe(settings_);
  return available_;
}
