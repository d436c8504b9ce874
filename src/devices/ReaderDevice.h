// The base of every reader family: what the main object asks of a reader.
//
// A family overrides what its hardware offers; the base answers as a
// reader that offers nothing (no lights, no LED, no control commands), so
// that the main object's operations run against any reader without
// special cases.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/dll/library.h"
#include "common/threads/SignalFlags.h"
#include "devices/ReaderHost.h"
#include "devices/ShotRequest.h"
#include "devices/ScannedImages.h"
#include "results/result_container.h"

// Reader kinds (families).
namespace reader_kind {
inline constexpr int32_t kOwn = 2;      // the own readers driven through Korvane
inline constexpr int32_t kVirtual = 3;  // images given by the host
}  // namespace reader_kind

// Feature flag bits of GetDeviceFlags.
namespace reader_feature {
inline constexpr uint32_t kBattery = 0x1;
inline constexpr uint32_t kVideoDetection = 0x4;
inline constexpr uint32_t kDistortionCalibration = 0x100;
inline constexpr uint32_t kDisplay = 0x4000;
inline constexpr uint32_t kColourCompensation = 0x10000;
inline constexpr uint32_t kFaceService = 0x400000;
inline constexpr uint32_t kUserData = 0x1000000;
}  // namespace reader_feature

// Control codes of the reader libraries used by the base.
namespace reader_control {
inline constexpr int32_t kInit = 1;
inline constexpr int32_t kClose = 2;
inline constexpr int32_t kCalibrate = 4;
inline constexpr int32_t kGetFrames = 7;
inline constexpr int32_t kSetIndLed = 8;
inline constexpr int32_t kWriteSettings = 13;
inline constexpr int32_t kReadSettings = 14;
inline constexpr int32_t kGetStatus = 15;
inline constexpr int32_t kPlaySound = 16;
inline constexpr int32_t kGetStateUps = 17;
inline constexpr int32_t kSetLight = 18;
inline constexpr int32_t kSetLog = 20;
inline constexpr int32_t kSetFrequencyDivider = 21;
inline constexpr int32_t kProtectNoise = 23;
inline constexpr int32_t kGetDriverVersion = 24;
inline constexpr int32_t kGetDocumentPosition = 25;
inline constexpr int32_t kUseFullFrameVideoSensor = 26;
inline constexpr int32_t kControlSensor = 27;
inline constexpr int32_t kGetBayerType = 29;
inline constexpr int32_t kGetFlipping = 30;
inline constexpr int32_t kGetDeviceCapabilities = 32;
inline constexpr int32_t kReadSettingsStatus = 36;
inline constexpr int32_t kSetFilter = 37;
inline constexpr int32_t kDocBoundsCommand = 39;
inline constexpr int32_t kGetDevicesList = 42;
inline constexpr int32_t kSpecialCommand = 43;
inline constexpr int32_t kGetCalibrationVersion = 45;
inline constexpr int32_t kEnableNamedEvents = 48;
inline constexpr int32_t kUnsupported50 = 50;
inline constexpr int32_t kGetWhiteIrFocusCoeff = 52;
inline constexpr int32_t kDisplayCommand = 60;
inline constexpr int32_t kSetCallback = 61;
inline constexpr int32_t kRegisterForCallback = 62;
inline constexpr int32_t kGetLed = 70;
inline constexpr int32_t kSetThreadMode = 73;
inline constexpr int32_t kGetThreadMode = 74;
// Answers of the control library.
inline constexpr int32_t kMissingParameter = -19618;
inline constexpr int32_t kScanAborted = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kDocumentOnReader = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kDriverTooOld = static_cast<int32_t>(0x81000000u);
}  // namespace reader_control

// Device event types a control library reports through the device callback.
namespace reader_event {
inline constexpr uint32_t kSensor = 1;
inline constexpr uint32_t kVideoFrame = 2;
inline constexpr uint32_t kDetached = 3;
inline constexpr uint32_t kAttached = 4;
inline constexpr uint32_t kFrameArrived = 5;
inline constexpr uint32_t kVideoFrameAll = 6;
inline constexpr uint32_t kContainerList = 11;
}  // namespace reader_event

