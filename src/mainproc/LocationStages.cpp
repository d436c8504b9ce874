// Where the document lies on the page images (the reader's video detection,
// the MRZ, the document-bounds library) and cutting it out.
#include <algorithm>
#include <cstring>
#include <set>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/images/dib.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/video_document_position_records.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

constexpr int32_t kGetDocumentPosition = 25;
constexpr int32_t kGetFocusCoefficients = 52;

// The reader's video-detection position in still-image coordinates.
bool GetVideodetectionDocumentPosition(TReaderDevice* reader, TVideoDocumentPosition& p, int32_t sw, int32_t sh,
                                       int32_t dw, int32_t dh) {
  p = TVideoDocumentPosition{};
  if (!reader || reader->IsModelGroupE()) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::GetVideodetectionDocumentPosition");
  uint8_t block[48]{};
  if (reader->ExecuteControlCommand(kGetDocumentPosition, block) != 0) return false;
  std::memcpy(&p, block, sizeof(p));
  if (p.area == 0.0f) return false;
  fs_.log("got VD document position:");
  for (const TFloatPoint& c : p.corners) fs_.log("  {}:{}", c.x, c.y);
  fs_.log("format: {}", p.docType);
  if (reader->flipMode != 0) {
    if (reader->flipMode & 0x2) {
      for (TFloatPoint& c : p.corners) c.y = 1.0f - c.y;
      std::swap(p.corners[0], p.corners[1]);
      std::swap(p.corners[2], p.corners[3]);
      p.ugol = -p.ugol;
    }
    if (reader->flipMode & 0x1) {
      for (TFloatPoint& c : p.corners) c.x = 1.0f - c.x;
      std::swap(p.corners[0], p.corners[3]);
      std::swap(p.corners[1], p.corners[2]);
      p.ugol = -p.ugol;
    }
    fs_.log("document position after flip:");
    for (const TFloatPoint& c : p.corners) fs_.log("  {}:{}", c.x, c.y);
    fs_.log("format: {}", p.docType);
  }
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  if (w.distortion.IsActive() && lumtar::Switches().distortionCompensation && sw && sh && dw && dh) {
    for (TFloatPoint& c : p.corners) {
      int32_t x = static_cast<int32_t>(c.x * sw);
      int32_t y = static_cast<int32_t>(c.y * sh);
      w.distortion.TransformPoint(sw, sh, x, y);
      c.x = static_cast<float>(x) / dw;
      c.y = static_cast<float>(y) / dh;
    }
    fs_.log("document position distortion:");
    for (const TFloatPoint& c : p.corners) fs_.log("  {}:{}", c.x, c.y);
  }
  return true;
}

void CorrectVideoDetectionFocus(Lumtar40& object, TReaderDevice* reader, TVideoDocumentPosition& p) {
  if (!reader || !reader->UsesZoomCorrection()) return;
  int32_t k = 0;
  for (auto& image : reader->currentImages.items)
    if (image && image->page == object.CurrentPage()) {
      k = std::max(0, image->listIndex);
      break;
    }
  uint8_t block[16]{};
  if (reader->ExecuteControlCommand(kGetFocusCoefficients, block) != 0) return;
  // The record holds at most two coefficients (bytes 4 to 11) before its
  // count byte: a larger count from the reader is not read past them.
  constexpr int32_t kCoefficientsInRecord = 2;
  if (k >= std::min<int32_t>(block[12], kCoefficientsInRecord)) return;
  int32_t c = 0;
  std::memcpy(&c, block + 4 + 4 * k, sizeof(c));
  const double d = reader->deviceType == 0xD671110 ? 0.0285 : 0.057;
  const double s = (100.0 - c * d) / 100.0;
  for (TFloatPoint& pt : p.corners) {
    pt.x = static_cast<float>((pt.x - 0.5) * s + 0.5);
    pt.y = static_cast<float>((pt.y - 0.5) * s + 0.5);
  }
}

