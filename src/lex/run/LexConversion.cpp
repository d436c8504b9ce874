// Field conversion: the dispatch by class, the date conversion, the derived
// date check, the conversion pass and the field relations.
#include "lex/run/LexConversion.h"
#include "lex/rules/LexSmallTextRules.h"
#include "lex/rules/LexVocabulary.h"
#include "lex/rules/LexMeasures.h"

#include <algorithm>
#include <cstdio>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDates.h"
#include "lex/rules/LexDateRules.h"

namespace Lex {

namespace {

bool hasRule(const LexFieldValue& value, const char* name) {
  return std::find(value.rules.begin(), value.rules.end(), name) != value.rules.end();
}

std::string sourceMask(const LexFieldValue& value) {
  if (!value.mask.empty()) return value.mask;
  if (value.sourceField && value.sourceField->FieldMask) return value.sourceField->FieldMask;
  return {};
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The "YEAR_AS_VISUAL"/"DAY_AS_VISUAL" order: from the second value on, each
// visual value moves to the front.
void visualFirst(std::vector<LexFieldValue>& values) {
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i].containerType == lexsource::kVisual)
      std::rotate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i),
                  values.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

const LexFieldValue* firstDatedVisual(const std::vector<LexFieldValue>& values) {
  for (const LexFieldValue& v : values)
    if (v.containerType == lexsource::kVisual && v.date >= 1) return &v;
  return nullptr;
}

}  // namespace

void normalizeSpaces(LexField& field) {
  for (LexFieldValue& value : field.values) {
    value.status = 0;
    const std::u16string text = valueOrSourceText(value);
    if (text.empty()) continue;
    value.text = StringUtils::ReplaceAll(text, u"  ", u" ");
  }
}

void parseTextByMask(LexField& field) {
  for (LexFieldValue& value : field.values) {
    if (value.sourceField && value.sourceField->wLCID != 0) continue;
    const std::u16string text = valueOrSourceText(value);
    if (text.empty()) continue;
    const std::string mask = sourceMask(value);
    if (mask.empty()) continue;
    std::string output;
    const int32_t result = parseByMask(UncheckedWStrToUtf8(text), mask, output, value.sourceField);
    if (result == 0) {
      value.text = Utf8ToWStr(output);
    } else {
      value.text = text;
      if (result > 1) value.status = result;
    }
  }
}

void convertField(LexField& field, const LexDataJson& config, LexDataMT& data) {
  if (field.fieldType == 320) {
    for (LexFieldValue& value : field.values) {
      if (value.date > 0 || value.mask.empty()) continue;
      std::u16string picked;
      for (size_t i = 0; i < value.mask.size() && i < value.text.size(); ++i)
        if (value.mask[i] == 'D' || value.mask[i] == 'M' || value.mask[i] == 'Y') picked += value.text[i];
      if (picked.empty()) continue;
      value.text = picked;
      std::string letters;
      for (char c : value.mask)
        if (c == 'D' || c == 'M' || c == 'Y') letters += c;
      dateutils::PlaceholdersFromMask(letters);
      value.mask = letters;
    }
  } else if (field.fieldType == 329 || field.fieldType == 330) {
    for (LexFieldValue& value : field.values) {
      if (value.date > 0 || value.text.size() <= 5) continue;
      value.text.resize(6);
      value.mask = "{YEAR_DD}{MONTH_DD}{DAY}";
    }
  }

  int32_t key = field.fieldType;
  if (!field.values.empty() && field.values.front().sourceField &&
      field.values.front().sourceField->wFieldType != 286)
    key = field.values.front().sourceField->wFieldType;

  const int32_t fieldClass = config.fieldClasses.get(key);
  if (fieldClass == 1) {
    process::loadField::fieldsConvertion::convertDate(field, data);
  } else if (fieldClass == 3) {
    parseTextByMask(field);
  } else if (key != 12) {
    switch (field.fieldType) {
      case 13: convertHeight(field, data, config); break;
      case 14: case 62: case 63: case 267: convertWeight(field, data); break;
      case 15: convertEyesColor(field, config); break;
      case 16: convertHairColor(field, config); break;
      case 50:
        convertOtherField(
            field, data,
            [](LexField& f, LexDataMT& d) { process::loadField::fieldsConvertion::convertDate(f, d); },
            [](LexField& f, LexDataMT&) { normalizeSpaces(f); });
        break;
      case 327: case 328: convertCertificateCountry(field); break;
      case 667: case 668: case 671: applyCompYearMonth(field, data); break;
      default:
        // Fields without a conversion of their own only have their runs of
        // spaces collapsed. The character-mask check (checkCharacterMask) is
        // not applied here: its normalised text drops every space and '-',
        // which would glue together the words of every name and address.
        normalizeSpaces(field);
        if (key == 51) applyDiffLieMrz(field);
        break;
    }
  }
  compareArgNumber(field, data);
}

