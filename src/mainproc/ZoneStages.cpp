// What the page shows once its type is known: barcodes, visual-zone text,
// graphic fields, registration stamps, image quality and authenticity.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <string>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/visual_field_records.h"
#include "results/record_memory.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

constexpr int kFindRegistrationStamp = 526;
// Used both to cut out a registration stamp and, with a frame around the whole image, to prepare
// the quality checks.
constexpr int kCropRotate = 512;
constexpr int kDocumentDescription = 2700;
constexpr int kFocusCheck = 107;
constexpr int kGlareCheck = 108;
constexpr int32_t kStampField = 211;
constexpr int32_t kStampDocumentId = 353160962;
constexpr int32_t kFixedDocumentId = 1516953740;
constexpr const char* kStampDocumentName = "Russian Federation - Registration Stamp #1";

uint32_t Mask() { return lumtar40::State().processingFlags; }

// Adds the first container of the page of each type.
void AddFirstOfTypes(Lumtar40& object, lumtar::PageList& list, std::initializer_list<uint32_t> types) {
  for (uint32_t type : types)
    if (const TResultContainer* c = object.FindResultByType(type)) list.AddReference(c);
}

// Adds every container of the types: of every page when the current page
// is numbered, else of the current page.
void AddAllOfTypes(Lumtar40& object, lumtar::PageList& list, std::initializer_list<uint32_t> types, bool anyPage) {
  // One lock covers all the types, so the list is gathered from a single state of the store.
  // Entries are grouped in the order of the types given.
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  TResultContainerPointersList& store = object.Results();
  for (uint32_t type : types)
    for (uint32_t i = 0; store.List && i < store.Count; ++i) {
      const TResultContainer* c = store.List[i];
      if (c && c->result_type == type && (anyPage || static_cast<int32_t>(c->page_idx) == object.CurrentPage()))
        list.AddReference(c);
    }
}

// Tells whether one of the images can serve the wanted light, exactly or through a substitute. The
// substitution isn't symmetric: a wanted light 2 is met by an image of light 6, but a wanted 6
// isn't met by an image of light 2. An empty list matches nothing.
bool LightMatched(uint32_t light, const lumtar::PageList& images) {
  for (TResultContainer* c : images.FindAll(rt::RawImage)) {
    const uint32_t l = c->light;
    if (l == light) return true;
    if (light == 0x1000000 && (l == 24 || l == 0x2000000u)) return true;  // IR_Full or White_Gray
    if (light == 0x800000 && l == 6) return true;
    if ((light & 0x6) && (l == 6 || l == 0x800000)) return true;
    if ((light & 0x18) && (l == 24 || l == 0x1000000)) return true;
  }
  return false;
}

std::string Upper(const char* text) {
  std::string s = text ? text : "";
  // The cast to unsigned char is required, because toupper is undefined for negative values other
  // than EOF, and document names may hold bytes above 127.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

int32_t Lumtar40::DoBarcode(bool whiteOnly, bool deliver) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoBarcode");
  lumtar::PageList list;
  AddPageImages(*this, list);
  // A single image is kept whatever its light, so a page with just one image still gets its
  // barcodes searched. With several images, only lights 6 and 0x800000 stay.
  if (whiteOnly && list.Count() > 1) {
    list.RemoveIf([](const TResultContainer& c) { return c.light != 6 && c.light != 0x800000; });
    for (size_t i = 0; i < list.Count(); ++i) list.At(i)->list_idx = 0xFFFFFFFFu;
  }
  // In the wider mode, what is known about the document goes along, copied under page 0 instead of
  // its own page.
  if (!whiteOnly)
    for (uint32_t type : {rt::Candidates, rt::ChosenCandidate, rt::DocumentPosition, rt::DocumentJson,
                          rt::DocumentJsonDesc, rt::BindResult, rt::BindLayers})
      if (const TResultContainer* c = FindResultByType(type)) list.AddCopy(c, 0);
  calls::ProcessBarcodes(list);
  if (deliver) calls::TransferBarcodesResult();
  AddEmptyResult(rt::BarCodes);
  return 0;
}

