// One lexical run: the per-run data, the field-loading pipeline and the
// published verified field list.
#include <algorithm>
#include <cstring>

#include "common/log/function_scope.h"
#include "lex/CLex.h"
#include "lex/LexParams.h"
#include "lex/LexDateCorrections.h"
#include "lex/LexMergeSupport.h"
#include "lex/LexResultFields.h"
#include "lex/LexStopList.h"
#include "lex/LexTransliteration.h"
#include "lex/rules/LexGeneration.h"
#include "lex/run/LexCompare.h"
#include "lex/run/LexConversion.h"
#include "lex/run/LexMultiFields.h"
#include "results/rcl_holder.h"

namespace {

constexpr uint32_t kLexAnalysisDepthType = 76;

const char* const kStepNames[] = {
    "Lex::process::loadField::readDocumentParameters",
    "Lex::applyCustomExpiryExtension",
    "Lex::process::mergeFieldsFromContainer",
    "Lex::process::loadField::fieldsConvertion",
    "Lex::moveMrzExpiryToIssue",
    "Lex::completeBarcodeExpiryDay",
    "Lex::process::loadField::generateFields",
    "Lex::clearExpiryStatusByIssueDate",
    "Lex::extendExpiryByFiveYears",
    "Lex::process::loadField::checkRelations",
    "Lex::process::loadField::checkExtendedStopList",
    "Lex::correctExpiryOfIssueSeries",
    "Lex::process::loadField::checkMultiFields",
    "Lex::process::loadField::virtualFields",
    "Lex::process::loadField::compositeFields",
    "Lex::process::loadField::transliterateNonIcao",
    "Lex::process::loadField::splitNames",
    "Lex::process::loadField::splitFullNames",
    "Lex::parseRfidOptionalGroups",
    "Lex::mergeArabicScriptValues",
    "Lex::mergeNationalDateValues",
    "Lex::transliterateFields",
    "Lex::CheckerTextField::compareFields",
    "Lex::convertCase",
};

}  // namespace

const char* LexStepName(LexStep step) {
  const auto index = static_cast<size_t>(step);
  return index < std::size(kStepNames) ? kStepNames[index] : "";
}

void LexPipeline::runStep(LexStep step, LexRun& run) {
  switch (step) {
    case LexStep::ReadDocumentParameters:
      Lex::readDocumentParameters(run.holder, run.module.config(), run.module.data(), run.documentParameters);
      break;
    case LexStep::MergeFields:
      Lex::mergeFieldsFromContainer(run.module, &run.holder.list(), run.list, run.documentParameters, run.holder);
      break;
    case LexStep::FieldsConversion:
      Lex::process::loadField::fieldsConvertion::run(run.list, run.module.config(), run.module.data());
      break;
    case LexStep::CheckRelations:
      Lex::process::loadField::checkRelations(run.list, run.module.config());
      break;
    case LexStep::CheckMultiFields:
      Lex::process::loadField::checkMultiFields(run.module, run.holder, run.list);
      break;
    case LexStep::CompareFields:
      Lex::CheckerTextField::compareFields(run.module.data().comparisonMode, run.module.config(), run.module.data(),
                                           run.module.virtualFields, run.list);
      break;
    case LexStep::GenerateFields: {
      const std::vector<int32_t> missing = Lex::process::loadField::generateFields(
          run.list, run.holder, run.module.config(), run.module.data(), Lex::builtGenerationRules());
      if (!missing.empty()) {
        common::log::function_scope fs_("Lex::process::loadField::generateFields");
        fs_.log("{} generation rules are not available; their values are not made", missing.size());
      }
      break;
    }
    case LexStep::ExtendedStopList:
      Lex::process::loadField::checkExtendedStopList(run.module, run.list);
      break;
    case LexStep::VirtualFields:
      Lex::process::loadField::createResultVirtualFields(run.module, run.list);
      break;
    case LexStep::CompositeFields:
      Lex::process::loadField::assembleCompositeFields(run.module, run.holder, run.list);
      break;
    case LexStep::TransliterateNonIcao:
      Lex::process::loadField::transliterateNoICAO(run.module);
      break;
    case LexStep::SplitNames:
      Lex::process::loadField::splitNames(run.module);
      break;
    case LexStep::SplitFullNames:
      Lex::process::loadField::splitFullNames(run.module);
      break;
    case LexStep::ConvertCase:
      Lex::convertResultCase(run.module);
      break;
    case LexStep::ApplyCustomExpiryExtension:
      Lex::applyCustomExpiryExtension(run.module);
      break;
    case LexStep::MoveMrzExpiryToIssue:
      Lex::moveMrzExpiryToIssue(run.module, run.holder, run.list);
      break;
    case LexStep::CompleteBarcodeExpiryDay:
      Lex::completeBarcodeExpiryDay(run.module, run.holder, run.list);
      break;
    case LexStep::ClearExpiryStatusByIssueDate:
      Lex::clearExpiryStatusByIssueDate(run.module, run.holder, run.list);
      break;
    case LexStep::ExtendExpiryByFiveYears:
      Lex::extendExpiryByFiveYears(run.module, run.holder, run.list);
      break;
    case LexStep::CorrectExpiryOfIssueSeries:
      Lex::correctExpiryOfIssueSeries(run.module, run.holder, run.list);
      break;
    case LexStep::ChipOptionalGroups:
      Lex::parseChipOptionalData(run.module, &run.holder.list(), run.list);
      break;
    case LexStep::MergeArabicScriptValues:
    case LexStep::MergeNationalDateValues: {
      const TResultContainer* c = run.container;
      if (!c || !c->buffer) break;
      const auto& fields = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      if (fields.nFields < 1 || fields.nFields > 100) break;
      const int32_t kind = c->result_type == 26 ? 3 : static_cast<int32_t>(c->result_type);
      const int32_t page = static_cast<int32_t>(c->page_idx);
      if (step == LexStep::MergeArabicScriptValues)
        Lex::mergeArabicScriptValues(run.module, fields, run.list, kind, page);
      else
        Lex::mergeNationalDateValues(run.module, fields, run.list, kind, page);
      break;
    }
    case LexStep::TransliterateFields: {
      const Json::Value& p = run.documentParameters;
      const bool needCyrillic = p.isObject() && p["NeedCyrilicConv"].isBool() && p["NeedCyrilicConv"].asBool();
      Lex::transliterateFields(run.module, run.list, needCyrillic, run.holder);
      break;
    }
    default:
      // The rules of this step are not part of the module yet: the lists
      // stay as they are.
      break;
  }
}

