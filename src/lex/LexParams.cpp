// Run options of the lexical analysis.
#include "lex/LexParams.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <json/json.h>

#include "common/files/RequestFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/LexRules.h"
#include "lex/LexStopList.h"
#include "procmgr/ProcessParams.h"

namespace Lex {

int32_t setAnalysisDepth(LexDataMT& data, int32_t depth) {
  if (depth == 0) {
    data.cyrillicConversion = 1;
    data.comparisonMode = 2;
    data.stopListCheckEnabled = 1;
    data.digitRuleEnabled = 1;
    data.nationalFieldsLcid = 0;
    data.russianMrzFromFields = 0;
    data.russianAuthorityExceptions = 0;
    data.flagExtendedStopListOff = false;
  } else {
    if (depth & 0x1) data.comparisonMode = 1;
    if (depth & 0x2) data.comparisonMode = 2;
    if (depth & 0x4) data.stopListCheckEnabled = 0;
    if (depth & 0x8) data.digitRuleEnabled = 0;
    if (depth & 0x10) data.cyrillicConversion = 0;
    if (depth & 0x20) data.nationalFieldsLcid = 1;
    if (depth & 0x40) data.russianMrzFromFields = 1;
    if (depth & 0x80) data.russianAuthorityExceptions = 1;
    if (depth & 0x100) data.comparisonMode = 0;
    if (depth & 0x200) data.flagExtendedStopListOff = true;
  }
  data.russianAuthorityMirror = data.russianAuthorityExceptions;
  data.stopListCheckMirror = data.stopListCheckEnabled;
  data.digitRuleMirror = data.digitRuleEnabled;
  return 0;
}

void parseProcessParamsStopList(const std::string& text, LexDataMT& data) {
  Json::Value root;
  if (parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) return;
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& list = std::as_const(root)[name];
    if (!list.isArray()) continue;
    std::vector<LexStopListEntry> entries;
    for (const Json::Value& element : list) {
      if (!element.isObject()) continue;
      LexStopListEntry entry;
      bool whole = true;
      for (const std::string& type : element.getMemberNames()) {
        std::string text;
        if (!stopListValueText(element[type], text)) {
          whole = false;
          break;
        }
        std::u16string wide = Utf8ToWStr(text);
        normalizeSpaces(wide);
        entry.emplace(readLeadingInt(type), std::move(wide));  // a repeated type keeps its first value
      }
      if (whole && !entry.empty()) entries.push_back(std::move(entry));
    }
    if (!entries.empty()) data.processParamsStopList.emplace(name, std::move(entries));
  }
}

void Lex_SetProcParams(LexDataMT& data, const std::string& jsonText) {
  common::log::function_scope fs_("Lex_SetProcParams:");
  common::log::function_scope_guard guard_(fs_);
  Json::Value root;
  // A text that does not parse sets the defaults, as the processing
  // parameters read it, not the members taken in before the error.
  if (parseJsonBuffer(jsonText.data(), jsonText.size(), root) != 0) root = Json::Value();
  const Json::Value& object =
      root.isObject() && std::as_const(root)["processParam"].isObject() ? std::as_const(root)["processParam"] : root;
  const ProcessParams params = ProcessParams::fromJson(object);

  fs_.log("current dateFormat: {}", data.dateFormat);
  fs_.log("dateFormat from params: {}", params.dateFormat);
  data.dateFormat = params.dateFormat;
  fs_.log("current measureSystem: {}", data.measureSystem);
  fs_.log("measureSystem from params: {}", params.measureSystem);
  data.measureSystem = params.measureSystem;
  fs_.log("analysisDepth: {}", params.lexAnalysisDepth);
  setAnalysisDepth(data, params.lexAnalysisDepth);
  data.shiftExpiryDate = params.shiftExpiryDate;
  data.convertCase = (params.convertCase >= 0 && params.convertCase <= 3) ? params.convertCase : 0;
  data.minimalHolderAge = params.minimalHolderAge;
  data.splitNames = params.splitNames;
  data.generateNumericCodes = params.generateNumericCodes;
  if (data.generateNumericCodes) fs_.log("generateNumericCodes: true");
  data.selectLongestNames = params.selectLongestNames;
  if (data.selectLongestNames) fs_.log("selectLongestNames: true");
  data.strictDLCategoryExpiry = params.strictDLCategoryExpiry;
  if (!data.strictDLCategoryExpiry) fs_.log("strictDLCategoryExpiry: false");
  data.generateAlpha2Codes = params.generateAlpha2Codes;
  if (data.generateAlpha2Codes) fs_.log("generateAlpha2Codes: true");
  data.returnTransliteratedFields = params.flag("returnTransliteratedFields", true);
  data.generateRussianDataSpecificLcid = params.flag("generateRussianDataSpecificLcid", false);

  // A host's custom request, whose text the host may have passed on unread,
  // names a database folder only inside the folders the host allows.
  const std::string dbPath =
      params.dbPath.empty() ? std::string() : common::files::requestNamedPath(params.dbPath, "dbPath");
  if (!dbPath.empty()) {
    // The folder replaces the process-wide database folder: only an existing
    // absolute folder is taken, so a request cannot point the look-ups at a
    // relative or missing place.
    std::error_code error;
    const std::filesystem::path folder(dbPath);
    if (folder.is_absolute() && std::filesystem::is_directory(folder, error))
      common::resources::instance().setDatabaseFolder(Utf8ToWStr(dbPath));
    else
      fs_.log(common::log::level::Warning, "dbPath ignored: not an existing absolute folder");
  }
  if (!params.extendedStopList.empty()) parseProcessParamsStopList(params.extendedStopList, data);
}

}  // namespace Lex