// Reads the visual zone once a type is chosen. Returns 64 before any recognition if full is set
// and a light the candidate requires has no match among the page images; without full, it works
// with what is there.
int32_t Lumtar40::DoVisualOcr(bool full) {
  TAVRIN_FUNCTION_SCOPE_NAMED("DoVisualOcr()");
  fs_.log("begin");
  lumtar::PageList list;
  AddPageImages(*this, list);
  if (HasResultType(rt::ChosenCandidate)) {
    std::vector<uint32_t> lights;
    lumtar::ProcessLightsFromFlags(calls::WorkCandidate().NecessaryLights, lights, currentReader_);
    for (uint32_t light : lights)
      if (!LightMatched(light, list) && full) return 64;
  }
  AddFirstOfTypes(*this, list, {rt::Candidates, rt::ChosenCandidate, rt::BindResult, rt::DocumentJson,
                                rt::DocumentJsonDesc, rt::DocFormat, rt::InputImageQuality});
  AddAllOfTypes(*this, list, {rt::MrzQuality, rt::Mrz, rt::MagStripeText, rt::BarcodeText}, currentPage_ != -1);
  // Declared outside the block below because the container's buffer points to it, and the list is
  // used by ProcessPage after that block has ended.
  TRequiredOcrFields required{};
  if (const TRequiredOcrFields* fields = RequiredOcrFields()) {
    required = *fields;
    TResultContainer c{};
    c.result_type = rt::RequiredOcrFields;
    c.buf_length = 12;
    c.buffer = reinterpret_cast<uint8_t*>(&required);
    c.page_idx = static_cast<uint32_t>(currentPage_);
    list.AddReference(&c);
  }
  if (calls::WorkCandidateValid()) calls::ProcessPage(list, 1, 0, 0);
  // For this reader group an unsuccessful MRZ read leads to a run with a fixed document type. The
  // ID and the valid mark must be set before ProcessPage, which then runs for that type, possibly
  // as the second run in this call. Pending results are flushed and indexed to page 0 first.
  if (currentReader_ && currentReader_->IsModelGroupM() && !calls::MrzLastReadSucceeded()) {
    calls::SetWorkCandidateId(kFixedDocumentId);
    calls::SetWorkCandidateValid(true);
    FlushResultsList(true);
    UpdateCurrentResultIndexes(0, false);
    calls::ProcessPage(list, 1, 0, 0);
  }
  // The flag governs only the delivery of the text; recognition above has run regardless.
  if (Mask() & mask::VisualZone) calls::TransferTextResult(1, 0);
  AddEmptyResult(rt::VisualText);
  return 0;
}

int32_t Lumtar40::DoVisualGraphics() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoVisualGraphics");
  fs_.log("begin");
  lumtar::PageList list;
  AddPageImages(*this, list);
  AddFirstOfTypes(*this, list, {rt::Candidates, rt::ChosenCandidate, rt::DocumentJsonDesc, rt::BindResult,
                                rt::BindLayers, rt::DocFormat, rt::DocumentPosition, rt::FaceDetection,
                                rt::InputImageQuality});
  AddAllOfTypes(*this, list, {rt::MrzQuality, rt::Mrz, rt::MagStripeText, rt::BarcodeText}, currentPage_ != -1);
  // Old graphics of the page are removed first, so a repeated run doesn't leave two sets.
  RemoveResultsOfTypeAndPage(rt::Graphics, currentPage_);
  // The same call as for text, with the second switch on in place of the first.
  calls::ProcessPage(list, 0, 1, 0);
  if (void* graphics = calls::GraphicsResult()) StoreRecord(*this, rt::Graphics, graphics, 12);
  if (const TResultContainer* c = FindResultByType(rt::Graphics); HasData(c)) ResultReceivingFunction(c, nullptr, nullptr);
  return 0;
}

