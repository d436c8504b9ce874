// Document type, faces, binding and the turning of images and results.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "api/LibraryState.h"
#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/images/dib.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "dochelpers/orientation/result_rotation.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/face_detection_records.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

constexpr int kFaceDetectionCommand = 401;

// Read from the shared state on each call, so a stage sees the flags as they stand at that moment.
uint32_t Mask() { return lumtar40::State().processingFlags; }

// An image with page -1 counts as lying on whichever page is asked for, so images without an
// assigned page take part in the work for any page.
bool OnPage(const TScannedImage& image, int32_t page) { return image.page == page || image.page == -1; }

}  // namespace

namespace lumtar::pipeline {

// The evidence list of the stages that ask about the whole page.
void AddEvidence(Lumtar40& object, PageList& list, bool flag, bool binding) {
  const int32_t page = object.CurrentPage();
  AddPageImages(object, list);
  if (const TResultContainer* c = object.FindResultByType(rt::FaceDetection)) list.AddReference(c);
  const TResultContainer* firstPosition = object.FindDocumentPosition(0);
  // With no usable position but a known format, a stand-alone position record is made whose first
  // four bytes hold the format value and whose other bytes are zero. The value is read out before
  // the store is changed below.
  if (!HasData(firstPosition)) {
    const TResultContainer* format = object.FindResultByType(rt::DocFormat);
    if (format && ValueOf(format) != 0) {
      uint8_t record[76]{};
      const int32_t value = static_cast<int32_t>(ValueOf(format));
      std::memcpy(record, &value, sizeof(value));
      // The position entry found above may exist without data. Clearing the page's entries first
      // keeps such an empty one from sitting beside the new record.
      object.RemoveResultsOfTypeAndPage(rt::DocumentPosition, page);
      StoreRecord(object, rt::DocumentPosition, record, sizeof(TDocumentPosition));
    }
  }
  // Runs until the first null, so it also picks up the record that may just have been stored. It
  // has to stay after that step.
  for (uint32_t n = 0;; ++n) {
    const TResultContainer* c = object.FindDocumentPosition(n);
    if (!c) break;
    list.AddReference(c);
  }
  if (const TResultContainer* c = object.FindResultByType(rt::MrzQuality)) list.AddReference(c);
  if (const TResultContainer* c = object.FindResultByType(rt::Mrz)) list.AddReference(c);
  // Binding works on a type that is already chosen, so the candidate and its description join the
  // evidence only then. DoDocType passes false because it is about to choose the type.
  if (binding) {
    if (const TResultContainer* c = object.FindResultByType(rt::ChosenCandidate)) list.AddReference(c);
    if (const TResultContainer* c = object.FindResultByType(rt::DocumentJsonDesc)) list.AddReference(c);
  }
  // Barcode and magnetic stripe results of other pages are let in only when the current page is
  // numbered and no stored result has a page above 1. With pages 0 and 1 in the store both
  // contribute; one result on page 2 narrows the choice to the current page. Page index 0xFFFFFFFF
  // means unassigned and doesn't count.
  bool allPages = page != -1;
  {
    // Held over both scans, so the page check and the collection see the same list.
    std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
    TResultContainerPointersList& store = object.Results();
    for (uint32_t i = 0; store.List && i < store.Count; ++i)
      if (store.List[i] && static_cast<int32_t>(store.List[i]->page_idx) > 1 && store.List[i]->page_idx != 0xFFFFFFFFu)
        allPages = false;
    for (uint32_t type : {rt::BarcodeText, rt::BarCodes, rt::MagStripeText, rt::MagStripe})
      for (uint32_t i = 0; store.List && i < store.Count; ++i) {
        const TResultContainer* c = store.List[i];
        if (c && c->result_type == type && (allPages || static_cast<int32_t>(c->page_idx) == page))
          list.AddReference(c);
      }
  }
  if (const TResultContainer* c = object.FindResultByType(rt::DeviceType)) list.AddReference(c);
  if (!flag)
    if (const TResultContainer* c = object.FindResultByType(rt::OriginalResolution)) list.AddReference(c);
}

}  // namespace lumtar::pipeline

