// Driving-licence category lines, data-object entries and category tables.
#include "lex/rules/LexLicenceCategories.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "common/dates/DateUtils.h"
#include "common/resources/LookupTables.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexDateRules.h"
#include "lex/run/LexConversion.h"

namespace Lex {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The pieces between the separators, empty ones kept; none for an empty text.
std::vector<std::string> piecesAt(const std::string& text, char separator) {
  if (text.empty()) return {};
  return splitAt(text, separator);
}

// Every occurrence of `what` replaced; after a replacement that is not
// longer, the search resumes at the replacement itself.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty() || what == with) return text;
  for (size_t at = text.find(what); at != std::string::npos;) {
    text.replace(at, what.size(), with);
    at = text.find(what, with.size() <= what.size() ? at : at + with.size());
  }
  return text;
}

std::string join(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

int32_t dateKind(int32_t fieldType) { return GetDateFieldKind(fieldType, true); }

struct Verified {
  int32_t validity = 0;
  int64_t number = -1;
  std::string text;
};

// The verifier's answer for a date; the text as read when it writes none.
Verified verify(const std::string& date, const std::string& mask, int32_t fieldType, LexDataMT& data) {
  Verified out;
  std::string work = date, output;
  int32_t century = -1;
  out.validity = convertDate::verifyDate(work, mask, fieldType, output, century, out.number, data, 0, nullptr);
  out.text = output.empty() ? date : output;
  return out;
}

// The "categoryAUS" map: code -> (first date, second date, text) types.
AusCategoryMap ausCategories(const LexDataJson& config) {
  return readNamedTriples(config.root, "categoryAUS");
}

// A date value just added to a date entry, converted by the run's date
// conversion (text in the run's date format, day number, validity). The
// conversion sees the new value alone: the entry's other values were
// converted when they were loaded, their texts are already in the run's
// format and would no longer fit their masks.
void convertAddedDate(LexField& entry, LexFieldValue value, LexDataMT& data) {
  LexField alone;
  alone.fieldType = entry.fieldType;
  alone.values.push_back(std::move(value));
  process::loadField::fieldsConvertion::convertDate(alone, data);
  entry.values.push_back(std::move(alone.values.front()));
}

bool trimmable16(char16_t c) {
  return c < 128 && !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}

void trim16(std::u16string& text) {
  size_t first = 0, last = text.size();
  while (first < last && trimmable16(text[first])) ++first;
  while (last > first && trimmable16(text[last - 1])) --last;
  text = text.substr(first, last - first);
}

// The value's rule list: the position of the first item beginning with the
// rule name, or -1.
int32_t ruleItem(const LexFieldValue& value, const std::string& rule) {
  for (size_t i = 0; i < value.rules.size(); ++i)
    if (value.rules[i].rfind(rule, 0) == 0) return static_cast<int32_t>(i);
  return -1;
}

std::vector<std::string> words(const std::string& line) { return piecesAt(line, ' '); }

}  // namespace

// --- Category lines with dates -------------------------------------------

bool findAusCategories(const std::string& word, std::vector<std::tuple<int32_t, int32_t, int32_t>>& values,
                       std::vector<std::string>& codes, const LexDataJson& config) {
  return findAusCategories(word, values, codes, ausCategories(config));
}

bool findAusCategories(const std::string& word, std::vector<std::tuple<int32_t, int32_t, int32_t>>& values,
                       std::vector<std::string>& codes, const AusCategoryMap& categories) {
  bool found = false;
  for (std::string item : splitAt(word, ',')) {
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    const auto it = categories.find(item);
    if (it == categories.end() || std::get<0>(it->second) == 0) continue;
    const auto [first, second, text] = it->second;
    values.emplace_back(first, second, text);
    codes.push_back(item);
    found = true;
  }
  return found;
}

int32_t fieldTypeOfDateKind(const CategoryOccurrence& occurrence, int32_t kind) {
  for (const auto& [type, record] : occurrence.records)
    if (dateKind(type) == kind) return type;
  return 0;
}

