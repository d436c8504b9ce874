// Switch texts, identifiers, time stamps and texts safe to write.
#include "results/text_values.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sys/random.h>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `text[i]`, or 0 when the bytes there
// are no such sequence (or, with `xmlCharacters`, no XML character).
size_t SafeCharLength(std::string_view text, size_t i, bool xmlCharacters) {
  // Bytes are read as unsigned, because a plain char from 0x80 up may be negative and fail the
  // range tests.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return (!xmlCharacters || lead >= 0x20 || lead == 0x09 || lead == 0x0A || lead == 0x0D) ? 1 : 0;
  size_t length;
  uint32_t code;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms, so the overlong test
  // below needs no case for length 2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong means more bytes than the code needs: E0 81 81 decodes to 0x41, which fits in one
  // byte.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  if (xmlCharacters && (code == 0xFFFE || code == 0xFFFF)) return 0;
  return length;
}

}  // namespace

std::string safeText(std::string_view text, bool xmlCharacters) {
  std::string safe;
  safe.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = SafeCharLength(text, i, xmlCharacters);
    if (length == 0) {
      safe += kReplacement;
      // Moves on by one byte only, so the next byte is tested as a possible start. A lone E2 82 at
      // the end therefore gives two replacement characters.
      ++i;
    } else {
      safe.append(text.substr(i, length));
      i += length;
    }
  }
  return safe;
}

bool isTrueValue(const std::u16string& text) {
  std::u16string lower;
  lower.reserve(text.size());
  // Folds ASCII letters only, so the result does not depend on the locale.
  for (char16_t c : text) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lower == u"1" || lower == u"on" || lower == u"true";
}

std::string guidToString(const uint8_t id[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

void guidFromString(std::string_view text, uint8_t id[16]) {
  std::memset(id, 0, 16);
  // The length includes separators. A text of 32 characters that contains some holds fewer than 16
  // pairs, and the bytes left over stay zero.
  if (text.size() < 32) return;
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
  };
  size_t filled = 0;
  int half = 0;
  uint8_t high = 0;
  for (char c : text) {
    if (filled == 16) break;
    if (c == '{' || c == '}' || c == '-') {
      half = 0;  // a separator inside a pair drops its first digit
      continue;
    }
    if (half == 0) {
      high = nibble(c);
      half = 1;
    } else {
      id[filled++] = static_cast<uint8_t>(high << 4 | nibble(c));
      half = 0;
    }
  }
}

std::string utcTimestampText() {
  auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from one clock reading, so they belong to the same instant: 1500
  // ms splits into second 1 and ".500".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

namespace {

// One clock reading split into local calendar time and the milliseconds within its second, shared
// by the two local time texts.
struct LocalNow {
  std::tm time{};
  int milliseconds = 0;
};

LocalNow localNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  LocalNow local;
  localtime_r(&seconds, &local.time);
  local.milliseconds = static_cast<int>(ms % 1000);
  return local;
}

}  // namespace

std::string getLocalTimeString() {
  const LocalNow now = localNow();
  char text[40];
  std::strftime(text, sizeof text, "%Y_%m_%d %H_%M_%S", &now.time);
  return text;
}

std::string getLocalTimeMsString() {
  const LocalNow now = localNow();
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%H:%M:%S:", &now.time);
  std::snprintf(text + n, sizeof text - n, "%03d", now.milliseconds);
  return text;
}

int64_t getUtcOffsetSeconds() {
  // The offset is worked out on the first call, under call_once so that threads may race for it. A
  // later change of zone or daylight saving time is not picked up.
  static std::once_flag once;
  static int64_t offset = 0;
  std::call_once(once, [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // mktime reads both calendar times as local, so their difference is the offset: 12:00 local
    // against 10:00 UTC gives 7200. The -1 lets mktime decide on daylight saving for both alike.
    local.tm_isdst = -1;
    utc.tm_isdst = -1;
    offset = static_cast<int64_t>(std::difftime(std::mktime(&local), std::mktime(&utc)));
  });
  return offset;
}

int64_t yymmddToDayNumber(std::string_view text) {
  if (text.size() != 6) return 0;
  auto number = [&](size_t at) {
    int value = 0;
    // A character that is no digit counts as 0, so "2a" reads as 20.
    for (size_t i = at; i < at + 2; ++i) value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
    return value;
  };
  std::tm date{};
  date.tm_year = 2000 + number(0) - 1900;
  date.tm_mon = number(2) - 1;
  date.tm_mday = number(4);
  date.tm_isdst = -1;
  // mktime normalises out-of-range parts instead of failing, so month 00 becomes December of the
  // year before. The result depends on the local zone; where that is UTC, "240115" gives 19737 +
  // 25570 = 45307.
  const std::time_t midnight = std::mktime(&date);
  return static_cast<int64_t>(midnight) / 86400 + 25570;
}

bool newGuid(uint8_t id[16]) {
  size_t filled = 0;
  while (filled < 16) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are filled. Any other error zeroes the bytes already written, so no partly
    // random identifier is left.
    const ssize_t got = getrandom(id + filled, 16 - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::memset(id, 0, 16);
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  // Version 4 (random) in the high half of byte 6, the variant 10 in the top
  // bits of byte 8: the text order of the identifier.
  id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
  return true;
}

std::string newGuidString() {
  uint8_t id[16];
  // If the random source fails, the bytes are zero and the text is the all-zero GUID.
  newGuid(id);
  return guidToString(id);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int32_t checkDebugImageName(const std::string& name) {
  // "a.b" passes with three characters, while ".x" is too short.
  return name.size() > 2 && name.find('.') != std::string::npos ? 0 : -1;
}
