// Lumtar40: the one main object of the main library.
//
// Created by the first successful _Initialize and destroyed by _Free, it owns
// the reader list and the connected-reader selection, the result store, the
// switches of the option commands, the pre-processing scenario, the
// configuration of "db.json", the travel-data connector and the event queue
// that stands in for the hidden window. Code running outside a method
// reaches it through lumtar40::MainObject().
//
// Lock order: API lock, device mutex, then the video input mutex or the
// result-store mutexes (results, image results, query, export).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <map>

#include <json/value.h>

#include "api/IataTps.h"
#include "api/SerialPortOutput.h"
#include "common/threads/ReplaceableThreadStarter.h"
#include "common/threads/SignalFlags.h"
#include "devices/ReaderDevice.h"
#include "results/json/preprocess_step_json.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"
#include "results/result_container.h"

// The required OCR field list handed in by the host.
#pragma pack(push, 4)
struct TRequiredOcrFields {
  uint32_t Count;
  int32_t* FieldTypes;
};
#pragma pack(pop)

// The memory function handed to the reader library: frees the old block
// when given and returns a new zero-filled block of `size` bytes (null for
// 0); the reader library frees its blocks through the same function.
void* ReaderMemoryFunction(void* oldBlock, size_t size);

namespace lumtar40 {
// Hands the readers the main object's video tick and frame copy.
void InstallVideoHandlers();
}  // namespace lumtar40

namespace lumtar {
class PageList;
}

struct TAuthenticityCheckResult;

class Lumtar40;
// The reader host of a main object (its readers' events and settings).
std::unique_ptr<TReaderHost> MakeObjectReaderHost(Lumtar40& object);

class Lumtar40 {
 public:
  Lumtar40();
  ~Lumtar40();
  Lumtar40(const Lumtar40&) = delete;
  Lumtar40& operator=(const Lumtar40&) = delete;

  // Creates the event queue that stands in for the hidden window; false on
  // failure.
  bool Initilize(intptr_t windowParameter);
  // Serves the queued device messages; run on the initialising thread.
  void PumpEvents();
  int64_t MainWndProc(uint32_t message, uint64_t wParam, int64_t lParam);
  std::thread::id InitialisingThread() const { return initThread_; }

  // ---- Process parameters ----
  int32_t SetExternalJson(const char* text);

  // ---- Result store ----
  int32_t AddResult(const TResultContainer* container, bool forceCurrentPage);
  // AddResult with the page forced, for containers the host keeps owning:
  // their images are copied rather than shared.
  int32_t AddExternalResult(const TResultContainer* container);
  // AddResult for a container the host built and keeps (chip data it read
  // itself): copied like AddExternalResult, on the container's own page.
  int32_t AddHostResult(const TResultContainer* container);
  int32_t AddOrMergeResult(const TResultContainer* container);
  // Merges an authenticity container (types 20, 34, 39) into the stored one
  // of the same type on the container's own page, or stores a copy on that
  // page; containers of other types are left alone.
  int32_t MergeAuthenticityOnOwnPage(const TResultContainer* container);
  int32_t AddToImageResultsList(const TResultContainer* container);
  int32_t RemoveResultsOfType(uint32_t resultType);
  int32_t RemoveResultsOfTypeAndPage(uint32_t resultType, int32_t page);
  int32_t RemoveResultsOfPage(int32_t page);
  int32_t RemoveImageResultsOfType(uint32_t resultType);
  int32_t RemoveImageResultsOfPage(int32_t page);
  void FlushResultsList(bool keepCurrentPage);
  void ClearChipAndComparisonResults();
  int32_t UpdateCurrentResultIndexes(int32_t newPage, bool keepLastPage);
  TResultContainer* FindResultByType(uint32_t resultType);
  void* FindResultBuffer(uint32_t resultType);
  bool HasResultType(uint32_t resultType);
  TResultContainer* FindResultByTypeAndIndex(uint32_t resultType, uint32_t n);
  TResultContainer* FindResultByTypeAndPage(uint32_t resultType, int32_t page);
  TResultContainer* FindDocumentPosition(uint32_t n);
  uint32_t CountResultsOfType(uint32_t resultType);
  bool HasFlightNumberBarcode();
  void AddDeviceTypeResult(TReaderDevice* reader, int32_t readerPage, int32_t page);
  void AddForcedDeviceTypeResult(uint32_t deviceType, int32_t page, bool colourCompensation);
  void NewDocumentId(uint32_t flags);
  void ResetForNewPage(bool moveImages);
  // Rebuilds the safe view; call with the results mutex held.
  void RebuildSafeResults();
  // Drops the XML/JSON text of every stored result.
  void DropResultTexts();