bool hasCenturyTwin(const std::map<size_t, int64_t>& days) {
  if (days.size() < 2) return false;
  for (const auto& entry : days)
    if (entry.second < 1) return false;
  const std::tm first = dateutils::DaysToTm(static_cast<int32_t>(days.begin()->second));
  for (auto it = std::next(days.begin()); it != days.end(); ++it) {
    const std::tm other = dateutils::DaysToTm(static_cast<int32_t>(it->second));
    if (other.tm_mday == first.tm_mday && other.tm_mon == first.tm_mon &&
        std::abs(other.tm_year - first.tm_year) == 100)
      return true;
  }
  return false;
}

namespace process::loadField::fieldsConvertion {

void convertDate(LexField& field, LexDataMT& data) {
  common::log::function_scope fs_("Lex::process::loadField::fieldsConvertion::convertDate");
  const int32_t type = FieldTypeOfWord(field.fieldType);
  const bool yearFirst = getTypeCustomParam(data, "YEAR_AS_VISUAL").count(field.fieldType) != 0;
  const bool dayFirst = getTypeCustomParam(data, "DAY_AS_VISUAL").count(field.fieldType) != 0;
  if (yearFirst || dayFirst) {
    // The reference indexes follow their values.
    auto identity = [&](int32_t index) {
      return index >= 0 && index < static_cast<int32_t>(field.values.size())
                 ? std::make_pair(field.values[static_cast<size_t>(index)].containerType,
                                  field.values[static_cast<size_t>(index)].sourceField)
                 : std::make_pair(-1, static_cast<TDocVisualExtendedField*>(nullptr));
    };
    const auto mrz = identity(field.mrzReference);
    const auto chip = identity(field.chipReference);
    if (yearFirst) visualFirst(field.values);
    if (dayFirst) visualFirst(field.values);
    auto find = [&](const std::pair<int32_t, TDocVisualExtendedField*>& id, int32_t old) {
      if (old < 0) return old;
      for (size_t i = 0; i < field.values.size(); ++i)
        if (field.values[i].containerType == id.first && field.values[i].sourceField == id.second)
          return static_cast<int32_t>(i);
      return -1;
    };
    field.mrzReference = find(mrz, field.mrzReference);
    field.chipReference = find(chip, field.chipReference);
  }

  std::map<size_t, int32_t> centuries;
  std::map<size_t, int64_t> days;
  for (size_t i = 0; i < field.values.size(); ++i) {
    LexFieldValue& value = field.values[i];
    if (value.containerType == lexsource::kChip && value.date >= 1) continue;
    std::string mask = sourceMask(value);
    if (mask.empty()) {
      fs_.log(common::log::level::Debug, "no mask provided in field {} container {}", field.fieldType,
              value.containerType);
      value.status = 11;
      field.status = 11;
      continue;
    }
    if (mask.back() == '^') mask.pop_back();

    std::u16string work = value.text;
    if (hasRule(value, "YEAR_AS_VISUAL")) {
      if (const LexFieldValue* visual = firstDatedVisual(field.values)) {
        const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(visual->date));
        work += Utf8ToWStr(std::to_string(date.tm_year + 1900));
        mask += "{YEAR}";
      } else {
        mask = "{TEXT}";
      }
    }
    if (hasRule(value, "DAY_AS_VISUAL")) {
      if (const LexFieldValue* visual = firstDatedVisual(field.values)) {
        const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(visual->date));
        char day[4];
        std::snprintf(day, sizeof day, "%02d", date.tm_mday);
        work += Utf8ToWStr(day);
        mask += "{DAY}";
      }
    }
    int32_t& century = centuries.emplace(i, -1).first->second;
    int64_t& dayNumber = days.emplace(i, -1).first->second;
    bool noPlaceholder = mask.find('{') == std::string::npos;
    int32_t result = 0;
    const std::string workUtf8 = UncheckedWStrToUtf8(work);
    if (hasRule(value, "UNLIMITED") &&
        std::all_of(workUtf8.begin(), workUtf8.end(), [](char c) { return c == '<'; }))
      continue;
    if (mask.rfind("NO_COMP_DAY", 0) == 0) mask.erase(0, 11);
    if (value.sourceField && value.sourceField->wLCID != 0) continue;