CategoryRecord categoryFieldValue(const std::map<int32_t, CategoryRecord>& records, int32_t fieldType) {
  const auto it = records.find(fieldType);
  return it == records.end() ? CategoryRecord{} : it->second;
}

bool parseCategoryDateLines(const TDocVisualExtendedField& field, LexFieldTable& table, const LexDataJson& config,
                            LexDataMT& data, int32_t pageIndex, bool lowProbability) {
  if (!field.Buf_Text || field.Buf_Length == 0 || field.Buf_Text[0] == 0) return false;
  const std::string text(field.Buf_Text, strnlen(field.Buf_Text, field.Buf_Length));
  const AusCategoryMap categories = ausCategories(config);
  std::vector<CategoryOccurrence> occurrences;
  for (std::string line : splitAt(text, '^')) {
    line = replaceAll(line, ", ", ",");
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '-' || c == '/' || c == '\\'; }, '.');
    trimNonAlphanumericEnds(line);
    std::vector<std::string> ws = words(line);
    if (ws.size() <= 1) continue;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> values;
    std::vector<std::string> codes;
    if (ws.size() == 2 && !findAusCategories(ws[0], values, codes, categories)) {
      // "BC 01.02.15": the codes written together.
      std::vector<std::string> split;
      for (char16_t c : Utf8ToWStr(ws[0])) split.push_back(UncheckedWStrToUtf8(std::u16string(1, c)));
      split.push_back(ws[1]);
      ws = split;
    }
    values.clear();
    codes.clear();
    std::string first, second, rest;
    for (const std::string& word : ws) {
      if (findAusCategories(word, values, codes, categories)) continue;
      // A date word has more than seven characters: six-digit dates such as
      // 010215 stay part of the remaining text, and their line is not read.
      const bool date = word.size() > 7 && isDigit(word[0]) && isDigit(word[1]) && isDigit(word[word.size() - 1]) &&
                        isDigit(word[word.size() - 2]);
      if (!date) {
        rest += word;
      } else if (word.size() < 16) {
        (first.empty() ? first : second) = word;
      } else {
        const size_t half = word.size() / 2;
        first = word.substr(0, half);
        second = word.substr(isDigit(word[half]) ? half : half + 1);
      }
    }
    if (codes.empty() || codes.size() != values.size() || first.empty() || second.empty()) continue;
    const std::string mask = first.find('.') != std::string::npos && first.size() > 8
                                 ? "{DAY}.{MONTH_DD}.{YEAR}"
                                 : "{DAY}.{MONTH_DD}.{YEAR_DD}";
    const Verified from = verify(first, mask, 4, data);
    const Verified until = verify(second, mask, 3, data);
    for (size_t i = 0; i < codes.size(); ++i) {
      const auto [firstType, secondType, textType] = values[i];
      CategoryOccurrence occurrence;
      occurrence.code = codes[i];
      if (!rest.empty()) occurrence.records[textType] = {0, -1, rest};
      occurrence.records[firstType] = {from.validity, from.number, from.text};
      occurrence.records[secondType] = {until.validity, until.number, until.text};
      occurrences.push_back(std::move(occurrence));
    }
  }
  if (occurrences.empty()) return false;

  std::map<std::string, std::vector<const CategoryOccurrence*>> byCode;
  for (const CategoryOccurrence& occurrence : occurrences) byCode[occurrence.code].push_back(&occurrence);
  const std::string dateFormat = data.getDateFormat(false);
  const auto add = [&](int32_t type, const CategoryRecord& record) {
    if (type == 0) return;
    table.addValue(type, lexsource::kVisual, nullptr, Utf8ToWStr(record.text),
                   dateKind(type) != 0 ? dateFormat : "{TEXT}", pageIndex, lowProbability ? 1 : 0, record.validity,
                   record.number, 0);
  };
  for (const auto& [code, list] : byCode) {
    if (list.size() == 1) {
      for (const auto& [type, record] : list.front()->records) add(type, record);
      continue;
    }
    const CategoryOccurrence& head = *list.front();
    const int32_t issueType = fieldTypeOfDateKind(head, 4);
    const int32_t expiryType = fieldTypeOfDateKind(head, 2);
    // A date the verifier could not read has no day number (the -1 is only
    // the record's unset mark): it is neither earlier nor later than another
    // date and never takes the place of one. The dates are measured against
    // the first line whose date was read (the first line when none was).
    const auto& occurrences = list;  // a structured binding is not captured by every compiler
    const auto firstRead = [&occurrences, &head](int32_t type) {
      for (const CategoryOccurrence* occurrence : occurrences)
        if (categoryFieldValue(occurrence->records, type).number > 0) return occurrence;
      return &head;
    };
    const CategoryOccurrence* issue = firstRead(issueType);
    const CategoryOccurrence* expiry = firstRead(expiryType);
    const int64_t issueFirst = categoryFieldValue(issue->records, issueType).number;
    const int64_t expiryFirst = categoryFieldValue(expiry->records, expiryType).number;
    for (const CategoryOccurrence* occurrence : list) {
      const int64_t issueDay = categoryFieldValue(occurrence->records, issueType).number;
      const int64_t expiryDay = categoryFieldValue(occurrence->records, expiryType).number;
      if (issueDay > 0 && issueDay < issueFirst) issue = occurrence;
      if (expiryDay > 0 && expiryDay >= expiryFirst) expiry = occurrence;
    }
    add(issueType, categoryFieldValue(issue->records, issueType));
    add(expiryType, categoryFieldValue(expiry->records, expiryType));
    std::string summary;
    for (const CategoryOccurrence* occurrence : list) {
      const std::string remaining = categoryFieldValue(occurrence->records, fieldTypeOfDateKind(*occurrence, 0)).text;
      if (remaining.empty()) continue;
      summary += remaining + " from " + categoryFieldValue(occurrence->records, issueType).text + " to " +
                 categoryFieldValue(occurrence->records, expiryType).text + "^";
    }
    if (!summary.empty()) summary.pop_back();
    const int32_t textType = fieldTypeOfDateKind(head, 0);
    if (textType != 0 && !summary.empty()) add(textType, {0, -1, summary});
  }
  return true;
}