  // ---- Delivery to the host ----
  void ResultReceivingFunction(const TResultContainer* container, int32_t* postAction,
                               int32_t* postActionParameter);
  void Notification(int64_t code, int64_t value);

  // ---- Portrait graphical analysis (command 86) ----
  // The host's containers (null: none); 0, 52 without a connected reader or
  // -1 when no comparison is offered.
  int32_t PortraitGraphicalAnalyze(const TResultContainerList* hostContainers);

  // ---- Document processing (the processing subsystem) ----
  int32_t Process(uint32_t lightMask);
  int32_t MakeSingleShot(void* reserved, uint32_t lightMask, intptr_t value);
  // Host images (command 36): the list and the processing flags.
  int32_t ProcessExternalImages(const TResultContainerList* images, intptr_t flags);
  int32_t LoadExternalImages(const TResultContainerList* images, bool& multipage, int32_t& first, int32_t& last,
                             const std::map<int32_t, TDeviceTypeInfo>& deviceTypes, bool& stop, bool trustDpi,
                             const std::string& request);
  void ReloadExternalImages(const TResultContainerList* images, const std::vector<int32_t>& pages, bool border,
                            int32_t& last, bool trustDpi, const std::string& request);
  void ResetForExternalImages(const TResultContainerList* images, bool& multipage, int32_t& first, int32_t& last);
  // Orders the pages of a scan by document name, else by portrait.
  bool OrderPagesByDocument(int32_t first, int32_t last);
  std::string GetPageDocumentName(int32_t page);
  bool HasPageOrSideName(int32_t page);
  // Time (ticks) and result of the last processing command.
  int64_t LastCommandTime() const { return lastCommandTime_; }
  int32_t LastCommandResult() const { return lastCommandResult_; }
  void RecordCommandEnd(int32_t result);
  // Marks the ready images of the pages, stamps the device mark into them
  // when `stampMark` is set, and hands them to the store and the host; 0.
  int32_t TransferImagesMultipage(bool stampMark, int32_t firstPage, int32_t lastPage);
  void ReplaceResultContainers();
  void RebuildStatusResult();
  // Crops the images of the list by the document-position container in it.
  void CropToDocumentPosition(TResultContainerPointersList& list);

