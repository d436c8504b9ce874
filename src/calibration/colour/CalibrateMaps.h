// The working object of the colour compensation module: the settings of one
// reader type, the calibration image slots, and the brightness and colour
// maps of one light at a time, with their packed form (ColorCalibrationInfo).
//
// Two generations of the algorithms coexist; a request uses the new one when
// bit 31 of its calibration version is set, and a packed form is read by the
// generation that wrote it. The maps unpacked from a caller's packed form are
// copies of its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "calibration/colour/ColourSettings.h"
#include "calibration/colour/ColourTypes.h"
#include "results/rcl_holder.h"

namespace colorcompensation {

inline constexpr uint32_t kPackedVersion = 20170400;
// The fixed part of a packed form up to and including the first colour step.
inline constexpr size_t kPackedMinimum = 1065;

class TCalibrateMaps {
 public:
  TCalibrateMaps();
  ~TCalibrateMaps();
  TCalibrateMaps(const TCalibrateMaps&) = delete;
  TCalibrateMaps& operator=(const TCalibrateMaps&) = delete;

  // Container routines.
  // The last container of the type whose light matches (family rules; -1
  // matches any light); null when none.
  static const TResultContainer* findContainer(const TResultContainerList* list, uint32_t resultType, int64_t light);
  // Empties the output holder and adds an owned deep copy of the image as a
  // type-1 container of the light and page; nothing without `output`.
  int addResultImage(const TRawImageContainer& image, uint32_t light, uint32_t page, TResultContainerList** output);

  // Packed form.
  int PackMapsOld() { return Pack(false); }
  int PackMapsNew() { return Pack(true); }
  int UnpackMapsOld(const TResultContainer* container) { return Unpack(container, false); }
  int UnpackMapsNew(const TResultContainer* container) { return Unpack(container, true); }

  void releaseMaps();
  void releaseCalibrateImages();
  // Empties the unpacked maps (the row lists stay).
  void dropMapViews();

  // Settings for a request's device type, re-read when it differs.
  void refreshSettings(uint32_t deviceType);
  int readSettings(uint32_t deviceType);

  // Frame compensation.
  int ccCompensateDemosaic(const TResultContainerList* list, TResultContainerList** output);
  int CompensateDemosaicRAW(TRawImageContainer* source, const TResultContainer* calibration,
                            const TDeviceTypeInfo* record, TRawImageContainer* destination);
  int CompensateRGB(const TResultContainer* calibration, const TDeviceTypeInfo* record,
                    TRawImageContainer* destination);
  int RawDemosaicExt(const cv::Mat& mosaic, const TDeviceTypeInfo* record, cv::Mat& colour);
  int applyBrightnessMap(cv::Mat& image) const;
  int rawColorCorrectionOld(cv::Mat& mosaic) const;
  int rawColorCorrectionNew(cv::Mat& mosaic) const;
  int rawCorrectionAndBrightnessOld(cv::Mat& mosaic) const;
  int cvRGBColorCorrectionOld(cv::Mat& image) const;
  int cvRGBColorCorrectionNew(cv::Mat& image) const;
  int applyGammaTable(cv::Mat& image) const;

  // Glare compensation.
  int ccGlareCompensation(const TResultContainerList* list, TResultContainerList** output);
  int GlareCompensationRAW(TRawImageContainer* first, TRawImageContainer* second, const TResultContainer* firstCal,
                           const TResultContainer* secondCal, const TDeviceTypeInfo* record,
                           TRawImageContainer* destination);
  int GlareCompensationRGB(TRawImageContainer* first, TRawImageContainer* second, const TResultContainer* firstCal,
                           const TResultContainer* secondCal, const TDeviceTypeInfo* record,
                           TRawImageContainer* destination);
  int ccGlareCompensation_ListRGB(common::container::RclHolder& input, TResultContainerList** output);

  // Building the maps of one light (command 1910).
  int InitializeMaps(const CalibrateImageRecord* record, const TDeviceTypeInfo* device, TResultContainer* output);
  int BuildBrightnessMapNew(const CalibrateImageRecord* record);
  int BuildBrightnessMapOld(const CalibrateImageRecord* record);
  int BuildColourMapsNew(const CalibrateImageRecord* record);
  int BuildColourMapsOld(const CalibrateImageRecord* record, int32_t bayerKind);

  // Calibration images (command 1911).
  int createCalibrateImages(const TResultContainerList* list);

  // Optically variable device image, ambient light, hologram frames.
  int ccGetOVDImage(const TResultContainerList* list, TResultContainerList** output);
  int ccSmartUV(const TResultContainerList* list, TResultContainerList** output);
  int hologramAccumulate(common::container::RclHolder& input, TResultContainerList** output);

  ColorCompensationSettings settings;
  // The request's list, for the configuration file request of the settings.
  const TResultContainerList* requestList = nullptr;

  cv::Mat brightnessMap;  // CV_16U, gain per pixel in 1/1024
  cv::Mat whiteMask;      // CV_8U 0/1: lit area of the last White_Full build
  cv::Mat gammaTable;     // 256 x 1 CV_8U
  cv::Mat sharpenKernel;  // 5 x 5 CV_32F
  std::vector<std::vector<uint16_t>> brightnessRows;
  int32_t brightnessStep = 0;
  cv::Mat colourMapA;  // CV_16S, 1/256
  std::vector<std::vector<int16_t>> colourRowsA;
  int32_t colourStepA = 0;
  cv::Mat colourMapB;
  std::vector<std::vector<int16_t>> colourRowsB;
  int32_t colourStepB = 0;
  int32_t mapWidth = 0;
  int32_t mapHeight = 0;
  int32_t bitCount = 8;
  int32_t mapLight = 0;
  int32_t levelHigh = 255;
  int32_t levelLow = 0;
  int32_t levelZero = 0;
  uint32_t version = kPackedVersion;
  std::array<int32_t, 256> gainTable{};
  bool rgbMode = false;
  int32_t slotCount = 0;
  std::array<CalibrateImageRecord, kCalibrateSlots> slots{};
  std::vector<uint8_t> packedCalibration;
  TRawImageContainer resultImage{nullptr, nullptr};
  common::container::RclHolder output;
  std::vector<uint8_t> hologramAccumulator;
  // Whether the output holder holds the hologram's output image: set by the
  // hologram commands, cleared by every other command (which replaces the
  // holder with its own output or may have done so).
  bool hologramOutput = false;

 private:
  int Pack(bool newGeneration);
  int Unpack(const TResultContainer* container, bool newGeneration);
  bool SbBlockPresent(bool newGeneration) const {
    return version == kPackedVersion && (newGeneration || rgbMode);
  }
  int SetupBrightnessBuild(const CalibrateImageRecord* record, cv::Mat& image);

  cv::Mat brightnessStore_, colourStoreA_, colourStoreB_;
};

// Built-in tables by device type.
const float* getTwistMatrixByDevType(uint32_t deviceType, uint32_t light);
int getBayerTypeByDevType(uint32_t deviceType);
// The demosaic conversion of a Bayer kind, VNG for White_Special.
int DemosaicCode(int32_t bayerKind, uint32_t light);
int buildGammaTable(cv::Mat& table, double power);
// The fixed contrast curve of single-channel raw results.
const std::array<uint8_t, 256>& ContrastCurve();

}  // namespace colorcompensation
