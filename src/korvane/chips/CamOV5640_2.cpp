// The OV5640 driver object, its bring-up, register layer, video modes,
// exposure and settings restore.
#include "korvane/chips/CamOV5640_2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/chips/AveragedFrame.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "platform/registry.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The shadowed registers, by slot.
constexpr uint16_t kShadowed[] = {0x3034, 0x3035, 0x3036, 0x3037, 0x3108, 0x380A, 0x380B,
                                  0x380C, 0x380D, 0x380E, 0x380F, 0x3814, 0x3820, 0x3821};
// Gives the place of a register in kShadowed, or -1 when it is not shadowed; 0x3820, for example,
// is slot 12. SetFlip, JpegControl and CalculateAndSaveTRow use the result as an array index
// without testing for -1, so the registers they ask for must stay in the table.
int ShadowSlot(uint16_t reg) {
  for (int i = 0; i < static_cast<int>(std::size(kShadowed)); ++i)
    if (kShadowed[i] == reg) return i;
  return -1;
}
// Numbers the four image-processing control registers whose last written value is kept in
// m_ispCtrl. RestoreISPRegs lists the same registers in the same order, so the two must be changed
// together.
int IspSlot(uint16_t reg) {
  switch (reg) {
    case 0x5000: return 0;
    case 0x5001: return 1;
    case 0x5003: return 2;
    case 0x5005: return 3;
    default: return -1;
  }
}

// WriteList sends rows from top to bottom, so the order matters and a register listed twice ends
// at its last value. Here 0x3103 goes from 0x11 to 0x03 and 0x3008 from 0x82 to 0x42, the latter
// with the 0x40 bit that ovPowerDown also uses. kBaseTail later writes 0x02 to 0x3008.
constexpr uint16_t kBaseClocks[][2] = {{0x3103, 0x11}, {0x3008, 0x82}, {0x3008, 0x42}, {0x3103, 0x03},
                                       {0x3017, 0x00}, {0x3018, 0x00}, {0x3034, 0x18}, {0x3035, 0x12},
                                       {0x3036, 0x38}, {0x3037, 0x13}, {0x3108, 0x01}};
// A 640 by 480 starting geometry, with sizes held as high and low bytes: 0x3808 and 0x3809 hold
// 0x0280, 0x380A and 0x380B hold 0x01E0. SensorReset replaces it soon afterwards through
// SetupDefaultPLLRAW and SetVideoMode.
constexpr uint16_t kBaseTiming[][2] = {
    {0x3630, 0x36}, {0x3631, 0x0E}, {0x3632, 0xE2}, {0x3633, 0x12}, {0x3621, 0xE0}, {0x3704, 0xA0}, {0x3703, 0x5A},
    {0x3715, 0x78}, {0x3717, 0x01}, {0x370B, 0x60}, {0x3705, 0x1A}, {0x3905, 0x02}, {0x3906, 0x10}, {0x3901, 0x0A},
    {0x3731, 0x12}, {0x3600, 0x08}, {0x3601, 0x33}, {0x302D, 0x60}, {0x3620, 0x52}, {0x371B, 0x20}, {0x471C, 0x50},
    {0x3A13, 0x43}, {0x3A18, 0x00}, {0x3A19, 0xF8}, {0x3635, 0x13}, {0x3636, 0x03}, {0x3634, 0x40}, {0x3622, 0x01},
    {0x3C01, 0x34}, {0x3C04, 0x28}, {0x3C05, 0x98}, {0x3C06, 0x00}, {0x3C07, 0x08}, {0x3C08, 0x00}, {0x3C09, 0x1C},
    {0x3C0A, 0x9C}, {0x3C0B, 0x40}, {0x3820, 0x40}, {0x3821, 0x00}, {0x3814, 0x31}, {0x3815, 0x31}, {0x3800, 0x00},
    {0x3801, 0x00}, {0x3802, 0x00}, {0x3803, 0x04}, {0x3804, 0x0A}, {0x3805, 0x3F}, {0x3806, 0x07}, {0x3807, 0x9B},
    {0x3808, 0x02}, {0x3809, 0x80}, {0x380A, 0x01}, {0x380B, 0xE0}, {0x380C, 0x07}, {0x380D, 0x68}, {0x380E, 0x03},
    {0x380F, 0xD8}, {0x3810, 0x00}, {0x3811, 0x10}, {0x3812, 0x00}, {0x3813, 0x06}, {0x3618, 0x00}, {0x3612, 0x29},
    {0x3708, 0x64}, {0x3709, 0x52}, {0x370C, 0x03}, {0x3A02, 0x03}, {0x3A03, 0xD8}, {0x3A08, 0x01}, {0x3A09, 0x27},
    {0x3A0A, 0x00}, {0x3A0B, 0xF6}, {0x3A0E, 0x03}, {0x3A0D, 0x04}, {0x3A14, 0x03}, {0x3A15, 0xD8}, {0x4000, 0x89}};
// Sent in place of kBasePlain1 when Calibrated() is true. The two lists give 0x4009 and 0x4004
// different values, so exactly one of them is sent.
constexpr uint16_t kBaseCalibrated1[][2] = {{0x4009, 0x00}, {0x3406, 0x01}, {0x4001, 0x02}, {0x4004, 0x08}};
constexpr uint16_t kBasePlain1[][2] = {{0x4009, 0x10}, {0x4001, 0x02}, {0x4004, 0x02}};
// The output registers are split into two lists because ovBaseConfig has to decide between them
// whether 0x4407 may be written, which depends on the test mode.
constexpr uint16_t kBaseOutputA[][2] = {{0x4005, 0x18}, {0x3000, 0x00}, {0x3002, 0x1C}, {0x3004, 0xFF},
                                        {0x3006, 0xC3}, {0x300E, 0x25}, {0x302E, 0x08}, {0x4300, 0x30},
                                        {0x501F, 0x00}, {0x4713, 0x03}};
constexpr uint16_t kBaseOutputB[][2] = {{0x440E, 0x00}, {0x460B, 0x35}, {0x460C, 0x22}, {0x3824, 0x02},
                                        {0x5842, 0x01}, {0x5043, 0x2B}, {0x5844, 0x01}};
// This list sets the four registers that IspSlot tracks, so after a calibrated base configuration
// m_ispCtrl has a noted value for each write that succeeded.
constexpr uint16_t kBaseCalibrated2[][2] = {{0x5845, 0x8D}, {0x5000, 0x87}, {0x5001, 0x03}, {0x5003, 0x08}, {0x5005, 0x36}};
constexpr uint16_t kBasePlain2[][2] = {{0x5045, 0xAA}, {0x5000, 0xA7}, {0x5001, 0xA3}};
constexpr uint16_t kBaseWhite[][2] = {
    {0x5180, 0xFF}, {0x5181, 0xF2}, {0x5182, 0x00}, {0x5183, 0x14}, {0x5184, 0x25}, {0x5185, 0x24}, {0x5186, 0x09},
    {0x5187, 0x09}, {0x5188, 0x09}, {0x5189, 0x75}, {0x518A, 0x54}, {0x518B, 0xE0}, {0x518C, 0xB2}, {0x518D, 0x42},
    {0x518E, 0x3D}, {0x518F, 0x56}, {0x5190, 0x46}, {0x5191, 0xF8}, {0x5192, 0x04}, {0x5193, 0x70}, {0x5194, 0xF0},
    {0x5195, 0xF0}, {0x5196, 0x03}, {0x5197, 0x01}, {0x5198, 0x04}, {0x5199, 0x12}, {0x519A, 0x04}, {0x519B, 0x00},
    {0x519C, 0x06}, {0x519D, 0x82}, {0x519E, 0x38}};
// The values for 0x5304 to 0x5307 (0x08, 0x30, 0x08, 0x16) appear again in RestoreSettings, which
// writes them back after light mode 39 has set them to zero. Change both places together.
constexpr uint16_t kBaseSharpGamma[][2] = {
    {0x5300, 0x08}, {0x5301, 0x30}, {0x5302, 0x10}, {0x5303, 0x00}, {0x5304, 0x08}, {0x5305, 0x30}, {0x5306, 0x08},
    {0x5307, 0x16}, {0x5309, 0x08}, {0x530A, 0x30}, {0x530B, 0x04}, {0x530C, 0x06}, {0x5480, 0x01}, {0x5481, 0x08},
    {0x5482, 0x14}, {0x5483, 0x28}, {0x5484, 0x51}, {0x5485, 0x65}, {0x5486, 0x71}, {0x5487, 0x7D}, {0x5488, 0x87},
    {0x5489, 0x91}, {0x548A, 0x9A}, {0x548B, 0xAA}, {0x548C, 0xB8}, {0x548D, 0xCD}, {0x548E, 0xDD}, {0x548F, 0xEA},
    {0x5490, 0x1D}, {0x5580, 0x02}, {0x5583, 0x40}, {0x5584, 0x10}, {0x5589, 0x10}, {0x558A, 0x00}, {0x558B, 0xF8},
    {0x5587, 0x00}, {0x5588, 0x01}};
// Goes to 0x5800 through 0x583D, 62 registers, on a camera with neither specific calibration nor a
// stored shading list. The calibrated path in RestoreSettings fills the same range with one burst.
constexpr uint8_t kDefaultShading[62] = {
    0x23, 0x14, 0x0F, 0x0F, 0x12, 0x26, 0x0C, 0x08, 0x05, 0x05, 0x08, 0x0D, 0x08, 0x03, 0x00, 0x00,
    0x03, 0x09, 0x07, 0x03, 0x00, 0x01, 0x03, 0x08, 0x0D, 0x08, 0x05, 0x06, 0x08, 0x0E, 0x29, 0x17,
    0x11, 0x11, 0x15, 0x28, 0x46, 0x26, 0x08, 0x26, 0x64, 0x26, 0x24, 0x22, 0x24, 0x24, 0x06, 0x22,
    0x40, 0x42, 0x24, 0x26, 0x24, 0x22, 0x22, 0x26, 0x44, 0x24, 0x26, 0x28, 0x42, 0xCE};
constexpr uint16_t kBaseTail[][2] = {{0x5025, 0x00}, {0x3A0F, 0x30}, {0x3A10, 0x28}, {0x3A1B, 0x30},
                                     {0x3A1E, 0x26}, {0x3A11, 0x60}, {0x3A1F, 0x14}, {0x3008, 0x02},
                                     {0x503D, 0x00}, {0x3031, 0x00}, {0x4033, 0xD9}};

// Eleven bytes for 0x5381 through 0x538B, sent by SetCMXMode after it has written 0x5380 itself.
// The last two bytes, for 0x538A and 0x538B, are the same in both tables.
constexpr uint8_t kCmxUv[11] = {0x30, 0x74, 0x18, 0x18, 0x78, 0xD8, 0xA8, 0x98, 0x10, 0x01, 0x98};
constexpr uint8_t kCmxWhite[11] = {0x1E, 0x5B, 0x08, 0x0A, 0x7E, 0x88, 0x7C, 0x6C, 0x10, 0x01, 0x98};

constexpr const char16_t* kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\QztCamera";

// Translates a light mode to the number under which the calibration tables file it. It must be
// applied exactly once: 13 becomes 4, but a second pass would turn that 4 into 18.
int32_t LightMapped(int32_t light) {
  if (light == 4 || light == 18) return 18;
  if (light == 7) return 1;
  if (light == 10) return 2;
  if (light == 13) return 4;
  return light;
}

