// The byte-array form of the result JSON: a byte buffer travels as standard
// Base64 text (RFC 4648 alphabet, "=" padding, no line breaks) in a JSON
// string, or as null for no bytes. Readers drop a data-URI prefix first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"

// The text after the last comma among its first 257 characters; the whole
// text when there is none.
std::string_view StripDataUriPrefix(std::string_view text);

// A JSON string of the Base64 text of the bytes, or null for a null pointer
// or a length of 0.
rapidjson::Value BytesToJsonBase64(const void* bytes, uint32_t length, JsonAllocator& allocator);

// Decodes a JSON string in the canonical form (at least 2 characters, a length
// that is a multiple of 4, alphabet characters before at most two "=" at the
// end) into a new buffer (results::NewBytes: the decoded length plus one zero
// byte). True when a non-empty buffer was decoded; the outputs are untouched
// otherwise.
bool JsonBase64ToBytes(const rapidjson::Value& value, uint8_t*& buffer, uint32_t& length);

// Decodes Base64 text whose padding may be left out (any length whose
// remainder by 4 is not 1). True when it decoded to at least one byte.
bool DecodeBase64Text(std::string_view text, std::string& bytes);

// The compact JSON text of a value as a new buffer (results::NewBytes). True
// when the text is not empty.
bool JsonObjectToBuffer(const rapidjson::Value& value, uint8_t*& buffer, uint32_t& length);
