// The touch display: bring-up of the graphics controller, the co-processor's
// command ring, the status and picture screens, the JPEG check of the added
// pictures, the touch calibration and the touch thread that pages through
// the screens.
#include "korvane/hw/display/CamDisplay.h"

#include <chrono>
#include <cstring>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr int32_t kNoInterface = -32;
constexpr int32_t kNoLock = -11;
constexpr int kRingAttempts = 255;
constexpr int32_t kTouchCalibrationParam = 22;

// The controller's memory map.
constexpr uint32_t kRamG = 0x000000;
constexpr uint32_t kRamDl = 0x100000;
constexpr uint32_t kRamCmd = 0x108000;
constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRegId = 0x102400;
constexpr uint32_t kRegHCycle = 0x102428;
constexpr uint32_t kRegHOffset = 0x10242C;
constexpr uint32_t kRegHSize = 0x102430;
constexpr uint32_t kRegHSync0 = 0x102434;
constexpr uint32_t kRegHSync1 = 0x102438;
constexpr uint32_t kRegVCycle = 0x10243C;
constexpr uint32_t kRegVOffset = 0x102440;
constexpr uint32_t kRegVSize = 0x102444;
constexpr uint32_t kRegVSync0 = 0x102448;
constexpr uint32_t kRegVSync1 = 0x10244C;
constexpr uint32_t kRegDlSwap = 0x102450;
constexpr uint32_t kRegSwizzle = 0x102460;
constexpr uint32_t kRegPclkPol = 0x102468;
constexpr uint32_t kRegPclk = 0x10246C;
constexpr uint32_t kRegVolSound = 0x102480;
constexpr uint32_t kRegGpioDir = 0x10248C;
constexpr uint32_t kRegGpio = 0x102490;
constexpr uint32_t kRegPwmHz = 0x1024C0;
constexpr uint32_t kRegPwmDuty = 0x1024C4;
constexpr uint32_t kRegCmdRead = 0x1024E4;
constexpr uint32_t kRegCmdWrite = 0x1024E8;
constexpr uint32_t kRegTouchMode = 0x1024F0;
constexpr uint32_t kRegTouchAdcMode = 0x1024F4;
constexpr uint32_t kRegTouchXY = 0x102510;
constexpr uint32_t kRegTransformA = 0x10251C;

constexpr uint32_t kPictureAddress = 5000;

// Co-processor commands.
constexpr uint32_t CMD_DLSTART = 0xFFFFFF00;
constexpr uint32_t CMD_SWAP = 0xFFFFFF01;
constexpr uint32_t CMD_GRADIENT = 0xFFFFFF0B;
constexpr uint32_t CMD_TEXT = 0xFFFFFF0C;
constexpr uint32_t CMD_CALIBRATE = 0xFFFFFF15;
constexpr uint32_t CMD_LOADIMAGE = 0xFFFFFF24;

