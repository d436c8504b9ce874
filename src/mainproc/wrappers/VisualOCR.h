// The visual OCR wrapper: the visual-zone processing library and the owner
// of six member wrappers (document-type recognition, binding, text
// recognition, lexical analysis, authenticity, barcodes). The page stages
// call it to determine the document type, bind the description, read the
// visual zone, barcodes and the magnetic stripe, run authenticity checks and
// lexical and expert analysis.
#pragma once

#include <array>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "mainproc/wrappers/MemberWrappers.h"
#include "mainproc/wrappers/RecPass.h"
#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

// The chosen document type: the first 60 bytes of a candidate record
// (document name pointer at 0, document ID at 8, ...). The processing
// thread writes it while the image fetch thread prepares the next shot
// from it, so every change and every copy taken for another thread goes
// through the record's lock.
struct TWorkCandidate {
  std::array<uint8_t, 60> bytes{};
  int32_t Id() const;
  void SetId(int32_t id);
  // Empty record with ID -1.
  void Clear();
  // Replaces the whole record with the 60 bytes at `record60`.
  void Assign(const void* record60);
  // The whole record as it stands, read under the lock.
  std::array<uint8_t, 60> Copy() const;

 private:
  mutable std::recursive_mutex mutex_;
};

class TVisualOCR : public lumtar::TSDKProcessingClass {
 public:
  TVisualOCR();
  ~TVisualOCR() override;

  // ---- Initialisation and document type ----
  bool Init() override;
  void Free(bool unload = true) override;
  void ResetResults() override;
  // Free(false): the per-document reset of the page pipeline.
  void ResetState() { Free(false); }
  // Determines the document type of the page (asking the host); true when
  // a document type was chosen.
  bool FindDocumentType(const TResultContainerList* images, bool mayDefer);
  // Publishes the chosen candidate and links children. True.
  bool FinalizeChosenDocument(bool linkChildren);
  // Custom document type from the host's key; true when chosen.
  bool GetDocInfoByKey(const TResultContainerList* images, const std::string& key);
  // A newly allocated child-documents record (TMainDocumentInfo with its
  // array, freed with FreeDocFilter) or null.
  void* BuildDocFilter(const std::string& key);
  static void FreeDocFilter(void* filter);
  // Binds the description to the page (command 1301) and stores the binding
  // results. False.
  bool BindDocument(const TResultContainerList* pageContainers);

  // ---- Page processing and transfer ----
  bool Process(const TResultContainerList* images, bool doText, bool doGraphics, bool force);
  using lumtar::TSDKProcessingClass::Process;
  void TransferResult(bool doText, bool doGraphics);
  void ClearPageResults();
  void ClearResultHolder() { ClearPageResults(); }
  // The last output container of the type from its page module (6 graphic
  // fields, 99 photo position, 17 text), or null; nothing unless `*output`
  // is null.
  TResultContainer* RunPageModule(common::container::RclHolder& holder, uint32_t resultType,
                                  TResultContainerList** output);

  // ---- Barcodes, magnetic stripe, authenticity, analysis ----
  void ProcessBarcodesList(const TResultContainerList* pageContainers);
  void ProcessBarcodes(common::container::RclHolder& holder);
  bool ProcessBarcodesFrame(const TResultContainerList* frameContainers, TResultContainerPointersList* output);
  // The live-frame form: `*output` points at the wrapper's list of the
  // results, valid until the next call.
  bool ProcessBarcodesFrame(const TResultContainerList* frameContainers, TResultContainerList** output);
  void TransferBarcodesResult();
  void ProcessMagStripe(const TResultContainer* payload);
  void TransferMagStripeResult();
  TResultContainer* RunAuthenticity(common::container::RclHolder& holder, uint32_t checks,
                                    TResultContainerList** output);
  void ProcessAuthenticity(const TResultContainerList* pageContainers);
  void ProcessAuthenticityComplex(const TResultContainerPointersList* documentContainers);
  bool HasComplexResult() const { return lastComplexAuthenticity != nullptr; }
  bool ProcessOCRAnalyze(const TResultContainerList* containers, int32_t pageIndex, const std::string& params);
  bool ProcessOCRAnalyzeFrame(const TResultContainerList* frameContainers, TResultContainerPointersList* output,
                              const std::string& params);
  // The live-frame form: `*output` points at the wrapper's list of the
  // results, valid until the next call.
  bool ProcessOCRAnalyzeFrame(const TResultContainerList* frameContainers, TResultContainerList** output,
                              const std::string& params);
  void TransferOCRAnalyzeResult();
  bool ProcessExpertAnalyze(const TResultContainerList* containers, const std::string& params);
  bool ProcessExpertAnalyze(const TResultContainerList* containers);
  void TransferExpertAnalyzeResult();

  // ---- Library information ----
  const std::string& DatabaseInfo() const { return databaseInfo_; }
  void SetDatabaseInfo(std::string text) { databaseInfo_ = std::move(text); }
  // The packed version of the database (0 when unknown).
  uint32_t GetDatabaseVersion() const;
  // Both log "function not available": the library has no date-format
  // setting.
  void SetLexDateFormat(const char* format);
  const char* GetLexDateFormat();
  // The capability mask while active, else 0.
  uint32_t FeatureWord() const { return active_ ? capabilityMask : 0; }

  // ---- Members ----
  lumtar::TRecPass recPass;
  lumtar::TBind bind;
  lumtar::TImSegger imSegger;
  TLexLib lex;
  TAuthenticityLib authenticity;
  TBarcodes barcodes;
  std::array<lumtar::TSDKProcessingClass*, 6> members{};

  uint32_t capabilityMask = 0;
  uint32_t authenticityMask = 0;
  TWorkCandidate chosen;
  // The candidates record (type 8) of the current page in the store, or null.
  void* candidates = nullptr;
  bool documentTypeChosen = false;
  // The last recognition answered 29: it found candidates while an image of
  // a light one of them needs was missing.
  bool handwrittenAnswer = false;
  // The document type was put off until that light is shot (the document
  // type stage then asks for more lights).
  bool needMoreLights = false;

  // Page-processing results (pointers into module output).
  void* graphicsResult = nullptr;
  void* textResult = nullptr;
  std::string fieldsSplitText;

  // Analysis results (pointers into module output).
  void* lastAuthenticity = nullptr;
  void* lastComplexAuthenticity = nullptr;
  void* lastLexical = nullptr;
  void* lastFrameLexical = nullptr;
  void* lastExpert = nullptr;

 private:
  void ClearAnalysisResults();
  bool RunLexical(common::container::RclHolder& holder, const std::string& params, TResultContainerList** output);

  std::string databaseInfo_;
  // The live-frame results handed out by the list forms.
  TResultContainerPointersList frameBarcodes_{0, nullptr, 0};
  TResultContainerPointersList frameLexical_{0, nullptr, 0};
  TResultContainerList frameBarcodesList_{0, nullptr};
  TResultContainerList frameLexicalList_{0, nullptr};
  std::vector<TResultContainer> frameBarcodesRecords_;
  std::vector<TResultContainer> frameLexicalRecords_;
};