  // ---- Page pipeline: processing mask, stage groups and stages ----
  void SetupProcessingFlags(uint32_t requested);
  void OrderLightsForAcquisition(std::vector<uint32_t>& out);
  int32_t ActualProcessing(bool stage1Only, bool runStage3, bool mrzArgument);
  int32_t ActualProcessing1(bool transferExistingMrz, bool mrzArgument);
  int32_t ActualProcessing2();
  int32_t ActualProcessing3();
  bool NeedRedoMrz();
  bool CheckImagesResolution(TScannedImagesList* images);
  bool GetScannedPageRange(int32_t& first, int32_t& last);
  // Location and cropping.
  int32_t DoDocumentLocation(bool liveScanning, bool crop);
  int32_t FindDocumentLocation(lumtar::PageList& pageImages, bool liveScanning, bool crop);
  // Adds the reader's video-detection position of the document to the list;
  // true when one was added.
  bool AddVideoDetectionResult(lumtar::PageList& list, bool liveScanning);
  int32_t DoCropDocument(bool singleDocument);
  bool AddOriginalResolution(uint32_t ppm);
  // MRZ.
  int32_t DoMRZDocFormat();
  int32_t DoMRZ(bool full, bool laterLights);
  int32_t DoRotateMrz();
  int32_t FindMrz(bool mode, int32_t page, lumtar::PageList* output);
  bool DoVisualCAN(lumtar::PageList* input, lumtar::PageList* output, bool deliver);
  bool DoVisualCAN();
  // The CAN of a live frame: the frame's device record, its original
  // resolution and (when the input has none) the document position go into
  // the input list, then the visual CAN stage runs; without a current page
  // the CAN read is also stored. False when either list is null.
  bool ProcessVideoFrameCan(lumtar::PageList* input, lumtar::PageList* output);
  bool CheckMrzReserved2();
  // Document type, faces, binding and turning.
  int32_t DoDocType(bool full, bool* sizeChanged);
  int32_t DoFindFaces();
  // `results` null: the result store.
  bool FindFaces(lumtar::PageList& input, lumtar::PageList* results, int32_t page);
  int32_t FindFacesOnPage(int32_t page, lumtar::PageList* results);
  int32_t DoBind(bool flag);
  int32_t DoRotate(uint32_t mode);
  int32_t DoRotateByType(bool flag);
  int32_t DoRotateAllResults();
  // Barcodes, visual zone, graphics, stamps, image quality, authenticity.
  int32_t DoBarcode(bool whiteOnly, bool deliver);
  int32_t DoVisualOcr(bool full);
  int32_t DoVisualGraphics();
  int32_t DoCropStamp();
  int32_t DoCheckFocusGlares();
  int32_t DoAuthenticity(bool flag);
  // The lexical analysis over the stored results with the host's chip text
  // data (or null); with `transfer` its result goes to the host. 0, -1
  // without the capability, 52 without a reader, 54 on a failure.
  int32_t ProcessLexicalAnalyze(const void* textData, bool transfer);
  // Pages of one document.
  int32_t ProcessMultipage(bool fromReader, int32_t& firstPage, int32_t& lastPage, int32_t startPage);
  void SortPagesByFaceAndMrz(bool fromReader, uint32_t mask, int32_t firstPage, int32_t lastPage);
  void SortByFaceAndMrz(uint32_t mask, int32_t firstPage, int32_t lastPage, lumtar::PageList* list);
  int32_t FindMrzAllPages(bool fromReader, int32_t firstPage, int32_t lastPage, lumtar::PageList& list);
  void SplitDoublePage(TScannedImagesList* images, int32_t page);
  // Exchanges two page indexes across the store and the reader's images.
  void SwapPages(int32_t a, int32_t b);
  // Empty markers: a container of the type without buffer on the current page.
  void AddEmptyResult(uint32_t resultType);
  void AddEmptyContainer(lumtar::PageList* list, uint32_t resultType);
  void RemoveEmptyResults();
  // Completion of a page's image set after acquisition.
  int32_t AddGrayscaleIfNoIR(TScannedImagesList* images);
  int32_t AddImageFullIfNone(TScannedImagesList* images);
  // Per-pass flags of the document type stage.
  bool orientationNeeded = false;
  bool uvReshoot = false;
  // The authenticity check mode as the current command started.
  uint32_t authCheckModeCopy = 0;
  // The last page handed to the host (-2 before any) and the multipage mark.
  int32_t lastDeliveredPage = -2;
  bool multipageDocument = false;
  // The reader's video-detection check as the command started.
  bool readerVideoDetection = false;

