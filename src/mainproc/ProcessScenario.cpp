// The Process scenario: one document read from the active reader. The
// fetch thread shoots the light groups while the scenario waits for each
// group on the reader event flags and runs the page pipeline on it; the
// closing sequence processes, rotates and hands over the images and
// restores the reader.
#include "mainproc/ProcessScenario.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <stdexcept>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/ImageCompletion.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "results/records/document_position_records.h"
#include "results/records/main_document_records.h"
#include "results/records/visual_field_records.h"
#include "common/threads/ThreadName.h"

namespace {

namespace ev = acquisition_event;
namespace rtype = lumtar40::rtype;
using lumtar::ProcessRunState;

constexpr int64_t kNotifyScanning = 4;
constexpr int64_t kNotifyCanBeRemoved = 14;
constexpr int64_t kNotifyProcessing = 16;
constexpr uint32_t kLedProcessing = 0x4040003;
constexpr uint32_t kLedIdle = 2;
constexpr int32_t kScanAborted = 21;
constexpr int32_t kResolutionNotSet = 58;
constexpr int32_t kCantRefineImages = 62;
constexpr int32_t kIncompleteImagesList = 64;
constexpr int32_t kCantReadMrz = 65;
constexpr uint32_t kLightUv = 128;
constexpr uint32_t kLightWhiteSpecial = 0x400000;
constexpr uint32_t kLightTransmitted = 32;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kChosenDocumentType = 9;
constexpr uint32_t kDocumentTypesCandidates = 8;
constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kHidden = 0x10000000;
constexpr auto kGroupWait = std::chrono::milliseconds(5000);

bool Cancelled() { return lumtar40::State().cancel.load() != 0; }

bool Has(const std::vector<uint32_t>& lights, uint32_t light) {
  return std::find(lights.begin(), lights.end(), light) != lights.end();
}

void Log(int32_t level, const std::string& text) {
  common::log::get_logger()->log("Lumtar40::Process", level, "{}", text);
}

// How a road ends: on to the closing sequence as it is, or cancelled.
enum class RoadEnd { Closing, Cancelled };

// Thrown inside a road to leave it for the closing sequence.
struct LeaveRoad {
  RoadEnd how;
};

// The greatest page index among the stored results (unsigned compare, 255
// not counted); 0 when there is none.
int32_t GreatestStoredPage(Lumtar40& object) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  uint32_t greatest = 0;
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    const TResultContainer* c = list.List[i];
    if (!c || c->page_idx == 255) continue;
    greatest = std::max(greatest, c->page_idx);
  }
  return static_cast<int32_t>(greatest);
}

}  // namespace

namespace lumtar {

void AddLightIfRequested(const std::vector<uint32_t>& allLights, std::vector<uint32_t>& group, uint32_t light) {
  if (Has(allLights, light) && !Has(group, light)) group.push_back(light);
}

bool WaitForLightGroup(SignalFlags& events, ProcessRunState& run, int32_t bit, const char* arrival,
                       const char* timeout) {
  std::unique_lock<std::mutex> lock(events.mutex);
  if (events.Test(bit)) return true;
  bool answer = true;
  for (;;) {
    // A failed shot is answered also when it was reported before this wait
    // began (for example while the previous group was being processed), and
    // before a completed shot: passing over it would answer 0 for a shot
    // that failed.
    if (events.Test(ev::kShotFailed)) {
      if (answer) {
        Log(common::log::level::Error, "shooting ERROR");
        run.result = kScanAborted;
        answer = false;
      }
      return answer;
    }
    if (events.Test(ev::kShotComplete)) {
      run.shotComplete = true;
      return answer;
    }
    const bool timedOut = events.condition.wait_for(lock, kGroupWait) == std::cv_status::timeout;
    if (events.Test(bit)) Log(common::log::level::Info, arrival);
    if (events.Test(ev::kShotComplete)) {
      run.shotComplete = true;
      Log(common::log::level::Info, "shooting complete");
    }
    if (events.Test(ev::kShotFailed)) {
      Log(common::log::level::Error, "shooting ERROR");
      run.result = kScanAborted;
      answer = false;
    }
    if (timedOut) {
      Log(common::log::level::Warning, timeout);
      return answer;
    }
    if (events.Test(bit)) return answer;
  }
}

}  // namespace lumtar

void Lumtar40::ClearFetchThread() {
  if (imageFetchThread_.joinable()) imageFetchThread_.join();
}

void Lumtar40::StartFetchThread() {
  ClearFetchThread();
  imageFetchThread_ = std::thread([this] {
    common::threads::NameThisThread("tv-fetch");
    GetImagesProcedure();
  });
}

