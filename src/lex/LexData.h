// The working data of the lexical analysis: one candidate value of a field
// (LexFieldValue), a field with its candidates (LexField), the working field
// list of a run (LexFieldList) and the module's options and run tables
// (LexDataMT).
//
// A FieldType word holds the field type in its low 16 bits and the LCID in
// its high 16 bits; LCID 9999 marks the Cyrillic variants of MRZ names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "results/field_source_values.h"
#include "results/records/authenticity_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace common::container {
class RclHolder;
}

inline constexpr int32_t kLexicalLcidCyrillicVariant = 9999;

inline int32_t FieldTypeOfWord(int32_t word) { return word & 0xFFFF; }
inline int32_t LcidOfWord(int32_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word) >> 16); }
inline int32_t MakeFieldTypeWord(int32_t fieldType, int32_t lcid) {
  return static_cast<int32_t>((static_cast<uint32_t>(lcid) << 16) | (static_cast<uint32_t>(fieldType) & 0xFFFF));
}

// Source kinds of a value: the result type of its container.
namespace lexsource {
inline constexpr int32_t kMrz = 3;
inline constexpr int32_t kVisual = 17;
inline constexpr int32_t kBarcode = 18;
inline constexpr int32_t kMagnetic = 26;
inline constexpr int32_t kChip = 102;
// Whether containers of the result type hold a text-field list: only these
// are read as one, whatever a configuration or a description names.
inline bool holdsTextFields(int64_t resultType) {
  return resultType == kMrz || resultType == kVisual || resultType == kBarcode || resultType == kMagnetic ||
         resultType == kChip;
}
}  // namespace lexsource

// One candidate value, read from a source field or made by a rule.
struct LexFieldValue {
  TDocVisualExtendedField* sourceField = nullptr;
  int32_t containerType = -1;
  std::u16string text;
  int64_t date = -1;
  std::string mask;
  uint8_t derived = 0;
  uint8_t mergeFlag = 0;  // low symbol probability of the visual source
  uint8_t generated = 0;
  std::vector<std::string> rules;
  int32_t pageIndex = 0;
  int32_t status = 0;

  // An empty word changes nothing; otherwise the word becomes the text or is
  // appended after one space. Returns 0.
  int32_t appendWord(const std::u16string& word);
  // appendWord, then the mask and the date are replaced. Returns 0.
  int32_t appendWordWithMask(const std::u16string& word, const std::string& newMask, int64_t newDate);
  // Sets the status; with `onSource` the source field's Validity too.
  void setStatus(int32_t newStatus, bool onSource);
};

class LexFieldList;
struct LexDataMT;

// One field of the working list.
struct LexField {
  std::vector<LexFieldValue> values;
  int32_t fieldType = 0;  // the FieldType word
  int32_t mrzReference = -1;
  int32_t chipReference = -1;
  int32_t status = 0;

  // Index of the first field of the word; a new empty field is appended
  // when there is none.
  static size_t findOrAdd(LexFieldList& list, int32_t word);
  // For a chip source, the chip value of the same data group when there is
  // one; otherwise appendValue.
  LexFieldValue& addValue(int32_t kind, int32_t pageIndex, TDocVisualExtendedField* source);
  // Appends a default value with the kind and page; a chip value of data
  // group 1, 101 or 151 becomes the chip reference.
  LexFieldValue& appendValue(int32_t kind, int32_t pageIndex, TDocVisualExtendedField* source);
};

// The working field list: at most one field per word, except barcode fields
// of type 50, which always start a field of their own.
class LexFieldList : public std::vector<LexField> {
 public:
  // Appends a dated value to the field of the word (created when missing).
  void addDateValue(int32_t word, int32_t containerType, TDocVisualExtendedField* source,
                    const std::u16string& text, const std::string& mask, int32_t pageIndex, uint8_t mergeFlag,
                    int32_t status, int64_t date, uint8_t derived);
  // Appends a value derived from `from`: its container type, merge flag and
  // page; no date, status 0, no rules.
  static void addDerivedValue(LexFieldList& list, int32_t word, TDocVisualExtendedField* source,
                              const LexFieldValue& from, const std::u16string& text, const std::string& mask);
  // The first field of the word, or null.
  LexField* find(int32_t word);

  // The names the generation rules use for the routines above.
  void addValue(int32_t word, int32_t containerType, TDocVisualExtendedField* source, const std::u16string& text,
                const std::string& mask, int32_t pageIndex, uint8_t lowProbability, int32_t validity, int64_t number,
                uint8_t comparison) {
    addDateValue(word, containerType, source, text, mask, pageIndex, lowProbability, validity, number, comparison);
  }
  void addValueFrom(int32_t word, TDocVisualExtendedField* source, const LexFieldValue& from,
                    const std::u16string& text, const std::string& mask) {
    addDerivedValue(*this, word, source, from, text, mask);
  }
  // Verifies the date text against the mask for the word's field type and
  // appends the verifier's text in the run's date format, with the
  // verifier's code as validity, the source type, page and low-probability
  // flag of `from`, no source field and no day number.
  void addDateValue(const LexFieldValue& from, const std::string& dateText, const std::string& mask, int32_t word,
                    LexDataMT& data);
};

// The names of the field table that the rules use.
using LexFieldTable = LexFieldList;
using LexFieldTableEntry = LexField;