  // ---- Process scenario and image acquisition ----
  // The acquisition event set the fetch thread and the reader callbacks set.
  SignalFlags& ReaderEventFlags() { return readerHost_->AcquisitionEvents(); }
  void ClearReaderEventFlags();
  void GetImagesProcedure();
  void GetImagesProcedureForReader(TReaderDevice* reader);
  bool GetImagesHelper(const std::vector<uint32_t>* lights, SignalFlags& events);
  // Shoots the two passes of one light group; infrared top and side frames
  // found shifted against each other are shot once more. False when a shot
  // failed or the command was cancelled.
  bool ShootGroupPasses(TReaderDevice* reader, const std::vector<uint32_t>& first,
                        const std::vector<uint32_t>& second, SignalFlags& events);
  // Compares the last frames of the two lights (their 8-bit bitmaps): 1 when
  // the document moved between them, -1 when a frame is missing.
  int32_t CheckShiftedFrames(TReaderDevice* reader, uint32_t firstLight, uint32_t secondLight, SignalFlags& events);
  void AppendSplitLights(std::vector<uint32_t>& first, std::vector<uint32_t>& second,
                         const std::vector<uint32_t>& lights, TReaderDevice* reader);
  // How a re-shoot preparation treats the ultraviolet frames on a reader
  // that shoots an OFF frame with ultraviolet.
  enum class UvReshootWalk {
    // After the rest of the lights was processed: every ultraviolet frame is
    // prepared and dropped; the OFF frames stay.
    EveryUltraviolet,
    // Once the light groups are in, before the rest is shot: the first
    // ultraviolet frame is dropped with the OFF frame after it, and the walk
    // ends there.
    FirstUltravioletWithItsOffFrame,
  };
  // Makes the ultraviolet frames ready to be shot again with the exposure
  // the document type asks for, when it asked; with OFF frames, OFF is asked
  // for once, right after the first ultraviolet light.
  void PrepareUvReshoot(std::vector<uint32_t>& lights, UvReshootWalk walk = UvReshootWalk::EveryUltraviolet);
  void SetImagesPreProcessedState(uint32_t state);
  // Joins and drops the fetch thread, when one is held.
  void ClearFetchThread();
  // Starts the fetch thread into the holder (joining any held one).
  void StartFetchThread();
  // The pre-process scenario: 1 when a matched scenario ends the command.
  int32_t DoPreProcessScenario();
  // The MRZ read from the first frame of the shot (with the OFF frame after
  // it subtracted): whether the reading found an MRZ, or nothing when the
  // frame could not be read (no frame, or it could not be prepared).
  std::optional<bool> FirstImageMrz();
  // The MRZ read from the ready images of the current page after the
  // infrared group; the found containers are stored for the page.
  bool FirstIrFrameMrz();
  // The single white frame of the quick boarding-pass mode: true when the
  // frame was a boarding pass (its results are delivered); `shot` gets the
  // reader's answer to the shot.
  bool QuickBoardingPassFrame(int32_t& shot);
  // The double-reader road: every reader shot on a thread of its own, then
  // the pages processed together.
  void DoubleReaderRoad(uint32_t mode);
  // How the road starts a unit's shooting thread; a test replaces it to
  // meet a system short of threads (a unit whose thread cannot start is
  // shot on the calling thread).
  static common::threads::ReplaceableThreadStarter<std::function<void()>>& FetchThreadStarter();
  // Reads the magnetic stripe through the reader's control library and
  // stores, delivers and parses it for `page`; false when none was read.
  bool ReadMagneticStripe(TReaderDevice* reader, int32_t page);
  bool ProcessScenario(bool uncropped, int32_t& stop, lumtar::PageList& list, uint8_t& whiteReshot,
                       const std::string& mrz);
  bool AddRequiredLights(uint8_t& whiteReshot, lumtar::PageList& list, const std::vector<uint32_t>& optional,
                         bool locate);
  // The pre-shot's images into the list, with a hidden white image made
  // from the last one when none is white, and its MRZ read; the MRZ lines.
  std::string ReadPreShot(lumtar::PageList& list);
  // The scenarios on the uncropped pre-shot, then on the located document,
  // and the lexical analysis of what they read.
  void RunPreProcessScenarios(lumtar::PageList& list, const std::string& mrz, int32_t& stop);
  // The pre-process scenarios as loaded (and reordered by their runs).
  std::vector<TPreProcessScenarioStep>& PreProcessScenarios() { return preProcessScenario_; }

  // ---- Page images and lights ----
  bool Crop(TScannedImagesList* images);
  bool CropVisa(TScannedImagesList* images, const RECT* rect);
  bool Rotate(TScannedImagesList* images, int32_t turnCode, uint32_t doneMask);
  int32_t GetLightsToAcquire(uint32_t mask);
  int32_t AddLightIfSupported(uint32_t mask, std::vector<uint32_t>& target);
  int32_t SetDefaultLights();
  int32_t ClearLightLists();
  int32_t AddRequestedLight(uint32_t mask);
  int32_t SetReaderLed(const uint32_t* state);
  int32_t SetReaderLedIfEnabled(const uint32_t* state);
  const std::vector<uint32_t>& AcquisitionLights() const { return acquisitionLights_; }
  const std::vector<uint32_t>& RequestedLights() const { return requestedLights_; }

  // ---- Raw image saving and transfer ----
  void SaveRawImages(const TScannedImagesList& images);
  void TransferData(TScannedImagesList& images, bool deliver);
  // The lights whose images the document hands out (see documentLights_).
  std::vector<uint32_t>& OutputLights() { return documentLights_; }

