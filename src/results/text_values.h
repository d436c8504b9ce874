// Small text forms of values shared by the result writers: switch texts,
// identifiers, time stamps and texts safe to write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text with every byte that is no part of a valid UTF-8 sequence
// (broken, cut short, overlong, a surrogate, beyond U+10FFFF) replaced by
// U+FFFD, so that a record text from a page, a chip or a barcode leaves the
// JSON and XML forms readable. With `xmlCharacters` also what XML 1.0 cannot
// carry (control characters other than tab, line feed and carriage return,
// U+FFFE, U+FFFF) is replaced; JSON carries control characters escaped.
std::string safeText(std::string_view text, bool xmlCharacters);

// True when the text, lower-cased, is "1", "on" or "true".
bool isTrueValue(const std::u16string& text);

// The lower-case GUID text (8-4-4-4-12 hexadecimal digits) of 16 bytes taken
// in order.
std::string guidToString(const uint8_t id[16]);

// Reads the hexadecimal digit pairs of a text of at least 32 characters into
// the 16 bytes, in order, skipping "{", "}" and "-" (a separator between the
// two digits of a pair drops the first) and taking any other character that
// is no hexadecimal digit as 0; filling stops after the sixteenth byte. The
// bytes are zeroed first, so a shorter text gives zeros.
void guidFromString(std::string_view text, uint8_t id[16]);

// The current UTC time as "%Y-%m-%dT%H:%M:%S.mmmZ".
std::string utcTimestampText();

// The current local time as "%Y_%m_%d %H_%M_%S".
std::string getLocalTimeString();
// The current local time as "%H:%M:%S:mmm".
std::string getLocalTimeMsString();
// The local offset from UTC in seconds, computed once per process.
int64_t getUtcOffsetSeconds();
// The day number of a YYMMDD date (year 2000 + YY): local midnight in
// seconds since 1970 divided by 86400, plus 25570; 0 for a text that is not
// six characters long.
int64_t yymmddToDayNumber(std::string_view text);

// A new random identifier from the system's random source, in text order
// with the version-4 and variant bits set; false (zeros) when the source
// fails.
bool newGuid(uint8_t id[16]);
// guidToString of newGuid.
std::string newGuidString();

// The folder, a "/" unless it ends in one, and the name; the name alone for
// an empty folder.
std::string joinPath(const std::string& folder, const std::string& name);
// 0 when the name is longer than two characters and holds a ".", else -1.
int32_t checkDebugImageName(const std::string& name);
