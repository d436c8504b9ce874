// The report names of the authenticity check types, kept in the table of the
// authenticity serialiser so that both name the same set of checks.
#pragma once

#include <cstdint>

namespace results::xml {

// The name of exactly one check-type code ("UV_Luminescence", "IR_B900",
// ...), or null for a code the table does not hold.
const char* authenticityReportName(uint32_t checkType);

}  // namespace results::xml
