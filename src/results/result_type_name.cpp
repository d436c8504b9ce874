// Result type names for messages; the vocabulary tables are the module
// framework's.
#include "results/result_type_name.h"

std::string ResultTypeName(uint32_t resultType) { return std::to_string(resultType); }
