// Driving-licence categories: category lines with their dates read from one
// visual field, the chip's data-object entries, and the category tables of
// the generation step (category codes paired with dates and restriction
// texts, one field per category and kind, the types taken from the category
// file).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// One date or text of a category line: validity, day number (-1 for a
// text) and text.
struct CategoryRecord {
  int32_t validity = 0;
  int64_t number = 0;
  std::string text;
};
// One category named on a line: its code and its records by field type.
struct CategoryOccurrence {
  std::string code;
  std::map<int32_t, CategoryRecord> records;
};

// Reads a visual category field written one line ('^') per category group:
// codes, a first and a second date and an optional condition text; every
// category gets its two dates and its text under the field types of the
// "categoryAUS" configuration, a category on several lines its earliest first
// date, its latest second date and one summary text. True when a line was read.
bool parseCategoryDateLines(const TDocVisualExtendedField& field, LexFieldTable& table, const LexDataJson& config,
                            LexDataMT& data, int32_t pageIndex, bool lowProbability);
// The categories of a word of codes separated by ',': for each known code
// its (first date, second date, text) types and the code. True when any.
bool findAusCategories(const std::string& word, std::vector<std::tuple<int32_t, int32_t, int32_t>>& values,
                       std::vector<std::string>& codes, const LexDataJson& config);
// The same over the map read from the configuration once.
using AusCategoryMap = std::map<std::string, std::tuple<int32_t, int32_t, int32_t>>;
bool findAusCategories(const std::string& word, std::vector<std::tuple<int32_t, int32_t, int32_t>>& values,
                       std::vector<std::string>& codes, const AusCategoryMap& categories);
// The first field type of the occurrence (ascending) of the date kind; 0 when
// none.
int32_t fieldTypeOfDateKind(const CategoryOccurrence& occurrence, int32_t kind);
// The record of the type, or an empty record (0, 0, no text).
CategoryRecord categoryFieldValue(const std::map<int32_t, CategoryRecord>& records, int32_t fieldType);

// The chip's data-object entries (key 331, items separated by ';': a
// category keyword, two dates DDMMYYYY and two texts) become category date
// and text values; the 331 entry is removed.
void parseDataObjectEntries(LexFieldTable& table, LexDataMT& data);

// "SPLIT_DL": the categories of ft_DL_Class (20) paired with the '^' parts of
// ft_Special_Notes (162), each part "first date, second date, text".
void splitDlCategoryNotes(LexFieldTable& table, LexDataMT& data);
// "SPLIT_ZAF_DL", "SPLIT_DL_CATEGORY", "SPLIT_DL_HORISONTAL",
// "SPLIT_DL_VERTICAL" on the values of their listed keys.
void splitDlCategoryTables(LexFieldTable& table, LexDataMT& data, const LexDataJson& config);
// One line per category: "code first-date second-date text..." ('*' stars
// for an open second date).
void splitDlHorizontalLines(LexFieldTable& table, const LexFieldValue& value, int32_t key, const std::string& mask,
                            LexDataMT& data);
// Run-together category codes separated (longest codes first, a code that a
// digit follows left alone); the n codes, or none.
std::vector<std::string> splitCategoryCodes(const std::string& line, size_t n);
// The same over the given codes (the category file's for the one above).
std::vector<std::string> splitCategoryCodes(const std::string& line, size_t n, std::vector<std::string> codes);
// A restrictions line re-split into at most n pieces at the boundaries
// between characters that are not ','.
std::vector<std::string> splitCategoryTexts(const std::string& line, size_t n);
// The dates of a text laid out as the placeholder mask, in order.
std::vector<std::string> extractMaskedDates(const std::string& text, const std::string& mask);
// 'D', 'M', 'Y' need a digit, any other mask character itself.
bool matchesLetterMask(const std::string& text, const std::string& letters);
// The same, and an empty text or one of '*' only passes.
bool matchesLetterMaskOrStars(const std::string& text, const std::string& letters);
// "{DAY}" -> "DD", "{MONTH_DD}" -> "MM", "{YEAR}" -> "YYYY", "{YEAR_DD}" -> "YY".
std::string maskPlaceholdersToLetters(const std::string& mask);

}  // namespace Lex