// Looks for a registration stamp on a page that shows nothing else, cuts it out, stores it as a
// graphic field and reads its text under a fixed document type. The early returns give 0, so a
// page without a stamp is no error.
int32_t Lumtar40::DoCropStamp() {
  if (!lumtar40::LibOptions().cropStamps) return 0;
  TAVRIN_FUNCTION_SCOPE_NAMED("DoCropStamp()");
  fs_.log("begin");
  // A chosen type must have both RUSSIAN and PAGE in its name, in any letter case. With no chosen
  // type the search goes on.
  if (const TResultContainer* chosen = FindResultByType(rt::ChosenCandidate); HasData(chosen)) {
    const std::string name = Upper(reinterpret_cast<const TOneCandidate*>(chosen->buffer)->DocumentName);
    if (name.find("RUSSIAN") == std::string::npos || name.find("PAGE") == std::string::npos) return 0;
  }
  // Any of these results on hand ends the search for a stamp.
  for (uint32_t type : {rt::FaceDetection, rt::Mrz, rt::VisualText, rt::Graphics, rt::BarCodes})
    if (HasResultType(type)) return 0;
  // Works on copies, because cropping below changes the images in holder while later stages still
  // use those of the page.
  lumtar::PageList holder;
  {
    lumtar::PageList images;
    AddPageImages(*this, images);
    for (TResultContainer* c : images.FindAll(rt::RawImage)) holder.AddCopy(c, currentPage_);
  }
  const std::string params = ProcessParams();
  TDocumentPosition stamp{};
  bool haveStamp = false;
  {
    TAVRIN_FUNCTION_SCOPE_NAMED("TDocBoundLocator::FindRegStamp");
    TResultContainerList* output = nullptr;
    if (calls::BoundsCommand(kFindRegistrationStamp, holder, params, &output) == 0 && output) {
      // The loop doesn't stop at the first position, so with several of them the last one is used.
      for (uint32_t i = 0; output->List && i < output->Count; ++i) {
        TResultContainer& c = output->List[i];
        if (c.result_type != rt::DocumentPosition || !c.buffer) continue;
        c.page_idx = static_cast<uint32_t>(currentPage_);
        const auto& p = *reinterpret_cast<const TDocumentPosition*>(c.buffer);
        fs_.log("index = {}, format = {}, lefttop = {}:{}, rightbottom = {}:{}, angle = {}", c.list_idx, p.docFormat,
                p.LeftTop.x, p.LeftTop.y, p.RightBottom.x, p.RightBottom.y, p.Angle);
        stamp = p;
        haveStamp = true;
      }
    }
  }
  if (!haveStamp || stamp.docFormat != 0) return 0;
  // The position found is the input for the crop, so it has to be in holder before the flat list
  // is built.
  holder.AddRecord(rt::DocumentPosition, &stamp, sizeof(stamp), 0);
  bool cropped = false;
  {
    TAVRIN_FUNCTION_SCOPE_NAMED("TDocBoundLocator::CropRotateDocument");
    fs_.log("begin");
    if (!calls::BoundsActive()) {
      fs_.log(common::log::level::Error, "failed: not active");
    } else {
      const TResultContainerList* flat = holder.Flat();
      cropped = lumtar::Wrappers().bounds.Process(kCropRotate, flat, params.c_str(), nullptr, nullptr) == 0;
      // The module works on the flat list; this brings its changes back into holder. Without it
      // the steps below would see the uncropped images.
      holder.SyncFromFlat();
    }
  }
  if (!cropped) return 0;
  // The position describes the image before cropping and no longer fits.
  holder.RemoveType(rt::DocumentPosition);
  for (TResultContainer* c : holder.FindAll(rt::RawImage)) {
    if ((c->light != 6 && c->light != 0x800000) || !c->buffer) continue;
    // Each matching image gives a graphics record of its own. The field is released straight after
    // StoreRecord, so the stored record can't rely on this memory.
    TDocGraphicField* field = results::NewArray<TDocGraphicField>(1);
    field->FieldType = kStampField;
    std::strncpy(field->FieldName, "Stamp", sizeof(field->FieldName) - 1);
    field->image = *reinterpret_cast<const TRawImageContainer*>(c->buffer);
    TDocGraphicsInfo info{1, field};
    StoreRecord(*this, rt::Graphics, &info, sizeof(info));
    results::DeleteArray(field);
  }
  // The cropped image is stored by now; only the reading of its text depends on this flag.
  if (!(Mask() & mask::VisualZone)) return 0;
  // DocumentName takes a pointer to writable characters, so the constant is copied into a string
  // that lives until the end of the method.
  std::string stampName = kStampDocumentName;
  TOneCandidate candidate{};
  candidate.DocumentName = stampName.data();
  candidate.ID = kStampDocumentId;
  candidate.P = 1.0;
  holder.AddRecord(rt::ChosenCandidate, &candidate, sizeof(candidate), 0);
  // The recogniser gets the stamp type both as the chosen candidate and as a candidate list with
  // this one entry.
  TOneCandidate* listed = results::NewArray<TOneCandidate>(1);
  *listed = candidate;
  TCandidatesList candidates{0, 1, listed};
  holder.AddRecord(rt::Candidates, &candidates, sizeof(candidates), 0);
  results::DeleteArray(listed);
  {
    TResultContainerList* output = nullptr;
    // The request has the form {"id":353160962} and asks for the description of the fixed stamp
    // type.
    const std::string request = "{\"id\":" + std::to_string(kStampDocumentId) + "}";
    common::modularity::ModuleOrchestrator::Instance().Call(kDocumentDescription, holder.Flat(), request.c_str(),
                                                            &output, nullptr);
    for (uint32_t i = 0; output && output->List && i < output->Count; ++i) {
      if (output->List[i].result_type != rt::ByteArray) continue;
      TResultContainer c = output->List[i];
      // The description arrives as a plain byte array and is relabelled on a copy of the
      // container, so that it is found as the document description.
      c.result_type = rt::DocumentJsonDesc;
      holder.AddCopy(&c, 0);
    }
  }
  // Text recognition runs with all entries on page 0. The real page number is put back further
  // down, before anything goes into the store.
  for (size_t i = 0; i < holder.Count(); ++i) holder.At(i)->page_idx = 0;
  TResultContainerList* text = calls::RecogniseText(holder, params);
  const TResultContainer* visual = nullptr;
  for (uint32_t i = 0; text && text->List && i < text->Count; ++i)
    if (text->List[i].result_type == rt::VisualText) visual = &text->List[i];
  // Leaving here keeps the page's earlier candidate and text results, since they are removed only
  // after text was read.
  if (!visual) return 0;
  lumtar::PageList result;
  TResultContainer* copy = result.AddCopy(visual, currentPage_);
  if (copy && copy->buffer) {
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(copy->buffer);
    // The field rectangles were measured on the cropped stamp and would point to wrong places on
    // the page, so they are cleared.
    for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) info->pArrayFields[i].FieldRect = TRect{};
  }
  for (size_t i = 0; i < holder.Count(); ++i) holder.At(i)->page_idx = static_cast<uint32_t>(currentPage_);
  // The old entries go first, so that the lookups below find the stamp's results when they are
  // delivered.
  for (uint32_t type : {rt::ChosenCandidate, rt::Candidates, rt::VisualText}) RemoveResultsOfTypeAndPage(type, currentPage_);
  if (const TResultContainer* c = holder.Find(rt::Candidates)) AddResult(c, true);
  if (const TResultContainer* c = holder.Find(rt::ChosenCandidate)) AddResult(c, true);
  if (copy) AddResult(copy, true);
  for (uint32_t type : {rt::Candidates, rt::ChosenCandidate, rt::VisualText})
    if (const TResultContainer* c = FindResultByType(type)) ResultReceivingFunction(c, nullptr, nullptr);
  return 0;
}

