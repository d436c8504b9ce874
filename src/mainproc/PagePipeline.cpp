// The page pipeline: one pass over the current page in three stage groups.
// Every stage keeps its facts (results or empty markers) in the result store
// of the page, so a later pass over the same page does only what is missing.
#include <algorithm>
#include <cstring>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/visual_field_records.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

constexpr int kModulesNewDocument = 12205;

uint32_t Mask() { return lumtar40::State().processingFlags; }

// The lights a reader delivers without listing them.
std::vector<uint32_t> ProbedLights(const TReaderDevice* reader) {
  std::vector<uint32_t> probed;
  if (!reader || !reader->IsModelGroupC() || lumtar40::Options().useVideoDetection) return probed;
  const auto& s = reader->supportedLights;
  if (std::find(s.begin(), s.end(), 0x1000000) == s.end() && std::find(s.begin(), s.end(), 24) == s.end())
    probed.push_back(0x1000000);
  return probed;
}

}  // namespace

int32_t Lumtar40::ActualProcessing(bool stage1Only, bool runStage3, bool mrzArgument) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ActualProcessing()");
  fs_.log("begin");
  common::modularity::ModuleOrchestrator::Instance().Call(kModulesNewDocument, nullptr, nullptr, nullptr, nullptr);
  calls::ResetVisualOcr();
  if (calls::MrzReaderActive()) calls::ResetMrzReader();
  calls::DropFaceLocatorResult();

  RemoveResultsOfType(rt::Images);
  int32_t readerPage = currentPage_;
  if (currentReader_) {
    for (auto& image : currentReader_->currentImages.items)
      if (image && image->page == currentPage_) {
        readerPage = image->listIndex;
        break;
      }
  }
  AddDeviceTypeResult(currentReader_, readerPage, currentPage_);

  calls::ClearWorkCandidate();
  calls::ResetDocumentTypeResults();
  orientationNeeded = false;

  // The MRZ reader's format hint and visa rectangle from the page.
  int32_t hint = 3;
  if (const TResultContainer* rotated = FindResultByType(rt::DocFormatRotated); rotated && ValueOf(rotated) != 3)
    hint = static_cast<int32_t>(ValueOf(rotated));
  else if (const TResultContainer* format = FindResultByType(rt::DocFormat))
    hint = static_cast<int32_t>(ValueOf(format));
  calls::SetMrzFormat(hint);
  if (const TResultContainer* visa = FindResultByType(rt::VisaBounds); HasData(visa) && visa->buf_length >= 16) {
    RECT rect{};
    std::memcpy(&rect, visa->buffer, sizeof(rect));
    calls::SetMrzVisa(true, &rect);
  }
  if (const TResultContainer* chosen = FindResultByType(rt::ChosenCandidate); HasData(chosen)) {
    calls::SetWorkCandidate(chosen->buffer);
    calls::SetWorkCandidateValid(true);
  }

  const uint32_t m = Mask();
  if (!FindResultByType(rt::DocumentPosition) && (m & ~mask::LocationFree) == 0) AddEmptyResult(rt::DocumentPosition);
  if (!FindResultByType(rt::DocumentPosition)) {
    if (!NeedRedoMrz()) AddEmptyResult(rt::MrzQuality);
    const std::vector<uint32_t> types = FieldTypes(FindResultByType(rt::Mrz));
    if (!types.empty() && std::count(types.begin(), types.end(), kFieldCardAccessNumber) > 0 &&
        std::count(types.begin(), types.end(), kFieldMrzStrings) == 0)
      AddEmptyResult(rt::MrzQuality);
  }

  fs_.log("ActualProcessing1...");
  int32_t result = ActualProcessing1(runStage3, mrzArgument);
  if (stage1Only) return result;
  if (lumtar40::Options().quickBoardingPass && HasFlightNumberBarcode()) return result;
  if (lumtar40::LibOptions().stopOnMrz && HasResultType(rt::Mrz)) return result;

  fs_.log("ActualProcessing2...");
  result = ActualProcessing2();
  if (result == 0 && currentReader_) {
    TReaderDevice* reader = currentReader_;
    const bool skip = reader->deviceType == 0xD794000 || reader->deviceType == 0xD694000 ||
                      (reader->GetDeviceFlags() & 0x700) != 0 || calls::DepersonalisationRulesSet() ||
                      reader->rotateResultImages;
    int32_t first = 0;
    int32_t last = 0;
    if (!skip && GetScannedPageRange(first, last)) TransferImagesMultipage(true, first, last);
  }
  if (runStage3 && !uvReshoot && result != 64) {
    fs_.log("ActualProcessing3...");
    result = ActualProcessing3();
  }
  return result;
}

