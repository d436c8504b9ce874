// The AP1302 image co-processor on the reader's I2C bus, in front of some
// of the AR-series camera sensors: its firmware download, its 16-bit,
// 32-bit and advanced registers, the sensor's and the focus actuator's
// registers through its pass-through registers (or directly when the sensor
// is wired to the bus), and the settings the sensor drivers use.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace hwdeviceqzt {
class II2C;
}

namespace ci {

// A firmware image: the bytes, their length and the part loaded before the
// boot handshake.
struct CoProcessorImage {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t bootLength = 0;
  uint16_t driverValue = 0;  // filled by the sensor drivers, not read here
};

// The co-processor's built-in image in the firmware store and its layout.
inline constexpr const char* kAp1302Image = "ap1302.img";
inline constexpr uint32_t kAp1302ImageBytes = 64156;
inline constexpr uint32_t kAp1302BootLength = 884;
inline constexpr uint32_t kAp1302MinimumImage = 8192;
inline constexpr uint16_t kAp1302ChipId = 0x0265;

class AP1302 {
 public:
  struct ParameterRange {
    int32_t id, lower, upper, fallback;
  };
  static constexpr uint32_t kParameterRows = 17;

  AP1302();

  // 1 without an I2C interface (nothing stored).
  int32_t Setup(hwdeviceqzt::II2C* i2c, uint16_t sensorDevice, bool sensorDirect, uint16_t actuatorDevice);

  int32_t WriteRegICP(uint16_t reg, const uint16_t* values, uint32_t count);
  int32_t WriteRegICP32(uint16_t reg, const uint32_t* values, uint32_t count);
  int32_t ReadRegICP(uint16_t reg, uint16_t* values, uint32_t count);
  int32_t ReadRegICP32(uint16_t reg, uint32_t* values, uint32_t count);
  int32_t WriteRegICPAdv(uint32_t value);
  int32_t ReadRegICPAdv(uint32_t address, uint32_t* value);
  int32_t WriteRegSensor(uint16_t sensorDevice, uint16_t reg, const uint16_t* values, uint32_t count);
  int32_t ReadRegSensor(uint16_t sensorDevice, uint16_t reg, uint16_t* values, uint32_t count);
  int32_t ReadRegAct(uint8_t unused, uint8_t* value);
  // 0 when (register AND mask) = expected within 2000 polls 2 ms apart; 1
  // on a timeout or a failed read.
  int32_t WaitRegister(uint16_t reg, uint16_t expected, uint16_t mask);

  int32_t SetControlByte(uint8_t value);
  int32_t SetSensorMode(uint32_t mode);
  int32_t SetOutputSize(uint16_t width, uint16_t height);
  int32_t InitOutputSizeBySensor();
  int32_t SetMode5058(uint32_t value);
  int32_t ClearFlag2010();
  int32_t SetFlags52CA();
  int32_t ClearFlags5440();
  // Entries: byte count in bits 16-23, register in bits 0-15.
  int32_t WriteRegisterList(const uint32_t* entries, uint32_t count);
  int32_t SetFocusRange();
  // Null: the built-in image from the firmware store, skipped while the
  // firmware already runs. -2 for an image under 8 KiB or a boot length
  // past 8 KiB or past the image, -1 when the built-in image is not
  // installed or fails its manifest; nothing is sent then.
  int32_t CoProcessorInit(const CoProcessorImage* image);
  int32_t LoadAdvancedSettings();

  const ParameterRange* Parameters() const { return table_; }
  uint16_t Device() const { return device_; }
  uint32_t ControlByte() const { return controlByte_; }
  uint32_t SensorMode() const { return sensorMode_; }
  bool OutputSizeSet() const { return outputSizeSet_; }
  uint32_t RegisterListLength() const { return listLength_; }
  uint32_t Mode5058() const { return mode5058_; }
  uint8_t Flag2010() const { return flag2010_; }
  uint32_t State52CA() const { return state52CA_; }
  uint32_t State5440() const { return state5440_; }

  // Output state the sensor drivers keep on the co-processor: JPEG output,
  // the output size programmed for the full sensor (cleared so that the next
  // mode switch programs it again), the last value written to 0x100C, and
  // the bus word of the co-processor itself.
  bool JpegOutput() const { return jpeg_; }
  void SetJpegOutput(bool on) { jpeg_ = on; }
  void ClearOutputSize() { outputSizeSet_ = false; }
  uint16_t Last100C() const { return last100C_; }
  void SetLast100C(uint16_t value) { last100C_ = value; }
  void SetDevice(uint16_t word) { device_ = word; }

 private:
  int32_t Bracket(int32_t change);
  int32_t Open();
  int32_t Commit();
  int32_t PassWrite(uint16_t sensorDevice, uint16_t reg, uint16_t value);
  int32_t PassRead(uint32_t addressWord, uint16_t* value);
  int32_t Write16(uint16_t reg, uint16_t value) { return WriteRegICP(reg, &value, 1); }
  int32_t Write32(uint16_t reg, uint32_t value) { return WriteRegICP32(reg, &value, 1); }
  int32_t Download(const uint8_t* bytes, uint32_t length, uint32_t bootLength, int32_t before);

  uint32_t rows_ = kParameterRows;
  ParameterRange table_[kParameterRows] = {};
  bool outputSizeSet_ = false;
  uint32_t mode5058_ = 0;
  uint32_t sensorMode_ = 0;
  uint32_t controlByte_ = 0x8A;
  uint8_t flag2010_ = 1;
  uint32_t state52CA_ = 15;
  uint32_t state5440_ = 2;
  uint32_t listLength_ = 0;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  uint16_t sensor_ = 0;
  uint16_t actuator_ = 0;
  std::recursive_mutex lock_;
  bool direct_ = false;
  uint16_t device_ = 0x073C;
  bool jpeg_ = false;
  uint16_t last100C_ = 0;
};

}  // namespace ci
