// Conversions between UTF-8 narrow text and UTF-16 wide text.
//
// This is the one place where the two forms meet. The usual conversions
// replace invalid UTF-8 by U+FFFD (Utf8ToWStr, convert_checked) or reject
// invalid UTF-16 (WStrToUtf8); the unchecked ones reject invalid UTF-8 up
// front (UncheckedUtf8ToWStr) or take surrogates as they come
// (UncheckedWStrToUtf8).
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16; every invalid sequence becomes one U+FFFD.
std::u16string Utf8ToWStr(const std::string& text);
// The same result as Utf8ToWStr over a viewed text; failures (exhausted
// memory only) are raised nested.
std::u16string convert_checked(std::string_view text);
// UTF-16 to UTF-8; throws std::runtime_error("Invalid UTF-16") on an unpaired
// surrogate.
std::string WStrToUtf8(const std::u16string& text);
// UTF-8 to UTF-16 after validating the whole text; throws std::runtime_error
// with utfcpp's message ("Invalid UTF-8", "Not enough space", "Invalid code
// point") for any invalid input and never returns a partial result.
std::u16string UncheckedUtf8ToWStr(const std::string& text);
// UTF-16 to UTF-8 without checks: a lead surrogate is combined with whatever
// unit follows; a lead surrogate at the very end is dropped.
std::string UncheckedWStrToUtf8(const std::u16string& text);