// Chooses the document type from the page evidence, then works out which lights the chosen type
// still lacks. Returns 64 when more images must be taken and 0 otherwise, also when no type was
// found. The full flag makes missing lights a reason to return 64; without it they can only lead
// to sizeChanged being set.
int32_t Lumtar40::DoDocType(bool full, bool* sizeChanged) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoDocType");
  fs_.log("begin");
  // Cleared before anything else, so the early returns with 64 leave a defined value.
  if (sizeChanged) *sizeChanged = false;
  lumtar::PageList evidence;
  AddEvidence(*this, evidence, full, false);
  int32_t width = 0;
  int32_t height = 0;
  // The first raw image with both dimensions non-zero gives the size before the type search. It is
  // compared near the end with the page size found then.
  for (TResultContainer* c : evidence.FindAll(rt::RawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi && raw->bmi->bmiHeader.biWidth && raw->bmi->bmiHeader.biHeight) {
      width = raw->bmi->bmiHeader.biWidth;
      height = raw->bmi->bmiHeader.biHeight;
      break;
    }
  }
  // A preset document type skips the search and only loads the information for that key.
  const std::string key = lumtar40::CurrentDocumentType();
  if (!key.empty())
    calls::GetDocInfoByKey(evidence, key);
  else
    calls::FindDocumentType(evidence, full);

  const uint32_t m = Mask();
  std::vector<uint32_t> needed;
  // Without a valid candidate there are two outcomes. If more lights could help, the stage returns
  // 64 with no error reported. Otherwise error 22 is notified, an empty candidate is added and the
  // code goes on with an empty list of needed lights, so it returns 0.
  if (!calls::WorkCandidateValid()) {
    if (calls::NeedMoreLights()) return 64;
    Notification(lumtar40::ntf::Error, 22);
    AddEmptyResult(rt::ChosenCandidate);
  } else {
    const TOneCandidate candidate = calls::WorkCandidate();
    // Both light sources below may name the same light; it is kept once, in the order first seen.
    auto addOnce = [&](uint32_t light) {
      if (std::find(needed.begin(), needed.end(), light) == needed.end()) needed.push_back(light);
    };
    if (!docTypeSchema && (m & 0x184)) {
      std::vector<uint32_t> lights;
      lumtar::ProcessLightsFromFlags(candidate.NecessaryLights, lights, currentReader_);
      for (uint32_t light : lights) addOnce(light);
    }
    if (m & mask::Authenticity) {
      std::vector<uint32_t> lights;
      lumtar::ProcessLightsFromFlags(candidate.AuthenticityNecessaryLights, lights, currentReader_);
      // An authenticity light is wanted only if one of its bits pairs with an enabled mode bit.
      // Light 0x18 with mode 0x2 passes through the second pair, while light 0x6 with mode 0x2
      // matches no pair and is dropped.
      const uint32_t mode = authCheckModeCopy;
      for (uint32_t light : lights) {
        const bool wanted = ((light & 0x80) && (mode & 0x15)) || ((light & 0x1000018) && (mode & 0x2)) ||
                            ((light & 0xC00) && (mode & 0x8)) || ((light & 0xD01) && (mode & 0x400)) ||
                            ((light & 0x1E) && (mode & 0x2000)) || ((light & 0x6) && (mode & 0x1000));
        if (wanted) addOnce(light);
      }
    }
    // Lights the page already holds.
    std::vector<uint32_t> left;
    // Splits the needed lights into those the page can already serve and those still missing,
    // which gather in left.
    for (uint32_t light : needed) {
      TScannedImage* held = nullptr;
      if (currentReader_)
        for (auto& image : currentReader_->currentImages.items)
          if (image && image->light == light && OnPage(*image, currentPage_)) {
            held = image.get();
            break;
          }
      // An exact match settles the light here, without trying equivalents. Only a held image with
      // bit 0x2 set satisfies it, and that image is then taken back into use by clearing
      // kExcluded. A held image without the bit leaves the light on the missing list.
      if (held) {
        if (held->flags & 0x2) {
          held->flags &= ~scanned::kExcluded;
          continue;
        }
        left.push_back(light);
        continue;
      }
      auto hasLight = [&](auto pick) {
        if (!currentReader_) return false;
        for (auto& image : currentReader_->currentImages.items)
          if (image && OnPage(*image, currentPage_) && pick(image->light)) return true;
        return false;
      };
      // A related light may stand in for the wanted one, with stricter rules in the full case. For
      // wanted light 0x8 and a held image of light 0x10, the full case needs exactly 24 or
      // 0x1000000 and reports the light missing, while the other case accepts the shared bit
      // group. Unlike the exact match, this test doesn't look at the image flags.
      bool equivalent = false;
      if (full) {
        if (light == 6 || light == 0x800000)
          equivalent = hasLight([](uint32_t l) { return l == 6 || l == 0x800000; });
        else if ((light & 0x18) || light == 0x1000000)
          equivalent = hasLight([](uint32_t l) { return l == 24 || l == 0x1000000; });
      } else {
        if (light & 0x800006) equivalent = hasLight([](uint32_t l) { return (l & 0x800006) != 0; });
        else if (light & 0x1000018) equivalent = hasLight([](uint32_t l) { return (l & 0x1000018) != 0; });
      }
      if (!equivalent) left.push_back(light);
    }
    needed.swap(left);

    // Compares the exposure used with the one the candidate asks for, both as 16-bit values. The
    // reader takes the new exposure even if no image of light 128 is held; uvReshoot is set only
    // when one is. The needed list was settled above and isn't changed here.
    if (full && currentReader_ && currentReader_->UsesAlternateUvMode() && !IsReaderPair() &&
        currentReader_->uvExposure != static_cast<int16_t>(candidate.UVExp)) {
      fs_.log("need UV reshoot: got {}, need {}", currentReader_->uvExposure, candidate.UVExp);
      currentReader_->uvExposure = static_cast<int16_t>(candidate.UVExp);
      auto& items = currentReader_->currentImages.items;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i] || items[i]->light != 128) continue;
        uvReshoot = true;
        // Empties an image so that it can be taken again. Images without bit 0x1 are left alone.
        // The resolution is read first, because Assign replaces the bitmap that holds it, and the
        // height is made positive because a top-down bitmap has a negative one.
        auto reset = [&](TScannedImage& image) {
          if (!(image.flags & 0x1)) return;
          fs_.log("resetting UV bayer");
          image.flags = 0;
          image.gain = candidate.UVExp;
          const int32_t xr = image.image.header ? image.image.header->bmiHeader.biXPelsPerMeter : 0;
          const int32_t yr = image.image.header ? image.image.header->bmiHeader.biYPelsPerMeter : 0;
          TDib blank;
          if (blank.Create(image.image8.Width(), std::abs(image.image8.Height()), 24) == S_OK && blank.header) {
            blank.header->bmiHeader.biXPelsPerMeter = xr;
            blank.header->bmiHeader.biYPelsPerMeter = yr;
            image.image.Assign(&blank);
          }
        };
        reset(*items[i]);
        // An image of light 0 directly after the UV image is reset with it, so this step depends
        // on the order of the items.
        if (i + 1 < items.size() && items[i + 1] && items[i + 1]->light == 0) reset(*items[i + 1]);
      }
      fs_.log("VisualOCR.WorkCandidate.UVExp = {}", candidate.UVExp);
    }
    fs_.log("VisualOCR.WorkCandidate.OVIExp = {}", candidate.OVIExp);
    // Zero means the candidate sets no value, and the reader keeps its present gain.
    if (candidate.OVIExp != 0 && currentReader_) {
      currentReader_->oviGain = static_cast<int16_t>(candidate.OVIExp);
      fs_.log("ActiveReader->OVIGain OVI gain = {}", currentReader_->oviGain);
    }
    // The type was recognised upside down. The stored orientation is turned by half a turn, or
    // becomes 2, the half-turn code, if there was none. The new code is computed before the old
    // result is removed, since it is read from that result. DoRotateByType later acts on
    // orientationNeeded.
    if (candidate.Rotated180) {
      orientationNeeded = true;
      const TResultContainer* orientation = FindResultByType(rt::Orientation);
      const uint32_t code = orientation ? TurnBy180(ValueOf(orientation)) : 2u;
      RemoveResultsOfTypeAndPage(rt::Orientation, currentPage_);
      StoreValue(*this, rt::Orientation, code);
    } else {
      orientationNeeded = false;
    }
  }
  // Results gathered without a page get one now: the page after the last assigned one if the
  // candidate has an ID, else page 0. With last page 0 a known document goes to page 1. This comes
  // before the return with 64 below, so the page is fixed before further images are requested.
  if (currentPage_ == -1) {
    FlushResultsList(true);
    UpdateCurrentResultIndexes(calls::WorkCandidate().ID != -1 ? LastAssignedPage() + 1 : 0, false);
  }
  if (!needed.empty()) {
    if (full) {
      for (uint32_t light : needed) {
        fs_.log("NecessaryLights: {:#X}", light);
        GetLightsToAcquire(light);
      }
      return 64;
    }
    int32_t w = 0;
    int32_t h = 0;
    // FirstPageImageSize must come first in the condition, because it fills w and h for the
    // comparison.
    if (FirstPageImageSize(*this, w, h) && (w != width || h != height) && sizeChanged) *sizeChanged = true;
  }
  return 0;
}