// Returns 1 to 4 when the registry holds a valid choice, and 0 for a missing key, a wrong type or
// size, or a value of 5 or more. CalcAndSetExposeDelay maps 1 to 4 to fixed timeouts and takes 0
// as "use the computed delay".
uint32_t ReadExtraTimeout() {
  platform::registry::Key key;
  if (platform::registry::Key::Open(platform::registry::Hive::LocalMachine, kServiceKey, key) !=
      platform::registry::ERROR_SUCCESS)
    return 0;
  uint32_t value = 0, type = 0, size = sizeof value;
  if (key.GetValue(u"ExtraTimeout", platform::registry::RRF_RT_REG_DWORD, &type, &value, &size) !=
          platform::registry::ERROR_SUCCESS ||
      size != sizeof value)
    return 0;
  return value < 5 ? value : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object and bring-up.

CCamOV5640_2::CCamOV5640_2() {
  // The clock is read once, so the parameter, read, light and frame stamps set here start out
  // equal instead of a few nanoseconds apart.
  const int64_t now = Clock().NowNs();
  m_tParamTime[0] = now;
  m_tParamTime[1] = now;
  m_tReadStart = m_tReadEnd = now;
  m_tLightOn[0].time = m_tLightOn[1].time = now;
  m_grabTimes.stamp[0] = m_copyTimes.stamp[0] = now;
  // RestoreSettings compares the whole request, camera number included, so the slot for the second
  // camera has to carry number 2 before it can match.
  m_lastRestore[1].nCamera = 2;
}

// The frame thread is given a pointer to this object, so it has to be joined before the members
// are destroyed.
CCamOV5640_2::~CCamOV5640_2() { StopFrameThread(); }

int32_t CCamOV5640_2::ReadInstalledLights(uint32_t* mask) {
  *mask = 0;
  return reader_->ReadDeviceParam(10, mask);
}

// Fetches the device's interfaces, loads the tables, resets the sensors, starts the FIFO and
// creates the frame thread in its paused state. A record must have at least 11 bytes: the type in
// bytes 0 to 3, the enumerate-only flag in byte 9 and the init flag in byte 10. Without a record
// the type is 0 and the full bring-up runs. The device lock is held from the parameter parsing to
// the end.
int32_t CCamOV5640_2::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  if (!device) return hwdeviceqzt::kBadArgument;
  reader_ = device;
  // A cast to an interface the object does not have gives null, so the three casts and the two
  // plain pointers can be tested together below.
  usb_ = dynamic_cast<hwdeviceqzt::IUsbDevice*>(device->GetUsbDevice());
  i2c_ = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  memory_ = dynamic_cast<hwdeviceqzt::IMemory*>(device->GetMemory());
  m_pPort = device->GetPort();
  m_pFirmware = device->GetFirmware();
  if (!usb_ || !i2c_ || !memory_ || !m_pPort || !m_pFirmware) return hwdeviceqzt::kNoInterface;
  lock_ = usb_->GetLock();
  if (!lock_) return hwdeviceqzt::kNoDeviceLock;
  {
    // The mutex is recursive, which this class depends on: SensorReset, SetVideoMode and the
    // register methods called from here take the same lock again on the same thread.
    Guard guard(*lock_);
    CiLog("CCamOV5640_2::Initialize: START, parameters ok");
    int32_t type = 0;
    uint8_t onlyEnumerate = 0;
    if (record) {
      // Copied byte by byte because the record is a plain byte pointer with no promise of
      // alignment for a 32-bit read.
      std::memcpy(&type, record, 4);
      onlyEnumerate = record[9];
      initFlag_ = record[10];
    }
    m_nDeviceType = type;
    // Type 30 is the one type treated as having two cameras; the per-camera loops in this class
    // run up to this count.
    m_nCameraCount = type == 30 ? 2 : 1;
    std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
    m_nFreqDivider = 0;
    m_pCancelFlag = nullptr;
    // These zeros defeat the "already set" shortcuts during bring-up. With mode 0 noted,
    // SetVideoMode(7) does its work; with mode 0 in the last request, RestoreSettings does not
    // return early; and with focus 0, ovSetManualFocus sends the first nonzero position.
    m_nVideoMode[0] = m_nVideoMode[1] = 0;
    m_lastRestore[0].nVideoMode = m_lastRestore[1].nVideoMode = 0;
    m_nFocus[0] = m_nFocus[1] = 0;
    // The variant picks the clock byte for 0x3035: SetupDefaultPLLRAW looks for 2, SetupMode26 and
    // SetupMode27 look for 4, and other values take the respective default.
    m_nHwVariant = 0;
    usb_->GetParam(6, &m_nHwVariant);
    int32_t r = CCamVideoChip::LoadSettings();
    if (r != 0) return r;
    // The bring-up goes on whatever this finds. Later code asks Calibrated() and picks its
    // register tables from the answer.
    CCamVideoChip::LoadSpecificCalibration();
    r = LoadSettings();
    if (r != 0) return r;
    uint32_t mask = 0;
    r = ReadInstalledLights(&mask);
    if (r != 0) return r;
    m_nIrFocusDelta[0] = m_nIrFocusDelta[1] = 0;
    // Works out how far the infrared focus lies from the white focus, using the first table entry
    // of kind 1 and of kind 2 for each camera. White at 100 and infrared at 130 give a delta of
    // 30. If either entry is missing the delta stays 0.
    if (mask & 0x22) {
      for (uint8_t camera = 1; camera <= 2; ++camera) {
        const FocusEntry *white = nullptr, *infrared = nullptr;
        for (uint32_t i = 0; i < m_nFocusCount; ++i) {
          const FocusEntry& e = m_focusTable[i];
          if (e.nCamera != camera) continue;
          if (e.nKind == 1 && !white) white = &e;
          if (e.nKind == 2 && !infrared) infrared = &e;
        }
        if (white && infrared) m_nIrFocusDelta[camera - 1] = infrared->nPosition - white->nPosition;
      }
    }
    // Has to follow the loading above: the reset takes its focus position from m_focusTable and
    // its first exposure and gains from the settings rows.
    r = SensorReset();
    if (r != 0) return r;
    // The FIFO is cycled in a fixed order, stop, abort, start, and each step runs only if the one
    // before succeeded. The first error is what the caller gets.
    r = StopFifo();
    if (r == 0) r = AbortRead();
    if (r == 0) r = StartFifo();
    if (r != 0) return r;
    // Read before the two calls below because CalcAndSetExposeDelay chooses the timeout from it.
    // Passing 0 rows gives a delay of two whole frames. The delay is one shared value, so with two
    // cameras the second call decides it.
    m_nExtraTimeout = ReadExtraTimeout();
    CalcAndSetExposeDelay(kCamera1, 0);
    if (m_nCameraCount == 2) CalcAndSetExposeDelay(kCamera2, 0);
    EOFCommand(false);
    // An enumerate-only start and the two-camera type 30 get no frame thread.
    if (onlyEnumerate == 0 && type != 30) {
      {
        // The pause request is set before the thread exists, so a new thread finds it already
        // standing. On a repeated Initialize the existing thread is kept and receives the same
        // request.
        std::lock_guard<std::mutex> t(m_threadMutex);
        m_bPauseRequest = 1;
        m_bThreadWaiting = 1;
        m_bStopRequest = 0;
      }
      m_bPlaying = 0;
      if (!m_frameThread) {
        try {
          // Set ahead of the construction because the new thread may run before make_unique
          // returns; the handler below takes it back if the thread could not be created.
          m_bThreadStarted = 1;
          m_frameThread = std::make_unique<std::thread>(OvFrameThread, this);
        } catch (const std::exception& e) {
          // Answered as an error code, not passed on as the exception: the
          // reader device checks the answer and fails its own bring-up, and
          // no exception crosses the library's command interface.
          m_bThreadStarted = 0;
          CiLog("CCamOV5640_2::Initialize: ERROR - the frame thread cannot start: {}", e.what());
          return hwdeviceqzt::kFailure;
        }
      }
      m_bThreadAllowed = (type == 30 || type == 32 || type == 34 || type == 57 || type == 58) ? 0 : 1;
      m_bThreadStarted = 1;
      std::lock_guard<std::mutex> f(m_frameMutex);
      m_bFrameReady = 0;
    }
  }
  return 0;
}

// Brings the cameras to a known state in full-size raw mode with white light. Initialize must have
// set lock_ and loaded the tables. It returns an error for a camera that takes no write or for
// missing focus firmware, and 0 otherwise.
int32_t CCamOV5640_2::SensorReset() {
  CiLog("CCamOV5640_2::SensorReset: Start");
  m_nLastGrabResult = 0;
  // Marks the matrix as mode 1 so that SetCMXMode(device, 0) inside ovBaseConfig is not skipped as
  // already set; the reset sensor has lost whatever was loaded before.
  m_nCmxMode[0] = m_nCmxMode[1] = 1;
  Guard guard(*lock_);
  for (uint8_t camera = 1; camera <= m_nCameraCount; ++camera) {
    const uint16_t device = DeviceOf(camera);
    const uint32_t before = m_writesOk[camera - 1];
    const int32_t base = ovBaseConfig(device);
    // A camera that took none of the base configuration's writes is not
    // there: the bring-up stops with an error rather than go on writing to
    // nothing and report success.
    if (m_writesOk[camera - 1] == before) {
      CiLog("CCamOV5640_2::SensorReset: ERROR - camera {} answers no write, nRes = {:x}", camera, base);
      return base != 0 ? base : hwdeviceqzt::kFailure;
    }
    const int32_t firmware = ovLoadAfFirmware(device);
    // Without its installed focus firmware the camera cannot focus: the
    // bring-up stops and says so instead of running a camera out of focus.
    if (firmware == hwdeviceqzt::kNoInterface) return firmware;
    ovSetAutoFocus(device, 0);
    // The start position is found in three stages: 150 in general, then 100 or 75 for certain
    // device types on camera 1, then the first stored entry of kind 1 for this camera, which
    // overrides both. Type 21 without a stored entry starts at 75.
    uint16_t position = 150;
    if (camera == 1) {
      switch (m_nDeviceType) {
        case 32: case 34: case 53: case 54: case 57: case 58: case 67: case 68: position = 100; break;
        case 21: position = 75; break;
        default: break;
      }
    }
    for (uint32_t i = 0; i < m_nFocusCount; ++i)
      if (m_focusTable[i].nCamera == camera && m_focusTable[i].nKind == 1) {
        position = m_focusTable[i].nPosition;
        break;
      }
    ovSetManualFocus(device, position);
  }
  cxGPIFLoad(0);
  // Preset 5 is the one SetVideoMode also loads when it returns from modes 26 and 27 to the raw
  // modes. It must be fetched before cxMIPIConfig, which sends its contents.
  korvane::GetSensorInterfacePreset(5, &m_interfacePreset);
  cxMIPIConfig(m_interfacePreset);
  // Each stage is finished on both cameras before the next begins: power down, default clocks,
  // video mode, power up.
  for (uint8_t camera = 1; camera <= m_nCameraCount; ++camera) ovPowerDown(DeviceOf(camera));
  for (uint8_t camera = 1; camera <= m_nCameraCount; ++camera) SetupDefaultPLLRAW(DeviceOf(camera));
  // SetupDefaultPLLRAW has just cleared m_bJpegRegisterSet, so this takes the raw branch and does
  // not load the default clocks a second time.
  SetVideoMode(7);
  for (uint8_t camera = 1; camera <= m_nCameraCount; ++camera) ovPowerUp(DeviceOf(camera));
  Clock().SleepMs(50);
  // 0x3503 and 0x3406 switch exposure, gain and white balance to manual control. Without them the
  // sensor's own automatics would overrule the values RestoreSettings writes next.
  const uint16_t manual[][2] = {{0x3503, 0x03}, {0x3406, 0x01}, {0x350A, 0x00}, {0x350B, 0x08}, {0x4002, 0xC5}};
  for (const auto& w : manual)
    for (uint8_t camera = 1; camera <= m_nCameraCount; ++camera)
      Write(DeviceOf(camera), w[0], static_cast<uint8_t>(w[1]));
  // Mode 7, light mode 1, gain step 1. The last number is the camera, and each camera has rows of
  // its own in the settings table.
  RestoreSettings(RestoreRequest{7, 1, 1, 1});
  if (m_nCameraCount == 2) RestoreSettings(RestoreRequest{7, 1, 1, 2});
  CiLog("CCamOV5640_2::SensorReset: END, nRes = {:x}", 0);
  return 0;
}

int32_t CCamOV5640_2::Uninitialize() {
  StopFrameThread();
  return 0;
}

