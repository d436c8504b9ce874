// The pre-process scenario: one low-resolution infrared pre-shot read for
// its MRZ, then the scenarios of "preProcessScenario.json" tried in turn on
// it; a scenario that matches recognises the document from the pre-shot
// (shooting only the further lights it names) and may end the Process
// command at once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/images/dib.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/ImageCompletion.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "results/records/document_position_records.h"
#include "results/records/video_document_position_records.h"
#include "results/records/visual_field_records.h"

namespace {

namespace rtype = lumtar40::rtype;

constexpr uint32_t kChosenDocumentType = 9;
constexpr uint32_t kDocumentTypesCandidates = 8;
constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kBarcodesTextData = 18;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kDocumentJsonDesc = 68;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kDocumentPositionVd = 86;
constexpr uint32_t kDocFormat = 95;
constexpr uint32_t kWhiteLights = 0x800006;
constexpr uint32_t kHidden = 0x10000000;
constexpr int32_t kMrzLinesField = 51;
constexpr int32_t kCanField = 159;

std::atomic<int32_t> g_preProcessCalls{0};

bool Has(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool StoredWithData(Lumtar40& object, uint32_t type) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && list.List[i]->result_type == type && list.List[i]->buffer) return true;
  return false;
}

// Turns every image of the list by 180 degrees in place.
void TurnImages(lumtar::PageList& list) {
  for (TResultContainer* c : list.FindAll(rtype::RawImage)) {
    auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (raw && raw->bmi && raw->bits) RotateDibBits180(raw->bmi, raw->bits);
  }
}

// The size of the list's first image; false without one.
bool FirstImageSize(const lumtar::PageList& list, int32_t& width, int32_t& height) {
  const TResultContainer* c = list.Find(rtype::RawImage);
  const auto* raw = c ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
  if (!raw || !raw->bmi) return false;
  width = raw->bmi->bmiHeader.biWidth;
  height = std::abs(raw->bmi->bmiHeader.biHeight);
  return width > 0 && height > 0;
}

// A located document in the form of a video-detection record: the corners
// as fractions of the image size (left top, left bottom, right bottom, right
// top), the angle, the document's share of the image area and its format.
TVideoDocumentPosition NormalisedPosition(const TDocumentPosition& p, int32_t width, int32_t height) {
  TVideoDocumentPosition v{};
  const POINT corners[4] = {p.LeftTop, p.LeftBottom, p.RightBottom, p.RightTop};
  for (int i = 0; i < 4; ++i)
    v.corners[i] = TFloatPoint{static_cast<float>(corners[i].x) / static_cast<float>(width),
                               static_cast<float>(corners[i].y) / static_cast<float>(height)};
  double twice = 0;
  for (int i = 0; i < 4; ++i) {
    const TFloatPoint& a = v.corners[i];
    const TFloatPoint& b = v.corners[(i + 1) % 4];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  v.ugol = p.Angle;
  v.area = static_cast<float>(std::fabs(twice) / 2);
  v.docType = p.docFormat;
  return v;
}

}  // namespace

