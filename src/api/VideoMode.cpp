// Video mode: the copy of the newest live frame (reader callback thread), the
// per-frame pipeline on the reader's video thread (frame preparation, quick
// MRZ and barcode reading, lexical analysis, delivery of new results) and the
// video-frame notification.
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "api/ApiCodes.h"
#include "api/LibraryLifecycle.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "api/ResultText.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "procmgr/field_names.h"
#include "results/field_type_names.h"
#include "results/raw_image.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/record_memory.h"

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrz = 3;
constexpr uint32_t kBarcodes = 5;
constexpr uint32_t kMrzQuality = 7;
constexpr uint32_t kLexical = 15;
constexpr uint32_t kBarcodeText18 = 18;
constexpr uint32_t kBarcodeText19 = 19;
constexpr uint32_t kText = 36;
constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzDetector = 87;
constexpr uint16_t kMrzLinesField = 51;
constexpr uint32_t kGreyLights = 0x1300A158;
constexpr uint32_t kJsonForm = 0x80000;

// The packed record of the video-frame notification.
#pragma pack(push, 1)
struct TVideoFrameRecord {
  int32_t sensorState;
  uint64_t bitmap;       // address of {information, bits}, or 0
  uint64_t mrzPosition;  // buffer of the first MRZ position, or 0
};
#pragma pack(pop)
static_assert(sizeof(TVideoFrameRecord) == 20);

int64_t NowTicks() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

const TDocVisualExtendedInfo* FieldsOf(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer) : nullptr;
}

// The overall verdict of an MRZ print-quality result: an error in any test
// that was done, else OK when one was done, else "not done". The format
// members carry the recognised document and MRZ formats, not test results,
// so they take no part in it.
constexpr int32_t kCheckError = 0;
constexpr int32_t kCheckOk = 1;
constexpr int32_t kCheckNotDone = 2;

int32_t MrzQualityVerdict(const TResultContainer* quality) {
  // A quality record stored with a short length field (the MRZ detector
  // writes 8) is not read here and the fields' validity decides: the
  // detector's record fails its filling test for any field validity other
  // than 0-2, which would reject the MRZ of a sound passport frame.
  if (!quality || !quality->buffer || quality->buf_length < offsetof(TDocMRZTestQuality, StrCount)) return kCheckNotDone;
  TDocMRZTestQuality head{};
  std::memcpy(&head, quality->buffer, offsetof(TDocMRZTestQuality, StrCount));
  int32_t verdict = kCheckNotDone;
  for (int32_t test : {head.TEXTUAL_FILLING, head.CHECK_SUMS, head.CONTRAST_PRINT, head.STAIN_MRZ,
                       head.PRINT_POSITION, head.SYMBOLS_PARAM}) {
    if (test == kCheckError) return kCheckError;
    if (test == kCheckOk) verdict = kCheckOk;
  }
  return verdict;
}

// Equal when both are missing or hold the same content (the one comparison
// of video-frame results).
bool SameContainer(const TResultContainer* a, const TResultContainer* b) { return lumtar::SameResultContent(a, b); }

TResultContainer* FindIn(const TResultContainerList* list, uint32_t type) {
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i)
    if (list->List[i].result_type == type) return &list->List[i];
  return nullptr;
}

// Replaces the list's containers of the type by a copy of `local` when the
// two differ.
void ReplaceWhenDifferent(TResultContainerPointersList& list, const TResultContainer* local, uint32_t type) {
  if (SameContainer(local, lumtar40::FindOfType(list, type))) return;
  lumtar40::RemoveTypeFromList(list, type);
  if (local) lumtar40::AppendOwned(list, lumtar40::CloneWithOwnImages(local, local->page_idx));
}

// Lens-distortion correction of one result's geometry for a frame of the
// size; coordinates are truncated to integers first.
class GeometryCorrection {
 public:
  GeometryCorrection(TDistortionCompensator& distortion, int32_t width, int32_t height)
      : d_(distortion), w_(width), h_(height) {}