// Ends the frame thread and waits for it. Uninitialize and the destructor both call it; a second
// call finds no thread and only repeats the stop request.
void CCamOV5640_2::StopFrameThread() {
  {
    // Both flags change under the mutex, so a thread cannot test them and then go to sleep between
    // the change and the notification. The pause is withdrawn together with the stop request, so a
    // paused thread has nothing left to wait for.
    std::lock_guard<std::mutex> t(m_threadMutex);
    m_bPauseRequest = 0;
    m_bStopRequest = 1;
  }
  m_pauseCond.notify_all();
  // The join waits until the thread has left its loop, so no fixed grace
  // period is slept. Called on the frame thread itself, the stop request
  // stands and the thread ends at its next wait; joining would only raise
  // the runtime's deadlock error.
  if (m_frameThread && m_frameThread->joinable()) {
    if (m_frameThread->get_id() == std::this_thread::get_id()) return;
    m_frameThread->join();
  }
  m_frameThread.reset();
}

// Reads the two-byte identity from 0x300A, high byte first: 0x56 and 0x40 give 0x5640. The second
// pointer is required with two cameras; with one camera it may be null and is otherwise set to 0.
// If the first camera's read fails, the second is not asked and its output is left as it was.
int32_t CCamOV5640_2::GetVersion(uint32_t* version1, uint32_t* version2) {
  if (!version1 || (m_nCameraCount == 2 && !version2)) return hwdeviceqzt::kBadArgument;
  if (!lock_ || !i2c_) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  uint8_t bytes[2] = {};
  int32_t r = i2c_->ReadReg(kCamera1, 0x300A, bytes, 2);
  *version1 = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  if (m_nCameraCount == 2) {
    if (r == 0) {
      uint8_t second[2] = {};
      r = i2c_->ReadReg(kCamera2, 0x300A, second, 2);
      *version2 = static_cast<uint32_t>(second[0] << 8 | second[1]);
    }
  } else if (version2) {
    *version2 = 0;
  }
  return r;
}

// The sensor's registers are 8 bits wide, so the high byte of the result is 0. The read goes to
// the active camera.
int32_t CCamOV5640_2::ReadReg(uint16_t reg, uint16_t* value) {
  if (!value) return hwdeviceqzt::kBadArgument;
  *value = 0;
  uint8_t byte = 0;
  const int32_t r = ovReadReg(DeviceOf(m_nActiveCamera), reg, &byte);
  *value = byte;
  return r;
}

// Just the low byte of the value is sent: 0x1234 writes 0x34.
int32_t CCamOV5640_2::WriteReg(uint16_t reg, uint16_t value) {
  if (!lock_) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  return Write(DeviceOf(m_nActiveCamera), reg, static_cast<uint8_t>(value));
}

int32_t CCamOV5640_2::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!bad || !consecutive || !divider) return hwdeviceqzt::kBadArgument;
  *bad = static_cast<uint32_t>(m_nTotalBadFrames.load());
  *consecutive = m_nSimBadFrames;
  *divider = m_nFreqDivider;
  return 0;
}

// Uses 0 and 2 answer mode 29 and use 1 answers mode 7. For other uses the output is left
// untouched and the result is still 0, so callers should set it beforehand.
int32_t CCamOV5640_2::GetVideoModeFor(int32_t use, int32_t* mode) {
  if (mode) {
    if (use == 0 || use == 2) *mode = 29;
    if (use == 1) *mode = 7;
  }
  return 0;
}

// What is returned is the number of cameras, 1 or 2, not a yes-or-no flag.
int32_t CCamOV5640_2::GetReadyFlag(uint8_t* count) {
  if (!count) return hwdeviceqzt::kBadArgument;
  *count = m_nCameraCount;
  return 0;
}

// Keeps the caller's pointer, so the flag byte must outlive its use here. The condition handed
// back is a member of this object and is valid only as long as the object is. Initialize clears
// the flag pointer, so binding belongs after it.
int32_t CCamOV5640_2::BindFullVideoSensor(void* abortFlag, void** frameCondition) {
  m_pCancelFlag = static_cast<uint8_t*>(abortFlag);
  if (frameCondition) *frameCondition = &m_frameWait;
  return 0;
}

int32_t CCamOV5640_2::SetWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Before Initialize there is no device lock to take, and the values are stored directly.
  if (lock_) {
    Guard guard(*lock_);
    m_window[0] = x, m_window[1] = y, m_window[2] = width, m_window[3] = height;
  } else {
    m_window[0] = x, m_window[1] = y, m_window[2] = width, m_window[3] = height;
  }
  return 0;
}

// Gives the last value the sensor accepted for a shadowed register without any bus traffic. A
// register outside kShadowed gives 0, which cannot be told from a real zero.
uint8_t CCamOV5640_2::Shadow(uint16_t device, uint16_t reg) const {
  const int slot = ShadowSlot(reg);
  return slot < 0 ? 0 : m_regShadow[CameraIndex(device)][slot].load();
}

// ---------------------------------------------------------------------------
// Register layer.

int32_t CCamOV5640_2::ovWriteReg(uint16_t device, uint16_t reg, const uint8_t* data, int32_t length) {
  if (!i2c_ || !lock_ || !data || length <= 0) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  const int32_t r = i2c_->WriteReg(device, reg, data, static_cast<uint32_t>(length));
  if (r == 0) {
    const int c = CameraIndex(device);
    ++m_writesOk[c];
    // The first byte alone is noted, under the start address. A shadowed register written as a
    // later byte of a block would leave its shadow stale, so such registers are to be written by
    // their own address.
    if (const int slot = ShadowSlot(reg); slot >= 0) m_regShadow[c][slot] = data[0];
    if (const int slot = IspSlot(reg); slot >= 0) m_ispCtrl[c][slot] = data[0];
  }
  return r;
}

int32_t CCamOV5640_2::ovReadReg(uint16_t device, uint16_t reg, uint8_t* value) {
  if (!i2c_ || !lock_ || !value) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  *value = 0;
  return i2c_->ReadReg(device, reg, value, 1);
}

// Goes on after a failed write and combines the results with OR. Zero means the whole list was
// taken; a nonzero result may be a mixture of several codes and is good for a failure test, not
// for identifying the error.
int32_t CCamOV5640_2::WriteList(uint16_t device, const uint16_t (*list)[2], size_t count) {
  int32_t r = 0;
  for (size_t i = 0; i < count; ++i) r |= Write(device, list[i][0], static_cast<uint8_t>(list[i][1]));
  return r;
}

// Sends a long register block as one USB command: 0x29, the device address high byte first, then
// the buffer, whose own first two bytes are the register address. The 64-byte shading burst thus
// becomes a 67-byte command. This path bypasses ovWriteReg, so neither the shadows nor the write
// counter learn of it.
int32_t CCamOV5640_2::WriteI2CBig(uint16_t device, const uint8_t* buffer, uint32_t length) {
  if (!usb_ || !lock_) return hwdeviceqzt::kBadArgument;
  if (!buffer || length < 2) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  std::vector<uint8_t> command(length + 3);
  command[0] = 0x29;
  command[1] = static_cast<uint8_t>(device >> 8);
  command[2] = static_cast<uint8_t>(device);
  std::memcpy(command.data() + 3, buffer, length);
  return usb_->SendCommand(command.data(), static_cast<uint32_t>(command.size()), nullptr, 0);
}

// Sends the full start-up configuration, choosing between the calibrated and plain lists at the
// places where they differ. The lists depend on their order, since later ones overwrite registers
// set by earlier ones.
int32_t CCamOV5640_2::ovBaseConfig(uint16_t device) {
  CiLog("CCamOV5640_2::ovBaseConfig: START");
  Guard guard(*lock_);
  const bool calibrated = Calibrated();
  int32_t r = WriteList(device, kBaseClocks, std::size(kBaseClocks));
  r |= WriteList(device, kBaseTiming, std::size(kBaseTiming));
  r |= calibrated ? WriteList(device, kBaseCalibrated1, std::size(kBaseCalibrated1))
                  : WriteList(device, kBasePlain1, std::size(kBasePlain1));
  r |= WriteList(device, kBaseOutputA, std::size(kBaseOutputA));
  // In test mode 0x4407 holds the value that TestMode wrote. The normal value is only noted then,
  // and TestMode writes it back when it is switched off.
  if (!m_bTestMode) r |= Write(device, 0x4407, 0x04);
  m_nJpegQuality = 4;
  r |= WriteList(device, kBaseOutputB, std::size(kBaseOutputB));
  r |= calibrated ? WriteList(device, kBaseCalibrated2, std::size(kBaseCalibrated2))
                  : WriteList(device, kBasePlain2, std::size(kBasePlain2));
  r |= WriteList(device, kBaseWhite, std::size(kBaseWhite));
  if (!calibrated) {
    r |= SetCMXMode(device, 0);
    r |= Write(device, 0x538A, 0x01);
    r |= Write(device, 0x538B, 0x98);
  }
  r |= WriteList(device, kBaseSharpGamma, std::size(kBaseSharpGamma));
  if (!calibrated) {
    uint32_t statusWord = 0;
    const int32_t s = reader_ ? reader_->ReadDeviceParam(33, &statusWord) : hwdeviceqzt::kBadArgument;
    // A failed status read or an earlier failed write ends the configuration at this point, before
    // the shading values and the tail list.
    if (s != 0 || r != 0) return r | s;
    uint8_t status[4];
    std::memcpy(status, &statusWord, 4);
    // The status holds a presence mark in byte 0, the number of entries in bytes 1 and 2 with the
    // low byte first, and format flags in byte 3: bit 0 for 16-bit values, bit 1 for 16-bit
    // addresses.
    if (status[0] == 1) {
      uint8_t list[512];
      std::memset(list, 0, sizeof list);
      const int32_t d = reader_->ReadDeviceParam(34, list);
      if (d != 0) return d;
      const uint32_t count = static_cast<uint32_t>(status[1] | status[2] << 8);
      const bool wideValue = status[3] & 1, wideAddress = status[3] & 2;
      // Length of the stored list in bytes. For 62 entries it is 124 with short addresses and
      // values, and 186 with wide addresses, matching steps of 2 and 3 bytes. It is cut to the
      // 512-byte buffer, so 256 short entries or 170 with wide addresses can be used.
      uint32_t total = 2 * count;
      if (wideValue) total += total / 2;
      if (wideAddress) total += total / 2;
      const uint32_t end = std::min<uint32_t>(total, sizeof list);
      const uint32_t step = (wideAddress ? 2u : 1u) + (wideValue ? 2u : 1u);
      // The walk stops after `count` entries as well as at the length: with
      // both flags set the length rule gives 4.5 bytes an entry, which would
      // write a register taken from bytes past the stored list.
      uint32_t at = 0;
      for (uint32_t k = 0; k < count && at + step <= end; ++k, at += step) {
        const uint8_t* e = list + at;
        const uint16_t reg = wideAddress ? static_cast<uint16_t>(e[0] << 8 | e[1]) : e[0];
        // A wide value is stored high byte first and its low byte is used. With both flags set,
        // the entry 58 00 00 23 writes 0x23 to 0x5800.
        const uint8_t value = e[(wideAddress ? 2 : 1) + (wideValue ? 1 : 0)];
        r |= Write(device, reg, value);
      }
    } else {
      for (uint16_t i = 0; i < 62; ++i) r |= Write(device, static_cast<uint16_t>(0x5800 + i), kDefaultShading[i]);
    }
  }
  r |= WriteList(device, kBaseTail, std::size(kBaseTail));
  return r;
}