// Bits of the acquisition event set.
namespace acquisition_event {
inline constexpr int32_t kFirstFrame = 0;
inline constexpr int32_t kInfraredDone = 1;
inline constexpr int32_t kWhiteDone = 3;
inline constexpr int32_t kUltravioletDone = 5;
inline constexpr int32_t kShotComplete = 7;
inline constexpr int32_t kShotFailed = 8;
}  // namespace acquisition_event

// The parameter of the display command.
struct TDisplayBlock {
  int32_t operation;
  int32_t length;
  void* buffer;
  int32_t* answerLength;
};

// One event of live video as a reader hands it over: kind 1 is a frame, with
// the frame's light and its bitmap (information block and bits).
struct TVideoFrameEvent {
  int32_t kind;
  uint32_t light;
  const TRawImageContainer* frame;
};
inline constexpr int32_t kVideoEventFrame = 1;

// What the reader found of a document in the frame: corners as fractions of
// the frame width and height (x0, y0 ... x3, y3), value A, score, value B.
struct TVideoDetectionData {
  float corners[8];
  int32_t valueA;
  float score;
  int32_t valueB;
};

class TReaderDevice;

// The main library's handlers that reader threads call: the video tick (the
// per-frame processing, about every 10 ms while a reader streams) and the
// frame copy. Set once by the main library; null handlers are skipped.
namespace reader_hooks {
using VideoTick = void (*)();
using FrameHandler = void (*)(const TVideoFrameEvent* event, TReaderDevice* reader,
                              const TVideoDetectionData* detection);
void SetVideoTick(VideoTick tick);
void SetFrameHandler(FrameHandler handler);
void DeliverFrame(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection);
// How a reader object starts its polling and video threads (the thread's
// body given); replaceable so that a thread that cannot be made can be
// exercised. Null: a plain thread. A thread that cannot be made makes
// `TReaderDevice::StartReaderThreads` answer false.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
void SetThreadStarter(ThreadStarter starter);
}  // namespace reader_hooks

// The shot request block of the frames command (devices/ShotRequest.h).

// Image sizes and frame-mode codes of the resolution modes.
int32_t ResolutionModeWidth(uint32_t mode, uint32_t maxMode, uint32_t deviceType);
int32_t ResolutionModeHeight(uint32_t mode, uint32_t maxMode, uint32_t deviceType);
int32_t ResolutionModeFrameCode(uint32_t mode, uint32_t maxMode, uint32_t deviceType);
// The supported light list of a light mask.
void BuildLightList(uint32_t mask, std::vector<int32_t>& out);
// The resolution-mode bit of a camera video-mode code (0 for unknown codes).
uint32_t DeviceTypeToLightFlag(uint32_t code);
// The model name of a device type ("Unknown" when not known).
std::u16string DeviceModelName(uint32_t deviceType);
// Pixels per metre of a device type at an image width.
int32_t DeviceDpi(uint32_t deviceType, int32_t width);
// The progress callback handed to a control library that calibrates: the
// host hears notification 9 with (progress >> 1) & 0x7F. Answers 1.
int32_t CalibrationProgressCallback(int32_t progress);
// The same for the own readers' library, which calls its progress callback
// with the progress and the number of light modes calibrated.
int32_t OwnReaderCalibrationProgress(int32_t progress, int32_t lightModeCount);
// True for the infrared-like lights, kept as 8-bit images.
inline bool IsInfraredLike(uint32_t light) { return (light & 0x1300A158u) != 0; }

// Deletes every file directly in the folder (sub-folders are neither entered
// nor removed). Answers false in every case, as callers only clear.
bool DeleteFolderFiles(const std::string& folder);

class TReaderDevice {
 public:
  using ControlEntry = int32_t (*)(int32_t command, void* parameter);
  using ControlDeviceEntry = int32_t (*)(int32_t command, void* parameter, uint64_t handle);

  explicit TReaderDevice(int32_t kind);
  // Stops the reader's threads.
  virtual ~TReaderDevice();
  TReaderDevice(const TReaderDevice&) = delete;
  TReaderDevice& operator=(const TReaderDevice&) = delete;