bool Lumtar40::AddRequiredLights(uint8_t& whiteReshot, lumtar::PageList& list, const std::vector<uint32_t>& optional,
                                 bool locate) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::AddRequiredLights");
  TReaderDevice* reader = currentReader_;
  if (!reader) return false;
  std::vector<uint32_t> shots;
  for (uint32_t light : optional) {
    if (light & reader->lightMask) {
      shots.push_back(light);
    } else if (light == lumtar::kLightWhiteFull) {
      shots.push_back(lumtar::kLightWhiteFront);
    } else if (light == lumtar::kLightIrFull) {
      shots.push_back(lumtar::kLightIrFront);
    }
  }
  for (const auto& r : reader->currentImages.items) {
    auto it = std::find(shots.begin(), shots.end(), r->light);
    if (it == shots.end()) continue;
    const bool white = r->light == lumtar::kLightWhiteFull || r->light == lumtar::kLightWhiteFront;
    if (!white || whiteReshot) shots.erase(it);
    if (white) whiteReshot = 1;
  }
  if (shots.empty()) return false;
  for (uint32_t light : shots) {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    auto& items = reader->currentImages.items;
    items.erase(std::remove_if(items.begin(), items.end(), [light](const auto& r) { return r->light == light; }),
                items.end());
    list.RemoveIf([light](const TResultContainer& c) { return c.result_type == rtype::RawImage && c.light == light; });
  }
  const int32_t shot = reader->AcquireImages(0, shots, 1, 0);
  // The extra lights count only when their frames were processed as well.
  const int32_t processed = shot == 0 ? reader->ProcessAquiredImages(false, false, true) : shot;
  lumtar::PageList added;
  for (auto& r : reader->currentImages.items) {
    bool present = false;
    for (TResultContainer* c : list.FindAll(rtype::RawImage))
      if (c->light == r->light) present = true;
    if (present) continue;
    list.AddImage(r->light, r->image, -1);
    added.AddImage(r->light, r->image, -1);
  }
  if (locate) {
    if (TResultContainer* position = list.Find(rtype::DocumentPosition)) {
      added.AddReference(position);
      lumtar::calls::CropRotateDocument(added, std::string());
    }
  }
  const TResultContainer* chosen = FindResultByTypeAndPage(kChosenDocumentType, currentPage_);
  if (chosen && chosen->buffer && lumtar::calls::WorkCandidate().Rotated180 != 0) {
    fs_.log("rotating 180");
    TurnImages(added);
  }
  return processed == 0;
}

bool Lumtar40::ProcessScenario(bool uncropped, int32_t& stop, lumtar::PageList& list, uint8_t& whiteReshot,
                               const std::string& mrz) {
  auto& scenarios = preProcessScenario_;
  size_t restarts = 0;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    const TPreProcessScenarioStep s = scenarios[i];
    // A scenario for the other image (cropped or not) is not tried in this
    // walk, and is not moved to the back as a miss either.
    if (s.uncropped != uncropped) continue;
    TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessScenario");
    fs_.log("Preprocess scenario: {}", s.docName);
    lumtar::calls::ClearWorkCandidate();
    lumtar::calls::ResetDocumentTypeResults();
    bool pass;
    if (s.docMrz.empty()) {
      pass = (mrz.empty() && !s.mrzPresent) || (!mrz.empty() && s.mrzPresent);
    } else {
      pass = mrz.rfind(s.docMrz, 0) == 0 || (s.mrzPresent && !mrz.empty());
    }
    if (pass && !s.docIDs.empty()) pass = lumtar::calls::GetDocInfoByKey(list, s.docIDs);
    if (!pass) {
      // A miss at the front goes to the back and the walk starts again; the
      // list is turned at most once round, so that a list of scenarios that
      // all miss is not walked for ever.
      if (s.moveBack && i == 0 && restarts < scenarios.size()) {
        auto same = std::find_if(scenarios.begin(), scenarios.end(),
                                 [&](const TPreProcessScenarioStep& x) { return x.docIDs == s.docIDs; });
        if (same != scenarios.end()) scenarios.erase(same);
        scenarios.push_back(s);
        ++restarts;
        i = static_cast<size_t>(-1);
      }
      continue;
    }
    fs_.log("Success! Preprocessing scheme: {}", s.docName);
    for (uint32_t type : {kChosenDocumentType, kDocumentTypesCandidates, kBindResult, kDocumentJsonDesc})
      if (const TResultContainer* c = FindResultByTypeAndPage(type, currentPage_)) list.AddCopy(c);
    const bool text = Has(s.successResults, kVisualOcrExtended);
    const bool graphics = Has(s.successResults, kGraphics);
    auto visualZone = [&](bool turn) {
      if (!HasResultType(kChosenDocumentType)) return;
      if (turn && lumtar::calls::WorkCandidate().Rotated180 != 0) {
        fs_.log("rotating 180");
        TurnImages(list);
      }
      lumtar::calls::ProcessPage(list, text, graphics, 1);
      // The fields read go into the list as well, for the lexical analysis
      // that ends the pass; a later reading of the page replaces an earlier
      // one, so that the analysis compares the visual zone once.
      if (void* fields = lumtar::calls::TextResult()) {
        fs_.log("got OCR data");
        TResultContainer read{};
        read.result_type = kVisualOcrExtended;
        read.buf_length = 12;
        read.buffer = static_cast<uint8_t*>(fields);
        list.RemoveType(kVisualOcrExtended);
        list.AddCopy(&read, -1);
      }
      lumtar::calls::TransferTextResult(text ? 1 : 0, graphics ? 1 : 0);
    };
    auto barcodes = [&]() {
      if (!Has(s.successResults, kBarcodesTextData)) return;
      lumtar::calls::ProcessBarcodes(list);
      lumtar::calls::TransferBarcodesResult();
      if (const TResultContainer* c = FindResultByTypeAndPage(kBarcodesTextData, currentPage_)) list.AddCopy(c);
    };
    visualZone(true);
    barcodes();
    for (uint32_t type : s.successResults) {
      if (StoredWithData(*this, type)) continue;
      if (AddRequiredLights(whiteReshot, list, s.lightsOptional, !s.uncropped)) {
        visualZone(false);
        barcodes();
      }
      break;
    }
    bool complete = true;
    for (uint32_t type : s.successResults)
      if (!StoredWithData(*this, type)) complete = false;
    if (complete) {
      if (s.stopOnSuccess) stop = 1;
      if (s.moveBack && i > 0) {
        auto same = std::find_if(scenarios.begin(), scenarios.end(),
                                 [&](const TPreProcessScenarioStep& x) { return x.docIDs == s.docIDs; });
        if (same != scenarios.end()) scenarios.erase(same);
        scenarios.insert(scenarios.begin(), s);
      }
      return true;
    }
  }
  return false;
}