    std::string output;
    if (work.empty()) {
      fs_.log("Impossible data for DATE in field {} container {}", field.fieldType, value.containerType);
      result = 11;
    } else {
      if (!noPlaceholder) {
        std::string scratch = workUtf8;
        result = convertDate::verifyDate(scratch, mask, type, output, century, dayNumber, data, 0, value.sourceField);
      } else if (value.containerType == lexsource::kChip) {
        mask = mask.substr(0, 8);
        std::string cut = workUtf8.substr(0, 8);
        dateutils::PlaceholdersFromMask(mask);
        if (mask.find('{') == std::string::npos) {
          fs_.log("Impossible mask {} for DATE in field {} container {}", mask, field.fieldType, value.containerType);
        } else {
          result = convertDate::verifyDate(cut, mask, type, output, century, dayNumber, data, 0, nullptr);
          noPlaceholder = false;
        }
      } else {
        fs_.log("Impossible mask {} for DATE in field {} container {}", mask, field.fieldType, value.containerType);
      }

      if (noPlaceholder || (result >= 2 && output == workUtf8 && value.containerType == lexsource::kChip)) {
        const std::string cleaned = UncheckedWStrToUtf8(StringUtils::RemoveRegexCharsAndBackslash(work));
        static const char* const kFixedMasks[] = {"{YEAR}{MONTH_DD}{DAY}", "{YEAR_DD}{MONTH_DD}{DAY}",
                                                  "{MONTH_DD}{DAY}{YEAR}"};
        int32_t first = -1;
        int32_t won = -1;
        int32_t rejected = -1;
        std::string wonText, rejectedText;
        for (const char* fixed : kFixedMasks) {
          std::string scratch = cleaned, attempt;
          const int32_t code = convertDate::verifyDate(scratch, fixed, type, attempt, century, dayNumber, data, 0, nullptr);
          if (first < 0) first = code;
          if (code == 0) {
            won = 0;
            wonText = attempt;
            break;
          }
          if (code == 12 && !attempt.empty() && rejected < 0) {
            rejected = 12;
            rejectedText = attempt;
          }
        }
        if (won == 0) {
          result = 0;
          output = wonText;
        } else if (rejected == 12 && value.sourceField) {
          result = 12;
          output = rejectedText;
          value.sourceField->Validity = 12;
        } else {
          result = first;
          output = cleaned;
        }
      }
    }

    if (noPlaceholder && result == 1) result = 0;
    if (noPlaceholder && result != 12 && (field.values.size() == 1 || type == 36)) result = 0;

