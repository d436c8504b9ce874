// Processing parameters of a request, read from its "processParam" JSON.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

struct ProcessParams {
  // Months by which an MRZ expiry date is moved before it is compared with
  // today ("shiftExpiryDate"; 0 when absent).
  int32_t shiftExpiryDate = 0;

  // Reads the members from a "processParam" object; a value of another kind
  // leaves the member at its default.
  static ProcessParams fromJson(const Json::Value& processParam);
  // The same from a JSON text; defaults for an unreadable text.
  static ProcessParams fromText(const std::string& text);
};