  int32_t Kind() const { return kind_; }

  // True when connected.
  virtual bool Connect() { return false; }
  // Starts the reader's threads after a successful connection: readers that
  // detect documents in video get the video thread. False when a thread
  // cannot be made: the threads already started are closed again.
  virtual bool StartReaderThreads();
  // The base part stops the reader's threads; families call it from theirs.
  virtual void Disconnect(bool unplugged);
  // -1 is refused (false) and changes nothing.
  virtual bool SetAcquisitionMode(int32_t mode);
  virtual bool IsDocumentAvailable();
  // The battery status byte the library reports (command 17) for readers
  // whose status can be read (device flag 0x1); -1 otherwise.
  virtual int32_t GetBatteryStatus();
  // Shoots the lights into the working list; 0 on success.
  virtual int32_t AcquireImages(int32_t /*mode*/, const std::vector<uint32_t>& /*lights*/, int32_t /*variant*/,
                                int32_t /*flag*/) {
    return -1;
  }
  // Switches a light through the library (command 18); 54 when the library
  // refuses it or none is bound, else 0.
  virtual int32_t TurnLightOn(uint32_t lightMask);
  // Sends a light filter record (a pair of 32-bit values) to the reader;
  // the reader's code. Readers without a light filter answer 0 and do
  // nothing.
  virtual int32_t SetDeviceLightFilter(const int32_t* /*filter*/) { return 0; }
  // Applies an LED word; the reader's code.
  virtual int32_t SetLED(const uint32_t* /*led*/) { return -1; }
  // The LED state into `out`; -19618 for a null output.
  virtual int32_t GetLED(uint32_t* out);
  virtual int32_t Beep() { return -1; }
  // The reader's own calibration; 0 on success. The base records the time.
  virtual int32_t Calibration() {
    lastCalibrationTime = TickCount();
    return 0;
  }
  // A monotonic tick count in 100 ns units.
  static int64_t TickCount();
  // Highest and lowest bit of the supported video-mode mask (0 without one).
  virtual uint32_t GetMaxResolutionMode() const;
  virtual uint32_t GetMinResolutionMode() const;
  // The feature flag word.
  virtual uint32_t GetDeviceFlags() const { return deviceFlags; }
  // The power flags (0x1: battery; 0x4: the reader detects documents in video).
  virtual uint32_t GetPowerFlags() const { return deviceFlags & 0x5u; }
  // Switches the document sensor.
  virtual int32_t EnableSensor(bool /*on*/) { return -1; }
  // Forgets the cached reader-memory record; with 1 the reader's
  // calibration files are deleted too.
  virtual void ClearCalibrationData(int32_t deleteFiles);
  // Stores calibration data of a kind: 1, 4, 6 byte blocks into their files,
  // 5 a colour calibration container, 3 the whole record into the reader's
  // memory (with the distortion data), 2 the white-object images of the
  // shots as the colour compensator analyses them (into files and the
  // calibration image table); 0 on success, 58 on failure.
  virtual int32_t StoreCalibrationData(int32_t kind, const TScannedImagesList* shots, int32_t index,
                                       const uint8_t* bytes, size_t length);
  // Loads calibration data of a kind (1, 4, 6 byte blocks; 5 a container;
  // 2 the white-object images into a TRawCalibrationImageSet): the fresh
  // files first, for kinds 1 and 2 the reader's memory next. With a null
  // destination only the length is given.
  virtual bool LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t index);
  // Saves one light's calibration images as files and encodes them (about
  // `budget` bytes each) into the calibration image table.
  bool SaveCalibrationDataToFile(const struct TRawCalibrationImageEntry* entry, uint32_t budget,
                                 const std::string& folder, int32_t index);
  // Lists the calibration folders under a folder (path, creation time).
  static bool CollectCalibrationFiles(const std::string& folder, std::vector<std::pair<std::string, int64_t>>& list);
  // The reader's calibration folder (created), with the file-name prefix of
  // the set index for readers with two-frame lights; empty on failure.
  std::string GetDeviceCalibrationPath(int32_t kind, uint32_t index);
  std::string GetDeviceDataFolder();
  // The time the reader's settings memory was last written, 100 ns units
  // since 1970 (cached process-wide).
  int64_t GetDeviceSettingsTime(bool refresh);
  bool IsCalibrationFileObsolete(const std::string& path);
  // Checks "fd.dat" of the folder against the reader's calibration version.
  void ReadFdFile(const std::string& folder, bool& ok, bool& oldVersion);
  // One image of the calibration image table.
  struct CalibrationImage {
    std::vector<uint8_t> data;
    uint32_t word = 0;
    int32_t setIndex = 0;
  };
  // One image entry of a reader-memory record.
  struct RecordEntry {
    uint32_t word;
    int32_t setIndex;
    size_t offset;
    uint32_t size;
  };
  // Walks a reader-memory record; false (logged as corrupt) when an entry or
  // the trailing word would reach past the record's length.
  bool ParseCalibrationRecord(const std::vector<uint8_t>& record, uint32_t& version, std::vector<RecordEntry>& entries,
                              int32_t& divider) const;
  static constexpr size_t kCalibrationTableSize = 34;
  std::vector<CalibrationImage> calibrationTable;
  int64_t lastCalibrationTime = 0;
  // The thread mode (camera stream status); 0 on success.
  virtual int32_t GetThreadMode(uint32_t* mode) {
    if (mode) *mode = 0;
    return 0;
  }
  virtual int32_t SetThreadMode(uint32_t /*mode*/) { return 0; }
  // The model name: the name the family gave, else the model table's.
  virtual std::string GetDeviceModelName() const;
  // Resolution in pixels per metre of an acquisition mode. The base answers
  // the resolution of the mode in use, which SetAcquisitionMode takes from
  // the model table (DeviceDpi) at the mode's width whenever the mode
  // changes; readers whose library knows its resolution override this.
  virtual int32_t GetDPI(int32_t /*mode*/) const { return ResolutionPpm(); }
  // Pixels per metre of frames of that width (0: the full width): the model
  // table's value for the device type; readers whose library reports its
  // resolution answer that. Connecting and every change of mode take the
  // reader's resolution from here.
  virtual int32_t ResolutionAtWidth(int32_t width) const { return DeviceDpi(deviceType, width); }
  // Sends a control code through the control library: the entry point with
  // the device handle when bound, else the one without; -1 when neither is.
  virtual int32_t ExecuteControlCommand(int32_t code, void* parameter);
  // The supported light list and the extra lights.
  virtual std::vector<uint32_t> GetSupportedLights() const;
  // IR_Front for group C readers that list no infrared light of their own
  // while live-video detection is off; otherwise nothing.
  std::vector<uint32_t> GetExtraLights() const;
  // The lights offered to the host: the supported lights less the
  // component lights a shot is made of (and the side/top whites on group K
  // readers). Stored in `lights`.
  void UpdateAvailableLights();
  // True when the reader refuses the wait-for-reading-complete option.
  virtual bool ReadingCompleteQuery() const { return true; }
  // Stores the switch and hands it to the reader library.
  virtual void SetDeviceLog(bool on);
  bool DeviceLog() const { return deviceLog_; }
  // The device-information container, or null. No reader here fills a
  // device-information record, so the base has none to lend and the
  // result query answers that it is absent instead of handing out an empty
  // container.
  virtual TResultContainer* DeviceInfoContainer() { return nullptr; }
  // Clears the display of a reader that has one (display command 60 with
  // operation 2) and its content marker; true when the command answered 0.
  virtual bool ClearDisplay();
  // A new document on the display: the same clearing.
  virtual bool NewDocument() { return ClearDisplay(); }
  // Summarises the current document's stored results on the display of a
  // reader that has one (coloured markers with labels), then shows the
  // page images; the answer carries no meaning (false).
  virtual bool ShowResultOnDisplay();
  // Draws the summary items (label, state: 0 none, 1 error, 2 success,
  // 3 undefined) at the display's size and sends the picture.
  bool ShowStatusImage(int32_t width, int32_t height, const std::vector<std::string>& texts,
                       const std::vector<int32_t>& states);
  // Sends one stored image, fitted to the display.
  bool ShowImageOnDisplay(const TRawImageContainer* image, int32_t width, int32_t height);
  // Fits, encodes and sends a bitmap; true when the display took it.
  bool SendImageToDisplay(TDib* dib, int32_t width, int32_t height);
  // Power management of the own readers; other readers have none.
  virtual void SetApmMode(bool /*on*/) {}
  virtual void SetVideodetectionParams(bool /*reload*/) {}
  // Turns the frames of the working list into the images processing uses:
  // OFF frames subtracted, half-lit frames joined (`split`, with the glare
  // option), axial frames joined, a missing OVD image built, raw frames
  // demosaiced, infrared zoom, grey, flip and, with `distortion`, the
  // distortion correction. `glare` allows colour compensation. 0, or 62 when
  // a page could not be demosaiced.
  virtual int32_t ProcessAquiredImages(bool glare, bool distortion, bool split);
  // Joins the left and right axial frames of a page (-1: any page).
  void Make3M(int32_t page);
  // Builds the OVD record of a page from its left and right OVD frames into
  // an empty slot.
  static void AddOvdImageRecord(std::unique_ptr<TScannedImage>& slot, TScannedImage* left, TScannedImage* right);
  // Document-location settings for readers that detect documents in video.
  virtual int32_t SetDocumentLocationSettings(int32_t /*settings*/, intptr_t /*output*/) { return -1; }
  // True while the reader's device handle is open.
  virtual bool IsDeviceOpen() const { return false; }
  virtual bool IsDocumentPresent() const { return false; }
  // Resolution of the current acquisition mode in pixels per metre.
  virtual int32_t ResolutionPpm() const { return resolutionPpm; }
  // Empties both video frame buffers.
  virtual void ResetFrameBuffers() {}
  // The tests behind the automatic choice of readers.
  // The two units of the double reader: the master and the slave, told by
  // their device types alone.
  bool IsPairFirstUnit() const { return IsModelGroupD(); }
  bool IsPairSecondUnit() const { return IsModelGroupE(); }
  virtual bool IsCompanionReader() const { return companion; }
  virtual bool IsSoloReader() const { return false; }
  // True when frames are small enough to skip colour compensation.
  virtual bool IsSmallFrame() const { return false; }
  // True when the reader shoots infrared for the colour calibration.
  virtual bool PassesInfraredShotTest() const { return false; }
  // The name of the reader's own document event:
  // "RdrPassUSBEvent_Passport{GUID}" with the device GUID in capitals.
  std::string DocumentEventName() const;
  // True while the reader's video thread runs.
  bool VideoThreadRunning() const;
  // True while the reader's document-sensor or disconnect-watcher thread runs.
  bool SensorThreadRunning() const;
  bool WatcherThreadRunning() const;

  // Loads the control library at that name or path and binds its entry
  // points; true when "RdrPassport" was bound.
  bool loadDll(const std::string& path);
  void UnloadControlLibrary();
  bool HasControlLibrary() const { return rdrPassport_ != nullptr; }
  // Hands the device callback to the control library.
  void SetCommonCallback();
  // The device callback: control libraries call it on their own threads.
  static void CommonCallback(uint64_t handle, uint32_t type, int32_t index, void* data);
  // Shot progress: the frame `index` of the requested frame lights arrived.
  void FrameArrived(int32_t index, SignalFlags& events);

  // The 28 device predicates.
  virtual bool HasLongShotTimeout() const;
  virtual bool SupportsOffFrames() const;
  bool IsModelGroupA() const;
  bool IsModelGroupB() const;
  bool IsModelGroupC() const;
  bool IsModelGroupD() const;
  bool IsModelGroupE() const;
  bool IsModelGroupAOrC() const;
  bool IsModelGroupAOrCPlain() const;
  bool IsModelGroupF() const;
  bool HasDoubleFrameLights() const;
  bool HasDoubleFrameOrHighResolution() const;
  bool IsModelGroupG() const;
  bool IsModelGroupH() const;
  bool IsModelGroupI() const;
  bool IsModelGroupJ() const;
  bool IsModelGroupK() const;
  bool HasBatteryByModel() const;
  bool IsModelGroupM() const;
  bool UsesZoomCorrection() const;
  bool IsModelGroupN() const;
  bool HasDeviceFlagBit3() const;
  bool UsesAlternateUvMode() const;
  bool IsModelGroupCOrJ() const;
  bool IsResolutionWithinLimit() const;
  virtual bool IsNotOutsideGroup() const;
  virtual bool IsNotType10000001() const;
  bool HasVideoDetection() const;

  // Frames the reader shoots for one light (2 for its two-frame lights).
  int32_t FramesForLight(uint32_t light) const;
  // The two passes of lights to shoot for the requested lights.
  int32_t GetLightsForScan(const std::vector<uint32_t>& requested, std::vector<uint32_t>& first,
                           std::vector<uint32_t>& second);
  // One record a frame in the working list; 0, 13 not connected, 17 no memory.
  int32_t PrepareScannedImagesList(const std::vector<uint32_t>& lights, bool keepPrevious);
  // Waits for the shot's end on the event set; 0 or 54.
  int32_t WaitForImageAndBayer(bool& done, SignalFlags& events);
  // The OFF record belonging to a record of the working list, or null.
  TScannedImage* FindOffFrame(const TScannedImage* record);
  // The infrared zoom correction of the reader's models that need it: the
  // image is zoomed about its centre by the reader's focus coefficient and
  // keeps its size; true without change for other readers.
  bool ZoomImage(TDib* dib, int32_t index);
  // The image width of the current acquisition mode.
  int32_t AcquisitionWidth() const;

  // Values of the reader's identity as the enumeration filled them.
  uint32_t lightMask = 0;
  uint32_t serialNumber = 0;
  uint32_t deviceFlags = 0;
  uint32_t extraDeviceFlags = 0;
  uint32_t memorySize = 0;
  uint8_t identityGuid[16] = {};
  uint8_t deviceGuid[16] = {};
  std::string devicePath;
  std::string description;
  uint64_t cameraHwNumber = 0;
  std::string cameraLabel;
  uint64_t cameraLabelValue = 0;
  std::vector<int32_t> supportedLights;
  // Acquisition values.
  int32_t shotTimeout = 5000;
  uint64_t preProcessedLights = 1;
  int16_t uvExposure = 0;
  int16_t oviGain = 0;
  std::vector<int32_t> requestedFrameLights;
  uint32_t calibrationVersion = 0;
  bool calibrationFormat = false;
  bool infraredOffRequest = false;
  bool topAndSideLights = false;
  bool jpegFrames = false;
  bool sharedAccess = false;
  bool frameCallbackRegistered = false;
  uint32_t postShotState = 0x3;
  uint8_t logLevel = 0;
  int32_t lastDocumentState = -1;
  int32_t resolutionPpm = 0;

 protected:
  // The base part of connecting: the cross-process lock and the mode.
  bool ConnectBase();
  // The base part of disconnecting.
  void DisconnectBase(bool unplugged);
  std::recursive_mutex deviceMutex_;

 public:

  // Values the main object reads.
  intptr_t deviceHandle = 0;
  uint32_t deviceType = 0;
  uint32_t deviceNumber = 0;
  std::string deviceTypeName;
  std::string labelNumber;
  uint32_t optionWord = 0;
  int32_t bayerPattern = 0;
  bool selectionMark = false;
  bool companion = false;
  // Lights offered besides the supported ones.
  std::vector<uint32_t> extraLights;
  // (page of the main object, page as the reader numbers it).
  std::vector<std::pair<int32_t, int32_t>> pageTable;

  // Acquisition state.
  uint32_t videoModeMask = 0;     // supported video (resolution) modes, a bit each
  int32_t acquisitionMode = 0;    // the mode in use
  // Copied from the default at connection; no reader operation reads the
  // current mode byte yet.
  uint8_t defaultModeByte = 0;
  uint8_t currentModeByte = 0;
  int32_t lightMode = 0;
  int32_t frequencyDivider = -1;
  int32_t calibrationFrequencyDivider = -1;
  uint32_t driverVersion = 0;
  uint32_t flipMode = 0;
  // The video-detection frame divider the family's SetVideodetectionParams
  // set: live-video frames are this many times narrower than frames of the
  // acquisition mode, and their resolution is that much lower. 0 until set
  // and again after disconnecting.
  int32_t videoScale = 0;
  int32_t compatibilityMode = 0;
  int16_t lowLight[2] = {0, 0};
  bool connectedMark = false;
  // Set by the main object while it calibrates the reader (its shots and
  // the compensators' initialisation): the shot plan, the shot request and
  // the derived images read it (no OFF frames, no split lights, flag 16).
  bool calibrationFlag = false;
  // The calibration's phase (1 colour shots, 2 distortion shots) and its
  // shot mode are recorded for the reader; no shot or conversion reads
  // them yet.
  int32_t calibrationPhase = 0;
  bool calibrationShotMode = false;
  bool colourCompensationMark = false;
  bool colourShotMark = false;
  bool extraLightsMark = false;
  int32_t jpegState = 0;
  bool glareCompensation = false;
  bool smartUv = false;
  bool rotateResultImages = true;
  int32_t displayContent = 0;
  // The lights the reader works with after connection.
  std::vector<uint32_t> lights;

  TScannedImagesList currentImages;
  TScannedImagesList previousImages;

  // Stops the reader's threads; from one of them the thread is left to end.
  void CloseReaderThreads();

 private:
  void VideoDetectionThread();
  void SensorThread();
  void WatcherThread();
  void ReportDocumentState();
  bool Register(int32_t type);
  void StopThread(std::thread& thread, bool& stop);

  int32_t kind_;
  bool deviceLog_ = false;
  mutable std::mutex threadMutex_;
  std::condition_variable threadWake_;
  bool stopVideo_ = false;
  bool stopSensor_ = false;
  bool stopWatcher_ = false;
  std::thread videoThread_;
  std::thread sensorThread_;
  std::thread watcherThread_;
  int32_t presenceNotified_ = -1;
  dll_helper::library library_;
  dll_helper::symbols symbols_;
  ControlEntry rdrPassport_ = nullptr;
  ControlDeviceEntry rdrPassportDevice_ = nullptr;
  int lockFile_ = -1;
  bool lockHeld_ = false;
  // The reader-memory record read last (absent until read).
  std::vector<uint8_t> cachedRecord_;
  bool recordCached_ = false;
  // Forgets the cached reader-memory record (the next load reads it anew).
  void DropCalibrationRecord() {
    cachedRecord_.clear();
    recordCached_ = false;
  }
  bool ReadRecordFromReader();
  int32_t ReaderCalibrationVersion();
  void WriteFile(const std::string& path, const uint8_t* data, size_t length, int64_t settingsTime);
  void PruneCalibrationFolders(const std::string& root);
};

// The reader that stands for images given by the host.
// It has no control library and no threads: it is always connectable,
// answers every control command with -1, and its working list is filled by
// the host's images.
class TVirtualDevice : public TReaderDevice {
 public:
  TVirtualDevice() : TReaderDevice(reader_kind::kVirtual) {}
  // True when the virtual reader may stand as the only reader.
  virtual bool IsConnectable() const { return true; }
  bool Connect() override {
    connectedMark = true;
    return true;
  }
  bool StartReaderThreads() override { return true; }
  void Disconnect(bool /*unplugged*/) override {
    connectedMark = false;
    currentImages.Clear();
  }
  int32_t ExecuteControlCommand(int32_t /*code*/, void* /*parameter*/) override { return -1; }
  // Host images are located, read for their MRZ and their visual zone: the
  // feature bits that bring up document location, the MRZ detector, the MRZ
  // reader and the visual-zone library (and with it the lexical analysis)
  // when the virtual reader connects.
  static constexpr uint32_t kHostImageFeatures = 0x4 | 0x8 | 0x10 | 0x40;
  uint32_t GetDeviceFlags() const override { return deviceFlags | kHostImageFeatures; }
};
