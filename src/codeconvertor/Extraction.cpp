// Extraction services of the payload parsers.
#include "codeconvertor/Extraction.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace codeconvertor {

namespace {

std::string CollapseSpaces(const std::string& text) { return replaceSubstrings(text, "  ", " "); }

std::string ReplaceByte(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string RemoveBytes(std::string text, const std::string& removed) {
  text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return removed.find(c) != std::string::npos; }),
             text.end());
  return text;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The Romanian letters that some payloads write in a Latin-1 slot.
std::string RomanianBytesToUtf8(const std::string& value) {
  std::string out;
  for (unsigned char b : value) {
    switch (b) {
      case 0xD1: case 0xDD: case 0xF1: case 0xFD: AppendUtf8(out, 0x0102); break;
      case 0xD5: case 0xF5: AppendUtf8(out, 0x00CE); break;
      case 0xD6: case 0xDC: case 0xF6: case 0xFC: AppendUtf8(out, 0x0162); break;
      case 0xD7: case 0xD8: case 0xF7: case 0xF8: AppendUtf8(out, 0x015E); break;
      case 0xDB: case 0xFB: AppendUtf8(out, 0x00C2); break;
      case 0xDE: case 0xFE: out += "IU"; break;
      case 0xDF: case 0xFF: out += 'I'; AppendUtf8(out, 0x0410); break;
      default: AppendUtf8(out, b); break;
    }
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first field of that type and LCID, or null.
TDocVisualExtendedField* FindTyped(TDocVisualExtendedInfo& fields, int32_t fieldType, int32_t lcid) {
  const uint32_t whole = (static_cast<uint32_t>(lcid) << 16) | (static_cast<uint32_t>(fieldType) & 0xFFFF);
  return fields.FindField(whole);
}

bool HasValue(const TDocVisualExtendedField& field) { return field.Buf_Text != nullptr && field.Buf_Text[0] != '\0'; }

// Rebuilds the field with its old value, one space and the new one (type,
// LCID and name kept, mask cleared).
void JoinValue(TDocVisualExtendedField& field, const std::string& value) {
  const std::string joined = std::string(field.Buf_Text) + " " + value;
  const uint32_t type = field.FieldType;
  std::string name(field.FieldName, strnlen(field.FieldName, sizeof(field.FieldName)));
  field.SetValue(joined, field.wLCID, type);
  setFieldTypeAndName(field, type, name);
  field.SetFieldMask(nullptr);
}

void AddValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t lcid, int32_t fieldType) {
  if (value.empty()) return;
  TDocVisualExtendedField* field = fields.AddField();
  if (field == nullptr) return;
  field->SetValue(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(fieldType) & 0xFFFF);
}

std::string NulToSpace(std::string text) { return ReplaceByte(std::move(text), '\0', ' '); }

}  // namespace

std::string TrimCharacter(const std::string& text, char character) {
  const size_t first = text.find_first_not_of(character);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(character);
  return text.substr(first, last - first + 1);
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

int32_t DigitsToInt(const std::string& text, int base) {
  uint32_t value = 0;
  if (base <= 10) {
    for (char c : text)
      if (IsDigit(c)) value = value * 10u + static_cast<uint32_t>(c - '0');
    return static_cast<int32_t>(value);
  }
  bool any = false;
  for (char c : text) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    else if (lower >= 'a' && lower <= 'z') digit = lower - 'a' + 10;
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    any = true;
  }
  return any ? static_cast<int32_t>(value) : 0;
}