    const std::string before = UncheckedWStrToUtf8(value.text);
    if (type == 3 && result == 12 &&
        (before.find("9999") != std::string::npos || before.find("990101") != std::string::npos)) {
      dayNumber = kFarDateDay;
      if (value.sourceField) {
        value.sourceField->Validity = 0;
        value.sourceField->InComparison = 0;
      }
      result = 0;
    }
    if (result == 1 && dayNumber == kEndOfCenturyDay && value.sourceField) value.sourceField->Validity = 1;
    if (result == 0 && value.sourceField && !hasRule(value, "YEAR_AS_VISUAL") &&
        (mask.find("TEXT") != std::string::npos || mask.find("STRING") != std::string::npos ||
         mask.find("WORD") != std::string::npos))
      value.sourceField->InComparison = 0;

    value.status = result;
    // The output is the verifier's or the cleaned work text; an invalid
    // sequence in it becomes U+FFFD instead of ending the field's conversion.
    const std::u16string written = Utf8ToWStr(output.substr(0, output.find('\0')));
    if (!noPlaceholder && value.mask.find("{YEAR_DD}") != std::string::npos &&
        written.size() == value.text.size() + 2)
      replaceAll(value.mask, "{YEAR_DD}", "{YEAR}");
    value.text = written;
    value.date = dayNumber;
  }

  // Century alignment: known centuries run forward through gaps; dates of
  // birth with a twin a century apart take the smallest century.
  if (centuries.empty() || centuries.begin()->second == -1) return;
  const bool birth = GetDateFieldKind(type, true) == 3 && hasCenturyTwin(days);
  int32_t smallest = -1;
  for (const auto& entry : centuries)
    if (entry.second != -1 && (smallest == -1 || entry.second < smallest)) smallest = entry.second;
  for (auto& [index, century] : centuries) {
    if (century == -1 && index != 0) {
      const auto previous = centuries.find(index - 1);
      if (previous != centuries.end()) century = previous->second;
    }
    LexFieldValue& value = field.values[index];
    if (value.status != 0 || value.date < 1) continue;
    const int32_t useCentury = birth ? smallest : century;
    // A value whose century stays unknown keeps its text and date.
    if (useCentury < 0) continue;
    const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(value.date));
    const int32_t year = value.date == kFarDateDay ? 9999 : useCentury * 100 + (date.tm_year + 1900) % 100;
    std::string text;
    int64_t dayNumber = value.date;
    if (convertDateToCurrentLocal(year, date.tm_mon + 1, date.tm_mday, text, dayNumber, data)) {
      value.date = dayNumber;
      value.text = Utf8ToWStr(text);
    } else {
      value.text.clear();
    }
  }
}

int32_t run(LexFieldList& list, const LexDataJson& config, LexDataMT& data) {
  common::log::function_scope fs_("Lex::process::loadField::fieldsConvertion");
  for (LexField& field : list) {
    convertField(field, config, data);
    if (config.fieldClasses.get(field.fieldType) != 1) continue;
    if (std::find(data.lowProbabilityWords.begin(), data.lowProbabilityWords.end(), field.fieldType) ==
        data.lowProbabilityWords.end())
      continue;
    // The number of values the field had when the walk began decides, so
    // that two doubtful values are both dropped.
    const size_t initial = field.values.size();
    for (size_t i = 0; i < field.values.size();) {
      LexFieldValue& value = field.values[i];
      const bool doubtful = value.containerType == lexsource::kVisual && (value.status == 11 || value.status == 15) &&
                            value.mergeFlag != 0;
      if (doubtful && data.comparisonMode == 0 && initial > 1) {
        field.values.erase(field.values.begin() + static_cast<std::ptrdiff_t>(i));
        for (int32_t* reference : {&field.mrzReference, &field.chipReference}) {
          if (*reference == static_cast<int32_t>(i)) *reference = -1;
          else if (*reference > static_cast<int32_t>(i)) --*reference;
        }
        continue;
      }
      if (doubtful && data.comparisonMode <= 1 && initial == 1) value.status = 0;
      ++i;
    }
  }
  convertSexWords(list);
  convertDurations(list, data);
  return 0;
}

}  // namespace process::loadField::fieldsConvertion

