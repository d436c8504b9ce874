// The reader list of the main object: its rebuild family by family, the
// choice and connection of readers, the disconnection in its fixed order,
// and the functional libraries brought up for the connected readers.
#include <algorithm>
#include <chrono>
#include <thread>

#include "api/ApiCodes.h"
#include "api/FaceService.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ReferenceViewer.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "devices/ReaderFamilies.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

constexpr uint32_t kConnectLed = 0x4040003;
constexpr uint32_t kLedReady = 2;
constexpr uint32_t kLedOff = 3;
constexpr uint32_t kLedExtra = 256;
constexpr int32_t kSetFrequencyDivider = 21;
constexpr int32_t kSetMemoryFunction = 44;
constexpr int32_t kJpegControl = 53;
constexpr uint32_t kSmallFrameLight = 0x4000000;
constexpr uint32_t kJpegTransfer = 0x2000;
constexpr uint32_t kScannerAttached = 0x800000;
constexpr uint32_t kBoundsOption = 0x8;

// Module commands sent at initialisation.
constexpr int kImageQualityInit = 106;
constexpr int kCountryUtilitiesInit = 13700;
constexpr int kDataTransferInit = 12902;
constexpr int kModulesNewDocument = 12205;
constexpr int kBoundsSettings = 503;
constexpr int kScannerStart = 15704;

// Feature bits.
constexpr uint32_t kFeatureBounds = 0x4;
// Two bits share this mask, so a test with & succeeds when either is present: device flags of
// 0x08, 0x40 or 0x48 each open the branch.
constexpr uint32_t kFeatureMrz = 0x8 | 0x40;
// Any one of the bits 0x400, 0x200, 0x20 or 0x10 satisfies this mask, and InitFunctionalLibraries
// looks at it only inside the branch opened by kFeatureMrz.
constexpr uint32_t kFeatureVisual = 0x630;
constexpr uint32_t kFeatureFace = 0x4000;
constexpr uint32_t kPortraitFeature = 0x8000;

struct FamilyStep {
  ReaderFamily family;
  const char* line;
};

// The order is a priority. RebuildReadersList stops at the first family that yields a reader, so
// an earlier entry hides the later ones and this pass never mixes readers of two families.
constexpr FamilyStep kFirstPass[] = {
    {ReaderFamily::Own, "enumerating FX..."},
    {ReaderFamily::BK, "enumerating BK..."},
    {ReaderFamily::QRxx, "enumerating QRxx..."},
    {ReaderFamily::ThreeM, "enumerating 3M..."},
    {ReaderFamily::AdaptiveRecognition, "enumerating Adaptive Recognition..."},
    {ReaderFamily::DeskoPenta, "enumerating Desko Penta..."},
    {ReaderFamily::DeskoIcon, "enumerating Desko Icon..."},
    {ReaderFamily::ESeekM500, "enumerating eSeek M500..."},
    {ReaderFamily::ESeekM600, "enumerating eSeek M600..."},
    {ReaderFamily::XperixRealPass, "enumerating Xperix RealPass..."},
    {ReaderFamily::WiseCubeWsdef, "enumerating WiseCube wsdef..."},
};

// Tried only when kFirstPass left the list empty. The order differs from the first pass, ARH
// appears only here, and Own, BK and QRxx are left out.
constexpr FamilyStep kVirtualPass[] = {
    {ReaderFamily::ESeekM500, "enumerating eSeek M500..."},
    {ReaderFamily::ESeekM600, "enumerating eSeek M600..."},
    {ReaderFamily::ARH, "enumerating ARH..."},
    {ReaderFamily::AdaptiveRecognition, "enumerating Adaptive Recognition..."},
    {ReaderFamily::ThreeM, "enumerating 3M..."},
    {ReaderFamily::DeskoPenta, "enumerating Desko Penta..."},
    {ReaderFamily::DeskoIcon, "enumerating Desko Icon..."},
    {ReaderFamily::XperixRealPass, "enumerating Xperix RealPass..."},
    {ReaderFamily::WiseCubeWsdef, "enumerating WiseCube wsdef..."},
};

