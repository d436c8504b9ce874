// A document acquired as several pages: the page stages run over a page
// range in passes, the page with the face and the MRZ comes first, a
// passport spread is cut into two pages, and pages with a known type move
// to the front.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "common/images/dib.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

// Passed to the module orchestrator at the start of every page reset, so it goes out many times
// during one multipage command, not once per document.
constexpr int kModulesNewDocument = 12205;

uint32_t Mask() { return lumtar40::State().processingFlags; }

// The page reset that opens every page of a pass.
void PageReset(Lumtar40& object) {
  common::modularity::ModuleOrchestrator::Instance().Call(kModulesNewDocument, nullptr, nullptr, nullptr, nullptr);
  calls::ResetVisualOcr();
  if (calls::MrzReaderActive()) calls::ResetMrzReader();
  calls::DropFaceLocatorResult();
  object.RemoveResultsOfType(rt::Images);
}

bool AnyStored(Lumtar40& object, uint32_t type) { return object.FindResultByTypeAndIndex(type, 0) != nullptr; }

// The page's image-quality verdict: true when bad.
bool BadQuality(Lumtar40& object, uint32_t m) {
  // A page with no quality record, or whose overall result is not 0, counts as good. An overall 0
  // can still be lifted: checks of type 3 must be present, none of them may have result 0, and the
  // mask must hold no bit of 0x184.
  TResultContainer* c = object.FindResultByType(rt::InputImageQuality);
  if (!HasData(c)) return false;
  auto* list = reinterpret_cast<TImageQualityCheckList*>(c->buffer);
  if (list->result != 0) return false;
  bool kind3 = false;
  bool kind3Failed = false;
  for (uint32_t i = 0; list->List && i < list->Count; ++i) {
    if (!list->List[i] || list->List[i]->type != 3) continue;
    kind3 = true;
    if (list->List[i]->result == 0) kind3Failed = true;
  }
  if (kind3 && !(m & 0x184)) {
    if (!kind3Failed) {
      // The verdict is raised in the record itself as well as in the return value, because the
      // final pass reads this field again and skips recognition for a page whose result is 0.
      list->result = 1;
      return false;
    }
  }
  return true;
}

}  // namespace

namespace lumtar::pipeline {

// Every face must lie wholly in one half and be small; a single face that fails either test ends
// the check with false. Faces need not appear in both halves. A width of 0, which the caller
// passes when the page has no pixels, gives false before any division of the page.
bool FacesMarkASpread(const TFaceDetectionResult& faces, int32_t width, int32_t height) {
  if (faces.Count <= 0 || !faces.Res || width <= 0) return false;
  for (int32_t i = 0; i < faces.Count; ++i) {
    const TRect& r = faces.Res[i].FaceRect;
    // A face crosses the middle when its left edge is at or before it and
    // its right edge after it: a right edge on the middle stays in the left
    // half, a left edge on it does not stay in the right one.
    const bool left = r.right <= width / 2;
    const bool right = r.left > width / 2;
    // The limit is 2.1 percent of the page. On a 1000 by 700 page that is 14700 square pixels, so
    // a 120 by 120 face (14400) passes and a 125 by 120 face (15000) does not. With the middle at
    // 500, a face spanning 100 to 500 is left, while one spanning 500 to 700 is in neither half.
    const double area = static_cast<double>(r.right - r.left) * (r.bottom - r.top);
    if (!(left || right) || area > 0.021 * width * height) return false;
  }
  return true;
}

}  // namespace lumtar::pipeline