  void Apply(TResultContainer& c) {
    if (!c.buffer) return;
    // The type says what the buffer holds: the MRZ detector writes its
    // records with length 8, so the length field is no test of the record.
    if (c.result_type == kMrzDetector) {
      auto* r = reinterpret_cast<TResultMRZDetector*>(c.buffer);
      Quad(r->boundingQuadrangle);
      const int32_t rows = std::clamp(r->MRZRowsNum, 0, TResultMRZDetector::kMaxRows);
      for (int32_t i = 0; i < rows; ++i) {
        TMRZDetectorRow& row = r->MRZRows[i];
        const int32_t symbols = std::clamp(row.length, 0, TMRZDetectorRow::kMaxSymbols);
        for (int32_t j = 0; j < symbols; ++j) Quad(row.symbols[j]);
      }
    } else if (c.result_type == kMrz) {
      auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
      for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
        TDocVisualExtendedField& field = info->pArrayFields[i];
        Rect(field.FieldRect);
        for (int32_t k = 0; field.StringsResult && k < field.StringsCount; ++k) {
          TStringResultSDK& line = field.StringsResult[k];
          for (uint32_t j = 0; line.StringResult && j < line.SymbolsCount; ++j) Rect(line.StringResult[j].SymbolRect);
        }
      }
    } else if (c.result_type == kMrzQuality) {
      auto* q = reinterpret_cast<TDocMRZTestQuality*>(c.buffer);
      const int32_t lines = std::clamp(q->StrCount, 0, TDocMRZTestQuality::kMaxStrings);
      for (int32_t i = 0; i < lines; ++i) {
        TMRZQualityString& line = q->Strings[i];
        Rect(line.StringBorders);
        const int32_t symbols = std::clamp(line.SymbolsCount, 0, TMRZQualityString::kMaxSymbols);
        for (int32_t j = 0; j < symbols; ++j) Rect(line.SymbolsEstimations[j].SymbolBounds);
      }
    }
  }

 private:
  void Point(int32_t& x, int32_t& y) { d_.TransformPoint(w_, h_, x, y); }
  void Point(float& x, float& y) {
    int32_t ix = static_cast<int32_t>(x);
    int32_t iy = static_cast<int32_t>(y);
    if (d_.TransformPoint(w_, h_, ix, iy)) {
      x = static_cast<float>(ix);
      y = static_cast<float>(iy);
    }
  }
  void Quad(float* corners) {
    for (int k = 0; k < 4; ++k) Point(corners[2 * k], corners[2 * k + 1]);
  }
  void Rect(TRect& r) {
    Point(r.left, r.top);
    Point(r.right, r.bottom);
  }

  TDistortionCompensator& d_;
  int32_t w_;
  int32_t h_;
};

void VideoTick() {
  if (Lumtar40* object = lumtar40::MainObject()) object->ProcessVideoFrame();
}

void FrameHandler(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection) {
  if (Lumtar40* object = lumtar40::MainObject()) object->CopyVideoFrame(event, reader, detection);
}

}  // namespace

namespace lumtar40 {

void InstallVideoHandlers() {
  reader_hooks::SetVideoTick(&VideoTick);
  reader_hooks::SetFrameHandler(&FrameHandler);
}

}  // namespace lumtar40

