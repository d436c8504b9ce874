// The JSON form of the sub-field table ("SubFields.json").
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include <json/reader.h>

#include "common/text/UtfConvert.h"
#include "results/sub_fields.h"

namespace {

void CopyText(char (&target)[256], const std::string& text) {
  size_t n = std::min(text.size(), sizeof target - 1);
  std::memset(target, 0, sizeof target);
  std::memcpy(target, text.data(), n);
}

// "SPACE" is one blank; other texts split at every "|", empty pieces kept.
std::vector<std::string> EnumPieces(const std::string& text) {
  if (text.empty()) return {};
  if (text == "SPACE") return {" "};
  std::vector<std::string> pieces;
  std::u16string units = Utf8ToWStr(text);
  size_t start = 0;
  for (;;) {
    size_t bar = units.find(u'|', start);
    pieces.push_back(WStrToUtf8(units.substr(start, bar == std::u16string::npos ? bar : bar - start)));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  return pieces;
}

}  // namespace

int32_t ParseVocabularyIds(const Json::Value& object, TSubFieldVocabularies& vocabularies) {
  vocabularies = TSubFieldVocabularies{};
  // A list of another shape (an array, a text) is read as no vocabularies
  // instead of failing the whole description file: the field keeps its other
  // settings. The record holds 16 numbers; further names are left out.
  if (!object.isObject()) return 0;
  for (const std::string& name : object.getMemberNames()) {
    if (vocabularies.m_VocCount >= 16) break;
    // strtol clamps to long; a long wider than 32 bits is clamped again.
    const long value = std::strtol(name.c_str(), nullptr, 10);
    vocabularies.m_VocIDList[vocabularies.m_VocCount++] =
        static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
  }
  return 0;
}

int32_t ParseAlphabet(const Json::Value& value, TAlphabets& alphabets) {
  static constexpr uint32_t kClasses[4] = {67, 99, 68, 83};
  if (value.isArray()) {
    for (const Json::Value& element : value) {
      if (!element.isObject() || !element["isActive"].asBool()) continue;
      uint32_t type = element["type"].asUInt();
      int slot = 0;
      for (int i = 0; i < 4; ++i)
        if (kClasses[i] == type) slot = i;
      alphabets.Parts[slot].apName = type;
      TAlphabet_Part::AddValues(alphabets.Parts[slot], element["values"].asString());
    }
    return 0;
  }
  static const char* const kNames[4] = {"67", "99", "68", "83"};
  static const char* const kLetters[3] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                          "0123456789"};
  for (int i = 0; i < 4; ++i) {
    std::string text = value[kNames[i]].asString();
    if (text.empty()) continue;
    alphabets.Parts[i].apName = kClasses[i];
    TAlphabet_Part::AddValues(alphabets.Parts[i], i < 3 ? kLetters[i] : text);
  }
  return 0;
}

int32_t LoadSubFieldsArray(const Json::Value& array) {
  SubFieldsTable::Resize(array.isArray() ? array.size() : 0);
  TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  for (Json::ArrayIndex i = 0; i < SubFieldsTable::Count(); ++i) {
    const Json::Value& element = array[i];
    TOCR_VisualSubField& entry = entries[i];
    ParseVocabularyIds(element["vocabularies"], entry.sfVocabularies);
    ParseAlphabet(element["alphabet"], entry.sfAlphabet);
    uint32_t fieldType = element["fieldType"].asUInt() & 0xFFFF;
    uint32_t lcid = element["lcid"].asUInt() & 0xFFFF;
    entry.sfFieldType = (lcid << 16) | fieldType;
    CopyText(entry.sfName, element["caption"].asString());
    CopyText(entry.sfMask, element["mask"].asString());
    entry.SetEnumValues(EnumPieces(element["enum"].asString()));
  }
  return 0;
}

int32_t parseJsonTextToValue(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return 1;
  return LoadSubFieldsArray(root.isObject() ? std::as_const(root)["subfields"] : Json::Value());
}
