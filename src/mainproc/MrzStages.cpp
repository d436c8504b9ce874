// The MRZ stages of a page: the document format from the MRZ side, reading
// the MRZ (detector, then the MRZ reader module when asked), turning the
// images by the MRZ, and the card access number.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/LibraryState.h"
#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "dochelpers/orientation/result_rotation.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"
#include "results/records/visual_field_records.h"

namespace {

using namespace lumtar::pipeline;
namespace calls = lumtar::calls;

uint32_t Mask() { return lumtar40::State().processingFlags; }

// A turned format the image turn reads as half a turn (ID-1 upside down).
constexpr int32_t kHalfTurnFormat = 11;

// True when a read MRZ's position says its lines run right to left across
// the image: the zone lies horizontally with its first character on the
// right, so the page is upside down. The detector gives the corners in the
// MRZ's reading order whatever the page's turn.
bool MrzReadUpsideDown(const TResultContainer* text, const TResultContainer* position) {
  if (!HasData(text) || reinterpret_cast<const TDocVisualExtendedInfo*>(text->buffer)->nFields < 1) return false;
  if (!HasData(position)) return false;
  const auto* zone = reinterpret_cast<const TDocumentPosition*>(position->buffer);
  const int64_t dx = static_cast<int64_t>(zone->RightTop.x) - zone->LeftTop.x;
  const int64_t dy = static_cast<int64_t>(zone->RightTop.y) - zone->LeftTop.y;
  return dx < 0 && -dx > std::llabs(dy);
}

// The full-page position of a format-0 page position: corners on the
// whole image. 76 bytes as the modules take it.
struct FullPagePosition {
  TDocumentPosition position;
  int32_t tail;
};

bool MakeFullPagePosition(const TResultContainer* stored, int32_t width, int32_t height, FullPagePosition& out) {
  if (!HasData(stored)) return false;
  out = FullPagePosition{};
  std::memcpy(&out.position, stored->buffer, std::min<size_t>(stored->buf_length, sizeof(TDocumentPosition)));
  if (out.position.docFormat != 0) return false;
  out.position.LeftTop = {0, 0};
  out.position.LeftBottom = {0, height};
  out.position.RightTop = {width, 0};
  out.position.RightBottom = {width, height};
  out.position.ObjArea = 100;
  return true;
}

}  // namespace

int32_t Lumtar40::DoMRZDocFormat() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoMRZDocFormat");
  lumtar::PageList list;
  AddPageImages(*this, list);
  int32_t hint = calls::MrzFormat();
  if (hint == 2 || hint == 3) {
    int32_t format = 3;
    int32_t fromModule = 3;
    if (calls::MrzGetDocFormat(list.Find(rt::RawImage), fromModule)) {
      format = list.Find(rt::RawImage) ? fromModule : 3;
    } else {
      const TResultContainer* position = FindResultByType(rt::DocumentPosition);
      format = HasData(position) ? reinterpret_cast<const TDocumentPosition*>(position->buffer)->docFormat : 3;
    }
    hint = format;
    calls::SetMrzFormat(hint);
  }
  const int32_t upright = UprightFormat(hint);
  RemoveResultsOfTypeAndPage(rt::DocFormat, currentPage_);
  StoreValue(*this, rt::DocFormat, static_cast<uint32_t>(upright));
  const TResultContainer* rotated = FindResultByType(rt::DocFormatRotated);
  if (!rotated || ValueOf(rotated) == 2 || ValueOf(rotated) == 3) {
    RemoveResultsOfTypeAndPage(rt::DocFormatRotated, currentPage_);
    StoreValue(*this, rt::DocFormatRotated, static_cast<uint32_t>(hint));
  }
  return 0;
}

