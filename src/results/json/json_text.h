// Small JSON text services shared by the result model, the main library and
// the processing manager: parsing with a fallback for text that is not
// UTF-8, compact text, merging object texts, optional string members, UTC
// time text and JSON to XML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

// Parses strictly (one whole JSON value). On a parse error with a non-empty
// text, every byte is taken as ISO 8859-1, converted to UTF-8 and parsed
// again; the document then holds the second outcome. Never throws.
rapidjson::Document ParseJsonText(std::string_view text);
// Parses strictly as above, without the second road: a text that is not
// valid UTF-8 is a parse error. For a text whose values are checked here
// and read again by other JSON readers, which would not all take its bytes
// as ISO 8859-1. Never throws.
rapidjson::Document ParseUtf8JsonText(std::string_view text);

// Compact text; empty for null or an object or array without members or
// elements.
std::string JsonValueToText(const rapidjson::Value& value);
// Compact text; empty for an object or array without members or elements.
std::string JsonDocumentToText(const rapidjson::Value& value);

// The members of `base` that `overlay` lacks (base order), then those of
// `overlay` (its order), as compact text; shallow. An empty text gives the
// other unchanged; a text that does not parse contributes nothing.
std::string MergeJsonObjectTexts(const std::string& base, const std::string& overlay);

// Adds a copied string member when `object` is an object, the name is not
// empty and the text is not empty or `force` is set; bytes that are no valid
// UTF-8 are written as U+FFFD.
void AddStringMember(rapidjson::Value& object, std::string_view name, std::string_view text,
                     bool force, rapidjson::Document::AllocatorType& allocator);
// The same with a C string, null meaning empty text.
void AddCStringMember(rapidjson::Value& object, std::string_view name, const char* text,
                      bool force, rapidjson::Document::AllocatorType& allocator);

// "%Y-%m-%dT%H:%M:%SZ" of a UTC time in seconds; the largest 64-bit value is
// the last second of 9999; negative times and years after 3000 give empty
// text.
std::string TimeToUtcText(int64_t seconds);

// XML text of a JSON text: declaration, then the elements without
// indentation; array elements become "item" elements. Throws the property
// tree's parse error when the text is not JSON.
std::string JsonToXmlText(const std::string& json);