int32_t Lumtar40::DoPreProcessScenario() {
  ++g_preProcessCalls;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoPreProcessScenario");
  TReaderDevice* reader = currentReader_;
  if (!reader) return lumtar40::err::NoActiveDevice;
  std::vector<uint32_t> lights{(reader->lightMask & (8 | 16)) ? lumtar::kLightIrFull : lumtar::kLightIrFront};
  if (reader->infraredOffRequest || reader->IsModelGroupI()) lights.push_back(0);
  const int32_t mode = reader->acquisitionMode;
  reader->SetAcquisitionMode(static_cast<int32_t>(reader->GetMinResolutionMode()));
  int32_t result = reader->AcquireImages(0, lights, 1, 0);
  int32_t stop = 0;
  try {
    if (!reader->currentImages.Empty()) {
      fs_.log("Single IR frame processing: got one image");
      // A failed shot or frame processing leaves the pass without its
      // scenarios: the full acquisition follows.
      const int32_t processed = reader->ProcessAquiredImages(true, false, true);
      if (result == 0 && processed == 0) {
        lumtar::PageList list;
        const std::string mrz = ReadPreShot(list);
        if (!preProcessScenario_.empty() && !(lumtar40::State().processingFlags & 0x8))
          RunPreProcessScenarios(list, mrz, stop);
        lumtar::calls::DropBoundsPosition();
      }
    }
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    reader->currentImages.Clear();
  } catch (...) {
    fs_.log(common::log::level::Error, "exception caught!");
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    reader->currentImages.Clear();
  }
  reader->SetAcquisitionMode(mode);
  return stop == 1 ? 1 : result;
}