namespace process::loadField {

int32_t checkRelations(LexFieldList& list, const LexDataJson& config) {
  common::log::function_scope fs_("Lex::process::loadField::checkRelations");
  const LexRelationList relations = readFieldRelations(config.root);
  if (relations.empty()) return -1;
  for (const auto& [firstWord, relation] : relations) {
    const int32_t kind = relation.first;
    const int32_t secondWord = relation.second;
    if (firstWord == 221 || secondWord == 221) continue;
    LexField* first = list.find(firstWord);
    LexField* second = list.find(secondWord);
    if (!first || !second) continue;
    for (LexFieldValue& v1 : first->values) {
      if (v1.date <= 0) continue;
      for (LexFieldValue& v2 : second->values) {
        if (v2.date <= 0) continue;
        const int64_t a = dateutils::TmToDays(dateutils::DaysToTm(static_cast<int32_t>(v1.date)));
        const int64_t b = dateutils::TmToDays(dateutils::DaysToTm(static_cast<int32_t>(v2.date)));
        bool holds = false;
        switch (kind) {
          case 0: holds = a < b; break;
          case 1: holds = a <= b; break;
          case 3: holds = a >= b; break;
          case 4: holds = a > b; break;
          default: holds = false; break;
        }
        if (holds) continue;
        fs_.log("error relations in fields {} and {}", firstWord, secondWord);
        v1.status = 12;
        v2.status = 12;
      }
    }
  }
  return 0;
}

}  // namespace process::loadField

int32_t checkOrAddDerivedDate(int32_t targetType, LexFieldList& list, std::string& dateText,
                              const std::string& mask, LexFieldValue& source, LexDataMT& data,
                              const uint8_t options[2], bool add) {
  std::string scratch = dateText, output;
  int32_t century = -1;
  int64_t dayNumber = -1;
  const int32_t verdict =
      convertDate::verifyDate(scratch, mask, targetType, output, century, dayNumber, data, 0, nullptr);
  dateText = output;
  const int64_t derived = dayNumber > 0 ? dayNumber : 0;
  int32_t result = static_cast<int32_t>(derived);
  if (verdict == 11 && derived == 0) source.status = std::max(source.status, 12);

  LexField* target = list.find(targetType);
  bool sameSource = false;
  if (target)
    for (const LexFieldValue& v : target->values)
      if (v.containerType == source.containerType) sameSource = true;
  if (sameSource) {
    const std::tm mine = dateutils::DaysToTm(static_cast<int32_t>(derived));
    for (LexFieldValue& v : target->values) {
      if (v.containerType != source.containerType) continue;
      if ((v.status != 0 && v.status != 1) || v.date < 1) continue;
      if (v.date == derived) {
        if (v.status == 0) v.status = 1;
        continue;
      }
      const std::tm theirs = dateutils::DaysToTm(static_cast<int32_t>(v.date));
      bool agrees = false;
      if (options[1] == 0) {
        agrees = derived > 0 && theirs.tm_mday == mine.tm_mday && theirs.tm_mon == mine.tm_mon &&
                 mine.tm_year == theirs.tm_year + 100;
        if (agrees) result = static_cast<int32_t>(v.date);
      } else {
        agrees = derived > 0 && theirs.tm_year == mine.tm_year && (options[0] == 0 || theirs.tm_mon == mine.tm_mon);
      }
      if (agrees) {
        if (v.status == 0) v.status = 1;
      } else {
        v.status = 12;
        source.status = 12;
      }
    }
    return result;
  }
  if (add)
    list.addDateValue(targetType, source.containerType, nullptr, Utf8ToWStr(dateText), data.dateFormat,
                      source.pageIndex, source.mergeFlag, source.status == 1 ? 1 : 0, derived, 1);
  return result;
}

}  // namespace Lex
