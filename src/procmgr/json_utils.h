// JSON helpers of the processing code: parsing with result codes, writing,
// merging objects, a value found by a path of member names and array
// selectors, and small readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <json/value.h>
#include <rapidjson/document.h>

namespace rclhelp {

// The value parsed from the text; null for a null pointer, an empty text, a
// text whose first and last kept bytes are not braces or brackets (blanks,
// NUL and bytes from 0x80 are passed over at both ends) or a parse error.
Json::Value jsonFromCString(const char* text);

// The value reached by the path: segments separated by "|". On an object a
// segment names a member; on an array it is an index ("2") or selectors
// "key=value,key=value" (value "exist": the member is present; otherwise an
// integer equal to the number, or a string equal to the text), the first
// matching element being taken. An empty path gives the value itself; any
// miss gives the null value.
const Json::Value& jsonValueByPath(const Json::Value& value, std::string_view path);

// The value written as JSON text into `output` (replaced): compact (no
// indentation) or indented as the writer does by default; a non-zero
// precision writes doubles with that many decimals. Non-ASCII characters
// are escaped. Returns 0.
int jsonToString(const Json::Value& value, std::string& output, bool compact, unsigned precision = 0);
// The compact text, as the library hands JSON to modules and the host.
std::string jsonToCompactString(const Json::Value& value);
// The value parsed from the text; null when it does not parse or has not
// the shape of an object or array.
Json::Value jsonFromStdString(const std::string& text);

// parseJsonBuffer (common/resources/DataFiles.h) over a C string (1 for
// null) or a string.
int parseJsonCString(const char* text, Json::Value& value);
int parseJsonStdString(const std::string& text, Json::Value& value);

// Merges the members of the source object into the target: a member that is
// an object on the target side is merged recursively with overwriting (so a
// scalar never replaces an object); any other member is replaced when
// `overwrite` is set or added when the target lacks it. Nothing for a
// source that is no object. Returns 0.
int mergeJson(Json::Value& target, const Json::Value& source, bool overwrite);
// The text's value merged with overwriting when it parses; otherwise
// nothing. Returns 0.
int mergeJsonText(Json::Value& target, std::string_view text);
// A part to merge: a value or a text.
using JsonMergePart = std::variant<const Json::Value*, std::string_view>;
// Clears the output, then merges every part in order with overwriting (a
// text that does not parse is skipped).
void mergeJsonPartsToValue(const std::vector<JsonMergePart>& parts, Json::Value& output);
// The same merge written as compact text.
void mergeJsonPartsToText(const std::vector<JsonMergePart>& parts, std::string& output);

// Rewrites the string value: the integers of the delimited list that are in
// `remove` are dropped, the others joined again in order. Nothing for an
// empty removal list or a string without pieces.
void removeIntsFromDelimitedString(Json::Value& value, const std::vector<int32_t>& remove,
                                   const std::string& delimiter);
// The value as a 32-bit integer: an integer in range as it is, a real in
// range truncated toward zero, a boolean as 0 or 1; the fallback for any
// other value (text, null, containers, numbers out of range). Never throws.
int32_t jsonToInt32(const Json::Value& value, int32_t fallback = 0);
// A document number of a description as the candidates carry it: the
// database numbers its documents unsigned, and one above the signed 32-bit
// range keeps its bits (3069557249 is -1225410047); any other value as
// jsonToInt32.
int32_t jsonToDocumentId(const Json::Value& value, int32_t fallback = 0);
// The document a number names, as jsonToDocumentId reads it, when it is one
// of the signed or the unsigned 32-bit range (a request's "forceDocID");
// empty for any other value.
std::optional<int32_t> jsonToNamedDocumentId(const Json::Value& value);
// The list is emptied, then gets every element of an array read by
// jsonToInt32 (reals truncated, booleans 0 or 1, an element that is no
// number in range 0); any other value leaves it empty.
void jsonToIntVector(const Json::Value& value, std::vector<int32_t>& out);

// The member of an object as a switch: a boolean as it is, an integer as
// whether it is not 0; `absent` when the value is no object, lacks the
// member, or the member is of another kind.
bool jsonMemberAsBool(const Json::Value& object, const char* key, bool absent);

// The member of the object as an object to write into: a value of another
// kind under the name is left out (and logged) and the member made an empty
// object; a parent that is no object becomes one first, so that a request
// member of the wrong kind never makes a write throw.
Json::Value& jsonObjectMember(Json::Value& parent, const char* key);

// Whether an element of the array, read as an integer (a string), equals it.
bool jsonArrayContainsInt(const Json::Value& value, int32_t number);
bool jsonArrayContainsString(const Json::Value& value, const std::string& text);

// The integers of an array member of a document value: `numbers` is emptied
// first; false when the value is no object or has no members, the name is
// null or the member is no array. An element that is no (signed, for the
// second form unsigned) integer gives 0.
bool getIntArrayMember(const rapidjson::Value& value, std::vector<int32_t>& numbers, const char* name);
bool getUintArrayMember(const rapidjson::Value& value, std::vector<int32_t>& numbers, const char* name);

}  // namespace rclhelp
