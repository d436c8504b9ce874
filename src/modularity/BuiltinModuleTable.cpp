#include "modularity/BuiltinModuleTable.h"

namespace common::modularity {

namespace {
#include "modularity/BuiltinModuleList.inc"
}  // namespace

std::span<const BuiltinModuleRow> BuiltinModuleTable() { return kBuiltinModuleList; }

const BuiltinModuleRow* FindBuiltinModule(std::string_view className) {
  for (const auto& row : kBuiltinModuleList) {
    if (row.className == className) return &row;
  }
  return nullptr;
}

}  // namespace common::modularity