// Downloads the focus firmware into the sensor in 256-byte blocks. kNoInterface means that the
// image could not be loaded or has the wrong size, and it is returned before any write;
// SensorReset stops on that code alone.
int32_t CCamOV5640_2::ovLoadAfFirmware(uint16_t device) {
  std::vector<uint8_t> image;
  const int32_t load = hwdeviceqzt::LoadFirmwareImage(kAfFirmwareName, image);
  if (load != 0 || image.size() != kAfFirmwareBytes) {
    CiLog("CCamOV5640_2::ovLoadAfFirmware: ERROR - the focus firmware {} is {}, not sent", kAfFirmwareName,
          load == hwdeviceqzt::kFirmwareMismatch || load == 0 ? "damaged" : "missing");
    return hwdeviceqzt::kNoInterface;
  }
  Guard guard(*lock_);
  // 0x3000 holds the focus controller in reset while its program memory is filled, and the last
  // write of this method releases it. The download has to stay between the two.
  int32_t r = Write(device, 0x3000, 0x20);
  // The loop count is fixed, so kAfFirmwareBytes must lie from 3840 to 4096. A smaller size would
  // make the subtraction below wrap around, and a larger one would leave the end of the image
  // unsent.
  for (uint32_t block = 0; block < 16; ++block) {
    const uint32_t at = block * 256;
    const uint32_t n = std::min<uint32_t>(256, kAfFirmwareBytes - at);
    uint8_t buffer[258];
    // The blocks start at 0x8000, so the last one goes to 0x8F00. The address travels high byte
    // first in front of the data, as WriteI2CBig expects.
    const uint16_t address = static_cast<uint16_t>(0x8000 + at);
    buffer[0] = static_cast<uint8_t>(address >> 8);
    buffer[1] = static_cast<uint8_t>(address);
    std::memcpy(buffer + 2, image.data() + at, n);
    r |= WriteI2CBig(device, buffer, n + 2);
  }
  // The command and acknowledge registers at 0x3022 and 0x3023 are cleared with their neighbours
  // before the controller starts, so that it does not find a leftover command.
  for (uint16_t reg = 0x3022; reg <= 0x3028; ++reg) r |= Write(device, reg, 0x00);
  r |= Write(device, 0x3029, 0x7F);
  r |= Write(device, 0x3000, 0x00);
  return r;
}

// Speaks the focus firmware's handshake: set 0x3023 to 1, put the command in 0x3022, then wait for
// the firmware to clear 0x3023. The wait ends after 50 tries of 10 ms, about half a second, and
// running out of time is not reported; the result covers the two writes.
int32_t CCamOV5640_2::ovSetAutoFocus(uint16_t device, uint8_t on) {
  Guard guard(*lock_);
  int32_t r = Write(device, 0x3023, 0x01);
  r |= Write(device, 0x3022, on == 1 ? 0x04 : 0x06);
  for (int i = 0; i < 50; ++i) {
    uint8_t v = 0xFF;
    // The read's result is tested as well as its value, because ovReadReg sets the output to 0
    // before reading and a failed read would otherwise look like an acknowledgement.
    if (ovReadReg(device, 0x3023, &v) == 0 && v == 0) break;
    Clock().SleepMs(10);
  }
  m_bAutoFocus[CameraIndex(device)] = on;
  return r;
}

// Moves the lens to a position and waits up to about 100 ms for the firmware to acknowledge. The
// low byte alone is sent, so positions belong in 0 to 255; 150 goes out as 0x96. A position equal
// to the noted one is skipped.
int32_t CCamOV5640_2::ovSetManualFocus(uint16_t device, uint16_t position) {
  const int c = CameraIndex(device);
  if (position == m_nFocus[c]) return 0;
  int32_t r;
  {
    Guard guard(*lock_);
    // The position must be in 0x3027 and 0x3028 before the command is written to 0x3022, because
    // the command makes the firmware read it. This method's own lock is released before the
    // polling, and each read takes it anew.
    r = Write(device, 0x3027, 0x00);
    r |= Write(device, 0x3028, static_cast<uint8_t>(position));
    r |= Write(device, 0x3023, 0x01);
    r |= Write(device, 0x3022, 0x1A);
  }
  for (int i = 0; i < 50; ++i) {
    uint8_t v = 0xFF;
    if (ovReadReg(device, 0x3023, &v) == 0 && v == 0) break;
    Clock().SleepMs(2);
  }
  m_nFocus[c] = position;
  return r;
}

int32_t CCamOV5640_2::ovPowerDown(uint16_t device) { return Write(device, 0x3008, 0x40); }

// 0x4740 is set first, while the sensor is still powered down; the write to 0x3008 then clears the
// power-down bit.
int32_t CCamOV5640_2::ovPowerUp(uint16_t device) {
  int32_t r = Write(device, 0x4740, 0x21);
  return r | Write(device, 0x3008, 0x02);
}

// Loads clocks and geometry for full-size raw output, and on top of them the JPEG output registers
// if m_bJpegMode is set. SetVideoMode needs it when leaving modes 26 and 27, which bring clock
// settings of their own.
int32_t CCamOV5640_2::SetupDefaultPLLRAW(uint16_t device) {
  CiLog("CCamOV5640_2::SetupDefaultPLLRAW: Start");
  Guard guard(*lock_);
  const uint8_t divider = m_nFreqDivider;
  const bool jpeg = m_bJpegMode;
  // On hardware variant 2 the upper half of 0x3035 becomes 2 instead of 1, which halves the pixel
  // clock. In JPEG mode that happens only with frequency divider 2 or 3.
  const bool slow = (!jpeg || divider == 2 || divider == 3) && m_nHwVariant == 2;
  int32_t r = 0;
  const uint16_t head[][2] = {{0x3103, 0x11}, {0x3008, 0x42}, {0x3103, 0x03}, {0x3034, 0x18},
                              {0x3035, static_cast<uint16_t>(slow ? 0x21 : 0x11)}, {0x3036, 0x54},
                              {0x3037, 0x13}, {0x3108, 0x01}};
  r |= WriteList(device, head, std::size(head));
  r |= JpegControl(device, 0);
  // With divider 1 or 3 the line length becomes 0x0E1C, 3612 clocks, instead of 0x0B1C, 2844, so a
  // row takes longer at the same clock.
  const uint16_t body[][2] = {
      {0x3814, 0x11}, {0x3815, 0x11}, {0x3800, 0x00}, {0x3801, 0x00}, {0x3802, 0x00}, {0x3803, 0x00},
      {0x3804, 0x0A}, {0x3805, 0x3F}, {0x3806, 0x07}, {0x3807, 0x9F}, {0x3808, 0x0A}, {0x3809, 0x20},
      {0x380A, 0x07}, {0x380B, 0x98}, {0x380C, static_cast<uint16_t>(divider == 1 || divider == 3 ? 0x0E : 0x0B)},
      {0x380D, 0x1C}, {0x380E, 0x07}, {0x380F, 0xB0}, {0x3810, 0x00}, {0x3811, 0x0C}, {0x3812, 0x00},
      {0x3813, 0x04}, {0x3618, 0x04}, {0x3612, 0x2B}, {0x3708, 0x64}, {0x3709, 0x12}, {0x370C, 0x00},
      {0x3A02, 0x07}, {0x3A03, 0xB0}, {0x3A08, 0x01}, {0x3A09, 0x27}, {0x3A0A, 0x00}, {0x3A0B, 0xF6},
      {0x3A0E, 0x06}, {0x3A0D, 0x08}, {0x3A14, 0x07}, {0x3A15, 0xB0}, {0x300E, 0x45}, {0x302E, 0x08},
      {0x4300, 0x00}, {0x501F, 0x05}, {0x440E, 0x00}, {0x4827, 0x16}, {0x3824, 0x01}, {0x5001, 0x83},
      {0x4800, 0x34}, {0x3008, 0x02}};
  r |= WriteList(device, body, std::size(body));
  // Has to come after the raw list, since it overwrites several of its registers, 0x4300, 0x501F
  // and 0x3824 among them.
  if (jpeg) {
    r |= Write(device, 0x3002, 0x00);
    r |= Write(device, 0x3006, 0xFF);
    r |= JpegControl(device, 1);
    const uint16_t tail[][2] = {{0x4300, 0x30}, {0x501F, 0x00}, {0x4713, 0x02}, {0x460C, 0x22},
                                {0x3824, 0x04}, {0x460B, 0x35}, {0x3008, 0x02}};
    r |= WriteList(device, tail, std::size(tail));
  }
  m_bJpegRegisterSet = 0;
  CiLog("CCamOV5640_2::SetupDefaultPLLRAW: End, nRes = {:x}", r);
  return r;
}

// Loads one of the two fixed colour matrices: mode 1 takes kCmxUv, other values take kCmxWhite.
// The noted mode saves twelve writes when nothing changes, which is why SensorReset must reset it.
int32_t CCamOV5640_2::SetCMXMode(uint16_t device, uint8_t mode) {
  const int c = CameraIndex(device);
  if (mode == m_nCmxMode[c]) {
    CiLog("CCamOV5640_2::SetCMXMode: mode {} is set already", mode);
    return 0;
  }
  Guard guard(*lock_);
  int32_t r = Write(device, 0x5380, 0x00);
  const uint8_t* values = mode == 1 ? kCmxUv : kCmxWhite;
  for (uint16_t i = 0; i < 11; ++i) r |= Write(device, static_cast<uint16_t>(0x5381 + i), values[i]);
  m_nCmxMode[c] = mode;
  return r;
}

// Bit 0 of the mode flips vertically and bit 1 horizontally, starting from the shadowed registers.
// In JPEG output the vertical bits have the opposite sense: mode 1 turns 0x40 in 0x3820 into 0x46
// for raw output but leaves it at 0x40 for JPEG. Call it after the JPEG bit in 0x3821 has been
// settled, or the wrong sense is used. Modes outside 0 to 3 write the old values back.
int32_t CCamOV5640_2::SetFlip(uint16_t device, int32_t mode) {
  const int c = CameraIndex(device);
  const uint8_t v = m_regShadow[c][ShadowSlot(0x3820)], h = m_regShadow[c][ShadowSlot(0x3821)];
  const bool jpeg = h & 0x20;
  const bool vBits = (v & 0x06) == 0x06, vClear = (v & 0x06) == 0;
  int32_t current = (h & 0x06) == 0x06 ? 2 : 0;
  if ((!jpeg && vBits) || (jpeg && vClear)) current |= 1;
  if (mode == current) return 0;
  uint8_t v2 = v, h2 = h;
  if (mode >= 0 && mode <= 3) {
    h2 = (mode & 2) ? static_cast<uint8_t>(h | 0x06) : static_cast<uint8_t>(h & ~0x06);
    const bool setV = jpeg ? (mode == 0 || mode == 2) : (mode == 1 || mode == 3);
    v2 = setV ? static_cast<uint8_t>(v | 0x06) : static_cast<uint8_t>(v & ~0x06);
  }
  int32_t r = Write(device, 0x3820, v2);
  return r | Write(device, 0x3821, h2);
}

// Changes bit 0x20 of 0x3821 and keeps the others, so the horizontal flip bits survive a mode
// change. Nothing is written when the shadow already shows the wanted state.
int32_t CCamOV5640_2::JpegControl(uint16_t device, uint8_t on) {
  const uint8_t h = m_regShadow[CameraIndex(device)][ShadowSlot(0x3821)];
  const uint8_t bit = (h & 0x20) ? 1 : 0;
  if (on == bit) return 0;
  return Write(device, 0x3821, on == 1 ? static_cast<uint8_t>(h | 0x20) : static_cast<uint8_t>(h & ~0x20));
}

// Switching off writes back m_nJpegQuality, which the mode setups and RestoreSettings keep up to
// date even while the test mode stops them from writing 0x4407.
int32_t CCamOV5640_2::TestMode(uint16_t device, uint8_t on) {
  Guard guard(*lock_);
  if (on == 1) {
    int32_t r = Write(device, 0x503D, 0x82);
    return r | Write(device, 0x4407, 0x07);
  }
  int32_t r = Write(device, 0x503D, 0x00);
  return r | Write(device, 0x4407, m_nJpegQuality);
}

int32_t CCamOV5640_2::SendBridge(const uint8_t* command, uint32_t length) {
  if (!usb_ || !lock_) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  return usb_->SendCommand(command, length, nullptr, 0);
}

// Loads a bus image into the USB bridge: 0 for the raw modes, 1 for modes 26 and 27. The noted
// image spares repeated loads, and with them the 200 ms wait that follows a load.
int32_t CCamOV5640_2::cxGPIFLoad(int32_t image) {
  if (!usb_ || image < 0) return hwdeviceqzt::kBadArgument;
  if (image == m_nBusWidth) {
    CiLog("CCamOV5640_2::cxGPIFLoad: nBusWidth is the same = {}", image);
    return 0;
  }
  Guard guard(*lock_);
  const uint8_t command[3] = {0x30, static_cast<uint8_t>(image), 0x00};
  const int32_t r = SendBridge(command, 3);
  Clock().SleepMs(200);
  // Kept only when the bridge took the image, so that a failed load is
  // tried again by the next call.
  if (r == 0) m_nBusWidth = image;
  CiLog("CCamOV5640_2::cxGPIFLoad: END, nRes = {:x}", r);
  return r;
}