std::string NormalizeFieldValue(const std::string& input, int32_t flags) {
  std::string value = input;
  if (flags & kBase64) {
    Base64Decoder decoder(value);
    decoder.Decode();
    if (decoder.status() == Base64Decoder::Ok && !decoder.Result().empty()) value = decoder.Result();
  }
  for (;;) {
    const size_t before = value.size();
    value = CollapseSpaces(value);
    for (char c : {' ', '.', '\x02', ' ', '\0', ' ', '\n', '\n', '\r', '\t'}) value = TrimCharacter(value, c);
    if (value.size() == before) break;
  }
  if (flags & kTrimZeros) value = TrimCharacter(value, '0');
  if (flags & kTrimQuotes) value = TrimCharacter(value, '"');
  if (flags & kTrimLineBreaks) value = TrimCharacter(TrimCharacter(value, '\n'), '\r');
  if (flags & kSemicolonsToSpaces) {
    value = ReplaceByte(ReplaceByte(TrimCharacter(value, ';'), ',', ' '), ';', ' ');
    value = TrimCharacter(TrimCharacter(value, ' '), '\r');
  }
  if (flags & kSwapMonthDay) {
    auto parts = splitByChar(value, '/');
    if (parts.size() == 3) {
      const int32_t first = DigitsToInt(parts[0]);
      if (!(first >= 1 && first <= 31 && DigitsToInt(parts[1]) <= 12)) {
        if (parts[0].size() == 1) parts[0] = "0" + parts[0];
        value = parts[1] + "/" + parts[0] + "/" + parts[2];
      }
    }
  }
  if (flags & kDateDigitsOrRomanian) {
    if (value.size() == 10 && IsDigit(value[0]) && IsDigit(value[1])) value = RemoveBytes(value, "-/.");
    else value = RomanianBytesToUtf8(value);
  }
  if ((flags & kDateYearFirst) && value.size() == 10) {
    if (value[2] == ' ') value = value.substr(6, 4) + value.substr(3, 2) + value.substr(0, 2);
    else value = RemoveBytes(value, "-/ .");
  }
  if (flags & kFillerToSpace) value = CollapseSpaces(ReplaceByte(value, '<', ' '));
  if (flags & kUnderscoreToSpace) value = ReplaceByte(value, '_', ' ');
  if (flags & kUpperCase)
    for (char& c : value)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (flags & kFromFirstDigit) {
    const size_t at = value.find_first_of("0123456789");
    if (at != std::string::npos) value.erase(0, at);
  }
  if (flags & kAfterFirstLineFeed) {
    const size_t at = value.find('\n');
    if (at != std::string::npos) value.erase(0, at + 1);
  }
  if ((flags & kFirstTen) && value.size() > 10) value.resize(10);
  if (flags & kTrimControl) {
    auto control = [](char c) {
      const unsigned char b = static_cast<unsigned char>(c);
      return b < 0x20 || b >= 0x80;
    };
    size_t first = 0;
    while (first < value.size() && control(value[first])) ++first;
    size_t last = value.size();
    while (last > first && control(value[last - 1])) --last;
    value = value.substr(first, last - first);
  }
  if (flags & kDropFirstTwo) value = value.size() > 2 ? value.substr(2) : std::string();
  if (flags & kAfterFirstColon) {
    const size_t at = value.find(':');
    if (at != std::string::npos) value.erase(0, at + 1);
    value = TrimCharacter(value, ' ');
  }
  if (flags & kNbspToSpace) value = ReplaceByte(value, '\xA1', ' ');
  return value;
}

std::string RecodeFromLcid(const std::string& value, int32_t lcid) {
  if (IsValidUtf8(value)) return value;
  return UncheckedWStrToUtf8(StringUtils::DecodeAndValidateForLcid(value, lcid));
}

void CCountry::AddSpan(std::vector<FixedField>& rows, int32_t fieldType, uint64_t start, uint64_t end,
                       int32_t lcid, int32_t flags) {
  constexpr uint64_t kMissing = std::string::npos;
  if (start == kMissing || end == kMissing || end <= start) return;
  rows.push_back({fieldType, lcid, start, end - start, flags});
}

int CCountry::ParseFixedFields(const std::string& payload, const std::vector<FixedField>& table,
                               TDocVisualExtendedInfo& fields) {
  const uint64_t size = payload.size();
  for (const auto& d : table) {
    if (d.start > size || d.length > size - d.start) continue;
    const uint64_t length = d.length == 0 ? size - d.start : d.length;
    std::string value = NormalizeFieldValue(NulToSpace(payload.substr(d.start, length)), d.flags);
    if (d.lcid != 0 && (d.flags & kRecodeFromLcid)) value = RecodeFromLcid(value, d.lcid);
    AddValue(fields, value, d.lcid, d.fieldType);
  }
  return 0;
}

