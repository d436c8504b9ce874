// The main object as its readers see it: the reader list by device handle,
// the acquisition event set, document state changes and unplugged readers.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cstring>
#include <thread>
#include <vector>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultText.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/xml/xml_serializer.h"
#include "common/files/ModuleFile.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "common/threads/SignalFlags.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PipelineCalls.h"
#include "modularity/EventQueue.h"
#include "common/threads/ThreadName.h"

namespace {

constexpr uint32_t kReaderDetached = 0x0400 + 1;
// These three match the Windows WM_DEVICECHANGE message, its DBT_DEVICEREMOVECOMPLETE event and
// the DBT_DEVTYP_HANDLE device type.
constexpr uint32_t kDeviceChange = 0x0219;
constexpr uint64_t kDeviceRemoveComplete = 0x8004;
constexpr int64_t kHandleDeviceType = 6;
constexpr int64_t kDocumentReady = 2;
constexpr uint32_t kRawImageType = 1;
constexpr uint32_t kInputImageQuality = 30;
constexpr std::u16string_view kVideoScopeClass = u"TTavrinVideoScope";

// Gives the readers access to the main object, the options and the functional libraries without
// their knowing any of these. Most methods forward directly; the state of its own is the event set
// and the list of notification threads. Where both mutexes are needed, statusMutex_ is taken
// before notifiersMutex_.
class ObjectReaderHost : public TReaderHost {
 public:
  explicit ObjectReaderHost(Lumtar40& object) : object_(object) {}

  // The returned pointer is borrowed from the main object's list and is null when no reader has
  // the handle.
  TReaderDevice* FindReaderByHandle(uint64_t handle) override {
    for (auto& reader : object_.Readers())
      if (reader && static_cast<uint64_t>(reader->deviceHandle) == handle) return reader.get();
    return nullptr;
  }
  SignalFlags& AcquisitionEvents() override { return events_; }
  void Notification(int64_t code, int64_t value) override { object_.Notification(code, value); }

  // Turns a change of a reader's document state into a scanner command, a new document holder and
  // one notification to the host, in that order, with statusMutex_ held throughout.
  void UpdateDocumentStatus(int32_t state, TReaderDevice* reader) override {
    TAVRIN_FUNCTION_SCOPE_NAMED("UpdateDocumentStatus");
    // States 5 and 6 are dropped without being remembered, and a repeated state is ignored. The
    // sequence 1, 5, 1 therefore notifies the host once.
    if (state == 5 || state == 6 || !reader || state == reader->lastDocumentState) return;
    std::lock_guard<std::mutex> status(statusMutex_);
    if (closed_) return;
    TCinoBarcodeReader& scanner = lumtar::Wrappers().cino;
    if (scanner.IsActive()) {
      // State 1 sends 15705 and any other state sends 15704, the start command also used at
      // connection. A failure is logged, and the state change still goes ahead.
      const int result = scanner.Process(state == 1 ? 15705 : 15704, nullptr, nullptr, nullptr, nullptr);
      if (result != 0) fs_.log(common::log::level::Error, "CINO reader toggle error {}", result);
    }
    reader->lastDocumentState = state;
    object_.SetDocumentHolder(state == 1 ? reader : nullptr);
    // The document read last is gone: live frames are looked at again.
    if (state != 1) object_.videoResultsSuspended = false;
    // A reader of a combined pair that waits for the reading to complete
    // hands its own state through.
    const bool raw = lumtar40::Options().waitForReadingComplete && reader->IsModelGroupJ();
    // A raw reader's state 3 reaches the host as 3; for other readers it becomes 0, and state 1
    // stays 1.
    const int64_t value = raw ? state : state == 1 ? 1 : 0;
    Lumtar40* object = &object_;
    // The host hears of it on a thread of its own; the reader does not wait.
    // The thread is kept to be waited for when the object goes.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(notifiersMutex_);
    // Finished threads are joined before a new one is added, so the list does not grow with each
    // document.
    ReapNotifiers();
    // The thread holds a plain pointer to the main object, which must therefore live until
    // FinishNotifications has joined it.
    notifiers_.push_back({std::thread([object, value, done] {
                            common::threads::NameThisThread("tv-notify");
                            object->Notification(kDocumentReady, value);
                            // Stored as the thread's last step, so a join made after seeing it
                            // true has almost nothing left to wait for.
                            done->store(true);
                          }),
                          done});
  }