// --- Data-object entries -------------------------------------------------

void parseDataObjectEntries(LexFieldTable& table, LexDataMT& data) {
  const LexField* found = table.find(331);
  if (!found) return;
  const std::vector<LexFieldValue> entries = found->values;  // the table grows below
  const DLCategoriesMap categories = GetDLCategoriesMap();
  const auto addDate = [&](int32_t type, const LexFieldValue& from, const std::u16string& date) {
    if (type == 0) return;
    LexField& entry = table[LexField::findOrAdd(table, type)];
    LexFieldValue value;
    value.containerType = from.containerType;
    value.pageIndex = from.pageIndex;
    value.text = date;
    value.mask = "{DAY}{MONTH_DD}{YEAR}";
    convertAddedDate(entry, std::move(value), data);
    for (LexFieldValue& v : entry.values)
      if (v.status == 15) v.status = 0;
  };
  for (const LexFieldValue& from : entries) {
    if (from.text.empty()) continue;
    std::vector<std::u16string> items;
    for (size_t start = 0;;) {
      const size_t at = from.text.find(u';', start);
      items.push_back(from.text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
      if (at == std::u16string::npos) break;
      start = at + 1;
    }
    if (items.size() < 3) continue;
    for (size_t e = 0; e < items.size();) {
      std::u16string keyword = items[e];
      const size_t space = keyword.find(u' ');
      if (keyword.size() > 5 && space != std::u16string::npos) keyword = keyword.substr(space);
      trim16(keyword);
      const auto category = keyword.empty() ? categories.end() : categories.find(UncheckedWStrToUtf8(keyword));
      if (category == categories.end()) {
        ++e;
        continue;
      }
      const DLCategoryFieldTypes& types = category->second;
      if (e + 1 >= items.size() || items[e + 1].size() != 8) {
        ++e;
        continue;
      }
      addDate(types.firstDateFieldType, from, items[e + 1]);
      if (e + 2 >= items.size() || items[e + 2].size() != 8) {
        ++e;
        continue;
      }
      addDate(types.secondDateFieldType, from, items[e + 2]);
      if (e + 3 < items.size() && e + 4 < items.size()) {
        trim16(items[e + 3]);
        trim16(items[e + 4]);
        if (!items[e + 3].empty() && !items[e + 4].empty() && types.textFieldType != 0)
          table.addValue(types.textFieldType, from.containerType, nullptr, items[e + 3] + u";" + items[e + 4],
                         "{TEXT}", from.pageIndex, 0, 0, -1, 0);
        e += 5;
      } else {
        e += 3;
      }
    }
  }
  const auto it = std::find_if(table.begin(), table.end(), [](const LexField& f) { return f.fieldType == 331; });
  if (it != table.end()) table.erase(it);
}

// --- Mask routines -------------------------------------------------------

std::string maskPlaceholdersToLetters(const std::string& mask) {
  std::string out = mask;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out = replaceAll(out, "{DAY}", "DD");
  out = replaceAll(out, "{MONTH_DD}", "MM");
  out = replaceAll(out, "{YEAR}", "YYYY");
  return replaceAll(out, "{YEAR_DD}", "YY");
}

bool matchesLetterMask(const std::string& text, const std::string& letters) {
  if (text.size() != letters.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char m = letters[i];
    if (m == 'D' || m == 'M' || m == 'Y') {
      if (!isDigit(text[i])) return false;
    } else if (m != text[i]) {
      return false;
    }
  }
  return true;
}

bool matchesLetterMaskOrStars(const std::string& text, const std::string& letters) {
  if (text.size() != letters.size()) return false;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == '*'; })) return true;
  return matchesLetterMask(text, letters);
}

