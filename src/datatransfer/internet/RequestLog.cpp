#include "datatransfer/internet/RequestLog.h"

#include <json/json.h>
#include <utility>

#include <algorithm>
#include <cctype>

#include "common/resources/DataFiles.h"
#include "procmgr/json_utils.h"

namespace datatransfer::internet {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "scheme://user:password@host/..." -> "scheme://***@host/...".
std::string WithoutUserPart(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = url.find_first_of("/?#", hostStart);
  const size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + kLogMask + url.substr(at);
}

}  // namespace

bool IsSecretHeader(const std::string& line) {
  const size_t colon = line.find(':');
  const std::string name = Lower(Trimmed(line.substr(0, colon)));
  static const char* const kNames[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};
  for (const char* n : kNames)
    if (name == n) return true;
  static const char* const kParts[] = {"token", "key", "secret", "auth"};
  for (const char* p : kParts)
    if (name.find(p) != std::string::npos) return true;
  return false;
}

std::string MaskedRequestForLog(const std::string& json) {
  Json::Value root;
  if (json.empty()) return "";
  if (parseJsonBuffer(json.data(), json.size(), root) != 0 || !root.isObject())
    return "<" + std::to_string(json.size()) + " bytes, not a JSON object>";
  if (root.isMember("proxy_userpwd")) root["proxy_userpwd"] = kLogMask;
  for (const char* key : {"url", "proxy"})
    if (std::as_const(root)[key].isString()) root[key] = WithoutUserPart(std::as_const(root)[key].asString());
  Json::Value& headers = root["http_headers"];
  if (headers.isArray()) {
    for (Json::Value& header : headers) {
      if (!header.isString()) continue;
      const std::string line = header.asString();
      if (IsSecretHeader(line)) header = line.substr(0, line.find(':')) + ": " + kLogMask;
    }
  } else if (headers.isNull()) {
    root.removeMember("http_headers");
  }
  std::string text;
  rclhelp::jsonToString(root, text, true);
  return text;
}

}  // namespace datatransfer::internet
