// The client of the outside face service, reached over HTTP through the
// data-transfer module (module command 12900). Requests keep the transport's
// certificate checks: the service's certificate and host name are verified.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace common::container {
class RclHolder;
}

class TExtPortrait {
 public:
  // Requests go through the library's orchestrator.
  TExtPortrait() = default;

  static constexpr const char* kDefaultUrl = "http://127.0.0.1:41101";
  static constexpr const char* kFacesPath = "/api/faces";
  static constexpr const char* kDetectPath = "/api/detect";

  // Reads the settings object ("url", "threshold", "proxy", "proxy_userpwd",
  // "proxy_type", "mode", "serviceTimeout", "childAgeThreshold",
  // "childDocValidityYears", "search"), applies them and returns whether the
  // service is available; false, changing nothing, for a non-object.
  bool Configure(const Json::Value& settings);
  // Sets and returns the available flag: in SERVICE mode without asking;
  // otherwise by a GET of the faces path + "/ping".
  bool CheckAvailability();
  // The probe under the name the authenticity road uses.
  bool Ping() { return CheckAvailability(); }
  // Posts a detection request built from the Graphics (6) containers of
  // `portraits` to the detect path; `reply` receives the answer's text
  // (empty on failure). 0, 13 when the service is not available, 54 after
  // an exception. Containers of type 64 are removed from `output`.
  int Detect(common::container::RclHolder& portraits, common::container::RclHolder& output, std::string& reply);

  bool available() const { return available_; }
  const std::string& address() const { return address_; }
  int32_t threshold() const { return threshold_; }
  int32_t modeCode() const { return modeCode_; }
  const std::string& operation() const { return operation_; }
  uint32_t serviceTimeout() const { return serviceTimeout_; }

 private:
  // The HTTP options of one request.
  Json::Value httpOptions(const std::string& path, const char* method, uint32_t timeout) const;
  // One request through 12900; the first byte-array answer (type 64) as the
  // reply text. Returns the module's answer, 153 when nothing was sent.
  int send(const Json::Value& options, const std::string& body, std::string& reply, bool& anyOutput);

  std::string address_ = kDefaultUrl;
  std::string proxy_;
  std::string proxyUserPwd_;
  int32_t proxyType_ = 0;
  int32_t threshold_ = 50;
  int32_t modeCode_ = 1;
  std::string operation_ = "match";
  std::string search_ = "{}";
  uint32_t serviceTimeout_ = 3000;
  int32_t childAgeThreshold_ = 13;
  int32_t childDocValidityYears_ = 5;
  bool child_ = false;
  bool available_ = false;
};