// Only page numbers change; no image or result is moved. Every place that stores a page number has
// to be swapped in the same call, or images and results of one page would drift apart: both image
// lists of the reader, the results, the child documents, the image results and the current page.
void Lumtar40::SwapPages(int32_t a, int32_t b) {
  if (a == b) return;
  // The else matters: with two separate tests a page equal to a would become b and then turn
  // straight back into a.
  auto swap = [a, b](int32_t& page) {
    if (page == a)
      page = b;
    else if (page == b)
      page = a;
  };
  auto swapU = [a, b](uint32_t& page) {
    if (static_cast<int32_t>(page) == a)
      page = static_cast<uint32_t>(b);
    else if (static_cast<int32_t>(page) == b)
      page = static_cast<uint32_t>(a);
  };
  if (currentReader_) {
    for (auto& image : currentReader_->previousImages.items)
      if (image) swap(image->page);
    for (auto& image : currentReader_->currentImages.items)
      if (image) swap(image->page);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
      TResultContainer* c = results_.List[i];
      if (!c) continue;
      swapU(c->page_idx);
      // The main document record names pages inside its own data, so swapping the container's page
      // index alone would leave its children pointing at the old pages. A Processed value of -1 is
      // not a page number and stays as it is.
      if (c->result_type == rt::MainDocumentInfo && c->buffer) {
        auto* info = reinterpret_cast<TMainDocumentInfo*>(c->buffer);
        for (uint32_t k = 0; info->ChildDocumentsList && k < info->ChildCount; ++k) {
          TChildDocument& child = info->ChildDocumentsList[k];
          if (static_cast<int32_t>(child.Processed) == -1) continue;
          uint32_t processed = child.Processed;
          swapU(processed);
          child.Processed = processed;
        }
      }
    }
    // Runs while the results lock is still held, so that whatever is derived from the list is
    // rebuilt after all page numbers have changed. The image results have a lock of their own,
    // taken only after this one is released.
    RebuildSafeResults();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
    for (uint32_t i = 0; imageResults_.List && i < imageResults_.Count; ++i)
      if (imageResults_.List[i]) swapU(imageResults_.List[i]->page_idx);
  }
  // The current page follows its content to the new number. A caller that does not want this has
  // to set it to another value first, as the spread handling in ProcessMultipage does with -1.
  swap(currentPage_);
}

// The search stops at the first hit: once the list holds a detector entry with a buffer, on
// whatever page, later pages get an empty result instead of a search. With pages 0 to 2 and a hit
// on page 1, FindMrz runs on 0 and 1 only. A list seeded with a hit causes no search at all. The
// current page is left changed, so callers must set it again.
int32_t Lumtar40::FindMrzAllPages(bool fromReader, int32_t firstPage, int32_t lastPage, lumtar::PageList& list) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FindMrzAllPages");
  for (int32_t page = firstPage; page <= lastPage; ++page) {
    bool found = false;
    for (TResultContainer* c : list.FindAll(rt::MrzDetector))
      if (c->buffer) found = true;
    if (!found) {
      currentPage_ = page;
      FindMrz(fromReader, page, &list);
      AddEmptyContainer(&list, rt::MrzDetector);
    } else if (calls::MrzDetectorActive()) {
      currentPage_ = page;
      AddEmptyResult(rt::MrzDetector);
    }
  }
  return 0;
}

void Lumtar40::SortPagesByFaceAndMrz(bool fromReader, uint32_t m, int32_t firstPage, int32_t lastPage) {
  if (firstPage == lastPage) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SortByFaceAndMrz");
  auto pageOf = [](const TResultContainer* c) { return static_cast<int32_t>(c->page_idx); };
  // The sort is worth its searches only if the mask has a bit besides 0x1, 0x2 and 0x8. With just
  // those bits the pages keep their order, and the MRZ search runs only for the quickMrz option.
  if (m & ~0xBu) {
    // Work happens on a private list, seeded with the detector results already stored, so that an
    // MRZ found earlier is not searched for again.
    lumtar::PageList local;
    for (int32_t page = firstPage; page <= lastPage; ++page)
      if (const TResultContainer* c = FindResultByTypeAndPage(rt::MrzDetector, page)) local.AddCopy(c, page);
    FindMrzAllPages(fromReader, firstPage, lastPage, local);
    auto hasOn = [&](uint32_t type, int32_t page) {
      for (TResultContainer* c : local.FindAll(type))
        if (pageOf(c) == page) return true;
      return false;
    };
    // Faces are looked for first on pages without a detector entry. Pages that have one are tried
    // only when the first round gave no face entry at all, which saves face searches on MRZ pages.
    for (int32_t page = firstPage; page <= lastPage; ++page)
      if (!hasOn(rt::MrzDetector, page)) {
        currentPage_ = page;
        FindFacesOnPage(page, &local);
      }
    if (local.FindAll(rt::FaceDetection).empty()) {
      for (int32_t page = firstPage; page <= lastPage; ++page) {
        currentPage_ = page;
        if (hasOn(rt::MrzDetector, page)) FindFacesOnPage(page, &local);
        AddEmptyContainer(&local, rt::FaceDetection);
      }
    }
    for (size_t i = 0; i < local.Count(); ++i) {
      const TResultContainer* c = local.At(i);
      // Faces that were found are used to decide the order but are not stored from here; just the
      // empty face results go back. MRZ and detector results are both stored.
      const bool wanted = c->result_type == rt::Mrz || c->result_type == rt::MrzDetector ||
                          (c->result_type == rt::FaceDetection && !c->buffer);
      if (!wanted) continue;
      const TResultContainer* stored = FindResultByTypeAndPage(c->result_type, pageOf(c));
      // A stored result that has data wins over the local one. An empty one is removed before the
      // new one is added, so the page does not end up with two of the same type.
      if (HasData(stored)) continue;
      RemoveResultsOfTypeAndPage(c->result_type, pageOf(c));
      AddResult(c, false);
    }
    // Has to come after the results are stored: the swap inside renumbers stored results, and
    // anything added later would carry the page number from before the swap.
    SortByFaceAndMrz(m, firstPage, lastPage, &local);
  } else if (lumtar40::Options().quickMrz) {
    lumtar::PageList local;
    FindMrzAllPages(fromReader, firstPage, lastPage, local);
    for (size_t i = 0; i < local.Count(); ++i) {
      const TResultContainer* c = local.At(i);
      if (c->result_type == rt::Mrz || c->result_type == rt::MrzDetector || c->result_type == rt::FaceDetection)
        AddResult(c, false);
    }
  }
}

