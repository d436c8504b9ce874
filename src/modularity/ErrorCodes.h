// The result codes of the main library, its main object, the reader devices
// and the document processing: each code with its enumerator name and its
// message. 0 is success; the codes are not contiguous.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace common::modularity {

struct ErrorCodeRecord {
  int64_t code;
  std::u16string_view name;     // the ZOMA_Error_* enumerator name
  std::u16string_view message;  // Russian description; empty for a few codes
};

// The constant table, ascending by code. Codes travel as signed 32-bit values
// through the exported functions.
std::span<const ErrorCodeRecord> ErrorCodeTable();

}  // namespace common::modularity
