// What the document descriptions and the chip say about a lexical run.
#include "common/text/UtfConvert.h"
#include <utility>

#include "face/CountriesUtils.h"
#include "lex/CLex.h"
#include "lex/LexResultFields.h"
#include "lex/LexRules.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"

namespace Lex {
namespace {

// The object is const, so a missing key reads as null and is not added. Null, arrays and objects
// become empty text, whereas asString would throw for the latter two.
std::string textOf(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() || value.isNumeric() || value.isBool() ? value.asString() : std::string();
}

// Fractions are cut off and anything not numeric gives 0, so a number written as text does not
// count.
int32_t intOf(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isInt() ? value.asInt() : (value.isNumeric() ? static_cast<int32_t>(value.asDouble()) : 0);
}

// Any number other than 0 is true; text is false whatever it says.
bool boolOf(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0;
  return false;
}

}  // namespace

// Works in three passes: page descriptions fill the run data, chip fields add document class and
// country, and MRZ fields may switch on the Cyrillic conversion. Flags from several pages are
// merged differently, as noted at each one.
int32_t readDocumentParameters(common::container::RclHolder& holder, LexDataJson& config, LexDataMT& data,
                               Json::Value& parameters) {
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(holder.list());
  std::vector<Json::Value> descriptions;
  for (const auto& page : common::container::splitRclByPages(holder, pages)) {
    Json::Value description;
    rclhelp::getDocumentJsonOrParse(*page, nullptr, description);
    if (!description.isNull()) descriptions.push_back(std::move(description));
  }
  // An existing object keeps its members; anything else is replaced, because members cannot be set
  // on it.
  if (!parameters.isObject()) parameters = Json::Value(Json::objectValue);

  for (const Json::Value& description : descriptions) {
    if (!description.isObject() || !description.isMember("document")) continue;
    const Json::Value& d = description["document"];
    if (!d.isObject()) continue;
    // The first description decides, unless the caller has already set the value; the MRZ pass
    // below can still turn it to true.
    if (!parameters.isMember("NeedCyrilicConv")) parameters["NeedCyrilicConv"] = boolOf(d, "dCyrilicConvert");
    const std::string country = textOf(d, "country");
    const std::string caption = textOf(d, "caption");
    // applyCustomExpiryExtension later compares these captions with its prefixes.
    data.documentCaptions[country].push_back(caption);
    // A missing number is stored as -1, so each document object read adds one entry.
    data.documentNumbers.push_back(d.isMember("number") && d["number"].isNumeric() ? d["number"].asInt64() : -1);
    // The last description wins here, while the next two flags stay true once any page has set
    // them.
    data.descriptionMrzFlag = intOf(d, "dMRZ") == 2;
    data.checkMrzNamesLength = data.checkMrzNamesLength || intOf(d, "dCheckMRZNamesLength") == 1;
    data.disableDSCertificateValidity =
        data.disableDSCertificateValidity || boolOf(d, "dDisableDSCertificateValidityPeriod");
    // Parsed now: the virtual-field step, which runs before the composite
    // step, leaves the targets of these definitions to it.
    const std::string assembled = textOf(d, "dAssembledFields");
    if (!assembled.empty()) data.compositeFields = parseAssembledFields(assembled);
    const Json::Value& iso = rclhelp::jsonValueByPath(description, "document|isoCodes");
    // Without ISO codes the rest of the loop is skipped too: state, text rectangles and validity
    // period of this description are not read.
    if (!iso.isArray() || iso.empty()) continue;
    std::vector<std::string> codes;
    for (const Json::Value& code : iso) codes.push_back(code.asString());
    std::string stateCode;
    std::string stateName;
    const Json::Value& states = rclhelp::jsonValueByPath(description, "document|stateCodes");
    if (states.isArray() && !states.empty()) stateCode = states[0u].asString();
    // The state name is looked up by the first ISO code; front() is valid because an empty list
    // was skipped above.
    if (!stateCode.empty()) stateName = countriesUtils_lib::GetStateName(codes.front(), stateCode);
    const auto known = data.isoCodes.find(codes);
    // The whole code list is the key, so pages with the same codes share one entry. A later page
    // only fills in a state that was still empty: first page "", second page "CA" gives "CA".
    if (known == data.isoCodes.end()) data.isoCodes.emplace(codes, std::make_pair(stateCode, stateName));
    else if (known->second.first.empty() && !stateCode.empty()) known->second = {stateCode, stateName};
    const Json::Value& rects = rclhelp::jsonValueByPath(description, "document|textRects");
    if (rects.isArray())
      for (const Json::Value& rect : rects)
        if (rect.isObject() && rect.isMember("fieldType") && rect.isMember("doeDiff"))
          data.expiryDifferences.emplace_back(rect["fieldType"].asInt(), rect["doeDiff"].asInt());
    // The first value other than 0 is kept for the run.
    if (data.maxValidityPeriod == 0) data.maxValidityPeriod = intOf(d, "dMaxValidityPeriod");
  }

  for (TResultContainer* chip : holder.findByType(lexsource::kChip)) {
    if (!chip->buffer) continue;
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(chip->buffer);
    if (!info->pArrayFields) continue;
    for (uint32_t f = 0; f < info->nFields; ++f) {
      const TDocVisualExtendedField& field = info->pArrayFields[f];
      std::u16string wide;
      // A field whose text cannot be obtained is passed over and the others are still read.
      if (getNormalizedFieldText(field, wide) != 0) continue;
      const std::string text = WStrToUtf8(wide);
      if (field.wFieldType == 0) {
        parameters["docClassCode"] = text;
      } else if (field.wFieldType == 1) {
        // The text is looked up among the second-level keys of the table; an entry without it is
        // ignored.
        for (const auto& entry : config.rfidAdditionalFieldsLcid) {
          if (!entry.second.count(text)) continue;
          // CHN with class PO sets no countryCode. The class must already be known, so its field
          // has to come before the country field. The const view matters: a plain lookup would add
          // an empty docClassCode member.
          if (text == "CHN" && std::as_const(parameters)["docClassCode"].isString() &&
              std::as_const(parameters)["docClassCode"].asString() == "PO")
            continue;
          parameters["countryCode"] = text;
        }
        if (config.rfidNoComparison.count(text)) parameters["countryNoCompare"] = text;
      }
    }
  }

  // A single MRZ field in Russian (LCID 1049) is enough to request the conversion, even where the
  // description said false.
  if (data.cyrillicConversion) {
    for (TResultContainer* mrz : holder.findByType(lexsource::kMrz)) {
      if (!mrz->buffer) continue;
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer);
      if (!info->pArrayFields) continue;
      for (uint32_t f = 0; f < info->nFields; ++f)
        if (info->pArrayFields[f].wLCID == 1049) parameters["NeedCyrilicConv"] = true;
    }
  }
  return 0;
}

}  // namespace Lex