std::vector<std::string> extractMaskedDates(const std::string& text, const std::string& mask) {
  const std::string letters = maskPlaceholdersToLetters(mask);
  const size_t m = letters.size();
  std::vector<std::string> dates;
  if (m == 0) return dates;
  size_t at = 0;
  while (text.size() >= at + m) {
    const auto digit = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), isDigit);
    if (digit == text.end()) break;
    const size_t d = static_cast<size_t>(digit - text.begin());
    if (text.size() - d < m) break;
    const std::string candidate = text.substr(d, m);
    if (!matchesLetterMask(candidate, letters)) break;
    dates.push_back(candidate);
    at = d + m;
  }
  return dates;
}

std::vector<std::string> splitCategoryCodes(const std::string& line, size_t n) {
  std::vector<std::string> codes;
  for (const auto& [code, types] : GetDLCategoriesMap()) codes.push_back(code);
  return splitCategoryCodes(line, n, codes);
}

std::vector<std::string> splitCategoryCodes(const std::string& line, size_t n, std::vector<std::string> codes) {
  codes.erase(std::remove(codes.begin(), codes.end(), std::string()), codes.end());
  std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a[0] < b[0];
  });
  std::string work = line;
  for (const std::string& code : codes) {
    // The code is looked for as literal text: category codes are data, not
    // patterns.
    const size_t at = work.find(code);
    if (at == std::string::npos) continue;
    const std::string before = work.substr(0, at);
    const std::string after = work.substr(at + code.size());
    if (!after.empty() && isDigit(after[0])) continue;
    std::string padded = code;
    if (!before.empty() && before.back() != ' ') padded.insert(0, " ");
    if (!after.empty() && after[0] != ' ') padded += ' ';
    work = replaceAll(work, code, padded);
  }
  work = replaceAll(work, "  ", " ");
  trimNonAlphanumericEnds(work);
  std::vector<std::string> pieces = words(work);
  if (pieces.size() != n) pieces.clear();
  return pieces;
}

std::vector<std::string> splitCategoryTexts(const std::string& line, size_t n) {
  std::string work;
  for (char c : line) {
    if (c == ' ') continue;
    work += c == '.' ? ',' : c;
  }
  size_t wanted = n;
  for (size_t i = 1; i < work.size() && wanted > 1; ++i) {
    if (work[i] == ',' || work[i - 1] == ',') continue;
    work.insert(i, 1, ' ');
    ++i;
    --wanted;
  }
  return words(work);
}

