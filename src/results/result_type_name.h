// Names of result types for messages.
#pragma once

#include <cstdint>
#include <string>

// The result type's vocabulary name.
std::string ResultTypeName(uint32_t resultType);
