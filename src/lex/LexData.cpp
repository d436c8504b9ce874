// The working field list and the run data of the lexical analysis.
#include "lex/LexData.h"

#include <exception>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "results/rcl_holder.h"

namespace {

int32_t dataGroupOf(const TDocVisualExtendedField* field) { return field ? field->Origin.OriginDG : 0; }

bool isReferenceGroup(int32_t group) { return group == 1 || group == 101 || group == 151; }

}  // namespace

int32_t LexFieldValue::appendWord(const std::u16string& word) {
  if (word.empty()) return 0;
  if (text.empty()) text = word;
  else text += u' ' + word;
  return 0;
}

int32_t LexFieldValue::appendWordWithMask(const std::u16string& word, const std::string& newMask, int64_t newDate) {
  appendWord(word);
  mask = newMask;
  date = newDate;
  return 0;
}

void LexFieldValue::setStatus(int32_t newStatus, bool onSource) {
  status = newStatus;
  if (onSource && sourceField) sourceField->Validity = newStatus;
}

size_t LexField::findOrAdd(LexFieldList& list, int32_t word) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].fieldType == word) return i;
  LexField field;
  field.fieldType = word;
  list.push_back(std::move(field));
  return list.size() - 1;
}

LexFieldValue& LexField::addValue(int32_t kind, int32_t pageIndex, TDocVisualExtendedField* source) {
  if (kind == lexsource::kChip && source) {
    for (LexFieldValue& value : values)
      if (value.containerType == lexsource::kChip && value.sourceField &&
          dataGroupOf(value.sourceField) == dataGroupOf(source))
        return value;
  }
  return appendValue(kind, pageIndex, source);
}

LexFieldValue& LexField::appendValue(int32_t kind, int32_t pageIndex, TDocVisualExtendedField* source) {
  values.emplace_back();
  LexFieldValue& value = values.back();
  value.containerType = kind;
  value.pageIndex = pageIndex;
  if (source) {
    value.sourceField = source;
    if (kind == lexsource::kChip && isReferenceGroup(dataGroupOf(source)))
      chipReference = static_cast<int32_t>(values.size() - 1);
  }
  return value;
}

LexField* LexFieldList::find(int32_t word) {
  for (LexField& field : *this)
    if (field.fieldType == word) return &field;
  return nullptr;
}

void LexFieldList::addDateValue(int32_t word, int32_t containerType, TDocVisualExtendedField* source,
                                const std::u16string& text, const std::string& mask, int32_t pageIndex,
                                uint8_t mergeFlag, int32_t status, int64_t date, uint8_t derived) {
  LexField& field = (*this)[LexField::findOrAdd(*this, word)];
  LexFieldValue value;
  value.sourceField = source;
  value.containerType = containerType;
  value.text = text;
  value.mask = mask;
  value.pageIndex = pageIndex;
  value.mergeFlag = mergeFlag;
  value.status = status;
  value.date = date;
  value.derived = derived;
  field.values.push_back(std::move(value));
}

void LexFieldList::addDerivedValue(LexFieldList& list, int32_t word, TDocVisualExtendedField* source,
                                   const LexFieldValue& from, const std::u16string& text, const std::string& mask) {
  LexField& field = list[LexField::findOrAdd(list, word)];
  LexFieldValue value;
  value.sourceField = source;
  value.text = text;
  value.mask = mask;
  value.containerType = from.containerType;
  value.mergeFlag = from.mergeFlag;
  value.pageIndex = from.pageIndex;
  field.values.push_back(std::move(value));
}

LexDataMT::LexDataMT()
    : outputHolder(std::make_unique<common::container::RclHolder>()),
      samplesHolder(std::make_unique<common::container::RclHolder>()) {}

LexDataMT::~LexDataMT() {
  resetResults();
  outputHolder->clear();
  samplesHolder->clear();
}

void LexDataMT::resetRunTables() {
  customRules = Json::Value();
  issuerCountryMissing = false;
  compositeFields.clear();
  chipGroupValues.clear();
  lowProbabilityWords.clear();
  colourMarkWords.clear();
  documentCaptions.clear();
  documentNumbers.clear();
  descriptionMrzFlag = false;
  checkMrzNamesLength = false;
  disableDSCertificateValidity = false;
  isoCodes.clear();
  expiryDifferences.clear();
  maxValidityPeriod = 0;
  transliteratedLcids.clear();
}

void LexDataMT::resetResults() {
  mergedFields.Entries().clear();
  VerifiedFieldsFree(verifiedFields);
  verifiedFields = TListVerifiedFields{};
  ownedTextFields.clear();
}

void LexDataMT::reset() {
  cyrillicConversion = 1;
  comparisonMode = 2;
  stopListCheckEnabled = 1;
  digitRuleEnabled = 1;
  nationalFieldsLcid = 0;
  russianMrzFromFields = 0;
  russianAuthorityExceptions = 0;
  flagExtendedStopListOff = false;
  // Initialisation writes the copies again from the switches.
  stopListCheckMirror = 0;
  digitRuleMirror = 0;
  russianAuthorityMirror = 0;
  measureSystem = 0;
  dateFormat.clear();
  isProcessAuth = false;
  collectingSamples = false;
  resetRunTables();
}

std::string LexDataMT::getDateFormat(bool useSystemFormat) const {
  if (useSystemFormat || dateFormat.empty()) return dateutils::GetSystemShortDateFormat();
  return dateFormat;
}

void OwnedTextFieldDeleter::operator()(TDocVisualExtendedField* field) const {
  if (!field) return;
  field->Clear();
  delete field;
}

namespace Lex {

std::set<int32_t> getTypeCustomParam(const LexDataMT& data, const std::string& ruleName) {
  std::set<int32_t> words;
  const Json::Value& table = data.customRules;
  if (!table.isObject() || !table.isMember(ruleName)) return words;
  common::log::function_scope fs_("Lex::getTypeCustomParam()");
  if (!table[ruleName].isArray()) {
    fs_.log("Exception: {}", std::string("in Json::Value::operator[](ArrayIndex): requires arrayValue"));
    return words;
  }
  try {
    for (const Json::Value& element : table[ruleName]) words.insert(element.asInt());
  } catch (const std::exception& error) {
    fs_.log("Exception: {}", std::string(error.what()));
  }
  return words;
}

bool hasCustomRule(const LexDataMT& data, const std::string& ruleName) {
  return data.customRules.isObject() && data.customRules.isMember(ruleName);
}

}  // namespace Lex
