// The generation dispatcher and the value-adding routines of the rules.
#include "lex/rules/LexGeneration.h"

#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexAddressRules.h"
#include "lex/rules/LexCountryCodes.h"
#include "lex/rules/LexDateRules.h"
#include "lex/rules/LexDateSexRules.h"
#include "lex/rules/LexDerivedFields.h"
#include "lex/rules/LexEgyptianRules.h"
#include "lex/rules/LexLicenceCategories.h"
#include "lex/rules/LexNameScriptRules.h"
#include "lex/rules/LexNameRules.h"
#include "lex/rules/LexNationalDates.h"
#include "lex/rules/LexNumberRules.h"
#include "lex/run/LexCheckRules.h"
#include "lex/run/LexValueChecks.h"
#include "lex/rules/LexNumberCategoryPlace.h"
#include "lex/rules/LexRouAddress.h"
#include "lex/rules/LexRussianRules.h"
#include "lex/rules/LexRussianStamp.h"
#include "lex/rules/LexSmallTextRules.h"

void LexDataMT::registerGeneratedType(int32_t source, int32_t generated) {
  Lex::registerDerivedType(*this, source, generated);
}

void LexFieldList::addDateValue(const LexFieldValue& from, const std::string& dateText, const std::string& mask,
                                int32_t word, LexDataMT& data) {
  std::string text = dateText;
  int32_t century = -1;
  int64_t day = -1;
  const int32_t validity =
      Lex::convertDate::verifyDate(text, mask, FieldTypeOfWord(word), text, century, day, data, 0, nullptr);
  // The verifier's text is UTF-8 it was given or wrote; decoding never fails.
  addValue(word, from.containerType, nullptr, Utf8ToWStr(text), data.getDateFormat(false), from.pageIndex,
           from.mergeFlag, validity, -1, 0);
}

namespace Lex {
namespace {

bool listed(const LexDataMT& data, const char* name) { return !getRuleFieldTypes(data, name).empty(); }

bool hasMember(const LexDataMT& data, const char* name) {
  return data.customRules.isObject() && data.customRules.isMember(name);
}

}  // namespace

int32_t findEntry(const LexFieldTable& table, int32_t key) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].fieldType == key) return static_cast<int32_t>(i);
  for (size_t i = 0; i < table.size(); ++i)
    if (FieldTypeOfWord(table[i].fieldType) == key) return static_cast<int32_t>(i);
  return -1;
}

