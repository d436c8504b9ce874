// Choosing one value per source and filling the merged field list.
#include "lex/run/LexMultiFields.h"

#include <algorithm>
#include <climits>
#include <map>

#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexMergeSupport.h"
#include "lex/rules/LexVocabulary.h"
#include "lex/run/LexCompare.h"
#include "lex/run/LexValueChecks.h"

namespace Lex {

namespace {

int32_t sourceIndex(int32_t kind) {
  switch (kind) {
    case lexsource::kMrz: return 0;
    case lexsource::kChip: return 1;
    case lexsource::kVisual: return 2;
    case lexsource::kBarcode: return 3;
    default: return -1;
  }
}

bool inList(const std::vector<int32_t>& list, int32_t word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

CompareMode modeOfClass(int32_t fieldClass) {
  switch (fieldClass) {
    case 1: return CompareMode::Exact;
    case 2: return CompareMode::Compact;
    case 3: return CompareMode::Contains;
    default: return CompareMode::Words;
  }
}

int32_t baseDateOf(int32_t word) {
  switch (word) {
    case 185: return 5;
    case 364: return 3;
    case 522: case 523: return 4;
    default: return 0;
  }
}

}  // namespace

namespace process::loadField {

int32_t checkMultiFields(CLex& module, common::container::RclHolder& holder, LexFieldList& list) {
  common::log::function_scope fs_("Lex::process::loadField::checkMultiFields");
  LexDataMT& data = module.data();
  const LexDataJson& config = module.config();

  if (!data.expiryDifferences.empty() && data.isProcessAuth)
    if (LexField* expiry = list.find(3))
      for (const auto& [type, difference] : data.expiryDifferences)
        if (LexField* field = list.find(type)) compareDateWithExpiryDate(*field, *expiry, difference);
  applyRenewalStatus(list, data);
  checkIssueWithinCertificateValidity(list, data);
  applyValidRelations(list, data);
  checkMaxValidityPeriod(list, data);
  postMultiFieldListRule(list, data);
  // The MRZ pads state and nationality codes with '<'; the codes are
  // compared and written without them.
  removeFillerFromCodes(list);

  std::vector<int32_t> noCompDay;
  for (LexField& field : list) {
    const int32_t word = field.fieldType;
    if (word == 12) {
      checkSexValues(field);
    } else if (word == 252) {
      checkBanknoteNumber(field);
    } else if (word == 327 || word == 328) {
      for (LexFieldValue& value : field.values) checkCountryCodeValue(value, word, data, false);
      // The chip merge records an issuer certificate without its country.
      if (data.issuerCountryMissing)
        for (LexFieldValue& value : field.values)
          if (value.text != u"SOM") {
            value.status = 12;
            break;
          }
    } else {
      for (LexFieldValue& value : field.values)
        if (value.mask == "{Country_Code}") checkCountryCodeValue(value, word, data, FieldTypeOfWord(word) == 1);
    }
    checkPlaceholderNumbers(field, data);
    checkStopList(field, config, data);
    checkDocumentDateRanges(field, holder);

    std::map<int32_t, std::vector<size_t>> byKind;
    for (size_t i = 0; i < field.values.size(); ++i) byKind[field.values[i].containerType].push_back(i);

    // Reference indexes left behind by values removed since the merge.
    if (field.mrzReference >= static_cast<int32_t>(field.values.size())) field.mrzReference = -1;
    if (field.chipReference >= static_cast<int32_t>(field.values.size()) ||
        (field.chipReference >= 0 &&
         field.values[static_cast<size_t>(field.chipReference)].containerType != lexsource::kChip))
      field.chipReference = -1;
    if (field.mrzReference == -1) {
      int32_t last = -1;
      for (size_t i = 0; i < field.values.size(); ++i) {
        if (field.values[i].containerType != lexsource::kMrz) continue;
        if (field.values[i].status == 1) {
          field.mrzReference = static_cast<int32_t>(i);
          break;
        }
        last = static_cast<int32_t>(i);
      }
      if (field.mrzReference == -1) field.mrzReference = last;
    }

    const int32_t fieldClass = config.fieldClasses.get(word);
    const bool lowProbability = inList(data.lowProbabilityWords, word);
    const bool comparable = CheckerTextField::isComparableForLcid(static_cast<uint32_t>(word), module.virtualFields);

    for (const auto& [kind, indexes] : byKind) {
      int32_t bits = 0;
      int32_t bestFlag = 0;
      int32_t bestPage = INT_MAX;
      size_t best = indexes.front();
      for (size_t i : indexes) {
        LexFieldValue& value = field.values[i];
        bits |= value.status;
        if (!value.sourceField) continue;
        if ((word == 364 || word == 185) && value.status == 12) continue;
        TDocVisualExtendedField& source = *value.sourceField;
        if (fieldClass == 1 && bits != 0 && !(source.Validity & 0x80)) source.Validity = bits;
        bits |= source.Validity;
        const bool better = source.InComparison > bestFlag ||
                            (source.InComparison == bestFlag && value.pageIndex < bestPage) ||
                            (source.InComparison == bestFlag && value.pageIndex == bestPage &&
                             static_cast<int32_t>(source.FieldType) == word);
        if (better) {
          best = i;
          bestFlag = source.InComparison;
          bestPage = value.pageIndex;
        }
      }

      int32_t status = 0;
      size_t chosen = best;
      uint8_t highest = 0;
      if (kind != lexsource::kChip || fieldClass == 1) {
        const LexFieldValue& b = field.values[best];
        for (size_t i : indexes) {
          if (indexes.size() == 1 || i == best) continue;
          const LexFieldValue& v = field.values[i];
          uint8_t result = kPairNotCompared;
          if (!b.sourceField || !v.sourceField) {
            CheckerTextField::compareTexts(UncheckedWStrToUtf8(b.text), UncheckedWStrToUtf8(v.text), result, data,
                                           static_cast<uint32_t>(word), CompareMode::Words, true, false);
          } else if (b.sourceField->InComparison != 0 && v.sourceField->InComparison != 0) {
            if (inList(data.lowProbabilityWords, static_cast<int32_t>(b.sourceField->FieldType)) &&
                (b.mergeFlag || v.mergeFlag))
              continue;
            // Values of one source are compared in the mode of the field's
            // class, not always word by word: the word comparison takes two
            // dates written with '/' or '-' as words and lets 01/05/2020 and
            // 05/01/2020 agree.
            const bool vFirst = v.text.size() < b.text.size() && b.sourceField->InComparison == 1 &&
                                v.sourceField->InComparison == 1;
            const LexFieldValue& first = vFirst ? v : b;
            const LexFieldValue& second = vFirst ? b : v;
            CheckerTextField::compareValues(
                UncheckedWStrToUtf8(first.text), UncheckedWStrToUtf8(second.text),
                static_cast<uint8_t>(first.sourceField->InComparison),
                static_cast<uint8_t>(second.sourceField->InComparison), b.sourceField->FieldType,
                modeOfClass(fieldClass), result, config, data, comparable, false);
          } else {
            continue;
          }
          highest = std::max(highest, result);
          if (result != kPairAgree) {
            status = 13;
            break;
          }
          if (b.derived || v.derived) status = 1;
        }
      } else {
        chosen = field.chipReference >= 0 ? static_cast<size_t>(field.chipReference) : best;
      }

      if (status != 0 && field.mrzReference >= 0) {
        const std::string reference = UncheckedWStrToUtf8(field.values[static_cast<size_t>(field.mrzReference)].text);
        for (size_t i : indexes) {
          const LexFieldValue& v = field.values[i];
          if (!v.sourceField || v.sourceField->InComparison != bestFlag) continue;
          uint8_t result = kPairNotCompared;
          CheckerTextField::compareTexts(UncheckedWStrToUtf8(v.text), reference, result, data,
                                         static_cast<uint32_t>(word), CompareMode::Exact, false, false);
          if (result == kPairAgree) {
            chosen = i;
            break;
          }
        }
      }

      if (kind == lexsource::kVisual && highest == kPairDisagree && lowProbability) {
        int32_t sure = 94;
        bool found = false;
        for (size_t i = 0; i < field.values.size(); ++i) {
          const LexFieldValue& v = field.values[i];
          if (v.containerType != lexsource::kVisual || !v.sourceField) continue;
          const int32_t p = getMinProbability(v.sourceField);
          if (p > sure) {
            sure = p;
            chosen = i;
            found = true;
          }
        }
        if (!found && data.comparisonMode == 0) continue;
      }

      const int32_t slot = sourceIndex(kind);
      const LexFieldValue& value = field.values[chosen];
      const std::string text = UncheckedWStrToUtf8(value.text);
      if (slot < 0 || text.empty()) continue;
      int32_t target = word;
      int32_t targetClass = fieldClass;
      const LexFieldValue& firstOfKind = field.values[indexes.front()];
      if (firstOfKind.sourceField) {
        targetClass = config.fieldClasses.get(static_cast<int32_t>(firstOfKind.sourceField->FieldType));
        if (targetClass == 1 && word != 185 && word != 522 && word != 364 && word != 523 && firstOfKind.date > 0)
          target = firstOfKind.sourceField->wFieldType;
        if (word == 38 && (bits & 0x80)) {
          bits = 0;
          status = 0;
        }
      }
      FieldSourceValues& record = data.mergedFields.FindOrAdd(static_cast<uint32_t>(target));
      record.SetValue(static_cast<uint32_t>(kind), text.data(), text.size());
      uint8_t statusByte = 2;
      if (lowProbability && status == 13 && data.comparisonMode == 1) statusByte = 0;
      else if (bits == 0 && status == 0) statusByte = 0;
      else if ((bits | status) == 1) statusByte = 1;
      record.map.Matrix[slot] = statusByte;
      if (value.sourceField) record.sourceFlags[slot] = static_cast<uint8_t>(value.sourceField->InComparison & 0xFF);
      if (field.chipReference >= 0) record.extraFlag = 1;

      const bool noCompDayRule =
          value.mask.rfind("NO_COMP_DAY", 0) == 0 ||
          std::find(value.rules.begin(), value.rules.end(), "NO_COMP_DAY") != value.rules.end();
      if (field.values.size() > 1 && targetClass == 1 && noCompDayRule) {
        acceptSameMonthDates(field, record);
        noCompDay.push_back(word);
      }
      if (!noCompDay.empty()) {
        const int32_t base = baseDateOf(word);
        if (base != 0 && inList(noCompDay, base)) {
          std::vector<FieldSourceValues>& entries = data.mergedFields.Entries();
          const auto found = std::find_if(entries.begin(), entries.end(), [&](const FieldSourceValues& e) {
            return e.map.FieldType == static_cast<uint32_t>(base);
          });
          FieldSourceValues& own = data.mergedFields.FindOrAdd(static_cast<uint32_t>(target));
          if (found != entries.end() && &*found != &own)
            for (int32_t b = 4; b < 10; ++b)
              if (found->map.Matrix[b] != 0) own.map.Matrix[b] = found->map.Matrix[b];
        }
      }
    }
  }
  return 0;
}

}  // namespace process::loadField
}  // namespace Lex
