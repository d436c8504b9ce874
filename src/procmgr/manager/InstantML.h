// instantML requests: an image request that judges one attribute of a
// document image and, when the verdict is the one asked for, uploads the
// image to the data-tagging service as a sample.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <json/value.h>

#include "procmgr/manager/RequestData.h"
#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

// What the instantML routines take from the manager's configuration.
struct InstantMLSettings {
  ServiceSettings service;
  // `instantMLAuthToken`; empty: the upload carries no authorisation.
  std::string authToken;
  static InstantMLSettings fromConfig(const Json::Value& config);
};

// Turns the attribute of processParam "instantML" into a processing
// scenario, after the service answered its ping and a new document was
// started (`startNewDocument`); false when the service is not reachable or
// the attribute has no row.
bool setupInstantML(Json::Value& request, const InstantMLSettings& settings,
                    const std::function<void()>& startNewDocument);

namespace nncheck {

// A process-wide network that judges a container list: `load` reads its data
// (tried once, on first use), `judge` gives a check result (0, 1 or 2).
struct Network {
  std::function<bool()> load;
  std::function<int32_t(RclHolder&)> judge;
};
// The electronic-device classifier (attribute 97) and the document-liveness
// network (attribute 203). Setting one forgets the earlier load attempt.
void setElectronicDeviceClassifier(Network network);
void setDocLivenessNetwork(Network network);

// Evaluates the attribute on the results, uploads the chosen image when the
// verdict is the one asked for (or always with "forceUpload") and writes
// "ProcessingFinished" into the response.
void check(RclHolder& requestHolder, const Json::Value& instantML, RclHolder& output, Json::Value& response,
           const InstantMLSettings& settings);

}  // namespace nncheck

}  // namespace procmgr
