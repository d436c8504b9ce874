#include "modularity/CodePageTables.h"

namespace common::modularity {
namespace {

#include "modularity/CodePageLists.inc"

}  // namespace

std::span<const char16_t> CodePageCharacterTable(int32_t codePage) {
  const int32_t index = codePage - kFirstCodePageTable;
  if (index < 0 || index >= kCodePageTableCount) return {};
  return kCodePageCharacterList[index];
}

std::span<const char16_t, 32> ControlByteCharacters() { return kControlByteCharacterList; }

}  // namespace common::modularity
