#include "imseg/ImSegStatic.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"

namespace {

constexpr std::string_view kTag = "imseg";

const Json::Value& member(const Json::Value& object, const char* key) {
  static const Json::Value null;
  return object.isObject() ? object[key] : null;
}

void wrongType(const char* section, const char* key) {
  common::log::get_logger()->log(kTag, common::log::level::Warning,
                                 "ImSeg.ini: \"{}\" \"{}\" has the wrong type; the default stays", section, key);
}

// Each reader leaves `out` unchanged for a missing value and for one of the
// wrong type (logged).
bool readInt(const Json::Value& object, const char* section, const char* key, int32_t& out) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return false;
  if (!value.isNumeric() || !value.isConvertibleTo(Json::intValue)) {
    wrongType(section, key);
    return false;
  }
  out = value.asInt();
  return true;
}

bool readFloat(const Json::Value& object, const char* section, const char* key, float& out) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return false;
  if (!value.isNumeric()) {
    wrongType(section, key);
    return false;
  }
  out = value.asFloat();
  return true;
}

void readFlag(const Json::Value& object, const char* section, const char* key, uint8_t& out) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return;
  if (!value.isBool() && !value.isIntegral()) {
    wrongType(section, key);
    return;
  }
  out = value.asBool() ? 1 : 0;
}

// An analysis tunable: -1 (and anything unreadable) keeps the default.
template <typename T>
void readTunable(const Json::Value& object, const char* section, const char* key, T& out) {
  T value = static_cast<T>(-1);
  bool read = false;
  if constexpr (std::is_same_v<T, float>)
    read = readFloat(object, section, key, value);
  else
    read = readInt(object, section, key, value);
  if (read && value != static_cast<T>(-1)) out = value;
}

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<ImSegStatic>& instanceSlot() {
  static std::unique_ptr<ImSegStatic> slot;
  return slot;
}

}  // namespace

ImSegStatic::ImSegStatic() : loader(std::make_unique<imseg::NetLoader>(facade)) {
  facade.loader = loader.get();
  resetRequestState();
}

ImSegStatic* ImSegStatic::instance(bool release) {
  std::lock_guard<std::mutex> lock(instanceMutex());
  std::unique_ptr<ImSegStatic>& slot = instanceSlot();
  if (release) {
    slot.reset();
    return nullptr;
  }
  if (!slot) slot = std::make_unique<ImSegStatic>();
  return slot.get();
}

Json::Value& ImSegStatic::settingsDocument() {
  static Json::Value document;
  return document;
}

bool& ImSegStatic::settingsFileRead() {
  static bool read = false;
  return read;
}

int32_t ImSegStatic::loadSettingsDocument(const TResultContainerList* list) {
  Json::Value& document = settingsDocument();
  if (!document.empty()) return 0;
  std::string text;
  readConfigFileText(list, "ImSeg.ini", text);
  if (text.empty()) {
    common::log::get_logger()->log(kTag, common::log::level::Error, "The engine settings file ImSeg.ini is missing");
    return 1;
  }
  Json::Value parsed;
  if (parseJsonBuffer(text.data(), text.size(), parsed) != 0 || !parsed.isObject()) {
    common::log::get_logger()->log(kTag, common::log::level::Error,
                                   "The engine settings file ImSeg.ini holds no JSON object");
    return 1;
  }
  document = std::move(parsed);
  return 0;
}

void ImSegStatic::resetRequestState() {
  std::vector<int32_t>().swap(filters.fieldTypesFilter);
  std::vector<int32_t>().swap(filters.lcidFilter);
  std::vector<int32_t>().swap(filters.lcidIgnoreFilter);
  filters.numberFilter = -1;
  filters.statusFilter = 0xffff;
  filters.withMLI = 0;
  filters.securityFields = 1;
  // The bank-card reading counts its skipped frames in the facade: a
  // series' limit must not outlive the reset.
  facade.bankCardSkipCount = 0;
  facade.bankCardSkipLimit = 0;
  matchTextFieldMask = 1;
  checkRequiredTextFields = 0;
  updateOCRValidityByGlare = 0;
  disablePerforationOCR = 0;
  transId = 0;
  customRestoredEtalons = Json::Value();
}

void ImSegStatic::readAnalysisSettings(const Json::Value& settings) {
  const Json::Value& line = member(settings, "LineAnalyzeFirst");
  readTunable(line, "LineAnalyzeFirst", "noiseLower", noiseLower);
  readTunable(line, "LineAnalyzeFirst", "noiseUpper", noiseUpper);
  readTunable(line, "LineAnalyzeFirst", "stopHistogram", stopHistogram);
  readTunable(line, "LineAnalyzeFirst", "diff_Centers_FontS", diff_Centers_FontS);
  readTunable(line, "LineAnalyzeFirst", "threshLineH", threshLineH);
  readTunable(line, "LineAnalyzeFirst", "maxAngle", maxAngle);
  readTunable(member(settings, "StringsAnalyze"), "StringsAnalyze", "minSpace", minSpace);
  const Json::Value& text = member(settings, "TextStructManager");
  readTunable(text, "TextStructManager", "threshMinSymbolPr", threshMinSymbolPr);
  readTunable(text, "TextStructManager", "threshDiffProb", threshDiffProb);
  readTunable(member(settings, "ImSeg"), "ImSeg", "dinRange", dinRange);
}

