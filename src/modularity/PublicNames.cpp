#include "modularity/PublicNames.h"

#include <fmt/format.h>

namespace common::modularity {
namespace {

struct NameListEntry {
  int32_t code;
  const char* name;
};

#include "modularity/PublicNameLists.inc"

// Codes enter as signed 32-bit values widened with sign extension; a code
// listed twice keeps the name listed first.
template <std::size_t N>
NameTable BuildTable(const NameListEntry (&list)[N]) {
  NameTable table;
  for (const auto& entry : list)
    table.emplace(static_cast<uint64_t>(static_cast<int64_t>(entry.code)), entry.name);
  return table;
}

std::string Lookup(const NameTable& table, std::string_view kind, uint64_t code) {
  auto it = table.lower_bound(code);
  if (it == table.end() || it->first != code) return FormatUnknownEnumName(kind, code);
  return it->second;
}

// Builds every table while the library loads, so that no log call pays for it
// later; the accessors stay safe should another initialiser get there first.
[[maybe_unused]] const bool kTablesBuilt =
    (CommandNameTable(), NotificationNameTable(), ResultTypeNameTable(), true);

}  // namespace

const NameTable& CommandNameTable() {
  static const NameTable table = BuildTable(kCommandNameList);
  return table;
}

const NameTable& NotificationNameTable() {
  static const NameTable table = BuildTable(kNotificationNameList);
  return table;
}

const NameTable& ResultTypeNameTable() {
  static const NameTable table = BuildTable(kResultTypeNameList);
  return table;
}

std::string FormatUnknownEnumName(std::string_view kind, uint64_t value) {
  return fmt::format("<Unknown {}> = 0x{:08x}", kind, value);
}

std::string GetCommandName(uint64_t code) { return Lookup(CommandNameTable(), "Command", code); }

std::string GetResultTypeName(uint64_t code) {
  return Lookup(ResultTypeNameTable(), "ResultType", code);
}

}  // namespace common::modularity
