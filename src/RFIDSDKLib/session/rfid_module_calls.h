// Calls of other modules by command code for the chip library's session
// code. This header names no result-container types, so that files which
// include the PC/SC headers can use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The answer text of a module command called without input; none when the
// module gives no text.
std::optional<std::string> RFIDModule_Text(int32_t command);

// Calls the command with one byte-array container holding `body` and the
// JSON text; returns the module's code. `reply` gets the bytes of the first
// byte-array container of the output, or stays none.
int32_t RFIDModule_SendBytes(int32_t command, const std::string& body, const std::string& json,
                             std::optional<std::string>& reply);
