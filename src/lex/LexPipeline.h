// The steps of one lexical run in their fixed order. The run calls every
// step through LexPipeline::runStep, so the order is one list and a test can
// watch it; a step whose rules are not part of the module yet changes
// nothing.
#pragma once

#include <cstdint>

#include <json/value.h>

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

enum class LexStep : int32_t {
  // Lex::process::loadField
  ReadDocumentParameters,
  ApplyCustomExpiryExtension,
  MergeFields,
  FieldsConversion,
  MoveMrzExpiryToIssue,
  CompleteBarcodeExpiryDay,
  GenerateFields,
  ClearExpiryStatusByIssueDate,
  ExtendExpiryByFiveYears,
  CheckRelations,
  ExtendedStopList,
  CorrectExpiryOfIssueSeries,
  CheckMultiFields,
  VirtualFields,
  CompositeFields,
  TransliterateNonIcao,
  SplitNames,
  SplitFullNames,
  // inside the merge, after every container
  ChipOptionalGroups,
  MergeArabicScriptValues,
  MergeNationalDateValues,
  TransliterateFields,
  // Lex::process, after loadField
  CompareFields,
  ConvertCase,
};

// The name of the step as its log scope writes it.
const char* LexStepName(LexStep step);

// What one step works on.
struct LexRun {
  CLex& module;
  LexFieldList& list;
  common::container::RclHolder& holder;
  Json::Value& documentParameters;
  // The container a per-source step works on (null for the others).
  const TResultContainer* container = nullptr;
};

class LexPipeline {
 public:
  virtual ~LexPipeline() = default;
  // Runs the step; the document parameters and the merge are the module's
  // own, the other steps change nothing here.
  virtual void runStep(LexStep step, LexRun& run);
};