// What FindFaces returns is dropped: a page without a face is no failure of the stage.
int32_t Lumtar40::DoFindFaces() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoFindFaces");
  lumtar::PageList list;
  AddPageImages(*this, list);
  for (uint32_t type : {rt::DocFormat, rt::Mrz, rt::MrzQuality})
    if (const TResultContainer* c = FindResultByType(type)) list.AddReference(c);
  FindFaces(list, nullptr, currentPage_);
  AddEmptyResult(rt::FaceDetection);
  return 0;
}

// Works on one of two stores: the caller's list when results is given, else this object's own
// results. Returns true if the page already has a face result or if the first detected face is
// probable enough.
bool Lumtar40::FindFaces(lumtar::PageList& input, lumtar::PageList* results, int32_t page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FindFaces");
  auto findIn = [&](uint32_t type) -> TResultContainer* {
    if (!results) return FindResultByTypeAndPage(type, page);
    for (TResultContainer* c : results->FindAll(type))
      if (static_cast<int32_t>(c->page_idx) == page) return c;
    return nullptr;
  };
  if (findIn(rt::FaceDetection)) return true;
  // A result kept by the locator blocks a new search, which is why FindFacesOnPage drops it before
  // calling here.
  if (calls::FaceLocatorKeepsResult() || (currentReader_ && currentReader_->IsModelGroupM())) return false;
  fs_.log("Face detection - begin");
  // The module gets images of one light only: 0x800000 if any image has it, else 6. The filter
  // below ignores the top four bits of the light, so 0x10000006 also passes as 6.
  uint32_t faceLight = 6;
  for (TResultContainer* c : input.FindAll(rt::RawImage))
    if (c->light == 0x800000) faceLight = 0x800000;
  lumtar::PageList moduleInput;
  for (TResultContainer* c : input.FindAll(rt::RawImage))
    if ((c->light & 0x0FFFFFFFu) == faceLight) moduleInput.AddReference(c);
  for (TResultContainer* c : input.FindAll(rt::Mrz))
    if (static_cast<int32_t>(c->page_idx) == page) moduleInput.AddReference(c);
  if (results) {
    results->RemoveIf([page](const TResultContainer& c) {
      return c.result_type == rt::FaceDetection && static_cast<int32_t>(c.page_idx) == page;
    });
  } else {
    RemoveResultsOfTypeAndPage(rt::FaceDetection, page);
  }
  TResultContainerList* output = nullptr;
  common::modularity::ModuleOrchestrator::Instance().Call(kFaceDetectionCommand, moduleInput.Flat(), nullptr, &output,
                                                          nullptr);
  bool found = false;
  const TResultContainer* faces = TResultContainerList::Find(output, rt::FaceDetection);
  if (faces) {
    // A copy of the container, so the page number can be set without changing the module's output.
    TResultContainer copy = *faces;
    copy.page_idx = static_cast<uint32_t>(page);
    if (results)
      results->AddCopy(&copy, page);
    else
      AddResult(&copy, false);
    const auto* record = reinterpret_cast<const TFaceDetectionResult*>(faces->buffer);
    // The detection is stored above whatever its probability; the threshold decides only on the
    // return value and the orientation hint. A first face with probability 39 is stored, yet the
    // method returns false.
    if (record && record->Count > 0 && record->Res && record->Res[0].Probability >= 40) {
      const int32_t o = record->Res[0].Orientation;
      // Face orientations 2 and 8 give hint 2, others give 1. A hint the page already has is kept.
      const uint32_t pre = (o == 2 || o == 8) ? 2u : 1u;
      if (!findIn(rt::PreOrientation)) {
        if (results) {
          results->AddValue(rt::PreOrientation, pre, page);
        } else {
          TResultContainer value{};
          value.result_type = rt::PreOrientation;
          value.buf_length = 4;
          // The number itself is placed in the pointer field, so this buffer must not be
          // dereferenced.
          value.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pre));
          value.page_idx = static_cast<uint32_t>(page);
          AddResult(&value, false);
        }
      }
      found = true;
    }
  }
  fs_.log("Face detection - end");
  return found;
}