// Runs the focus and glare checks on the page and merges their findings into one quality record.
// Returns 84 if a check failed on the image, 54 if a check couldn't be carried out, else 0; a
// non-zero result is also notified as an error.
int32_t Lumtar40::DoCheckFocusGlares() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoCheckFocusGlares");
  fs_.log("begin");
  int32_t result = 0;
  try {
    lumtar::PageList images;
    AddPageImages(*this, images);
    int32_t width = 0;
    int32_t height = 0;
    if (TResultContainer* first = images.Find(rt::RawImage)) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(first->buffer);
      width = raw->bmi->bmiHeader.biWidth;
      height = std::abs(raw->bmi->bmiHeader.biHeight);
    }
    // Copies again, as the crop below changes the images.
    lumtar::PageList holder;
    for (size_t i = 0; i < images.Count(); ++i) holder.AddCopy(images.At(i), currentPage_);
    bool checks = true;
    // A known position is replaced by a frame around the whole image with a margin of two percent,
    // so the crop keeps all of the picture. For 1000 by 500 pixels the left top is about (-20,
    // 510), the right bottom about (1020, -10) and the centre (500, 250). Here y grows upwards.
    // Fields not set below keep the values of the stored position.
    if (HasResultType(rt::DocumentPosition)) {
      TDocumentPosition full{};
      std::memcpy(&full, FindResultBuffer(rt::DocumentPosition), sizeof(full));
      full.Width = 256;
      full.Height = 256;
      full.Center = {width / 2, height / 2};
      full.Angle = 0;
      full.PerspectiveTr = 1;
      full.ObjArea = 102;
      const float f = 0.02f;
      full.LeftTop = {static_cast<int32_t>(-f * width), static_cast<int32_t>((1 + f) * height)};
      full.LeftBottom = {static_cast<int32_t>(-f * width), static_cast<int32_t>(-f * height)};
      full.RightTop = {static_cast<int32_t>((1 + f) * width), static_cast<int32_t>((1 + f) * height)};
      full.RightBottom = {static_cast<int32_t>((1 + f) * width), static_cast<int32_t>(-f * height)};
      holder.AddRecord(rt::DocumentPosition, &full, sizeof(full), currentPage_);
      // If the crop is unavailable or fails, neither check runs and the result stays 0.
      checks = calls::BoundsHasProcessFunction() &&
               lumtar::Wrappers().bounds.Process(kCropRotate, holder.Flat(), ProcessParams().c_str(), nullptr,
                                                 nullptr) == 0;
      holder.SyncFromFlat();
    }
    lumtar::PageList results;
    if (checks) {
      auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
      TResultContainerList* output = nullptr;
      const int focus = orchestrator.Call(kFocusCheck, holder.Flat(), nullptr, &output, nullptr);
      if (focus != 0) {
        fs_.log("ePC_ImageQuality_checkFocusNN returns {}", focus);
        result = 54;
      } else if (!output || output->Count == 0) {
        fs_.log("ePC_ImageQuality_checkFocusNN result is empty");
        result = 54;
      }
      // The findings are copied before output is cleared for the next call.
      results.AddCopiesOf(output);
      output = nullptr;
      char json[128];
      std::snprintf(json, sizeof(json), "{\"imageQuality\": {\"glaresDetectionThreshold\": %g}}",
                    static_cast<double>(lumtar40::LibOptions().imageQualityGlareThreshold.load()));
      // Runs even if the focus check failed, so its findings are kept in that case too.
      const int glare = orchestrator.Call(kGlareCheck, holder.Flat(), json, &output, nullptr);
      if (glare != 0) {
        fs_.log("ePC_ImageQuality_checkGlaresNN returns {}", glare);
        result = 54;
      } else if (!output || output->Count == 0) {
        fs_.log("ePC_ImageQuality_checkGlaresNN result is empty");
        result = 54;
      }
      results.AddCopiesOf(output);
    }
    // Holds pointers into the results list, which therefore has to outlive this vector.
    std::vector<TImageQualityCheck*> all;
    for (TResultContainer* c : results.FindAll(rt::InputImageQuality)) {
      const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
      for (uint32_t i = 0; list && list->List && i < list->Count; ++i) all.push_back(list->List[i]);
    }
    if (!all.empty()) {
      // The lowest value wins: 0 is an error, 1 is good and 2 means not done. Checks of 1 and 2
      // give 1; adding a 0 gives 0.
      int32_t overall = 2;
      for (const TImageQualityCheck* check : all) overall = std::min(overall, check->result);
      // The store's copy reads the check array by its allocated count.
      TImageQualityCheck** checks = results::NewArray<TImageQualityCheck*>(all.size());
      std::copy(all.begin(), all.end(), checks);
      TImageQualityCheckList record{static_cast<uint32_t>(all.size()), overall, checks};
      RemoveResultsOfTypeAndPage(rt::InputImageQuality, currentPage_);
      StoreRecord(*this, rt::InputImageQuality, &record, sizeof(record));
      // Only the array is released here; the checks it points to belong to the results list.
      results::DeleteArray(checks);
      fs_.log("result: {}, count: {}.", overall == 1 ? "OK" : overall == 0 ? "ERROR" : "not done", all.size());
      // Replaces a 54 set earlier, so a real finding on the image outranks a check that couldn't
      // run.
      if (overall == 0) result = 84;
      if (const TResultContainer* c = FindResultByType(rt::InputImageQuality)) ResultReceivingFunction(c, nullptr, nullptr);
    }
  } catch (const std::exception& e) {
    // An exception from the modules ends as code 54 and goes through the same notification as
    // other failures.
    fs_.log("EXCEPTION CAUGHT: Error occurred: {}", e.what());
    result = 54;
  } catch (...) {
    fs_.log("EXCEPTION CAUGHT: Unknown error occurred");
    result = 54;
  }
  if (result != 0) Notification(lumtar40::ntf::Error, result);
  return result;
}

