// Stand-ins of the reprocessing tests: the processing manager's switches
// and stored results (module commands 12117 and 12120) and a reprocessing
// service behind the data-transfer command (12900) that decrypts the request
// with its own EC key and encrypts its answer. This header names no result
// types, so PC/SC users can include it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "EncryptionLib/Encryption/TestKeys.h"

namespace reproc_standins {

struct ManagerState {
  std::string switches, stored;  // an empty text answers nothing
  int storedAsked = 0;
};
ManagerState& Manager();

// The service takes the client's public key from the X-CLIENT-KEY header.
struct ServiceState {
  test_keys::Pair server = test_keys::Make(EncryptionLib::CurveType::prime256v1);
  std::optional<std::string> reply;  // none: unreachable
  bool replyWithOtherKey = false;
  std::vector<nlohmann::json> transports;
  std::vector<std::string> bodies;  // decrypted
};
ServiceState& Service();

void Install();
void Remove();

}  // namespace reproc_standins
