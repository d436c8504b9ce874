// Early answers of the Process scenario, before the page pipeline runs on
// the light groups: the MRZ read from the first frame of the shot, the MRZ
// read from the first infrared frames, and a boarding pass read from one
// white frame (its barcode and lexical results handed over with their XML).
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "api/ResultText.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "api/ProcessingOptions.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/xml/xml_serializer.h"

namespace {

namespace rtype = lumtar40::rtype;

constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kMrzDetector = 87;

// A copy of a scanned record (the picture and the raw frame, its 8-bit
// bitmap) whose state is the given one.
std::unique_ptr<TScannedImage> CopyRecord(const TScannedImage& source, uint32_t state) {
  auto copy = std::make_unique<TScannedImage>();
  copy->light = source.light;
  copy->page = source.page;
  copy->listIndex = source.listIndex;
  copy->word = source.word;
  copy->gain = source.gain;
  copy->orientation = source.orientation;
  copy->flags = state;
  copy->rawFrame = source.rawFrame;
  if (source.image.header) copy->image.Assign(const_cast<TDib*>(&source.image));
  if (source.image8.header) copy->image8.Assign(const_cast<TDib*>(&source.image8));
  return copy;
}

}  // namespace

std::optional<bool> Lumtar40::FirstImageMrz() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  fs_.log("processing first image MRZ");
  TReaderDevice* reader = currentReader_;
  if (!reader || reader->IsModelGroupM()) return std::nullopt;
  std::unique_ptr<TScannedImage> first;
  std::unique_ptr<TScannedImage> off;
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    auto& items = reader->currentImages.items;
    if (items.empty() || !items[0]) return std::nullopt;
    const auto state = static_cast<uint32_t>(reader->preProcessedLights);
    first = CopyRecord(*items[0], state);
    if (items.size() > 1 && items[1] && items[1]->light == 0) off = CopyRecord(*items[1], state);
  }
  // Whether the subtraction wrote the first frame's picture: the frame then
  // holds the picture without its ambient light, and the preparation does
  // not demosaic the raw frame over it again (it only flips it and sets its
  // state), so the MRZ is read on the subtracted picture. Without a written
  // picture (no calibration, a module error) the frame is prepared from its
  // raw frame as any other.
  bool subtracted = false;
  if (off) {
    fs_.log("Making IR_Top from IR_Top and OFF");
    lumtar::Wrappers().color.ImgSubtraction(first.get(), off.get(), true, &subtracted);
    fs_.log("Making IR_Top - end");
    off.reset();
  }
  // A frame that cannot be prepared is not read.
  if (!PrepareOneScannedImage(first.get(), subtracted)) return std::nullopt;
  lumtar::PageList list;
  list.AddImage(first->light, first->image, -1);
  fs_.log("Single IR frame processing: MRZ detecting...");
  AddVideoDetectionResult(list, true);
  TResultContainerPointersList quick{0, nullptr, 0};
  const bool found = DoQuickMrz(list.Flat(), &quick, true, true);
  for (uint32_t i = 0; quick.List && i < quick.Count; ++i) {
    const TResultContainer* c = quick.List[i];
    if (!c || c->result_type != rtype::MRZ_OCR_Extended || !c->buffer) continue;
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    // The field values are personal data and stay out of the log.
    if (info->pArrayFields) fs_.log("First frame MRZ/CAN: got {} fields", info->nFields);
    break;
  }
  lumtar40::FreeAll(quick);
  return found;
}

bool Lumtar40::FirstIrFrameMrz() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  TReaderDevice* reader = currentReader_;
  if (!reader) return false;
  TResultContainerPointersList ready{0, nullptr, 0};
  TResultContainerPointersList quick{0, nullptr, 0};
  bool found = false;
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    reader->currentImages.AddReadyPageImages(ready, UINT32_MAX, currentPage_);
    lumtar::PageList list;
    for (uint32_t i = 0; ready.List && i < ready.Count; ++i) list.AddReference(ready.List[i]);
    fs_.log("First IR frame processing: MRZ detecting...");
    // The document's position on the live video guides the MRZ reading;
    // without a ready frame there is nothing to read, and the detector is
    // not run on the position alone.
    if (!list.Empty()) AddVideoDetectionResult(list, true);
    found = !list.Empty() && DoQuickMrz(list.Flat(), &quick, true, false);
  }
  for (uint32_t i = 0; quick.List && i < quick.Count; ++i) {
    TResultContainer* c = quick.List[i];
    if (!c || (c->result_type != rtype::MRZ_OCR_Extended && c->result_type != kMrzPosition &&
               c->result_type != kMrzDetector))
      continue;
    RemoveResultsOfTypeAndPage(c->result_type, currentPage_);
    AddResult(c, true);
  }
  lumtar40::FreeAll(quick);
  ready.Clear();
  return found;
}

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarCodesText = 18;
constexpr uint32_t kBarCodesImage = 19;
constexpr uint32_t kLexicalAnalysis = 15;
constexpr uint32_t kText = 36;
constexpr uint32_t kLexicalDepth = 76;
constexpr uint32_t kWhiteFull = 6;
constexpr uint32_t kWhiteFront = 0x800000;
constexpr uint32_t kLexicalInputTypes[] = {3, 7, 8, 9, 17, 18, 26};