const LexGenerationRules& builtGenerationRules() {
  static const LexGenerationRules rules = [] {
    LexGenerationRules built;
    built.steps[3] = [](LexGenerationCall& call) {
      applyCheckRules(call.table, call.data, call.config.root);
      return true;
    };
    built.steps[34] = [](LexGenerationCall& call) {
      checkMexState(call.table, call.data);
      compInitials(call.table, call.data);
      return true;
    };
    built.steps[35] = [](LexGenerationCall& call) {
      applyPartialDateRules(call.table, call.data);
      return true;
    };
    built.steps[52] = [](LexGenerationCall& call) {
      applyStaticRules(call.table, call.data, call.config);
      return true;
    };
    // Derived values: the target entry is found or added before the source
    // is looked up again, since adding may move the table's entries.
    const auto derive = [](LexGenerationCall& call, int32_t sourceKey, int32_t targetKey, auto&& make) {
      const size_t before = call.table.size();
      const size_t into = LexField::findOrAdd(call.table, targetKey);
      const int32_t from = findEntry(call.table, sourceKey);
      if (from >= 0) make(call.table[static_cast<size_t>(from)], call.table[into]);
      // A target made for nothing does not stay in the table.
      if (into == before && call.table[into].values.empty()) call.table.erase(call.table.begin() + static_cast<long>(into));
      return from >= 0;
    };
    built.steps[6] = [derive](LexGenerationCall& call) {
      const int32_t threshold = call.data.minimalHolderAge;
      return derive(call, *call.keys.begin(), 185, [&](const LexField& source, LexField& target) {
        makeYearsSince(source, target, threshold);
      });
    };
    built.steps[0] = [](LexGenerationCall& call) {
      makeBirthDateFromField(call.table, call.data);
      return true;
    };
    built.steps[1] = [](LexGenerationCall& call) {
      makeSexFromField(call.table, call.data);
      return true;
    };
    built.steps[7] = [](LexGenerationCall& call) {
      makeAgeAtIssue(call.table, call.data);
      return true;
    };
    built.steps[11] = [](LexGenerationCall& call) {
      makeExpiryRus(call.table, call.data);
      return true;
    };
    built.steps[12] = [](LexGenerationCall& call) {
      makeFarExpiryDates(call.table, call.data, call.lcid);
      return true;
    };
    built.steps[8] = [derive](LexGenerationCall& call) {
      return derive(call, *call.keys.begin(), 523, [](const LexField& source, LexField& target) {
        makeYearsSince(source, target, 0);
      });
    };
    built.steps[14] = [](LexGenerationCall& call) {
      // The configuration object is the module's own: its translation
      // tables are read on first use.
      splitPlaceOfBirthBlr(call.table, const_cast<LexDataJson&>(call.config), call.data);
      return true;
    };
    built.steps[15] = [](LexGenerationCall& call) {
      parseRussianStamp(call.table, const_cast<LexDataJson&>(call.config), call.data);
      return true;
    };
    built.steps[20] = [derive](LexGenerationCall& call) {
      return derive(call, 26, 11, [](const LexField& source, LexField& target) { makeCountryNames(source, target); });
    };
    built.steps[23] = [](LexGenerationCall& call) {
      const LexField source = call.table[call.from];
      return makeRemainderTerm(source, call.table[call.into], call.data);
    };
    built.steps[13] = [](LexGenerationCall& call) {
      translateAuthorityBlr(call.table, const_cast<LexDataJson&>(call.config), call.data);
      return true;
    };
    built.steps[17] = [](LexGenerationCall& call) {
      makeAuthorityRus(call.table, const_cast<LexDataJson&>(call.config), call.data);
      return true;
    };
    built.steps[18] = [](LexGenerationCall& call) {
      makeCountryCodesRus(call.table, call.data);
      return true;
    };
    built.steps[19] = [](LexGenerationCall& call) {
      makeRussianPassportMrz(call.table, call.data);
      return true;
    };
    built.steps[22] = [](LexGenerationCall& call) {
      addRussianCopies(call.table, call.config, call.lcid);
      return true;
    };
    built.steps[28] = [](LexGenerationCall& call) {
      makeAuthorityBlr(call.table, const_cast<LexDataJson&>(call.config), call.data);
      return true;
    };
    built.steps[42] = [](LexGenerationCall& call) {
      addDocumentState(call.table, call.data);
      return true;
    };
    built.steps[47] = [](LexGenerationCall& call) {
      addFrenchNationalityCode(call.table, call.data);
      return true;
    };
    built.steps[48] = [](LexGenerationCall& call) {
      addNationalityCode(call.table, call.data);
      return true;
    };
    built.steps[49] = [](LexGenerationCall& call) {
      addCountryNumericCodes(call.table, call.data, call.config);
      return true;
    };
    built.steps[51] = [](LexGenerationCall& call) {
      addCountryAlpha2Codes(call.table, call.data, call.config);
      return true;
    };
    built.steps[16] = [](LexGenerationCall& call) {
      addBankCardBrand(call.table);
      return true;
    };
    built.steps[9] = [](LexGenerationCall& call) {
      addIssuingStateCode(call.table, call.input, call.data, call.stateText);
      return true;
    };
    built.steps[21] = [](LexGenerationCall& call) {
      makeIssuingStateName(call.table, call.data, call.stateText);
      return true;
    };
    built.steps[24] = [](LexGenerationCall& call) {
      convertTelegraphCodes(call.table);
      return true;
    };
    built.steps[25] = [](LexGenerationCall& call) {
      addFamilyNameToGivenNames(call.table, call.data);
      return true;
    };
    built.steps[26] = [](LexGenerationCall& call) {
      removeFrenchSpousePrefixes(call.table);
      return true;
    };
    built.steps[5] = [](LexGenerationCall& call) {
      makeEgyptianDateOfBirth(call.table, call.data);
      return true;
    };
    built.steps[50] = [](LexGenerationCall& call) {
      translitEgyptianMaritalStatus(call.table, call.data);
      return true;
    };
    built.steps[30] = [](LexGenerationCall& call) {
      getCategory(call.table, call.data);
      return true;
    };
    built.steps[33] = [](LexGenerationCall& call) {
      uniteDocumentNumber(call.table, call.data);
      return true;
    };
    built.steps[39] = [](LexGenerationCall& call) {
      splitPlaceOfBirth(call.table, call.data);
      return true;
    };
    built.steps[2] = [](LexGenerationCall& call) {
      if (!call.keys.empty()) makeSexFromTitle(call.table, call.data, *call.keys.begin());
      return true;
    };
    built.steps[4] = [](LexGenerationCall& call) {
      removePrefix(call.table, call.data);
      return true;
    };
    built.steps[29] = [](LexGenerationCall& call) {
      parseCase(call.table, call.data, call.config);
      return true;
    };
    built.steps[32] = [](LexGenerationCall& call) {
      makeSexFromTitle(call.table, call.data, MakeFieldTypeWord(432, 1031));
      return true;
    };
    built.steps[37] = [](LexGenerationCall& call) {
      glueNames(call.table, call.data);
      return true;
    };
    built.steps[43] = [](LexGenerationCall& call) {
      addAcademicTitle(call.table, call.data);
      return true;
    };
    built.steps[45] = [](LexGenerationCall& call) {
      splitRussianNames(call.table, call.data);
      return true;
    };
    built.steps[41] = [](LexGenerationCall& call) {
      parseRouAddress(call.table, call.config, call.data);
      return true;
    };
    built.steps[36] = [](LexGenerationCall& call) {
      removeTrailingLe(call.table, call.data);
      return true;
    };
    built.steps[46] = [](LexGenerationCall& call) {
      expandUsCodes(call.table, call.data, call.config);
      return true;
    };
    built.steps[40] = [](LexGenerationCall& call) {
      convertKhmerDates(call.table, call.config, call.data);
      return true;
    };
    built.steps[44] = [](LexGenerationCall& call) {
      convertHebrewDates(call.table, call.config, call.data);
      return true;
    };
    built.steps[27] = [](LexGenerationCall& call) {
      splitAddressByMask(call.table, call.flag);
      return true;
    };
    built.steps[10] = [](LexGenerationCall& call) {
      parseDataObjectEntries(call.table, call.data);
      return true;
    };
    built.steps[31] = [](LexGenerationCall& call) {
      splitDlCategoryNotes(call.table, call.data);
      return true;
    };
    built.steps[38] = [](LexGenerationCall& call) {
      splitDlCategoryTables(call.table, call.data, call.config);
      return true;
    };
    return built;
  }();
  return rules;
}