// --- Category tables -----------------------------------------------------

void splitDlCategoryNotes(LexFieldTable& table, LexDataMT& data) {
  const LexField* notesEntry = table.find(162);
  const LexField* classes = table.find(20);
  if (!notesEntry || !classes) return;
  std::string classText;
  bool marked = false;
  for (const LexFieldValue& value : classes->values)
    if (std::find(value.rules.begin(), value.rules.end(), "SPLIT_DL") != value.rules.end()) {
      classText = UncheckedWStrToUtf8(value.text);
      marked = true;
      break;
    }
  if (!marked || classText.empty()) return;
  const std::vector<std::string> codes = splitAt(classText, '^');
  const DLCategoriesMap& categories = GetDLCategoriesMap();
  const std::vector<LexFieldValue> notes = notesEntry->values;  // the table grows below
  for (const LexFieldValue& note : notes) {
    const std::vector<std::string> parts = piecesAt(UncheckedWStrToUtf8(note.text), '^');
    if (parts.size() != codes.size()) continue;
    for (size_t k = 0; k < codes.size(); ++k) {
      const auto category = categories.find(codes[k]);
      if (category == categories.end()) continue;
      const std::vector<std::string> pieces = piecesAt(parts[k], ' ');
      const int32_t types[] = {category->second.firstDateFieldType, category->second.secondDateFieldType,
                               category->second.textFieldType};
      for (size_t p = 0; p < 3 && p < pieces.size(); ++p) {
        if (pieces[p].empty() || types[p] == 0) continue;
        if (p == 2) {
          table.addValue(types[p], note.containerType, nullptr, Utf8ToWStr(pieces[p]), "{TEXT}", note.pageIndex,
                         note.mergeFlag, 0, -1, 0);
          continue;
        }
        const std::string mask = "{DAY}.{MONTH_DD}.{YEAR}";
        const Verified date = verify(pieces[p], mask, types[p], data);
        table.addValue(types[p], note.containerType, nullptr, Utf8ToWStr(date.text), mask, note.pageIndex,
                       note.mergeFlag, date.validity, -1, 0);
      }
    }
  }
}

void splitDlHorizontalLines(LexFieldTable& table, const LexFieldValue& source, int32_t key, const std::string& mask,
                            LexDataMT& data) {
  // The value may live in the table, which grows below.
  const LexFieldValue value = source;
  const std::string text = UncheckedWStrToUtf8(value.text);
  const DLCategoriesMap& categories = GetDLCategoriesMap();
  if (text.empty() || mask.empty() || categories.empty()) return;
  const std::string letters = maskPlaceholdersToLetters(mask);
  const size_t m = letters.size();
  for (const std::string& line : splitAt(text, '^')) {
    std::vector<std::string> ws = words(line);
    if (ws.size() < 2) continue;
    const auto category = categories.find(ws[0]);
    if (category == categories.end()) continue;
    const auto cutDate = [&](size_t i) {
      if (ws.size() <= i || ws[i].size() < m || !matchesLetterMaskOrStars(ws[i].substr(0, m), letters)) return false;
      if (ws[i].size() > m) {
        ws.insert(ws.begin() + static_cast<std::ptrdiff_t>(i) + 1, ws[i].substr(m));
        ws[i].resize(m);
      }
      return true;
    };
    if (!cutDate(1) || !cutDate(2)) continue;
    const std::string restriction = join(ws, 3);
    const Verified from = verify(ws[1], mask, 4, data);
    std::string second = ws[2];
    if (second.find('*') != std::string::npos) {
      std::tm open{};
      open.tm_year = 200;
      open.tm_mon = 0;
      open.tm_mday = 1;
      std::string written;
      if (dateutils::applyCustomDateFormat(open, letters, written, true)) second = written;
    }
    const Verified until = verify(second, mask, 3, data);
    const DLCategoryFieldTypes& types = category->second;
    const auto add = [&](int32_t type, const std::string& t, const std::string& valueMask, int32_t validity,
                         int64_t number) {
      if (type == 0) return;
      table.addValue(type, value.containerType, nullptr, Utf8ToWStr(t), valueMask, value.pageIndex, value.mergeFlag,
                     validity, number, 0);
      data.registerGeneratedType(key, type);
    };
    add(types.firstDateFieldType, from.text, mask, from.validity, from.number);
    add(types.secondDateFieldType, until.text, mask, until.validity, until.number);
    if (!restriction.empty()) add(types.textFieldType, restriction, "{TEXT}", 0, -1);
  }
}

