// The network holder of the text recognition engine, for text recognisers
// and text detectors alike: the version check against the tested network
// versions, the languages a network serves, its class count, its input
// dimensions and, for recognisers, the charset mapping output classes to
// code points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/log/function_scope.h"
#include "face/DnnHolder.h"

namespace nuvex::imseg {

class ImsegDnn : public DnnHolder, public DnnRunner {
 public:
  ImsegDnn(std::string file, std::string group, std::string name);

  using DnnHolder::updateParametersFull;
  // True when the network can be used: its version is not below the
  // minimum, its entry gives an input shape and, for a text recogniser, a
  // readable charset. A charset line that is no number fails the update
  // (logged) instead of leaving this call as an exception.
  bool updateParametersFull(const Json::Value& entry, ZipArchiveReader& archive) override;
  // False only when the network is older than the minimum of its table row.
  bool checkVersion(common::log::function_scope& scope);
  // True when `charset` was read from the archive entry `path`. Throws
  // std::invalid_argument / std::out_of_range for a line that is no 32-bit
  // decimal number.
  bool readCharset(const std::string& path, ZipArchiveReader& archive, common::log::function_scope& scope);

  int32_t classCount = 0;
  std::vector<int32_t> lcids;
  std::vector<int32_t> charset;
  std::string versionName;
  // The package version is the holder's `version`.
  int32_t testedVersion = 0;
};

// The charset file's values: one decimal integer per non-empty line, read as
// the C library reads an integer (leading white space, sign, digits; the
// rest of the line ignored). Throws std::invalid_argument("invalid stoi
// argument") for a line without digits, std::out_of_range("stoi argument out
// of range") for a value outside 32 bits.
std::vector<int32_t> parseCharset(const std::string& text);

}  // namespace nuvex::imseg