void ImSegStatic::prepareDebugFolder(const Json::Value& main) {
  if (saveDebugInfo == 0) return;
  std::string folder;
  const Json::Value& given = member(main, "debugInfoFolder");
  if (given.isString())
    folder = given.asString();
  else if (const std::string temp = GetTempFolderPath(); !temp.empty())
    folder = temp + "/DNNOCR_debugInfo";
  // The folder keeps the platform's own separator: a backslash would be part
  // of a file name here.
  debugPath = SlashPath(folder);
  const std::string normalised = debugPath.ToString();
  if (normalised.empty()) return;
  std::error_code error;
  const std::filesystem::path path(normalised);
  if (!std::filesystem::exists(path, error) && !error) std::filesystem::create_directory(path, error);
  if (error) {
    // Dumps are a debugging aid: the engine works on without them.
    common::log::get_logger()->log(kTag, common::log::level::Error,
                                   "Cannot create the debug folder {}: {}; debug dumps are off", normalised,
                                   error.message());
    saveDebugInfo = 0;
    debugPath = SlashPath();
  }
}

int32_t ImSegStatic::fullInit() {
  if (initialised) return 0;
  std::lock_guard<std::mutex> lock(initMutex_);
  if (initialised) return 0;
  common::log::apply_debug_view_setting();
  TAVRIN_FUNCTION_SCOPE_NAMED("Imseg full init");
  const Json::Value& settings = settingsDocument();
  const Json::Value& main = member(settings, "Main");

  // A retried initialisation reads the list afresh.
  removeResultByLcid.clear();
  const Json::Value& remove = member(main, "removeResultByLcid");
  if (remove.isString()) {
    const std::string list = remove.asString();
    size_t start = 0;
    for (;;) {
      const size_t comma = list.find(',', start);
      const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // A piece without digits (an empty text, a doubled comma) names no
      // language; read as 0 it would drop the fields of no language.
      char* end = nullptr;
      const long lcid = std::strtol(piece.c_str(), &end, 10);
      if (end != piece.c_str()) removeResultByLcid.push_back(static_cast<int32_t>(lcid));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (!remove.isNull()) {
    wrongType("Main", "removeResultByLcid");
  }

  readInt(main, "Main", "saveDebugInfo", saveDebugInfo);
  readFlag(main, "Main", "saveLinesDetections", saveLinesDetections);
  prepareDebugFolder(main);
  readFlag(main, "Main", "saveOriginalFieldImage", saveOriginalFieldImage);
  readAnalysisSettings(settings);
  readInt(main, "Main", "BestSymbolH", BestSymbolH);
  if (settings.isObject() && settings.isMember("UnicodesSettings")) unicodesSettings = settings["UnicodesSettings"];
  if (settings.isObject() && settings.isMember("LCIDs")) lcidsSettings = settings["LCIDs"];

  const int32_t built = imseg::buildSymbolTables(unicodesSettings, lcidsSettings, tables);
  if (built != 0) {
    fs_.log(common::log::level::Error, "The symbol tables cannot be built: {}", built);
    return built;
  }
  // The networks: every language the symbol tables know must have its place
  // in the priority list.
  std::vector<int32_t> alphabetLcids;
  if (lcidsSettings.isObject())
    for (const std::string& name : lcidsSettings.getMemberNames()) {
      char* end = nullptr;
      const long lcid = std::strtol(name.c_str(), &end, 10);
      if (end != name.c_str()) alphabetLcids.push_back(static_cast<int32_t>(lcid));
    }
  const int32_t loaded = loader->loadMinVariant(settings, alphabetLcids);
  if (loaded != 0) {
    fs_.log(common::log::level::Error, "The recognition networks cannot be loaded: {}", loaded);
    return loaded;
  }
  symbolInfo = &tables;
  initialised = 1;
  return 0;
}

void ImSegStatic::loadBidiAlgorithmSettings() {
  TAVRIN_FUNCTION_SCOPE_NAMED("ImSegStatic::loadBidiAlgorithmSettings");
  std::string text;
  readConfigFileText(nullptr, "DNNBCT.json", text);
  if (text.empty()) {
    fs_.log(common::log::level::Warning, "An error occurred during the Bidi algorithm initialization.");
    return;
  }
  Json::Value settings;
  if (parseJsonBuffer(text.data(), text.size(), settings) != 0) settings = Json::Value();
  bool read = false;
  try {
    read = bidiSettings.read(settings);
  } catch (const std::exception& error) {
    fs_.log(common::log::level::Warning, "DNNBCT.json: {}", error.what());
  }
  if (!read) fs_.log(common::log::level::Warning, "An error occurred while reading the Bidi settings file.");
}
