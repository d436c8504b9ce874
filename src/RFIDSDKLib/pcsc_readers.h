// PC/SC readers: the reader manager with its working list, and one reader
// with its status thread, card connection, card properties and the escape
// commands of the maker's readers.
#pragma once

#include <PCSC/winscard.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "RFIDSDKLib/apdu_channel.h"

class TRFIDThread;
class TTavrinPSCSManager;

// One smart-card reader device interface.
struct TTavrinPCSCDevice {
  std::u16string description;
  std::u16string path;
  std::u16string hardwareId;   // upper-cased
  std::u16string instanceId;   // upper-cased
  std::u16string attributeName;  // vendor, IFD type and unit; empty until known
  uint64_t driverVersion = 0;
  std::vector<std::u16string> parentIds;
};

// The first properties block of a card.
struct CardProperties {
  uint32_t RFID_Type = 0;
  uint16_t Baudrate1 = 0;
  uint16_t Baudrate2 = 0;
  uint32_t Support_4 = 0;
  uint32_t ChipType_A = 0;
  uint32_t Support_Mifare = 0;
  uint32_t MifareMemory = 0;
  uint8_t UIDLength = 0;
  uint8_t UID[10] = {};
  uint8_t ATQ_A[2] = {};
  uint8_t SAK = 0;
  uint8_t ATQ_B[13] = {};
  uint8_t BitRateS = 0;
  uint8_t BitRateR = 0;
  uint32_t ATRLength = 0;
  uint8_t ATR[36] = {};
};

// The layer 1-4 parameter record (the library's own form).
struct Layer14Param {
  uint32_t code = 0;
  uint32_t status = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};
// The most data bytes one record can carry: an escape takes 255 input bytes,
// the record's 12 head bytes among them.
inline constexpr uint32_t kLayer14MaxData = 255 - 12;

// The layer 1-4 parameter record as the host lays it out: three 32-bit
// words, then the data bytes (the host allocates the record with room for
// them). In an answer record the length is the capacity on input and the
// data length on output.
struct RFIDLayer14Record {
  uint32_t Code;
  uint32_t Status;
  uint32_t Length;
  uint8_t Data[1];
};
static_assert(std::is_standard_layout_v<RFIDLayer14Record> && std::is_trivially_copyable_v<RFIDLayer14Record>);
static_assert(offsetof(RFIDLayer14Record, Status) == 4);
static_assert(offsetof(RFIDLayer14Record, Length) == 8);
static_assert(offsetof(RFIDLayer14Record, Data) == 12);
static_assert(sizeof(RFIDLayer14Record) == 16);  // the head and one data byte, padded

// Sends an escape command of the maker's readers (tunnelled or direct, in
// the order of the escape-first flag). 0 or the PC/SC error.
LONG SCardEscapeCommand(SCARDHANDLE card, uint8_t code, const uint8_t* input, uint32_t inputLength,
                        uint8_t* output, uint32_t capacity, uint32_t* received);
// Process-wide: 1 while the connected reader is a maker's reader with new
// firmware (tunnelled escapes first).
extern std::atomic<uint8_t> RFIDEscapeFirst;
// Process-wide count of the library's own temporary card accesses.
extern std::atomic<int32_t> RFIDOpenAccessCount;

// A short-lived card handle.
class TBrisaneSCardReaderAccess {
 public:
  TBrisaneSCardReaderAccess(SCARDCONTEXT context, const std::string& reader, DWORD shareMode, bool counted);
  ~TBrisaneSCardReaderAccess();
  TBrisaneSCardReaderAccess(const TBrisaneSCardReaderAccess&) = delete;
  TBrisaneSCardReaderAccess& operator=(const TBrisaneSCardReaderAccess&) = delete;

  SCARDHANDLE card = 0;

 private:
  bool counted_;
};

// The stop request of a PC/SC thread, and the pause it takes after a status
// wait that failed at once: without it a thread whose service is gone (or
// whose context became invalid) would call again at once, for ever, at full
// load. The pause ends early when the stop is requested, so the library's
// free does not wait for it. The thread marks its end, so that the stopper
// can repeat its cancel until then.
class TPcscThreadStop {
 public:
  static constexpr std::chrono::milliseconds kRetryPause{1000};
  static constexpr std::chrono::milliseconds kCancelRepeat{50};