bool VideoDetectionResult(Lumtar40& object, lumtar::PageList& list, bool live) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::AddVideoDetectionResult");
  TReaderDevice* reader = object.CurrentReader();
  bool added = false;
  if (reader && reader->HasVideoDetection() && lumtar40::Options().useVideoDetection && live &&
      object.readerVideoDetection) {
    if (list.Find(rt::DocumentPositionVD)) {
      fs_.log("already have converted VD document position.");
      return true;
    }
    if (!reader->currentImages.Empty()) {
      TScannedImage* first = reader->currentImages.GetAt(0);
      TVideoDocumentPosition p{};
      if (GetVideodetectionDocumentPosition(reader, p, first->image8.Width(), first->image8.Height(),
                                            first->image.Width(), first->image.Height())) {
        fs_.log("converting VD document position to cropped/distorted coordinates...");
        CorrectVideoDetectionFocus(object, reader, p);
        list.AddRecord(rt::DocumentPositionVD, &p, sizeof(p), object.CurrentPage());
        added = true;
      }
    }
  } else if (const TResultContainer* stored = object.FindResultByType(rt::DocumentPositionVD)) {
    fs_.log("getting current VD document position.");
    list.AddCopy(stored);
    added = true;
  }
  fs_.log("result {}", added ? "added" : "not added");
  return added;
}

// Stores a DocFormat and DocumentPosition pair for the current page.
void StorePositionPair(Lumtar40& object, const TDocumentPosition& position, uint32_t listIndex) {
  StoreValue(object, rt::DocFormat, static_cast<uint32_t>(position.docFormat), listIndex);
  StoreRecord(object, rt::DocumentPosition, &position, sizeof(TDocumentPosition), listIndex);
}

// Enlarges an 8- or 24-bit image to the size without moving its pixels.
bool ExpandImage(TDib& dib, int32_t width, int32_t height) {
  const int32_t bpp = dib.BitCount();
  if ((bpp != 8 && bpp != 24) || !dib.bits) return false;
  TDib bigger;
  if (bigger.Create(width, height, bpp) != S_OK || !bigger.bits) return false;
  const size_t oldStride = ((static_cast<size_t>(dib.Width()) * bpp + 31) / 32) * 4;
  const size_t newStride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  std::memset(bigger.bits, 0, newStride * height);
  const int32_t rows = std::abs(dib.Height());
  for (int32_t r = 0; r < rows; ++r) std::memcpy(bigger.bits + newStride * r, dib.bits + oldStride * r, oldStride);
  if (bpp == 8 && dib.header && bigger.header)
    std::memcpy(bigger.header->bmiColors, dib.header->bmiColors, 256 * sizeof(RGBQUAD));
  bigger.header->bmiHeader.biXPelsPerMeter = dib.header->bmiHeader.biXPelsPerMeter;
  bigger.header->bmiHeader.biYPelsPerMeter = dib.header->bmiHeader.biYPelsPerMeter;
  return dib.Assign(&bigger) == S_OK;
}

}  // namespace

int32_t Lumtar40::DoDocumentLocation(bool liveScanning, bool crop) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoDocumentLocation");
  lumtar::PageList list;
  AddPageImages(*this, list, 0x400);
  if (!list.Empty()) {
    if (const TResultContainer* c = FindResultByType(rt::DeviceType)) list.AddReference(c);
    if (const TResultContainer* c = FindResultByType(rt::OriginalResolution)) list.AddReference(c);
    FindDocumentLocation(list, liveScanning, crop);
  }
  if ((lumtar40::State().processingFlags & mask::Locate) && HasResultType(rt::DocumentPosition))
    ResultReceivingFunction(FindResultByType(rt::DocumentPosition), nullptr, nullptr);
  return 0;
}

