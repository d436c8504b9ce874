// The code page of a character.
#include "common/text/StringUtils.h"

#include <algorithm>

#include "modularity/CodePageTables.h"

int32_t StringUtils::FindCodePageOfChar(char16_t c) {
  if (c == u'\uFFFD') return 0;  // the tables' mark of an undefined byte
  for (int32_t i = 0; i < common::modularity::kCodePageTableCount; ++i) {
    const int32_t codePage = common::modularity::kFirstCodePageTable + i;
    const auto table = common::modularity::CodePageCharacterTable(codePage);
    if (std::find(table.begin(), table.end(), c) != table.end()) return codePage;
  }
  return 0;
}