// Takes the found readers by value and moves their ownership into the list. Null entries are
// dropped, so callers that walk the list see no gaps from an enumeration.
void Append(std::vector<std::unique_ptr<TReaderDevice>>& list, ReaderList found) {
  for (auto& reader : found)
    if (reader) list.push_back(std::move(reader));
}

// Keeps the order of first appearance and ignores a value already present, so the lights of two
// readers merge into one list without duplicates.
void AppendOnce(std::vector<uint32_t>& list, uint32_t value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// SetLED wants an address, so the by-value parameter serves as a local copy that can be pointed
// to; the constants passed in are never exposed to the reader.
void SendLed(TReaderDevice* reader, uint32_t word) { reader->SetLED(&word); }

}  // namespace

// DisconnectDevice calls this with -2, 0 and -3, so that page state left by one reader does not
// carry over into the next connection.
void Lumtar40::ResetPageState(int32_t page, int32_t first, int32_t second) {
  currentPage_ = page;
  pageMarkerA_ = first;
  pageMarkerB_ = second;
}

// The pointer is borrowed from readers_, which owns the reader. The index follows by search, and a
// reader that is not in the list leaves the previous index standing.
void Lumtar40::MakeCurrent(TReaderDevice* reader) {
  currentReader_ = reader;
  for (size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i].get() == reader) currentReaderIndex_ = static_cast<int32_t>(i);
}

// Destroys the present readers and fills the list anew, so pointers taken from the old list are
// invalid afterwards. A nonzero virtualOnly skips the physical families and leaves at most the
// virtual reader. Finding nothing is not an error here: the list stays empty and ConnectDevice
// later answers NoDocumentReadersFound.
void Lumtar40::RebuildReadersList(int32_t virtualOnly) {
  virtualOnly_ = virtualOnly;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::RebuildReadersList");
  fs_.log("begin");
  lumtar40::State().readerUnplugged = false;
  fs_.log("Start");
  Notification(lumtar40::ntf::EnumeratingDevices, 0);
  if (!readers_.empty()) {
    fs_.log("clearing Devices list...");
    // The reader threads are closed before readers_.clear() destroys the objects they work on.
    for (auto& reader : readers_)
      if (reader) reader->CloseReaderThreads();
    {
      // Video frame users read frameSource_ under this mutex, so it is cleared under it too. The
      // inner scope releases the lock before the readers are destroyed.
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      frameSource_ = nullptr;
    }
    // connectedReaders_, ledOwner_, documentHolder_ and currentReader_ are plain pointers into
    // objects owned by readers_; they are dropped together with it so that none is left dangling.
    connectedReaders_.clear();
    ledOwner_ = documentHolder_ = nullptr;
    readers_.clear();
    currentReader_ = nullptr;
    // Minus one stands for no current reader; ConnectDevice tests for an index of at least 0
    // together with a non-null currentReader_.
    currentReaderIndex_ = -1;
  }
  const bool log = common::log::get_logger()->enabled;
  if (!virtualOnly) {
    for (const FamilyStep& step : kFirstPass) {
      if (!readers_.empty()) break;
      fs_.log("{}", step.line);
      Append(readers_, EnumerateReaders(step.family, log, nullptr));
    }
  }
  std::unique_ptr<TVirtualDevice> virtualReader;
  // Reached with an empty list either because the first pass found nothing or because virtualOnly
  // skipped it. In both cases a virtual reader is built first, since the second pass hands it to
  // each enumeration.
  if (readers_.empty()) {
    fs_.log("enumerating Virtual...");
    virtualReader = MakeVirtualReader(log);
    if (!virtualOnly) {
      for (const FamilyStep& step : kVirtualPass) {
        if (!readers_.empty()) break;
        fs_.log("{}", step.line);
        Append(readers_, EnumerateReaders(step.family, false, virtualReader.get()));
      }
      fs_.log("enumerating TWAIN...");
      // This step stands outside the loop and has no emptiness test, so TWAIN readers are added
      // even when a family of the second pass has already filled the list.
      Append(readers_, EnumerateReaders(ReaderFamily::Twain, false, virtualReader.get()));
    }
    if (readers_.empty()) {
      fs_.log("have no 3rd party readers");
      if (virtualReader && virtualReader->IsConnectable()) {
        fs_.log("virtualDevice is connectable");
        // The virtual reader enters the list only as the last resort and only if it is
        // connectable. Ownership moves to readers_, so the reset below then acts on an empty
        // pointer.
        readers_.push_back(std::move(virtualReader));
      }
    }
    virtualReader.reset();
  }
  Notification(lumtar40::ntf::EnumeratingDevices, 1);
  fs_.log("End");
  lumtar40::State().lastErrorCode = 0;
}