void Lumtar40::CopyVideoFrame(const TVideoFrameEvent* event, TReaderDevice* reader,
                              const TVideoDetectionData* detection) {
  auto logger = common::log::get_logger();
  const char* tag = "Lumtar40::CopyVideoFrame";
  if (!event || !event->frame) {
    logger->log(tag, common::log::level::Warning, "got empty frame");
    frameAvailable_ = false;
    return;
  }
  if (event->kind != kVideoEventFrame || event->light == 0) return;
  std::lock_guard<std::recursive_mutex> lock(videoFrameMutex_);
  hasDetection_ = detection != nullptr;
  detection_ = detection ? *detection : TVideoDetectionData{};
  const TRawImageContainer* frame = event->frame;
  const BITMAPINFOHEADER* h = frame->bmi ? &frame->bmi->bmiHeader : nullptr;
  if (!frame->bits || !h || h->biSize != 40 || h->biWidth <= 0 || h->biHeight == 0 || h->biBitCount == 0) {
    logger->log(tag, common::log::level::Error, "bad frame");
    return;
  }
  logger->log(tag, common::log::level::Info, "got proper frame");
  const int32_t width = h->biWidth;
  const int32_t height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  if (!videoFrame_) {
    logger->log(tag, common::log::level::Info, "creating scanned image...");
    auto record = std::make_unique<TScannedImage>();
    if (record->image.Create(width, height, 24) == S_OK) record->image8.Create(width, height, 8);
    videoFrame_ = std::move(record);
    logger->log(tag, common::log::level::Info, "scanned image created.");
  }
  frameSource_ = reader;
  videoFrame_->light = event->light;
  const size_t size = static_cast<size_t>(DibStride(h->biBitCount, width)) * static_cast<size_t>(height);
  TDib& raw = videoFrame_->image8;
  if (!raw.bits || !raw.header || static_cast<size_t>(raw.Header().biSizeImage) < size) {
    logger->log(tag, common::log::level::Info, "re-creating videodetectionFrame DIB...");
    raw.FreeBits();
    if (raw.Create(width, height, h->biBitCount) != S_OK || !raw.bits) {
      logger->log(tag, common::log::level::Error, "bad frame");
      return;
    }
    logger->log(tag, common::log::level::Info, "videodetectionFrame DIB re-created.");
  }
  logger->log(tag, common::log::level::Info, "copy bits...");
  std::memcpy(raw.bits, frame->bits, size);
  logger->log(tag, common::log::level::Info, "copy header...");
  const uint32_t capacity = raw.Header().biSizeImage;
  std::memcpy(&raw.Header(), h, sizeof(BITMAPINFOHEADER));
  // The buffer keeps its own size; the frame's rows fit in it.
  raw.Header().biSizeImage = std::max<uint32_t>(capacity, static_cast<uint32_t>(size));
  raw.Header().biHeight = height;
  videoFrame_->rawFrame = true;
  logger->log(tag, common::log::level::Info, "copy done.");
  frameAvailable_ = true;
  const int64_t now = NowTicks();
  const int64_t elapsedMs = (now - lastFrameTicks_) / 10000;
  if (lastFrameTicks_ != 0 && elapsedMs > 0) logger->log(tag, common::log::level::Info, "frame rate: {}", 1000 / elapsedMs);
  lastFrameTicks_ = now;
}

