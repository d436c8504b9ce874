// The reader's touch display: an FT800-series graphics controller with a
// touch panel on the reader's I2C bus. It shows a status screen (the
// reader's name, a status text, two battery gauges) and the 320 x 210 JPEG
// pictures the host adds as further screens; touching the left or right edge
// pages through them; the touch panel can be calibrated and its coefficients
// are kept in the reader's memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/reader/ReaderObjects.h"

namespace hwdeviceqzt {
class II2C;
}

namespace ci {

// The waits of the display; the defaults are the reader's.
struct DisplayTiming {
  int startDelayMs = 1500;      // before the touch thread's first poll
  int pollMs = 150;             // between touch polls
  int pageMs = 400;             // after a page change
  int calibrationPolls = 390;   // polls of the touch calibration
  int calibrationPollMs = 500;  // between them
};

class CCamDisplay : public IDisplay {
 public:
  static constexpr uint16_t kDeviceWord = 0x3621;
  static constexpr int32_t kNoDisplay = -44;
  static constexpr int32_t kRingFull = -45;
  // A screen count is one byte: the status screen and at most 254 pictures.
  static constexpr size_t kMaxPictures = 254;
  static constexpr uint32_t kLogoBytes = 5000;

  CCamDisplay();
  ~CCamDisplay() override;
  CCamDisplay(const CCamDisplay&) = delete;
  CCamDisplay& operator=(const CCamDisplay&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* reader, uint32_t displayType) override;
  int32_t Uninitialize() override;
  int32_t RunTouchThread() override;
  int32_t StopTouchThread() override;
  int32_t ClrAll() override;
  int32_t AddScreen(const uint8_t* data, uint32_t length, int32_t flag) override;
  int32_t GetScreenSize(int32_t* width, int32_t* height) override;
  int32_t TouchCalibration() override;
  int32_t SetFirstActiveScreen() override;
  int32_t ChangeStatusString(int32_t status) override;

  void SetTiming(const DisplayTiming& timing) {
    std::lock_guard<std::mutex> state(stateMutex_);
    timing_ = timing;
  }
  // One 32-bit word into the co-processor's command ring; -45 when the ring
  // stayed full for 255 attempts.
  int32_t WriteCommand(uint32_t word);
  int32_t WriteText(int16_t x, int16_t y, int16_t font, uint16_t options, const std::string& text);
  // Picture bytes into the ring, split at its end and paced by its free space.
  int32_t StreamImage(const uint8_t* data, uint32_t length);

  // What the display shows, read under the device lock.
  uint8_t ScreenIndex();
  uint8_t ScreenCount();
  uint8_t StatusIndex();
  bool NoDisplay() const { return noDisplay_ != 0; }
  bool Running();
  bool ThreadAlive();
  static const std::vector<uint8_t>& Logo();
  // Whether the bytes are a baseline JPEG of that size (the check of AddScreen).
  static bool IsBaselineJpeg(const uint8_t* data, uint32_t length, uint32_t width, uint32_t height);

 private:
  int32_t WriteMemory(uint32_t address, const uint8_t* data, uint32_t length);
  int32_t Write8(uint32_t address, uint8_t value);
  int32_t Write16(uint32_t address, uint16_t value);
  int32_t Write32(uint32_t address, uint32_t value);
  int32_t Read32(uint32_t address, uint32_t* value);
  int32_t HostCommand(uint8_t command);
  int32_t Words(std::initializer_list<uint32_t> words);
  int32_t UploadLogo();
  int32_t loadTouchCalibration();
  int32_t DrawStatusScreen();
  int32_t DrawPictureScreen(size_t n, bool reload);
  int32_t DrawFooter();
  int32_t DrawBatteryGauge(int x, uint8_t level);
  int32_t Redraw(bool reload = true);
  enum class Direction { None, Back, Forward };
  Direction getDisplayDirection();
  void CamDisplayThread();
  void StopThread();

  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::IReaderDevice* reader_ = nullptr;
  korvane::hw::UsbDeviceCommon* usbDevice_ = nullptr;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  korvane::hw::ILight* light_ = nullptr;
  uint32_t displayType_ = 0;
  uint8_t screenIndex_ = 0;
  uint8_t screenCount_ = 1;
  uint8_t accumLevel0_ = 255;
  uint8_t accumLevel1_ = 255;
  uint8_t noDisplay_ = 0;
  std::vector<std::vector<uint8_t>> pictures_;
  int32_t screenWidth_ = 320;
  int32_t screenHeight_ = 210;
  const char* statusTexts_[5] = {"Initializing...", "Device is ready for scanning", "Scanning...",
                                 "Calibrating, please wait", "Device OFF"};
  uint8_t statusIndex_ = 0;
  std::thread thread_;
  std::mutex stateMutex_;
  std::condition_variable stateCondition_;
  uint8_t paused_ = 0;
  uint8_t stopRequested_ = 0;
  uint8_t running_ = 0;
  DisplayTiming timing_;
};

}  // namespace ci
