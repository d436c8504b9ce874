// Log-safe forms of settings texts: every member whose name marks a secret
// (passwords, pass phrases, PINs, tokens, keys, authentication, credentials)
// or holds free text entered by people ("userData", comments, notes) has its
// value replaced, at any depth; in every other text value the user part of
// URLs ("scheme://user:pass@host") and bearer tokens are replaced. So a
// settings text can be logged whatever the depersonalisation switch says.
#pragma once

#include <string>
#include <string_view>

namespace lumtar40 {

// True for a member name that marks a secret (case-insensitive): a word of
// the name (split at separators and lower-to-upper case changes) that holds
// "pass", "pwd", "secret", "token", "credential", "cookie", or starts with
// "pin", "key" or "auth"; "passport" and "authenticity" name no secret.
bool IsSecretMemberName(std::string_view name);
// The compact JSON text with secret values replaced by "***"; "<not JSON>"
// for a text that does not parse.
std::string MaskSecretsInJsonText(std::string_view text);

}  // namespace lumtar40