int32_t Lumtar40::FindFacesOnPage(int32_t page, lumtar::PageList* results) {
  lumtar::PageList list;
  // Without a reader the list stays empty, but the search below still runs.
  if (currentReader_)
    for (auto& image : currentReader_->currentImages.items)
      if (image && (image->flags & 0x2) && !image->Hidden() && image->HasPixels() && OnPage(*image, page))
        list.AddImage(image->light, image->image, page);
  calls::DropFaceLocatorResult();
  FindFaces(list, results, page);
  return 0;
}

int32_t Lumtar40::DoBind(bool flag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoBind");
  fs_.log("begin");
  // Binding happens once: a later call finds the result and leaves it as it is.
  if (HasResultType(rt::BindResult)) return 0;
  lumtar::PageList evidence;
  AddEvidence(*this, evidence, flag, true);
  calls::BindDocument(evidence);
  return 0;
}

// The mode has two roles. It selects which orientation result to follow, and it is the flag bit
// that marks an image as done, so a second call with the same mode skips that image.
int32_t Lumtar40::DoRotate(uint32_t mode) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoRotate");
  const auto start = std::chrono::steady_clock::now();
  const TResultContainer* source = FindResultByType(mode == kPreOrientationDone ? rt::PreOrientation : rt::Orientation);
  if (!source || !currentReader_) return 0;
  const int32_t code = static_cast<int32_t>(ValueOf(source));
  fs_.log("Rotate ({})",
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  for (auto& image : currentReader_->currentImages.items) {
    if (!image || !OnPage(*image, currentPage_) || !(image->flags & scanned::kCanTurn) || (image->flags & mode))
      continue;
    // The turn is relative to the orientation the image already has, so a page turned on the early
    // hint gets only the remaining difference later.
    const int32_t turn = lumtar::RelativeTurn(image->orientation, code);
    if (turn != 1 && image->HasPixels()) {
      // Angles are in tenths of a degree: turn 4 gives 900, 2 gives 1800 and 8 gives 2700. Quarter
      // turns exchange the sides, so a 600 by 400 image needs a 400 by 600 target.
      const int32_t angle = turn == 4 ? 900 : turn == 2 ? 1800 : 2700;
      const bool exchange = turn == 4 || turn == 8;
      TDib& src = image->image;
      TDib turned;
      const int32_t w = exchange ? std::abs(src.Height()) : src.Width();
      const int32_t h = exchange ? src.Width() : std::abs(src.Height());
      // A quarter or half turn writes every pixel of the turned bitmap, and
      // one that cannot be made leaves the image as it is.
      if (turned.CreateForOverwrite(w, h, src.BitCount()) == S_OK && turned.bits) {
        fs_.log("---------------------- Rotating [{:#08X}] {}°--- start", image->light, angle / 10);
        if (RotateDibData(src.header, turned.header, src.bits, turned.bits, angle)) {
          const int32_t x = src.Header().biXPelsPerMeter;
          const int32_t y = src.Header().biYPelsPerMeter;
          // After a quarter turn the horizontal and vertical resolutions change places too.
          if (exchange)
            turned.SetResolution(y, x);
          else
            turned.SetResolution(x, y);
          src.Assign(&turned);
        }
        fs_.log("---------------------- Rotating ---------------------- end");
      }
    }
    // Recorded for images that needed no turn as well, so that later relative turns start from the
    // right code.
    image->orientation = code;
    image->flags |= mode;
  }
  return 0;
}

