// The AR1820HS camera-chip driver (sensor version 0x50): the sensor behind
// the reader's FX3 controller, its registers over the I2C bus (16-bit
// values, high byte first, 0x0104 bracketing each group of timing, exposure
// or gain writes), the controller's MIPI receiver and parallel interface by
// vendor requests, raw Bayer frames through the frame FIFO in 8 or 12 bits.
// Every write that the bus accepts is kept in a register shadow, which the
// driver reads instead of the sensor (the PLL behind the pixel clock, the
// other bits of the gain registers).
#pragma once

#include <cstdint>

#include "korvane/CameraTables.h"
#include "korvane/chips/ArCalibration.h"
#include "korvane/chips/VideoChip.h"

namespace ci {

// The sensor's registers the shadow covers (0x0000 to 0x3FE1); writes to
// higher registers reach the sensor but are not remembered.
inline constexpr uint32_t kAr1820ShadowSize = 16354;

// The record of the manufacturer's calibration block, as the restore reads
// it: 14 records of 204 bytes, little-endian.
inline constexpr uint32_t kAr1820SpecificRecordBytes = 204;
inline constexpr uint32_t kAr1820SpecificRecords = kSpecificDataBytes / kAr1820SpecificRecordBytes;  // 14
namespace ar1820 {
inline constexpr uint32_t kRecordVideoMode = 0;
inline constexpr uint32_t kRecordLight = 1;
inline constexpr uint32_t kRecordSelector = 2;
inline constexpr uint32_t kRecordShadingValid = 3;
inline constexpr uint32_t kRecordMatrixValid = 5;
inline constexpr uint32_t kRecordShading = 6;    // 25 x 16-bit, x^i y^j at 5j + i
inline constexpr uint32_t kRecordMatrix = 156;   // 12 floats, 3 rows of 4
inline constexpr uint32_t kSpecificVersion = 0x81000001;
int32_t FoldLookupLight(int32_t light);
}  // namespace ar1820

// The record the reader object's calibration hands to `CalibrateV`.
struct Ar1820CalibrationStep {
  uint32_t light;
  uint32_t videoMode;
  uint32_t camera;
};

// Slot 36's record: a 3 x 3 matrix (row-major) and the row it belongs to.
struct Ar1820ColorMatrixEntry {
  const float* matrix;
  int32_t light;
  int32_t videoMode;
  int32_t selector;
};

// The measurement of one calibration frame.
struct Ar1820FrameMeasure {
  double brightFraction = 0;
  int32_t average = 0, centreAverage = 0;
  int32_t red = 0, blue = 0, greenRed = 0, greenBlue = 0;
};

class CCamAR1820HS : public CCamVideoChip {
 public:
  CCamAR1820HS();