  // Waits for the notifications already started. The list is swapped out under the lock and joined
  // without it, because a notification that leads back into UpdateDocumentStatus needs the same
  // mutex and would otherwise never finish.
  void FinishNotifications() override {
    std::vector<Notifier> pending;
    {
      std::lock_guard<std::mutex> lock(notifiersMutex_);
      pending.swap(notifiers_);
    }
    for (Notifier& n : pending) {
      // A thread cannot join itself; std::thread reports that as an error. Detaching is required
      // as well, since destroying a std::thread that is still joinable ends the process.
      if (n.thread.get_id() == std::this_thread::get_id()) {
        // The host frees the object from its own notification: this thread
        // still returns through the library's code after the host's call,
        // so the library stays mapped (a host that unloads it on another
        // thread meanwhile would unmap the code under it).
        KeepThisModuleLoaded();
        n.thread.detach();
      }
      else if (n.thread.joinable())
        n.thread.join();
    }
  }

  // Refuses further document changes, then waits for the notifications under way. The inner scope
  // gives up statusMutex_ before the wait, as a thread being waited for may itself need it.
  // Nothing here sets closed_ back, so the host stays closed for good.
  void CloseNotifications() override {
    {
      std::lock_guard<std::mutex> status(statusMutex_);
      closed_ = true;
    }
    FinishNotifications();
  }

  // After CloseNotifications the list is normally empty and this returns at once; without that
  // call it keeps the vector from destroying joinable threads.
  ~ObjectReaderHost() override { FinishNotifications(); }

  // Does not disconnect anything itself. It makes the lost reader current, so that a following
  // DisconnectDevice acts on it, and posts the event with the reader's device handle.
  void DeviceDetached(TReaderDevice* reader) override {
    object_.MakeCurrent(reader);
    object_.SetDocumentHolder(nullptr);
    lumtar40::State().readerUnplugged = true;
    common::modularity::SynchroEventQueue().Post(kReaderDetached, 0, static_cast<int64_t>(reader->deviceHandle));
  }

  void DisconnectDevice(int32_t flag) override { object_.DisconnectDevice(flag); }
  // The removal notice becomes the device-change message of a completed
  // removal of a handle device.
  void DeviceRemovalNotice(uint64_t /*handle*/) override {
    common::modularity::SynchroEventQueue().Post(kDeviceChange, kDeviceRemoveComplete, kHandleDeviceType);
  }

  void VideoFrame(const TResultContainer* frame, TReaderDevice* reader, const void* position) override {
    // Only raw images with a buffer go on; this check is what allows the buffer to be read as a
    // TRawImageContainer below.
    if (!frame || frame->result_type != kRawImageType || !frame->buffer) return;
    // The event lives on the stack and points into the frame's own buffer, so both are valid only
    // for the duration of the call.
    const TVideoFrameEvent event{kVideoEventFrame, frame->light,
                                 reinterpret_cast<const TRawImageContainer*>(frame->buffer)};
    object_.CopyVideoFrame(&event, reader, static_cast<const TVideoDetectionData*>(position));
  }
  // Delivers the containers one after another to the main object, each with freshly made XML. The
  // transaction data is set once, before the first container is serialised.
  void ContainerList(TResultContainerList* list, TReaderDevice* /*reader*/) override {
    TAVRIN_FUNCTION_SCOPE_NAMED("::CommonCallback");
    XmlSerializerInternalUnsafe serializer;
    lumtar40::SetTransactionData(object_, serializer);
    for (uint32_t i = 0; i < list->Count; ++i) {
      TResultContainer& container = list->List[i];
      // The XML text is ours: it is written into the reader's container for
      // the delivery and released again afterwards.
      const uint32_t xmlLength = container.XML_length;
      uint8_t* const xmlBuffer = container.XML_buffer;
      // The reader's own pointer is put aside and the fields emptied, so that DeleteBytes below
      // frees the serializer's text and not the reader's buffer.
      container.XML_length = 0;
      container.XML_buffer = nullptr;
      serializer.MakeXml(&container, &container.XML_buffer, &container.XML_length, container.page_idx);
      int32_t page = 0, index = 0;
      object_.ResultReceivingFunction(&container, &page, &index);
      results::DeleteBytes(container.XML_buffer);
      container.XML_length = xmlLength;
      container.XML_buffer = xmlBuffer;
      // The value occupies bytes 4 to 7, hence the minimum length of 8. It is copied with memcpy
      // because the byte buffer promises no alignment for an int32_t.
      if (container.result_type == kInputImageQuality && container.buffer && container.buf_length >= 8) {
        int32_t overall = 0;
        std::memcpy(&overall, container.buffer + 4, sizeof overall);
        if (overall == 0) fs_.log(common::log::level::Debug, "ZOMA_ResultType_InputImageQuality: ch_Check_Error");
      }
    }
  }
  void VideoDetectionState(int32_t state) override { object_.VideoDetectionStateChanged(state); }
  void SetImagesPreProcessedState(uint64_t mask) override {
    object_.SetImagesPreProcessedState(static_cast<uint32_t>(mask));
  }
  // Around shots and calibrations a video scope, when one listens, hears
  // "WM_TAVRIN_READER_BUSY" with (0, 1) and then (0, 0).
  void ReaderBusy(bool busy) override {
    common::modularity::SendToWindow(kVideoScopeClass, object_.BusyMessage(), 0, busy ? 1 : 0);
  }

