// The face-service client.
#include "procmgr/face/ExtPortrait.h"

#include <algorithm>
#include <cctype>
#include <exception>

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

bool TExtPortrait::Configure(const Json::Value& settings) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!settings.isObject()) return false;
  available_ = false;

  std::string url = settings["url"].isString() ? settings["url"].asString() : std::string();
  if (!url.empty()) {
    for (size_t at = url.find(kFacesPath); at != std::string::npos; at = url.find(kFacesPath))
      url.erase(at, std::string(kFacesPath).size());
    while (!url.empty() && url.back() == '/') url.pop_back();
  }
  if (url.empty()) url = kDefaultUrl;
  allowPlainHttp_ = settings["allowPlainHttp"].isBool() && settings["allowPlainHttp"].asBool();

  const Json::Value& threshold = settings["threshold"];
  threshold_ = threshold.isInt() && threshold.asInt() >= 1 && threshold.asInt() <= 100 ? threshold.asUInt()
                                                                                        : kDefaultThreshold;
  proxy_ = settings["proxy"].isString() ? settings["proxy"].asString() : std::string();
  proxyUserPassword_ = settings["proxy_userpwd"].isString() ? settings["proxy_userpwd"].asString() : std::string();
  proxyType_ = settings["proxy_type"].isInt() ? settings["proxy_type"].asInt() : 0;
  if (settings["mode"].isString() && !settings["mode"].asString().empty()) {
    std::string mode = settings["mode"].asString();
    std::string upper = mode;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "AUTO") modeCode_ = 0;
    else if (upper == "SERVICE") modeCode_ = 1;
    else if (upper == "LEGACY") modeCode_ = 2;
    operation_ = mode;
  }
  if (settings.isMember("serviceTimeout") && settings["serviceTimeout"].isUInt()) {
    const uint32_t timeout = settings["serviceTimeout"].asUInt();
    timeout_ = timeout == 0 ? kDefaultTimeout : timeout;
  }
  if (settings.isMember("childAgeThreshold"))
    childAge_ = settings["childAgeThreshold"].isInt() && settings["childAgeThreshold"].asInt() >= 0
                    ? settings["childAgeThreshold"].asInt()
                    : kDefaultChildAge;
  if (settings.isMember("childDocValidityYears"))
    childValidity_ = settings["childDocValidityYears"].isInt() && settings["childDocValidityYears"].asInt() >= 0
                         ? settings["childDocValidityYears"].asInt()
                         : kDefaultChildValidity;
  if (settings.isMember("search")) {
    const Json::Value& search = settings["search"];
    if (search.isObject()) {
      search_ = rclhelp::jsonToCompactString(search);
    } else if (search.isString()) {
      // The environment gives the search settings as JSON text.
      const Json::Value parsed = rclhelp::jsonFromStdString(search.asString());
      search_ = parsed.isObject() ? rclhelp::jsonToCompactString(parsed) : "{}";
    } else {
      search_ = "{}";
    }
  }
  if (settings["blockKey"].isString() && settings["blockKey"].asString().size() == 8)
    block_.blockKey = settings["blockKey"].asString();
  if (settings["reservedTags"].isArray()) {
    block_.reservedTags.clear();
    for (const Json::Value& tag : settings["reservedTags"])
      if (tag.isString()) block_.reservedTags.push_back(tag.asString());
  }

  std::string scheme, host;
  splitAddress(url, scheme, host);
  url_ = url;
  if (host.empty() || (scheme != "https" && !(scheme == "http" && (isLoopback(host) || allowPlainHttp_)))) {
    logLine(common::log::level::Error,
            "face service address refused (HTTPS, a loopback address or \"allowPlainHttp\" is needed): host " +
                (host.empty() ? std::string("<none>") : host));
    return false;
  }
  logLine(common::log::level::Info, "face service at host " + host);
  available_ = modeCode_ == 1 || probe();
  return available_;
}

bool TExtPortrait::isConfigured() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return available_;
}

std::string TExtPortrait::url() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return url_;
}
uint32_t TExtPortrait::threshold() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return threshold_;
}
std::string TExtPortrait::operation() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return operation_;
}
uint32_t TExtPortrait::serviceTimeout() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return timeout_;
}
bool TExtPortrait::lastWasChild() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return child_;
}