void Lumtar40::SortByFaceAndMrz(uint32_t m, int32_t firstPage, int32_t lastPage, lumtar::PageList* list) {
  if (firstPage == lastPage || !list || !(m & ~0x9u)) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SortByFaceAndMrz");
  int32_t facePage = -1;
  int32_t bestProbability = std::numeric_limits<int32_t>::min();
  int32_t faceOrientation = 1;
  for (TResultContainer* c : list->FindAll(rt::FaceDetection)) {
    const auto* r = reinterpret_cast<const TFaceDetectionResult*>(c->buffer);
    if (!r || r->Count < 1 || !r->Res) continue;
    // Only the first face of each page is compared. The comparison is strict, so on equal
    // probability the page that comes earlier in the list keeps its place.
    if (facePage == -1 || r->Res[0].Probability > bestProbability) {
      facePage = static_cast<int32_t>(c->page_idx);
      bestProbability = r->Res[0].Probability;
      faceOrientation = r->Res[0].Orientation == 2 ? 2 : 1;
    }
  }
  int32_t mrzPage = -1;
  int32_t mrzOrientation = 1;
  bool kind2 = false;
  for (TResultContainer* c : list->FindAll(rt::MrzDetector)) {
    if (!c->buffer) continue;
    const auto* d = reinterpret_cast<const TResultMRZDetector*>(c->buffer);
    // The first detection with a buffer is taken, but one with format 2 replaces it and ends the
    // search. Entries of format 1, 1 and 2 on pages 0, 1 and 2 therefore give page 2.
    if (mrzPage == -1 || d->MRZFormat == 2) {
      mrzPage = static_cast<int32_t>(c->page_idx);
      const float dx = d->boundingQuadrangle[2] - d->boundingQuadrangle[0];
      const float dy = d->boundingQuadrangle[3] - d->boundingQuadrangle[1];
      // The direction of the edge from the first to the second corner gives the orientation. From
      // (10, 5) to (200, 8) dx is 190 and dy is 3, so the result is 1; with the corners exchanged
      // dx is -190 and the result is 2. Like the face orientation, it is used for the log only.
      if (std::abs(dx) > std::abs(dy))
        mrzOrientation = dx < 0 ? 2 : 1;
      else
        mrzOrientation = dy < 0 ? 4 : 8;
    }
    if (d->MRZFormat == 2) {
      kind2 = true;
      break;
    }
  }
  const int32_t saved = currentPage_;
  for (int32_t page = firstPage; page <= lastPage; ++page) {
    // AddEmptyResult takes no page argument, so the current page is moved along for it and
    // restored after the loop. This must happen before the swap, which then renumbers the empty
    // results together with the others.
    currentPage_ = page;
    bool hasMrz = false;
    bool hasFace = false;
    for (TResultContainer* c : list->FindAll(rt::MrzDetector))
      if (static_cast<int32_t>(c->page_idx) == page) hasMrz = true;
    for (TResultContainer* c : list->FindAll(rt::FaceDetection))
      if (static_cast<int32_t>(c->page_idx) == page) hasFace = true;
    if (!hasMrz && calls::MrzDetectorActive()) AddEmptyResult(rt::MrzDetector);
    if (!hasFace) AddEmptyResult(rt::FaceDetection);
  }
  currentPage_ = saved;
  if (facePage != -1)
    fs_.log("Found face: page {}, best probability {}, Orientation {}", facePage, bestProbability, faceOrientation);
  if (mrzPage != -1) fs_.log("Found MRZ: page {}, Orientation {}", mrzPage, mrzOrientation);
  int32_t source = -1;
  int32_t target = -1;
  // An MRZ of format 2 outranks any face. An MRZ of another format decides only when no page has a
  // face; otherwise the page with the most probable face is moved.
  if (kind2 || (facePage == -1 && mrzPage != -1)) {
    source = mrzPage;
    target = 0;
  } else if (facePage != -1) {
    source = facePage;
    target = firstPage;
  }
  if (source != -1 && source != target) {
    fs_.log("Changing page indexes: {} <-> {}", source, target);
    SwapPages(source, target);
    for (size_t i = 0; i < list->Count(); ++i) {
      // SwapPages knows nothing of the caller's list, so its entries are renumbered here to stay
      // in step with the stored results.
      TResultContainer* c = list->At(i);
      if (static_cast<int32_t>(c->page_idx) == source)
        c->page_idx = static_cast<uint32_t>(target);
      else if (static_cast<int32_t>(c->page_idx) == target)
        c->page_idx = static_cast<uint32_t>(source);
    }
  }
  RemoveResultsOfType(rt::PreOrientation);
}