void Lumtar40::ProcessVideoFrame() {
  {
    std::lock_guard<std::recursive_mutex> lock(videoFrameMutex_);
    if (!frameAvailable_ || !videoFrame_) return;
  }
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessVideoFrame");
  try {
    {
      std::unique_lock<std::recursive_mutex> device(deviceMutex_, std::try_to_lock);
      if (!device.owns_lock()) {
        fs_.log(common::log::level::Error, "processing CS lock failed");
      } else {
        fs_.log("begin processing...");
        lumtar40::RemoveTypeFromList(videoResults_, kRawImage);
        frameAvailable_ = false;
        const bool prepared = PrepareOneScannedImage(videoFrame_.get());
        if (prepared && !videoResultsSuspended) {
          {
            std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
            // The frame's resolution goes into its bitmap before the frame
            // input takes its copy: the quick readings measure by it.
            if (frameSource_) {
              const int32_t scale = std::max(1, frameSource_->videoScale);
              const int32_t ppm = frameSource_->GetDPI(0) / scale;
              videoFrame_->image.SetResolution(ppm, ppm);
            }
            TRawImageContainer image{videoFrame_->image.header, videoFrame_->image.bits};
            TResultContainer c{};
            c.result_type = kRawImage;
            c.light = videoFrame_->light;
            c.buf_length = sizeof(TRawImageContainer);
            c.buffer = reinterpret_cast<uint8_t*>(&image);
            c.page_idx = static_cast<uint32_t>(-1);
            std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
            lumtar40::AppendOwned(frameInput_, lumtar40::CloneWithOwnImages(&c, c.page_idx));
          }
          lumtar::FunctionalLibraries& w = lumtar::Wrappers();
          lumtar40::ProcessingOptions& options = lumtar40::Options();
          if (options.quickMrz && w.mrzDetector.IsActive()) ProcessVideoFrameMrz();
          if (options.quickBoardingPass && !w.cino.IsActive() && w.visualOcr.IsActive()) ProcessVideoFrameBarcode();
          DeliverVideoResults();
        }
        {
          std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
          lumtar40::FreeAll(frameInput_);
        }
        fs_.log("end processing.");
      }
    }
    std::lock_guard<std::recursive_mutex> device(deviceMutex_);
    struct {
      void* information;
      void* bits;
    } pair{};
    TVideoFrameRecord record{};
    record.sensorState = documentSensorState;
    {
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      if (videoFrame_) {
        pair.information = videoFrame_->image.header;
        pair.bits = videoFrame_->image.bits;
        record.bitmap = reinterpret_cast<uintptr_t>(&pair);
      }
    }
    if (TResultContainer* position = lumtar40::FindOfType(videoResults_, kMrzPosition))
      record.mrzPosition = reinterpret_cast<uintptr_t>(position->buffer);
    fs_.log("have DIB: {:#X} : {:#X}", reinterpret_cast<uintptr_t>(pair.information),
            reinterpret_cast<uintptr_t>(pair.bits));
    fs_.log("sensor={}, mrz={}", record.sensorState, record.mrzPosition != 0 ? "true" : "false");
    Notification(lumtar40::ntf::VideoFrame, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&record)));
    const int64_t now = NowTicks();
    const int64_t elapsedMs = (now - lastProcessedTicks_) / 10000;
    if (lastProcessedTicks_ != 0 && elapsedMs > 0) fs_.log("processing rate: {}", 1000 / elapsedMs);
    lastProcessedTicks_ = now;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "exception caught: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "unknown exception caught.");
  }
}

