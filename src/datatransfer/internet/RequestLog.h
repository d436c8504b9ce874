// The copy of a request's parameters that may be logged: secrets masked.
#pragma once

#include <string>

namespace datatransfer::internet {

inline constexpr const char* kLogMask = "***";

// The parameters text with the proxy credentials, the user part of the
// address and the values of secret headers (Authorization,
// Proxy-Authorization, Cookie, Set-Cookie and every header whose name holds
// "token", "key", "secret" or "auth", in any case) replaced by the mask. A
// text that is not a JSON object is not logged: its length is.
std::string MaskedRequestForLog(const std::string& json);

// Whether a header line's value is a secret (see above).
bool IsSecretHeader(const std::string& line);

}  // namespace datatransfer::internet