int32_t CLex::runProcess(const TResultContainerList* input, LexFieldList& list, TListVerifiedFields** verified) {
  common::log::function_scope fs_("Lex::process");
  if (!isInit()) {
    fs_.log("!isInit()");
    return lexresult::kNotInitialised;
  }
  if (!input || !verified) {
    fs_.log("!inContainers || !ppVerifiedFields");
    return lexresult::kMissingInput;
  }
  LexDataMT& run = data();
  run.resetRunTables();
  // The translation file is looked for at most once per run.
  config().translateTablesRead = false;
  if (const TResultContainer* depth = TResultContainerList::Find(input, kLexAnalysisDepthType)) {
    // The depth is held in the pointer field itself.
    uint64_t raw = 0;
    std::memcpy(&raw, &depth->buffer, sizeof raw);
    Lex::setAnalysisDepth(run, static_cast<int32_t>(raw & 0xFFFFFFFFu));
  }
  run.resetResults();

  const std::set<int32_t> all = config().allSupportedContainerTypes;
  bool supported = false;
  for (uint32_t i = 0; i < input->Count && input->List; ++i)
    if (all.count(static_cast<int32_t>(input->List[i].result_type))) {
      supported = true;
      break;
    }
  if (!supported) {
    fs_.log("no supported lex containers");
    return 0;
  }

  common::container::RclHolder holder;
  Json::Value documentParameters;
  {
    common::log::function_scope load_("Lex::process::loadField");
    load_.log("Containers count: {}", input->Count);
    holder.addReferencesFromList(input);
    LexRun step{*this, list, holder, documentParameters};
    LexPipeline& steps = pipeline();
    steps.runStep(LexStep::ReadDocumentParameters, step);
    steps.runStep(LexStep::ApplyCustomExpiryExtension, step);
    steps.runStep(LexStep::MergeFields, step);
    for (LexStep s : {LexStep::FieldsConversion, LexStep::MoveMrzExpiryToIssue, LexStep::CompleteBarcodeExpiryDay,
                      LexStep::GenerateFields, LexStep::ClearExpiryStatusByIssueDate,
                      LexStep::ExtendExpiryByFiveYears})
      steps.runStep(s, step);
    if (run.comparisonMode == 2) run.lowProbabilityWords.clear();
    steps.runStep(LexStep::CheckRelations, step);
    list.erase(std::remove_if(list.begin(), list.end(), [](const LexField& f) { return f.values.empty(); }),
               list.end());
    for (LexStep s : {LexStep::ExtendedStopList, LexStep::CorrectExpiryOfIssueSeries, LexStep::CheckMultiFields,
                      LexStep::VirtualFields, LexStep::CompositeFields, LexStep::TransliterateNonIcao})
      steps.runStep(s, step);
    if (run.splitNames) steps.runStep(LexStep::SplitNames, step);
    steps.runStep(LexStep::SplitFullNames, step);
    steps.runStep(LexStep::CompareFields, step);
    if (run.convertCase != 0) steps.runStep(LexStep::ConvertCase, step);
  }
  run.customRules = Json::Value();

  if (run.mergedFields.Entries().empty()) {
    *verified = nullptr;
    return 0;
  }
  run.mergedFields.ToListVerifiedFields(run.verifiedFields, run.getDateFormat(false));
  *verified = &run.verifiedFields;
  return 0;
}