bool Lumtar40::PrepareOneScannedImage(TScannedImage* record, bool pictureMade) {
  if (!record) return false;
  // The reader that sent the frame decides its depth and flip. It is not
  // made the current reader here: host commands read the current reader
  // without the device mutex, and the video thread must not change it under
  // them.
  TReaderDevice* source = nullptr;
  {
    std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
    source = frameSource_ ? frameSource_ : currentReader_;
  }
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::PrepareOneScannedImage");
  TResultContainerList rawList{0, nullptr};
  TResultContainerList processedList{0, nullptr};
  TResultContainer rawContainer{};
  TResultContainer processedContainer{};
  TRawImageContainer rawImage{};
  TRawImageContainer processedImage{};
  {
    std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
    // The raw frame: a shot's mosaic as the reader delivered it, or the
    // video frame as it came.
    if (!record->image8.header || !record->image8.bits) return false;
    TDib& raw = record->image8;
    const bool grey = (record->light & kGreyLights) != 0 || (source && source->jpegState != 0);
    const int32_t depth = grey ? 8 : 24;
    if (!pictureMade && grey && raw.BitCount() == 24) {
      TDib converted;
      if (converted.Create(raw.Width(), raw.Height(), 8) == S_OK &&
          ConvertDibToGray(raw.header, raw.bits, converted.header, converted.bits))
        raw.Assign(&converted);
    }
    if (!pictureMade && (record->image.BitCount() != depth || record->image.Width() != raw.Width() ||
                         record->image.Height() != raw.Height()))
      record->image.Create(raw.Width(), raw.Height(), depth);
    videoDocumentPosition_ = TDocumentPosition{};
    if (hasDetection_) {
      const int32_t w = raw.Width();
      const int32_t h = raw.Height();
      const float* c = detection_.corners;
      const auto px = [&](int i) { return static_cast<int32_t>(c[2 * i] * static_cast<float>(w)); };
      const auto py = [&](int i) { return static_cast<int32_t>(c[2 * i + 1] * static_cast<float>(h)); };
      TDocumentPosition& p = videoDocumentPosition_;
      p.LeftTop = POINT{px(0), py(0)};
      p.RightTop = POINT{px(1), py(1)};
      p.RightBottom = POINT{px(2), py(2)};
      p.LeftBottom = POINT{px(3), py(3)};
      p.Center = POINT{(px(0) + px(1) + px(2) + px(3)) / 4, (py(0) + py(1) + py(2) + py(3)) / 4};
      p.Width = w;
      p.Height = h;
      p.docFormat = detection_.valueB;
      std::memcpy(&p.Angle, &detection_.valueA, sizeof p.Angle);
    }
    rawImage = TRawImageContainer{raw.header, raw.bits};
    processedImage = TRawImageContainer{record->image.header, record->image.bits};
    for (auto [container, image] : {std::pair{&rawContainer, &rawImage}, std::pair{&processedContainer, &processedImage}}) {
      container->result_type = kRawImage;
      container->light = record->light;
      container->buf_length = sizeof(TRawImageContainer);
      container->buffer = reinterpret_cast<uint8_t*>(image);
      container->page_idx = static_cast<uint32_t>(record->page);
    }
    rawList = TResultContainerList{1, &rawContainer};
    processedList = TResultContainerList{1, &processedContainer};
  }
  bool done = false;
  if (pictureMade) {
    // The subtraction of the OFF frame demosaiced the frame into the picture
    // already; demosaicing the raw frame again would write the frame with
    // its ambient light back over it.
    done = record->image.header && record->image.bits;
  } else {
    fs_.log("Demosaic...");
    std::lock_guard<std::recursive_mutex> device(deviceMutex_);
    std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
    done = lumtar::Wrappers().color.Demosaic(&rawList, &processedList);
  }
  if (done) {
    fs_.log("Demosaic done");
    record->flags = 10;
    if (source && source->flipMode != 0) {
      fs_.log("MAKING FLIP ({:#08X}) start", reinterpret_cast<uintptr_t>(record));
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      FlipDibData(record->image.header, record->image.bits, static_cast<int32_t>(source->flipMode));
      fs_.log("MAKING FLIP end\n");
      record->flags |= 0x10;
    }
  }
  return done;
}

void Lumtar40::ProcessVideoFrameMrz() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessVideoFrameMrz");
  TResultContainerPointersList local{0, nullptr, 0};
  try {
    {
      std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
      if (TResultContainer* frame = lumtar40::FindOfType(frameInput_, kRawImage))
        lumtar40::AppendOwned(local, lumtar40::CloneWithOwnImages(frame, static_cast<uint32_t>(-1)));
    }
    fs_.log("MRZ detecting...");
    std::vector<TResultContainer> records;
    for (uint32_t i = 0; local.List && i < local.Count; ++i) records.push_back(*local.List[i]);
    TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
    const bool accepted = DoQuickMrz(&input, &local, false, true);
    bool document = false;
    {
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      document = hasDetection_ && detection_.score > 0 && detection_.valueB == 0;
    }
    if (!accepted && lumtar40::LibOptions().videodetectionCanReading && document) {
      // The document the reader found crops the frame. The local list holds
      // a copy of the frame, not the frame itself, so the cropped image
      // takes the place of the frame input's: the barcode reading and the
      // analysis of this frame work on the document. The frame announced to
      // the host stays whole.
      TResultContainer position{};
      position.result_type = kDocumentPosition;
      position.buf_length = sizeof(TDocumentPosition);
      position.buffer = reinterpret_cast<uint8_t*>(&videoDocumentPosition_);
      position.page_idx = static_cast<uint32_t>(-1);
      lumtar40::AppendOwned(local, lumtar40::CloneWithOwnImages(&position, position.page_idx));
      CropToDocumentPosition(local);
      lumtar40::RemoveTypeFromList(local, kDocumentPosition);
      std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
      ReplaceWhenDifferent(frameInput_, lumtar40::FindOfType(local, kRawImage), kRawImage);
    }
    fs_.log("MRZ detection finished.");
    {
      std::lock_guard<std::recursive_mutex> lock(videoInputMutex_);
      for (uint32_t type : {kMrz, kMrzQuality, kMrzDetector, kMrzPosition})
        ReplaceWhenDifferent(frameInput_, lumtar40::FindOfType(local, type), type);
    }
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "exception caught: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "unknown exception caught.");
  }
  lumtar40::FreeAll(local);
}