// Takes the images of the current page, cuts each in two and files the halves under page and page
// + 1. The caller must have made page + 1 free beforehand and set the current page to the spread's
// number, which can differ from page: for an unnumbered document it is -1 while page is 0.
void Lumtar40::SplitDoublePage(TScannedImagesList* images, int32_t page) {
  if (!images) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SplitDoublePage");
  if (const TResultContainer* position = FindResultByType(rt::DocumentPosition)) {
    TResultContainer copy = *position;
    copy.page_idx = static_cast<uint32_t>(page + 1);
    // The structure copy is shallow; clearing the XML fields keeps the second position result from
    // sharing the XML buffer of the first.
    copy.XML_buffer = nullptr;
    copy.XML_length = 0;
    RemoveResultsOfTypeAndPage(rt::DocumentPosition, page + 1);
    AddResult(&copy, false);
  }
  std::vector<std::unique_ptr<TScannedImage>> added;
  // The sources are collected first because the loop removes images from the list it would
  // otherwise be walking. The halves wait in a separate list for the same reason, and so are never
  // taken for sources themselves.
  std::vector<TScannedImage*> sources;
  for (auto& image : images->items)
    if (image && image->page == currentPage_) sources.push_back(image.get());
  for (TScannedImage* source : sources) {
    const int32_t w = source->image.Width();
    const int32_t h = std::abs(source->image.Height());
    auto half = [&](RECT rect, int32_t newPage, int32_t angle) {
      auto record = std::make_unique<TScannedImage>();
      record->light = source->light;
      record->flags = source->flags;
      record->page = newPage;
      record->listIndex = source->listIndex;
      record->gain = source->gain;
      if (source->HasPixels()) {
        TDib copy;
        // A half is recorded even if the copy or the crop fails; it then has page, light and flags
        // but no pixels. If only the turning fails, the unturned half is kept.
        if (copy.Assign(&source->image) == S_OK && CropImage(&copy, &rect, false)) {
          if (angle != 0) {
            // Angles are in tenths of a degree, so 900 and 2700 are quarter turns that exchange
            // width and height: a 700 by 1000 half becomes 1000 by 700.
            const bool exchange = angle == 900 || angle == 2700;
            TDib turned;
            const int32_t tw = exchange ? std::abs(copy.Height()) : copy.Width();
            const int32_t th = exchange ? copy.Width() : std::abs(copy.Height());
            if (turned.Create(tw, th, copy.BitCount()) == S_OK && turned.bits &&
                RotateDibData(copy.header, turned.header, copy.bits, turned.bits, angle)) {
              // The turned bitmap was newly created, so the resolution has to be carried over for
              // later steps that compute dpi from it.
              turned.SetResolution(copy.Header().biXPelsPerMeter, copy.Header().biYPelsPerMeter);
              copy.Assign(&turned);
            }
          }
          record->image.Assign(&copy);
        }
      }
      added.push_back(std::move(record));
    };
    // For a wide image the right half becomes page and the left half page + 1, turned in opposite
    // directions. For a tall one the bottom half becomes page as it is, and the top half is turned
    // by 180 degrees. With an odd width of 1001 the left half has 500 columns and the right one
    // 501.
    if (h < w) {
      half(RECT{0, 0, w / 2, h}, page + 1, 900);
      half(RECT{w / 2, 0, w, h}, page, 2700);
    } else {
      half(RECT{0, 0, w, h / 2}, page + 1, 1800);
      half(RECT{0, h / 2, w, h}, page, 0);
    }
    images->Remove(source);
  }
  // The current page may equal page. Removing before adding leaves one format result per page in
  // that case too.
  for (int32_t p : {currentPage_, page, page + 1}) {
    RemoveResultsOfTypeAndPage(rt::DocFormat, p);
    TResultContainer c{};
    c.result_type = rt::DocFormat;
    c.buf_length = 4;
    // The format is a plain value kept in the pointer field itself. It must never be dereferenced
    // or freed as memory.
    c.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(2));
    c.page_idx = static_cast<uint32_t>(p);
    AddResult(&c, false);
  }
  for (auto& record : added) images->InsertBefore(std::move(record), nullptr);
}