int32_t Lumtar40::ActualProcessing1(bool transferExistingMrz, bool mrzArgument) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ActualProcessing1");
  const uint32_t m = Mask();
  const std::vector<uint32_t> probed = ProbedLights(currentReader_);

  const bool locate = (m & mask::Locate) || (m & ~mask::MrzDetectorSet) != 0 || !calls::MrzDetectorActive();
  if (locate) {
    if (!HasResultType(rt::DocumentPosition)) {
      const int32_t r = DoDocumentLocation(true, (m & mask::Crop) != 0);
      if (r != 0) return r;
    }
  } else if ((m & mask::Mrz) && !FindResultByType(rt::MrzDetector)) {
    lumtar::PageList list;
    AddPageImages(*this, list);
    // The working image: the last white one, else the first.
    TResultContainer* work = nullptr;
    for (size_t i = 0; i < list.Count(); ++i)
      if (list.At(i)->light & 0x800006u) work = list.At(i);
    if (!work && !list.Empty()) work = list.At(0);
    int32_t resolution = 0;
    bool trusted = false;
    if (work) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(work->buffer);
      const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
      const int32_t r = std::min(h.biXPelsPerMeter, h.biYPelsPerMeter);
      if (r != 0) {
        const int64_t area = (static_cast<int64_t>(h.biWidth) * 1000 / r) * (static_cast<int64_t>(std::abs(h.biHeight)) * 1000 / r);
        const bool areaOk = !(m & mask::Crop) || (area >= 3929 && area <= 66000);
        trusted = areaOk && r >= 7283;
      }
      if (trusted) resolution = r;
    }
    const size_t inputs = list.Count();
    if (calls::ReadMrzWithDetector(list, ProcessParams(), &resolution, true)) {
      for (size_t i = inputs; i < list.Count(); ++i) {
        const TResultContainer* c = list.At(i);
        if (c->result_type == rt::MrzDetector || c->result_type == rt::Mrz || c->result_type == rt::MrzQuality) {
          RemoveResultsOfTypeAndPage(c->result_type, currentPage_);
          AddResult(c, true);
        }
      }
      calls::MrzTransferResult();
      calls::MrzTransferTestQuality();
      if (!trusted && resolution > 0 && currentReader_) {
        for (auto& image : currentReader_->currentImages.items) {
          if (!image || !image->image.header || (image->page != currentPage_ && image->page != -1)) continue;
          image->image.header->bmiHeader.biXPelsPerMeter = resolution;
          image->image.header->bmiHeader.biYPelsPerMeter = resolution;
        }
      }
    } else {
      for (size_t i = inputs; i < list.Count(); ++i)
        if (list.At(i)->result_type == rt::MrzDetector) AddResult(list.At(i), true);
      AddEmptyResult(rt::MrzDetector);
    }
  }

  if (currentReader_ && !probed.empty()) {
    for (auto& image : currentReader_->currentImages.items)
      if (image && std::find(probed.begin(), probed.end(), image->light) != probed.end())
        image->flags |= scanned::kExcluded;
  }

  if (m & mask::Crop) {
    const int32_t r = DoCropDocument(true);
    if (r != 0) return r;
  }
  DoRotate(kPreOrientationDone);

  if (FindResultByType(rt::Mrz) && !NeedRedoMrz()) {
    if (transferExistingMrz && (m & mask::Mrz)) calls::MrzTransferResult();
    return 0;
  }
  if (const int32_t r = DoMRZDocFormat(); r != 0) return r;
  if (!(m & mask::Mrz)) return 0;

  if (currentReader_ && currentReader_->IsModelGroupJ()) {
    if (HasResultType(rt::MrzDetector)) {
      if (NeedRedoMrz()) RemoveResultsOfTypeAndPage(rt::MrzDetector, currentPage_);
      return DoMRZ(true, mrzArgument);
    }
    AddEmptyResult(rt::Mrz);
    return 0;
  }
  if (NeedRedoMrz()) RemoveResultsOfTypeAndPage(rt::MrzDetector, currentPage_);
  return DoMRZ(true, mrzArgument);
}