int32_t Lumtar40::DoMRZ(bool full, bool laterLights) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoMRZ");
  const std::string params = ProcessParams();
  if (!laterLights && !FindResultByType(rt::MrzDetector)) {
    lumtar::PageList list;
    AddPageImages(*this, list);
    size_t inputs = list.Count();
    bool found = calls::ReadMrzWithDetector(list, params, nullptr, full);
    if (!found) {
      list.Clear();
      AddPageImages(*this, list);
      const TResultContainer* position = FindResultByType(rt::DocumentPosition);
      int32_t width = 0;
      int32_t height = 0;
      FirstPageImageSize(*this, width, height);
      FullPagePosition full76{};
      if (MakeFullPagePosition(position, width, height, full76)) {
        list.AddRecord(rt::DocumentPosition, &full76, sizeof(TDocumentPosition), currentPage_);
        inputs = list.Count();
        found = DoVisualCAN(&list, &list, full);
      }
    }
    if (!found && !full) {
      list.Clear();
      AddPageImages(*this, list);
      inputs = list.Count();
      std::vector<BITMAPINFOHEADER*> headers;
      for (TResultContainer* c : list.FindAll(rt::RawImage))
        headers.push_back(&reinterpret_cast<TRawImageContainer*>(c->buffer)->bmi->bmiHeader);
      const bool allSet = !headers.empty() && std::all_of(headers.begin(), headers.end(), [](BITMAPINFOHEADER* h) {
        return h->biXPelsPerMeter != 0 && h->biYPelsPerMeter != 0;
      });
      if (allSet) {
        const int32_t x = headers.back()->biXPelsPerMeter;
        const int32_t y = headers.back()->biYPelsPerMeter;
        for (BITMAPINFOHEADER* h : headers) h->biXPelsPerMeter = h->biYPelsPerMeter = 0;
        found = calls::ReadMrzWithDetector(list, params, nullptr, false);
        for (BITMAPINFOHEADER* h : headers) {
          h->biXPelsPerMeter = x;
          h->biYPelsPerMeter = y;
        }
      }
    }
    if (found) {
      for (size_t i = 0; i < list.Count(); ++i) {
        const TResultContainer* c = list.At(i);
        if (i < inputs && c->result_type == rt::RawImage) continue;
        if (c->result_type == rt::Mrz || c->result_type == rt::MrzQuality || c->result_type == rt::MrzPosition ||
            c->result_type == rt::MrzDetector) {
          RemoveResultsOfTypeAndPage(c->result_type, currentPage_);
          AddResult(c, true);
        }
      }
    } else {
      AddEmptyResult(rt::MrzDetector);
      AddEmptyResult(rt::Mrz);
    }
  }

  // The MRZ reader module.
  const uint32_t m = Mask();
  const bool moduleRead = (m & mask::MrzFromReader) || ((m & mask::Authenticity) && (authCheckModeCopy & 0x3));
  if (moduleRead && !lumtar40::Options().noMrzReader) {
    lumtar::PageList list;
    AddPageImages(*this, list);
    if (calls::MrzReaderProcess(list, laterLights)) {
      TScannedImage* main = nullptr;
      if (currentReader_) {
        for (auto& image : currentReader_->currentImages.items)
          if (image && image->page == currentPage_ && (image->flags & 0x80) && !image->Hidden()) {
            main = image.get();
            break;
          }
        if (!main)
          for (auto& image : currentReader_->currentImages.items)
            if (image && (image->flags & 0x2) && !image->Hidden() &&
                (image->page == currentPage_ || image->page == -1)) {
              main = image.get();
              break;
            }
      }
      if (main) {
        const int32_t format = calls::MrzFormat();
        if (format == 11 || format == 13 || format == 14) {
          const TResultContainer* orientation = FindResultByType(rt::Orientation);
          const uint32_t code = orientation ? TurnBy180(ValueOf(orientation)) : 2u;
          RemoveResultsOfTypeAndPage(rt::Orientation, currentPage_);
          StoreValue(*this, rt::Orientation, code);
          if (m & mask::Crop) {
            const int32_t w = main->image.Width();
            const int32_t h = std::abs(main->image.Height());
            const SIZE size{std::max(w, h), std::min(w, h)};
            RotateResultContainerCoordinates(FindResultByType(rt::Mrz), 2, size);
            RotateResultContainerCoordinates(FindResultByType(rt::MrzQuality), 2, size);
          }
        }
      }
      RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
      if (!laterLights) AddEmptyResult(rt::Mrz);
    }
  }

  calls::MrzTransferResult();
  if (const TResultContainer* quality = FindResultByType(rt::MrzQuality); HasData(quality))
    ResultReceivingFunction(quality, nullptr, nullptr);

  if (laterLights || HasResultType(rt::Mrz)) return 0;
  AddEmptyResult(rt::MrzDetector);
  AddEmptyResult(rt::Mrz);
  AddEmptyResult(rt::MrzQuality);
  uint32_t usable = 0;
  if (currentReader_)
    for (auto& image : currentReader_->currentImages.items)
      if (image) switch (image->light) {
          case 2: case 4: case 6: case 24: case 0x800000: case 0x1000000:
            ++usable;
            break;
          default:
            break;
        }
  const bool excused = usable > 1 || !full || docTypeSchema || mrzSchema || lumtar40::Options().quickBoardingPass;
  if (excused) {
    Notification(lumtar40::ntf::Error, 65);
    return 0;
  }
  return 65;
}

int32_t Lumtar40::DoRotateMrz() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoRotateMrz");
  if (!currentReader_) return 0;
  if (calls::MrzVisaFlag() && (Mask() & mask::Crop)) {
    const RECT rect = calls::MrzVisaRect();
    if (!CropVisa(&currentReader_->currentImages, &rect)) return 63;
  }
  const int32_t format = calls::MrzFormat();
  if (format < 10 && MrzReadUpsideDown(FindResultByType(rt::Mrz), FindResultByType(rt::MrzPosition))) {
    // The reader module gave no turned format (it did not read the page)
    // but the detector read the MRZ upside down: the page is turned by half
    // a turn before type recognition, with the MRZ results' coordinates,
    // and the page's faces are looked for again on the upright page.
    int32_t width = 0;
    int32_t height = 0;
    for (auto& image : currentReader_->currentImages.items)
      if (image && (image->page == currentPage_ || image->page == -1) && (image->flags & scanned::kCanTurn) &&
          !(image->flags & kOrientationDone) && image->HasPixels()) {
        width = image->image.Width();
        height = std::abs(image->image.Height());
        break;
      }
    if (width == 0 || height == 0) return 0;
    fs_.log("MRZ read upside down: turning the page by 180");
    if (!Rotate(&currentReader_->currentImages, kHalfTurnFormat, kOrientationDone)) return 63;
    const SIZE size{std::max(width, height), std::min(width, height)};
    for (uint32_t type : {rt::Mrz, rt::MrzQuality, rt::MrzPosition, rt::MrzDetector})
      RotateResultContainerCoordinates(FindResultByType(type), kTurnHalf, size);
    RemoveResultsOfTypeAndPage(rt::FaceDetection, currentPage_);
    RemoveResultsOfTypeAndPage(rt::PreOrientation, currentPage_);
    return 0;
  }
  if (!Rotate(&currentReader_->currentImages, format, kOrientationDone)) return 63;
  return 0;
}