// Display-list instructions.
constexpr uint32_t DISPLAY() { return 0; }
constexpr uint32_t CLEAR_COLOR_RGB(uint32_t r, uint32_t g, uint32_t b) { return 0x02u << 24 | r << 16 | g << 8 | b; }
constexpr uint32_t COLOR_RGB(uint32_t r, uint32_t g, uint32_t b) { return 0x04u << 24 | r << 16 | g << 8 | b; }
constexpr uint32_t CLEAR(uint32_t c, uint32_t s, uint32_t t) { return 0x26u << 24 | c << 2 | s << 1 | t; }
constexpr uint32_t LINE_WIDTH(uint32_t w) { return 0x0Eu << 24 | (w & 0xFFF); }
constexpr uint32_t BEGIN(uint32_t primitive) { return 0x1Fu << 24 | primitive; }
constexpr uint32_t END() { return 0x21u << 24; }
constexpr uint32_t BITMAP_HANDLE(uint32_t h) { return 0x05u << 24 | (h & 31); }
constexpr uint32_t BITMAP_SOURCE(uint32_t a) { return 0x01u << 24 | (a & 0xFFFFF); }
constexpr uint32_t BITMAP_LAYOUT(uint32_t format, uint32_t stride, uint32_t height) {
  return 0x07u << 24 | (format & 31) << 19 | (stride & 1023) << 9 | (height & 511);
}
constexpr uint32_t BITMAP_SIZE(uint32_t filter, uint32_t wrapX, uint32_t wrapY, uint32_t w, uint32_t h) {
  return 0x08u << 24 | (filter & 1) << 20 | (wrapX & 1) << 19 | (wrapY & 1) << 18 | (w & 511) << 9 | (h & 511);
}
constexpr uint32_t VERTEX2II(uint32_t x, uint32_t y, uint32_t handle = 0, uint32_t cell = 0) {
  return 2u << 30 | (x & 511) << 21 | (y & 511) << 12 | (handle & 31) << 7 | (cell & 127);
}
constexpr uint32_t BITMAPS = 1, LINES = 3, LINE_STRIP = 4, RECTS = 9;
constexpr uint32_t ARGB1555 = 0, RGB565 = 7;
constexpr uint32_t NEAREST = 0, BORDER = 0;
constexpr uint16_t OPT_CENTERX = 512, OPT_RIGHTX = 2048;

uint32_t Pack(int x, int y) { return static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x); }

// The library's logo: a 50 x 50 ARGB1555 emblem, a violet disc with a white
// bar and stem.
std::vector<uint8_t> MakeLogo() {
  std::vector<uint8_t> bytes(CCamDisplay::kLogoBytes, 0);
  auto pixel = [](int r, int g, int b) { return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); };
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) {
      const int dx = x - 25, dy = y - 25;
      uint16_t p = 0;
      if (dx * dx + dy * dy <= 24 * 24) {
        const bool bar = y >= 12 && y < 18 && x >= 12 && x < 38;
        const bool stem = x >= 22 && x < 28 && y >= 12 && y < 40;
        p = bar || stem ? pixel(255, 255, 255) : pixel(170, 85, 255);
      }
      bytes[2 * (y * 50 + x)] = static_cast<uint8_t>(p);
      bytes[2 * (y * 50 + x) + 1] = static_cast<uint8_t>(p >> 8);
    }
  return bytes;
}

}  // namespace

const std::vector<uint8_t>& CCamDisplay::Logo() {
  static const std::vector<uint8_t> logo = MakeLogo();
  return logo;
}

bool CCamDisplay::IsBaselineJpeg(const uint8_t* d, uint32_t n, uint32_t width, uint32_t height) {
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  uint32_t i = 2;
  // Walk the segments up to the frame header: it must be the baseline one
  // (SOF0) of the screen's size; any other frame kind, a scan before the
  // frame, or a segment running past the data is refused.
  while (i + 1 < n) {
    if (d[i] != 0xFF) return false;
    const uint8_t m = d[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD8 || m == 0xD9 || m == 0xDA) return false;
    if (i + 4 > n) return false;
    const uint32_t length = static_cast<uint32_t>(d[i + 2] << 8 | d[i + 3]);
    if (length < 2) return false;
    if (m == 0xC0) {
      if (length < 8 || i + 9 > n) return false;
      const uint32_t h = static_cast<uint32_t>(d[i + 5] << 8 | d[i + 6]);
      const uint32_t w = static_cast<uint32_t>(d[i + 7] << 8 | d[i + 8]);
      return w == width && h == height;
    }
    if (m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return false;  // not baseline
    i += 2 + length;
  }
  return false;
}

CCamDisplay::CCamDisplay() = default;

CCamDisplay::~CCamDisplay() { StopThread(); }

void CCamDisplay::StopThread() {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    paused_ = 0;
    stopRequested_ = 1;
  }
  stateCondition_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------
// Controller access, each under the device lock across its two transfers.

int32_t CCamDisplay::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t a[3] = {static_cast<uint8_t>(((address >> 16) & 0x3F) | 0x80), static_cast<uint8_t>(address >> 8),
                        static_cast<uint8_t>(address)};
  i2c_->SendRaw(3, a);
  return i2c_->WriteReg(kDeviceWord, 0, data, length);
}

