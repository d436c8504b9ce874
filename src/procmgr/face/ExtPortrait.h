// The client of the outside face-recognition service: portrait comparison
// (optionally with a person search), face detection and depth liveness,
// posted through the data-transfer module (module command 12900).
//
// Requests go over HTTPS with the service's certificate and host name
// verified. Plain HTTP is used only for a loopback address (the default
// service runs on the local computer) or when the settings allow it with
// "allowPlainHttp". The proxy credentials, the portraits and the replies are
// never logged; a configured address is logged by its host only.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>
#include <rapidjson/document.h>

#include "procmgr/face/face_service_request.h"

namespace common::container {
class RclHolder;
}

class TExtPortrait {
 public:
  static constexpr const char* kDefaultUrl = "http://127.0.0.1:41101";
  static constexpr const char* kFacesPath = "/api/faces";
  static constexpr const char* kSearchPath = "/api/search";
  static constexpr const char* kMatchAndSearchPath = "/api/match_and_search";
  static constexpr const char* kDetectPath = "/api/detect";
  static constexpr const char* kDepthPath = "/api/liveness/depth";
  static constexpr uint32_t kDefaultTimeout = 3000;
  static constexpr uint32_t kDefaultThreshold = 50;
  static constexpr int32_t kDefaultChildAge = 13;
  static constexpr int32_t kDefaultChildValidity = 5;
  // The comparison status of a request that failed on its way and of the
  // comparison result made when none came out.
  static constexpr int32_t kStatusNotSent = 151;

  // The settings in force; requests work on a copy taken when they start.
  struct Settings {
    std::string url = kDefaultUrl;
    std::string proxy;
    std::string proxyUserPassword;
    int32_t proxyType = 0;
    uint32_t threshold = kDefaultThreshold;
    int32_t modeCode = 1;  // 0 AUTO, 1 SERVICE, 2 LEGACY
    std::string operation = "match";
    std::string search = "{}";
    uint32_t timeout = kDefaultTimeout;
    int32_t childAge = kDefaultChildAge;
    int32_t childValidity = kDefaultChildValidity;
    bool allowPlainHttp = false;
    rclhelp::FaceServiceBlockSettings block;
  };

  TExtPortrait() = default;

  // Applies the settings object (url, threshold, proxy, proxy_userpwd,
  // proxy_type, mode, serviceTimeout, childAgeThreshold,
  // childDocValidityYears, search; and allowPlainHttp, blockKey,
  // reservedTags). True when the client is configured and ready: false for
  // a value that is not an object (nothing changes), for an address that is
  // neither HTTPS nor allowed plain HTTP, or when the service does not
  // answer its probe (modes other than SERVICE). The child settings change
  // only when their keys are present; with `resetChildSettings` an absent
  // key sets its default back.
  bool Configure(const Json::Value& settings, bool resetChildSettings = false);
  // The same for a settings object read with RapidJSON.
  bool Configure(const rapidjson::Value& settings, bool resetChildSettings = false);
  bool isConfigured() const;

  // The comparison (and depth liveness) of the input's portraits; the
  // results are added to `output`. The request takes the second
  // portrait-like field when `withSecondPortraitField` is set; it goes as
  // the image block when that is allowed and preferred, or when there is no
  // live or external portrait. 0 when the comparison was made, 13 when the
  // client is not configured, 54 after an error.
  int32_t Verify(common::container::RclHolder& input, common::container::RclHolder& output,
                 bool preferImageBlock = false, bool allowImageBlock = false, bool withSecondPortraitField = false);
  // The exchange behind Verify; returns the comparison reply text.
  std::string SendRequest(rclhelp::FaceServiceRequest& request, common::container::RclHolder& output,
                          bool asImageBlock);
  // The face detection of the input's document portrait; returns the reply
  // text, whose two or more faces give a live portrait in `output`.
  std::string SendDetectRequest(common::container::RclHolder& input, common::container::RclHolder& output);
  // The same detection as an answer code: 0 with `reply` set (empty when the
  // service gave no text), 13 when the service is not available, 54 after an
  // error. Byte-array containers (64) are removed from `output` either way.
  int32_t Detect(common::container::RclHolder& portraits, common::container::RclHolder& output, std::string& reply);
  // Asks again whether the service is there: in SERVICE mode without asking,
  // otherwise by a GET of the faces path + "/ping". Sets and returns the
  // availability.
  bool Ping();
  // The comparison result of the input's portraits when no comparison came
  // out: the comparison parser's result for status 151 and the configured
  // threshold, added to `output`.
  void GenerateEmptyResult(common::container::RclHolder& input, common::container::RclHolder& output) const;

  // The settings in force.
  Settings settings() const;
  std::string url() const;
  uint32_t threshold() const;
  std::string operation() const;
  uint32_t serviceTimeout() const;
  bool lastWasChild() const;
  int32_t modeCode() const;
  std::string searchText() const;
  int32_t childAgeThreshold() const;
  int32_t childDocValidityYears() const;

 private:
  // POST (or GET) of the body through module command 12900; the transport
  // status of the parsers (0, 151, 152) and the reply text;
  // `answered`, when given, is set when the call gave a text or any output.
  static int32_t post(const Settings& settings, const std::string& path, const std::string& body,
                      std::string& reply, const char* method, uint32_t timeout, bool* answered = nullptr);
  static bool probe(const Settings& settings);
  // The exchange with the settings copy; sets `child` to the child rule's
  // outcome.
  static std::string exchange(const Settings& settings, rclhelp::FaceServiceRequest& request,
                              common::container::RclHolder& output, bool asImageBlock, bool& child);
  // One detection exchange; throws on failure.
  static void detect(const Settings& settings, common::container::RclHolder& input,
                     common::container::RclHolder& output, std::string& reply);

  mutable std::mutex mutex_;
  Settings settings_;
  bool child_ = false;
  bool available_ = false;
};