std::string Lumtar40::ReadPreShot(lumtar::PageList& list) {
  // Lines of the pre-process pass, without a scope of their own.
  common::log::function_scope fs_("Lumtar40::DoPreProcessScenario");
  TReaderDevice* reader = currentReader_;
  bool white = false;
  TScannedImage* last = nullptr;
  for (auto& r : reader->currentImages.items) {
    if (r->light == 0) continue;
    list.AddImage(r->light, r->image, -1);
    if (r->light & kWhiteLights) white = true;
    last = r.get();
  }
  if (!white && last && last->image.header) {
    auto made = std::make_unique<TScannedImage>();
    made->light = lumtar::kLightWhiteFull;
    made->page = last->page;
    made->flags = kHidden;
    if (made->image.Create(last->image.Width(), last->image.Height(), 24) == S_OK &&
        ConvertDibTo24Bit(last->image.header, last->image.bits, made->image.header, made->image.bits)) {
      made->image.SetResolution(last->image.Header().biXPelsPerMeter, last->image.Header().biYPelsPerMeter);
      list.AddImage(lumtar::kLightWhiteFull, made->image, -1);
      std::lock_guard<std::recursive_mutex> images(imagesMutex_);
      reader->currentImages.items.push_back(std::move(made));
    }
  }
  std::string mrz;
  const TResultContainer* found = list.Find(rtype::MRZ_OCR_Extended);
  TResultContainerPointersList quick{0, nullptr, 0};
  if (!found || !found->buffer) {
    fs_.log("Single IR frame processing: MRZ detecting...");
    AddVideoDetectionResult(list, true);
    DoQuickMrz(list.Flat(), &quick, false, true);
    for (uint32_t i = 0; quick.List && i < quick.Count; ++i)
      if (quick.List[i] && quick.List[i]->result_type == rtype::MRZ_OCR_Extended && quick.List[i]->buffer)
        found = list.AddCopy(quick.List[i]);
  }
  if (found && found->buffer) {
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(found->buffer);
    fs_.log("Min videomode frame MRZ/CAN: got {} fields", info->nFields);
    for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
      const TDocVisualExtendedField& f = info->pArrayFields[i];
      if (f.wFieldType == kMrzLinesField) mrz = f.Buf_Text ? f.Buf_Text : "";
      // The values are personal data: they are not written to the log.
      if (f.wFieldType == kCanField) fs_.log("Min videomode frame MRZ/CAN: ft_Card_Access_Number found");
    }
  }
  lumtar40::FreeAll(quick);
  return mrz;
}

void Lumtar40::RunPreProcessScenarios(lumtar::PageList& list, const std::string& mrz, int32_t& stop) {
  common::log::function_scope fs_("Lumtar40::DoPreProcessScenario");
  fs_.log("Preprocessing scenarios.");
  uint8_t whiteReshot = 0;
  list.RemoveType(kDocFormat);
  list.AddValue(kDocFormat, 2, -1);
  if (!ProcessScenario(true, stop, list, whiteReshot, mrz)) {
    list.RemoveType(kDocFormat);
    if (!lumtar::calls::BoundsPosition()) {
      int32_t width = 0;
      int32_t height = 0;
      const TDocumentPosition* found = lumtar::calls::FindDocumentBounds(list, std::string());
      // The position found is kept for the page in the form of a video
      // detection, for the location of the full acquisition.
      if (found && FirstImageSize(list, width, height)) {
        const TVideoDocumentPosition position = NormalisedPosition(*found, width, height);
        lumtar::pipeline::StoreRecord(*this, kDocumentPositionVd, &position, sizeof position);
      }
    }
    if (const TDocumentPosition* position = lumtar::calls::BoundsPosition()) {
      const auto format = static_cast<uint32_t>(position->docFormat);
      lumtar::calls::CropRotateDocument(list, std::string());
      list.AddValue(kDocFormat, format, -1);
      ProcessScenario(false, stop, list, whiteReshot, mrz);
    }
  }
  lumtar::Wrappers().visualOcr.ProcessOCRAnalyze(list.Flat(), -1, std::string());
  lumtar::Wrappers().visualOcr.TransferOCRAnalyzeResult();
  for (uint32_t type : {9u, 8u, 17u, 18u, 3u, 68u, 70u}) list.RemoveType(type);
  lumtar::calls::ClearWorkCandidate();
  lumtar::calls::ResetDocumentTypeResults();
}