int32_t CCamOV5640_2::cxMIPIConfig(const korvane::SensorInterfacePreset& preset) {
  if (!usb_) return hwdeviceqzt::kBadArgument;
  const auto wire = MipiConfigWire(preset);
  // The remaining bytes start at zero and all 17 are sent. After the two command bytes there is
  // room for 15, which the converted preset must not exceed.
  uint8_t command[17] = {0x28, 0x01};
  std::memcpy(command + 2, wire.data(), wire.size());
  return SendBridge(command, sizeof command);
}

int32_t CCamOV5640_2::cxMIPIWakeUp() {
  CiLog("CCamOV5640_2::cxMIPIWakeUp: Start");
  if (!usb_) return hwdeviceqzt::kBadArgument;
  const uint8_t command[2] = {0x28, 0x02};
  return SendBridge(command, 2);
}

// Counterpart of cxMIPIWakeUp. SetVideoMode puts the interface to sleep before it touches the
// sensors and wakes it once modes and flips are in place.
int32_t CCamOV5640_2::cxMIPISleep() {
  CiLog("CCamOV5640_2::cxMIPISleep: Start");
  if (!usb_) return hwdeviceqzt::kBadArgument;
  const uint8_t command[2] = {0x28, 0x03};
  return SendBridge(command, 2);
}

// ---------------------------------------------------------------------------
// Video modes.

