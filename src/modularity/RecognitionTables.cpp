/*
 * Builds the chip option and language model tables from included lists and answers lookups in them
 * and in the network version list. The two maps live in function-local statics that are filled
 * once and then only read. Version checks search the list by file name and report through the
 * caller's log scope or the library logger.
 */
#include "modularity/RecognitionTables.h"

#include "common/log/function_scope.h"
#include "common/log/logger.h"

namespace common::modularity {
namespace {

struct ChipOptionEntry {
  const char* name;
  int32_t code;
};

struct LanguageModelValue {
  const char* name;
  int32_t lcid;
  double value;
};

#include "modularity/RecognitionLists.inc"

constexpr int32_t kDefaultLcid = -1;

template <typename... Args>
void Log(common::log::function_scope* scope, int32_t level, std::string_view format,
         Args&&... args) {
  if (scope)
    scope->log(level, format, std::forward<Args>(args)...);
  else
    common::log::get_logger()->log("Modularity", level, format, std::forward<Args>(args)...);
}

// Calling both accessors here fills their tables during static initialisation instead of at the
// first lookup.
[[maybe_unused]] const bool kTablesBuilt = (ChipOptionNames(), LanguageModelParameters(), true);

}  // namespace

const ChipOptionTable& ChipOptionNames() {
  static const auto table = [] {
    ChipOptionTable out;
    // emplace keeps the first entry when a name is listed twice.
    for (const auto& entry : kChipOptionList) out.emplace(entry.name, entry.code);
    return out;
  }();
  return table;
}

std::span<const DnnOcrModelVersion> DnnOcrModelVersions() { return kDnnOcrModelVersionList; }

const DnnOcrModelVersion* FindDnnOcrModelVersion(std::string_view fileName) {
  for (const auto& record : kDnnOcrModelVersionList)
    if (record.file == fileName) return &record;
  return nullptr;
}

bool CheckModelVersion(std::string_view fileName, int32_t version,
                       common::log::function_scope* scope) {
  namespace lvl = common::log::level;
  const DnnOcrModelVersion* record = FindDnnOcrModelVersion(fileName);
  if (!record) {
    Log(scope, lvl::Warning, "No version control entry for {}; cannot check version.", fileName);
    return true;
  }
  // With minimum 3 and tested 5, version 2 is rejected, 3 and 4 pass with a warning, and 5 or
  // above passes silently. The order matters, since the code after the tested check relies on the
  // version being usable but old.
  if (version < record->minimum) {
    Log(scope, lvl::Error, "{} version {} < minimum {}; behaviour undefined", fileName, version,
        record->minimum);
    return false;
  }
  if (version >= record->tested) return true;
  Log(scope, lvl::Warning, "{} version {} is older than tested {}; please update.", fileName,
      version, record->tested);
  if (record->supportEndsAfter)
    Log(scope, lvl::Warning, "Support for {} version {} will be removed after SDK {}.", fileName,
        version, *record->supportEndsAfter);
  return true;
}

const LanguageModelParameterTable& LanguageModelParameters() {
  static const auto table = [] {
    LanguageModelParameterTable out;
    for (const auto& entry : kLanguageModelParameterList)
      out[entry.name].emplace(entry.lcid, entry.value);
    return out;
  }();
  return table;
}

float GetLanguageModelParameter(std::string_view name, int32_t lcid) {
  const auto& table = LanguageModelParameters();
  auto param = table.find(name);
  if (param == table.end()) return 0.0f;
  auto value = param->second.find(lcid);
  // A language without its own value takes the one under -1; if that is absent too, the result is
  // 0, which a caller cannot tell from a stored 0.
  if (value == param->second.end()) value = param->second.find(kDefaultLcid);
  if (value == param->second.end()) return 0.0f;
  return static_cast<float>(value->second);
}

}  // namespace common::modularity
