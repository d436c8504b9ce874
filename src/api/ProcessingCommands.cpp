// The processing and result commands: start and stop processing, hand out
// the result lists, accept results made elsewhere (chip data, external
// containers) and run the analyses over the stored results.
#include <vector>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "api/ResultQueries.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/ContainerChecks.h"
#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"

namespace lumtar40 {

namespace {

constexpr int32_t kCancelControl = 35;
constexpr uint32_t kDocumentsInfoCapability = 0x10;
constexpr uint32_t kComplexAuthenticityCapability = 0x400;
constexpr uint32_t kExpertAnalysisCapability = 0x8000;
constexpr uint32_t kBarcodeAuthenticityMode = 0x10000;
constexpr int32_t kSealCheckType = 0x10000;
constexpr int32_t kSealElementType = 50;
constexpr int kBarcodeAuthenticityCommand = 1102;
constexpr uint32_t kWholeDocument = 255;

template <class T>
int32_t StoreOrInvalid(intptr_t address, T value) {
  if (address == 0) return err::InvalidParameter;
  *reinterpret_cast<T*>(address) = value;
  return err::NoError;
}

void EmptyHostImages() {
  std::lock_guard<std::mutex> lock(State().hostImagesMutex);
  State().hostImages.clear();
}

// Records of the stored results, borrowed, as a flat list for a module.
std::vector<TResultContainer> StoredRecords(Lumtar40& object, std::vector<const TResultContainer*>& refs) {
  std::vector<TResultContainer> records;
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    if (!list.List[i]) continue;
    refs.push_back(list.List[i]);
    records.push_back(*list.List[i]);
  }
  return records;
}

}  // namespace

void RecheckBarcodeAuthenticity(Lumtar40* object) {
  if (!object) return;
  std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
  std::vector<const TResultContainer*> refs;
  std::vector<TResultContainer> records = StoredRecords(*object, refs);
  if (!hasIdbBarcode(refs) || hasAuthCheckElementOfType(refs, kSealCheckType, kSealElementType) ||
      (Options().authenticityCheckMode & kBarcodeAuthenticityMode) == 0)
    return;
  TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
  TResultContainerList* output = nullptr;
  const std::string params = StoredProcessParams();
  common::modularity::ModuleOrchestrator::Instance().Call(kBarcodeAuthenticityCommand, &input,
                                                           params.empty() ? nullptr : params.c_str(), &output,
                                                           nullptr);
  if (!output || output->Count == 0 || !output->List) return;
  std::vector<const TResultContainer*> answer;
  for (uint32_t i = 0; i < output->Count; ++i) answer.push_back(&output->List[i]);
  if (!hasAuthCheckElementOfType(answer, kSealCheckType, kSealElementType)) return;
  // Each check joins the verdict of its own page, not the current one.
  for (const TResultContainer* c : answer)
    if (c->result_type == rtype::Authenticity) object->MergeAuthenticityOnOwnPage(c);
}

namespace commands {

int32_t Process(CommandCall& c) {
  EmptyHostImages();
  ResetRawImageResult(*c.object);
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  w.visualOcr.ClearResultHolder();
  // The barcode results of an earlier document are not read again.
  w.visualOcr.barcodes.Free(false);
  w.mrzReader.ClearLastResult();
  const int32_t result = c.object->Process(static_cast<uint32_t>(c.p));
  // The stored results and page images the host reads afterwards never keep
  // what the depersonalisation rules hide.
  w.depersonalizer.Apply();
  if (c.o != 0) {
    *reinterpret_cast<TResultContainerPointersList**>(c.o) = &c.object->Results();
    common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Info,
                                   "ZOMA_Command_Process - Lumtar40Impl->results count: {}",
                                   c.object->Results().Count);
  }
  return result;
}

int32_t ProcessImagesList(CommandCall& c) {
  if (c.p == 0 || c.o == 0) return err::InvalidParameter;
  EmptyHostImages();
  ResetRawImageResult(*c.object);
  const int32_t result = c.object->ProcessExternalImages(reinterpret_cast<const TResultContainerList*>(c.p), c.o);
  lumtar::Wrappers().depersonalizer.Apply();
  return result;
}