void Lumtar40::ProcessVideoFrameBarcode() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessVideoFrameBarcode");
  TResultContainerPointersList local{0, nullptr, 0};
  try {
    {
      std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
      if (TResultContainer* frame = lumtar40::FindOfType(frameInput_, kRawImage)) {
        TResultContainer* copy = lumtar40::CloneWithOwnImages(frame, static_cast<uint32_t>(-1));
        if (copy) copy->list_idx = static_cast<uint32_t>(-1);
        lumtar40::AppendOwned(local, copy);
      }
    }
    // The read is given the frame's list alone and reads no page state of
    // document processing, so no page marker is reset for it.
    fs_.log("barcode detecting...");
    std::vector<TResultContainer> records;
    for (uint32_t i = 0; local.List && i < local.Count; ++i) records.push_back(*local.List[i]);
    TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
    TResultContainerList* output = nullptr;
    const bool read = lumtar::Wrappers().visualOcr.ProcessBarcodesFrame(&input, &output);
    fs_.log("barcode detection finished.");
    if (read && FindIn(output, kBarcodes)) {
      std::lock_guard<std::recursive_mutex> lock(videoInputMutex_);
      for (uint32_t type : {kBarcodes, kBarcodeText19, kBarcodeText18})
        ReplaceWhenDifferent(frameInput_, FindIn(output, type), type);
    }
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "exception caught: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "unknown exception caught.");
  }
  lumtar40::FreeAll(local);
}

bool Lumtar40::DoQuickMrz(const TResultContainerList* input, TResultContainerPointersList* output, bool deliver,
                          bool correct) {
  if (!input || input->Count == 0 || !output) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DoQuickMrz()");
  TResultContainerList* detected = nullptr;
  if (!lumtar::Wrappers().mrzDetector.ReadMrzWithDetector(input, &detected, lumtar40::StoredProcessParams()))
    return false;
  fs_.log("MRZ detected");
  const TResultContainer* mrz = FindIn(detected, kMrz);
  const TDocVisualExtendedInfo* info = FieldsOf(mrz);
  if (!info) return false;
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
    const TDocVisualExtendedField& field = info->pArrayFields[i];
    if (isFieldTypeInFixedSets(field.wFieldType) && (field.Validity & ~0x2) == 0) return false;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (const TResultContainer* frame = FindIn(input, kRawImage); frame && frame->buffer) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(frame->buffer);
    if (image->bmi) {
      // A bitmap stored top row first has a negative height: the work mode
      // of the calibration is looked up by the frame's size.
      width = image->bmi->bmiHeader.biWidth;
      height = std::abs(image->bmi->bmiHeader.biHeight);
    }
  }
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  const bool correctGeometry = correct && w.distortion.IsActive() &&
                               (lumtar40::State().processingFlags.load() & 0x4000) == 0 &&
                               lumtar40::State().distortionCompensation;
  for (uint32_t type : {kMrz, kMrzQuality, kMrzDetector}) {
    const TResultContainer* found = FindIn(detected, type);
    if (!found) continue;
    TResultContainer* c = lumtar40::CloneWithOwnImages(found, found->page_idx);
    if (!c) continue;
    if (correctGeometry) GeometryCorrection(w.distortion, width, height).Apply(*c);
    lumtar40::RemoveTypeFromList(*output, type);
    lumtar40::AppendOwned(*output, lumtar40::CloneWithOwnImages(c, c->page_idx));
    RemoveResultsOfTypeAndPage(type, static_cast<int32_t>(c->page_idx));
    if (currentPage_ == -1) AddResult(c, true);
    lumtar40::FreeStoredContainer(c);
    if (deliver && type != kMrzQuality) {
      const TResultContainer* stored = FindResultByTypeAndPage(type, currentPage_);
      if (stored) ResultReceivingFunction(stored, nullptr, nullptr);
    }
  }
  // The detector's MRZ position joins the output list as it came: the
  // callers hand it on to the frame's announcement and to the page's stored
  // results.
  if (const TResultContainer* position = FindIn(detected, kMrzPosition)) {
    lumtar40::RemoveTypeFromList(*output, kMrzPosition);
    lumtar40::AppendOwned(*output, lumtar40::CloneWithOwnImages(position, position->page_idx));
  }
  return true;
}