int32_t TExtPortrait::post(const std::string& path, const std::string& body, std::string& reply, const char* method,
                           uint32_t timeout, bool* answered) const {
  Json::Value options;
  options["url"] = url_ + path;
  if (!proxy_.empty()) options["proxy"] = proxy_;
  if (!proxyUserPassword_.empty()) options["proxy_userpwd"] = proxyUserPassword_;
  options["proxy_type"] = proxyType_;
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
  return answer == 0 ? 0 : answer == 500 ? 152 : 151;
}

bool TExtPortrait::probe() {
  const uint32_t timeout = url_ == kDefaultUrl && timeout_ == kDefaultTimeout ? 200 : timeout_;
  std::string reply;
  // The service is there when the call succeeds and gives a text or some
  // output.
  bool answered = false;
  return post(std::string(kFacesPath) + "/ping", std::string(), reply, "GET", timeout, &answered) == 0 && answered;
}

std::string TExtPortrait::SendRequest(rclhelp::FaceServiceRequest& request, common::container::RclHolder& output,
                                      bool asImageBlock) {
  common::log::function_scope scope("TExtPortrait::SendRequest");
  request.settings = block_;
  child_ = false;
  if (childAge_ != 0) {
    const Json::Value& metadata = request.metadata;
    const bool issue = metadata.isObject() && metadata["ageAtIssue"].isInt() && metadata["ageAtIssue"].asInt() < childAge_;
    const bool expiry = metadata.isObject() && metadata["ageAtExpiry"].isInt() &&
                        metadata["ageAtExpiry"].asInt() < childAge_ + childValidity_;
    child_ = issue || expiry;
    if (child_) scope.log(common::log::level::Debug, "this is a child portrait.");
  }
  request.isChild = child_;
  const bool search = lowerCase(operation_) == "match+search";
  if (search) {
    scope.log("match+search");
    request.setSearch(search_);
  }
  const size_t images = request.images.size();
  std::string reply;
  int32_t status = 153;
  if (images >= 2 || (search && images >= 1)) {
    if (asImageBlock) {
      const std::vector<uint8_t> block = rclhelp::packRequestImages(request, request.metadata);
      const std::string path = std::string(images == 1 ? kSearchPath : kFacesPath) + "/sdk";
      status = post(path, std::string(block.begin(), block.end()), reply, "POST", timeout_);
    } else {
      const std::string body = request.GeneratePortraitComparisonRequest(search);
      const char* path = !search ? kFacesPath : images == 1 ? kSearchPath : kMatchAndSearchPath;
      status = post(path, body, reply, "POST", timeout_);
    }
  }
  rclhelp::ParsePortraitComparisonResponse(request, reply, output, threshold_, status);
  if (!request.depthData.empty()) {
    std::string depthReply;
    post(kDepthPath, request.GenerateDepthRequest(), depthReply, "POST", timeout_);
    rclhelp::ParseDepthResponse(request, depthReply, output, status);
  }
  return reply;
}

int32_t TExtPortrait::Verify(common::container::RclHolder& input, common::container::RclHolder& output,
                             bool preferImageBlock, bool allowImageBlock, bool withSecondPortraitField) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  common::log::function_scope scope("TExtPortrait::Verify()");
  common::log::function_scope_guard guard(scope);
  int32_t result = kNotInitialized;
  if (available_) {
    child_ = false;
    try {
      const bool persons = input.hasType(kLivePortrait) || input.hasType(kExtPortrait);
      const bool asBlock = allowImageBlock && (preferImageBlock || !persons);
      rclhelp::FaceServiceRequest request(input, withSecondPortraitField);
      SendRequest(request, output, asBlock);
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

void TExtPortrait::detect(common::container::RclHolder& input, common::container::RclHolder& output,
                          std::string& reply) {
  child_ = false;
  rclhelp::FaceServiceRequest request(input, false);
  request.settings = block_;
  const std::string body = request.GeneratePortraitDetectRequest();
  post(kDetectPath, body, reply, "POST", timeout_);
  rclhelp::ParsePortraitDetectResponse(reply, output);
}

std::string TExtPortrait::SendDetectRequest(common::container::RclHolder& input,
                                            common::container::RclHolder& output) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string reply;
  if (!available_) return reply;
  try {
    detect(input, output, reply);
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
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  reply.clear();
  int32_t answer = kNotInitialized;
  if (available_) {
    try {
      detect(portraits, output, reply);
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
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  available_ = modeCode_ == 1 || probe();
  return available_;
}

int32_t TExtPortrait::modeCode() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return modeCode_;
}