// True for exactly two readers, one first unit and one second unit in either order, of which none
// or both are connected. With one of the two connected the sizes are 1 and 2, and the answer is
// false.
bool Lumtar40::IsReaderPair() const {
  if (readers_.size() != 2 || !readers_[0] || !readers_[1]) return false;
  const bool pair = (readers_[0]->IsPairFirstUnit() && readers_[1]->IsPairSecondUnit()) ||
                    (readers_[1]->IsPairFirstUnit() && readers_[0]->IsPairSecondUnit());
  return pair && (connectedReaders_.empty() || connectedReaders_.size() == readers_.size());
}

// Connects one reader by list position, or a suitable combination for index -1. It works in three
// stages: choose the readers, connect each of them, then initialise the functional libraries and
// finish each reader by starting its threads. The device mutex is held throughout.
int32_t Lumtar40::ConnectDevice(int32_t index) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ConnectDevice");
  std::lock_guard<std::recursive_mutex> device(deviceMutex_);
  // An existing connection is never replaced. With reader 0 current, index 0 gives AlreadyDone,
  // while index 1 or -1 gives NotAvailable; the caller has to disconnect first.
  if (currentReaderIndex_ >= 0 && currentReader_) {
    if (index == -1 || index != currentReaderIndex_) return lumtar40::err::NotAvailable;
    return lumtar40::err::AlreadyDone;
  }
  if (index != -1 && index == currentReaderIndex_) return lumtar40::err::AlreadyDone;
  if (readers_.empty()) return lumtar40::err::NoDocumentReadersFound;
  // An index outside the list is refused here instead of being read beyond
  // the list's end.
  if (index < -1 || (index >= 0 && static_cast<size_t>(index) >= readers_.size()))
    return lumtar40::err::InvalidParameter;

  sensorState_ = false;
  // A provisional value, 0 for index -1; MakeCurrent overwrites it with the true position of each
  // reader as it is connected.
  currentReaderIndex_ = index == -1 ? 0 : index;

  std::vector<TReaderDevice*> chosen;
  const auto connected = [this](TReaderDevice* r) {
    return std::find(connectedReaders_.begin(), connectedReaders_.end(), r) != connectedReaders_.end();
  };
  // With a single reader in the list, -1 means the same as 0 and the sorting by reader type below
  // is skipped.
  if (index != -1 || readers_.size() == 1) {
    chosen.push_back(readers_[static_cast<size_t>(index == -1 ? 0 : index)].get());
  } else if (IsReaderPair()) {
    // The first unit is connected before the second whatever their order in the list. As
    // MakeCurrent runs for each in turn, the second unit is the current reader at the end.
    TReaderDevice* first = nullptr;
    for (auto& r : readers_)
      if (!first && r->IsPairFirstUnit()) first = r.get();
    if (first) {
      chosen.push_back(first);
      for (auto& r : readers_)
        if (r->IsPairSecondUnit()) {
          chosen.push_back(r.get());
          break;
        }
    }
  } else {
    // At most one companion reader and one other reader are taken. A solo reader and a companion
    // exclude each other, and the earlier one in the list wins: solo then companion gives the solo
    // alone, companion then solo gives the companion alone, and companion with an ordinary reader
    // gives both and sets dualReader.
    TReaderDevice* companionTaken = nullptr;
    TReaderDevice* otherTaken = nullptr;
    bool soloTaken = false;
    for (auto& holder : readers_) {
      TReaderDevice* r = holder.get();
      if (!r || r->IsPairFirstUnit() || r->IsPairSecondUnit() || connected(r)) continue;
      if (r->IsCompanionReader()) {
        if (!companionTaken && !soloTaken) {
          companionTaken = r;
          chosen.push_back(r);
        }
        continue;
      }
      if (otherTaken) continue;
      if (r->IsSoloReader()) {
        // The solo reader is passed over without filling otherTaken, so an ordinary reader later
        // in the list can still join the companion.
        if (companionTaken) continue;
        soloTaken = true;
      }
      otherTaken = r;
      chosen.push_back(r);
    }
    if (companionTaken && otherTaken) dualReader = true;
  }
  // Connecting every reader, a quick-reading reader combined with another
  // reports its raw document states (see UpdateDocumentStatus).
  if (index == -1 && chosen.size() > 1 &&
      std::any_of(chosen.begin(), chosen.end(), [](TReaderDevice* r) { return r && r->IsModelGroupJ(); }))
    lumtar40::Options().waitForReadingComplete = true;

  for (TReaderDevice* reader : chosen) {
    if (!reader) {
      currentReaderIndex_ = -1;
      return lumtar40::err::DeviceDisconnected;
    }
    // The reader is listed and made current before Connect is tried, because DisconnectDevice
    // works on currentReader_ and would otherwise have nothing to undo after a failure.
    connectedReaders_.push_back(reader);
    MakeCurrent(reader);
    // Cleared for each attempt, so that a code found after a failure belongs to this reader. If
    // none was set, the general ConnectingDevice code is returned instead of 0.
    lumtar40::State().lastErrorCode = 0;
    reader->SetDeviceLog(lumtar40::State().readerLogFlag);
    Notification(lumtar40::ntf::ConnectingDevice, 0);
    if (!reader->Connect()) {
      fs_.log(common::log::level::Error, "connection failed");
      DisconnectDevice(0);
      const int32_t last = lumtar40::State().lastErrorCode;
      return last != 0 ? last : lumtar40::err::ConnectingDevice;
    }
    // Glare compensation starts on for readers with separate top and side
    // lights.
    reader->glareCompensation = reader->topAndSideLights;
    if (reader->compatibilityMode != 0)
      Notification(lumtar40::ntf::CompatibilityMode, reader->compatibilityMode);
    if (automaticLed) SendLed(reader, kConnectLed);
    reader->currentModeByte = reader->defaultModeByte;
    SetDefaultLights();
    reader->UpdateAvailableLights();
  }

  // Rebuilt in the last loop as the union of the lights of the connected readers, so lights of an
  // earlier connection disappear.
  connectedLights_.clear();
  for (TReaderDevice* reader : connectedReaders_) {
    const uint32_t option = reader->optionWord;
    // The option bits add up over the three tests: 0x20 alone sends 256, 0x02 sends 256 and 512,
    // and 0x80 sends 256, 512 and 768.
    if (option & (0x02 | 0x20 | 0x80)) SendLed(reader, 256);
    if (option & (0x02 | 0x80)) SendLed(reader, 512);
    if (option & 0x80) SendLed(reader, 768);
  }
  // Runs after the last Connect, because the feature flags are collected from the connected
  // readers, and before the loop below, which asks whether the colour library is active and uses
  // the calibrated divider.
  InitFunctionalLibraries();

  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  lumtar40::ProcessingOptions& options = lumtar40::Options();
  // A copy is walked, so the erase inside DisconnectDevice on the failure path cannot disturb the
  // iteration.
  for (TReaderDevice* reader : std::vector<TReaderDevice*>(connectedReaders_)) {
    MakeCurrent(reader);
    // The extra light has to enter the reader's own list before that list is merged into
    // connectedLights_ below.
    if (w.color.IsActive() && reader->colourCompensationMark && !reader->IsSmallFrame())
      AppendOnce(reader->lights, kSmallFrameLight);
    for (uint32_t light : reader->lights) AppendOnce(connectedLights_, light);
    // The divider the reader was calibrated with, read with its calibration
    // data while the functional libraries initialised.
    if (reader->Kind() == reader_kind::kOwn && reader->calibrationFrequencyDivider != -1) {
      // The shared option takes the calibrated divider at once, while the reader's own field
      // changes only when the command returns 0 and so keeps showing what the reader accepted. A
      // calibration value of -1 leaves both alone.
      options.frequencyDivider = reader->calibrationFrequencyDivider;
      if (reader->calibrationFrequencyDivider != reader->frequencyDivider) {
        int32_t divider = reader->calibrationFrequencyDivider;
        if (reader->ExecuteControlCommand(kSetFrequencyDivider, &divider) == 0) reader->frequencyDivider = divider;
      }
    }
    reader->ExecuteControlCommand(kSetMemoryFunction, reinterpret_cast<void*>(&ReaderMemoryFunction));
    // DisconnectDevice switches the sensor off only for a reader carrying this mark, so a
    // connection that fails before this point skips that step.
    reader->connectedMark = true;
    SendLed(reader, kLedReady);
    if (reader->optionWord & 0x20) SendLed(reader, kLedExtra);
    if ((reader->GetDeviceFlags() & kJpegTransfer) && options.getJpegImages) {
      int32_t on = 1;
      // A jpegState of 0 means either that the switch was accepted or that it was not asked for;
      // jpegFrames tells the two apart.
      reader->jpegState = reader->ExecuteControlCommand(kJpegControl, &on);
      // The reader delivers JPEG frames once it accepted the switch.
      reader->jpegFrames = reader->jpegState == 0;
    } else {
      reader->jpegState = 0;
      reader->jpegFrames = false;
    }
    Notification(lumtar40::ntf::ConnectingDevice, 1);
    // Images are emptied and detection parameters set before the threads start, so the threads
    // begin with a clean state for this connection.
    reader->currentImages.Clear();
    reader->SetVideodetectionParams(true);
    if (!reader->StartReaderThreads()) {
      // Threads that cannot be made undo the connection, as a failed
      // Connect does.
      fs_.log(common::log::level::Error, "reader threads not started");
      DisconnectDevice(0);
      const int32_t last = lumtar40::State().lastErrorCode;
      return last != 0 ? last : lumtar40::err::ConnectingDevice;
    }
    WatchReaderThreadsAtExit();
  }
  // The sensor comes on once the threads of all connected readers are running.
  EnableSensor(true, true);
  travelData_->Connect();
  // A disconnection earlier set the abort flag; the new connection starts
  // without it, or its first calibration would be cancelled.
  lumtar40::State().acquisitionAbort = false;
  return lumtar40::err::NoError;
}

