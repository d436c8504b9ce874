// The conversion of the working list's values: the per-field dispatch by
// field class, the date conversion of date fields with its fallbacks and
// century alignment, the derived-date check of the number rules, the pass
// over the whole list and the date relations between fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Day number of 9999-01-01, written for documents that never expire.
inline constexpr int64_t kFarDateDay = 5373120;
// Day number of 2099-12-31, the accepted end of a two-digit expiry year 99.
inline constexpr int64_t kEndOfCenturyDay = 2488069;

// Brings the values of one field into their final form: the raw-text
// repairs of personalisation and certificate dates, then the conversion of
// the field's class (date, mask parsing, or the conversion of its type),
// then the "COMP_ARG_NUMBER" rule.
void convertField(LexField& field, const LexDataJson& config, LexDataMT& data);
// Default conversion: every status 0, an empty text filled from the source
// buffer, runs of spaces made one.
void normalizeSpaces(LexField& field);
// Conversion of class-3 fields: the text brought into its mask's form.
void parseTextByMask(LexField& field);
// Brings a text into the form of a mask; 0 when it did. Codes above 1 are
// check statuses.
int32_t parseByMask(const std::string& text, const std::string& mask, std::string& output,
                    const TDocVisualExtendedField* source);

// True when the day map holds two or more dates, all set, and one after the
// first has its day and month and a year exactly 100 apart.
bool hasCenturyTwin(const std::map<size_t, int64_t>& days);

// Verifies a date a number rule cut out of `source` (the text becomes the
// verifier's output) and compares it with the values of the target date
// field from the same source, or, with `add`, appends it when there are
// none. Options: byte 1 clear exact comparison (a date 100 years after an
// existing one with the same day and month counts as that one), byte 1 set
// years only, with byte 0 also months. Returns the derived day number (or
// the accepted existing date), 0 when none could be derived.
int32_t checkOrAddDerivedDate(int32_t targetType, LexFieldList& list, std::string& dateText,
                              const std::string& mask, LexFieldValue& source, LexDataMT& data,
                              const uint8_t options[2], bool add);

namespace process::loadField {
namespace fieldsConvertion {
// Converts every value of a date field to a checked date: text in the run's
// date format, day number, status.
void convertDate(LexField& field, LexDataMT& data);
// The conversion pass over the working list: each field converted, doubtful
// visual values of low-probability date fields dropped or reset, then the
// sex-notation and duration conversions over the list. Returns 0.
int32_t run(LexFieldList& list, const LexDataJson& config, LexDataMT& data);
}  // namespace fieldsConvertion

// Marks with status 12 the dated values of two fields whose "FieldRelations"
// relation does not hold. -1 when the configuration has no relation, else 0.
int32_t checkRelations(LexFieldList& list, const LexDataJson& config);
}  // namespace process::loadField

// Conversions of the run that the dispatch calls; the single field types'
// own conversions are in the rules (LexMeasures.h, LexVocabulary.h,
// LexSmallTextRules.h).
void applyCompYearMonth(LexField& field, LexDataMT& data);
void convertDurations(LexFieldList& list, LexDataMT& data);

}  // namespace Lex