int32_t Lumtar40::ActualProcessing2() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ActualProcessing2");
  const uint32_t m = Mask();
  int32_t typeResult = 0;
  int32_t result = DoRotateMrz();
  if (result == 0) result = DoRotate(kOrientationDone);
  if (result == 0) {
    const bool custom = lumtar40::Options().customDocTypeMode;
    bool run = true;
    if (!(m & mask::DocType)) {
      calls::SetWorkCandidateId(-1);
      run = custom;
    }
    const bool anyImage = currentReader_ && !currentReader_->currentImages.Empty();
    if (run && !FindResultByType(rt::ChosenCandidate) && anyImage) {
      bool sizeChanged = false;
      typeResult = DoDocType(true, &sizeChanged);
      fs_.log("DoDocType() result: {:#X}", typeResult);
      if (typeResult != 0 && !HasResultType(rt::ChosenCandidate)) goto finish;
    }
    if (currentPage_ == -1) {
      FlushResultsList(true);
      UpdateCurrentResultIndexes(calls::WorkCandidate().ID != -1 ? LastAssignedPage() + 1 : 0, false);
    }
    if (faceDetection && (m & 0x234) && !FindResultByType(rt::FaceDetection)) {
      DoFindFaces();
      if (HasResultType(rt::MrzDetector) || HasResultType(rt::Mrz) || HasResultType(rt::ChosenCandidate))
        RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
    }
    if (DoRotate(kPreOrientationDone) != 0) goto finish;
    {
      const int32_t r = DoRotate(kOrientationDone);
      fs_.log("DoRotate() result: {:#X}", r);
      if (r != 0) goto finish;
    }
    DoRotateByType(true);
    DoBind(true);
    if (currentReader_ && currentReader_->IsModelGroupJ()) {
      bool infrared = false;
      for (auto& image : currentReader_->currentImages.items)
        if (image && (image->flags & 0x2) && IsInfraredLike(image->light)) infrared = true;
      if (!infrared) goto finish;
    }
    if (!FindResultByType(rt::BarCodes) && (m & mask::Barcodes)) {
      const int32_t r = DoBarcode(false, true);
      fs_.log("DoBarcode() result: {:#X}", r);
      if (r != 0) goto finish;
    }
    if (((m & mask::VisualZone) || ((m & mask::Authenticity) && (authCheckModeCopy & 0x44))) &&
        HasResultType(rt::ChosenCandidate) && !FindResultByType(rt::VisualText))
      // The visual zone's 64 (more lights) is answered like the document
      // type's, so that the scenario shoots the lights and runs again. When
      // the type itself answered non-zero (its lights still to be shot) the
      // zone is not read yet: its stored result would keep it from being
      // read again once the missing lights are there.
      typeResult = typeResult != 0 ? typeResult : DoVisualOcr(true);
  }
finish:
  const int32_t last = DoRotate(kOrientationDone);
  if (typeResult != 0) return typeResult;
  // A failure of the first turns (the MRZ crop or the orientation) is the
  // group's answer even when the closing turn succeeds: the page was left
  // unturned and its later stages were skipped, which must not pass for a
  // good page.
  return result != 0 ? result : last;
}

int32_t Lumtar40::ActualProcessing3() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ActualProcessing3");
  const uint32_t m = Mask();
  if (!FindResultByType(rt::Graphics) && (m & 0x84)) {
    const int32_t r = DoVisualGraphics();
    if (r != 0) return r;
  }
  if (!FindResultByType(rt::Authenticity) && (m & mask::Authenticity)) {
    const int32_t r = DoAuthenticity(true);
    if (r != 0) return r;
  }
  DoCropStamp();
  DoRotateAllResults();
  return 0;
}
