// The lexical-analysis module and its commands.
#include "lex/CLex.h"
#include "lex/LexAgeAtIssue.h"
#include "lex/LexColorCheck.h"

#include <cstring>
#include <exception>

#include "common/config/TavrinConfig.h"
#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "lex/LexParams.h"
#include "lex/run/LexTextResult.h"
#include "results/json/json_text.h"
#include "results/json/verified_fields_json.h"
#include "results/rcl_holder.h"
#include "results/result_types.h"
#include "results/sub_fields.h"

namespace {

constexpr int kModulesInit = 205;
constexpr int kModulesFree = 206;
constexpr int kLexInit = 650;
constexpr int kLexProcess = 651;
constexpr int kLoadSubFields = 652;
constexpr int kStoreConfiguration = 653;
constexpr int kNothing = 654;
constexpr int kSetProcessParams = 655;
constexpr int kTextColorCheck = 656;
constexpr int kStartSamples = 657;
constexpr int kFinishSamples = 658;
constexpr int kColorCheckResult = 659;
constexpr int kLexProcessAuth = 660;
constexpr int kAgeAtIssue = 661;

bool keptCharacter(char16_t c) {
  return c >= 128 || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

namespace Lex {

std::string trimDateFormat(const std::string& format) {
  std::u16string wide = Utf8ToWStr(format);
  size_t first = 0;
  while (first < wide.size() && !keptCharacter(wide[first])) ++first;
  size_t last = wide.size();
  while (last > first && !keptCharacter(wide[last - 1])) --last;
  return WStrToUtf8(wide.substr(first, last - first));
}

}  // namespace Lex

CLex::CLex()
    : IProcessFunction({kLexInit, kLoadSubFields, kStoreConfiguration, kNothing, kSetProcessParams, kLexProcess,
                        kLexProcessAuth, kAgeAtIssue, kModulesInit, kModulesFree, kTextColorCheck, kFinishSamples,
                        kStartSamples, kColorCheckResult}),
      pipeline_(std::make_unique<LexPipeline>()) {
  // Callable with what a JSON text gives: 650 reads "Lex.json" and the
  // sub-field table out of the list's file containers (copied); 651/660 read
  // the text-field lists (3, 17, 18, 26, 102), the verified list, candidates
  // and the analysis depth as the reader builds them, and hand back lists of
  // their own; 652 reads the text as the JSON sub-field table (copied); 654
  // and 657 read nothing; 656 reads images, text fields and the description,
  // 658 and 659 the module's own results. Refused: 653 keeps the whole text
  // as the configuration file of the next start; 655 takes a database folder
  // ("dbPath") from its parameters, which every later data-file look-up
  // reads; 661 answers through the text slot only.
  DeclareCallable({kLexInit, kLexProcess, kLexProcessAuth, kLoadSubFields, kNothing, kTextColorCheck, kStartSamples,
                   kFinishSamples, kColorCheckResult});
  // The sample collection's start and finish answer 1 when done (the
  // finish answers 2 when no sample was collected).
  DeclareSuccess({kStartSamples, kFinishSamples}, {lexresult::kNotHandled});
  // The analyses answer 0 also when the fields given verified nothing: the
  // verified list and text result in the output are the work done.
  DeclareSuccessWithOutput({kLexProcess, kLexProcessAuth}, {lexresult::kDone});
  // So do the colour check (656, which collects a sample only with its
  // result) and its security texts (659) when they have none.
  DeclareSuccessWithOutput({kTextColorCheck, kColorCheckResult}, {lexresult::kDone});
  // The logger follows the registry's debug-view switch from load time on.
  common::log::apply_debug_view_setting();
}

CLex::~CLex() = default;

LexDataMT& CLex::data() {
  if (!data_) data_ = std::make_shared<LexDataMT>();
  return *data_;
}

LexDataJson& CLex::config() {
  if (!config_) config_ = std::make_shared<LexDataJson>();
  return *config_;
}

void CLex::setPipeline(std::unique_ptr<LexPipeline> pipeline) {
  pipeline_ = pipeline ? std::move(pipeline) : std::make_unique<LexPipeline>();
}

int CLex::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                  char** outputText) {
  try {
    return processCommand(command, input, json ? std::string(json) : std::string(), output, outputText);
  } catch (const std::exception& error) {
    // Nothing of a failed command is handed back; the message names the
    // failure only, never a field's text.
    common::log::function_scope fs_("CLex::process");
    fs_.log(common::log::level::Error, "command {} failed: {}", command, std::string(error.what()));
  } catch (...) {
    common::log::function_scope fs_("CLex::process");
    fs_.log(common::log::level::Error, "command {} failed", command);
  }
  if (output) *output = nullptr;
  if (outputText) *outputText = nullptr;
  if (data_) data_->processParamsStopList.clear();
  return lexresult::kNothingCollected;
}

int CLex::processCommand(int command, const TResultContainerList* input, const std::string& json,
                         TResultContainerList** output, char** outputText) {
  LexDataMT& run = data();
  if (command != kModulesFree) {
    const std::string format = run.dateFormat.empty() ? dateutils::GetSystemShortDateFormat() : run.dateFormat;
    run.dateFormat = Lex::trimDateFormat(format);
  }
  int result = lexresult::kNotHandled;
  switch (command) {
    case kModulesInit:
    case kLexInit:
      result = init(input);
      break;
    case kModulesFree:
      reset();
      result = lexresult::kDone;
      break;
    case kLexProcess:
    case kLexProcessAuth:
      result = runCommand(command, input, output, outputText);
      break;
    case kLoadSubFields:
      result = loadSubFields(json);
      break;
    case kStoreConfiguration:
      m_initfileLexJson = json;
      result = lexresult::kDone;
      break;
    case kNothing:
      result = lexresult::kDone;
      break;
    case kSetProcessParams:
      run.processParamsStopList.clear();
      if (!json.empty()) Lex::Lex_SetProcParams(run, json);
      result = lexresult::kDone;
      break;
    case kTextColorCheck:
      result = (!input || !output) ? lexresult::kMissingInput : Lex::runColorCheckCommand(*this, input, output);
      break;
    case kColorCheckResult:
      result = (!input || !output) ? lexresult::kMissingInput : Lex::securityTextResult(*this, output);
      break;
    case kAgeAtIssue:
      if (!input) {
        result = lexresult::kMissingInput;
        break;
      }
      run.outputText.clear();
      result = Lex::ageAtIssue(*this, input);
      if (outputText) *outputText = run.outputText.empty() ? nullptr : run.outputText.data();
      break;
    case kStartSamples:
      run.collectingSamples = true;
      run.samples.clear();
      run.samplesHolder->clear();
      result = lexresult::kNotHandled;
      break;
    case kFinishSamples:
      result = Lex::finishColorSamples(*this, output, outputText);
      break;
    default:
      result = lexresult::kNotHandled;
      break;
  }
  if (command != kSetProcessParams) run.processParamsStopList.clear();
  return result;
}

int CLex::runCommand(int command, const TResultContainerList* input, TResultContainerList** output,
                     char** outputText) {
  if (!input) return lexresult::kMissingInput;
  LexDataMT& run = data();
  run.isProcessAuth = command == kLexProcessAuth;
  common::log::function_scope fs_(command == kLexProcessAuth ? "Lex_ProcessAuth" : "Lex_Process");
  common::log::function_scope_guard guard_(fs_);
  TListVerifiedFields* verified = nullptr;
  workingList_.clear();
  // The working list stays until the next run, but the source fields its
  // values point at are the caller's, lent for this call only: however the
  // run ends, the kept list points at none of them.
  struct ForgetSources {
    LexFieldList& list;
    ~ForgetSources() {
      for (LexField& field : list)
        for (LexFieldValue& value : field.values) value.sourceField = nullptr;
    }
  } forget{workingList_};
  const int32_t result = runProcess(input, workingList_, &verified);
  if (result != 0) return result;
  if (output) {
    *output = nullptr;
    if (verified) {
      run.outputHolder->clear();
      run.outputHolder->AddContainer(results::rt::OCRLexicalAnalyze, verified, 8);
      // The text result reads the sources and the lexical container.
      common::container::RclHolder sources(input);
      sources.AddContainer(results::rt::OCRLexicalAnalyze, verified, 8);
      Lex::buildTextResult(*this, sources, workingList_, *run.outputHolder);
      *output = &run.outputHolder->list();
    }
  }
  if (outputText) {
    *outputText = nullptr;
    if (verified) {
      rapidjson::Document document;
      run.outputText = JsonValueToText(ListVerifiedFieldsToJson(*verified, document.GetAllocator()));
      *outputText = run.outputText.data();
    }
  }
  return 0;
}

int CLex::loadSubFields(const std::string& json) {
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  if (SubFieldsTable::Count() != 0) return lexresult::kDone;
  if (json.empty()) return lexresult::kMissingInput;
  bool loaded = false;
  try {
    loaded = LoadSubFieldsFromJsonText(json) == 0;
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    SubFieldsTable::Reset();
    return lexresult::kMissingInput;
  }
  SubFieldsTable::Complete();
  return lexresult::kDone;
}

void CLex::reset() {
  LexDataMT& run = data();
  run.resetResults();
  m_initfileLexJson.clear();
  run.reset();
  virtualFields.clear();
  initialised_ = false;
  config().clear();
  workingList_.clear();
}