namespace process::loadField {

std::vector<int32_t> generateFields(LexFieldTable& table, common::container::RclHolder& input,
                                    const LexDataJson& config, LexDataMT& data, const LexGenerationRules& rules) {
  common::log::function_scope fs_("Lex::process::loadField::generateFields");
  std::vector<int32_t> notBuilt;
  std::u16string stateText;
  const auto run = [&](int32_t step, LexGenerationCall& call) {
    const LexGenerationRule& rule = rules.steps[static_cast<size_t>(step - 1)];
    if (!rule) {
      notBuilt.push_back(step);
      return false;
    }
    call.step = step;
    try {
      return rule(call);
    } catch (const std::exception& error) {
      // A rule never fails the run: what it added so far stays.
      fs_.log("step {}: {}", step, std::string(error.what()));
    }
    return false;
  };
  const auto call = [&]() { return LexGenerationCall{table, input, config, data, 0, {}, 0, 0, 0, false, stateText}; };

  for (int32_t step = 1; step <= kGenerationSteps; ++step) {
    LexGenerationCall c = call();
    switch (step) {
      case 3: {
        const std::set<int32_t> keys = getRuleFieldTypes(data, "MAKE_FT12_STR");
        if (keys.empty()) continue;
        c.keys = {*keys.begin()};
        run(step, c);
        break;
      }
      case 7:
      case 9: {
        const int32_t found = findEntry(table, step == 7 ? 5 : 4);
        if (found < 0) continue;
        const int32_t key = table[static_cast<size_t>(found)].fieldType;
        c.keys = {key};
        if (rules.steps[static_cast<size_t>(step - 1)]) {
          run(step, c);
          data.registerGeneratedType(step == 7 ? key : 4, step == 7 ? 185 : 523);
        } else {
          notBuilt.push_back(step);
        }
        break;
      }
      case 11:
        if (findEntry(table, 331) < 0) continue;
        if (rules.steps[10]) {
          run(step, c);
          data.registerGeneratedType(331, 3);
        } else {
          notBuilt.push_back(step);
        }
        break;
      case 13: {
        static const std::pair<const char*, int32_t> kFarDates[] = {
            {"MAKE_FT3_10", 1065}, {"MAKE_FT3_2050", 1026}, {"MAKE_FT3_2099", 1066}, {"MAKE_FT3_2100", 10250}};
        for (const auto& [name, lcid] : kFarDates)
          if (listed(data, name)) {
            c.lcid = lcid;
            c.keys = getRuleFieldTypes(data, name);
            run(step, c);
            break;
          }
        break;
      }
      case 20:
        if (data.russianMrzFromFields != 0 && (listed(data, "MAKE_FT51_RUS") || listed(data, "MAKE_FT3_RUS")))
          run(step, c);
        break;
      case 21: {
        const int32_t found = findEntry(table, 26);
        if (found < 0 || table.find(11) != nullptr) continue;
        if (rules.steps[20]) {
          run(step, c);
          data.registerGeneratedType(table[static_cast<size_t>(found)].fieldType, 11);
        } else {
          notBuilt.push_back(step);
        }
        break;
      }
      case 23:
        if (data.nationalFieldsLcid != 0) {
          c.lcid = data.nationalFieldsLcid <= 10 ? 1049 : data.nationalFieldsLcid;
          run(step, c);
        }
        break;
      case 24: {
        if (!rules.steps[23]) {
          notBuilt.push_back(step);
          break;
        }
        bool done = false;
        for (int32_t w : {512, 511, 3}) {
          for (size_t i = 0; i < table.size() && !done; ++i) {
            const LexField& entry = table[i];
            const bool matches =
                entry.fieldType == w || (!entry.values.empty() && entry.values.front().sourceField &&
                                         FieldTypeOfWord(static_cast<int32_t>(entry.values.front().sourceField->FieldType)) == w);
            if (!matches) continue;
            LexGenerationCall attempt = call();
            attempt.into = LexField::findOrAdd(table, 364);
            attempt.from = i;
            if (run(step, attempt)) {
              data.registerGeneratedType(w, 364);
              done = true;
            }
          }
          if (done) break;
        }
        break;
      }
      case 28:
        c.flag = listed(data, "CHECK_GBR_PN");
        run(step, c);
        break;
      case 30:
        if (!hasMember(data, "PARSE_CASE")) continue;
        run(step, c);
        break;
      case 32:
        if (!listed(data, "SPLIT_DL")) continue;
        c.keys = getRuleFieldTypes(data, "SPLIT_DL");
        run(step, c);
        break;
      case 33:
        if (!listed(data, "REMOVE_GEB")) continue;
        c.keys = {MakeFieldTypeWord(432, 1031)};
        run(step, c);
        break;
      case 35:
        if (data.isProcessAuth) run(step, c);
        break;
      case 50:
        if (data.generateNumericCodes) run(step, c);
        break;
      case 52:
        if (data.generateAlpha2Codes) run(step, c);
        break;
      case 53:
        if (hasMember(data, "STATIC_REWRITE") || hasMember(data, "STATIC_PART_REWRITE") ||
            (data.isProcessAuth && (hasMember(data, "STATIC") || hasMember(data, "STATIC_PART"))))
          run(step, c);
        break;
      default:
        run(step, c);
        break;
    }
  }
  return notBuilt;
}

}  // namespace process::loadField
}  // namespace Lex