// Gathers everything known about the document for the authenticity checks, runs them and delivers
// the outcome if the feature is switched on. The checks run either way.
int32_t Lumtar40::DoAuthenticity(bool flag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoAuthenticity");
  lumtar::PageList list;
  AddPageImages(*this, list);
  if (currentReader_ && currentReader_->bayerPattern != 0 && flag) {
    // The raw sensor images are added beside the normal ones under the type Bayer, with the
    // pattern marker merged into their light value so that the pattern travels with the image.
    const uint32_t marker = lumtar::BayerLightMarker(static_cast<uint32_t>(currentReader_->bayerPattern));
    for (auto& image : currentReader_->currentImages.items) {
      // Hidden images, those without bit 0x1 and those without 8-bit pixels have no usable raw
      // data to add.
      if (!image || image->Hidden() || !(image->flags & 0x1) || !image->image8.bits) continue;
      if (image->page != currentPage_ && image->page != -1) continue;
      list.AddImage(image->light | marker, image->image8, image->page, rt::Bayer);
    }
  }
  AddFirstOfTypes(*this, list, {rt::Candidates, rt::ChosenCandidate, rt::DocumentJsonDesc, rt::BindResult,
                                rt::BindLayers, rt::DocFormat, rt::FaceDetection, rt::PhotoPosition, rt::DeviceType,
                                rt::OriginalResolution});
  // These types are taken from the current page only, while the next call takes its types from all
  // pages, so MRZ and authenticity results of other pages can be compared with this one.
  AddAllOfTypes(*this, list, {rt::MrzQuality, rt::MrzDetector, rt::MagStripeText, rt::BarCodes, rt::BarcodeText,
                              rt::BarcodeImage, rt::Graphics, rt::VisualText, rt::FieldsSplit, rt::DocumentPosition},
                false);
  AddAllOfTypes(*this, list, {rt::Mrz, rt::Authenticity, 34u, 39u}, true);
  calls::ProcessAuthenticity(list);
  if (lumtar::Switches().On(lumtar::feature::kAuthenticity)) {
    TAVRIN_FUNCTION_SCOPE_NAMED("TVisualOCR::TransferAuthenticityResult");
    fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK: ----> TransferResult() --- start");
    if (const TResultContainer* c = FindResultByType(rt::Authenticity); HasData(c))
      ResultReceivingFunction(c, nullptr, nullptr);
    fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK: ----> TransferResult() --- end");
  }
  return 0;
}