int32_t CCamDisplay::Write8(uint32_t address, uint8_t v) { return WriteMemory(address, &v, 1); }

int32_t CCamDisplay::Write16(uint32_t address, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return WriteMemory(address, b, 2);
}

int32_t CCamDisplay::Write32(uint32_t address, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  return WriteMemory(address, b, 4);
}

int32_t CCamDisplay::Read32(uint32_t address, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t a[3] = {static_cast<uint8_t>((address >> 16) & 0x3F), static_cast<uint8_t>(address >> 8),
                        static_cast<uint8_t>(address)};
  i2c_->SendRaw(3, a);
  uint8_t b[4] = {0, 0, 0, 0};
  const int32_t r = i2c_->ReadReg(kDeviceWord, 0, b, 4);
  *value = r == 0 ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24) : 0;
  return r;
}

int32_t CCamDisplay::HostCommand(uint8_t command) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t c[3] = {command, 0x00, 0x00};
  return i2c_->Write(kDeviceWord, c, 3);
}

// ---------------------------------------------------------------------------

int32_t CCamDisplay::Initialize(korvane::hw::IReaderDevice* reader, uint32_t displayType) {
  if (!reader) return korvane::hw::kBadArgument;
  StopThread();
  reader_ = reader;
  usbDevice_ = reader->GetUsbDevice();
  if (!usbDevice_) {
    CiLog("CCamDisplay::Initialize: ERROR - USBDevice interface is NULL");
    return kNoInterface;
  }
  i2c_ = dynamic_cast<hwdeviceqzt::II2C*>(reader->GetI2C());
  if (!i2c_) {
    CiLog("CCamDisplay::Initialize: ERROR - I2C interface is NULL");
    return kNoInterface;
  }
  light_ = reader->GetLight(false);
  if (!light_) CiLog("CCamDisplay::Initialize: ERROR - ILight interface is NULL, so no light info");
  lock_ = &usbDevice_->DeviceLock();
  displayType_ = displayType;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  statusIndex_ = 0;
  accumLevel0_ = accumLevel1_ = 255;
  noDisplay_ = 0;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    stopRequested_ = 0;
  }

  if (HostCommand(0x44) != 0) {
    noDisplay_ = 1;
    return kNoDisplay;
  }
  HostCommand(0x62);
  HostCommand(0x68);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  HostCommand(0x00);
  {
    const uint8_t a[3] = {0x10, 0x24, 0x00};
    i2c_->SendRaw(3, a);
    uint8_t id = 0;
    const int32_t r = i2c_->ReadReg(kDeviceWord, 0, &id, 1);
    if (r != 0 || id != 0x7C) {
      CiLog("CCamDisplay::Initialize: no display controller (identifier {:#x}, nRes = {})", id, r);
      noDisplay_ = 1;
      return kNoDisplay;
    }
  }
  Write8(kRegGpio, 0);
  Write8(kRegPclk, 0);
  Write8(kRegPwmDuty, 0);
  {
    std::lock_guard<std::recursive_mutex> hold(*lock_);
    Write16(kRegHCycle, 408);
    Write16(kRegHOffset, 70);
    Write16(kRegHSync0, 0);
    Write16(kRegHSync1, 10);
    Write16(kRegVCycle, 263);
    Write16(kRegVOffset, 13);
    Write16(kRegVSync0, 0);
    Write16(kRegVSync1, 2);
    Write8(kRegSwizzle, 2);
    Write8(kRegPclkPol, 0);
    Write16(kRegHSize, 320);
    Write16(kRegVSize, 240);
  }
  Write8(kRegTouchMode, 3);
  Write8(kRegTouchAdcMode, 1);
  Write8(kRegVolSound, 0);
  Write32(kRamDl, CLEAR_COLOR_RGB(0, 0, 0));
  Write32(kRamDl + 4, CLEAR(1, 1, 1));
  Write32(kRamDl + 8, DISPLAY());
  Write8(kRegDlSwap, 2);
  Write8(kRegGpioDir, 0x80);
  Write8(kRegGpio, 0x80);
  Write16(kRegPwmHz, 250);
  Write8(kRegPwmDuty, 48);
  Write8(kRegPclk, 8);

  Words({CMD_DLSTART, CLEAR_COLOR_RGB(0, 0, 0), CLEAR(1, 1, 1), DISPLAY(), CMD_SWAP});
  UploadLogo();
  if (const int32_t r = loadTouchCalibration(); r != 0) return r;
  DrawStatusScreen();
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    paused_ = 1;
    stopRequested_ = 0;
  }
  thread_ = std::thread(&CCamDisplay::CamDisplayThread, this);
  RunTouchThread();
  return 0;
}

