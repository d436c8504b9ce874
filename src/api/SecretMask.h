// Log-safe forms of settings texts: every member whose name marks a secret
// (passwords, tokens, keys, credentials) has its value replaced, at any
// depth, so a settings text can be logged whatever the depersonalisation
// switch says.
#pragma once

#include <string>
#include <string_view>

namespace lumtar40 {

// True for a member name that marks a secret (case-insensitive).
bool IsSecretMemberName(std::string_view name);
// The compact JSON text with secret values replaced by "***"; "<not JSON>"
// for a text that does not parse.
std::string MaskSecretsInJsonText(std::string_view text);

}  // namespace lumtar40
