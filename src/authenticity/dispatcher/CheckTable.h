// The authenticity check table: for every check index its check type (one
// bit), its report name, the name of its filter in "authParams" and the
// module commands that run it; and the filter names of the types that have
// no index.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace authenticity {

inline constexpr int kCheckIndexCount = 19;

// The lexical security-text check: always run on the calling thread.
inline constexpr int kSecurityTextIndex = 2;
inline constexpr int kBarcodeFormatIndex = 1;

// Check types the dispatcher itself looks at.
inline constexpr uint32_t kTypeUvLuminescence = 0x1;
inline constexpr uint32_t kTypeIrB900 = 0x2;
inline constexpr uint32_t kTypePhotoEmbedType = 0x200;
inline constexpr uint32_t kTypeBarcodeFormat = 0x10000;
inline constexpr uint32_t kTypeLetterScreen = 0x40000;
inline constexpr uint32_t kTypeLiveness = 0x200000;
inline constexpr uint32_t kTypeExtOcr = 0x400000;
inline constexpr uint32_t kTypeExtMrz = 0x800000;
inline constexpr uint32_t kTypeStatusOnly = 0x80000000u;

// Every bit from 31 up: the status-only request.
inline constexpr uint64_t kStatusOnlyBits = 0xFFFFFFFF80000000ull;
inline constexpr uint64_t kAllChecks = 0x7FFFFFFFull;

struct CheckIndexEntry {
  int index;
  uint32_t type;
  const char* name;
  const char* filterName;  // null: no filter
  std::vector<int32_t> commands;
};

// The 19 entries in index order.
const std::array<CheckIndexEntry, kCheckIndexCount>& checkIndexTable();

// A 32-bit check type widened with its sign, as the masks hold it.
inline uint64_t signExtendType(uint32_t type) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(type)));
}

// The OR of the table's types, each sign-extended, and every bit from 31 up.
uint64_t knownTypesMask();

// The command table of one run, as an ordered multimap from index to
// command, in the order the run builds it.
std::multimap<int, int32_t> buildCommandTable();
// The commands of one index in table order (656 then 659 for index 2; none
// for index 11).
std::vector<int32_t> commandsOfCheckIndex(const std::multimap<int, int32_t>& table, int index);

// The 20 filter names with their types, in ascending byte order of the names.
const std::map<std::string, uint32_t>& filterNameTable();

// Commands sent by the reset broadcast and by the parameter broadcast, in
// their order.
const std::vector<int32_t>& resetCommands();
const std::vector<int32_t>& parameterCommands();

}  // namespace authenticity