int32_t CCamDisplay::Uninitialize() {
  CiLog("CCamDisplay::Uninitialize: START");
  if (lock_ && noDisplay_ == 0) {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    statusIndex_ = 4;
    ClrAll();
  }
  StopThread();
  if (lock_) {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    running_ = 0;
  }
  CiLog("CCamDisplay::Uninitialize: END({})", 0);
  return 0;
}

int32_t CCamDisplay::RunTouchThread() {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!running_) {
    CiLog("CCamDisplay::RunTouchThread: START touch thread");
    {
      std::lock_guard<std::mutex> state(stateMutex_);
      paused_ = 0;
    }
    stateCondition_.notify_all();
    running_ = 1;
  }
  return 0;
}

int32_t CCamDisplay::StopTouchThread() {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (running_) {
    CiLog("CCamDisplay::StopTouchThread: StopTouchThread");
    running_ = 0;
    {
      std::lock_guard<std::mutex> state(stateMutex_);
      paused_ = 1;
    }
    stateCondition_.notify_all();
  }
  return 0;
}

int32_t CCamDisplay::ClrAll() {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  pictures_.clear();
  screenIndex_ = 0;
  screenCount_ = 1;
  return DrawStatusScreen();
}

int32_t CCamDisplay::AddScreen(const uint8_t* data, uint32_t length, int32_t flag) {
  CiLog("CCamDisplay::AddScreen: Start");
  if (noDisplay_) return kNoDisplay;
  if (flag != 0) return korvane::hw::kBadArgument;
  if (!IsBaselineJpeg(data, length, static_cast<uint32_t>(screenWidth_), static_cast<uint32_t>(screenHeight_))) {
    CiLog("CCamDisplay::AddScreen: ERROR - not a {} x {} baseline JPEG", screenWidth_, screenHeight_);
    return korvane::hw::kBadArgument;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (pictures_.size() >= kMaxPictures) {
    CiLog("CCamDisplay::AddScreen: ERROR - already {} pictures", pictures_.size());
    return korvane::hw::kBadArgument;
  }
  CiLog("CCamDisplay::AddScreen: added new display");
  pictures_.emplace_back(data, data + length);
  ++screenCount_;
  CiLog("CCamDisplay::AddScreen: added new display, total = {}", screenCount_);
  const int32_t r = Redraw();
  CiLog("CCamDisplay::AddScreen: END {:x}", r);
  return 0;
}

int32_t CCamDisplay::GetScreenSize(int32_t* width, int32_t* height) {
  if (noDisplay_) return kNoDisplay;
  if (!width || !height) return korvane::hw::kBadArgument;
  *width = screenWidth_;
  *height = screenHeight_;
  return 0;
}

int32_t CCamDisplay::SetFirstActiveScreen() {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (screenCount_ > 1 && screenIndex_ == 0) screenIndex_ = 1;
  return Redraw();
}

int32_t CCamDisplay::ChangeStatusString(int32_t status) {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  statusIndex_ = status == 2 || status == 3 ? static_cast<uint8_t>(status) : 1;
  return Redraw();
}

uint8_t CCamDisplay::ScreenIndex() {
  if (!lock_) return screenIndex_;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return screenIndex_;
}

uint8_t CCamDisplay::ScreenCount() {
  if (!lock_) return screenCount_;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return screenCount_;
}

uint8_t CCamDisplay::StatusIndex() {
  if (!lock_) return statusIndex_;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return statusIndex_;
}

bool CCamDisplay::Running() {
  if (!lock_) return running_ != 0;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return running_ != 0;
}

bool CCamDisplay::ThreadAlive() { return thread_.joinable(); }

// ---------------------------------------------------------------------------
// The command ring.

int32_t CCamDisplay::WriteCommand(uint32_t word) {
  if (!lock_ || !i2c_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  for (int attempt = 0; attempt < kRingAttempts; ++attempt) {
    uint32_t r = 0, w = 0;
    Read32(kRegCmdRead, &r);
    Read32(kRegCmdWrite, &w);
    r &= kRingSize - 4;
    w &= kRingSize - 4;
    const uint32_t free = kRingSize - 4 - ((w - r) & (kRingSize - 1));
    if (free < 4) continue;
    Write32(kRamCmd + w, word);
    if (Write32(kRegCmdWrite, (w + 4) & (kRingSize - 1)) == 0) return 0;
  }
  CiLog("CCamDisplay::WriteCommand: ERROR - the command ring stays full");
  return kRingFull;
}

int32_t CCamDisplay::Words(std::initializer_list<uint32_t> words) {
  for (const uint32_t w : words)
    if (const int32_t r = WriteCommand(w); r != 0) return r;
  return 0;
}

int32_t CCamDisplay::WriteText(int16_t x, int16_t y, int16_t font, uint16_t options, const std::string& text) {
  if (text.empty()) return korvane::hw::kBadArgument;
  int32_t r = Words({CMD_TEXT, Pack(x, y), Pack(font, static_cast<int16_t>(options))});
  if (r != 0) return r;
  // Four characters a word, then a word with the last 0 to 3 and zero padding.
  const size_t whole = text.size() / 4;
  for (size_t k = 0; k <= whole; ++k) {
    uint8_t b[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && 4 * k + i < text.size(); ++i) b[i] = static_cast<uint8_t>(text[4 * k + i]);
    r = WriteCommand(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    if (r != 0) return r;
  }
  return 0;
}

int32_t CCamDisplay::StreamImage(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return korvane::hw::kBadArgument;
  if (!lock_ || !i2c_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // The bytes go in pieces of at most 64 that never cross the ring's end and
  // never take more than its free space; the last piece is padded to a word.
  uint32_t at = 0;
  int idle = 0;
  while (at < length) {
    uint32_t r = 0, w = 0;
    Read32(kRegCmdRead, &r);
    Read32(kRegCmdWrite, &w);
    r &= kRingSize - 4;
    w &= kRingSize - 4;
    const uint32_t free = kRingSize - 4 - ((w - r) & (kRingSize - 1));
    const uint32_t left = length - at;
    const uint32_t padded = (left + 3) / 4 * 4;
    uint32_t piece = std::min<uint32_t>({64, padded, free, kRingSize - w});
    if (piece == 0) {
      if (++idle >= kRingAttempts) {
        CiLog("CCamDisplay::StreamImage: ERROR - the command ring stays full");
        return kRingFull;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    idle = 0;
    uint8_t chunk[64] = {};
    const uint32_t bytes = std::min(piece, left);
    std::memcpy(chunk, data + at, bytes);
    if (const int32_t e = WriteMemory(kRamCmd + w, chunk, piece); e != 0) return e;
    if (const int32_t e = Write32(kRegCmdWrite, (w + piece) & (kRingSize - 1)); e != 0) return e;
    at += bytes;
  }
  return 0;
}

int32_t CCamDisplay::UploadLogo() {
  const auto& logo = Logo();
  int32_t result = 0;
  for (uint32_t at = 0; at < logo.size(); at += 64) {
    const uint32_t n = std::min<uint32_t>(64, static_cast<uint32_t>(logo.size()) - at);
    if (const int32_t r = WriteMemory(kRamG + at, logo.data() + at, n); r != 0 && result == 0) result = r;
  }
  return result;
}

int32_t CCamDisplay::loadTouchCalibration() {
  CiLog("CCamDisplay::loadTouchCalibration: START");
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t record[24] = {};
  const int32_t r = reader_->ReadDeviceParam(kTouchCalibrationParam, record);
  bool any = false;
  for (const uint8_t b : record) any = any || b != 0;
  // A failed read is answered at once: what it may have left in the record
  // is not written into the touch controller as coefficients, and the
  // failure is no empty store, so "No data stored in memory" is not logged.
  if (r != 0 || !any) {
    if (r == 0) CiLog("CCamDisplay::loadTouchCalibration: No data stored in memory");
    return r;
  }
  int32_t result = r;
  for (int k = 0; k < 6; ++k) {
    uint32_t v = 0;
    std::memcpy(&v, record + 4 * k, 4);
    result |= Write32(kRegTransformA + 4 * static_cast<uint32_t>(k), v);
  }
  CiLog("CCamDisplay::loadTouchCalibration: Data is loaded");
  return result;
}

int32_t CCamDisplay::TouchCalibration() {
  if (noDisplay_) return kNoDisplay;
  if (!lock_) return kNoLock;
  DisplayTiming t;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    t = timing_;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    int32_t r = Words({CMD_DLSTART, CLEAR(1, 1, 1)});
    if (r == 0) r = WriteText(80, 60, 27, OPT_CENTERX, "Please tap on the dot");
    if (r == 0) r = Words({CMD_CALIBRATE, 0});
    if (r != 0) return r;
  }
  // The user may take minutes: the device lock is held for each poll only.
  // A calibration that times out, or whose coefficients cannot be read or
  // stored, answers that failure rather than the redraw's success, so the
  // host does not take an unsaved calibration for a done one.
  int32_t result = kRingFull;
  for (int poll = 0; poll < t.calibrationPolls; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(t.calibrationPollMs));
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    uint32_t r = 0, w = 0;
    Read32(kRegCmdRead, &r);
    Read32(kRegCmdWrite, &w);
    if (r != w) continue;
    CiLog("CCamDisplay::TouchCalibration: Device calibrated");
    uint8_t record[24];
    result = 0;
    for (uint32_t k = 0; k < 6; ++k) {
      uint32_t v = 0;
      if (const int32_t e = Read32(kRegTransformA + 4 * k, &v); e != 0 && result == 0) result = e;
      std::memcpy(record + 4 * k, &v, 4);
    }
    if (result == 0) result = reader_->WriteDeviceParam(kTouchCalibrationParam, record);
    break;
  }
  if (result == kRingFull) CiLog("CCamDisplay::TouchCalibration: Calibration timeout");
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t redraw = Redraw();
  return result != 0 ? result : redraw;
}

// ---------------------------------------------------------------------------
// Screens.

int32_t CCamDisplay::Redraw(bool reload) {
  return screenIndex_ == 0 ? DrawStatusScreen() : DrawPictureScreen(screenIndex_, reload);
}

int32_t CCamDisplay::DrawStatusScreen() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Words({CMD_DLSTART, CLEAR_COLOR_RGB(0, 0, 0), CLEAR(1, 1, 1), CMD_GRADIENT, Pack(0, 0), 0xF7FFE5,
                     Pack(0, 200), 0xB6C7FE, COLOR_RGB(170, 85, 255)});
  if (r == 0) r = WriteText(97, 13, 30, 0, "Tavrin QR71");
  if (r == 0) r = WriteCommand(COLOR_RGB(0, 0, 0));
  if (r == 0) r = WriteText(160, 100, 28, OPT_CENTERX, statusTexts_[statusIndex_ % 5]);
  if (r == 0)
    r = Words({COLOR_RGB(0, 0, 0), LINE_WIDTH(10), BEGIN(LINE_STRIP), VERTEX2II(0, 60), VERTEX2II(320, 60), END(),
               COLOR_RGB(255, 255, 255), BITMAP_HANDLE(0), BITMAP_SOURCE(kRamG), BITMAP_LAYOUT(ARGB1555, 100, 50),
               BITMAP_SIZE(NEAREST, BORDER, BORDER, 50, 50), BEGIN(BITMAPS), VERTEX2II(9, 5), END()});
  if (r == 0) r = DrawFooter();
  if (r == 0) r = Words({DISPLAY(), CMD_SWAP});
  return r;
}

int32_t CCamDisplay::DrawPictureScreen(size_t n, bool reload) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (n == 0 || n > pictures_.size()) return korvane::hw::kBadArgument;
  int32_t r = Words({CMD_DLSTART, CLEAR_COLOR_RGB(0, 0, 0), CLEAR(1, 1, 1), CMD_GRADIENT, Pack(0, 0), 0xF7FFE5,
                     Pack(0, 200), 0xB6C7FE});
  if (r == 0) r = DrawFooter();
  if (r == 0 && reload) {
    r = Words({CMD_LOADIMAGE, kPictureAddress, 0});
    const auto& picture = pictures_[n - 1];
    if (r == 0) r = StreamImage(picture.data(), static_cast<uint32_t>(picture.size()));
  }
  if (r == 0)
    r = Words({COLOR_RGB(255, 255, 255), BITMAP_HANDLE(1), BITMAP_SOURCE(kPictureAddress),
               BITMAP_LAYOUT(RGB565, 640, 210), BITMAP_SIZE(NEAREST, BORDER, BORDER, 320, 210), BEGIN(BITMAPS),
               VERTEX2II(0, 0, 1, 0), END(), DISPLAY(), CMD_SWAP});
  return r;
}

int32_t CCamDisplay::DrawFooter() {
  int32_t r = Words({COLOR_RGB(0, 0, 0), LINE_WIDTH(10), BEGIN(LINE_STRIP), VERTEX2II(0, 210), VERTEX2II(320, 210),
                     END()});
  if (r == 0) r = DrawBatteryGauge(280, accumLevel0_);
  if (r == 0) r = DrawBatteryGauge(185, accumLevel1_);
  if (r == 0) r = WriteText(16, 215, 27, OPT_CENTERX, std::to_string(screenIndex_ + 1));
  if (r == 0) r = WriteText(38, 215, 27, OPT_CENTERX, std::to_string(screenCount_));
  if (r == 0)
    r = Words({COLOR_RGB(0, 0, 0), LINE_WIDTH(12), BEGIN(LINE_STRIP), VERTEX2II(5, 215), VERTEX2II(27, 215),
               VERTEX2II(27, 235), VERTEX2II(5, 235), VERTEX2II(5, 215), END(), BEGIN(LINE_STRIP), VERTEX2II(27, 215),
               VERTEX2II(49, 215), VERTEX2II(49, 235), VERTEX2II(27, 235), END()});
  return r;
}

int32_t CCamDisplay::DrawBatteryGauge(int x, uint8_t level) {
  const uint32_t u = static_cast<uint32_t>(x);
  int32_t r = Words({COLOR_RGB(0, 0, 0), LINE_WIDTH(12), BEGIN(LINE_STRIP), VERTEX2II(u, 215), VERTEX2II(u + 26, 215),
                     VERTEX2II(u + 26, 235), VERTEX2II(u, 235), VERTEX2II(u, 215), END(), BEGIN(LINE_STRIP),
                     VERTEX2II(u + 26, 223), VERTEX2II(u + 30, 223), VERTEX2II(u + 30, 227), VERTEX2II(u + 26, 227),
                     END()});
  if (r != 0) return r;
  if (level > 100)
    return Words({COLOR_RGB(255, 0, 0), BEGIN(LINES), VERTEX2II(u + 4, 219), VERTEX2II(u + 22, 231),
                  VERTEX2II(u + 22, 219), VERTEX2II(u + 4, 231), END()});
  const uint32_t step = level > 50 ? 0 : level < 20 ? 2 : 1;
  const uint32_t colour = step == 0 ? COLOR_RGB(0, 255, 103) : step == 2 ? COLOR_RGB(255, 0, 0) : COLOR_RGB(255, 255, 0);
  r = Words({colour, BEGIN(RECTS), VERTEX2II(u + 2, 217), VERTEX2II(u + 24 - 7 * step, 233), END(), COLOR_RGB(0, 0, 0)});
  if (r == 0) r = WriteText(static_cast<int16_t>(x - 7), 212, 28, OPT_RIGHTX, std::to_string(level) + "%");
  return r;
}

// ---------------------------------------------------------------------------
// The touch thread.

CCamDisplay::Direction CCamDisplay::getDisplayDirection() {
  uint32_t xy = 0xFFFFFFFF;
  if (Read32(kRegTouchXY, &xy) != 0) xy = 0xFFFFFFFF;
  const uint32_t x = xy >> 16, y = xy & 0xFFFF;
  CiLog("CCamDisplay::getDisplayDirection: xcoord = {:#4x}, ycoord = {:#4x}", x, y);
  if (x == 0x8000 || y == 0x8000) return Direction::None;
  if (x < 105) return Direction::Back;
  if (x >= 216 && x <= 319) return Direction::Forward;
  return Direction::None;
}

void CCamDisplay::CamDisplayThread() {
  using std::chrono::milliseconds;
  bool stop = false;
  {
    std::unique_lock<std::mutex> state(stateMutex_);
    stateCondition_.wait_for(state, milliseconds(timing_.startDelayMs), [&] { return stopRequested_ != 0; });
    stateCondition_.wait(state, [&] { return !paused_ || stopRequested_; });
    stop = stopRequested_ != 0;
  }
  // The device lock only by trying, so that a caller holding it while it
  // stops the thread is never kept waiting on the thread.
  while (!stop && !lock_->try_lock()) {
    std::unique_lock<std::mutex> state(stateMutex_);
    stateCondition_.wait_for(state, milliseconds(timing_.pollMs), [&] { return stopRequested_ != 0; });
    stop = stopRequested_ != 0;
  }
  if (!stop) {
    ChangeStatusString(1);
    lock_->unlock();
  }
  CiLog("CamDisplayThread: START");
  if (stop) return;
  for (;;) {
    DisplayTiming t;
    {
      std::unique_lock<std::mutex> state(stateMutex_);
      stateCondition_.wait(state, [&] { return !paused_ || stopRequested_; });
      if (stopRequested_) return;
      t = timing_;
    }
    int pause = t.pollMs;
    if (lock_->try_lock()) {
      bool redraw = false, reload = false;
      if (light_) {
        uint8_t level[2] = {accumLevel0_, 0};
        light_->ExecuteCommand(LEC_GET_ACCUM_LAST, level);
        if (level[0] != accumLevel0_) {
          accumLevel0_ = level[0];
          redraw = true;
        }
        uint8_t second[2] = {accumLevel1_, 1};
        light_->ExecuteCommand(LEC_GET_ACCUM_LAST, second);
        if (second[0] != accumLevel1_) {
          accumLevel1_ = second[0];
          redraw = true;
        }
      }
      const Direction d = getDisplayDirection();
      if (d == Direction::Back && screenIndex_ > 0) {
        --screenIndex_;
        redraw = reload = true;
        pause = t.pageMs;
      } else if (d == Direction::Forward && screenIndex_ + 1 < screenCount_) {
        ++screenIndex_;
        redraw = reload = true;
        pause = t.pageMs;
      } else if (d == Direction::None) {
        CiLog("SensorThread: Return data incorrect = {:#X}", static_cast<int>(d));
      }
      if (redraw) Redraw(reload);
      lock_->unlock();
    }
    std::unique_lock<std::mutex> state(stateMutex_);
    stateCondition_.wait(state, [&] { return !paused_ || stopRequested_; });
    if (stopRequested_) return;
    stateCondition_.wait_for(state, milliseconds(pause), [&] { return stopRequested_ != 0; });
    if (stopRequested_) return;
  }
}

}  // namespace ci