int ParseDelimitedFields(const std::string& payload, const std::vector<DelimitedField>& table,
                         const std::string& delimiters, TDocVisualExtendedInfo& fields, size_t minimumCount) {
  if (payload.empty() || delimiters.empty()) return -1;
  const size_t minimum = minimumCount != 0 ? minimumCount : (table.empty() ? 0 : table.size() - 1);
  std::vector<std::string> pieces;
  bool split = false;
  for (char delimiter : delimiters) {
    pieces = splitByChar(payload, delimiter);
    if (pieces.size() >= minimum) {
      split = true;
      break;
    }
  }
  if (!split) return -1;
  for (const auto& d : table) {
    if (d.index >= pieces.size()) continue;
    std::string value = NormalizeFieldValue(NulToSpace(pieces[d.index]), d.flags);
    if (d.length != 0) {
      if (value.size() < d.length) continue;
      value.resize(d.length);
    }
    TDocVisualExtendedField* present = FindTyped(fields, d.fieldType, d.lcid);
    if (present != nullptr && HasValue(*present)) {
      if (d.flags & kRecodeFromLcid) value = RecodeFromLcid(value, d.lcid);
      if (!value.empty()) JoinValue(*present, value);
      continue;
    }
    if (d.lcid != 0 && (d.flags & kRecodeFromLcid)) value = RecodeFromLcid(value, d.lcid);
    AddValue(fields, value, d.lcid, d.fieldType);
  }
  return 0;
}

int CCountry::ParseLabeledFields(const std::string& payload, const std::vector<LabeledField>& table,
                                 TDocVisualExtendedInfo& fields, bool searchFromStart, bool skipPresent) {
  if (payload.empty() || table.empty()) return -1;
  size_t position = 0;
  for (const auto& d : table) {
    TDocVisualExtendedField* present = FindTyped(fields, d.fieldType, d.lcid);
    if (present != nullptr && skipPresent) continue;
    size_t start = 0;
    if (!d.label.empty()) {
      const size_t at = payload.find(d.label, position);
      if (at == std::string::npos) continue;
      start = at + d.label.size();
    }
    size_t end = payload.size();
    if (!d.terminator.empty()) {
      end = payload.find(d.terminator, start);
      if (end == std::string::npos) continue;
    }
    std::string value = NormalizeFieldValue(payload.substr(start, end - start), d.flags);
    if (d.flags & kRecodeFromLcid) value = RecodeFromLcid(value, d.lcid);
    value = TrimCharacter(value, ' ');
    const bool otherOfLcid0 = present != nullptr && present->FieldType == 50u;
    if (present != nullptr && !otherOfLcid0 && HasValue(*present)) {
      if (!value.empty()) JoinValue(*present, value);
      continue;
    }
    AddValue(fields, value, d.lcid, d.fieldType);
    position = searchFromStart ? 0 : end;
  }
  return 0;
}


bool ParseJsonObject(const std::string& text, Json::Value& value) {
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), value) != 0) return false;
  return value.isObject() && !value.empty();
}
void WriteJsonFieldsToResult(const Json::Value& value, const std::vector<CCountry::LabeledField>& table,
                             TDocVisualExtendedInfo& fields) {
  if (!value.isObject()) return;
  for (const auto& d : table) {
    const Json::Value& found = rclhelp::jsonValueByPath(value, d.label);
    if (found.isNull()) continue;
    std::string text;
    if (found.isString()) text = found.asString();
    else if (found.isObject() || found.isArray()) rclhelp::jsonToString(found, text, true);
    else text = found.asString();
    text = NormalizeFieldValue(text, d.flags);
    if (d.flags & kRecodeFromLcid) text = RecodeFromLcid(text, d.lcid);
    AddValue(fields, text, d.lcid, d.fieldType);
  }
}