  // ---- Reader list, connection and disconnection ----
  // Replaces the reader list, family by family (virtual-only: the virtual
  // reader alone).
  void RebuildReadersList(int32_t virtualOnly);
  // Connects the reader at the index, or chooses for -1.
  int32_t ConnectDevice(int32_t index);
  bool IsReaderPair() const;
  // Brings up the functional libraries the connected readers can serve.
  void InitFunctionalLibraries();
  // The OR of the connected readers' feature flags (and the visual OCR
  // library's features when it is active).
  uint32_t FeatureFlags() const;

  // ---- Capabilities and calibration ----
  void RefreshCapabilities();
  void UpdatePortraitFeature();
  int32_t Calibration();
  std::vector<uint32_t> GetCalibrationLights() const;
  std::vector<uint32_t> GetColourShotLights() const;
  // Sets the acquisition mode (-1 keeps it) and renews distortion and colour
  // compensation for the current reader.
  void ApplyWorkingVideoMode(int32_t mode);
  // Makes the reader current (without connecting it).
  void MakeCurrent(TReaderDevice* reader);

  // ---- Video mode ----
  void CopyVideoFrame(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection);
  void ProcessVideoFrame();
  // Demosaics the record's raw frame into its picture and flips it by the
  // reader's setting. With `pictureMade` the picture already holds the frame
  // (an ambient subtraction wrote it): it is not demosaiced again, only the
  // rest of the preparation is done.
  bool PrepareOneScannedImage(TScannedImage* record, bool pictureMade = false);
  void ProcessVideoFrameMrz();
  void ProcessVideoFrameBarcode();
  bool DoQuickMrz(const TResultContainerList* input, TResultContainerPointersList* output, bool deliver, bool correct);
  void DeliverVideoResults();
  void ClearVideoResults();
  bool FrameAvailable() const { return frameAvailable_; }
  // The reader's video detection reports a document state: two reports of
  // no document in a row drop the video results and the held frame (both
  // skipped while the device is busy).
  void VideoDetectionStateChanged(int32_t state);
  bool HasVideoFrame();
  // The number of the registered "WM_TAVRIN_READER_BUSY" message.
  uint32_t BusyMessage() const { return busyMessage_; }
  // The document sensor state and the video-results-suspended flag (the
  // video thread skips live frames while it is set: a Process run sets it
  // for the document it read, the reader's removal report clears it).
  std::atomic<int32_t> documentSensorState{0};
  std::atomic<bool> videoResultsSuspended{false};
  // The document position found in the last frame.
  const TDocumentPosition& VideoDocumentPosition() const { return videoDocumentPosition_; }

  // ---- Readers, sensors and output format ----
  int32_t DisconnectDevice(int32_t unplugged);
  void EnableSensor(bool enable, bool force);
  void ReadingComplete();
  void SelectDocumentReader();
  void ApplyReaderLogFlag();
  void ReloadVideodetectionParams();
  void SetOutputFormat(uint32_t format);
  uint32_t OutputFormat() const { return outputFormat_; }
  uint32_t GetDatabaseVersion();
  void SetRequiredOcrFields(const TRequiredOcrFields* fields);
  const TRequiredOcrFields* RequiredOcrFields() const { return hasRequiredFields_ ? &requiredFields_ : nullptr; }
  int32_t ClearPreprocessedLights();
  int32_t GetReaderPageIndex();
  bool HasPreProcessScenario() const { return !preProcessScenario_.empty(); }
  const std::vector<TPreProcessScenarioStep>& PreProcessScenario() const { return preProcessScenario_; }

  // The reader list and the selection. Tests and the reader enumeration add
  // readers; `SelectReader` makes one current and connected.
  std::vector<std::unique_ptr<TReaderDevice>>& Readers() { return readers_; }
  std::vector<TReaderDevice*>& ConnectedReaders() { return connectedReaders_; }
  TReaderDevice* CurrentReader() const { return currentReader_; }
  int32_t CurrentReaderIndex() const { return currentReaderIndex_; }
  void SelectReader(int32_t index);
  TReaderDevice* LedOwner() const { return ledOwner_; }
  TReaderDevice* DocumentHolder() const { return documentHolder_; }
  void SetDocumentHolder(TReaderDevice* reader) { documentHolder_ = reader; }