  // Clears the request and the end before a thread starts.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
    ended_ = false;
  }
  // Sets the request and ends a pause under way.
  void Request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
    }
    wake_.notify_all();
  }
  bool Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }
  // Waits for kRetryPause or until the stop is requested; true when it is.
  bool Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++pauses_;
    return wake_.wait_for(lock, kRetryPause, [this] { return requested_; });
  }
  // Pauses begun so far.
  uint32_t Pauses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
  }
  // The last the thread does.
  void MarkEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
  }
  // Waits up to kCancelRepeat for the thread's end; true when it came.
  bool WaitEnded() {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, kCancelRepeat, [this] { return ended_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool ended_ = false;
  uint32_t pauses_ = 0;
};

// A status wait's answer that says the context is no longer usable (the
// service stopped or went away, or the context is not known to it): the
// thread establishes a new one before it waits again.
inline bool RFIDPcscContextLost(LONG rc) {
  return rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED || rc == SCARD_E_INVALID_HANDLE ||
         rc == SCARD_F_COMM_ERROR;
}

class TTavrinPCSCReader {
 public:
  TTavrinPCSCReader(TTavrinPSCSManager* manager, const std::string& name);
  ~TTavrinPCSCReader();
  TTavrinPCSCReader(const TTavrinPCSCReader&) = delete;
  TTavrinPCSCReader& operator=(const TTavrinPCSCReader&) = delete;

  uint32_t Connect();
  void Disconnect(bool keepSettings);
  bool Connected() const { return connected_.load(); }
  // Ends the card-status thread; the reader stays connected (its
  // disconnection still comes).
  void StopStatusThread();
  // The card-status thread's stop request and retry pauses.
  const TPcscThreadStop& StatusThreadStop() const { return stop_; }
  bool ConnectCard();
  uint32_t ReadPropertiesExt(const CardProperties** out);
  uint32_t ReadPropertiesExt2(const uint8_t** out);
  void DocumentDone(int32_t mode);
  bool IsOwnReader(uint32_t minimumMajor) const;
  bool IsMakersReader() const { return name.find("Tavrin") != std::string::npos; }
  void SetBaudRate();
  void SetDetectionMode(uint32_t mode);
  void RestartDetection();
  uint32_t Layer14ParamSet(Layer14Param* record);
  uint32_t Layer14ParamGet(const Layer14Param* request, Layer14Param* answer);
  uint32_t EscapeRaw(TRFIDRawCommand* raw, uint16_t* statusWord);

  TTavrinPSCSManager* manager;
  std::string name;
  uint32_t driverVersion = 0;
  uint8_t firmwareMinor = 0;
  uint8_t firmwareMajor = 0;
  int32_t serialNumber = -1;
  int32_t listIndex = -1;
  TTavrinPCSCDevice* device = nullptr;  // matched by the manager; not owned
  uint32_t detectionMode = 0;
  int32_t lastBaudRateCode = -1;
  uint8_t baudRateSent = 0;
  std::atomic<uint8_t> cardPresent{0};
  std::atomic<uint8_t> stateChangeExpected{0};
  std::unique_ptr<TRFIDApduChannel> card;
  CardProperties properties;
  uint8_t properties2[83] = {};
  bool hasProperties2 = false;

 private:
  void OnCardThreadSTD();
  void FillCardProperties();
  std::vector<uint8_t> Atr();
  SCARDHANDLE HandleOr(SCARDHANDLE access) const;
  bool NewFirmware() const { return IsMakersReader() && firmwareMajor > 20; }

  std::atomic<bool> connected_{false};
  std::thread statusThread_;
  TPcscThreadStop stop_;
  std::atomic<SCARDCONTEXT> statusContext_{0};
  std::mutex atrMutex_;
  std::vector<uint8_t> atr_;
};

class TTavrinPSCSManager {
 public:
  // `commandLock` is the lock every command of the chip interface holds
  // while it runs (null: none, a manager of its own). The commands keep raw
  // pointers to the current reader and its channel, so the watcher changes
  // the lists only while it holds that lock.
  explicit TTavrinPSCSManager(TRFIDThread* session, std::recursive_mutex* commandLock = nullptr);
  ~TTavrinPSCSManager();
  TTavrinPSCSManager(const TTavrinPSCSManager&) = delete;
  TTavrinPSCSManager& operator=(const TTavrinPSCSManager&) = delete;

  void Refresh();
  // Reader arrival or removal: notifications 0x20008 and 0x20001 around a
  // refresh. While a command runs (the command lock is held elsewhere) the
  // change stays pending and nothing is touched; the watcher applies it
  // once the command has ended.
  void OnDeviceChange();
  bool DeviceChangePending() const { return changePending_.load(); }
  // Ends the watcher and the readers' card-status threads, leaving the
  // readers and their connections as they are.
  void StopThreads();
  // The watcher's stop request and retry pauses.
  const TPcscThreadStop& WatcherStop() const { return stopWatcher_; }
  uint32_t ConnectReader(int32_t index);
  uint32_t DisconnectReader(int32_t index, bool keepSettings);
  TTavrinPCSCReader* CurrentReader();
  int32_t CurrentReaderIndex();
  int32_t FindReader(const std::string& name, const std::string& alternative) const;
  int32_t FindReaderBySN(int32_t serial) const;
  int32_t FindDevice(const std::u16string& path) const;
  // The first reader's channel whose card is connected, or null.
  TRFIDApduChannel* ConnectedChannel();
  // That channel's progress in the file being read, read while the list
  // cannot change (for the progress thread, which runs beside the commands
  // and so beside a refresh); false without a connected channel.
  bool ConnectedChannelProgress(uint32_t& percent);
  size_t Count() const { return readers.size(); }

  TRFIDThread* session;
  SCARDCONTEXT context = 0;
  uint32_t validFirmwareOld = 0x00050019;
  uint32_t validFirmware = 0x000A0010;
  uint32_t shareMode = SCARD_SHARE_DIRECT;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<TTavrinPCSCReader>> readers;
  std::vector<std::unique_ptr<TTavrinPCSCDevice>> devices;

 private:
  void RefreshDevices();
  // Follows "\\?PnP?\Notification" and runs OnDeviceChange (the watcher's
  // body: WatchDevices catches what it throws).
  void WatchDevices();
  void FollowDevices();
  // Stops the watcher and waits for its end.
  void EndWatcher();

  std::atomic<bool> refreshing_{false};
  std::atomic<bool> changing_{false};
  std::atomic<bool> changePending_{false};
  std::recursive_mutex* commandLock_ = nullptr;
  mutable std::recursive_mutex listMutex_;
  TPcscThreadStop stopWatcher_;
  std::atomic<SCARDCONTEXT> watcherContext_{0};
  DWORD watcherState_ = 0;
  std::thread watcher_;
};