// Disconnects only the current reader; if others remain connected, the first of them becomes
// current. A nonzero unplugged skips the sensor and LED commands, which a removed device cannot
// take. NoError is returned even when no reader was current.
int32_t Lumtar40::DisconnectDevice(int32_t unplugged) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::DisconnectDevice");
  lumtar40::LibraryState& state = lumtar40::State();
  // Raised before waiting for the API mutex, so that an acquisition running under that mutex is
  // told to stop while this thread waits for it.
  state.acquisitionAbort = true;
  // Counted before the reader is erased. With two readers the first call sees 2 and keeps the
  // libraries for the one left; the next call sees 1 and frees them.
  const size_t connectedBefore = connectedReaders_.size();
  // The lock is tried every 100 milliseconds and then held to the end of the method. The mutex is
  // recursive, so a caller that already holds it gets through at the first try.
  std::unique_lock<std::recursive_mutex> api(lumtar40::ApiMutex(), std::defer_lock);
  while (!api.try_lock()) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  if (!unplugged && currentReader_ && currentReader_->connectedMark) {
    fs_.log("stop sensor");
    EnableSensor(false, false);
  }
  ResetPageState(-2, 0, -3);
  multiPageInProgress_ = false;
  FlushResultsList(false);
  fs_.log("results flushed");
  travelData_->GoOffline();

  bool disconnected = false;
  if (currentReader_) {
    TReaderDevice* reader = currentReader_;
    reader->currentImages.Clear();
    reader->previousImages.Clear();
    if (!unplugged) {
      SendLed(reader, kLedOff);
      if (reader->optionWord & 0x20) SendLed(reader, kLedExtra);
      fs_.log("LEDs are off");
    }
    fs_.log("disconnecting device");
    reader->Disconnect(unplugged != 0);
    fs_.log("device disconnected");
    state.capabilities = 0;
    currentReaderIndex_ = -1;
    // Erased before the next current reader is picked from the front of this list, which otherwise
    // could be the reader just disconnected.
    std::erase(connectedReaders_, reader);
    if (ledOwner_ == reader) ledOwner_ = nullptr;
    if (documentHolder_ == reader) documentHolder_ = nullptr;
    {
      std::lock_guard<std::recursive_mutex> frame(videoFrameMutex_);
      if (frameSource_ == reader) frameSource_ = nullptr;
    }
    currentReader_ = nullptr;
    // MakeCurrent also replaces the index of -1 set above with the position of the remaining
    // reader.
    if (!connectedReaders_.empty()) MakeCurrent(connectedReaders_.front());
    disconnected = true;
  }

  // The functional libraries are shared by the connected readers, so they are freed only when no
  // other reader needs them. Several have their results or calibration dropped first, while they
  // are still active.
  if (connectedBefore < 2) {
    lumtar::FunctionalLibraries& w = lumtar::Wrappers();
    fs_.log("FreeZelm_DLL()");
    lumtar40::viewer::FreeZelm_DLL();
    fs_.log("DistortionCompensator.Free()");
    if (w.distortion.IsActive()) w.distortion.DropCalibration();
    w.distortion.Free();
    fs_.log("ColorCompensator.Free()");
    if (w.color.IsActive()) {
      w.color.ClearContainers();
      w.color.SetReady(false);
    }
    w.color.Free();
    fs_.log("VisualOCR.Free()");
    w.visualOcr.Free();
    fs_.log("mrzDetector.Free()");
    if (w.mrzDetector.IsActive()) w.mrzDetector.ResetResults();
    w.mrzDetector.Free();
    fs_.log("MRZReader.Free()");
    w.mrzReader.Free();
    fs_.log("docBoundLocator.Free()");
    if (w.bounds.IsActive()) w.bounds.ResetResults();
    w.bounds.Free();
    fs_.log("FaceLocator.Free()");
    w.faceLocator.Free();
    fs_.log("FaceVerificator.Free()");
    w.faceVerificator.Free();
    fs_.log("GraphicFieldCropper.Free()");
    w.cropper.Free();
  }
  // Sent last, when the reader pointers and libraries are already settled, and only if a reader
  // was really disconnected. The API mutex is still held during the call.
  if (disconnected) Notification(lumtar40::ntf::DeviceDisconnected, 0);
  return lumtar40::err::NoError;
}