  // ---- The result store, for the commands and queries ----
  TResultContainerPointersList& Results() { return results_; }
  TResultContainerPointersList& SafeResults() { return safeResults_; }
  TResultContainerPointersList& ImageResults() { return imageResults_; }
  std::recursive_mutex& ResultsMutex() { return resultsMutex_; }
  std::recursive_mutex& ImageResultsMutex() { return imageResultsMutex_; }
  std::recursive_mutex& QueryMutex() { return queryMutex_; }
  std::recursive_mutex& ExportMutex() { return exportMutex_; }
  std::recursive_mutex& DeviceMutex() { return deviceMutex_; }
  std::recursive_mutex& ImagesMutex() { return imagesMutex_; }
  int32_t CurrentPage() const { return currentPage_; }
  void SetCurrentPage(int32_t page) { currentPage_ = page; }
  int32_t LastAssignedPage() const { return lastAssignedPage_; }
  void SetLastAssignedPage(int32_t page) { lastAssignedPage_ = page; }
  bool MultiPageInProgress() const { return multiPageInProgress_; }
  void SetMultiPageInProgress(bool on) { multiPageInProgress_ = on; }
  bool PageState() const { return pageState_; }
  void SetPageState(bool on) { pageState_ = on; }
  const uint8_t* DocumentId() const { return documentId_; }
  // The transaction's start and end (100-ns ticks since 1970); the end is
  // renewed when a processing command ends.
  int64_t DocumentStartTime() const { return documentStart_; }
  int64_t DocumentEndTime() const { return documentUpdate_; }
  void MarkDocumentEnd(int64_t ticks) { documentUpdate_ = ticks; }
  // Seal processing times the barcode processing stores (100-ns ticks since
  // 1970; 0 until set): start, end of the detection, end of the check.
  int64_t sealTimes[3] = {0, 0, 0};
  uint32_t DocumentFlags() const { return documentFlags_; }
  const std::string& VersionText() const { return versionText_; }
  const Json::Value& Configuration() const { return configuration_; }

  // ---- Switches of the option commands ----
  std::atomic<bool> ovi{false};
  std::atomic<bool> docTypeSchema{false};
  std::atomic<bool> mrzSchema{true};
  std::atomic<bool> faceDetection{true};
  std::atomic<bool> multiPageMode{true};
  std::atomic<bool> explicitChildDocument{false};
  std::atomic<bool> extendedProcessing{true};
  std::atomic<bool> automaticLed{true};
  // The dual-reader option of the reader connection.
  bool dualReader = false;

  TSerialPortOutput& SerialOutput() { return serialOutput_; }
  IataTps& TravelData() { return *travelData_; }

  // The video-mode result list and its mutex.
  std::recursive_mutex& VideoInputMutex() { return videoInputMutex_; }
  TResultContainerPointersList& VideoResults() { return videoResults_; }
  TResultContainerPointersList& FrameInput() { return frameInput_; }
  // The lights of the connected readers.
  const std::vector<uint32_t>& ConnectedLights() const { return connectedLights_; }
  // The page state and its two companion markers.
  void ResetPageState(int32_t page, int32_t first, int32_t second);

  // The process is ending with the library loaded: the threads the object
  // runs beside the host's calls (the readers' own threads, the
  // notifications on their way to the host and the travel-data connector)
  // are stopped and joined, and no notification thread starts after; the
  // object and everything else are left as they stand.
  void StopThreadsAtExit();
  // Called once a connected reader's threads run: the stop at exit is
  // renewed after the reader library's objects (see StopThreadsAtExit).
  static void WatchReaderThreadsAtExit();

 private:
  void StartConnectorThread();
  void ReadStartupOptions();
  void ReadDatabaseConfiguration();
  // Appends copies of the added container's checks to the stored list.
  static void MergeAuthenticityChecks(TResultContainer& stored, const TResultContainer& added);
  // Stores a copy on the page, or merges the checks into the stored container
  // of the same type on that page: type 20 only, or every check-list type
  // (20, 34, 39) with anyCheckList. Other stored types are kept as they are.
  void AddOrMergeOnPage(const TResultContainer& container, uint32_t page, bool anyCheckList);
  // Stores clone(container, page) in place of the stored container of the same
  // type, page and list index; a failed copy is logged and stores nothing.
  void StoreCopy(const TResultContainer& container, uint32_t page,
                 TResultContainer* (*clone)(const TResultContainer*, uint32_t));

