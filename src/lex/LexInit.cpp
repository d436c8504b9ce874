// Initialisation of the lexical module: "Lex.json" and its companions.
#include "common/log/function_scope.h"
#include <utility>

#include "common/resources/DataFiles.h"
#include "lex/CLex.h"
#include "lex/LexParams.h"
#include "procmgr/ProcessParams.h"
#include "results/sub_fields.h"

int32_t CLex::init(const TResultContainerList* input) {
  common::log::function_scope fs_("Lex::init");
  common::log::function_scope_guard guard_(fs_);
  if (isInit()) return lexresult::kDone;
  LexDataMT& run = data();
  LexDataJson& configuration = config();

  Lex::setAnalysisDepth(run, 0);
  run.collectingSamples = false;
  const ProcessParams defaults;
  run.dateFormat = defaults.dateFormat;
  run.measureSystem = defaults.measureSystem;
  run.shiftExpiryDate = 0;
  run.convertCase = 0;
  run.minimalHolderAge = defaults.minimalHolderAge;
  run.splitNames = defaults.splitNames;
  run.generateNumericCodes = defaults.generateNumericCodes;
  run.generateAlpha2Codes = defaults.generateAlpha2Codes;
  run.selectLongestNames = defaults.selectLongestNames;
  run.strictDLCategoryExpiry = defaults.strictDLCategoryExpiry;
  run.returnTransliteratedFields = true;
  run.generateRussianDataSpecificLcid = false;

  // A delivered file wins over a text stored by command 653.
  std::string delivered;
  getConfigFileWithUpdate(input, "Lex.json", nullptr, nullptr, delivered);
  if (!delivered.empty()) m_initfileLexJson = delivered;
  if (m_initfileLexJson.empty()) readConfigFileText(nullptr, "Lex.json", m_initfileLexJson);
  fs_.log("m_initfileLexJson size = {}", m_initfileLexJson.size());

  configuration.clear();
  if (parseJsonBuffer(m_initfileLexJson.data(), m_initfileLexJson.size(), configuration.root) != 0) {
    fs_.log(common::log::level::Error, "Lex.json loading ERROR");
    configuration.root = Json::Value();
    m_initfileLexJson.clear();
    return lexresult::kConfigurationUnreadable;
  }
  fs_.log("Lex.json loading");
  SubFieldsTable::Load(input);
  fs_.log("SubfieldLoading");
  m_initfileLexJson.clear();

  configuration.readFieldClasses();
  Lex::readVirtualFieldsInfo(configuration.root, virtualFields);
  configuration.readSupportedContainerTypes();
  configuration.readRfidAdditionalFieldsLcid();
  configuration.readRfidNoComparison();
  configuration.readExcludeLcidsRules();
  configuration.readCustomExtensionDOE();

  run.deprecatedCodeExceptions.clear();
  if (configuration.root.isObject() && std::as_const(configuration.root)["ExceptionFieldsForDeprecatedCodes"].isArray())
    for (const Json::Value& element : std::as_const(configuration.root)["ExceptionFieldsForDeprecatedCodes"])
      run.deprecatedCodeExceptions.push_back(element.asInt());

  configuration.readUSCodes();
  // The extended stop list is not read here: the stop-list step loads it into
  // the process-wide store the first time a run needs it, and a request that
  // brings its own list never reads the file.

  fs_.log("loadParams");
  run.measureSystem = LocaleMeasurementSystem() == 1 ? 1 : 0;
  fs_.log("load Measurement System Type");
  initialised_ = true;
  return lexresult::kDone;
}
