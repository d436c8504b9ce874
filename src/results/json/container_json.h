// The JSON form of a result container and of container lists.
//
// A container object holds the header ("result_type", "light", "buf_length",
// "list_idx", "page_idx"), the XML text or the exposure of a raw image, and
// the payload under the key of its result type (json_payload_table.h).
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

// The JSON object of a container, built with the target document's
// allocator.
rapidjson::Value ContainerToJson(const TResultContainer& container, JsonAllocator& allocator);

// Fills `container` (zeroed first) from a container object. The holder, when
// given, receives extra pages of a multi-page image and lends its processing
// parameters to the image decoder. False for a value that is not a non-empty
// object, and for the payload failures of images, positions and chip raw
// data; true otherwise. Whatever was allocated belongs to the container
// (release it with releaseContainerBuffer), also on false.
bool JsonToContainer(const rapidjson::Value& value, TResultContainer& container,
                     common::container::RclHolder* holder = nullptr);

// The texts the host's "Info" object carries besides the transaction id.
struct TransactionTexts {
  std::string sdkVersion;
  std::string fileVersion;
  std::string deviceType;
  std::string deviceNumber;
  std::string deviceLabelNumber;
};

// The "Info" object: "TransactionID", then the time, computer and user names
// and the given texts, each left out when empty. Everything after
// "TransactionID" is left out when TAVRIN_RETURN_SYSTEMINFO is set to
// anything but a true value.
rapidjson::Value TransactionInfoToJson(JsonAllocator& allocator, const uint8_t transactionId[16],
                                       const TransactionTexts& texts);

// Compact text of the container object with "Info" appended last.
std::string ContainerToJsonText(const TResultContainer& container, const uint8_t transactionId[16],
                                const TransactionTexts& texts);

// Compact text of {"Count": n, "List": [container objects]}.
std::string ContainerListToJson(const TResultContainerList& list);
// Compact text of {key: {"Count": n, "List": [...]}}.
std::string NamedContainerListToJson(const TResultContainerList& list, const std::string& key);