// A boarding pass names its airports or its flight.
bool HasFlightFields(const TResultContainer* lexical) {
  if (!lexical || !lexical->buffer) return false;
  const auto* list = reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
  for (uint32_t i = 0; list->pFieldMaps && i < list->Count; ++i) {
    const uint16_t type = list->pFieldMaps[i].wFieldType;
    if (type == 353 || type == 354 || type == 355) return true;
  }
  return false;
}

}  // namespace

bool Lumtar40::QuickBoardingPassFrame(int32_t& shot) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  TReaderDevice* reader = currentReader_;
  if (!reader) return false;
  const std::vector<uint32_t> lights{(reader->lightMask & 0x6) ? kWhiteFull : kWhiteFront};
  // Shot outside the images mutex: the reader's callbacks fill the list.
  shot = reader->AcquireImages(0, lights, 1, 0);
  fs_.log("Single WHITE frame processing: got one image");
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    if (reader->currentImages.Empty()) return false;
  }
  if (reader->ProcessAquiredImages(false, false, false) != 0) return false;
  lumtar::PageList list;
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    if (reader->currentImages.items.empty() || !reader->currentImages.items[0]) return false;
    TScannedImage& frame = *reader->currentImages.items[0];
    TResultContainer* image = list.AddImage(frame.light, frame.image, -1);
    if (image) image->list_idx = static_cast<uint32_t>(-1);
  }
  fs_.log("Single WHITE frame processing: barcodes detecting...");
  lumtar::Wrappers().visualOcr.ProcessBarcodesList(list.Flat());
  bool boardingPass = false;
  // The XML forms of the stored results go with them to the host.
  std::optional<XmlSerializerInternalUnsafe> serializer;
  const auto makeXml = [this, &serializer](uint32_t type) {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    if (TResultContainer* c = FindResultByTypeAndPage(type, currentPage_))
      serializer->MakeXml(c, &c->XML_buffer, &c->XML_length, c->page_idx);
  };
  if (FindResultByTypeAndPage(kBarCodes, currentPage_)) {
    serializer.emplace();
    lumtar40::SetTransactionData(*this, *serializer);
    serializer->SetImageFormat(lumtar40::ImageFormats().Active());
    for (uint32_t type : {kBarCodes, kBarCodesText, kBarCodesImage}) makeXml(type);
    std::lock_guard<std::recursive_mutex> lexical(lexMutex_);
    lumtar::PageList input;
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
        const TResultContainer* c = results_.List[i];
        if (!c || c->page_idx != static_cast<uint32_t>(currentPage_)) continue;
        for (uint32_t type : kLexicalInputTypes)
          if (c->result_type == type) input.AddReference(c);
      }
    }
    const int32_t depth = lumtar40::Options().lexAnalysisDepth.load();
    if (depth != 0) input.AddValue(kLexicalDepth, static_cast<uint32_t>(depth), 0);
    try {
      fs_.log("Single WHITE frame processing: LEX...");
      // The host's stored settings steer the analysis as in every other
      // lexical analysis of the object.
      if (lumtar::Wrappers().visualOcr.ProcessOCRAnalyze(input.Flat(), -1, lumtar40::StoredProcessParams())) {
        fs_.log("Single WHITE frame processing: LEX done");
        if (const TResultContainer* found = FindResultByTypeAndPage(kLexicalAnalysis, currentPage_)) {
          fs_.log("Single WHITE frame processing: LEX XML...");
          makeXml(kLexicalAnalysis);
          fs_.log("Single WHITE frame processing: LEX XML done");
          boardingPass = HasFlightFields(found);
        }
      }
    } catch (...) {
      fs_.log(common::log::level::Error, "Single WHITE frame processing: LEX processing failed");
    }
  }
  if (boardingPass) {
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      lumtar40::KeepPage(results_, currentPage_);
    }
    for (uint32_t type : {kBarCodes, kBarCodesText, kBarCodesImage, kLexicalAnalysis, kText})
      if (const TResultContainer* c = FindResultByTypeAndPage(type, currentPage_)) ResultReceivingFunction(c, nullptr, nullptr);
    serializer.reset();
    return true;
  }
  serializer.reset();
  // Not a boarding pass: the page is shot again by the light groups.
  list.Clear();
  RemoveResultsOfPage(currentPage_);
  std::lock_guard<std::recursive_mutex> images(imagesMutex_);
  reader->currentImages.Clear();
  return false;
}
