// Field correctors by name from the "corrector" object of a field.
#include <json/json.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::shared_ptr<IFieldCorrector> createSimpleFieldCorrector(const std::string& name, size_t fieldSize,
                                                            bool isNextCentury, const Json::Value& specialDates) {
  using Make = std::function<std::shared_ptr<IFieldCorrector>()>;
  const std::map<std::string, Make> makers = {
      {"CAnySymbolCorrector", [&] { return std::make_shared<CAnySymbolCorrector>(fieldSize); }},
      {"CCountryCodeCorrector", [&] { return std::make_shared<CCountryCodeCorrector>(); }},
      {"CDigitCorrector", [&] { return std::make_shared<CDigitCorrector>(fieldSize); }},
      {"CDigitOrFillerCorrector", [&] { return std::make_shared<CDigitOrFillerCorrector>(fieldSize); }},
      {"CLetterCorrector", [&] { return std::make_shared<CLetterCorrector>(fieldSize); }},
      {"CLetterOrFillerCorrector", [&] { return std::make_shared<CLetterOrFillerCorrector>(fieldSize); }},
      {"CFillerCorrector", [&] { return std::make_shared<CFillerCorrector>(fieldSize); }},
      {"CNameCorrector", [&] { return std::make_shared<CNameCorrector>(fieldSize); }},
      {"CNameWithDigitsCorrector", [&] { return std::make_shared<CNameWithDigitsCorrector>(fieldSize); }},
      {"CSexCorrector", [&] { return std::make_shared<CSexCorrector>(); }},
      {"CDateOrFillersCorrector", [&] { return std::make_shared<CDateOrFillersCorrector>(isNextCentury); }},
      {"CDateOrFillersCorrector_YYMMDD",
       [&] { return std::make_shared<CDateOrFillersCorrector_YYMMDD>(isNextCentury); }},
      {"CDateOrFillersCorrector_DDMMYY",
       [&] { return std::make_shared<CDateOrFillersCorrector_DDMMYY>(isNextCentury); }},
      {"CDateOrFillersCorrector_YYYYMMDD",
       [&] { return std::make_shared<CDateOrFillersCorrector_YYYYMMDD>(isNextCentury); }},
      {"CDateOrFillersCorrector_YYMM", [&] { return std::make_shared<CDateOrFillersCorrector_YYMM>(isNextCentury); }},
      {"CExpiryDateCorrector_YYMMDD",
       [&] { return std::make_shared<CExpiryDateCorrector_YYMMDD>(isNextCentury, specialDates); }},
      {"CExpiryDateCorrector_DDMMYY",
       [&] { return std::make_shared<CExpiryDateCorrector_DDMMYY>(isNextCentury, specialDates); }},
      {"CExpiryDateCorrector_YYYYMMDD", [&] { return std::make_shared<CExpiryDateCorrector_YYYYMMDD>(isNextCentury); }},
  };
  const auto found = makers.find(name);
  return found == makers.end() ? nullptr : found->second();
}

std::shared_ptr<IFieldCorrector> createFieldCorrector(const Json::Value& description, size_t fieldSize) {
  const std::string name = description.get("name", "").asString();
  const bool isNextCentury = description.get("isNextCentury", false).asBool();
  const Json::Value specialDates = description.get("specialDates", Json::Value(Json::arrayValue));
  if (auto simple = createSimpleFieldCorrector(name, fieldSize, isNextCentury, specialDates)) return simple;

  if (name == "CAlphabetCorrector")
    return std::make_shared<CAlphabetCorrector>(fieldSize, description.get("arguments", "").asString());
  if (name == "COneOfListCorrector") {
    const Json::Value arguments = description.get("arguments", Json::Value());
    if (!arguments.isArray()) return nullptr;
    std::set<std::string> values;
    for (const auto& v : arguments) values.insert(v.asString());
    return std::make_shared<COneOfListCorrector>(std::move(values));
  }
  if (name == "CDocumentCodeCorrector") {
    const Json::Value arguments = description.get("arguments", Json::Value());
    std::set<std::string> values;
    for (const auto& member : arguments.getMemberNames()) {
      const Json::Value codes = arguments.get(member, Json::Value(Json::arrayValue));
      if (codes.empty()) return nullptr;
      for (const auto& code : codes) values.insert(code.asString());
    }
    return std::make_shared<CDocumentCodeCorrector>(std::move(values));
  }
  if (name == "CMaskCorrector") {
    const Json::Value arguments = description.get("arguments", Json::Value(Json::arrayValue));
    const std::string mask = arguments[0].asString();
    if (fieldSize != mask.size()) throw std::logic_error("Invalid field size");
    std::vector<size_t> runs;
    for (size_t i = 0; i < mask.size(); ++i) {
      if (i == 0 || mask[i] != mask[i - 1])
        runs.push_back(1);
      else
        ++runs.back();
    }
    std::vector<std::shared_ptr<IFieldCorrector>> subCorrectors;
    for (Json::ArrayIndex i = 1; i < arguments.size(); ++i) {
      const std::string subName = arguments[i].asString();
      auto sub = createSimpleFieldCorrector(subName, runs.at(i - 1), false, Json::Value());
      if (!sub) throw std::logic_error("Corrector" + subName + "does not exist");
      subCorrectors.push_back(std::move(sub));
    }
    return std::make_shared<CMaskCorrector>(mask, std::move(subCorrectors));
  }
  return nullptr;
}

}  // namespace mrz_error_corrector
