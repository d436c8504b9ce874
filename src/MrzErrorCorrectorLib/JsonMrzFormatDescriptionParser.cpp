// The JSON reader of the MRZ format descriptions.
#include <json/json.h>

#include <algorithm>
#include <stdexcept>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/MrzFormatDescription.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"

namespace mrz_error_corrector {
namespace {

void removeFieldsByKey(MrzFormatDescription& d, const MrzFieldKey& key) {
  if (key.lcid != 0) return;
  d.fields.erase(std::remove_if(d.fields.begin(), d.fields.end(),
                                [&](const MrzFieldDescription& f) { return f.key.type == key.type; }),
                 d.fields.end());
}

MrzFieldLocation parseLocation(const Json::Value& v) {
  MrzFieldLocation l;
  l.line = static_cast<int64_t>(v.get("line", -1).asInt()) - 1;
  l.pos = static_cast<int64_t>(v.get("pos", -1).asInt()) - 1;
  l.len = v.get("len", -1).asInt();
  return l;
}

void applyBaseFormat(const Json::Value& base, MrzFormatDescription& d, const std::vector<MrzFormatDescription>& list) {
  const std::string wanted = base.get("formatName", "").asString();
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const MrzFormatDescription& f) { return f.formatName == wanted; });
  if (found == list.end()) throw std::invalid_argument("Base format does not exist");
  d = *found;
  d.isStandard = false;
  for (const auto& type : base["e_exceptFields"]) removeFieldsByKey(d, {static_cast<int16_t>(type.asInt()), 0});
}

void parseFields(const Json::Value& value, MrzFormatDescription& d) {
  if (value.empty() || !value.isArray()) return;
  d.fields.reserve(d.fields.size() + value.size());
  for (const auto& element : value) {
    d.fields.emplace_back();
    MrzFieldDescription& f = d.fields.back();
    if (!element.isMember("e_type")) continue;
    f.key.type = static_cast<int16_t>(element.get("e_type", -1).asInt());
    f.key.lcid = element.isMember("lcid") ? element.get("lcid", 0).asInt() : 0;
    if (f.key == MrzFieldKey{25, 0}) d.nameFirst = element.get("nameFirst", false).asBool();
    f.mask = element.get("mask", "").asString();
    if (element.isMember("fixedValue")) {
      f.hasFixedValue = true;
      f.fixedValue = element["fixedValue"].asString();
      continue;
    }
    if (element.isMember("location")) {
      const Json::Value& locations = element["location"];
      if (!locations.isArray()) continue;
      for (const auto& l : locations) f.locations.push_back(parseLocation(l));
    } else {
      f.locations.push_back(parseLocation(element));
    }
    f.removeFillersForChecksum = element.get("removeFillersForChecksum", true).asBool();
    f.removeLastSymbolsForChecksum = element.get("removeLastSymbolsForChecksum", 0).asInt();
    f.override = element.get("override", false).asBool();
    f.distinguish = element.get("distinguish", false).asBool();
    f.parse = element.get("parse", true).asBool();
    if (element.isMember("corrector")) {
      const int64_t length = f.length();
      f.corrector = createFieldCorrector(element["corrector"], static_cast<size_t>(std::max<int64_t>(length, 0)));
      if (!f.corrector) throw std::logic_error("Invalid field corrector description");
    }
    if (element.isMember("checksumCorrector"))
      f.checksumCorrector = createChecksumCorrector(element["checksumCorrector"], f.key);
  }
}

