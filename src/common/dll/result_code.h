// Result codes of the library loader.
#pragma once

#include <cstdint>
#include <string>

#include "common/types/result_code.h"

namespace dll_helper {

enum class result_code_value : int32_t {
  all_good = 0,
  general_error = 1,    // the resolver had no candidate file name
  file_name_empty = 2,  // load with an empty file name
  file_not_found = 3,   // kept for owners
  file_open_error = 4,  // every candidate failed to load
  file_not_opened = 5,  // bind while the library is not loaded
  symbol_not_found = 6,
  close_failed = 7,
};

using result_code = common::type::result_code<result_code_value, 0, 1>;

// "all good", "general error", ...; "unknown" for any other value.
std::string to_string(result_code code);
std::string to_string(int32_t code);

}  // namespace dll_helper