  std::recursive_mutex& ImagesMutex() override { return object_.ImagesMutex(); }
  int32_t CurrentPage() override { return object_.CurrentPage(); }
  // Read from the fetch thread while the processing thread may be choosing
  // the document type: the candidate is taken as a copy under its lock.
  bool ChosenUvExposure(int32_t& exposure) override {
    const TOneCandidate chosen = lumtar::calls::WorkCandidate();
    // An ID of -1 means that no document type has been chosen; exposure is then left as the caller
    // set it.
    if (chosen.ID == -1) return false;
    exposure = chosen.UVExp;
    return true;
  }
  int32_t FrequencyDivider() override { return lumtar40::Options().frequencyDivider; }
  // Returns false and leaves mode untouched unless a thread mode was set explicitly, so the reader
  // can keep its own default.
  bool ThreadMode(uint32_t& mode) override {
    const lumtar40::LibraryOptions& o = lumtar40::LibOptions();
    if (!o.threadModeSet) return false;
    mode = o.threadMode;
    return true;
  }
  uint32_t ProcessFlags() override { return lumtar40::State().processingFlags; }
  bool TrustVideoDetection() override { return lumtar40::Options().trustVideoDetectionResult; }
  bool UseVideoDetection() override { return lumtar40::Options().useVideoDetection; }
  void SetUseVideoDetection(bool on) override { lumtar40::Options().useVideoDetection = on; }
  // Gathers values from two option sets into a snapshot; an option changed later is seen only by
  // calling this again.
  VideoDetectionOptions DetectionOptions() override {
    VideoDetectionOptions o;
    o.lowSensibility = lumtar40::Options().videoDetectionLowSensibility;
    o.quickBoardingPass = lumtar40::Options().quickBoardingPass;
    o.whiteVideo = lumtar40::Options().whiteVideo;
    o.sensorInVideodetection = lumtar40::LibOptions().sensorInVideodetection;
    o.highPerformance = lumtar40::LibOptions().highPerformanceVideodetection;
    o.divider = lumtar40::Options().videoDetectionDivider;
    return o;
  }
  void SetLastDeviceError(int32_t code) override { lumtar40::State().lastErrorCode = code; }
  bool BarcodeScannerActive() override { return lumtar::Wrappers().cino.IsActive(); }
  bool ColourCompensatorActive() override { return lumtar::Wrappers().color.IsActive(); }
  bool ColourCalibrationLoaded() override { return lumtar::Wrappers().color.DataLoaded(); }
  bool ColourCompensationSwitch() override { return lumtar40::State().colourCompensation; }
  bool DistortionCompensationSwitch() override { return lumtar40::State().distortionCompensation; }
  bool ColourCompensatorFullyCalibrated() override { return lumtar::Wrappers().color.FullyCalibrated(); }
  bool NoImageFilters() override { return lumtar40::LibOptions().noImageFilters; }
  bool LightListHas(uint32_t light) override {
    const auto& lights = object_.AcquisitionLights();
    return std::find(lights.begin(), lights.end(), light) != lights.end();
  }
  void AddDeviceTypeResult(TReaderDevice* reader, int32_t page) override {
    object_.AddDeviceTypeResult(reader, page, page);
  }
  bool ImgSubtraction(TScannedImage* image, TScannedImage* background, bool compensation,
                      bool* pictureWritten = nullptr) override {
    return lumtar::Wrappers().color.ImgSubtraction(image, background, compensation, pictureWritten);
  }
  void MakeRGBFrom2Images(TScannedImage* first, TScannedImage* second, TScannedImage* out, bool compensation,
                          uint32_t light, int32_t page) override {
    lumtar::Wrappers().color.MakeRGBFrom2Images(first, second, out, compensation, light, page);
  }
  bool MakeOVDImage(TScannedImage* first, TScannedImage* second, TScannedImage* out, int32_t page) override {
    return lumtar::Wrappers().color.MakeOVDImage(first, second, out, page);
  }
  bool DemosaicPage(TScannedImagesList* list, bool compensation, int32_t page) override {
    return lumtar::Wrappers().color.DemosaicPage(list, compensation, page);
  }
  // The vector is new, but the containers still belong to the main object, so the pointers must
  // not be kept beyond a change of its result list. Null entries are skipped.
  std::vector<const TResultContainer*> StoredResults(uint32_t resultType) override {
    std::vector<const TResultContainer*> out;
    const TResultContainerPointersList& results = object_.Results();
    for (uint32_t i = 0; i < results.Count; ++i)
      if (results.List[i] && results.List[i]->result_type == resultType) out.push_back(results.List[i]);
    return out;
  }
  std::vector<const TResultContainer*> ImageResults() override {
    // The lock covers the walk over the list and the copying of pointers; it does not extend to
    // the caller's later use of the containers.
    std::lock_guard<std::recursive_mutex> lock(object_.ImageResultsMutex());
    std::vector<const TResultContainer*> out;
    const TResultContainerPointersList& images = object_.ImageResults();
    for (uint32_t i = 0; i < images.Count; ++i)
      if (images.List[i]) out.push_back(images.List[i]);
    return out;
  }
  int32_t CompensateDistortion(TScannedImagesList& list) override {
    return lumtar::Wrappers().distortion.Process(&list);
  }
  bool DistortionFieldOfView(float (&view)[4]) override {
    TDistortionCompensator& distortion = lumtar::Wrappers().distortion;
    // Without an active library or calibration the answer is false and view is not filled, so the
    // caller must check the result before reading it.
    if (!distortion.IsActive() || !distortion.HasCalibration()) return false;
    distortion.LoadCalibration();
    distortion.FieldOfView(view);
    return true;
  }
  int32_t DistortionResolution(int32_t width, int32_t height) override {
    return lumtar::Wrappers().distortion.DeviceResolution(width, height);
  }
  // Passes on borrowed pointers to the records that are present and not hidden. A null list is
  // refused with false, while a list with nothing visible still reaches the analysis as an empty
  // vector.
  bool AnalyseCalibrationFrames(const TScannedImagesList* shots, int32_t set,
                                common::container::RclHolder& output) override {
    if (!shots) return false;
    std::vector<TScannedImage*> records;
    for (const auto& record : shots->items)
      if (record && !record->Hidden()) records.push_back(record.get());
    return lumtar::Wrappers().color.ConvertAndAnalyseRaw(records, output, set, false);
  }
  uint8_t DeviceLogLevel() override { return lumtar40::State().readerLogFlag ? 1 : 0; }
  std::string CalibrationRoot() override { return WStrToUtf8(lumtar40::State().calibrationFolder); }

 private:
  // The flag is shared with the thread, which holds its own reference, so storing to it stays
  // valid even after a detached entry has been removed from the list.
  struct Notifier {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Joins the notification threads that have finished.
  void ReapNotifiers() {
    // The caller must hold notifiersMutex_. Threads still running are passed over, so this never
    // waits for a slow host.
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
      if (it->done->load()) {
        // The join has to come before the erase, because removing an entry with a joinable thread
        // would end the process.
        it->thread.join();
        it = notifiers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Held by reference and not owned; the main object must outlive this host.
  Lumtar40& object_;
  SignalFlags events_;
  // Held through a document-state change: once CloseNotifications has
  // taken it, no change toggles the scanner or notifies the host.
  std::mutex statusMutex_;
  bool closed_ = false;
  // Guards only the list of threads. It is never held during a join of a running notification,
  // which keeps the host's callbacks free to report new states.
  std::mutex notifiersMutex_;
  std::vector<Notifier> notifiers_;
};

}  // namespace

// The caller owns the host, which keeps a reference to object and so has to be destroyed no later
// than it.
std::unique_ptr<TReaderHost> MakeObjectReaderHost(Lumtar40& object) {
  return std::make_unique<ObjectReaderHost>(object);
}
