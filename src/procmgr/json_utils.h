// JSON reading helpers of the processing code: a value from a C string and a
// value found by a path of member names and array selectors.
#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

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

// The value written as JSON text into `output`: compact (no indentation) or
// indented, doubles with `precision` significant digits.
void jsonToString(const Json::Value& value, std::string& output, bool compact, unsigned precision = 17);
// The value parsed from the text; the null value when it does not parse.
Json::Value jsonFromStdString(const std::string& text);

}  // namespace rclhelp
