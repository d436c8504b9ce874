// Shared pieces of the personal-number rules and their binding by name.
#include "lex/rules/LexPersonalNumbers.h"

#include <algorithm>
#include <ctime>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/run/LexConversion.h"

namespace Lex {
namespace pn {

bool allDigits(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

namespace {
bool plainSeparator(char16_t c) {
  if (c >= 128) return false;
  return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}
}  // namespace

std::u16string trimmed(const std::u16string& text) {
  size_t first = 0;
  while (first < text.size() && plainSeparator(text[first])) ++first;
  size_t last = text.size();
  while (last > first && plainSeparator(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::u16string without(const std::u16string& text, const std::u16string& characters) {
  std::u16string out;
  for (char16_t c : text)
    if (characters.find(c) == std::u16string::npos) out += c;
  return out;
}

int64_t number(const std::u16string& text, size_t from, size_t to) {
  int64_t n = 0;
  for (size_t i = from; i <= to && i <= text.size(); ++i) n = n * 10 + ruleDigitValue(text[i - 1]);
  return n;
}

std::string utf8(const std::u16string& text) { return UncheckedWStrToUtf8(text); }

int32_t birthDate(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const std::u16string& text,
                  const std::string& mask, bool partial, bool months, bool add) {
  std::string dateText = utf8(text);
  const uint8_t options[2] = {static_cast<uint8_t>(months ? 1 : 0), static_cast<uint8_t>(partial ? 1 : 0)};
  return checkOrAddDerivedDate(5, list, dateText, mask, value, data, options, add);
}

LexFieldValue* companion(LexFieldList& list, int32_t word, const LexFieldValue& value) {
  LexField* field = list.find(word);
  if (!field) return nullptr;
  for (LexFieldValue& other : field->values)
    if (other.containerType == value.containerType) return &other;
  return nullptr;
}

int32_t yearOfDay(int64_t dayNumber) {
  if (dayNumber < 1) return 0;
  return dateutils::DaysToTm(static_cast<int32_t>(dayNumber)).tm_year + 1900;
}

}  // namespace pn

void bindPersonalNumberRules(LexCheckRules& rules) {
  const auto& names = checkRuleNames();
  auto bind = [&](const char* name, LexCheckRule handler) {
    for (size_t i = 0; i < names.size(); ++i)
      if (std::string(names[i]) == name) rules.handlers[i] = std::move(handler);
  };
  bind("CHECK_ITA_PN", [](LexCheckCall& c) { checkItaPN(c.value, c.data); });
  bind("CHECK_DIGIT_BLR", [](LexCheckCall& c) { checkDigitBlr(c.value, c.data); });
  bind("CHECK_CHN_PN", [](LexCheckCall& c) { checkChnPN(c.value, c.data); });
  bind("CHECK_DIGIT_CHE", [](LexCheckCall& c) { checkDigitChe(c.value, c.data); });
  bind("CHECK_AUS_MC", [](LexCheckCall& c) { checkAusMC(c.value, c.data); });
  bind("CHECK_PESEL", [](LexCheckCall& c) { checkPesel(c.list, c.value, c.data); });
  bind("CHECK_ALB_NMB", [](LexCheckCall& c) { checkAlbNmb(c.list, c.value, c.data); });
  bind("VALID_CHN_AGE", [](LexCheckCall& c) { validChnAge(c.list, c.value); });

  bind("CHECK_ISR_PN", [](LexCheckCall& c) { checkLuhnNumber(c.list, c.value, c.data, c.requiredLength); });
  bind("CHECK_DOM_PN", [](LexCheckCall& c) { checkLuhnNumber(c.list, c.value, c.data, c.requiredLength); });
  bind("CHECK_SWE_PN", [](LexCheckCall& c) { checkSwePN(c.list, c.value, c.data); });
  bind("CHECK_SWZ_PN", [](LexCheckCall& c) { checkSwzPN(c.list, c.value, c.data); });
  bind("CHECK_ZAF_PN", [](LexCheckCall& c) { checkZafPN(c.list, c.value, c.data); });
  bind("CHECK_PRT_DN", [](LexCheckCall& c) { checkPrtDN(c.list, c.value, c.data); });

  bind("CHECK_CHL_PN", [](LexCheckCall& c) { checkChlPN(c.value); });
  bind("CHECK_BRA_TN", [](LexCheckCall& c) { checkBraTN(c.value, c.data); });
  bind("CHECK_CHN_DN", [](LexCheckCall& c) { checkChnDN(c.list, c.value, c.data); });
  bind("CHECK_IRN_PN", [](LexCheckCall& c) { checkIrnPN(c.list, c.value, c.word, c.data); });
  bind("CHECK_PRT_PN", [](LexCheckCall& c) { checkPrtPN(c.value, c.data); });
  bind("CHECK_NAM_PN", [](LexCheckCall& c) { checkNamPN(c.list, c.value, c.data); });
  bind("CHECK_LVA_PN", [](LexCheckCall& c) { checkLvaPN(c.list, c.value, c.data); });
  bind("CHECK_KAZ_PN", [](LexCheckCall& c) { checkKazPN(c.value, c.data); });
  bind("CHECK_ISL_PN", [](LexCheckCall& c) { checkIslPN(c.list, c.value, c.data); });

  bind("CHECK_LTU_NMB", [](LexCheckCall& c) { checkLtuNmb(c.list, c.value, c.data); });
  bind("CHECK_BEL_PN", [](LexCheckCall& c) { checkBelPN(c.list, c.value, c.data); });
  bind("CHECK_MKD_PN", [](LexCheckCall& c) { checkJmbg(c.list, c.value, c.data); });
  bind("CHECK_BIH_PN", [](LexCheckCall& c) { checkJmbg(c.list, c.value, c.data); });
  bind("CHECK_BGR_PN", [](LexCheckCall& c) { checkBgrPN(c.list, c.value, c.data); });
  bind("CHECK_CZE_PN", [](LexCheckCall& c) { checkCzePN(c.list, c.value, c.data); });

  bind("CHECK_ESP_PN", [](LexCheckCall& c) { checkEspPN(c.value, c.data); });
  bind("CHECK_ZWE_PN", [](LexCheckCall& c) { checkZwePN(c.list, c.value, c.data, c.root); });
  bind("CHECK_SGP_PN", [](LexCheckCall& c) { checkSgpPN(c.list, c.value, c.data); });
  bind("CHECK_FIN_PN", [](LexCheckCall& c) { checkFinPN(c.list, c.value, c.data); });
  bind("CHECK_TWN_PN", [](LexCheckCall& c) { checkTwnPN(c.list, c.value, c.data); });

  bind("CHECK_HRV_PN", [](LexCheckCall& c) { checkHrvPN(c.value, c.data); });
  bind("CHECK_IND_PN", [](LexCheckCall& c) { checkIndPN(c.value, c.data); });
  bind("CHECK_THA_PN", [](LexCheckCall& c) { checkThaPN(c.value, c.data); });
  bind("CHECK_NLD_PN", [](LexCheckCall& c) { checkNldPN(c.value, c.data); });
  bind("CHECK_TUR_PN", [](LexCheckCall& c) { checkTurPN(c.value, c.data); });
  bind("CHECK_ECU_PN", [](LexCheckCall& c) { checkEcuPN(c.value, c.data); });
  bind("CHECK_BHR_PN", [](LexCheckCall& c) { checkBhrPN(c.value, c.data); });
  bind("CHECK_URY_PN", [](LexCheckCall& c) { checkUryPN(c.value, c.data); });
  bind("CHECK_SAU_PN", [](LexCheckCall& c) { checkSauPN(c.list, c.value, c.word, c.data); });
  bind("COMP_AADHAAR_CODE", [](LexCheckCall& c) { compAadhaarCode(c.list, c.value); });

  bind("CHECK_NOR_PN", [](LexCheckCall& c) { checkNorPN(c.list, c.value, c.data); });
  bind("CHECK_EST_PN", [](LexCheckCall& c) { checkEstPN(c.list, c.value, c.data); });
  bind("CHECK_ROU_PN", [](LexCheckCall& c) { checkRouPN(c.list, c.value, c.data); });
  bind("CHECK_SVN_PN", [](LexCheckCall& c) { checkYugPN(c.list, c.value, c.data); });
  bind("CHECK_MNE_PN", [](LexCheckCall& c) { checkYugPN(c.list, c.value, c.data); });
  bind("CHECK_SRB_PN", [](LexCheckCall& c) { checkYugPN(c.list, c.value, c.data); });
}

}  // namespace Lex
