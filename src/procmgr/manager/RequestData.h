// The data a JSON request carries, turned into containers of the request
// holder: through the request decoder, or, for a transaction of the
// data-tagging service ("tagger"), from the image files the service lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

// What the request-data routines take from the manager's configuration.
struct ServiceSettings {
  // Base64 of the ping's request options; empty: no ping is sent.
  std::string taggerPingOptions;
  // The hosts (scheme and authority, "https://tagger.example/") that may
  // receive the service's tokens; a request naming another base URL sends
  // nothing.
  std::vector<std::string> taggerHosts;
  int32_t verifyPeer = 1;
  // The service's expected ping answer: hash constant and hash value.
  uint32_t pingHashConstant = 31;
  uint32_t pingAnswerHash = 0;
  bool pingAnswerHashSet = false;
  // The settings of a "config" object: `taggerPingOptions`,
  // `taggerHosts` (array of strings), `verifyServicePeer`,
  // `taggerPingHashConstant`, `taggerPingAnswerHash`.
  static ServiceSettings fromConfig(const Json::Value& config);
};

// `containersHeld`: the holder holds already what the request's data
// members decode to (the caller read them from the same text), and the text
// is not decoded for them again.
void parseRequestData(int32_t command, const std::string& requestText, Json::Value& request, RclHolder& holder,
                      bool& decrypted, const ServiceSettings& settings, bool containersHeld = false);

// The request's members that carry input data (images, container lists,
// portraits, a travel credential): parseRequestData moves them into the
// holder and drops them from the request.
inline constexpr const char* kRequestDataMembers[] = {"images",      "imagesList",  "List", "ContainerList",
                                                      "livePortrait", "extPortrait", "dtc"};

// True for the name of one of the members above.
bool isRequestDataMember(std::string_view name);

// The request written compactly without its input data: for the calls made
// on the request's behalf that read only its parameters (a page's image
// travels as megabytes of Base64 that they would parse again).
std::string requestTextWithoutData(const Json::Value& request);

namespace json {
std::vector<std::filesystem::path> getFilesListForTransactions(const Json::Value& request,
                                                               const ServiceSettings& settings);
std::vector<std::filesystem::path> getFilesListForTransactionPath(const Json::Value& request,
                                                                  const ServiceSettings& settings);
// The reachability flag, for tests: false again.
void resetReachabilityForTest();
}  // namespace json

// The ping of the service; true when its answer hashes to the expected value.
bool checkConnection(const std::string& url, const ServiceSettings& settings);
// The polynomial hash of the ping check, from the last character to the first.
uint32_t pingAnswerHash(const std::string& text, uint32_t constant);
// Whether the URL's scheme and host are one of the configured hosts.
bool isConfiguredHost(const std::string& url, const std::vector<std::string>& hosts);
// The word of a call to the tagging service, made only after
// isConfiguredHost: the data transfer (12900) may take the request's
// service members (its address, transaction and token) then, since the
// request goes only to a host the settings name, never to one the request
// chooses. No other command is covered.
bool ToConfiguredServiceHost(int command);
// The longest leading path every path shares; empty for an empty list.
std::filesystem::path commonBasePath(const std::vector<std::filesystem::path>& paths);

namespace image {
// Loads the images of the common folder of the files into the holder. A
// base that is empty, relative or a file-system root loads nothing.
void loadFromFiles(const std::vector<std::filesystem::path>& files, RclHolder& holder);
}  // namespace image

}  // namespace procmgr