int32_t Lumtar40::FindDocumentLocation(lumtar::PageList& input, bool liveScanning, bool crop) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FindDocumentLocation");
  fs_.log("containers list count = {}, is live scanning = {}", input.Count(), liveScanning);
  if (FindResultByType(rt::DocumentPosition)) {
    fs_.log("end: already done");
    return 0;
  }
  if (currentReader_ && currentReader_->IsModelGroupM()) {
    AddEmptyResult(rt::DocumentPosition);
    fs_.log("end: MRZ only");
    return 0;
  }
  calls::DropBoundsPosition();
  if (FindResultByType(rt::DocFormat)) {
    AddEmptyResult(rt::DocumentPosition);
    fs_.log("end: already have result");
    return 0;
  }
  const std::string params = ProcessParams();
  const TDocumentPosition* found = nullptr;
  bool pairsStored = false;
  TResultContainer* work = nullptr;
  for (size_t i = 0; i < input.Count(); ++i)
    if (input.At(i)->result_type == rt::RawImage && (input.At(i)->light & 0x800006u)) work = input.At(i);
  if (!work) work = input.Find(rt::RawImage);

  auto storePairs = [&](lumtar::PageList& list) {
    RemoveResultsOfTypeAndPage(rt::DocFormat, currentPage_);
    RemoveResultsOfTypeAndPage(rt::DocumentPosition, currentPage_);
    std::set<uint32_t> used;
    for (TResultContainer* c : list.FindAll(rt::DocumentPosition)) {
      if (!c->buffer) continue;
      uint32_t index = c->list_idx;
      while (used.count(index)) ++index;
      used.insert(index);
      StorePositionPair(*this, readDocumentPosition(c->buffer, c->buf_length), index);
      pairsStored = true;
    }
  };

  if (work) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(work->buffer);
    const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
    int32_t r = std::min(h.biXPelsPerMeter, h.biYPelsPerMeter);
    if (r != 0 && r >= 7283 && crop) {
      const int64_t area = (static_cast<int64_t>(h.biWidth) * 1000 / r) * (static_cast<int64_t>(std::abs(h.biHeight)) * 1000 / r);
      if (area < 3929 || area > 66000) r = 0;
    } else if (r < 7283) {
      r = 0;
    }
    lumtar::PageList list;
    AddPageImages(*this, list, 0x40);
    fs_.log("add video detection result: {}", AddVideoDetectionResult(list, liveScanning));
    const TResultContainer* detector = FindResultByType(rt::MrzDetector);
    fs_.log("add MRZ detection resut: {}", HasData(detector) ? "success" : "fail");
    lumtar::PageList detectorOut;
    if (!detector && lumtar40::LibOptions().mrzPreProcess) {
      fs_.log("finding MRZ location");
      const size_t before = list.Count();
      int32_t resolution = r;
      // The reader's own quick MRZ pass (some readers' quick detection
      // looks for a few MRZ formats only) is for the pages it scanned: a
      // host image, located without live scanning, may hold any MRZ and is
      // read in full, as its MRZ pass reads it later.
      const bool read = calls::ReadMrzWithDetector(list, params, &resolution, liveScanning);
      fs_.log("add MRZ detection resut: {}", read);
      if (!read) {
        if (calls::MrzDetectorActive()) AddEmptyResult(rt::MrzDetector);
      } else {
        for (size_t i = before; i < list.Count(); ++i) {
          const TResultContainer* c = list.At(i);
          if (c->result_type != rt::Mrz && c->result_type != rt::MrzImage && c->result_type != rt::MrzDetector) continue;
          if (HasResultType(c->result_type)) continue;
          if (c->result_type == rt::MrzDetector) {
            detector = detectorOut.AddCopy(c, currentPage_);
            if (!liveScanning) AddResult(c, true);
          } else if (c->result_type == rt::Mrz) {
            AddResult(c, true);
          }
        }
      }
    } else if (detector) {
      list.AddCopy(detector, currentPage_);
      if (const TResultContainer* mrz = FindResultByType(rt::Mrz)) list.AddCopy(mrz, currentPage_);
    }
    // The stored detector record is whole whatever its length (8 as the MRZ
    // reader stores it, 0 from a host's JSON list): the store copies it whole.
    if (HasData(detector)) {
      const auto* d = reinterpret_cast<const TResultMRZDetector*>(detector->buffer);
      const float* q = d->boundingQuadrangle;
      fs_.log("MRZ detection resut:");
      fs_.log("{:7.3f}:{:7.3f}\t\t\t{:7.3f}:{:7.3f}", q[0], q[1], q[2], q[3]);
      fs_.log("{:7.3f}:{:7.3f}\t\t\t{:7.3f}:{:7.3f}", q[6], q[7], q[4], q[5]);
    }
    if (const TResultContainer* c = FindResultByType(rt::DeviceType)) list.AddCopy(c, currentPage_);
    if (const TResultContainer* c = FindResultByType(rt::OriginalResolution)) list.AddReference(c);
    found = calls::FindDocumentBounds(list, params);
    if (found) storePairs(list);
  }
  // Only when nothing was found: a position answered without containers is
  // stored below as it was answered (another run would replace or free it).
  if (!found) {
    if (const TResultContainer* c = FindResultByType(rt::OriginalResolution)) input.AddReference(c);
    if (const TDocumentPosition* again = calls::FindDocumentBounds(input, params)) {
      found = again;
      storePairs(input);
    }
  }
  if (found && !pairsStored) {
    const TDocumentPosition copy = *found;
    RemoveResultsOfTypeAndPage(rt::DocFormat, currentPage_);
    RemoveResultsOfTypeAndPage(rt::DocumentPosition, currentPage_);
    StorePositionPair(*this, copy, 0);
  }
  if (crop) calls::MrzClearStoredGeometry();
  return 0;
}

