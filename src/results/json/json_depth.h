// Nesting limits for JSON from outside: the JSON parser and writer recurse
// once per level, so a text nested deeply enough would exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <rapidjson/document.h>

// Deeper than any request or result the system exchanges.
inline constexpr size_t kMaxJsonNesting = 512;

// True when no array or object of the text (strings skipped) lies more than
// `limit` levels deep. Texts that are not JSON may pass; the parser judges
// them.
bool JsonTextNestingWithin(std::string_view text, size_t limit = kMaxJsonNesting);
// The same for a parsed value, walked without recursion.
bool JsonValueNestingWithin(const rapidjson::Value& value, size_t limit = kMaxJsonNesting);