  // Slots.
  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;    // 0
  int32_t GetVersion(uint32_t* version, uint32_t* secondVersion) override;                     // 2
  int32_t SetVideoMode(int32_t mode) override;                                                  // 3
  int32_t GetVideoMode() override;                                                              // 4
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;                               // 5
  int32_t ReadReg(uint16_t reg, uint16_t* value) override;                                      // 8
  int32_t WriteReg(uint16_t reg, uint16_t value) override;                                      // 9
  int32_t CalibrateV(void* step) override;                                                      // 12
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t intensity, int32_t selector) override;  // 13
  int32_t FastCalibrateV(void*) override { return 0; }                                          // 16
  int32_t GetFrameCounters(uint32_t* totalBad, uint32_t* bad, uint32_t* divider) override;      // 18
  int32_t GetVideoModeFor(int32_t sizeClass, int32_t* mode) override;                           // 19
  int32_t ExecuteCommand(int32_t code, void* data) override;                                    // 21
  int32_t CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t selector,
                                       const void* image) override;                           // 28
  int32_t GetSpecificValues(void* query) override;                                              // 35
  int32_t SetSpecificValues(const void* entry) override;                                        // 36
  bool GetLightInitFlag() override { return false; }                                            // 48

  // The sensor.
  int32_t SensorReset();
  int32_t WriteSensorRegister(uint16_t reg, uint16_t value);
  int32_t WriteSensorRegisterByte(uint16_t reg, uint8_t value);
  int32_t WriteSensorRegisterBlock(uint16_t start, const uint16_t* values, uint32_t count, bool byteMode);
  int32_t ReadSensorRegister(uint16_t reg, uint16_t* value);
  int32_t SetExposure(int32_t exposure);
  int32_t SetGains(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);
  int32_t SetGainsAndBalance(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);
  int32_t DisableShadingCorrection();
  int32_t EnableShadingCorrection();
  // 1 read the stored header, 2 switch by byte 0, 3 store header and list,
  // 4 load the stored list into the sensor; the record is the 4 header
  // bytes, followed for 3 by the list.
  int32_t LSCCommands(int32_t command, uint8_t* record, uint32_t recordLength);
  int32_t GetSensorTemperature(float* celsius);
  int32_t GetDeviceFrameSnapshot(uint8_t* buffer, uint32_t length);

  // The controller's requests.
  int32_t cxGPIFLoad();
  int32_t cxMIPIConfig(const korvane::SensorInterfacePreset& preset, uint16_t width);
  int32_t cxMIPIWakeUp();
  int32_t cxMIPISleep();

  // The restore's two paths.
  int32_t RestoreSettingsTable(int32_t videoMode, int32_t lightMode, int32_t intensity);
  int32_t RestoreSettingsNew(int32_t videoMode, int32_t lightMode, int32_t intensity, uint8_t selector);

  // The calibration of one light in one video mode, its frame measure and
  // its two steps.
  int32_t Calibrate(int32_t light, int32_t videoMode, int32_t camera);
  int32_t GetFrameAndAnalyse(uint8_t* frame, uint32_t size, int32_t width, int32_t height, int32_t deviceType,
                             Ar1820FrameMeasure* out);
  // The measure of a frame already taken (8 bits, rows of `width`).
  static int32_t AnalyseFrame(const uint8_t* frame, int32_t width, int32_t height, int32_t deviceType,
                              Ar1820FrameMeasure* out);
  int32_t CalibrateBrightness(double tolerance, int32_t targetLevel, double targetFraction, int32_t measuredLevel,
                              double measuredFraction, uint16_t* exposure);
  static int32_t CalibrateWB(int32_t level, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue,
                             uint16_t* gainRed, uint16_t* gainGreenRed, uint16_t* gainBlue, uint16_t* gainGreenBlue);

  // The manufacturer's calibration: its photometry (exposure, blue and red
  // read and written), the Bayer level of a frame, the illuminated area,
  // the lens-shading fit of one light and the colour matrix of a record.
  using CCamVideoChip::CalibrateLinearPhotometry;
  int32_t CalibrateLinearPhotometry(int32_t videoMode, uint16_t gain, uint16_t* exposure, uint16_t* blue,
                                    uint16_t* red, uint16_t green, int32_t target, float percentile, bool balance);
  static uint16_t MeasureBayerPlaneLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile);
  int32_t CalibrateMask(int32_t light, int32_t videoMode, int32_t selector);
  int32_t CalibrateGreenShading(int32_t light, int32_t videoMode, int32_t selector, uint16_t coefficients[25],
                                bool ultraviolet);
  // The shared shading fit as this sensor needs it (green-red or blue
  // samples, values below 55 raised, x and y growing right and down).
  static arcal::ShadingFit ShadingFitFor(int32_t width, int32_t height, bool ultraviolet, const arcal::MaskRect& mask);
  // 0 copied, 1 record without a matrix, 2 no record, 3 no specific calibration.
  int32_t GetColorCorrectionMat(uint32_t lightFlags, float out[12], uint8_t alternate, const uint8_t* selector);
  // 0 stored, 1 no such row.
  int32_t SetColorCorrectionMat(const float matrix[9], int32_t light, int32_t videoMode, int32_t selector);
  const arcal::MaskRect& MaskRectangle() const { return mask_; }
  void SetMaskRectangle(const arcal::MaskRect& mask) { mask_ = mask; }

  // State, for the calibration and the tests.
  uint16_t Shadow(uint16_t reg) const { return reg < kAr1820ShadowSize ? shadow_[reg] : 0; }
  double PixelClock() const { return pixelClock_; }
  double ExposureCoefficient() const { return exposureCoefficient_; }
  uint8_t FreqDivider() const { return m_nFreqDivider; }
  uint8_t OutputBits() const { return outputBits_; }
  bool LowBits() const { return lowBits_ != 0; }
  bool ReapplyPending() const { return reapply_ != 0; }
  bool SkipFrame() const { return skipFrame_ != 0; }
  bool TemperatureDebug() const { return temperatureDebug_ != 0; }
  int32_t CurrentExposure() const { return exposure_; }
  uint32_t FramePeriodMs() const { return framePeriodMs_; }
  uint32_t FrameTimeoutMs() const { return frameTimeoutMs_; }
  int32_t DeviceType() const { return deviceType_; }
  int32_t GpifBusWidth() const { return gpifBusWidth_; }

 private:
  int32_t WriteTable(const uint16_t (*pairs)[2], uint32_t count);
  int32_t WriteOutputFormat(bool twelveBits);
  int32_t ModeAnalogueTable(bool twelveBits, bool full);
  int32_t ReapplyAfterBadFrames(uint8_t divider);
  int32_t Vendor(const uint8_t* bytes, uint32_t length);
  int32_t LoadShadingPolynomial(const uint16_t coefficients[25]);

  uint8_t reapply_ = 0;
  double exposureCoefficient_ = 1.4;
  double pixelClock_ = 1.0;
  int32_t gpifBusWidth_ = -1;
  int32_t deviceType_ = 0;
  int32_t videoMode_ = 0;
  korvane::SensorInterfacePreset preset_{};
  uint8_t outputBits_ = 0;
  uint16_t sensorAddress_ = 0x737;
  int32_t exposure_ = 540;
  uint8_t m_nFreqDivider = 0;
  uint16_t gain_ = 0, blue_ = 0;
  uint16_t greenBlue_ = 0, greenRed_ = 0, red_ = 0;
  bool gainsSet_ = false;
  int32_t prevError_ = 0;
  uint16_t prevExposure_ = 0;
  int64_t lastLightNs_ = 0;
  uint16_t shadow_[kAr1820ShadowSize] = {};
  uint8_t m_nSimBadFrames = 0;
  uint8_t skipFrame_ = 0;
  uint32_t frameTimeoutMs_ = 3000;
  uint32_t totalBadFrames_ = 0;
  uint32_t framePeriodMs_ = 1000;
  uint8_t lowBits_ = 0;
  uint8_t* specific_ = nullptr;
  uint8_t temperatureDebug_ = 0;
  arcal::MaskRect mask_;
  korvane::hw::IFirmware* firmware_ = nullptr;
  IPort* port_ = nullptr;
};

}  // namespace ci