// Relies on DoDocType having set orientationNeeded. Format 11 is the half turn, as in
// DoRotateAllResults. Without flag the done bit is cleared first, which lets images that were
// already turned be turned again.
int32_t Lumtar40::DoRotateByType(bool flag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoRotateByType");
  fs_.log("begin");
  if (!orientationNeeded || !currentReader_) return 0;
  if (!flag)
    for (auto& image : currentReader_->currentImages.items)
      if (image && OnPage(*image, currentPage_)) image->flags &= ~kOrientationDone;
  fs_.log("Rotate ({}) by document type", orientationNeeded);
  return Rotate(&currentReader_->currentImages, 11, kOrientationDone) ? 0 : 63;
}

int32_t Lumtar40::DoRotateAllResults() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoRotateAllResults");
  TReaderDevice* reader = currentReader_;
  if (!reader) return 0;
  int32_t result = 0;
  if (reader->rotateResultImages && !reader->currentImages.Empty()) {
    TScannedImage* first = reader->currentImages.GetAt(0);
    const int32_t w = first->image.Width();
    const int32_t h = std::abs(first->image.Height());
    // The larger side is put first whatever the image's shape: 600 by 800 becomes 800 by 600.
    const SIZE size{std::max(w, h), std::min(w, h)};
    std::vector<TResultContainer*> page;
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
        if (results_.List[i] && static_cast<int32_t>(results_.List[i]->page_idx) == currentPage_)
          page.push_back(results_.List[i]);
    }
    // GetFinalDocOrientation takes a contiguous array, so the container headers are copied; their
    // buffers are still those of the store. The vector is filled completely before its data
    // pointer is taken, since growth would move the elements.
    std::vector<TResultContainer> records;
    for (TResultContainer* c : page) records.push_back(*c);
    TResultContainerList flat{static_cast<uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
    const int32_t turn = GetFinalDocOrientation(&flat);
    bool done = false;
    if (turn == 2 || turn == 4 || turn == 8) {
      // Coordinates are changed in the stored containers themselves, through the pointers gathered
      // above. Face detection results keep theirs.
      for (TResultContainer* c : page)
        if (c->result_type != rt::FaceDetection) RotateResultContainerCoordinates(c, turn, size);
      const int32_t format = turn == 2 ? 11 : turn == 4 ? 12 : 10;
      fs_.log("Final rorate: {}", format);
      if (!Rotate(&reader->currentImages, format, kFinalTurnDone)) result = 63;
      done = true;
    }
    (void)done;
  }
  // Runs whether or not anything was turned. Images whose flags hold nothing above the lowest bit
  // are passed over.
  for (auto& image : reader->currentImages.items)
    if (image && !image->Hidden() && image->flags >= 2 && OnPage(*image, currentPage_))
      image->flags |= kOrientationDone;
  return result;
}