int32_t Lumtar40::FindMrz(bool mode, int32_t page, lumtar::PageList* output) {
  if (!output) return 0;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FindMrz");
  lumtar::PageList input;
  if (currentReader_)
    for (auto& image : currentReader_->currentImages.items) {
      if (!image || !(image->flags & 0x2) || image->Hidden() || !image->HasPixels()) continue;
      if (image->page != page && image->page != -1) continue;
      input.AddImage(image->light, image->image, page);
    }
  const size_t before = input.Count();
  if (calls::ReadMrzWithDetector(input, ProcessParams(), nullptr, mode)) {
    fs_.log("detected");
    for (size_t i = before; i < input.Count(); ++i) output->AddCopy(input.At(i), page);
  }
  return 0;
}

bool Lumtar40::DoVisualCAN(lumtar::PageList* input, lumtar::PageList* output, bool deliver) {
  if (!input || input->Empty() || !output) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoVisualCAN");
  lumtar::PageList temporary;
  if (!calls::ReadCanWithDetector(*input, ProcessParams(), temporary)) return false;
  fs_.log("DoVisualCAN: CAN detected");
  if (const TResultContainer* mrz = temporary.Find(rt::Mrz)) {
    fs_.log("DoVisualCAN: add to results as is");
    output->RemoveType(rt::Mrz);
    output->AddCopy(mrz, currentPage_);
    if (deliver) ResultReceivingFunction(output->Find(rt::Mrz), nullptr, nullptr);
  }
  return true;
}

bool Lumtar40::DoVisualCAN() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoVisualCAN");
  lumtar::PageList list;
  AddPageImages(*this, list);
  TDocumentPosition position{};
  bool have = false;
  if (const TResultContainer* stored = FindResultByType(rt::DocumentPosition); HasData(stored)) {
    std::memcpy(&position, stored->buffer, sizeof(position));
    have = true;
  } else if (const TDocumentPosition* found = calls::FindDocumentBounds(list, ProcessParams())) {
    position = *found;
    have = true;
  }
  if (have && position.docFormat == 0) {
    FullPagePosition record{position, 0};
    list.AddRecord(rt::DocumentPosition, &record, sizeof(TDocumentPosition), currentPage_);
  }
  return DoVisualCAN(&list, &list, true);
}

bool Lumtar40::ProcessVideoFrameCan(lumtar::PageList* input, lumtar::PageList* output) {
  if (!input || !output) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessVideoFrameCan");
  if (TReaderDevice* reader = currentReader_) {
    // The device record names the frame by the list index of the page's
    // last scanned record (the page index when the page has none).
    int32_t listIndex = currentPage_;
    {
      std::lock_guard<std::recursive_mutex> images(ImagesMutex());
      for (const auto& record : reader->currentImages.items)
        if (record && record->page == currentPage_) listIndex = record->listIndex;
    }
    TDeviceTypeInfo record{};
    record.devType = reader->deviceType;
    record.cameraIndex = static_cast<uint32_t>(listIndex);
    record.execColorCompensation = (reader->GetDeviceFlags() & reader_feature::kColourCompensation) != 0 &&
                                   lumtar::Wrappers().color.IsActive();
    input->AddRecord(rt::DeviceType, &record, 8, currentPage_);
  }
  if (const TResultContainer* resolution = FindResultByTypeAndPage(rt::OriginalResolution, currentPage_))
    input->AddReference(resolution);
  if (!HasData(input->Find(rt::DocumentPosition))) {
    if (const TDocumentPosition* found = calls::FindDocumentBounds(*input, ""))
      input->AddRecord(rt::DocumentPosition, found, sizeof(TDocumentPosition), currentPage_);
  }
  const bool read = DoVisualCAN(input, output, false);
  if (read && currentPage_ == -1) {
    if (const TResultContainer* mrz = output->Find(rt::Mrz)) AddResult(mrz, true);
  }
  return read;
}

bool Lumtar40::CheckMrzReserved2() {
  const TResultContainer* mrz = FindResultByType(rt::Mrz);
  if (!HasData(mrz)) return false;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == kFieldMrzStrings &&
        (info->pArrayFields[i].Reserved2 == 29 || info->pArrayFields[i].Reserved2 == 30))
      return true;
  return false;
}