bool CCamOV5640_2::ModeSize(int32_t mode, uint32_t* width, uint32_t* height, uint32_t* bytes) {
  uint32_t w = 0, h = 0, b = 0;
  switch (mode) {
    case 6: w = 640, h = 480, b = 307200; break;
    case 7: w = 2592, h = 1944, b = 5038848; break;
    case 48: w = 2592, h = 772, b = 2001024; break;
    case 29: w = 1296, h = 968, b = 1254528; break;
    case 26: w = 1920, h = 1080, b = 4147200; break;
    case 27: w = 2592, h = 1944, b = 10077696; break;
    default: return false;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (bytes) *bytes = b;
  return true;
}

// Adds the JPEG output registers to a raw mode, and does nothing outside JPEG mode. Its callers
// run it last because it overwrites parts of their own tail.
int32_t CCamOV5640_2::WriteModeTail(uint16_t device) {
  if (!m_bJpegMode) return 0;
  int32_t r = Write(device, 0x3002, 0x00);
  r |= Write(device, 0x3006, 0xFF);
  r |= JpegControl(device, 1);
  const uint16_t tail[][2] = {{0x4300, 0x30}, {0x501F, 0x00}, {0x4713, 0x02}, {0x460C, 0x22},
                              {0x3824, 0x04}, {0x460B, 0x35}, {0x3008, 0x02}};
  return r | WriteList(device, tail, std::size(tail));
}

namespace {

// The rows shared by the raw modes from 0x3814 to 0x302E.
struct RawColumn {
  // The modes fill this by position, so the field order is part of the contract with their
  // initializers. Pairs are high byte first: size {0x0A, 0x20, 0x07, 0x98} means 2592 by 1944.
  uint8_t bin, start[4], end[4], size[4], hts, htsLow, vts[2], offset[4], a3618, a3612, a3708, a3709, a370C, a3A02[2],
      a3A0E, a3A0D, a3A14[2];
};

}  // namespace

// Sends a column through ovWriteReg, which notes size, line length and frame length in the
// shadows. CalculateAndSaveTRow, CalcAndSetExpose and CalcAndSetExposeDelay calculate from those
// shadows.
static int32_t WriteRawColumn(CCamOV5640_2& chip, uint16_t device, const RawColumn& c) {
  const uint16_t list[][2] = {
      {0x3814, c.bin},       {0x3815, c.bin},       {0x3800, c.start[0]},  {0x3801, c.start[1]},
      {0x3802, c.start[2]},  {0x3803, c.start[3]},  {0x3804, c.end[0]},    {0x3805, c.end[1]},
      {0x3806, c.end[2]},    {0x3807, c.end[3]},    {0x3808, c.size[0]},   {0x3809, c.size[1]},
      {0x380A, c.size[2]},   {0x380B, c.size[3]},   {0x380C, c.hts},       {0x380D, c.htsLow},
      {0x380E, c.vts[0]},    {0x380F, c.vts[1]},    {0x3810, c.offset[0]}, {0x3811, c.offset[1]},
      {0x3812, c.offset[2]}, {0x3813, c.offset[3]}, {0x3618, c.a3618},     {0x3612, c.a3612},
      {0x3708, c.a3708},     {0x3709, c.a3709},     {0x370C, c.a370C},     {0x3A02, c.a3A02[0]},
      {0x3A03, c.a3A02[1]},  {0x3A08, 0x01},        {0x3A09, 0x27},        {0x3A0A, 0x00},
      {0x3A0B, 0xF6},        {0x3A0E, c.a3A0E},     {0x3A0D, c.a3A0D},     {0x3A14, c.a3A14[0]},
      {0x3A15, c.a3A14[1]},  {0x300E, 0x45},        {0x302E, 0x08}};
  int32_t r = 0;
  for (const auto& w : list) r |= chip.ovWriteReg(device, w[0], static_cast<uint8_t>(w[1]));
  return r;
}

// 640 by 480 with lines of 0x0768 and frames of 0x03D8. Like the other raw modes it leaves the
// clock registers alone and relies on SetupDefaultPLLRAW having set them.
int32_t CCamOV5640_2::SetupMode6(uint16_t device) {
  Guard guard(*lock_);
  int32_t r = JpegControl(device, 0);
  r |= WriteRawColumn(*this, device,
                      RawColumn{0x31, {0, 0, 0, 0}, {0x0A, 0x3F, 0x07, 0x9B}, {0x02, 0x80, 0x01, 0xE0}, 0x07, 0x68,
                                {0x03, 0xD8}, {0x00, 0x10, 0x00, 0x04}, 0x00, 0x29, 0x64, 0x52, 0x03, {0x03, 0xD8},
                                0x03, 0x04, {0x03, 0xD8}});
  const uint16_t tail[][2] = {{0x460C, 0x22}, {0x4827, 0x16}, {0x3824, 0x01}, {0x4300, 0x00}, {0x501F, 0x05},
                              {0x5001, 0x83}, {0x4800, 0x34}, {0x3008, 0x02}};
  r |= WriteList(device, tail, std::size(tail));
  r |= WriteModeTail(device);
  m_bJpegRegisterSet = 0;
  return r;
}

// 1296 by 968, written as 0x0510 and 0x03C8. With divider 1 outside JPEG mode the line grows from
// 0x0764 to 0x0E64 clocks, 1892 to 3684.
int32_t CCamOV5640_2::SetupMode29(uint16_t device) {
  Guard guard(*lock_);
  int32_t r = JpegControl(device, 0);
  const uint8_t hts = (m_nFreqDivider == 1 && !m_bJpegMode) ? 0x0E : 0x07;
  r |= WriteRawColumn(*this, device,
                      RawColumn{0x31, {0, 0, 0, 0}, {0x0A, 0x3F, 0x07, 0xA1}, {0x05, 0x10, 0x03, 0xC8}, hts, 0x64,
                                {0x04, 0xE4}, {0x00, 0x0C, 0x00, 0x07}, 0x00, 0x29, 0x64, 0x52, 0x03, {0x03, 0xD8},
                                0x03, 0x04, {0x03, 0xD8}});
  const uint16_t tail[][2] = {{0x460C, 0x22}, {0x4827, 0x16}, {0x3824, 0x01}, {0x4300, 0x00}, {0x501F, 0x05},
                              {0x5001, 0x83}, {0x4800, 0x34}, {0x3008, 0x02}};
  r |= WriteList(device, tail, std::size(tail));
  r |= WriteModeTail(device);
  m_bJpegRegisterSet = 0;
  return r;
}

// Shared by modes 7 and 48, which differ from each other only in output height and vertical
// offset.
static const uint16_t kFullTail[][2] = {{0x4300, 0x00}, {0x501F, 0x05}, {0x440E, 0x00}, {0x4827, 0x16},
                                        {0x3824, 0x01}, {0x5001, 0x83}, {0x4800, 0x34}, {0x3008, 0x02}};

int32_t CCamOV5640_2::SetupMode7(uint16_t device) {
  Guard guard(*lock_);
  int32_t r = JpegControl(device, 0);
  const uint8_t hts = (m_nFreqDivider == 1 || m_nFreqDivider == 3) ? 0x0E : 0x0B;
  r |= WriteRawColumn(*this, device,
                      RawColumn{0x11, {0, 0, 0, 0}, {0x0A, 0x3F, 0x07, 0x9F}, {0x0A, 0x20, 0x07, 0x98}, hts, 0x1C,
                                {0x08, 0x90}, {0x00, 0x0C, 0x00, 0x04}, 0x04, 0x2B, 0x64, 0x12, 0x00, {0x07, 0xB0},
                                0x06, 0x08, {0x07, 0xB0}});
  r |= WriteList(device, kFullTail, std::size(kFullTail));
  r |= WriteModeTail(device);
  m_bJpegRegisterSet = 0;
  return r;
}

// A band of 772 rows at full width. The vertical offset 0x0498 is 1176, so the band ends at row
// 1948, inside the 1952 rows of the sensor window.
int32_t CCamOV5640_2::SetupMode48(uint16_t device) {
  Guard guard(*lock_);
  int32_t r = JpegControl(device, 0);
  const uint8_t hts = (m_nFreqDivider == 1 || m_nFreqDivider == 3) ? 0x0E : 0x0B;
  r |= WriteRawColumn(*this, device,
                      RawColumn{0x11, {0, 0, 0, 0}, {0x0A, 0x3F, 0x07, 0x9F}, {0x0A, 0x20, 0x03, 0x04}, hts, 0x1C,
                                {0x08, 0x90}, {0x00, 0x0C, 0x04, 0x98}, 0x04, 0x2B, 0x64, 0x12, 0x00, {0x07, 0xB0},
                                0x06, 0x08, {0x07, 0xB0}});
  r |= WriteList(device, kFullTail, std::size(kFullTail));
  r |= WriteModeTail(device);
  m_bJpegRegisterSet = 0;
  return r;
}

// 1920 by 1080 with its own clock settings. The window spans columns 336 to 2287 and rows 434 to
// 1521, which is 1952 by 1088; offsets of 16 and 4 centre the picture in it. Changing the size
// means recalculating window and offsets together.
int32_t CCamOV5640_2::SetupMode26(uint16_t device) {
  Guard guard(*lock_);
  const uint16_t head[][2] = {{0x3008, 0x42}, {0x3103, 0x03}, {0x3017, 0x00}, {0x3018, 0x00}, {0x3034, 0x18},
                              {0x3035, static_cast<uint16_t>(m_nHwVariant == 4 ? 0x11 : 0x21)},
                              {0x3036, 0x54}, {0x3037, 0x13}, {0x3108, 0x01}};
  int32_t r = WriteList(device, head, std::size(head));
  r |= JpegControl(device, 0);
  const uint16_t body[][2] = {
      {0x3814, 0x11}, {0x3815, 0x11}, {0x3800, 0x01}, {0x3801, 0x50}, {0x3802, 0x01}, {0x3803, 0xB2},
      {0x3804, 0x08}, {0x3805, 0xEF}, {0x3806, 0x05}, {0x3807, 0xF1}, {0x3808, 0x07}, {0x3809, 0x80},
      {0x380A, 0x04}, {0x380B, 0x38}, {0x380C, 0x09}, {0x380D, 0xC4}, {0x380E, 0x04}, {0x380F, 0x60},
      {0x3810, 0x00}, {0x3811, 0x10}, {0x3812, 0x00}, {0x3813, 0x04}, {0x3618, 0x04}, {0x3612, 0x2B},
      {0x3708, 0x64}, {0x3709, 0x12}, {0x370C, 0x00}, {0x3A02, 0x04}, {0x3A03, 0x60}, {0x3A08, 0x01},
      {0x3A09, 0x50}, {0x3A0A, 0x01}, {0x3A0B, 0x18}, {0x3A0E, 0x03}, {0x3A0D, 0x04}, {0x3A14, 0x04},
      {0x3A15, 0x60}, {0x3002, 0x1C}, {0x3006, 0xC3}, {0x300E, 0x45}, {0x302E, 0x08}, {0x4300, 0x30},
      {0x501F, 0x00}, {0x4713, 0x03}};
  r |= WriteList(device, body, std::size(body));
  if (!m_bTestMode) r |= Write(device, 0x4407, 0x04);
  m_nJpegQuality = 4;
  const uint16_t tail[][2] = {{0x460B, 0x37}, {0x460C, 0x20}, {0x4827, 0x16}, {0x3824, 0x04},
                              {0x4800, 0x34}, {0x3008, 0x02}};
  r |= WriteList(device, tail, std::size(tail));
  // Tells SetVideoMode that this mode's own clocks are loaded, so the next raw mode first restores
  // the defaults.
  m_bJpegRegisterSet = 1;
  return r;
}

// Full size at two bytes a pixel. It sets its own clocks as mode 26 does, with 0x3035 at 0x11 for
// hardware variant 4 and 0x21 otherwise, and marks them in m_bJpegRegisterSet.
int32_t CCamOV5640_2::SetupMode27(uint16_t device) {
  Guard guard(*lock_);
  const uint16_t head[][2] = {{0x3103, 0x11}, {0x3008, 0x42}, {0x3103, 0x03}, {0x3017, 0x00}, {0x3018, 0x00},
                              {0x3034, 0x18}, {0x3035, static_cast<uint16_t>(m_nHwVariant == 4 ? 0x11 : 0x21)},
                              {0x3036, 0x54}, {0x3037, 0x13}, {0x3108, 0x01}};
  int32_t r = WriteList(device, head, std::size(head));
  r |= JpegControl(device, 0);
  r |= WriteRawColumn(*this, device,
                      RawColumn{0x11, {0, 0, 0, 0}, {0x0A, 0x3F, 0x07, 0x9F}, {0x0A, 0x20, 0x07, 0x98}, 0x0B, 0x1C,
                                {0x07, 0xB0}, {0x00, 0x10, 0x00, 0x04}, 0x04, 0x2B, 0x64, 0x12, 0x00, {0x07, 0xB0},
                                0x06, 0x08, {0x07, 0xB0}});
  const uint16_t tail[][2] = {{0x4300, 0x30}, {0x501F, 0x00}, {0x440E, 0x00}, {0x4827, 0x16},
                              {0x3824, 0x01}, {0x5001, 0x83}, {0x4800, 0x34}, {0x3008, 0x02}};
  r |= WriteList(device, tail, std::size(tail));
  m_bJpegRegisterSet = 1;
  return r;
}

// Calculates the duration of a row from the shadowed clock registers, so it must run after the
// mode's registers are written. With 0x3037 = 0x13, 0x3036 = 0x54, 0x3035 = 0x11, 0x3034 = 0x18
// and 0x3108 = 0x01 the clock is 24 / 3 * 84 / 1 / 2 / 2 / 2 = 84. A line of 2844 then gives 2844
// * 2 / 84 = 67.7, in half microseconds.
void CCamOV5640_2::CalculateAndSaveTRow(uint16_t device) {
  const int c = CameraIndex(device);
  auto s = [&](uint16_t reg) { return static_cast<uint32_t>(m_regShadow[c][ShadowSlot(reg)].load()); };
  const uint32_t p = s(0x3037) & 0x0F;
  double pre = p;
  // The field is not a plain number: 5 stands for 1.5 and 7 for 2.5, while 0, 1 and values above 8
  // count as 1. The rest divide by their own value.
  if (p == 0 || p == 1 || p > 8) pre = 1;
  else if (p == 5) pre = 1.5;
  else if (p == 7) pre = 2.5;
  // Bit 0x80 of 0x3037 selects the upper multiplier range, where only even values count; otherwise
  // the low seven bits are used.
  const double multiplier = (s(0x3037) & 0x80) ? (s(0x3036) & 254) : (s(0x3036) & 127);
  double system = s(0x3035) >> 4;
  if (system == 0) system = 16;  // a zero field divides by 16
  const double root = (s(0x3037) & 0x10) ? 2 : 1;
  const uint32_t bits = s(0x3034) & 0x0F;
  const double bit = bits == 8 ? 2 : bits == 10 ? 2.5 : 1;
  const double clockDivider[4] = {1, 2, 4, 8};
  const double clock = 24 / pre * multiplier / system / root / bit / clockDivider[s(0x3108) & 3];
  const uint32_t hts = ((s(0x380C) & 0x1F) << 8) | s(0x380D);
  // A zero multiplier would give a zero clock and a division by zero. The row time 0 stored
  // instead is understood by CalcAndSetExpose, which then sets 0 rows.
  const double rowTime = clock > 0 ? hts * (2 / clock) : 0;
  m_dRowTime[c] = rowTime;
  CiLog("CCamOV5640_2::CalculateAndSaveTRow: End tRow={}", static_cast<int64_t>(rowTime));
}

// Switches both cameras to a mode: pause the stream, put the interface to sleep, set up the
// sensors, wake the interface, recalculate timing, reapply exposure, resize the buffers and
// resume. A mode that is already set is skipped unless m_bForceVideoMode asks for it again.
int32_t CCamOV5640_2::SetVideoMode(int32_t mode) {
  if (mode == m_nVideoMode[0] && !m_bForceVideoMode) {
    CiLog("CCamOV5640_2::SetVideoMode: skip, already set");
    return 0;
  }
  uint32_t bytes = 0;
  if (!ModeSize(mode, nullptr, nullptr, &bytes)) {
    // Not taken: the current mode and the sensors stay as they are.
    CiLog("CCamOV5640_2::SetVideoMode: Invalid video mode! {}", mode);
    return hwdeviceqzt::kBadArgument;
  }
  if (!lock_) return hwdeviceqzt::kBadArgument;
  bool paused = false;
  // A running stream is paused before this method takes the device lock. When the frame thread
  // itself asked for the change, m_bModeSetByFrameThread prevents it from being told to pause; the
  // mark holds for one call.
  if (m_bPlaying && !m_bModeSetByFrameThread) {
    pause();
    paused = true;
  }
  m_bModeSetByFrameThread = 0;
  Guard guard(*lock_);
  cxMIPISleep();
  const uint8_t count = m_nCameraCount;
  // These two modes use bus image 1 and interface presets 3 and 4. Sensors and bridge are changed
  // while the sensors are powered down, so both ends agree when output starts again.
  if (mode == 26 || mode == 27) {
    for (uint8_t k = 1; k <= count; ++k) ovPowerDown(DeviceOf(k));
    for (uint8_t k = 1; k <= count; ++k) mode == 26 ? SetupMode26(DeviceOf(k)) : SetupMode27(DeviceOf(k));
    cxGPIFLoad(1);
    korvane::GetSensorInterfacePreset(mode == 26 ? 3 : 4, &m_interfacePreset);
    cxMIPIConfig(m_interfacePreset);
    for (uint8_t k = 1; k <= count; ++k) ovPowerUp(DeviceOf(k));
  } else {
    // Between two raw modes the clocks and the interface preset stay valid and only the geometry
    // changes. Coming from mode 26 or 27, both have to be restored, with a power cycle around the
    // change and a 200 ms wait.
    const bool fromJpeg = m_bJpegRegisterSet == 1;
    if (fromJpeg) {
      for (uint8_t k = 1; k <= count; ++k) ovPowerDown(DeviceOf(k));
      for (uint8_t k = 1; k <= count; ++k) SetupDefaultPLLRAW(DeviceOf(k));
    }
    for (uint8_t k = 1; k <= count; ++k) {
      const uint16_t d = DeviceOf(k);
      if (mode == 6) SetupMode6(d);
      else if (mode == 7) SetupMode7(d);
      else if (mode == 48) SetupMode48(d);
      else SetupMode29(d);
    }
    cxGPIFLoad(0);
    if (fromJpeg) {
      korvane::GetSensorInterfacePreset(5, &m_interfacePreset);
      cxMIPIConfig(m_interfacePreset);
      for (uint8_t k = 1; k <= count; ++k) ovPowerUp(DeviceOf(k));
      Clock().SleepMs(200);
    }
  }
  // Makes up for how the sensor is mounted in each device type, 2 being a horizontal and 1 a
  // vertical flip. It follows the mode setup because SetFlip depends on the JPEG bit.
  int32_t flip = 0;
  switch (m_nDeviceType) {
    case 21: case 53: case 54: flip = 2; break;
    case 30: case 32: case 34: case 57: case 58: case 67: case 68: flip = 1; break;
    default: break;
  }
  for (uint8_t k = 1; k <= count; ++k) SetFlip(DeviceOf(k), flip);
  cxMIPIWakeUp();
  // Notes the mode's own frame length, 0x08 and 0x90 giving 2192 for mode 7. It must be read
  // before the exposure is applied below, since CalcAndSetExpose may lengthen the frame and needs
  // this value to return to.
  uint8_t high = 0, low = 0;
  ovReadReg(kCamera1, 0x380E, &high);
  ovReadReg(kCamera1, 0x380F, &low);
  m_modeVts = static_cast<uint16_t>(high << 8 | low);
  for (uint8_t k = 1; k <= count; ++k) CalculateAndSaveTRow(DeviceOf(k));
  m_nVideoMode[0] = m_nVideoMode[1] = mode;
  m_bForceVideoMode = 0;
  // The row time has changed with the mode, so the same exposure now needs another number of rows.
  // This has to follow CalculateAndSaveTRow.
  for (uint8_t k = 1; k <= count; ++k) CalcAndSetExpose(DeviceOf(k), m_nExposure[k - 1]);
  {
    // The buffers have a mutex of their own. Shrinking gives back memory when going from a large
    // mode to a small one, for instance from 10077696 to 307200 bytes.
    std::lock_guard<std::mutex> b(m_bufferMutex);
    for (auto& buffer : m_frameBuffer) {
      buffer.resize(bytes, 0);
      buffer.shrink_to_fit();
    }
  }
  // Resumes only if this call did the pausing and nothing has started the stream in the meantime.
  if (paused && !m_bPlaying) {
    play();
    CiLog("CCamOV5640_2::play: End");
  }
  return 0;
}

// The const_cast is there to lock the mutex in a const method. The index is reduced to its lowest
// bit, so 2 means buffer 0.
size_t CCamOV5640_2::FrameBufferBytes(int index) const {
  auto* self = const_cast<CCamOV5640_2*>(this);
  std::lock_guard<std::mutex> b(self->m_bufferMutex);
  return m_frameBuffer[index & 1].size();
}

// ---------------------------------------------------------------------------
// Exposure.

void CCamOV5640_2::CalcAndSetExpose(uint16_t device, int32_t exposure) {
  if (!lock_) return;
  Guard guard(*lock_);
  const int c = CameraIndex(device);
  const double rowTime = m_dRowTime[c];
  const uint32_t rows = rowTime > 0 ? static_cast<uint32_t>(exposure * 100.0 / rowTime) : 0;
  // The three registers take the row count shifted left by four bits. 546 rows are 0x222, sent as
  // 0x00, 0x22 and 0x20.
  const uint8_t a0 = static_cast<uint8_t>(rows >> 12), a1 = static_cast<uint8_t>(rows >> 4),
                a2 = static_cast<uint8_t>(rows << 4);
  const uint16_t r = static_cast<uint16_t>(rows);
  const uint16_t noted = static_cast<uint16_t>(Shadow(device, 0x380E) << 8 | Shadow(device, 0x380F));
  CalcAndSetExposeDelay(device, r);
  const uint32_t height = static_cast<uint32_t>(Shadow(device, 0x380A) << 8 | Shadow(device, 0x380B));
  // Time for reading out the visible rows in milliseconds: 1944 rows at 67.7 give 65.
  m_nTotalFrameTime = static_cast<int32_t>(height * rowTime / 2000);
  const uint16_t vts = m_modeVts;
  // An exposure cannot last longer than its frame, so a long one stretches the frame to its row
  // count: 3000 rows against 2192 write 0x0B and 0xB8. A shorter one puts the mode's length back,
  // but only if the shadow shows a stretched value. The frame length goes out before the exposure.
  if (r > vts) {
    Write(device, 0x380E, static_cast<uint8_t>(r >> 8));
    Write(device, 0x380F, static_cast<uint8_t>(r));
  } else if (noted != vts) {
    Write(device, 0x380E, static_cast<uint8_t>(vts >> 8));
    Write(device, 0x380F, static_cast<uint8_t>(vts));
  }
  Write(device, 0x3500, a0);
  Write(device, 0x3501, a1);
  Write(device, 0x3502, a2);
  // RestoreSettings compares with this value to skip an unchanged exposure, and SetVideoMode
  // applies it again after a mode change.
  m_nExposure[c] = exposure;
  m_tParamTime[c] = Clock().NowNs();
}

// Works out how long to wait for a frame, without writing to the sensor. It is one frame plus the
// exposure: 2192 rows at 67.7 are 74 ms, and 546 exposure rows add 18, giving 92. With 0 rows two
// frames are taken, 148 ms.
int32_t CCamOV5640_2::CalcAndSetExposeDelay(uint16_t device, uint16_t rows) {
  const int c = CameraIndex(device);
  const double rowTime = m_dRowTime[c];
  const uint32_t vts = static_cast<uint32_t>(Shadow(device, 0x380E) << 8 | Shadow(device, 0x380F));
  const int32_t frame = static_cast<int32_t>(vts * rowTime / 2000);
  m_nExposeDelay = rows == 0 ? 2 * frame : frame + static_cast<int32_t>(rows * rowTime / 2000);
  // A registry choice of 1 to 4 replaces the calculated timeout with a fixed one; m_nExposeDelay
  // keeps the calculated value either way.
  switch (m_nExtraTimeout) {
    case 1: m_nTimeout = 1500; break;
    case 2: m_nTimeout = 3000; break;
    case 3: m_nTimeout = 5000; break;
    case 4: m_nTimeout = 7000; break;
    default: m_nTimeout = m_nExposeDelay.load(); break;
  }
  CiLog("CCamOV5640_2::CalcAndSetExposeDelay: m_nExposeDelay = {}", m_nExposeDelay.load());
  CiLog("CCamOV5640_2::CalcAndSetExposeDelay: TIMEOUT = {}", m_nTimeout.load());
  return 0;
}

int32_t CCamOV5640_2::GetAveragedFrame(uint8_t* buffer, uint32_t length, uint8_t count) {
  // The namespace prefix is needed: without it the member of the same name would hide the free
  // function. The lambda supplies the single frames.
  return ci::GetAveragedFrame([this](uint8_t* b, uint32_t n) { return GetRawFrame(b, n); }, buffer, length, count);
}

// Fills the first buffer alone, with the average of count frames. The limit of 255 comes from the
// 8-bit count passed on.
int32_t CCamOV5640_2::GetRawFrames(uint8_t** buffers, uint32_t length, uint32_t count) {
  if (!buffers || count > 255) return hwdeviceqzt::kBadArgument;
  return GetAveragedFrame(buffers[0], length, static_cast<uint8_t>(count));
}

// Takes a series of frames with halved exposures and merges them into one picture of wider range.
// It starts at twice the current exposure: from 400 with four steps it uses 800, 400, 200 and 100,
// with weights 1, 2, 4 and 8 that bring the pixels to a common scale. At least two steps are
// required because the merge starts at index steps - 2.
int32_t CCamOV5640_2::GetExposureSeries(uint16_t* out, uint32_t length, uint8_t perStep, uint8_t steps) {
  if (!out || length == 0 || perStep == 0 || steps < 2) return hwdeviceqzt::kBadArgument;
  const uint8_t camera = m_nActiveCamera;
  const uint16_t device = DeviceOf(camera);
  const int32_t e0 = 2 * m_nExposure[camera == 2 ? 1 : 0];
  std::vector<std::vector<uint8_t>> frames(steps, std::vector<uint8_t>(length, 0));
  std::vector<float> k(steps);
  int32_t result = 0;
  for (uint8_t i = 0; i < steps; ++i) {
    const int32_t ei = e0 >> i;
    CalcAndSetExpose(device, ei);
    // Gives the new exposure time to take effect before frames are averaged.
    Clock().SleepMs(100);
    result |= GetAveragedFrame(frames[i].data(), length, perStep);
    // The shift can reach 0 after enough steps; weight 0 then avoids a division by zero.
    k[i] = ei > 0 ? static_cast<float>(e0) / static_cast<float>(ei) : 0.0f;
  }
  for (uint32_t p = 0; p < length; ++p) {
    uint16_t m = static_cast<uint16_t>(frames[steps - 2][p] * k[steps - 2]);
    for (int j = steps - 2; j >= 0; --j) {
      // Pixels of 200 and more are taken as too close to saturation and skipped. Of the rest the
      // largest scaled value wins: 180 * 1 against 95 * 2 gives 190, which with four steps becomes
      // 190 / 4 = 47 and is stored as 47 * 256 = 12032.
      if (frames[j][p] < 200) {
        const float v = frames[j][p] * k[j];
        if (v > m) m = static_cast<uint16_t>(v);
      }
    }
    out[p] = static_cast<uint16_t>((m / steps) * 256);
  }
  return result;
}

int32_t CCamOV5640_2::GetExposureSeries(void* record) {
  auto* r = static_cast<Ov5640ExposureSeries*>(record);
  if (!r) return hwdeviceqzt::kBadArgument;
  return GetExposureSeries(r->out, r->length, r->perStep, r->steps);
}

// Stores the 12 matrix bytes in the calibration record in memory and writes no register. The
// record has the same index as the settings row found for this mode, light and camera. Returns 1
// if there is no such row or its index lies beyond the records.
int32_t CCamOV5640_2::WriteColorCorrectionRegs(const uint8_t* bytes, int32_t light, int32_t videoMode,
                                               uint8_t camera) {
  if (!bytes) return hwdeviceqzt::kBadArgument;
  const int32_t mapped = LightMapped(light);
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i) {
    const SettingsRow& row = settings_[i];
    if (static_cast<int32_t>(row.videoMode) == videoMode && static_cast<int32_t>(row.lightMode) == mapped &&
        row.level == camera) {
      if (i >= kSpecificDataBytes / sizeof(OvSpecificRecord)) return 1;
      std::memcpy(SpecificRecord(static_cast<int>(i))->aColorMatrix, bytes, 12);
      return 0;
    }
  }
  return 1;
}