// Combines the flags of the connected readers with OR, so one capable reader is enough for a
// feature. The OCR library adds its own word only while it is active.
uint32_t Lumtar40::FeatureFlags() const {
  uint32_t flags = 0;
  for (const TReaderDevice* reader : connectedReaders_)
    if (reader) flags |= reader->GetDeviceFlags();
  TVisualOCR& ocr = lumtar::Wrappers().visualOcr;
  if (ocr.IsActive()) flags |= ocr.FeatureWord();
  return flags;
}

// Brings up the libraries that the connected readers' features call for. The feature word is read
// once at the start, so bits that the OCR library would contribute after its own start do not
// affect the choices made here.
void Lumtar40::InitFunctionalLibraries() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::InitFunctionalLibraries");
  lumtar40::LibraryState& state = lumtar40::State();
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  const uint32_t features = FeatureFlags();

  const bool distortionOn = state.distortionCompensation;
  fs_.log("Distortion compensator: {}", distortionOn);
  fs_.log("Distortion compensator: {}", (features & 0x100) ? "capable" : "not capable");
  // Two conditions must meet: the switch in the library state and the capability bit 0x100 from
  // the feature word. The colour compensator follows the same pattern with 0x10000.
  if (distortionOn && (features & 0x100)) {
    fs_.log("Distortion compensator: start initializing");
    w.distortion.Init();
    fs_.log("Distortion compensator: end initializing");
  }

  const bool colourOn = state.colourCompensation;
  fs_.log("Color compensator: {}", colourOn);
  fs_.log("Color compensator: {}", (features & 0x10000) ? "capable" : "not capable");
  if (colourOn && (features & 0x10000)) {
    fs_.log("Color compensator: start initializing");
    // The colour library is given the distortion compensator before its own Init, which is why the
    // distortion step comes first.
    w.color.SetDistortionCompensator(&w.distortion);
    w.color.Init();
    fs_.log("Color compensator: end initializing");
  } else {
    fs_.log("Color compensator: start initializing (light version)");
    // Also taken when compensation is switched off or the readers are not capable, so the colour
    // library is initialised in one form or the other on each connection.
    w.color.InitLightVersion();
  }

  if (features & kFeatureBounds) {
    fs_.log("Bounds: start initializing");
    w.bounds.Init();
    if (currentReader_ && (currentReader_->optionWord & kBoundsOption)) {
      common::log::function_scope bounds("TDocBoundLocator::ExecuteCommand()");
      bounds.log("begin");
      // Without a process function the answer is simply 1. It is only logged and does not change
      // what follows.
      const int answer = w.bounds.HasProcessFunction() ? w.bounds.ProcessValue(kBoundsSettings, 1) : 1;
      bounds.log("result: {}", answer);
    }
    fs_.log("Bounds: end initializing");
  }

  // Reduced capability skips the detector, the MRZ reader and the visual OCR together. As the
  // visual step is nested, a feature word of 0x10 alone does not start it, while 0x18 does.
  if (!state.reducedCapability && (features & kFeatureMrz)) {
    fs_.log("MRZDetector: start initializing");
    {
      common::log::function_scope detector("TMrzDetector::Init");
      w.mrzDetector.ResetResults();
      w.mrzDetector.PlainInit();
    }
    fs_.log("MRZDetector: end initializing");
    fs_.log("quorzel: start initializing");
    w.mrzReader.Init();
    fs_.log("quorzel: end initializing");
    if (features & kFeatureVisual) {
      fs_.log("Visual: start initializing");
      w.visualOcr.Init();
      fs_.log("Visual: end initializing");
    }
  }

  if (features & kFeatureFace) {
    fs_.log("FaceLocator: start initializing");
    const bool located = w.faceLocator.Init();
    fs_.log("FaceLocator: end initializing: {}", located);
    fs_.log("FaceVerificator: start initializing");
    if (!w.faceVerificator.IsActive()) {
      common::log::function_scope verificator("TFaceVerificator::Init");
      // The qualified name calls the base class Init directly and bypasses any override in the
      // verificator's class. A failure frees the verificator, so IsActive below can be relied on
      // as the outcome.
      if (!w.faceVerificator.lumtar::TSDKProcessingClass::Init()) {
        verificator.log("failed (available: {})", w.faceVerificator.Available());
        w.faceVerificator.Free();
      }
    }
    fs_.log("FaceVerificator: end initializing: {}", w.faceVerificator.IsActive());
    const bool faceService = lumtar40::ProbeFaceService();
    fs_.log("GraphicFieldCropper: start initializing");
    const bool cropper = w.cropper.Init();
    fs_.log("GraphicFieldCropper: end initializing: {}", cropper);
    // Any one of the verificator, the face service or the cropper is enough for the portrait
    // feature. The face locator's result is only logged.
    if (w.faceVerificator.IsActive() || faceService || cropper) state.processingFeatures |= kPortraitFeature;
  }

  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.Call(kImageQualityInit, nullptr, nullptr, nullptr, nullptr);
  orchestrator.Call(kCountryUtilitiesInit, nullptr, nullptr, nullptr, nullptr);
  orchestrator.Call(kDataTransferInit, nullptr, nullptr, nullptr, nullptr);

  w.blacklist.Init();

  // A scanner that is already active is kept and not initialised again; one that fails to
  // initialise is freed, and the connection goes on without it.
  bool scannerReady = w.cino.IsActive();
  if (!scannerReady) {
    // Binding the scanner also hands it the data callback (module command
    // 15703) through which its scanned payloads reach the host.
    if (w.cino.Init()) {
      scannerReady = true;
    } else {
      w.cino.Free();
    }
  }
  if (scannerReady && w.cino.IsActive() && currentReader_) {
    // The same command number, 15704, is sent by UpdateDocumentStatus whenever a document state
    // other than 1 is reported.
    w.cino.ProcessValue(kScannerStart, 0);
    currentReader_->optionWord |= kScannerAttached;
  }

  orchestrator.Call(kModulesNewDocument, nullptr, nullptr, nullptr, nullptr);
  // Comes last, when the steps above have settled which libraries are active and which feature
  // bits are set.
  RefreshCapabilities();
}