// Releases a text field the run made itself.
struct OwnedTextFieldDeleter {
  void operator()(TDocVisualExtendedField* field) const;
};

// One entry of a stop list: field type -> value.
using LexStopListEntry = std::map<int32_t, std::u16string>;
using LexStopList = std::map<std::string, std::vector<LexStopListEntry>>;

// The module's options and the data of its runs.
struct LexDataMT {
  LexDataMT();
  ~LexDataMT();
  LexDataMT(const LexDataMT&) = delete;
  LexDataMT& operator=(const LexDataMT&) = delete;

  // Analysis switches (set from the analysis depth).
  int32_t cyrillicConversion = 1;
  int32_t comparisonMode = 2;
  int32_t stopListCheckEnabled = 1;
  int32_t digitRuleEnabled = 1;
  int32_t nationalFieldsLcid = 0;
  int32_t russianMrzFromFields = 0;
  int32_t russianAuthorityExceptions = 0;
  bool flagExtendedStopListOff = false;
  // Copies the rule bodies read, rewritten after every depth change.
  int32_t stopListCheckMirror = 1;
  int32_t digitRuleMirror = 1;
  int32_t russianAuthorityMirror = 0;

  bool isProcessAuth = false;

  // Processing parameters (command 655).
  std::string dateFormat;
  int32_t measureSystem = 0;
  int32_t shiftExpiryDate = 0;
  int32_t convertCase = 0;
  int32_t minimalHolderAge = 0;
  bool splitNames = false;
  bool generateNumericCodes = false;
  bool generateAlpha2Codes = false;
  bool selectLongestNames = true;
  bool strictDLCategoryExpiry = true;
  bool returnTransliteratedFields = true;
  bool generateRussianDataSpecificLcid = false;
  // Months the expiry date is extended by for this run (0 none).
  int32_t expiryExtensionMonths = 0;
  // Set by the chip merge when a signer issuer names no country.
  bool issuerCountryMissing = false;
  // Serves exactly the command after the 655 that set it.
  LexStopList processParamsStopList;

  // Per-run tables, emptied at the start of every run.
  Json::Value customRules;  // rule name -> words (or objects with "type")
  std::map<int32_t, std::string> compositeFields;
  std::map<int32_t, std::u16string> chipGroupValues;  // data groups 1, 101, 151
  std::vector<int32_t> lowProbabilityWords;
  std::vector<int32_t> colourMarkWords;
  std::map<std::string, std::vector<std::string>> documentCaptions;
  std::vector<int64_t> documentNumbers;
  bool descriptionMrzFlag = false;            // "dMRZ" 2
  bool checkMrzNamesLength = false;           // "dCheckMRZNamesLength"
  bool disableDSCertificateValidity = false;  // "dDisableDSCertificateValidityPeriod"
  std::map<std::vector<std::string>, std::pair<std::string, std::string>> isoCodes;
  std::vector<std::pair<int32_t, int32_t>> expiryDifferences;
  int32_t maxValidityPeriod = 0;
  // The deprecated-code exception list of "ExceptionFieldsForDeprecatedCodes".
  std::vector<int32_t> deprecatedCodeExceptions;
  // LCIDs whose values were transliterated into Latin values in this run.
  std::set<int32_t> transliteratedLcids;

  // Results of the last run.
  FieldSourceValuesList mergedFields;
  TListVerifiedFields verifiedFields{};
  std::vector<std::unique_ptr<TDocVisualExtendedField, OwnedTextFieldDeleter>> ownedTextFields;
  std::string outputText;
  std::unique_ptr<common::container::RclHolder> outputHolder;

  // Security text verdicts of the last colour check (command 659).
  std::vector<TAuthenticityOCRSecurityTextElement> securityTexts;
  // Debug samples of the colour checks.
  bool collectingSamples = false;
  std::vector<Json::Value> samples;
  std::string samplesText;
  std::unique_ptr<common::container::RclHolder> samplesHolder;

  // Command 206: options back to their start values, parameters and run
  // tables emptied (outputs, colour results and samples kept).
  void reset();
  // Empties the per-run tables (start of every run).
  void resetRunTables();
  // Empties the merged and verified lists and the text fields of the run.
  void resetResults();
  // `dateFormat`; the user's short date format when asked for the system's
  // or when it is empty.
  std::string getDateFormat(bool useSystemFormat) const;
  // The extension plus the whole calendar months from the date of the day
  // number to today (-1 months for a date or today that is no valid date);
  // 0 when the run has no extension.
  int32_t monthsToExtendedExpiry(int64_t dayNumber) const;
  // Announces values of `generated` derived from values of `source`: each
  // type list holding `source` gets `generated` appended once.
  void registerGeneratedType(int32_t source, int32_t generated);
};

namespace Lex {
// The words listed in the custom rule table under the rule; a JSON error
// while reading is logged and ends the reading.
std::set<int32_t> getTypeCustomParam(const LexDataMT& data, const std::string& ruleName);
// True when the rule table names the rule.
bool hasCustomRule(const LexDataMT& data, const std::string& ruleName);
inline std::set<int32_t> getRuleFieldTypes(const LexDataMT& data, const std::string& ruleName) {
  return getTypeCustomParam(data, ruleName);
}
}  // namespace Lex