int32_t MakeSingleShot(CommandCall& c) {
  const int32_t result = c.object->MakeSingleShot(nullptr, static_cast<uint32_t>(c.p), c.o);
  lumtar::Wrappers().depersonalizer.Apply();
  return result;
}

int32_t ProcessCancel(CommandCall& c) {
  State().cancel = 1;
  if (c.object)
    for (auto& reader : c.object->Readers()) reader->ExecuteControlCommand(kCancelControl, nullptr);
  return err::NoError;
}

int32_t ClearResults(CommandCall& c) {
  Lumtar40& object = *c.object;
  for (auto& reader : object.Readers()) {
    std::lock_guard<std::recursive_mutex> lock(object.ImagesMutex());
    if (object.multiPageMode) {
      reader->currentImages.MoveTo(reader->previousImages, object.CurrentPage());
    } else {
      reader->currentImages.Clear();
      reader->previousImages.Clear();
    }
  }
  // The results go also when no reader is listed (results handed in by the
  // host), not only once per reader.
  if (!object.multiPageMode) {
    std::lock_guard<std::recursive_mutex> lock(object.ImagesMutex());
    object.SetCurrentPage(-1);
    object.SetPageState(false);
    object.FlushResultsList(false);
  }
  object.ResetForNewPage(true);
  object.SerialOutput().ForgetLastSent();
  return err::NoError;
}

int32_t StartNewDocument(CommandCall& c) {
  Lumtar40& object = *c.object;
  object.SetCurrentPage(-1);
  object.SetLastAssignedPage(-2);
  object.SetPageState(false);
  object.FlushResultsList(false);
  for (auto& reader : object.Readers()) {
    std::lock_guard<std::recursive_mutex> lock(object.ImagesMutex());
    reader->currentImages.Clear();
    reader->previousImages.Clear();
  }
  return err::NoError;
}

int32_t GetResultsList(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  Lumtar40& object = *c.object;
  {
    std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
    object.RebuildSafeResults();
  }
  *reinterpret_cast<TResultContainerPointersList**>(c.o) = &object.SafeResults();
  common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Info,
                                 "ZOMA_Command_Get_ResultsList - safeResults count: {}", object.SafeResults().Count);
  return err::NoError;
}

int32_t GetImageResultsList(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  *reinterpret_cast<TResultContainerPointersList**>(c.o) = &c.object->ImageResults();
  common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Info,
                                 "ZOMA_Command_Get_ImageResultsList - imageResults count: {}",
                                 c.object->ImageResults().Count);
  return err::NoError;
}

int32_t AddExternalContainers(CommandCall& c) {
  const auto* list = reinterpret_cast<const TResultContainerList*>(c.p);
  if (!list) return err::InvalidParameter;
  if (list->Count == 0 || !list->List || !c.object) return err::NoError;
  c.object->RemoveResultsOfType(rtype::Images);
  for (uint32_t i = 0; i < list->Count; ++i) c.object->AddExternalResult(&list->List[i]);
  return err::NoError;
}

int32_t SetRfidData(CommandCall& c) {
  const auto* list = reinterpret_cast<const TResultContainerList*>(c.o);
  if (!list || list->Count == 0 || !list->List || !c.object) return err::NoError;
  for (uint32_t type : kChipResultTypes) c.object->RemoveResultsOfType(type);
  c.object->RemoveResultsOfType(rtype::Images);
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& container = list->List[i];
    if (!IsChipResultType(container.result_type)) continue;
    c.object->AddHostResult(&container);
    c.object->TravelData().SendResult(&container);
  }
  return err::NoError;
}

int32_t SetPrivateReCheckMrz(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  *reinterpret_cast<TResultContainer**>(c.o) =
      lumtar::Wrappers().mrzReader.ReCheckMRZ(reinterpret_cast<const TResultContainer*>(c.p));
  return err::NoError;
}

int32_t GetDocumentsInfoList(CommandCall&) {
  return (State().capabilities & kDocumentsInfoCapability) && lumtar::Wrappers().visualOcr.IsActive()
             ? err::NoError
             : err::NotOffered;
}

