// The certificate look-up of the chip-reading module, asked with a JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rclhelp {

// Module command of the chip module's certificate look-up.
inline constexpr int32_t kCommandFindCertificate = 12526;

// Sends the JSON request to command 12526 and copies into `output` the buffer
// of the first returned container of result type 64 when the command answers
// 1. Nothing is done for an empty request or when no module answers the
// command; otherwise `output` is emptied first.
void callTextModuleCommand(const std::string& request, std::vector<uint8_t>& output);

}  // namespace rclhelp