  // What the readers see of this object; outlives the readers.
  std::unique_ptr<TReaderHost> readerHost_;
  std::vector<std::unique_ptr<TReaderDevice>> readers_;
  std::vector<TReaderDevice*> connectedReaders_;
  TReaderDevice* currentReader_ = nullptr;
  int32_t currentReaderIndex_ = -1;
  TReaderDevice* ledOwner_ = nullptr;
  TReaderDevice* documentHolder_ = nullptr;
  std::vector<uint32_t> connectedLights_;

  TResultContainerPointersList results_{0, nullptr, 0};
  TResultContainerPointersList safeResults_{0, nullptr, 1};
  TResultContainerPointersList imageResults_{0, nullptr, 0};
  int32_t currentPage_ = -1;
  int32_t lastAssignedPage_ = -1;
  bool multiPageInProgress_ = false;
  bool pageState_ = false;
  uint32_t documentFlags_ = 0;
  uint8_t documentId_[16]{};
  int64_t documentStart_ = 0;
  int64_t documentUpdate_ = 0;

  std::recursive_mutex resultsMutex_;
  std::recursive_mutex imageResultsMutex_;
  std::recursive_mutex queryMutex_;
  std::recursive_mutex exportMutex_;
  std::recursive_mutex lexMutex_;
  std::recursive_mutex deviceMutex_;
  std::recursive_mutex imagesMutex_;
  std::recursive_mutex videoFrameMutex_;
  std::recursive_mutex videoInputMutex_;
  TResultContainerPointersList videoResults_{0, nullptr, 0};
  TResultContainerPointersList frameInput_{0, nullptr, 0};
  std::unique_ptr<TScannedImage> videoFrame_;
  std::atomic<bool> frameAvailable_{false};
  TReaderDevice* frameSource_ = nullptr;
  std::atomic<int32_t> previousVideoState_{0};
  TVideoDetectionData detection_{};
  bool hasDetection_ = false;
  TDocumentPosition videoDocumentPosition_{};
  int64_t lastFrameTicks_ = 0;
  int64_t lastProcessedTicks_ = 0;
  int32_t pageMarkerA_ = 0;
  int32_t pageMarkerB_ = 0;

  std::mutex acquisitionMutex_;
  std::condition_variable acquisitionSignal_;

  std::vector<uint32_t> acquisitionLights_;
  // The lights the host asked for through the scan-list commands (or the
  // defaults set at connection).
  std::vector<uint32_t> requestedLights_;
  // The document's light list: the lights whose images the document hands
  // out. Each new document starts from the requested list; its single shots
  // add their lights and host images put their own lights in its place,
  // for this document only. The lights processing adds to the acquisition
  // list for its own needs are shot but not handed out.
  std::vector<uint32_t> documentLights_;
  uint32_t preprocessedLights_ = 0;
  uint32_t outputFormat_ = 0;
  bool sensorState_ = false;
  std::vector<int32_t> requiredFieldTypes_;
  TRequiredOcrFields requiredFields_{0, nullptr};
  bool hasRequiredFields_ = false;

  std::vector<TPreProcessScenarioStep> preProcessScenario_;
  Json::Value configuration_;
  int32_t virtualOnly_ = 0;
  std::string versionText_ = "8.4";

  TSerialPortOutput serialOutput_;
  std::unique_ptr<IataTps> travelData_;
  // Serialises the portrait comparisons, which run without the API lock.
  std::mutex portraitMutex_;
  // Replaces the portrait check of a stored authenticity container; call
  // with the results mutex held.
  void ReplacePortraitCheck(TResultContainer& stored, const TAuthenticityCheckResult& check);
  std::thread connectorThread_;
  std::mutex connectorMutex_;
  std::condition_variable connectorWake_;
  std::thread imageFetchThread_;
  int64_t lastCommandTime_ = 0;
  int32_t lastCommandResult_ = 0;

  bool windowCreated_ = false;
  uint32_t busyMessage_ = 0;
  std::thread::id initThread_;
  int64_t initTime_ = 0;
  int32_t initResult_ = 0;
};
