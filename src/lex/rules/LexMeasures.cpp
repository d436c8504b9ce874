// Height and weight conversion.
#include "lex/rules/LexMeasures.h"

#include <cwctype>
#include <regex>
#include <stdexcept>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/masks/field_mask.h"
#include "lex/LexRules.h"
#include "results/sub_fields.h"

namespace Lex {
namespace {

// Rewrites heights and weights in place as text in one unit system: feet and inches or pounds when
// measureSystem is 1, centimetres or kilograms otherwise. Text and mask come from the value or,
// failing that, from its source field. The mask selects how a height is parsed into a Height,
// which normaliseHeight then checks and prints; weights are parsed and printed in one function.
// Status 11 marks a missing mask or an unreadable height, 12 a height above the limit. Values are
// handled one by one, so an exception in one does not stop the rest.
constexpr double kCmPerInch = 2.54;
constexpr int32_t kMaxHeightCm = 300;
constexpr double kKgPerPound = 0.45359237;

// The unit searches further down use capitals ("FT", "IN", "CM", "LBS"), so text has to pass
// through here before it is parsed.
std::u16string upper(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

bool contains(const std::u16string& text, const std::u16string& what) { return text.find(what) != std::u16string::npos; }
bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

int32_t toInt(const std::u16string& text) { return readLeadingInt(UncheckedWStrToUtf8(text)); }

std::u16string clean(const std::u16string& text) { return StringUtils::RemoveRegexCharsAndBackslash(text); }

// Pieces between separators, empty pieces kept; an empty text has none.
std::vector<std::u16string> split(const std::u16string& text, char16_t separator) {
  // "5-9" gives "5" and "9", "5-" gives "5" and an empty piece, and "5--9" gives three pieces,
  // which twoParts refuses.
  std::vector<std::u16string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return parts;
    start = at + 1;
  }
}

// The status only ever goes up: 11 followed by 12 ends as 12, and a later 11 does not lower it.
void raise(int32_t& status, int32_t code) {
  if (status < code) status = code;
}

std::u16string wide(const std::string& text) { return UncheckedUtf8ToWStr(text); }

// In each member -1 means not read. Feet 0 with non-zero inches means that inches holds the whole
// height, which normaliseHeight splits.
struct Height {
  int32_t feet = -1;
  int32_t inches = -1;
  int32_t cms = -1;
};

int32_t heightFromFeet(int32_t feet, int32_t inches) {
  // The sum is cut, not rounded: 5 ft 10 in is 152.4 + 25.4 = 177.8 and gives 177.
  return static_cast<int32_t>(12 * feet * kCmPerInch + inches * kCmPerInch);
}

// Returns false when the value is done (no normalisation step).
bool parseSubFields(LexFieldValue& value, const std::string& mask, const LexDataJson& lexData, Height& h) {
  common::log::function_scope fs_("Lex::convertHeight");
  const CompiledMask& compiled = CompileMask(mask);
  std::string joined;
  for (const std::string& piece : compiled.names) joined += piece;
  // With no pattern to match, the text must equal one of the configured words, and the status is
  // settled here as 0 or 11. The text is already in capitals at this point.
  if (joined.empty()) {
    fs_.log(3, "Impossible mask = {}", mask);
    const std::vector<std::u16string> allowed = readFieldTypeWords(lexData.root, "AllowedHeightsValues", 13);
    bool listed = false;
    for (const std::u16string& text : allowed)
      if (text == value.text) listed = true;
    value.status = listed ? 0 : 11;
    return false;
  }
  // Each mask part is one group of the joined pattern, so that part k reads
  // the text its own piece matched.
  std::string pattern;
  for (const std::string& piece : compiled.names) pattern += "(" + piece + ")";
  const std::string text = UncheckedWStrToUtf8(value.text);
  std::smatch match;
  std::vector<std::string> matches;
  // The search is not anchored, so the pattern may match inside a longer text. Without a match the
  // list stays empty, feet and inches stay -1, and normaliseHeight raises 11.
  if (std::regex_search(text, match, std::regex(pattern, std::regex::ECMAScript)))
    for (size_t k = 1; k < match.size(); ++k) matches.push_back(match.str(k));
  static const std::regex kNonDigit("[^0123456789]+");
  // Groups and sub-field indexes are walked in parallel, so the shorter list sets the limit.
  const size_t count = std::min(matches.size(), compiled.subFieldIndexes.size());
  for (size_t k = 0; k < count; ++k) {
    const int32_t index = compiled.subFieldIndexes[k];
    if (index < 0 || static_cast<size_t>(index) >= SubFieldsTable::Count()) continue;
    const uint32_t kind = SubFieldsTable::Entries()[index].sfFieldType;
    // Only kinds 1 (feet) and 2 (inches) contribute to the height; other mask parts are passed
    // over.
    if (kind != 1 && kind != 2) continue;
    // A part holding anything but digits is not read: its member keeps -1 and the status rises to
    // 11.
    if (std::regex_search(matches[k], kNonDigit)) {
      raise(value.status, 11);
      continue;
    }
    (kind == 1 ? h.feet : h.inches) = readLeadingInt(matches[k]);
  }
  return true;
}

bool twoParts(const std::u16string& text, char16_t separator, Height& h) {
  const std::vector<std::u16string> parts = split(text, separator);
  // Exactly two pieces are required; otherwise h is left untouched.
  if (parts.size() != 2) return false;
  h.feet = toInt(clean(parts[0]));
  h.inches = toInt(clean(parts[1]));
  return true;
}

bool markParts(const std::u16string& text, char16_t separator, Height& h) {
  const std::vector<std::u16string> parts = split(text, separator);
  // Further pieces are ignored, so 5'9'' with two closing marks still yields 5 and 9.
  if (parts.size() < 2) return false;
  h.feet = toInt(parts[0]);
  h.inches = toInt(clean(parts[1]));
  return true;
}

// Returns false when the value is done (no normalisation step).
bool parseImperial(LexFieldValue& value, Height& h) {
  const std::u16string& text = value.text;
  // Written units are looked for before separators, so a text such as "5FT-9IN" is cut at its
  // units and not at the hyphen.
  const size_t ft = text.find(u"FT");
  if (ft != std::u16string::npos) {
    if (!contains(text, u"IN")) {
      raise(value.status, 11);
      return false;
    }
    h.feet = toInt(text.substr(0, ft));
    std::u16string after = text.substr(ft + 2);
    const size_t in = after.find(u"IN");
    // Cuts the unit and what follows it: "5 FT 9 IN" leaves " 9 " for the inches.
    if (in != std::u16string::npos) after.erase(in);
    h.inches = toInt(after);
    return true;
  }
  const size_t in = text.find(u"IN");
  if (in != std::u16string::npos) {
    static const std::regex kForeign("[^ftFTinIN0123456789 ]+");
    const std::u16string before = text.substr(0, in);
    // Before a lone "IN" only digits, spaces and the letters of the two units are accepted. "69
    // IN" gives 0 feet and 69 inches; other text leaves h unread, which later becomes status 11.
    if (!std::regex_search(UncheckedWStrToUtf8(before), kForeign)) {
      h.feet = 0;
      h.inches = toInt(before);
    }
    return true;
  }
  // The comma operator drops the parser's result and returns true, so a failed split still reaches
  // normaliseHeight, which raises 11 for the unread height.
  if (contains(text, u"-")) return twoParts(text, u'-', h), true;
  if (contains(text, u"/")) return twoParts(text, u'/', h), true;
  if (contains(text, u"'")) return markParts(text, u'\'', h), true;
  if (contains(text, u".")) return markParts(text, u'.', h), true;
  if (contains(text, u" ")) return twoParts(text, u' ', h), true;
  // Three characters are one digit of feet and two of inches: "509" is 5 ft 9 in. Otherwise the
  // first two characters are total inches, so "69" is 0 and 69.
  if (text.size() == 3) {
    h.feet = toInt(text.substr(0, 1));
    h.inches = toInt(text.substr(1, 2));
  } else {
    h.feet = 0;
    h.inches = toInt(text.substr(0, 2));
  }
  return true;
}

int32_t metersAndCentimetres(const std::u16string& text, char16_t separator) {
  const std::vector<std::u16string> parts = split(text, separator);
  if (parts.size() < 2) return -1;
  const std::u16string first = clean(parts[0]);
  const std::u16string second = clean(parts[1]);
  // A missing half makes the height unread, so "1." is not taken as one metre.
  if (first.empty() || second.empty()) return -1;
  // "1.75" gives 100 * 1 + 75 = 175.
  return 100 * toInt(first) + toInt(second);
}

void parseMetric(const std::u16string& text, Height& h) {
  if (contains(text, u",")) {
    h.cms = metersAndCentimetres(text, u',');
  } else if (contains(text, u".")) {
    h.cms = metersAndCentimetres(text, u'.');
    // A height already in centimetres with a decimal part overshoots: "175.5" gives 17505, above
    // the limit, so the whole part, 175, is taken instead.
    if (h.cms > kMaxHeightCm) h.cms = toInt(clean(split(text, u'.')[0]));
  } else if (contains(text, u"-")) {
    h.cms = metersAndCentimetres(text, u'-');
  } else if (contains(text, u"/")) {
    h.cms = metersAndCentimetres(text, u'/');
  } else if (const size_t cm = text.find(u"CM"); cm != std::u16string::npos) {
    h.cms = toInt(text.substr(0, cm));
  } else if (contains(text, u" ")) {
    const std::vector<std::u16string> parts = split(text, u' ');
    // The branch condition guarantees a space and so at least two pieces. "175 " has an empty
    // second piece and is centimetres; "1 75" is metres and centimetres.
    if (parts[1].empty()) {
      const std::u16string first = clean(parts[0]);
      if (!first.empty()) h.cms = toInt(first);
    } else {
      h.cms = metersAndCentimetres(text, u' ');
    }
  } else {
    h.cms = toInt(clean(text));
  }
  h.feet = 0;
  // Total inches, rounded to the nearest: 175 / 2.54 + 0.5 is about 69.4, giving 69. Feet stays 0
  // so that normaliseHeight does the split.
  h.inches = static_cast<int32_t>(h.cms / kCmPerInch + 0.5);
  if (h.cms == -1) h.inches = 0;
}

void normaliseHeight(LexFieldValue& value, Height h, bool imperial) {
  // Zero feet with zero inches is no height, so the text is not rewritten for it.
  const bool known = h.feet != -1 && h.inches != -1 && !(h.feet == 0 && h.inches == 0);
  if (known) {
    // One member may hold the total in inches: 0 and 69, or 69 and 0, both become 5 ft 9 in. Feet
    // from 11 upwards without inches are read this way.
    if ((h.feet == 0 && h.inches != 0) || (h.feet >= 11 && h.inches == 0)) {
      if (h.feet != 0) {
        h.inches = h.feet;
        h.feet = 0;
      }
      h.feet = h.inches / 12;
      h.inches %= 12;
    }
    // Exactly 12 inches beside feet still passes; 13 raises 11 and leaves the text unwritten.
    if (h.feet > 0 && h.inches > 12) {
      raise(value.status, 11);
      return;
    }
    // The metric text prefers the centimetres as read, since a detour through inches can lose one:
    // 178 cm is 70 in, and back again 177.
    if (imperial)
      value.text = wide(std::to_string(h.feet) + " ft " + std::to_string(h.inches) + " in");
    else
      value.text = wide(std::to_string(h.cms != -1 ? h.cms : heightFromFeet(h.feet, h.inches)) + " cm");
  }
  int32_t cms = h.cms;
  if (cms == -1) {
    if (h.feet == -1 && h.inches == -1) {
      raise(value.status, 11);
      return;
    }
    cms = heightFromFeet(h.feet, h.inches);
  }
  // The text has been written by now; an excessive height keeps it and only gets the status.
  if (cms > kMaxHeightCm) raise(value.status, 12);
}

void convertOneHeight(LexFieldTableEntry& entry, LexFieldValue& value, bool imperial, const LexDataJson& lexData) {
  const std::u16string text = valueOrSourceText(value);
  if (text.empty()) return;
  const std::string mask = valueOrSourceMask(value);
  if (mask.empty()) {
    // The missing mask is recorded on the whole entry as well as on this value.
    value.status = 11;
    entry.status = 11;
    return;
  }
  // Free-text masks leave the value's text and status as they were.
  if (mask == "{WORD_D}" || mask == "{TEXT}") return;
  const bool unit =
      contains(mask, "{FOOTS}") || contains(mask, "{INCHES}") || contains(mask, "{CMS}") || contains(mask, "{METRE}");
  // True for masks with placeholders but none of the four units; these are read through the
  // compiled mask.
  const bool tokens = !unit && contains(mask, "{");
  value.text = upper(text);
  // Any earlier status is cleared before parsing, because raise could not lower it.
  value.status = 0;
  Height h;
  if (tokens && !contains(mask, "STRING")) {
    if (!parseSubFields(value, mask, lexData, h)) return;
  } else if (contains(mask, "{CMS}") || contains(mask, "{METRE}")) {
    parseMetric(value.text, h);
  } else if (contains(mask, "{FOOTS}") || contains(mask, "{INCHES}")) {
    if (!parseImperial(value, h)) return;
  }
  normaliseHeight(value, h, imperial);
}

// The digit must be '0' to '9', as it indexes the table directly; the caller checks this. Classes
// 0 to 8 are ranges in pounds, while 9 is open-ended and already carries its unit.
const char* weightClass(char16_t digit, bool imperial) {
  static const char* kClasses[] = {"0-70",    "71-100",  "101-130", "131-160", "161-190",
                                   "191-220", "221-250", "251-280", "281-320"};
  if (digit == u'9') return imperial ? "> 321 lbs" : "> 145 kg";
  return kClasses[digit - u'0'];
}

// Pounds to kilograms rounds and the reverse cuts: 150 lbs becomes 68 kg, but 68 kg becomes 149
// lbs.
int32_t poundsToKg(int32_t pounds) { return static_cast<int32_t>(pounds * kKgPerPound + 0.5); }
int32_t kgToPounds(int32_t kg) { return static_cast<int32_t>(kg / kKgPerPound); }

void convertOneWeight(LexFieldTableEntry& entry, LexFieldValue& value, bool imperial) {
  std::u16string text = valueOrSourceText(value);
  if (text.empty()) return;
  const std::string mask = valueOrSourceMask(value);
  if (mask.empty()) {
    value.status = 11;
    entry.status = 11;
    return;
  }
  text = upper(text);
  value.text = text;
  value.status = 0;
  // A lone digit is a weight class. 9 is final at once; any other class becomes a range that the
  // hyphen branch converts: '3' is "131-160", printed as "131-160 lbs" or "59-73 kg".
  if ((mask == "{D}" || mask == "{POUNDS}") && text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') {
    if (text[0] == u'9') {
      value.text = wide(weightClass(text[0], imperial));
      return;
    }
    text = wide(weightClass(text[0], imperial));
    value.text = text;
  }
  const bool kgsIn = contains(mask, "{KGS}");
  if (contains(text, u"-")) {
    const std::vector<std::u16string> parts = split(text, u'-');
    if (parts.size() != 2) return;
    int32_t a = toInt(clean(parts[0]));
    int32_t b = toInt(clean(parts[1]));
    // Ranges are held in pounds from here on. Kilograms survive the trip back: 60 becomes 132 lbs
    // and then 59.87 + 0.5, cut to 60.
    if (kgsIn) {
      a = kgToPounds(a);
      b = kgToPounds(b);
    }
    if (imperial)
      value.text = wide(std::to_string(a) + "-" + std::to_string(b) + " lbs");
    else
      value.text = wide(std::to_string(poundsToKg(a)) + "-" + std::to_string(poundsToKg(b)) + " kg");
    return;
  }
  int32_t pounds = -1;
  int32_t kg = -1;
  if (!kgsIn) {
    // Ranges have been handled above, so a free-text mask only keeps single weights from being
    // converted.
    if (mask == "{TEXT}") return;
    if (const size_t lbs = text.find(u"LBS"); lbs != std::u16string::npos) {
      pounds = toInt(text.substr(0, lbs));
    } else {
      static const std::regex kWordThenSpace("[^0123456789]+ ");
      // Words before a space, as in "ABOUT 150", mean the text is no plain number; it stays
      // unconverted, in capitals.
      if (std::regex_search(UncheckedWStrToUtf8(text), kWordThenSpace)) return;
      if (!contains(mask, "{POUNDS}")) return;
      pounds = toInt(text);
    }
    kg = poundsToKg(pounds);
  } else {
    if (contains(text, u".")) {
      const std::vector<std::u16string> parts = split(text, u'.');
      kg = toInt(clean(parts[0])) + toInt(clean(parts[1])) / 100;
    } else if (const size_t space = text.find(u' '); space != std::u16string::npos) {
      kg = toInt(text.substr(0, space));
    } else {
      kg = toInt(text);
    }
    pounds = kgToPounds(kg);
  }
  // Both are tested because -1 does not survive conversion: -1 lbs gives 0 kg, and -1 kg gives -2
  // lbs.
  if (pounds == -1 || kg == -1) return;
  value.text = imperial ? wide(std::to_string(pounds) + " lbs") : wide(std::to_string(kg) + " kg");
}

}  // namespace

// The value's own text has priority; the source buffer serves only when it is empty. The buffer is
// read up to Buf_Length or the first zero byte, whichever comes first, so it needs no terminator.
std::u16string valueOrSourceText(const LexFieldValue& value) {
  if (!value.text.empty()) return value.text;
  const TDocVisualExtendedField* source = value.sourceField;
  if (!source || !source->Buf_Text || source->Buf_Length <= 0) return {};
  size_t length = 0;
  while (length < static_cast<size_t>(source->Buf_Length) && source->Buf_Text[length] != '\0') ++length;
  // The buffer is another library's text: it is read as the field loader
  // reads it, an invalid sequence becoming U+FFFD instead of ending the run.
  return Utf8ToWStr(std::string(source->Buf_Text, length));
}

// Same priority as for the text; an empty result makes both converters set status 11.
std::string valueOrSourceMask(const LexFieldValue& value) {
  if (!value.mask.empty()) return value.mask;
  if (value.sourceField && value.sourceField->FieldMask) return value.sourceField->FieldMask;
  return {};
}

void convertHeight(LexFieldTableEntry& entry, const LexDataMT& runContext, const LexDataJson& lexData) {
  common::log::function_scope fs_("Lex::convertHeight");
  // Any measureSystem other than 1 selects metric output.
  const bool imperial = runContext.measureSystem == 1;
  for (LexFieldValue& value : entry.values) {
    try {
      convertOneHeight(entry, value, imperial, lexData);
    } catch (const std::exception& error) {
      // A pattern the regex library rejects: the value stays as it is.
      fs_.log(3, "height not converted: {}", std::string(error.what()));
    }
  }
}

void convertWeight(LexFieldTableEntry& entry, const LexDataMT& runContext) {
  common::log::function_scope fs_("Lex::convertWeight");
  const bool imperial = runContext.measureSystem == 1;
  for (LexFieldValue& value : entry.values) {
    try {
      convertOneWeight(entry, value, imperial);
    } catch (const std::exception& error) {
      fs_.log(3, "weight not converted: {}", std::string(error.what()));
    }
  }
}

}  // namespace Lex