void Lumtar40::DeliverVideoResults() {
  std::lock_guard<std::recursive_mutex> input(videoInputMutex_);
  bool newResult = false;
  bool detected = false;
  const bool json = (lumtar40::LibOptions().videodetectionResultFormat.load() & kJsonForm) != 0;
  const auto textForm = [this, json](TResultContainer& c) {
    c.page_idx = static_cast<uint32_t>(-1);
    if (json) {
      const std::string text = lumtar40::MakeContainerJson(*this, c, false);
      lumtar40::SetText(c, text.data(), text.size());
    } else if (auto text = lumtar40::MakeContainerXml(*this, c, false, c.page_idx)) {
      lumtar40::SetText(c, text->data(), text->size());
    }
  };
  const auto store = [&](uint32_t type) {
    TResultContainer* frame = lumtar40::FindOfType(frameInput_, type);
    if (SameContainer(frame, lumtar40::FindOfType(videoResults_, type))) return false;
    lumtar40::RemoveTypeFromList(videoResults_, type);
    if (!frame) return true;
    TResultContainer* copy = lumtar40::CloneWithOwnImages(frame, frame->page_idx);
    if (!copy) return false;
    textForm(*copy);
    lumtar40::AppendOwned(videoResults_, copy);
    return true;
  };
  const auto keepOnly = [this](uint32_t type) {
    lumtar40::RemoveContainersIf(videoResults_, [type](const TResultContainer& c) { return c.result_type != type; });
  };

  TResultContainer* mrz = lumtar40::FindOfType(frameInput_, kMrz);
  if (mrz && mrz->buffer) {
    common::log::get_logger()->log("Lumtar40::DeliverVideoResults", common::log::level::Info, "MRZ detected");
    store(kMrzPosition);
    bool good = false;
    const TResultContainer* quality = lumtar40::FindOfType(frameInput_, kMrzQuality);
    const TDocVisualExtendedInfo* info = FieldsOf(mrz);
    const int32_t verdict = MrzQualityVerdict(quality);
    if (verdict != kCheckNotDone) {
      good = verdict == kCheckOk;
    } else if (info) {
      good = true;
      for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
        if (info->pArrayFields[i].Validity == 2) good = false;
    }
    if (!good && info && info->nFields == 1 && info->pArrayFields && info->pArrayFields[0].wFieldType == 159)
      good = true;
    if (good && !SameContainer(mrz, lumtar40::FindOfType(videoResults_, kMrz))) {
      store(kMrz);
      keepOnly(kMrz);
      store(kMrzQuality);
      newResult = true;
    }
    detected = true;
  }
  TResultContainer* barcodes = lumtar40::FindOfType(frameInput_, kBarcodes);
  if (barcodes && barcodes->buffer) {
    common::log::get_logger()->log("Lumtar40::DeliverVideoResults", common::log::level::Info, "barcode detected");
    if (!SameContainer(barcodes, lumtar40::FindOfType(videoResults_, kBarcodes))) {
      store(kBarcodes);
      keepOnly(kBarcodes);
      newResult = true;
      store(kBarcodeText18);
      store(kBarcodeText19);
    }
    detected = true;
  }
  if (!newResult || !detected) return;

  {
    std::lock_guard<std::recursive_mutex> lex(lexMutex_);
    common::log::function_scope fs_("Lumtar40::DeliverVideoResults");
    try {
      fs_.log("LEX...");
      std::vector<TResultContainer> records;
      for (uint32_t i = 0; frameInput_.List && i < frameInput_.Count; ++i) records.push_back(*frameInput_.List[i]);
      TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
      TResultContainerList* output = nullptr;
      if (lumtar::Wrappers().visualOcr.ProcessOCRAnalyzeFrame(&list, &output, lumtar40::StoredProcessParams())) {
        fs_.log("LEX done");
        // The lexical and text results of the frame: the analysis stops
        // without delivery when a check digit of the MRZ failed.
        const TResultContainer* lexical = FindIn(output, kLexical);
        if (lexical && !lumtar40::FindOfType(videoResults_, kBarcodes) && lexical->buffer) {
          const auto* list = reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
          for (uint32_t i = 0; list->pFieldMaps && i < list->Count; ++i) {
            const TVerifiedFieldMap& field = list->pFieldMaps[i];
            if (!isFieldTypeInFixedSets(field.wFieldType)) continue;
            for (uint8_t status : field.Matrix)
              if (status == 2) return;
          }
        }
        for (uint32_t type : {kLexical, kText}) {
          const TResultContainer* c = FindIn(output, type);
          if (!c || SameContainer(c, lumtar40::FindOfType(videoResults_, type))) continue;
          lumtar40::RemoveTypeFromList(videoResults_, type);
          TResultContainer* copy = lumtar40::CloneWithOwnImages(c, c->page_idx);
          if (!copy) continue;
          fs_.log(type == kLexical ? "LEX XML..." : "Text XML...");
          textForm(*copy);
          fs_.log(type == kLexical ? "LEX XML done" : "Text XML done");
          lumtar40::AppendOwned(videoResults_, copy);
        }
      }
    } catch (...) {
      fs_.log(common::log::level::Error, "LEX processing failed");
    }
  }

  if (!currentReader_ || videoResultsSuspended) return;
  try {
    if (lumtar40::Options().videoResultBeep) currentReader_->Beep();
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      results::DeleteArray(safeResults_.List);
      safeResults_.List = nullptr;
      safeResults_.Count = 0;
    }
    for (uint32_t type : {kMrz, kMrzQuality, kBarcodes, kBarcodeText18, kBarcodeText19, kLexical, kText})
      if (const TResultContainer* c = lumtar40::FindOfType(videoResults_, type)) ResultReceivingFunction(c, nullptr, nullptr);
  } catch (...) {
    common::log::get_logger()->log("Lumtar40::DeliverVideoResults", common::log::level::Error,
                                   "LEX ResultReceivingFunction failed");
  }
}

// The video-results-suspended flag is cleared where the reader's document
// state leaves 1 (UpdateDocumentStatus, which this event also calls), not
// here on the video state's own change to 0: both follow the same index,
// and the sensor event of a reader clears it the same way.
void Lumtar40::VideoDetectionStateChanged(int32_t state) {
  if (state == 0 && previousVideoState_ == 0) {
    // The frame processing holds the device mutex while it uses the frame.
    std::unique_lock<std::recursive_mutex> device(deviceMutex_, std::try_to_lock);
    if (device.owns_lock()) {
      lumtar40::FreeAll(videoResults_);
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      videoFrame_.reset();
      frameAvailable_ = false;
    }
  }
  previousVideoState_ = state;
}

bool Lumtar40::HasVideoFrame() {
  std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
  return videoFrame_ != nullptr;
}

void Lumtar40::ClearVideoResults() {
  std::unique_lock<std::recursive_mutex> device(deviceMutex_, std::try_to_lock);
  if (!device.owns_lock()) return;
  lumtar40::FreeAll(videoResults_);
}
