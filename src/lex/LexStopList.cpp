// The extended stop list of specimen documents.
#include "lex/LexStopList.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexRules.h"
#include "lex/rules/LexDateRules.h"
#include "procmgr/document_descriptions.h"

namespace Lex {

namespace {

constexpr int32_t kDocumentStatus = 682;

void upperWithBlanks(std::u16string& text) {
  for (char16_t& c : text) {
    c = StringUtils::ToUpperWChar(c);
    if (c == u'^') c = u' ';
  }
  for (size_t at = text.find(u"  "); at != std::u16string::npos; at = text.find(u"  ", at)) text.replace(at, 2, u" ");
}

}  // namespace

void normalizeStopListValue(CLex& module, int32_t fieldType, std::u16string& value) {
  const int32_t fieldClass = module.config().fieldClasses.get(fieldType);
  if (fieldClass == 1) {
    if (!std::all_of(value.begin(), value.end(), [](char16_t c) { return c < 128; })) return;
    std::string text = UncheckedWStrToUtf8(value);
    std::string output;
    int32_t century = -1;
    int64_t day = 0;
    // Only the day number is wanted: a fixed output format keeps the result
    // independent of the run's and the user's date formats.
    LexDataMT scratch;
    scratch.dateFormat = "yyyy-mm-dd";
    scratch.strictDLCategoryExpiry = module.data().strictDLCategoryExpiry;
    convertDate::verifyDate(text, "{DAY}.{MONTH_DD}.{YEAR}", fieldType, output, century, day, scratch, 0, nullptr);
    if (day > 0) value = Utf8ToWStr(std::to_string(day));
    return;
  }
  if (fieldClass == 3) {
    static const std::u16string removed = u"[-+*\\()<>/#,{}.:;$'=]";
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char16_t c) { return removed.find(c) != std::u16string::npos; }),
                value.end());
    return;
  }
  upperWithBlanks(value);
}

bool stopListValueText(const Json::Value& value, std::string& text) {
  if (value.isString()) {
    text = value.asString();
    return true;
  }
  if (value.isUInt64()) {
    text = std::to_string(value.asLargestUInt());
    return true;
  }
  if (value.isInt64()) {
    text = std::to_string(value.asLargestInt());
    return true;
  }
  return false;
}

void loadExtendedStopList(CLex& module) {
  common::resources::ResourceStore& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
  if (!store.extendedStopList.empty()) return;
  std::string text;
  readConfigFile("ExtendedStopList.json", text);
  if (text.empty()) requestFileFromModule("ExtendedStopList.json", text);
  if (text.empty()) return;
  Json::Value root;
  if (parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) return;
  const Json::Value& lists = std::as_const(root)["ExtendedStopList"];
  if (!lists.isObject()) return;
  for (const std::string& key : lists.getMemberNames()) {
    const Json::Value& array = lists[key];
    if (!array.isArray()) continue;
    common::resources::ResourceStore::StopListEntries entries;
    for (const Json::Value& element : array) {
      if (!element.isObject()) continue;
      std::map<int32_t, std::u16string> entry;
      bool whole = true;
      for (const std::string& name : element.getMemberNames()) {
        std::string text;
        if (!stopListValueText(element[name], text)) {
          whole = false;
          break;
        }
        const int32_t type = readLeadingInt(name);
        std::u16string value = Utf8ToWStr(text);
        normalizeStopListValue(module, type, value);
        entry.emplace(type, std::move(value));
      }
      if (whole && !entry.empty()) entries.push_back(std::move(entry));
    }
    if (!entries.empty()) store.extendedStopList.emplace(key, std::move(entries));
  }
}

void collectStopListCandidates(const LexFieldList& list, std::vector<std::u16string>& out, int32_t fieldType,
                               int32_t lcid) {
  const int32_t word = MakeFieldTypeWord(fieldType, lcid);
  const auto field =
      std::find_if(list.begin(), list.end(), [&](const LexField& f) { return f.fieldType == word; });
  if (field == list.end()) return;
  for (const LexFieldValue& v : field->values) {
    std::u16string text = v.text;
    upperWithBlanks(text);
    out.push_back(text);
    if (lcid != 0) {
      std::u16string own = v.text;
      for (char16_t& c : own) c = StringUtils::ToUpperForLcid(c, lcid);
      upperWithBlanks(own);
      out.push_back(own);
    }
  }
}