int32_t CCamOV5640_2::SetSpecificEntry(void* record) {
  auto* r = static_cast<Ov5640ColorMatrix*>(record);
  if (!r) return hwdeviceqzt::kBadArgument;
  return WriteColorCorrectionRegs(r->bytes, r->light, r->videoMode, r->camera);
}

// ---------------------------------------------------------------------------
// Settings.

int32_t CCamOV5640_2::LoadSettings(void*) { return LoadSettings(); }

// Reads the focus table and then the settings rows. The table has ten entries of four bytes, the
// last two being the position with the high byte first: 01 01 00 96 ends in position 150.
int32_t CCamOV5640_2::LoadSettings() {
  if (!memory_ || !lock_) return hwdeviceqzt::kBadArgument;
  Guard guard(*lock_);
  CiLog("CCamOV5640_2::LoadSettings: START");
  uint8_t focus[40];
  std::memset(focus, 0xFF, sizeof focus);
  int32_t r = memory_->Read(hwdeviceqzt::MR_FocusTable, focus, sizeof focus, 0);
  if (r != 0) return r;
  m_nFocusCount = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint8_t* e = focus + 4 * i;
    // 0xFF marks the first unused entry and ends the table, so entries have to be stored without
    // gaps.
    if (e[0] == 0xFF) break;
    m_focusTable[i] = FocusEntry{e[0], e[1], static_cast<uint16_t>(e[2] << 8 | e[3])};
    ++m_nFocusCount;
  }
  r = CCamVideoChip::LoadSettings();
  if (r != 0) return r;
  if (settingsCount_ == kSettingsRows) CiLog("CCamOV5640_2::LoadSettings: END({})", 0);
  return 0;
}

int32_t CCamOV5640_2::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t camera) {
  // Tested before the number is narrowed to 8 bits, where 257 would turn into 1.
  if (camera != 1 && camera != 2) return hwdeviceqzt::kBadArgument;
  return RestoreSettings(RestoreRequest{videoMode, lightMode, gainStep, static_cast<uint8_t>(camera)});
}

