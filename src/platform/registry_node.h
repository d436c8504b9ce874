// The in-memory tree of one hive; used by the registry store only.
#pragma once

#include <cstdint>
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

// True for the text types (REG_SZ, REG_EXPAND_SZ, REG_LINK).
bool IsText(uint32_t type);
// Appends the text as UTF-16 little-endian units and a terminating zero.
void AppendUnits(std::vector<uint8_t>& out, const std::u16string& text);

// Reads the hive file (a missing file is an empty hive; ERROR_BADDB for one
// that cannot be parsed); writes it back atomically; makes its folder.
int32_t LoadHive(Hive hive, std::shared_ptr<KeyNode>& root);
// The tree of a hive for reading only: the tree last read while the file
// has stayed the same since (see registry_file.cpp), else the file read
// afresh (as LoadHive).
int32_t LoadHiveForReading(Hive hive, std::shared_ptr<const KeyNode>& root);
int32_t SaveHive(Hive hive, const KeyNode& root);
int32_t MakeParents(const std::string& file);

}  // namespace platform::registry