namespace process::loadField {

void checkExtendedStopList(CLex& module, LexFieldList& list) {
  common::log::function_scope fs_("Lex::process::loadField::checkExtendedStopList");
  LexDataMT& data = module.data();
  if (data.flagExtendedStopListOff) {
    // The caller turned the check off by the analysis depth; the log keeps
    // the event for the authenticity report.
    fs_.log("flagExtendedStopListOff is ON");
    return;
  }
  std::set<std::string> codes;
  for (const auto& [isoCodes, state] : data.isoCodes)
    for (const std::string& code : isoCodes) codes.insert(code);
  if (codes.empty())
    if (const LexField* state = list.find(1))
      for (const LexFieldValue& v : state->values) codes.insert(UncheckedWStrToUtf8(v.text));
  if (codes.empty()) {
    fs_.log("current ISO codes are empty");
    return;
  }

  LexStopList chosen;
  if (!data.processParamsStopList.empty()) {
    // The request's own list replaces the shipped one. Its values are
    // normalised here, by the field classes of the configuration, as the
    // shipped list's are when it is loaded: the parameters command that
    // brought the list only evens out their blanks.
    fs_.log("the request's stop list replaces the shipped list ({} keys)", data.processParamsStopList.size());
    chosen = data.processParamsStopList;
    for (auto& [key, entries] : chosen)
      for (LexStopListEntry& entry : entries)
        for (auto& [type, value] : entry) normalizeStopListValue(module, type, value);
  } else {
    loadExtendedStopList(module);
    common::resources::ResourceStore& store = common::resources::instance();
    std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
    for (const auto& [key, entries] : store.extendedStopList) chosen[key] = entries;
  }
  if (chosen.empty()) {
    fs_.log("extended stop list is empty");
    return;
  }
  std::vector<LexStopListEntry> entries;
  if (const auto all = chosen.find("ALL"); all != chosen.end())
    entries.insert(entries.end(), all->second.begin(), all->second.end());
  for (const std::string& code : codes)
    if (const auto own = chosen.find(code); own != chosen.end() && code != "ALL")
      entries.insert(entries.end(), own->second.begin(), own->second.end());
  if (entries.empty()) {
    fs_.log("extended stop list for currect coutry is empty");
    return;
  }

  std::set<int32_t> types;
  for (const LexStopListEntry& entry : entries)
    for (const auto& [type, value] : entry) types.insert(type);
  std::set<int32_t> lcids = {0};
  for (const LexField& f : list)
    for (const LexFieldValue& v : f.values)
      if (v.sourceField) lcids.insert(v.sourceField->wLCID);

  std::map<int32_t, std::vector<std::u16string>> candidates;
  for (int32_t type : types) {
    for (int32_t lcid : lcids) {
      if (module.config().fieldClasses.get(type) == 1) {
        const int32_t word = MakeFieldTypeWord(type, lcid);
        for (const LexField& f : list) {
          if (f.fieldType != word) continue;
          for (const LexFieldValue& v : f.values)
            candidates[type].push_back(v.date < 1 ? v.text : Utf8ToWStr(std::to_string(v.date)));
        }
      } else {
        collectStopListCandidates(list, candidates[type], type, lcid);
      }
    }
  }

  for (const LexStopListEntry& entry : entries) {
    const bool matches = std::all_of(entry.begin(), entry.end(), [&](const auto& pair) {
      const std::vector<std::u16string>& offered = candidates[pair.first];
      return std::find(offered.begin(), offered.end(), pair.second) != offered.end();
    });
    if (!matches) continue;
    for (const auto& [type, value] : entry) {
      for (int32_t lcid : lcids) {
        const int32_t word = MakeFieldTypeWord(type, lcid);
        std::vector<LexFieldValue> matched;
        for (const LexField& f : list)
          if (f.fieldType == word) matched.insert(matched.end(), f.values.begin(), f.values.end());
        for (const LexFieldValue& v : matched) {
          LexField& status = list[LexField::findOrAdd(list, kDocumentStatus)];
          const bool present = std::any_of(status.values.begin(), status.values.end(),
                                           [&](const LexFieldValue& s) { return s.containerType == v.containerType; });
          if (present) continue;
          LexFieldValue added;
          added.containerType = v.containerType;
          added.pageIndex = v.pageIndex;
          added.text = u"SPECIMEN";
          added.mask = "{TEXT}";
          added.status = 12;
          added.mergeFlag = v.mergeFlag;
          status.values.push_back(std::move(added));
        }
      }
    }
    if (list.find(kDocumentStatus)) break;
  }
}

}  // namespace process::loadField
}  // namespace Lex