int32_t Lumtar40::DoCropDocument(bool singleDocument) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoCropDocument");
  int32_t result = 0;
  TReaderDevice* reader = currentReader_;
  if (!reader) return 0;
  std::vector<TResultContainer*> positions;
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
      if (results_.List[i] && results_.List[i]->result_type == rt::DocumentPosition &&
          static_cast<int32_t>(results_.List[i]->page_idx) == currentPage_)
        positions.push_back(results_.List[i]);
  }
  if (positions.size() > 1 && !singleDocument) {
    uint32_t counter = 0;
    bool allUnnumbered = true;
    for (auto& image : reader->currentImages.items) {
      if (!image) continue;
      counter = std::max(counter, static_cast<uint32_t>(image->page));
      if (image->page != -1) allUnnumbered = false;
    }
    if (allUnnumbered) {
      UpdateCurrentResultIndexes(0, false);
      currentPage_ = 0;
      counter = 0;
    }
    RemoveResultsOfType(rt::MrzDetector);
    for (size_t n = 1; n < positions.size(); ++n) {
      ++counter;
      reader->currentImages.ClonePage(currentPage_, static_cast<int32_t>(counter));
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      // The document that goes is the page's second one as it stands now:
      // each move leaves the next document in that place.
      const TResultContainer* second = FindDocumentPosition(1);
      if (!second) break;
      const uint32_t secondIndex = second->list_idx;
      for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
        TResultContainer* c = results_.List[i];
        if (c && static_cast<int32_t>(c->page_idx) == currentPage_ && c->list_idx == secondIndex) {
          c->page_idx = counter;
          c->list_idx = 0;
        }
      }
      RebuildSafeResults();
    }
  }
  if (reader->Kind() == reader_kind::kVirtual) {
    // Every further document found on a host image has its page by now.
    // A host image is cropped to its located document only when the
    // document's MRZ is known (the location then holds all of it): a crop
    // by the located outline alone may cut the MRZ away before it is read.
    const TResultContainer* detector = FindResultByType(rt::MrzDetector);
    if (!HasData(detector)) {
      fs_.log("the host image is kept whole: its MRZ is not located");
      return 0;
    }
    // A document filling most of the image is read as it is: the crop
    // would gain little and resample the MRZ near its edges.
    const TResultContainer* located = FindDocumentPosition(0);
    int32_t w = 0, h = 0;
    for (auto& image : reader->currentImages.items)
      if (image && (image->page == currentPage_ || image->page == -1) && image->image.Width() > 0) {
        w = image->image.Width();
        h = std::abs(image->image.Height());
        break;
      }
    if (HasData(located) && w > 0 && h > 0) {
      const TDocumentPosition p = readDocumentPosition(located->buffer, located->buf_length);
      if (static_cast<int64_t>(p.Width) * p.Height * 2 >= static_cast<int64_t>(w) * h) {
        fs_.log("the host image is kept whole: the document fills most of it");
        return 0;
      }
    }
  }
  // Each position left on the page.
  for (uint32_t n = 0;; ++n) {
    TResultContainer* position = FindDocumentPosition(n);
    if (!position) break;
    if (position->buffer) {
      const auto& pos = *reinterpret_cast<const TDocumentPosition*>(position->buffer);
      for (auto& image : reader->currentImages.items) {
        if (!image || image->page != currentPage_ || !(image->flags & 0x10) || (image->flags & 0x80)) continue;
        const int32_t w = image->image.Width();
        const int32_t h = std::abs(image->image.Height());
        if (w >= pos.Width && h >= pos.Height) continue;
        if (2 * static_cast<int64_t>(w) * h > static_cast<int64_t>(pos.Width) * pos.Height)
          ExpandImage(image->image, std::max(w, pos.Width), std::max(h, pos.Height));
      }
    }
    lumtar::PageList list;
    AddPageImages(*this, list, 0x80);
    if (!list.Empty() && HasData(position) && !lumtar40::LibOptions().cropFixLeftBottom) {
      for (auto& image : reader->currentImages.items)
        if (image && !image->Hidden() && image->flags >= 2 && (image->page == currentPage_ || image->page == -1))
          image->flags |= scanned::kCanTurn;
      list.AddReference(position);
      if (const TResultContainer* c = FindResultByType(rt::OriginalResolution)) list.AddReference(c);
      if (const TResultContainer* c = FindResultByType(rt::DeviceType)) list.AddReference(c);
      if (!reader->IsModelGroupM()) {
        const int32_t r = calls::CropRotateDocument(list, ProcessParams());
        if (r != 0 && r != 3) {
          // The document-location module checks the position against the
          // page images before it turns any of them, so a failed crop leaves
          // them as they were: a host image is then read whole, as it is
          // without a located document, instead of losing the page.
          if (reader->Kind() == reader_kind::kVirtual) {
            fs_.log(common::log::level::Warning, "the host image is kept whole: the crop to its document failed ({})",
                    r);
            return 0;
          }
          result = 63;
        }
      }
      if (!singleDocument) {
        const TResultContainer* detector = FindResultByType(rt::MrzDetector);
        if (HasData(detector)) {
          const float* q = reinterpret_cast<const TResultMRZDetector*>(detector->buffer)->boundingQuadrangle;
          const float dx = q[4] - q[0];
          const float dy = q[5] - q[1];
          if (std::abs(dx) > std::abs(dy) && dx < 0) RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
        }
      }
    }
    if (result == 0 && !Crop(&reader->currentImages)) result = 63;
  }
  return result;
}

bool Lumtar40::AddOriginalResolution(uint32_t ppm) {
  if (FindResultByType(rt::OriginalResolution)) return false;
  StoreValue(*this, rt::OriginalResolution, ppm);
  return true;
}

bool Lumtar40::AddVideoDetectionResult(lumtar::PageList& list, bool liveScanning) {
  // In the two-reader mode each page was shot by the reader at its place in
  // the list: that reader's video detection gives the page's position.
  TReaderDevice* const active = currentReader_;
  if (IsReaderPair() && currentPage_ >= 0 && static_cast<size_t>(currentPage_) < readers_.size())
    currentReader_ = readers_[static_cast<size_t>(currentPage_)].get();
  const bool added = VideoDetectionResult(*this, list, liveScanning);
  currentReader_ = active;
  return added;
}