// Both range ends are references because cropping and splitting can change them, and the caller
// gets the final range back. A failing location or crop step ends the command at once, and 84 is
// returned when no page is usable. Errors of the MRZ and document type steps do not stop the
// passes; the last one is returned at the end.
int32_t Lumtar40::ProcessMultipage(bool fromReader, int32_t& firstPage, int32_t& lastPage, int32_t startPage) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessMultipage()");
  const uint32_t m = Mask();
  lumtar40::ProcessingOptions& options = lumtar40::Options();
  int32_t result = 0;
  multipageDocument = firstPage != lastPage;
  // Portraits, live portraits, their comparison and fingerprints go; the
  // shared clearing takes the chip results along, which every caller has
  // already removed at the start of its command.
  ClearChipAndComparisonResults();
  PageReset(*this);
  calls::SetWorkCandidateId(-1);
  lastDeliveredPage = -2;
  TReaderDevice* reader = currentReader_;

  // Barcode pass: a boarding pass ends here.
  if (options.quickBoardingPass && fromReader && (m & mask::Barcodes)) {
    for (int32_t page = startPage; page <= lastPage; ++page) {
      PageReset(*this);
      currentPage_ = page;
      if (!FindResultByType(rt::FaceDetection)) DoBarcode(true, false);
    }
    // Pages with a face are read in a second round. It is skipped only for a real page range in
    // which the first round already gave a barcode; a single page always gets it.
    if (!(AnyStored(*this, rt::BarcodeText) && firstPage != lastPage))
      for (int32_t page = startPage; page <= lastPage; ++page) {
        PageReset(*this);
        currentPage_ = page;
        if (FindResultByType(rt::FaceDetection)) DoBarcode(true, false);
      }
    if (HasFlightNumberBarcode()) {
      if (currentPage_ == -1) {
        FlushResultsList(true);
        UpdateCurrentResultIndexes(0, false);
      }
      calls::TransferBarcodesResult();
      return 0;
    }
  }
  // Focus and glare pass.
  if ((m & mask::FocusGlare) || options.stopOnBadInputImage)
    for (int32_t page = startPage; page <= lastPage; ++page) {
      PageReset(*this);
      currentPage_ = page;
      DoCheckFocusGlares();
    }
  // Location pass.
  for (int32_t v = startPage; v <= lastPage;) {
    PageReset(*this);
    calls::DropBoundsPosition();
    currentPage_ = v;
    // Input that is not from the reader is located only on request by the crop or locate flag.
    // Reader input is located as soon as the mask has any bit outside LocationFree. A page that
    // already has a format result is not located again.
    const bool locate = (!fromReader && (m & (mask::Crop | mask::Locate))) ||
                        (fromReader && ((m & ~mask::LocationFree) || (m & mask::Locate)));
    if (locate && !FindResultByType(rt::DocFormat)) {
      const int32_t r = DoDocumentLocation(fromReader, (m & mask::Crop) != 0);
      if (r != 0) return r;
    }
    if (!(m & mask::Crop)) {
      if (!HasResultType(rt::FaceDetection)) DoFindFaces();
      if (HasResultType(rt::MrzDetector)) RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
      DoMRZDocFormat();
      ++v;
      continue;
    }
    if (const int32_t r = DoCropDocument(fromReader); r != 0) return r;
    DoFindFaces();
    if (HasResultType(rt::MrzDetector)) RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
    if (reader && !reader->currentImages.Empty()) {
      // The range is read back from the images after cropping, so the loop limit and all later
      // passes follow the page numbers the images have now.
      int32_t lo = std::numeric_limits<int32_t>::max();
      int32_t hi = std::numeric_limits<int32_t>::min();
      for (auto& image : reader->currentImages.items)
        if (image) {
          lo = std::min(lo, image->page);
          hi = std::max(hi, image->page);
        }
      firstPage = lo;
      lastPage = hi;
    }
    const TResultContainer* d = FindResultByType(rt::DocumentPosition);
    const TResultContainer* fc = FindResultByType(rt::FaceDetection);
    const auto* position = HasData(d) ? reinterpret_cast<const TDocumentPosition*>(d->buffer) : nullptr;
    bool faceRule = false;
    // The face rule is a second way to recognise a spread, for a single upright page located as
    // format 2. Format 5 is split without looking at the faces.
    if (position && HasData(fc) && position->docFormat == 2 && position->Inverse == 0 && firstPage == lastPage &&
        reader) {
      int32_t w = 0;
      int32_t h = 0;
      for (auto& image : reader->currentImages.items)
        if (image && image->page == v && image->HasPixels()) {
          w = image->image.Width();
          h = std::abs(image->image.Height());
          break;
        }
      faceRule = FacesMarkASpread(*reinterpret_cast<const TFaceDetectionResult*>(fc->buffer), w, h);
    }
    if (position && (position->docFormat == 5 || faceRule)) {
      fs_.log("docFormat is dfID3_x2");
      // Set to -1 so that the swaps below, which also renumber the current page, leave it alone.
      currentPage_ = -1;
      lastDeliveredPage = -2;
      int32_t split = 0;
      if (firstPage == -1 && lastPage == -1) {
        firstPage = 0;
        lastPage = 1;
        split = 0;
      } else {
        ++lastPage;
        // Pages behind the spread move up by one, from the top down. With v at 1 and a last page
        // of 3 the swaps are 3 with 4, then 2 with 3, which frees page 2 and keeps the order.
        // Going upwards would carry page 2 all the way to 4.
        for (int32_t u = lastPage - 1; u > v; --u) SwapPages(u, u + 1);
        split = v;
      }
      currentPage_ = v;
      // A detector result of the uncut spread would seed the sort below and keep it from searching
      // the halves.
      RemoveResultsOfTypeAndPage(rt::MrzDetector, currentPage_);
      if (reader) SplitDoublePage(&reader->currentImages, split);
      if (faceRule && reader)
        for (auto& image : reader->currentImages.items)
          if (image && image->image.header) {
            // Only the face rule lowers the resolution: 11811 pixels per metre become 8314, the
            // fraction being cut off. Touching every image is right here because the rule requires
            // a document of one page.
            image->image.header->bmiHeader.biXPelsPerMeter =
                static_cast<int32_t>(image->image.header->bmiHeader.biXPelsPerMeter * 0.704);
            image->image.header->bmiHeader.biYPelsPerMeter =
                static_cast<int32_t>(image->image.header->bmiHeader.biYPelsPerMeter * 0.704);
          }
      SortPagesByFaceAndMrz(fromReader, m, split, split + 1);
      // The halves are not located or cropped again. For an unnumbered document split is 0, so v
      // becomes 2, which is past the last page 1 and ends the loop.
      v = split + 2;
      continue;
    }
    DoMRZDocFormat();
    ++v;
  }
  // Usable pages.
  if (options.stopOnBadInputImage) {
    bool usable = false;
    for (int32_t page = startPage; page <= lastPage; ++page) {
      currentPage_ = page;
      // One usable page is enough, yet the loop does not stop at it, since BadQuality may also
      // raise the stored verdict of the remaining pages.
      if ((!(m & mask::Crop) || HasResultType(rt::DocumentPosition)) && !BadQuality(*this, m)) usable = true;
    }
    if (!usable) return 84;
  }
  // The sort runs over the whole range of the command.
  if (firstPage != lastPage && lastPage - firstPage > 2 && !fromReader)
    SortPagesByFaceAndMrz(false, m, firstPage, lastPage);
  // MRZ pass.
  bool mrzPassRan = false;
  if (m & mask::Mrz) {
    mrzPassRan = true;
    for (int32_t page = startPage; page <= lastPage; ++page) {
      PageReset(*this);
      currentPage_ = page;
      if (NeedRedoMrz()) {
        calls::SetMrzVisa(false, nullptr);
        RemoveResultsOfTypeAndPage(rt::MrzDetector, currentPage_);
        if (const int32_t r = DoMRZ(fromReader, false); r != 0) result = r;
        DoMRZDocFormat();
        if (m & 0x30) DoRotateMrz();
      } else {
        calls::MrzTransferResult();
      }
    }
    if (fromReader && !AnyStored(*this, rt::Mrz))
      for (int32_t page = startPage; page <= lastPage; ++page) {
        currentPage_ = page;
        DoVisualCAN();
      }
  }
  if (reader) AddGrayscaleIfNoIR(&reader->currentImages);
  // Format hint.
  int32_t hint = 3;
  if (fromReader && (mrzPassRan || !(m & mask::Mrz)))
    for (int32_t page = startPage; page <= lastPage; ++page) {
      const TResultContainer* rotated = FindResultByTypeAndPage(rt::DocFormatRotated, page);
      const TResultContainer* format = FindResultByTypeAndPage(rt::DocFormat, page);
      const TResultContainer* c = rotated ? rotated : format;
      if (c && ValueOf(c) >= 4) hint = static_cast<int32_t>(ValueOf(c));
    }
  // Final pass.
  for (int32_t p = startPage; p <= lastPage; ++p) {
    if (firstPage != lastPage) multipageDocument = true;
    PageReset(*this);
    currentPage_ = p;
    calls::SetWorkCandidateId(-1);
    orientationNeeded = false;
    int32_t pageHint = hint;
    if (hint == 3) {
      const TResultContainer* rotated = FindResultByType(rt::DocFormatRotated);
      const TResultContainer* format = FindResultByType(rt::DocFormat);
      // Without a common hint the page uses its own formats. A rotated value of 3 is passed over,
      // so rotated 3 with plain 2 gives 2.
      pageHint = rotated && ValueOf(rotated) != 3 ? static_cast<int32_t>(ValueOf(rotated))
                 : format                        ? static_cast<int32_t>(ValueOf(format))
                                                 : 3;
    }
    calls::SetMrzFormat(pageHint);
    if (const TResultContainer* visa = FindResultByType(rt::VisaBounds); HasData(visa) && visa->buf_length >= 16) {
      RECT rect{};
      std::memcpy(&rect, visa->buffer, sizeof(rect));
      calls::SetMrzVisa(true, &rect);
    }
    if (m & 0x30) DoRotate(kPreOrientationDone);
    const TResultContainer* quality = FindResultByType(rt::InputImageQuality);
    // A page with a bad verdict is only oriented; document type, text, barcodes and authenticity
    // are skipped for it.
    if (options.stopOnBadInputImage && HasData(quality) &&
        reinterpret_cast<const TImageQualityCheckList*>(quality->buffer)->result == 0) {
      if (m & 0x30) {
        DoRotate(kOrientationDone);
        DoRotateAllResults();
      }
    } else {
      if (m & mask::DocType) {
        bool readMrzAgain = false;
        if (const int32_t r = DoDocType(fromReader, &readMrzAgain); r != 0) result = r;
        if (readMrzAgain && (HasResultType(rt::MrzDetector) || HasResultType(rt::Mrz))) {
          // The old MRZ results are removed before NeedRedoMrz is asked, so that its answer is not
          // based on the reading that is to be replaced.
          for (uint32_t type : {rt::Mrz, rt::MrzQuality, rt::MrzDetector, rt::MrzImage})
            RemoveResultsOfTypeAndPage(type, currentPage_);
          RemoveResultsOfType(rt::MrzPosition);
          if (NeedRedoMrz()) {
            calls::SetMrzVisa(false, nullptr);
            DoMRZ(fromReader, false);
            DoMRZDocFormat();
            DoRotateMrz();
          }
        }
        DoRotateByType(fromReader);
      }
      bool lowResolution = false;
      if (FindResultByType(rt::ChosenCandidate) && reader) {
        TScannedImage* last = nullptr;
        for (auto& image : reader->currentImages.items)
          if (image && image->page == p && image->image.header) last = image.get();
        double ppm = 0;
        if (last)
          ppm = (last->image.header->bmiHeader.biXPelsPerMeter + last->image.header->bmiHeader.biYPelsPerMeter) / 2.0;
        // Converts pixels per metre to dpi: 5906 gives about 150 and the page is enlarged, 7874
        // gives 200 and it is not. A value above 0 also proves that last is set, which the lines
        // below rely on.
        const double dpi = ppm * 2.54 / 100;
        if (dpi > 0 && dpi < 190) {
          lowResolution = true;
          AddOriginalResolution(reader->currentImages.Empty() ? 0u : static_cast<uint32_t>(ppm));
          // The target size is fixed before the loop, because last is itself one of the images
          // resized there. A 1000 by 700 page becomes 2000 by 1400, and images already of that
          // size are left alone.
          const int32_t w = last->image.Width() * 2;
          const int32_t h = std::abs(last->image.Height()) * 2;
          for (auto& image : reader->currentImages.items)
            if (image && image->page == p && (image->image.Width() != w || std::abs(image->image.Height()) != h))
              ResizeImage(&image->image, w, h);
          std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
          for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
            if (results_.List[i] && static_cast<int32_t>(results_.List[i]->page_idx) == p)
              lumtar::pipeline::ScaleResultContainer(results_.List[i], 2.0);
        }
      }
      if (!lowResolution && faceDetection && !fromReader && (m & 0x34)) {
        if (HasResultType(rt::Mrz) && !FindResultByType(rt::PreOrientation)) StoreValue(*this, rt::PreOrientation, 1);
        DoFindFaces();
        DoRotate(kPreOrientationDone);
      }
      if (m & mask::Crop) DoRotate(kOrientationDone);
      DoBind(fromReader);
      if (m & mask::Barcodes) DoBarcode(false, true);
      if ((m & 0x84) || ((m & mask::Authenticity) && (authCheckModeCopy & 0x44))) {
        if (HasResultType(rt::ChosenCandidate) && !FindResultByType(rt::VisualText)) {
          int32_t r = 0;
          if ((m & mask::VisualZone) || ((m & mask::Authenticity) && (authCheckModeCopy & 0x44)))
            r = DoVisualOcr(fromReader);
          // r is also 0 when no text reading was asked for, so graphics are skipped only after a
          // failed reading.
          if (r == 0) DoVisualGraphics();
        }
      }
      if (m & mask::Authenticity) DoAuthenticity(fromReader);
    }
    // Text may have been read just for the authenticity checks. It is dropped only now, after they
    // have run, because it was not requested as a result.
    if (!(m & mask::VisualZone)) RemoveResultsOfType(rt::VisualText);
    DoRotateAllResults();
    if (currentPage_ == -1) {
      FlushResultsList(true);
      UpdateCurrentResultIndexes(0, false);
    }
    if (currentPage_ != 0 && FindResultByType(rt::MainDocumentInfo)) {
      // If page 0 already has a chosen candidate, the order stays. Otherwise this page and page 0
      // change places and the pass resumes at page 1: with pages 0 to 2 and the record on page 2,
      // the old page 0 is processed again as page 2.
      if (HasData(FindResultByTypeAndPage(rt::ChosenCandidate, 0))) {
        DoCropStamp();
        continue;
      }
      {
        std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
        lumtar::FilterResultContainers(
            &results_, [](TResultContainer* c) { return c && c->result_type == rt::Graphics; }, nullptr, nullptr,
            nullptr);
        RebuildSafeResults();
      }
      fs_.log("Changing page indexes: {} <-> {}", p, 0);
      SwapPages(p, 0);
      if (reader)
        for (auto& image : reader->currentImages.items)
          if (image && (image->page == p || image->page == -1)) image->flags &= ~0x400u;
      p = 0;  // the loop continues at page 1
      continue;
    }
    DoCropStamp();
  }
  // Pages with a known type come first.
  for (int32_t i = firstPage; i <= lastPage; ++i) {
    if (HasData(FindResultByTypeAndPage(rt::ChosenCandidate, i))) continue;
    for (int32_t j = i + 1; j <= lastPage; ++j)
      if (HasData(FindResultByTypeAndPage(rt::ChosenCandidate, j))) {
        fs_.log("Changing page indexes: {} <-> {}", i, j);
        SwapPages(i, j);
        break;
      }
  }
  return result;
}
