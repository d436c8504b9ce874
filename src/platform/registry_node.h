// The in-memory tree of one hive; used by the registry store only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::registry {

struct KeyNode {
  std::u16string name;
  std::vector<Value> values;                    // in order of creation
  std::vector<std::shared_ptr<KeyNode>> keys;   // in order of creation

  KeyNode* FindKey(std::u16string_view key_name) const;
  const Value* FindValue(std::u16string_view value_name) const;
};

// Name comparison without regard to ASCII letter case.
bool NamesEqual(std::u16string_view a, std::u16string_view b);
bool NameLess(std::u16string_view a, std::u16string_view b);

}  // namespace platform::registry