int32_t ExpertAnalyze(CommandCall& c) {
  if ((State().capabilities & kExpertAnalysisCapability) == 0) return err::NotOffered;
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  TVisualOCR& ocr = w.visualOcr;
  // Borrowed inputs: the MRZ reader's last text and print-quality results,
  // the visual-zone text when it holds fields, the barcode texts of the last
  // read and the extra chip inputs the host passed.
  auto view = [](uint32_t type, const void* buffer, uint32_t length) {
    TResultContainer record{};
    record.result_type = type;
    record.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    record.buf_length = length;
    return record;
  };
  std::vector<TResultContainer> input;
  if (const TResultContainer* mrz = w.mrzReader.lastResult) input.push_back(*mrz);
  if (const TResultContainer* quality = w.mrzReader.lastQuality) input.push_back(*quality);
  const auto* text = static_cast<const TDocVisualExtendedInfo*>(ocr.textResult);
  if (text && text->nFields > 0) input.push_back(view(rtype::Visual_OCR_Extended, ocr.textResult, 12));
  for (const void* record : ocr.barcodes.textRecords) input.push_back(view(rtype::BarCodes_TextData, record, 12));
  if (c.p != 0) input.push_back(view(102, reinterpret_cast<const void*>(c.p), 0));
  if (c.o != 0) input.push_back(view(104, reinterpret_cast<const void*>(c.o), 0));
  TResultContainerList list{static_cast<uint32_t>(input.size()), input.data()};
  // The lexical result goes on the current page, as the lexical-analysis
  // command puts it: on page 0 the result query would not find it while the
  // page is not yet assigned.
  const int32_t page = c.object ? c.object->CurrentPage() : 0;
  if (!ocr.ProcessOCRAnalyze(&list, page, StoredProcessParams())) return err::Failed;
  // The expert analysis also weighs the authenticity result of the page.
  if (ocr.lastAuthenticity) {
    input.push_back(view(rtype::Authenticity, ocr.lastAuthenticity, 12));
    list = TResultContainerList{static_cast<uint32_t>(input.size()), input.data()};
  }
  if (!ocr.ProcessExpertAnalyze(&list)) return err::Failed;
  ocr.TransferExpertAnalyzeResult();
  return err::NoError;
}

int32_t ComplexAuthenticityCheck(CommandCall& c) {
  // Without the lock _Free may have let the main object go already.
  if (!c.object) return err::NotInitialized;
  if ((State().capabilities & kComplexAuthenticityCapability) == 0) return err::NotOffered;
  Lumtar40& object = *c.object;
  TVisualOCR& ocr = lumtar::Wrappers().visualOcr;
  TResultContainer* complex = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
    ocr.ProcessAuthenticityComplex(&object.Results());
    const TResultContainerPointersList& list = object.Results();
    for (uint32_t i = 0; list.List && i < list.Count && !complex; ++i)
      if (list.List[i] && list.List[i]->result_type == rtype::Authenticity &&
          list.List[i]->list_idx == kWholeDocument)
        complex = list.List[i];
  }
  if (ocr.HasComplexResult()) {
    TAVRIN_FUNCTION_SCOPE_NAMED("TVisualOCR::TransferAuthenticityComplexResult");
    fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX: ----> TransferResult() --- start");
    object.ResultReceivingFunction(complex, nullptr, nullptr);
    fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX: ----> TransferResult() --- end");
  }
  return err::NoError;
}

int32_t GetDatabaseInfo(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  TAVRIN_FUNCTION_SCOPE_NAMED("GetDatabaseInfo()");
  TVisualOCR& ocr = lumtar::Wrappers().visualOcr;
  const char* text = nullptr;
  if (ocr.IsActive()) {
    fs_.log("VisualOCR is loaded");
    if (!ocr.DatabaseInfo().empty()) text = ocr.DatabaseInfo().c_str();
  } else {
    fs_.log(common::log::level::Warning, "VisualOCR is not loaded");
  }
  *reinterpret_cast<const char**>(c.o) = text;
  return err::NoError;
}

int32_t GetDatabaseVersion(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  if (c.o == 0) return err::InvalidParameter;
  return StoreOrInvalid(c.o, static_cast<int32_t>(c.object->GetDatabaseVersion()));
}

int32_t GetDatabaseId(CommandCall& c) { return StoreOrInvalid(c.o, int32_t{0}); }

}  // namespace commands
}  // namespace lumtar40