void splitDlCategoryTables(LexFieldTable& table, LexDataMT& data, const LexDataJson&) {
  const DLCategoriesMap& categories = GetDLCategoriesMap();
  if (categories.empty()) return;
  for (const char* rule : {"SPLIT_ZAF_DL", "SPLIT_DL_CATEGORY", "SPLIT_DL_HORISONTAL", "SPLIT_DL_VERTICAL"}) {
    const std::string name = rule;
    const bool vertical = name == "SPLIT_DL_VERTICAL";
    for (int32_t key : getRuleFieldTypes(data, name)) {
      const LexField* entry = table.find(key);
      if (!entry) continue;
      const std::vector<LexFieldValue> values = entry->values;  // the table grows below
      for (const LexFieldValue& value : values) {
        const int32_t at = ruleItem(value, name);
        if (at < 0) continue;
        const size_t following = value.rules.size() - static_cast<size_t>(at) - 1;
        std::string mask = "{DAY}/{MONTH_DD}/{YEAR}";
        if (following >= 1) {
          mask = value.rules[static_cast<size_t>(at) + 1];
          dateutils::PlaceholdersFromMask(mask);
        }
        if (mask.empty()) continue;
        if (name == "SPLIT_DL_HORISONTAL") {
          splitDlHorizontalLines(table, value, key, mask, data);
          continue;
        }
        const std::vector<std::string> lines =
            splitAt(UncheckedWStrToUtf8(StringUtils::ReplaceAll(value.text, u"  ", u" ")), '^');
        if (lines.size() != 2 && lines.size() != 3) continue;
        size_t firstLine = 1, textLine = 2, secondLine = 0;
        if (vertical) {
          secondLine = 2;
          textLine = 3;
        } else if (following < 2) {
          firstLine = 2;
          textLine = 1;
        }
        const auto line = [&](size_t i) { return i != 0 && i < lines.size() ? lines[i] : std::string(); };
        size_t n = 0;
        for (const std::string& l : lines) n = std::max(n, words(l).size());
        std::vector<std::string> codes = words(lines[0]);
        if (codes.size() != n) codes = splitCategoryCodes(lines[0], n);
        std::vector<std::string> texts = words(line(textLine));
        if (!texts.empty() && texts.size() < n) texts = splitCategoryTexts(line(textLine), n);
        const auto dates = [&](size_t i) {
          std::vector<std::string> found = words(line(i));
          if (!found.empty() && found.size() < n) found = extractMaskedDates(line(i), mask);
          return found;
        };
        const std::vector<std::string> firsts = dates(firstLine);
        const std::vector<std::string> seconds = vertical ? dates(secondLine) : std::vector<std::string>();
        if (firsts.size() != codes.size() || (!texts.empty() && texts.size() != codes.size())) continue;
        for (size_t i = 0; i < codes.size(); ++i) {
          const auto category = categories.find(codes[i]);
          if (category == categories.end()) continue;
          const DLCategoryFieldTypes& types = category->second;
          if (!texts.empty() && types.textFieldType != 0)
            table.addValueFrom(types.textFieldType, value.sourceField, value, Utf8ToWStr(texts[i]), "{TEXT}");
          if (!firsts[i].empty() && types.firstDateFieldType != 0)
            table.addDateValue(value, firsts[i], mask, types.firstDateFieldType, data);
          if (seconds.size() == firsts.size() && !seconds[i].empty() && types.secondDateFieldType != 0)
            table.addDateValue(value, seconds[i], mask, types.secondDateFieldType, data);
        }
      }
    }
  }
}

}  // namespace Lex
