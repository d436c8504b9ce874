// The modules compiled into the main library, as data: their order of
// registration, the commands each answers and the commands whose modules
// must be initialised before it. Generated from the module tables
// by scripts/gen_module_registry.py.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace common::modularity {

struct BuiltinModuleRow {
  int32_t number;                          // registration order, from 1
  std::string_view className;              // qualified class name
  int32_t subsystem;                       // the subsystem that builds the module
  std::span<const int32_t> commands;       // ascending
  std::span<const int32_t> dependencies;   // usually empty
};

std::span<const BuiltinModuleRow> BuiltinModuleTable();
// The row of a class by its qualified name; null when the table has none.
const BuiltinModuleRow* FindBuiltinModule(std::string_view className);

}  // namespace common::modularity