// Brings one camera to the calibrated state for a light: picks the settings row, adapts exposure
// and gain, then writes the image processing, white gains, exposure, shading, colour matrix and
// focus. Light mode 0 and a missing row change nothing and return 0.
int32_t CCamOV5640_2::RestoreSettings(const RestoreRequest& request) {
  const int32_t t = request.nLightMode;
  const uint8_t c = request.nCamera;
  if (c != 1 && c != 2) return hwdeviceqzt::kBadArgument;
  if (!lock_) return hwdeviceqzt::kBadArgument;
  const int ci = c - 1;
  const uint16_t device = DeviceOf(c);
  if (t == 0) {
    CiLog("CCamOV5640_2::RestoreSettings: Light OFF - return");
    return 0;
  }
  uint32_t mode = static_cast<uint32_t>(request.nVideoMode);
  // Mode 29 has no rows of its own to look for here and borrows those of mode 7. For light mode 27
  // the lookup below returns to 29 if mode 7 has no such row.
  if (mode == 29) {
    CiLog("CCamOV5640_2::RestoreSettings: Takes parameters from QSXGA");
    mode = 7;
  }
  const uint16_t cameraKey = c;
  uint32_t index = 0;
  if (t == 27 && !FindSettingsRow(mode, 27, &index, &cameraKey)) {
    CiLog("CCamOV5640_2::RestoreSettings: Old calibration, back to previous");
    if (mode == 7) mode = 29;
  }
  // The original request is compared, so modes 29 and 7 count as different although they use the
  // same rows.
  if (m_lastRestore[ci] == request) {
    CiLog("CCamOV5640_2::RestoreSettings: Mode is the same - return");
    return 0;
  }
  Guard guard(*lock_);
  CiLog("CCamOV5640_2::RestoreSettings: START");
  int32_t step = request.nGainStep;
  if (step <= 0) step = 1;
  if (step > 10) step = 10;
  int32_t L = t;
  // Several lights share one calibration row. Light 18 spreads over rows 18 to 22 by gain step:
  // step 3 uses 20, and steps from 5 upwards use 22. Light 3 has a second measured row, 30, for
  // step 6.
  switch (t) {
    case 4: case 11: case 12: case 13: L = 4; break;
    case 14: case 17: case 37: case 38: case 39: L = 1; break;
    case 15: L = 2; break;
    case 18: L = step <= 5 ? 17 + step : 22; break;
    case 3: L = step == 6 ? 30 : 3; break;
    default: break;
  }
  CiLog("CCamOV5640_2::RestoreSettings: Calibration data for Video Mode {:#X} and Light Mode {:#X} (Gain = {}) ",
        mode, L, step);
  // Without a row the last request is not updated either, so the same request is tried in full
  // next time.
  if (!FindSettingsRow(mode, static_cast<uint32_t>(L), &index, &cameraKey)) {
    CiLog("CCamOV5640_2::RestoreSettings: ERROR - Calibration data was not found");
    return 0;
  }
  const SettingsRow& e = settings_[index];
  int32_t x = e.exposure;
  int32_t gain = e.gain & 0xFF;
  int32_t red = e.red, green = e.greenRed, blue = e.blue;
  if (t == 3 && step != 1 && step != 6) {
    uint64_t uv6 = 0;
    for (uint64_t i = 0; i < settingsCount_; ++i)
      if (settings_[i].videoMode == mode && settings_[i].lightMode == 30 && settings_[i].level == c) {
        uv6 = i;
        break;
      }
    // Light 3 is measured at steps 1 and 6, and the steps between and beyond lie on a straight
    // line through them. With 100 at step 1 and 600 at step 6, each step adds 100: step 3 gives
    // 300 and step 10 gives 1000.
    x = e.exposure + (step - 1) * ((static_cast<int32_t>(settings_[uv6].exposure) - e.exposure) / 5);
  } else if (t == 14 || t == 15) {
    x = static_cast<int32_t>(e.exposure * 2.5);
  }
  int32_t result = 0;
  const bool calibrated = Calibrated();
  // Notes the value in any case but leaves the register alone in test mode, as ovBaseConfig does.
  auto quality = [&](uint8_t q) {
    m_nJpegQuality = q;
    if (!m_bTestMode) Write(device, 0x4407, q);
  };
  if (t == 39 && calibrated) {
    x *= 2;
    quality(4);
    Write(device, 0x5580, 0x20);
    CiLog("CCamOV5640_2::RestoreSettings: IPI Light - set BW mode");
    // Switches off what these four registers control for this light. The branch for the other
    // lights writes their usual values back.
    for (uint16_t reg = 0x5304; reg <= 0x5307; ++reg) Write(device, reg, 0x00);
  } else if (t == 39) {
    // The control registers are saved before they are overwritten below; RestoreISPRegs puts them
    // back when another light is chosen.
    std::memcpy(m_savedIspCtrl[ci], m_ispCtrl[ci], 4);
    Write(device, 0x3406, 0x01);
    gain = 0;
    if (!m_bJpegMode) {
      red = green = blue = 0;
      x *= 6;
      Write(device, 0x5000, 0x00);
      Write(device, 0x5001, 0x00);
      Write(device, 0x5003, 0x00);
      Write(device, 0x5005, 0x00);
    } else {
      x *= 5;
      Write(device, 0x5000, 0x00);
      Write(device, 0x5001, 0x03);
      quality(2);
    }
  } else {
    quality((t == 4 || t == 11 || t == 12) ? 7 : 4);
    if (calibrated) {
      // Compares the mapped light, so lights 14 and 15, for example, are judged by rows 1 and 2.
      // The listed ones get the same 0x5580 value as the black-and-white setting above.
      const bool bw = L == 2 || L == 8 || L == 9 || L == 10 || L == 25 || L == 26 || L == 27;
      Write(device, 0x5580, bw ? 0x20 : 0x00);
      result = Write(device, 0x5304, 0x08);
      result |= Write(device, 0x5305, 0x30);
      result |= Write(device, 0x5306, 0x08);
      result |= Write(device, 0x5307, 0x16);
    } else {
      RestoreISPRegs(c);
      quality(4);
    }
  }
  if (m_nLastGain[ci] == gain) {
    CiLog("CCamOV5640_2::RestoreSettings: Gain the same, skip = {:#X}", gain);
  } else {
    CiLog("CCamOV5640_2::RestoreSettings: Set gain = {:#X}", gain);
    Write(device, 0x350B, static_cast<uint8_t>(gain));
    m_nLastGain[ci] = gain;
  }
  // Each white gain is a 12-bit number over two registers: 0x0412 is sent as 0x04 and 0x12.
  Write(device, 0x3400, static_cast<uint8_t>((red >> 8) & 0x0F));
  Write(device, 0x3401, static_cast<uint8_t>(red));
  Write(device, 0x3402, static_cast<uint8_t>((green >> 8) & 0x0F));
  Write(device, 0x3403, static_cast<uint8_t>(green));
  Write(device, 0x3404, static_cast<uint8_t>((blue >> 8) & 0x0F));
  Write(device, 0x3405, static_cast<uint8_t>(blue));
  if (m_nExposure[ci] == x) {
    CiLog("CCamOV5640_2::RestoreSettings: Exposure the same, skip = {:#X}", x);
  } else {
    CiLog("CCamOV5640_2::RestoreSettings: Set Expose = {:#X}", x);
    CalcAndSetExpose(device, x);
  }
  if (calibrated) {
    const int records = static_cast<int>(kSpecificDataBytes / sizeof(OvSpecificRecord));
    // L is already a row number and is translated once more to the number used in the specific
    // records. The first record with this light and camera is taken.
    const int32_t mappedL = LightMapped(L);
    int found = -1;
    for (int i = 0; i < records; ++i)
      if (SpecificRecord(i)->nLightMode == mappedL && SpecificRecord(i)->nCamera == c) {
        found = i;
        break;
      }
    uint8_t burst[64];
    // The burst starts with register address 0x5800, followed by 36 bytes of green and 26 bytes of
    // colour shading, 62 in all, ending at 0x583D. A part without calibration is filled with 0x88,
    // so that nothing of the previous light's shading remains.
    burst[0] = 0x58, burst[1] = 0x00;
    if (found >= 0) {
      const OvSpecificRecord* s = SpecificRecord(found);
      if (s->bGreenShading == 1) std::memcpy(burst + 2, s->aGreenShading, 36);
      else std::memset(burst + 2, 0x88, 36);
      if (s->bColorShading == 1) std::memcpy(burst + 38, s->aColorShading, 26);
      else std::memset(burst + 38, 0x88, 26);
      WriteI2CBig(device, burst, 64);
      CiLog("CCamOV5640_2::RestoreSettings:    Load Shading LSC");
      const uint8_t* matrix = s->aColorMatrix;
      if (s->bColorMatrix == 1) {
        CiLog("CCamOV5640_2::RestoreSettings:    Load CCM for LightMode {:#X}", L);
      } else {
        CiLog("CCamOV5640_2::RestoreSettings:    No CCM found for LightMode {:#X}, load CCM for WHITE", L);
        // If the light has no matrix of its own, the white light's matrix for the same camera is
        // used, or that of record 0 if no white record is found.
        int white = 0;
        for (int i = 0; i < records; ++i)
          if (SpecificRecord(i)->nLightMode == 1 && SpecificRecord(i)->nCamera == c) {
            white = i;
            break;
          }
        matrix = SpecificRecord(white)->aColorMatrix;
      }
      // Address 0x5380 followed by twelve bytes, up to 0x538B: the registers that SetCMXMode
      // writes one by one on a camera without calibration.
      uint8_t ccm[14] = {0x53, 0x80};
      std::memcpy(ccm + 2, matrix, 12);
      WriteI2CBig(device, ccm, 14);
      CiLog("CCamOV5640_2::RestoreSettings:    Load CCM");
    } else {
      CiLog("CCamOV5640_2::RestoreSettings:    Load default settings");
      std::memset(burst + 2, 0x88, 62);
      WriteI2CBig(device, burst, 64);
    }
  } else {
    CiLog("CCamOV5640_2::RestoreSettings:    No specific calibration found - load default");
    SetCMXMode(device, (L == 3 || L == 30) ? 1 : 0);
  }
  // Focus entries are stored by kind, 1 for white and 2 for infrared. Lights not listed look for
  // an entry under their own number, and without a match the lens stays where it is.
  int32_t kind = t;
  switch (t) {
    case 3: case 4: case 5: case 6: case 7: case 13: case 14: case 18: case 23: case 24: kind = 1; break;
    case 8: case 9: case 10: case 15: case 25: case 26: kind = 2; break;
    default: break;
  }
  for (uint32_t i = 0; i < m_nFocusCount; ++i)
    if (m_focusTable[i].nCamera == c && m_focusTable[i].nKind == kind) {
      ovSetManualFocus(device, m_focusTable[i].nPosition);
      break;
    }
  // Noted at the very end, so a request that returned early is not mistaken for one that was
  // carried out.
  m_lastRestore[ci] = RestoreRequest{request.nVideoMode, t, request.nGainStep, c};
  m_tParamTime[ci] = Clock().NowNs();
  return result;
}

// Undoes the register changes of light mode 39 on a camera without calibration. Four zero bytes
// mean that nothing has been saved yet. Registers that already hold the saved value are not
// written again.
int32_t CCamOV5640_2::RestoreISPRegs(uint8_t camera) {
  CiLog("CCamOV5640_2::RestoreISPRegs: Start");
  const int ci = camera == 2 ? 1 : 0;
  const uint16_t device = DeviceOf(camera);
  const uint8_t* saved = m_savedIspCtrl[ci];
  if (saved[0] | saved[1] | saved[2] | saved[3]) {
    const uint16_t regs[4] = {0x5000, 0x5001, 0x5003, 0x5005};
    for (int i = 0; i < 4; ++i)
      if (m_ispCtrl[ci][i] != saved[i]) Write(device, regs[i], saved[i]);
  }
  CiLog("CCamOV5640_2::RestoreISPRegs: End");
  return 0;
}

int32_t CCamOV5640_2::EqualizeParameters(void* record) {
  auto* r = static_cast<Ov5640Equalize*>(record);
  if (!r) return hwdeviceqzt::kBadArgument;
  return EqualizeParameters(r->camera, r->whiteRatio, r->infraredRatio);
}

// Rewrites the settings rows of one camera in memory; no register is touched. The three stages
// build on each other: equal exposures within the light groups, then the limit of 370, then the
// ultraviolet rows.
int32_t CCamOV5640_2::EqualizeParameters(uint8_t camera, float* whiteRatio, float* infraredRatio) {
  CiLog("CCamOV5640_2::EqualizeParameters: START");
  const uint64_t n = std::min<uint64_t>(settingsCount_, kSettingsRows);
  const uint16_t key = camera;
  // Lowers the lights of a group to their smallest exposure and reports how far apart they were.
  // Exposures 200 and 300 both become 200 with a ratio of 1.5. The ratio holds the last change
  // made and is left untouched if there was none. Partners are looked up among the rows of mode 7.
  auto group = [&](const uint32_t (&order)[4], float* ratio) {
    for (uint64_t f = 0; f < n; ++f) {
      SettingsRow& F = settings_[f];
      if (F.level != camera || std::find(std::begin(order), std::end(order), F.lightMode) == std::end(order)) continue;
      for (const uint32_t l : order) {
        if (l == F.lightMode) continue;
        uint32_t j = 0;
        if (!FindSettingsRow(7, l, &j, &key)) continue;
        SettingsRow& J = settings_[j];
        if (F.exposure < J.exposure) {
          const float value = static_cast<float>(J.exposure) / static_cast<float>(F.exposure);
          J.exposure = F.exposure;
          if (ratio) *ratio = value;
        } else if (F.exposure > J.exposure) {
          const float value = static_cast<float>(F.exposure) / static_cast<float>(J.exposure);
          F.exposure = J.exposure;
          if (ratio) *ratio = value;
        }
      }
    }
  };
  group({24, 23, 5, 6}, whiteRatio);
  group({26, 25, 8, 9}, infraredRatio);
  for (uint64_t i = 0; i < n; ++i) {
    SettingsRow& e = settings_[i];
    if (e.level != camera || e.exposure <= 370) continue;
    // Exposure beyond 370 is exchanged for gain, where 16 stands for a factor of one: 740 becomes
    // 370 with gain 32. The gain stops at 128, a factor of 8, so 3000 is divided by 8 to 375 and
    // stays slightly above the limit.
    const float k = static_cast<float>(e.exposure) / 370.0f;
    CiLog("CCamOV5640_2::EqualizeParameters: koeff = {}", k);
    if (k >= 8) {
      e.exposure = static_cast<uint16_t>(e.exposure / 8);
      e.gain = 128;
    } else {
      e.exposure = 370;
      e.gain = static_cast<uint16_t>(k * 16);
    }
  }
  uint32_t u6 = 0, u = 0;
  if (FindSettingsRow(7, 30, &u6, &key) && FindSettingsRow(7, 3, &u, &key)) {
    CiLog("CCamOV5640_2::EqualizeParameters: UV convert");
    // Sets the first ultraviolet step to a tenth of the sixth, 370 giving 37, with the same gain.
    // RestoreSettings then interpolates between these two rows. It has to run after the limit
    // above so that it uses the final exposure and gain.
    settings_[u].exposure = static_cast<uint16_t>(settings_[u6].exposure / 10);
    settings_[u].gain = settings_[u6].gain;
    CiLog("CCamOV5640_2::EqualizeParameters: After equalization LM_UV Exposure = {}, Gain = {}",
          settings_[u].exposure, settings_[u].gain);
  }
  return 0;
}

}  // namespace ci