int32_t Lumtar40::Process(uint32_t mode) {
  std::lock_guard<std::recursive_mutex> processing(deviceMutex_);
  lumtar40::State().specialDocumentMode = false;
  ProcessRunState run;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  fs_.log("mode={:#X}", mode);
  TReaderDevice* reader = currentReader_;
  RoadEnd end = RoadEnd::Closing;
  bool useFetchThread = false;
  SignalFlags& events = ReaderEventFlags();
  uint32_t led = kLedProcessing;

  auto checkCancel = [&]() {
    if (Cancelled()) {
      run.result = lumtar40::err::OperationCancelled;
      throw LeaveRoad{RoadEnd::Cancelled};
    }
  };
  auto endRoad = [&]() { throw LeaveRoad{RoadEnd::Closing}; };
  auto processImages = [&]() {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    reader->ProcessAquiredImages(true, true, true);
  };
  auto checkResolution = [&]() {
    bool resolved;
    {
      std::lock_guard<std::recursive_mutex> images(imagesMutex_);
      resolved = CheckImagesResolution(&reader->currentImages);
    }
    if (!resolved) {
      fs_.log(common::log::level::Error, "ERROR - Resolution was not set");
      run.result = kResolutionNotSet;
      endRoad();
    }
  };
  auto sendProcessingNotice = [&]() {
    if (run.processingNoticeSent) return false;
    Notification(kNotifyProcessing, 0);
    run.processingNoticeSent = true;
    return true;
  };
  auto closeScanningNotice = [&]() {
    if (!run.scanningNoticePending) return;
    Notification(kNotifyCanBeRemoved, 0);
    Notification(kNotifyScanning, 1);
    run.scanningNoticePending = false;
  };
  auto numberPage = [&]() {
    if (currentPage_ != -1) return;
    FlushResultsList(true);
    // A page follows the last one only for a recognised document in
    // multipage mode; any other page starts again at 0.
    const int32_t n = lastAssignedPage_ + 1;
    const bool follows = multiPageMode && n > 0 && lumtar::calls::WorkCandidate().ID != -1;
    UpdateCurrentResultIndexes(follows ? n : 0, false);
  };
  auto markPreProcessed = [&]() {
    if (!uvReshoot) {
      SetImagesPreProcessedState(static_cast<uint32_t>(reader->preProcessedLights));
      return;
    }
    fs_.log("need to re-shoot UV");
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    for (auto& r : reader->currentImages.items)
      if (r->light == kLightUv) r->flags = 0;
  };
  // Two-sided readers: when only one side's document was recognised and
  // its main document leaves the other side open (a pair with page -1),
  // the other side is read once more with the MRZ argument on.
  auto reprocessOtherSide = [&]() {
    int32_t sides = 0;
    int32_t side = -1;
    int32_t remembered = -1;
    bool otherSideUnknown = false;
    const uint32_t count = CountResultsOfType(kChosenDocumentType);
    for (uint32_t n = 0; n < count; ++n) {
      const TResultContainer* chosen = FindResultByTypeAndIndex(kChosenDocumentType, n);
      if (!chosen || !chosen->buffer) continue;
      ++sides;
      side = static_cast<int32_t>(chosen->page_idx);
      const TResultContainer* main = FindResultByTypeAndPage(rtype::Internal_MainDocumentInfo, side);
      if (main && main->buffer) {
        remembered = side;
        otherSideUnknown = false;
        const auto* info = reinterpret_cast<const TMainDocumentInfo*>(main->buffer);
        for (uint32_t k = 0; info->ChildDocumentsList && k < info->ChildCount; ++k)
          if (static_cast<int32_t>(info->ChildDocumentsList[k].Processed) == -1) otherSideUnknown = true;
      } else {
        side = remembered;
      }
    }
    if (sides >= 2 || !otherSideUnknown) return;
    currentPage_ = 1 - side;
    fs_.log("ActualProcessing WHITE page {} - reprocessing start", currentPage_);
    RemoveResultsOfTypeAndPage(kChosenDocumentType, currentPage_);
    {
      std::lock_guard<std::recursive_mutex> images(imagesMutex_);
      run.stageResult = ActualProcessing(false, false, true);
    }
    fs_.log("ActualProcessing WHITE page {} - reprocessing end", currentPage_);
  };
  // Drops the scanned records the predicate picks, together with the image
  // results made from them (same light and page), so that neither the
  // final transfer nor the host's image queries serve a dropped frame.
  auto dropScannedRecords = [&](const std::function<bool(const TScannedImage&)>& drop) {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    auto& items = reader->currentImages.items;
    for (auto it = items.begin(); it != items.end();) {
      if (!*it || !drop(**it)) {
        ++it;
        continue;
      }
      const uint32_t light = (*it)->light;
      const uint32_t page = static_cast<uint32_t>((*it)->page == -1 ? currentPage_ : (*it)->page);
      {
        std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
        lumtar40::RemoveContainersIf(imageResults_, [&](const TResultContainer& c) {
          return c.light == light && c.page_idx == page;
        });
      }
      it = items.erase(it);
    }
  };
  auto pipelinePass = [&](const char* text, bool stage1Only, bool runStage3, bool mrz) {
    fs_.log(text);
    // The fetch thread adds records to the list while it shoots: a pass
    // reads the list under the images mutex, so the next group's shot waits
    // for it.
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    run.stageResult = ActualProcessing(stage1Only, runStage3, mrz);
    return run.stageResult;
  };

  if (!reader) return lumtar40::err::NoActiveDevice;
  try {
    // Set-up.
    SelectDocumentReader();
    reader = currentReader_;
    NewDocumentId(mode);
    for (uint32_t type : {15u, 22u, 36u}) RemoveResultsOfType(type);
    for (uint32_t type : lumtar40::kChipResultTypes) RemoveResultsOfType(type);
    // A child document of the last run kept its pages together; this
    // document's results are flushed and numbered again.
    multiPageInProgress_ = false;
    lastAssignedPage_ = currentPage_ == -1 ? -1 : GreatestStoredPage(*this);
    currentPage_ = -1;
    uvReshoot = false;
    run.savedUvExposure = reader->uvExposure;
    ResetForNewPage(true);
    EnableSensor(false, false);
    SetReaderLedIfEnabled(&led);
    Notification(kNotifyScanning, 0);
    run.scanningNoticePending = true;
    SetupProcessingFlags(mode);
    const uint32_t mask = lumtar40::State().processingFlags;
    fs_.log("GetImages_Mode={:#X}", mask);
    OrderLightsForAcquisition(run.allLights);
    // One check at the start of the document: the reader's infrared OFF
    // frames and the document positions its video detection gives to the
    // location stages both follow it.
    readerVideoDetection = lumtar40::Options().useVideoDetection && reader->HasVideoDetection();
    reader->infraredOffRequest = readerVideoDetection;
    if (IsReaderPair()) {
      // Double-reader road: both units at once, then their pages together.
      fs_.log("Double QKx4 mode");
      for (auto& unit : readers_) {
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        FlushResultsList(true);
        unit->currentImages.Clear();
        unit->previousImages.Clear();
      }
      DoubleReaderRoad(mode);
      reader = currentReader_;
      run.scanningNoticePending = false;
      run.processingNoticeSent = false;
      led = kLedIdle;
      endRoad();
    }
    // The last document's answers go before this one is shot: the visual OCR
    // wrapper's results, the MRZ reader's visa bounds (the MRZ stage crops
    // every frame to them while they are set) and the face locator's kept
    // face.
    {
      lumtar::FunctionalLibraries& wrappers = lumtar::Wrappers();
      wrappers.visualOcr.ResetResults();
      wrappers.mrzReader.ResetResults();
      wrappers.faceLocator.ResetResults();
    }
    orientationNeeded = false;
    // Quick boarding-pass mode: one white frame may already be the document.
    if ((mask & 0x100) && lumtar40::Options().quickBoardingPass && !reader->HasLongShotTimeout() &&
        !reader->IsModelGroupJ()) {
      int32_t shot = 0;
      const bool boardingPass = QuickBoardingPassFrame(shot);
      run.result = shot;
      if (boardingPass) endRoad();
    }
    // The MRZ read from live video, and the pre-process scenario on a
    // low-resolution pre-shot.
    if (hasDetection_) {
      const TResultContainer* videoMrz = nullptr;
      const TResultContainer* videoQuality = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(videoInputMutex_);
        for (uint32_t i = 0; videoResults_.List && i < videoResults_.Count; ++i) {
          const TResultContainer* c = videoResults_.List[i];
          if (c && c->buffer && c->result_type == rtype::MRZ_OCR_Extended && !videoMrz) videoMrz = c;
          if (c && c->buffer && c->result_type == kMrzTestQuality && !videoQuality) videoQuality = c;
        }
        if (videoMrz) {
          fs_.log("Sending good MRZ from videodetection");
          RemoveResultsOfTypeAndPage(rtype::MRZ_OCR_Extended, currentPage_);
          RemoveResultsOfTypeAndPage(kMrzTestQuality, currentPage_);
          AddResult(videoMrz, true);
          lumtar::calls::MrzTransferResult();
          if (videoQuality) {
            AddResult(videoQuality, true);
            lumtar::calls::MrzTransferTestQuality();
          }
          run.mrzHandled = true;
        }
      }
      if (!reader->HasDoubleFrameLights() && !reader->IsModelGroupM() &&
          static_cast<uint32_t>(reader->acquisitionMode) != reader->GetMinResolutionMode() &&
          lumtar::calls::MrzDetectorActive()) {
        const int32_t answer = DoPreProcessScenario();
        run.mrzHandled = true;
        if (answer == 1) {
          run.result = 0;
          endRoad();
        }
        run.result = answer;
      }
    }
    // Without the quick MRZ option the MRZ is not looked for in the first frames.
    if (!lumtar40::Options().quickMrz) run.mrzHandled = true;
    ClearVideoResults();

    if (reader->HasDoubleFrameLights() || reader->deviceType == 0x10000004u) {
      // Two-sided road: every page of the shot at once.
      {
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        reader->currentImages.Clear();
        reader->previousImages.Clear();
        FlushResultsList(true);
      }
      const bool twoFrames = reader->HasDoubleFrameLights();
      if (twoFrames) {
        run.firstPage = 0;
        run.lastPage = 1;
      }
      for (int64_t p = run.firstPage; twoFrames && p <= run.lastPage; ++p)
        AddDeviceTypeResult(reader, GetReaderPageIndex(), static_cast<int32_t>(p));
      run.shotComplete = false;
      ClearReaderEventFlags();
      try {
        StartFetchThread();
      } catch (const std::exception& e) {
        fs_.log(common::log::level::Error, "EXCEPTION: Starting images fetch failed: {}", e.what());
        run.stageResult = lumtar40::err::Failed;
        endRoad();
      }
      bool ready = false;
      while (!run.shotComplete && !ready) {
        const int32_t waited = reader->WaitForImageAndBayer(run.shotComplete, events);
        if (waited != 0) {
          run.result = waited;
          endRoad();
        }
        sendProcessingNotice();
        reader->ProcessAquiredImages(true, true, true);
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        ready = !reader->currentImages.Empty();
        for (const auto& r : reader->currentImages.items)
          if ((r->light & 0x180001Eu) && !(r->flags & 0x2)) ready = false;
      }
      // Readers without two-frame lights: the pages the scanned records carry.
      if (!twoFrames) {
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        for (const auto& r : reader->currentImages.items) {
          const uint32_t page = static_cast<uint32_t>(r->page == -1 ? 0 : r->page);
          run.firstPage = std::min(run.firstPage, page);
          run.lastPage = std::max(run.lastPage, page);
        }
        for (auto& r : reader->currentImages.items)
          if (r->page == -1) r->page = 0;
        for (int64_t p = run.firstPage; p <= run.lastPage; ++p)
          AddDeviceTypeResult(reader, GetReaderPageIndex(), static_cast<int32_t>(p));
      }
      {
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        AddGrayscaleIfNoIR(&reader->currentImages);
      }
      // Both sides (or several pages) are ordered by face and MRZ before
      // they are read; the sort reads the host's own mode.
      if (twoFrames || run.firstPage != run.lastPage)
        SortPagesByFaceAndMrz(true, mode, static_cast<int32_t>(run.firstPage), static_cast<int32_t>(run.lastPage));
      // The first MRZ stored, of any page: the sort leaves another page current.
      if (lumtar40::Options().quickMrz)
        if (const TResultContainer* mrz = FindResultByTypeAndIndex(rtype::MRZ_OCR_Extended, 0))
          ResultReceivingFunction(mrz, nullptr, nullptr);
      ReadMagneticStripe(reader, static_cast<int32_t>(run.lastPage));
      // Each page is turned by its pre-orientation before it is processed.
      for (int64_t p = run.firstPage; p <= run.lastPage; ++p) {
        currentPage_ = static_cast<int32_t>(p);
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        DoRotate(lumtar::pipeline::kPreOrientationDone);
      }
      for (int64_t p = run.firstPage; p <= run.lastPage; ++p) {
        currentPage_ = static_cast<int32_t>(p);
        fs_.log("ActualProcessing WHITE & IR page {} - start", p);
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        ActualProcessing(false, false, false);
        fs_.log("ActualProcessing WHITE & IR page {} - end", p);
      }
      while (!run.shotComplete) {
        const int32_t waited = reader->WaitForImageAndBayer(run.shotComplete, events);
        if (waited != 0) {
          run.result = waited;
          endRoad();
        }
        reader->ProcessAquiredImages(true, true, true);
      }
      for (int64_t p = run.firstPage; p <= run.lastPage; ++p) {
        currentPage_ = static_cast<int32_t>(p);
        fs_.log("ActualProcessing all, page {} - start", p);
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        run.stageResult = ActualProcessing(false, true, false);
        fs_.log("ActualProcessing all, page {} - end", p);
      }
      if (twoFrames) reprocessOtherSide();
      for (int64_t p = run.firstPage; p <= run.lastPage; ++p) {
        currentPage_ = static_cast<int32_t>(p);
        AddEmptyResult(kChosenDocumentType);
      }
      // The document type may ask for another ultraviolet exposure: the UV
      // frames (and the OFF frame shot with each) are shot once more with
      // the reader's exposure, in the second shot below.
      if (uvReshoot) {
        fs_.log("device UV exp: {}", reader->uvExposure);
        const uint32_t shotMode = static_cast<uint32_t>(reader->acquisitionMode);
        const uint32_t maxMode = reader->GetMaxResolutionMode();
        const int32_t width = ResolutionModeWidth(shotMode, maxMode, reader->deviceType);
        const int32_t height = ResolutionModeHeight(shotMode, maxMode, reader->deviceType);
        auto prepareReshoot = [&](TScannedImage& r, uint32_t light, const char* text) {
          r.flags = 0;
          r.orientation = 1;
          r.light = light;
          r.Init(width, height, 24);
          fs_.log(text, static_cast<int16_t>(r.gain));
          r.gain = reader->uvExposure;
        };
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        auto& items = reader->currentImages.items;
        const size_t offStep = twoFrames ? 2 : 1;
        for (size_t i = 0; i < items.size(); ++i) {
          if (!items[i] || items[i]->light != kLightUv) continue;
          prepareReshoot(*items[i], kLightUv, "reshoot UV with {} exp");
          const size_t off = i + offStep;
          if (off < items.size() && items[off] && items[off]->light == 0)
            prepareReshoot(*items[off], 0, "reshoot UV_off with {} exp");
        }
        uvReshoot = false;
      }
      fs_.log("other images processed");
      fs_.log("ActualProcessing OTHER");
      uvReshoot = false;
      // The second shot of all lights: what the first shot left to shoot
      // (the frames made ready again above) is shot now.
      run.result = reader->AcquireImages(0, run.allLights, 1, 0);
      if (run.result != 0) endRoad();
      reader->ProcessAquiredImages(true, true, true);
      fs_.log("images processed");
      closeScanningNotice();
      checkCancel();
      for (int64_t p = run.firstPage; p <= run.lastPage; ++p) {
        currentPage_ = static_cast<int32_t>(p);
        fs_.log("ActualProcessing OTHER page {} - start", p);
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        run.stageResult = ActualProcessing(false, true, false);
        fs_.log("ActualProcessing OTHER page {} - end", p);
      }
    } else {
      // Light-group road. It starts from 0: an answer of the pre-process
      // scenario other than 1 (a pre-shot that failed, say) only shortened
      // that pass, and the shots below answer for themselves.
      run.result = 0;
      lumtar::AddLightIfRequested(run.allLights, run.irGroup, lumtar::kLightIrFull);
      lumtar::AddLightIfRequested(run.allLights, run.irGroup, lumtar::kLightIrFront);
      lumtar::AddLightIfRequested(run.allLights, run.whiteGroup, lumtar::kLightWhiteFull);
      lumtar::AddLightIfRequested(run.allLights, run.whiteGroup, lumtar::kLightWhiteFront);
      if (authCheckModeCopy & lumtar40::State().authCapabilities & 0x1010080u)
        lumtar::AddLightIfRequested(run.allLights, run.whiteGroup, kLightWhiteSpecial);
      lumtar::AddLightIfRequested(run.allLights, run.uvGroup, kLightUv);

      useFetchThread = reader->IsNotType10000001();
      if (useFetchThread) {
        ClearReaderEventFlags();
        try {
          StartFetchThread();
        } catch (const std::exception& e) {
          fs_.log(common::log::level::Error, "EXCEPTION: Starting images fetch failed: {}", e.what());
          run.stageResult = lumtar40::err::Failed;
          endRoad();
        }
      }
      AddDeviceTypeResult(reader, GetReaderPageIndex(), currentPage_);

      struct Group {
        std::vector<uint32_t>* lights;
        int32_t bit;
        const char *start, *arrival, *timeout, *processing, *end;
      };
      // The MRZ of the very first frame, under the quick MRZ option: the
      // infrared stage reads it before it waits for its group, so a request
      // without infrared lights neither waits for the first frame nor reads
      // it.
      auto firstImageMrz = [&] {
        if (!(mask & 0x40) || run.mrzHandled || !lumtar40::Options().quickMrz) return;
        run.mrzHandled = true;
        if (!run.shotComplete &&
            !lumtar::WaitForLightGroup(events, run, ev::kFirstFrame, "got first image", "first image wait timeout")) {
          checkCancel();
          endRoad();
        }
        // The MRZ stays handled unless the frame was read and had none.
        if (const std::optional<bool> found = FirstImageMrz()) run.mrzHandled = *found;
      };
      // Steps a to f of a group: wait (or shoot), process, check.
      auto acquireGroup = [&](const Group& g, bool quickFirstImage = false) {
        fs_.log(g.start);
        if (useFetchThread) {
          if (quickFirstImage) firstImageMrz();
          if (!run.shotComplete && !lumtar::WaitForLightGroup(events, run, g.bit, g.arrival, g.timeout)) {
            // A shot given up because of a cancel is a cancel.
            checkCancel();
            endRoad();
          }
        } else {
          std::lock_guard<std::recursive_mutex> images(imagesMutex_);
          const int32_t shot = reader->AcquireImages(0, *g.lights, 1, 0);
          if (shot != 0) {
            run.result = shot;
            endRoad();
          }
        }
      };
      const Group ir{&run.irGroup, ev::kInfraredDone, "ActualProcessing scanning IR start...", "got IR images",
                     "IR wait timeout", "processing IR", "ActualProcessing scanning IR finished."};
      const Group white{&run.whiteGroup, ev::kWhiteDone, "ActualProcessing scanning WHITE start...",
                        "got WHITE images", "WHITE wait timeout", "processing WHITE",
                        "ActualProcessing scanning WHITE end."};
      const Group uv{&run.uvGroup, ev::kUltravioletDone, "ActualProcessing scanning UV start...", "got UV images",
                     "UV wait timeout", "processing UV", "ActualProcessing scanning UV end."};

      // Infrared.
      if (!run.irGroup.empty()) {
        acquireGroup(ir, true);
        if (useFetchThread) SetImagesPreProcessedState(static_cast<uint32_t>(reader->preProcessedLights));
        checkCancel();
        sendProcessingNotice();
        processImages();
        checkCancel();
        checkResolution();
        if (run.whiteGroup.empty()) {
          const int32_t answer = pipelinePass(ir.processing, run.irGroup.size() != run.allLights.size(),
                                              run.irGroup.size() == run.allLights.size(), false);
          if (answer == kCantReadMrz) {
            if (GetLightsToAcquire(lumtar::kLightWhiteFront) == 0 || GetLightsToAcquire(lumtar::kLightWhiteFull) == 0) {
              OrderLightsForAcquisition(run.allLights);
              for (uint32_t light : {lumtar::kLightWhiteFront, lumtar::kLightWhiteFull})
                if (Has(run.allLights, light)) {
                  lumtar::AddLightIfRequested(run.allLights, run.whiteGroup, light);
                  break;
                }
            }
            run.stageResult = 0;
          } else if (answer != 0 && answer != kCantRefineImages) {
            endRoad();
          }
          if (lumtar40::Options().quickBoardingPass && HasFlightNumberBarcode()) {
            lumtar40::State().cancel = 1;
            endRoad();
          }
        } else if (!run.mrzHandled && (mask & 0x40)) {
          // The white group follows: the MRZ is read from the infrared frames alone.
          run.mrzHandled = FirstIrFrameMrz();
        }
        fs_.log(ir.end);
      }
      checkCancel();
      if (lumtar40::State().processingFlags & 0x10) RemoveResultsOfTypeAndPage(kMrzDetector, currentPage_);

      // White.
      if (!run.whiteGroup.empty()) {
        acquireGroup(white);
        if (useFetchThread) SetImagesPreProcessedState(static_cast<uint32_t>(reader->preProcessedLights));
        checkCancel();
        processImages();
        // A cancel seen right after the white images were processed is
        // cleared: the page's results go as after any cancel, and the
        // closing then hands over the images that remain.
        if (Cancelled()) {
          lumtar40::State().cancel = 0;
          run.result = lumtar40::err::OperationCancelled;
          throw LeaveRoad{RoadEnd::Cancelled};
        }
        checkResolution();
        {
          std::lock_guard<std::recursive_mutex> images(imagesMutex_);
          AddGrayscaleIfNoIR(&reader->currentImages);
        }
        sendProcessingNotice();
        checkCancel();
        const int32_t answer =
            pipelinePass(white.processing, false, run.irGroup.size() + run.whiteGroup.size() >= run.allLights.size(),
                         false);
        if (answer == kIncompleteImagesList) {
          OrderLightsForAcquisition(run.allLights);
        } else if (answer != 0 && answer != kCantRefineImages && answer != kCantReadMrz) {
          endRoad();
        }
        if (lumtar40::Options().quickBoardingPass && HasFlightNumberBarcode()) {
          lumtar40::State().cancel = 1;
          endRoad();
        }
        fs_.log(white.end);
        // Stop on MRZ: the page's MRZ is known, the rest is not processed.
        if (lumtar40::LibOptions().stopOnMrz) {
          const TResultContainer* mrz = FindResultByTypeAndPage(rtype::MRZ_OCR_Extended, currentPage_);
          if (mrz && mrz->buffer) {
            uint8_t chosen[60] = {};
            uint8_t candidates[16] = {};
            TResultContainer c{};
            c.result_type = kChosenDocumentType;
            c.buf_length = sizeof(chosen);
            c.buffer = chosen;
            c.page_idx = static_cast<uint32_t>(currentPage_);
            AddResult(&c, true);
            c.result_type = kDocumentTypesCandidates;
            c.buf_length = sizeof(candidates);
            c.buffer = candidates;
            AddResult(&c, true);
            endRoad();
          }
        }
      }
      AddEmptyResult(kMrzTestQuality);
      AddEmptyResult(rtype::BarCodes);

      // Ultraviolet. A document type put off for the ultraviolet image it
      // needs gets UV added to the lights when none is shot yet: the rest
      // of the lights brings it and the page is read again.
      if (lumtar::calls::NeedMoreLights() && run.uvGroup.empty()) {
        run.allLights.push_back(kLightUv);
      } else {
        checkCancel();
        if (!run.uvGroup.empty()) {
          acquireGroup(uv);
          if (useFetchThread) markPreProcessed();
          checkCancel();
          processImages();
          checkCancel();
          checkResolution();
          if (sendProcessingNotice()) checkCancel();
          const size_t grouped = run.irGroup.size() + run.whiteGroup.size() + run.uvGroup.size();
          const int32_t answer = pipelinePass(uv.processing, false, grouped == run.allLights.size(), false);
          if (answer == kIncompleteImagesList) {
            OrderLightsForAcquisition(run.allLights);
          } else if (answer != 0 && answer != kCantRefineImages && answer != kCantReadMrz) {
            endRoad();
          }
          AddEmptyResult(kChosenDocumentType);
          fs_.log(uv.end);
        }
        numberPage();
      }

      // Other images.
      checkCancel();
      if (useFetchThread) {
        if (!lumtar::WaitForLightGroup(events, run, ev::kShotComplete, "got other images",
                                       "other images wait timeout")) {
          checkCancel();
          endRoad();
        }
        markPreProcessed();
      }
      if (run.result != 0) endRoad();
      processImages();

      const size_t grouped = run.irGroup.size() + run.whiteGroup.size() + run.uvGroup.size();
      if (grouped < run.allLights.size() || uvReshoot) {
        if (grouped >= run.allLights.size() || uvReshoot)
          PrepareUvReshoot(run.allLights, UvReshootWalk::FirstUltravioletWithItsOffFrame);
        // The rest of the lights.
        checkCancel();
        ClearFetchThread();
        {
          std::lock_guard<std::recursive_mutex> images(imagesMutex_);
          run.result = reader->AcquireImages(0, run.allLights, 1, 0);
        }
        markPreProcessed();
        checkCancel();
        if (run.result != 0) endRoad();
        processImages();
        checkCancel();
        checkResolution();
        sendProcessingNotice();
        pipelinePass("processing all the rest", false, true, false);
        if (uvReshoot) {
          PrepareUvReshoot(run.allLights, UvReshootWalk::EveryUltraviolet);
          // The images mutex is held for the re-shoot as for every shot.
          {
            std::lock_guard<std::recursive_mutex> images(imagesMutex_);
            run.result = reader->AcquireImages(0, run.allLights, 1, 0);
          }
          if (run.result != 0) endRoad();
          processImages();
          checkCancel();
          EnableSensor(true, false);
          checkResolution();
          pipelinePass("processing all the rest with proper UV exp.", false, true, false);
        }
        if (run.stageResult == kIncompleteImagesList) {
          OrderLightsForAcquisition(run.allLights);
          {
            std::lock_guard<std::recursive_mutex> images(imagesMutex_);
            run.result = reader->AcquireImages(0, run.allLights, 1, 0);
          }
          if (run.result != 0) endRoad();
          EnableSensor(true, false);
          processImages();
          if (Cancelled()) {
            lumtar40::State().cancel = 0;
            run.result = lumtar40::err::OperationCancelled;
            throw LeaveRoad{RoadEnd::Cancelled};
          }
          checkResolution();
          sendProcessingNotice();
          if (pipelinePass("processing all the rest again", false, true, false) != 0) endRoad();
        } else if (run.stageResult != 0) {
          checkCancel();
          endRoad();
        }
      }

      // Finish.
      closeScanningNotice();
      checkCancel();
      const TResultContainer* position = FindResultByTypeAndPage(rtype::DocumentPosition, currentPage_);
      if ((lumtar40::State().processingFlags & 0x10) && position && position->buffer &&
          reinterpret_cast<const TDocumentPosition*>(position->buffer)->docFormat == 5) {
        fs_.log("docFormat is dfID3_x2");
        RemoveResultsOfPage(currentPage_);
        reader->previousImages.Clear();
        currentPage_ = -2;
        FlushResultsList(true);
        currentPage_ = 0;
        lastAssignedPage_ = -1;
        SplitDoublePage(&reader->currentImages, 0);
        int32_t first = INT32_MAX, last = 0;
        for (const auto& r : reader->currentImages.items) {
          first = std::min(first, r->page);
          last = std::max(last, r->page);
        }
        run.firstPage = static_cast<uint32_t>(first);
        run.lastPage = static_cast<uint32_t>(last);
        // The two halves are ordered by face and MRZ before they are read;
        // the sort reads the host's own mode, not the completed mask.
        SortPagesByFaceAndMrz(true, mode, first, last);
        ProcessMultipage(true, first, last, first);
      }
    }
  } catch (const LeaveRoad& leave) {
    end = leave.how;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "processing: EXCEPTION CAUGHT: Error occurred: {}", e.what());
    run.result = lumtar40::err::Failed;
  } catch (...) {
    fs_.log(common::log::level::Error,
            "processing: EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
    run.result = lumtar40::err::Failed;
  }

  // Closing sequence.
  if (run.result == lumtar40::err::OperationCancelled && end == RoadEnd::Cancelled) {
    ClearFetchThread();
    RemoveImageResultsOfPage(currentPage_);
    RemoveResultsOfPage(currentPage_);
    currentPage_ = GreatestStoredPage(*this);
  } else {
    try {
      processImages();
      DoRotateAllResults();
    } catch (const std::exception& e) {
      fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
      run.result = lumtar40::err::Failed;
    } catch (...) {
      fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
      run.result = lumtar40::err::Failed;
    }
  }
  if (!(lumtar40::State().processingFlags & 0x80)) RemoveResultsOfType(kVisualOcrExtended);
  ClearReaderEventFlags();
  ClearFetchThread();
  if (!Cancelled()) {
    try {
      fs_.log("send images");
      numberPage();
      if (reader->IsModelGroupAOrC())
        for (auto& r : reader->currentImages.items)
          if (r->light == 0) r->light = kLightTransmitted;
      if (!(mode & 0x8)) {
        std::lock_guard<std::recursive_mutex> images(imagesMutex_);
        {
          std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
          lumtar::FilterResultContainers(&imageResults_, [](TResultContainer*) { return true; }, {}, {}, {});
        }
        reader->currentImages.Clear();
      }
      if (!(lumtar40::State().processingFlags & 0x2)) {
        const std::vector<uint32_t> available = reader->GetSupportedLights();
        // A reader that lists no lights is not asked to drop its frames:
        // an empty list means the lights are not known, not that none is.
        dropScannedRecords([&](const TScannedImage& r) { return !available.empty() && !Has(available, r.light); });
      }
      // Frames of lights that were not asked for are dropped, unless the
      // image filters are switched off.
      if (!lumtar40::LibOptions().noImageFilters) {
        dropScannedRecords([&](const TScannedImage& r) {
          const uint32_t l = r.light;
          return !Has(run.allLights, l) && l != 0xC00 && (l & 0x800014u) && !Has(run.allLights, l & 0x800014u);
        });
      }
      if (run.firstPage == 0xFFFFFFFFu) run.firstPage = 0;
      run.lastPage = static_cast<uint32_t>(currentPage_);
      OrderPagesByDocument(static_cast<int32_t>(run.firstPage), static_cast<int32_t>(run.lastPage));
      // The page images reach the host in the transfer: what the
      // depersonalisation rules hide is masked before it.
      lumtar::calls::ApplyDepersonalisation();
      TransferImagesMultipage(true, static_cast<int32_t>(run.firstPage), static_cast<int32_t>(run.lastPage));
      fs_.log("images transfer complete.");
    } catch (const std::exception& e) {
      fs_.log(common::log::level::Error, "images transfer: EXCEPTION CAUGHT: Error occurred: {}", e.what());
      run.result = lumtar40::err::Failed;
    } catch (...) {
      fs_.log(common::log::level::Error,
              "images transfer: EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
      run.result = lumtar40::err::Failed;
    }
  }
  if (!lumtar40::State().readerUnplugged) {
    reader->uvExposure = run.savedUvExposure;
    if (reader->HasDeviceFlagBit3()) {
      // Readers with a light filter get the filter of the idle state back.
      const int32_t filter[2] = {0, 1};
      reader->SetDeviceLightFilter(filter);
    }
    led = kLedIdle;
    SetReaderLedIfEnabled(&led);
    closeScanningNotice();
    // The document still lies on the reader: live frames are skipped until
    // it is removed, except on two-sided readers.
    videoResultsSuspended = !reader->HasDoubleFrameLights();
    EnableSensor(true, false);
  } else {
    closeScanningNotice();
  }
  if (run.processingNoticeSent) Notification(kNotifyProcessing, 1);
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    lumtar::SortContainersByPage(results_);
    RebuildSafeResults();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
    lumtar::SortContainersByPage(imageResults_);
  }
  lumtar40::State().cancel = 0;
  RemoveEmptyResults();
  RecordCommandEnd(run.result);
  fs_.log("stage result = {0} ({0:#04x})", run.stageResult);
  return run.result;
}
