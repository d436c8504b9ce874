// Tables read by the chip reader and the text recognition: the names under
// which chip options are set from JSON, the versions required of the text
// recognition network files, and the per-language parameters of the
// recognition language model. Built once at load, read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common::log {
class function_scope;
}

namespace common::modularity {

// Option name -> the chip library command code that sets the option. Two
// names share code 98. The chip module applies the options from it.
using ChipOptionTable = std::map<std::string, int32_t, std::less<>>;
const ChipOptionTable& ChipOptionNames();

struct DnnOcrModelVersion {
  std::string_view file;  // network file name, matched exactly
  int32_t tested;         // version the library was tested with
  int32_t minimum;        // oldest version that can work at all
  std::optional<std::string_view> supportEndsAfter;  // product version, when announced
};
std::span<const DnnOcrModelVersion> DnnOcrModelVersions();
// The record of a network file by exact (case-sensitive) name; null if none.
const DnnOcrModelVersion* FindDnnOcrModelVersion(std::string_view fileName);

// Decides whether a loaded network of `version` may be used. A file without
// a record is accepted with a warning; a version below the minimum is
// rejected with an error; one below the tested version is accepted with a
// warning, plus a second one when support for the file is to end. Lines go
// through `scope` when given, else to the library logger under "Modularity".
bool CheckModelVersion(std::string_view fileName, int32_t version,
                       common::log::function_scope* scope = nullptr);

// Parameter name -> (LCID -> value); LCID -1 holds each parameter's default.
// The text correctors read their values from it.
using LanguageModelParameterTable = std::map<std::string, std::map<int32_t, double>, std::less<>>;
const LanguageModelParameterTable& LanguageModelParameters();
// The value for `lcid`, else the default under -1, in single precision; 0 for
// a name the table does not hold.
float GetLanguageModelParameter(std::string_view name, int32_t lcid);

}  // namespace common::modularity