int ParseXmlElementsToMap(const std::string& xml, std::map<std::string, std::string>& values) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return 1;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr || root->FirstChildElement() == nullptr) return 1;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const tinyxml2::XMLNode* node = e->FirstChild();
    while (node != nullptr && node->ToComment() != nullptr) node = node->NextSibling();
    if (node == nullptr || node->ToText() == nullptr) continue;
    values.emplace(e->Name(), node->Value());
  }
  return 0;
}

std::string DecodeVdsDate(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 3) return {};
  const uint32_t number = (static_cast<uint32_t>(bytes[offset]) << 16) |
                          (static_cast<uint32_t>(bytes[offset + 1]) << 8) | bytes[offset + 2];
  std::string digits = std::to_string(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits.substr(2, 2) + digits.substr(0, 2) + digits.substr(4);
}

namespace {
void AppendDerLength(std::vector<uint8_t>& out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  std::vector<uint8_t> digits;
  for (size_t n = length; n != 0; n >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
  out.insert(out.end(), digits.begin(), digits.end());
}

std::vector<uint8_t> DerInteger(const uint8_t* bytes, size_t size) {
  size_t first = 0;
  while (first + 1 < size && bytes[first] == 0) ++first;
  std::vector<uint8_t> content;
  if (size == 0 || (bytes[first] & 0x80)) content.push_back(0);
  content.insert(content.end(), bytes + first, bytes + size);
  std::vector<uint8_t> out{0x02};
  AppendDerLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
}  // namespace

std::vector<uint8_t> EcdsaRawSignatureToDer(const std::vector<uint8_t>& raw) {
  if (raw.empty()) return {};
  const size_t half = raw.size() / 2;
  const auto r = DerInteger(raw.data(), half);
  const auto s = DerInteger(raw.data() + half, raw.size() - half);
  std::vector<uint8_t> out{0x30};
  AppendDerLength(out, r.size() + s.size());
  out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::string FormatUnixDate(int32_t seconds) {
  if (seconds < 0) return {};
  const std::time_t t = seconds;
  std::tm date{};
  gmtime_r(&t, &date);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d/%02d/%04d", date.tm_mday, date.tm_mon + 1, date.tm_year + 1900);
  return text;
}

std::string ReverseBytes(const std::string& bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

int64_t FindWildcardPattern(const std::string& text, const std::string& pattern) {
  if (text.size() < pattern.size()) return -1;
  for (size_t p = 0; p + pattern.size() <= text.size(); ++p) {
    bool match = true;
    for (size_t i = 0; i < pattern.size() && match; ++i)
      match = static_cast<unsigned char>(pattern[i]) == 0xFF || pattern[i] == text[p + i];
    if (match) return static_cast<int64_t>(p);
  }
  return -1;
}

std::string MakeCharClassPattern(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (IsDigit(c)) c = 'D';
    else if (std::isalpha(static_cast<unsigned char>(c))) c = 'C';
  }
  return out;
}

bool sanitizeControlChars(std::string& text, int flag) {
  if (text.empty()) return false;
  for (char& c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || (flag == 0 && b >= 0x80)) c = ' ';
  }
  return true;
}

void NormalizeFrenchSexField(TDocVisualExtendedInfo& fields) {
  constexpr uint32_t kFrench = 1036;
  constexpr uint32_t kSex = 12;
  TDocVisualExtendedField* field = fields.FindField((kFrench << 16) | kSex);
  if (field == nullptr || !HasValue(*field)) return;
  // A value that is not UTF-8 (a stray byte of the payload) is no
  // "FEMININ" and stays as it is, instead of failing the whole parse.
  if (!IsValidUtf8(field->Buf_Text)) return;
  std::u16string value = UncheckedUtf8ToWStr(field->Buf_Text);
  std::u16string upper = value;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (upper != u"FEMININ") return;
  for (char16_t& c : value) {
    if (c == 0x00E9) c = u'e';
    else if (c == 0x00C9) c = u'E';
  }
  field->SetValue(UncheckedWStrToUtf8(value), kFrench, kSex);
}

}  // namespace codeconvertor
