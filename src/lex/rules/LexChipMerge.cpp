// The chip field merge control.
#include "lex/rules/LexChipMerge.h"

#include <algorithm>
#include <set>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexCountrySplits.h"
#include "lex/rules/LexDateRules.h"

namespace Lex {
namespace {

// Decides for one chip text field whether it is stored here, split into other fields, dropped or
// left to the caller. mergeChipField first hands the field to assignLanguage, which looks up a
// language by data group, country and field type and, when it finds one, finishes the field
// through store or a country split. A field left open there goes on to the comparison rules, then
// to a switch on its type, and last to scriptCheck. The text travels by reference, so edits made
// on the way reach the caller when false comes back.
constexpr int32_t kChip = lexsource::kChip;

bool isAscii(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

std::string member(const Json::Value& parameters, const char* name) {
  // An absent, non-object or non-string parameter reads as an empty string, so callers only test
  // for empty.
  if (!parameters.isObject() || !parameters.isMember(name) || !parameters[name].isString()) return {};
  return parameters[name].asString();
}

std::string maskOf(const TDocVisualExtendedField& field) { return field.FieldMask ? field.FieldMask : ""; }

// The chip value store: one value per data group and key, texts of one
// group joined by spaces.
bool store(TDocVisualExtendedField& field, LexFieldTable& table, int32_t pageIndex,
           std::map<int32_t, std::u16string>& texts, const std::u16string& text, int32_t type, int32_t lcid,
           LexDataMT& data) {
  const int32_t key = MakeFieldTypeWord(type, lcid);
  // The map keeps just the latest text of a key, while the table value below gathers the texts of
  // a whole data group.
  texts[key] = text;
  LexField& entry = table[LexField::findOrAdd(table, key)];
  LexFieldValue* target = nullptr;
  // A second field of the same data group and key extends the value already there; a field of
  // another group gets a value of its own.
  for (LexFieldValue& value : entry.values)
    if (value.containerType == kChip && value.sourceField &&
        value.sourceField->Origin.OriginDG == field.Origin.OriginDG) {
      target = &value;
      break;
    }
  if (!target) target = &entry.appendValue(kChip, pageIndex, &field);
  target->appendWord(text);
  target->mask = maskOf(field);
  target->date = -1;
  // The value points at the field merged last, so its mask and source belong to the last word and
  // not to the first.
  target->sourceField = &field;
  if (getRuleFieldTypes(data, "DIS_COMP_RFID").count(static_cast<int32_t>(field.FieldType))) field.InComparison = 0;
  return true;
}

bool hasNetherlandsEPassport(const LexDataMT& data) {
  const auto it = data.documentCaptions.find("Netherlands");
  if (it == data.documentCaptions.end()) return false;
  // rfind with position 0 is a starts-with test, so captions with further words after the prefix
  // match too.
  return std::any_of(it->second.begin(), it->second.end(),
                     [](const std::string& caption) { return caption.rfind("ePassport", 0) == 0; });
}

bool anyCandidateIso(const LexDataMT& data, const std::string& code) {
  for (const auto& [codes, state] : data.isoCodes)
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
  return false;
}

// Step 1: the language slot from "rfidAdditionalFieldsLcid". True when it
// decided (`handled` then holds the answer).
bool assignLanguage(TDocVisualExtendedField& field, LexFieldTable& table, int32_t pageIndex,
                    std::map<int32_t, std::u16string>& texts, std::u16string& text, const Json::Value& parameters,
                    const LexDataJson& config, LexDataMT& data, bool& handled) {
  std::set<int32_t> groups;
  // The section keys are comma lists of data groups: "11,12" yields the groups 11 and 12. Pieces
  // that are empty, hold a non-digit or have nine or more digits are skipped, which keeps
  // std::stoi from throwing.
  for (const auto& [key, countries] : config.rfidAdditionalFieldsLcid) {
    size_t start = 0;
    while (start <= key.size()) {
      const size_t comma = key.find(',', start);
      const std::string piece = key.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          piece.size() < 9)
        groups.insert(std::stoi(piece));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const std::string country = member(parameters, "countryCode");
  const int32_t group = static_cast<int32_t>(field.Origin.OriginDG);
  if (!groups.count(group) || !parameters.isObject() || country.empty()) return false;
  // Groups 11 and 12 share one section under the joint key; any other group is looked up under its
  // own number.
  const std::string groupKey = group == 11 || group == 12 ? "11,12" : std::to_string(group);
  int32_t lcid = 0;
  const auto section = config.rfidAdditionalFieldsLcid.find(groupKey);
  if (section != config.rfidAdditionalFieldsLcid.end()) {
    const auto byCountry = section->second.find(country);
    // There is no break after a match, so when several languages list the type, the last one
    // visited wins.
    if (byCountry != section->second.end())
      for (const auto& [candidate, types] : byCountry->second)
        if (std::find(types.begin(), types.end(), static_cast<int32_t>(field.wFieldType)) != types.end())
          lcid = candidate;
  }
  // Zero means that no language was configured for this field; nothing has been changed yet and
  // mergeChipField carries on with its other rules.
  if (lcid == 0) return false;

  const int32_t type = field.wFieldType;
  const auto put = [&](int32_t t, int32_t l) { return store(field, table, pageIndex, texts, text, t, l, data); };
  // Set before the country branches, so a split that finds an unexpected shape and stores nothing
  // still counts as handled, and the raw text is not stored in its place.
  handled = true;
  if (country == "DZA") {
    if (type == 17) {
      splitDzaAddress(text, texts, field, table);
      return true;
    }
    // Everything from the first filler on is cut: "ABC<<DEF" becomes "ABC". Type 317 is then
    // stored as type 9, other types keep their number.
    const size_t filler = text.find(u'<');
    if (filler != std::u16string::npos) text.erase(filler);
    handled = put(type == 317 ? 9 : type, 0);
  } else if (country == "NLD" && type == 24 && isAscii(text)) {
    // With a matching Netherlands ePassport caption the ASCII text is dropped, otherwise it is
    // stored without a language. Non-ASCII text fails this condition and reaches the last branch,
    // which uses the configured language.
    handled = hasNetherlandsEPassport(data) ? true : put(24, 0);
  } else if ((country == "ARE" || country == "GEO") && type == 25) {
    handled = put(25, isAscii(text) ? 0 : lcid);
  } else if (country == "AZE" && type == 24) {
    // Handled without a store call: the field is dropped on purpose of this branch alone.
    handled = true;
  } else if (country == "POL" && type == 24) {
    handled = put(24, isAscii(text) ? 0 : lcid);
  } else if (country == "ARM") {
    splitArmBilingual(text, type, texts, field, table);
  } else if (country == "IRQ" && (type == 6 || type == 24)) {
    handled = put(type, isAscii(text) ? 0 : lcid);
  } else if (country == "IRQ" && type == 25) {
    splitIrqNames(text, texts, field, table, data);
  } else if (country == "IRQ" && type == 317) {
    splitIrqOtherName(text, texts, field, table);
  } else if (country == "BGR" && type == 6) {
    handled = put(6, isAscii(text) ? 0 : lcid);
  } else if (country == "UKR" && (type == 6 || type == 24 || type == 25 || type == 312)) {
    // The split returns false before storing anything, so the undivided text can still go under
    // the configured language.
    if (!splitUkrBilingual(text, field, table, texts)) handled = put(type, lcid);
  } else if (country == "UKR" && type == 317) {
    handled = put(129, 1058);
  } else if (country == "BLR" && type == 317) {
    splitBlrOtherName(text, texts, field, table);
  } else if ((country == "TUR" && type == 5) || (country == "BHS" && type == 320)) {
    int32_t dateLcid = 0;
    // A true result ends the field even if no valid date came out of it. On false the raw text is
    // stored with language 0, which the decoder has set.
    if (!decodeHexDigitDate(type, field, dateLcid, table, data)) handled = put(type, dateLcid);
  } else if (country == "SYR" && (type == 6 || type == 317) && text.find(u'#') != std::u16string::npos) {
    splitSyrHashParts(type, text, texts, field, table);
  } else if (country == "ECU" && type == 314) {
    splitEcuPersonalSummary(text, texts, field, table);
  } else if (country == "KAZ" && type == 317) {
    handled = put(25, lcid);
  } else if (country == "KGZ" && type == 317) {
    handled = put(25, 0);
  } else {
    handled = put(type, lcid);
  }
  return true;
}

bool scriptCheck(const TDocVisualExtendedField& field, std::u16string& text) {
  // Only fields without a language are checked; a field that brings its own language keeps its
  // text.
  if (text.empty() || field.wLCID != 0) return false;
  size_t uncovered = 0;
  for (char16_t c : text)
    if (c > 0x80 && StringUtils::FindCodePageOfChar(c) == 0) ++uncovered;
  // More than half of the characters must be uncovered, with integer division: in a text of four,
  // two uncovered characters pass and three clear it.
  if (uncovered > text.size() / 2) {
    text.clear();
    return true;
  }
  return false;
}

std::string normalisedNarrow(const char* raw) {
  if (!raw) return {};
  std::u16string wide = Utf8ToWStr(raw);
  normalizeSpaces(wide);
  return WStrToUtf8(wide);
}

}  // namespace

std::string keepDateLetterPositions(const std::string& value, std::string& mask) {
  if (value.size() != mask.size()) return value;
  std::string out = value;
  // Walks from the end so that an erase does not shift the positions still to be visited.
  // "2030-05-01" with "YYYY-MM-DD" becomes "20300501" with "YYYYMMDD".
  for (size_t i = mask.size(); i-- > 0;)
    if (mask[i] != 'D' && mask[i] != 'M' && mask[i] != 'Y') {
      mask.erase(i, 1);
      out.erase(i, 1);
    }
  return out;
}

bool mergeChipField(TDocVisualExtendedField& field, LexFieldTable& table, int32_t pageIndex,
                    std::map<int32_t, std::u16string>& texts, std::u16string& text, const Json::Value& parameters,
                    const LexDataJson& config, LexDataMT& data) {
  common::log::function_scope fs_("Lex::mergeChipField");
  bool handled = false;
  // Must run first: the rules below see only fields for which no language was found.
  if (assignLanguage(field, table, pageIndex, texts, text, parameters, config, data, handled)) return handled;

  const int32_t ownKey = static_cast<int32_t>(field.FieldType);
  const std::string noCompare = member(parameters, "countryNoCompare");
  if (!noCompare.empty()) {
    const auto it = config.rfidNoComparison.find(noCompare);
    if (it != config.rfidNoComparison.end() && std::find(it->second.begin(), it->second.end(), ownKey) != it->second.end()) {
      // For this country a listed field is dropped altogether; for the others it is still merged
      // and only leaves the comparison.
      if (noCompare == "UZB") return true;
      field.InComparison = 0;
    }
  }
  if (getRuleFieldTypes(data, "DIS_COMP_RFID").count(7)) field.InComparison = 0;

  const int32_t type = field.wFieldType;
  switch (type) {
    case 327:
    case 328: {
      const size_t at = text.find(u"C=");
      const size_t comma = at == std::u16string::npos ? at : text.find(u',', at);
      // Covers both a missing "C=" and a "C=" with no comma after it. Either way the field is
      // dropped, and for type 327 the missing country is recorded in the run data.
      if (comma == std::u16string::npos) {
        if (type == 327) data.issuerCountryMissing = true;
        return true;
      }
      std::u16string stretch = text.substr(at, comma - at);
      // The stretch runs from "C=" up to the comma. "C=DE" and "C=DEU" stay whole, while anything
      // longer than five characters is cut to "C=" and two more.
      text = stretch.size() <= 5 ? stretch : stretch.substr(0, 4);
      if (type == 328) {
        // Runs before the new 327 value is appended, so only the 327 values already in the table
        // lose their comparison.
        if (const LexField* state = table.find(1)) {
          const bool ecw = std::any_of(state->values.begin(), state->values.end(),
                                       [](const LexFieldValue& v) { return v.text == u"ECW"; });
          if (ecw)
            if (LexField* issuer = table.find(327))
              for (LexFieldValue& v : issuer->values)
                if (v.sourceField) v.sourceField->InComparison = 0;
        }
        // The reduced text of a 328 field is added under 327 as well; the break then lets the
        // caller store it under its own type.
        LexFieldValue& added = table[LexField::findOrAdd(table, 327)].appendValue(kChip, pageIndex, &field);
        added.appendWordWithMask(text, field.FieldMask ? field.FieldMask : "{TEXT}", -1);
        added.sourceField = &field;
      }
      break;
    }
    case 329:
    case 330: {
      std::string value = normalisedNarrow(field.Buf_Text);
      std::string mask = normalisedNarrow(field.FieldMask);
      if (value.empty()) return true;
      // A four-digit year is forced for this country, even over a mask the field brings. The
      // six-digit default applies only when the mask is empty.
      if (member(parameters, "countryCode") == "LAO" || anyCandidateIso(data, "LAO"))
        mask = "YYYYMMDD";
      else if (mask.empty())
        mask = "YYMMDD";
      // With equal lengths the separators are removed from both strings. Otherwise the value can
      // only be shortened to the mask length, not extended.
      if (value.size() == mask.size())
        value = keepDateLetterPositions(value, mask);
      else
        value.resize(std::min(value.size(), mask.size()));
      dateutils::PlaceholdersFromMask(mask);
      std::string output;
      int32_t century = -1;
      int64_t day = -1;
      const int32_t validity = convertDate::verifyDate(value, mask, type, output, century, day, data, 0, nullptr);
      // Without a valid day the untouched text goes through scriptCheck and, unless cleared there,
      // back to the caller.
      if (day <= 0) break;
      table.addValue(MakeFieldTypeWord(type, 0), kChip, nullptr, Utf8ToWStr(output), mask, 0, 0, validity, day, 0);
      return true;
    }
    case 331:
      // The text ends in a semicolon afterwards; an empty text becomes ";".
      if (text.empty() || text.back() != u';') text.push_back(u';');
      break;
    case 8:
    case 9:
    case 25:
      std::replace(text.begin(), text.end(), u'<', u' ');
      // One space of a pair is erased and the search resumes at the same place, so longer runs
      // shrink to one: "A<<<B" ends as "A B".
      for (size_t at = text.find(u"  "); at != std::u16string::npos; at = text.find(u"  ", at)) text.erase(at, 1);
      break;
    default:
      break;
  }
  return scriptCheck(field, text);
}

}  // namespace Lex
