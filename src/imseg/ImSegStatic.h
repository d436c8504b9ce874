// The process-wide data of the text recognition engine: the line-analysis
// tunables, the switches of the engine settings ("ImSeg.ini", a JSON text),
// the per-request switches and field filters, the symbol tables and the Bidi
// settings. One instance per process; a full initialisation reads the
// settings into it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/files/SlashPath.h"
#include "imseg/BidiSettings.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/NetLoader.h"
#include "imseg/SymbolTables.h"

struct TResultContainerList;

class ImSegStatic {
 public:
  ImSegStatic();
  ImSegStatic(const ImSegStatic&) = delete;
  ImSegStatic& operator=(const ImSegStatic&) = delete;

  // Without `release` the process-wide instance, made on first use; with it
  // the instance is destroyed and null returned (the next use makes a fresh
  // one). Creation and destruction are serialised.
  static ImSegStatic* instance(bool release = false);

  // Reads the engine settings into the object and builds the symbol tables;
  // 0 on success and at once when already initialised, else the failing
  // step's result. The settings are the process-wide document
  // (`settingsDocument`).
  int32_t fullInit();
  // Reads "DNNBCT.json" into the Bidi settings; their `ready` flag tells the
  // outcome.
  void loadBidiAlgorithmSettings();
  // The tunables of "LineAnalyzeFirst", "StringsAnalyze",
  // "TextStructManager" and "ImSeg"; a value of -1, a missing one or one of
  // the wrong type keeps the present value (the last is logged).
  void readAnalysisSettings(const Json::Value& settings);
  // Restores the per-request switches and the field filters.
  void resetRequestState();

  // The engine settings document: the content of "ImSeg.ini", kept for the
  // process (a fresh instance keeps it).
  static Json::Value& settingsDocument();
  // Whether "ImSeg.ini" has been read into the document: a document that
  // only holds what a request wrote (the white-image switch) is still read.
  static bool& settingsFileRead();
  // Reads "ImSeg.ini" into the document when it is empty; 0 when the document
  // holds settings afterwards, 1 (logged, document left empty) when the file
  // is missing or is no JSON object.
  static int32_t loadSettingsDocument(const TResultContainerList* list);

  // Line analysis.
  float noiseLower = 0.4f;
  float noiseUpper = 0.1f;
  int32_t stopHistogram = 150;
  int32_t diff_Centers_FontS = 20;
  int32_t threshLineH = 10;
  int32_t maxAngle = 3;
  int32_t weightTolerance = 50;
  int32_t weightMargin = 50;
  float heightRangeDefault = 1.3f;
  float heightRangeVarHeight1 = 1.15f;
  float heightRangeWide = 3.0f;
  float heightWindowFactor = 0.2f;
  float heightRangeFactor = 1.0f;
  // Strings and text structure.
  int32_t minSpace = 3;
  int32_t threshMinSymbolPr = 80;
  int32_t threshDiffProb = 4;
  int32_t dinRange = 1;

  imseg::SymbolsIndexMap tables;
  // Points at `tables` once a full initialisation has succeeded.
  const imseg::SymbolsIndexMap* symbolInfo = nullptr;

  uint8_t reservedFieldFlag = 0;
  int32_t BestSymbolH = 35;
  SlashPath debugPath;
  int32_t saveDebugInfo = 0;
  uint8_t saveLinesDetections = 0;
  std::vector<int32_t> removeResultByLcid;
  uint8_t saveOriginalFieldImage = 0;
  imseg::BidiSettings bidiSettings;
  Json::Value unicodesSettings;
  Json::Value lcidsSettings;

  // Per request.
  uint8_t matchTextFieldMask = 1;
  uint8_t checkRequiredTextFields = 0;
  uint8_t updateOCRValidityByGlare = 0;
  uint8_t disablePerforationOCR = 0;
  int32_t transId = 0;
  Json::Value customRestoredEtalons;

  // The description parser's filters.
  struct FieldFilters {
    std::vector<int32_t> fieldTypesFilter;
    std::vector<int32_t> lcidFilter;
    std::vector<int32_t> lcidIgnoreFilter;
    int32_t numberFilter = -1;
    int32_t statusFilter = 0xffff;
    uint8_t withMLI = 0;
    uint8_t securityFields = 1;
  } filters;

  uint8_t initialised = 0;

  // The recognisers and detectors by key, and the loader that fills them
  // (declared after the facade, so that its workers are joined first).
  imseg::FacadeDNNOCR facade;
  std::unique_ptr<imseg::NetLoader> loader;
  // The document being read (list processing sets it per page).
  int32_t currentDocumentId = 0;

 private:
  // Step 5 of the full initialisation: the debug folder.
  void prepareDebugFolder(const Json::Value& main);

  std::mutex initMutex_;
};