void parseDocumentCodes(const Json::Value& value, MrzFormatDescription& d) {
  if (value.empty() || !value.isArray()) return;
  for (const auto& element : value) {
    if (!element.isMember("e_type") || static_cast<int16_t>(element["e_type"].asInt()) != 0) continue;
    d.documentCodes.clear();
    const Json::Value corrector = element.get("corrector", Json::Value());
    if (corrector.empty()) continue;
    const Json::Value arguments = corrector.get("arguments", Json::Value(Json::arrayValue));
    if (arguments.empty()) continue;
    if (arguments.isArray()) {
      for (const auto& code : arguments) d.documentCodes["-"].insert(code.asString());
    } else {
      for (const auto& name : arguments.getMemberNames()) {
        const Json::Value codes = arguments.get(name, Json::Value(Json::arrayValue));
        if (codes.empty()) continue;
        for (const auto& code : codes) d.documentCodes[name].insert(code.asString());
      }
    }
  }
}

void parseFormat(const Json::Value& element, MrzFormatDescription& d, const std::vector<MrzFormatDescription>& list) {
  if (element.isMember("baseFormat")) applyBaseFormat(element["baseFormat"], d, list);
  if (element.isMember("formatName")) d.formatName = element["formatName"].asString();
  if (element.isMember("formatSize")) d.formatSize = parseMrzSize(element["formatSize"].asString());
  if (element.isMember("linesCount")) d.linesCount = element["linesCount"].asInt();
  if (element.isMember("lineLength")) d.lineLength = element["lineLength"].asInt();
  if (element.isMember("isStandard")) d.isStandard = element["isStandard"].asBool();
  if (element.isMember("mrzStringIcaoRfid")) d.mrzStringIcaoRfid = element["mrzStringIcaoRfid"].asBool();
  if (element.isMember("fields")) {
    const Json::Value& fields = element["fields"];
    if (fields.isArray()) {
      for (const auto& f : fields) {
        if (!f.isMember("e_type")) continue;
        removeFieldsByKey(d, {static_cast<int16_t>(f["e_type"].asInt()), f.isMember("lcid") ? f["lcid"].asInt() : 0});
      }
    }
    parseFields(fields, d);
    parseDocumentCodes(fields, d);
  }
  // By the line, then the position, of the first location; fields without a
  // location compare equal to every other, so an insertion sort keeps the
  // order well defined.
  const auto less = [](const MrzFieldDescription& a, const MrzFieldDescription& b) {
    if (a.locations.empty() || b.locations.empty()) return false;
    const auto& x = a.locations.front();
    const auto& y = b.locations.front();
    return x.line != y.line ? x.line < y.line : x.pos < y.pos;
  };
  for (size_t i = 1; i < d.fields.size(); ++i) {
    size_t j = i;
    while (j > 0 && less(d.fields[i], d.fields[j - 1])) --j;
    if (j != i)
      std::rotate(d.fields.begin() + static_cast<std::ptrdiff_t>(j), d.fields.begin() + static_cast<std::ptrdiff_t>(i),
                  d.fields.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

}  // namespace

MrzSize parseMrzSize(const std::string& text) {
  if (text == "ID-1") return MrzSize_ID1;
  if (text == "ID-2") return MrzSize_ID2;
  if (text == "ID-3") return MrzSize_ID3;
  throw std::invalid_argument("Invalid mrz size string");
}

void CJsonMrzFormatDescriptionParser::Parse(const std::string& text, std::vector<MrzFormatDescription>& list) {
  if (text.empty()) return;
  common::log::function_scope fs("CJsonMrzFormatDescriptionParser::Parse", common::log::level::Debug);
  common::log::function_scope_guard guard(fs);
  list.clear();
  Json::Value root;
  // A text that is not JSON gives no formats, not the ones the reader had
  // taken in before the error.
  if (parseJsonBuffer(text.data(), text.size(), root) != 0) return;
  if (root.empty() || !root.isArray()) return;
  fs.log("Read formats size = {}", root.size());
  list.reserve(root.size());
  for (const auto& element : root) {
    list.emplace_back();
    MrzFormatDescription current;
    try {
      parseFormat(element, current, list);
    } catch (...) {
      list.back() = std::move(current);
      throw;
    }
    list.back() = std::move(current);
  }
}

}  // namespace mrz_error_corrector
