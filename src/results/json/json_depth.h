// Limits for JSON from outside: the JSON parser and writer recurse once per
// level, so a text nested deeply enough would exhaust the stack; and a text
// must not name a member twice in one object.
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
// True when no object of the value, at any depth, names one member twice.
// The readers of the system take a repeated member differently (the first
// one, or the last), so a text that repeats one could pass a check made by
// one reader and be used by another with the other value.
bool JsonValueMembersUnique(const rapidjson::Value& value);
