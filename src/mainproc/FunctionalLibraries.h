// The wrappers of the functional libraries the main object drives: document
// location, MRZ detector, distortion and colour compensation, the MRZ
// reader, the visual OCR, face location and verification, the watch list and
// the barcode scanner. Each exists from load (process-wide), is named by
// _Initialize and freed by _Free; a wrapper is active once its library is
// bound and initialised, which happens when a reader is connected.
//
// What is here is the state the interface layer reads and resets; a wrapper
// whose library is not bound answers every request as "not available".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mainproc/wrappers/AuxWrappers.h"
#include "mainproc/wrappers/DocBoundLocator.h"
#include "mainproc/wrappers/FaceWrappers.h"
#include "mainproc/wrappers/MRZReader.h"
#include "mainproc/wrappers/MrzDetector.h"
#include "mainproc/wrappers/SDKProcessingClass.h"
#include "mainproc/wrappers/VisualOCR.h"
#include "results/result_container.h"

class TReaderDevice;
class TScannedImagesList;

// The camera calibration module's wrapper: the reader's distortion
// calibration, calibration from target images, the correction of scanned
// images and the mapping of points through the distortion model.
class TDistortionCompensator : public lumtar::TSDKProcessingClass {
 public:
  using TSDKProcessingClass::Process;
  ~TDistortionCompensator() override;
  bool HasCalibration() const { return hasCalibration_; }
  void DropCalibration() { hasCalibration_ = false; }
  void MarkCalibrationNotLoaded() { hasCalibration_ = false; }
  // Hands the current reader's distortion calibration to the module, once
  // per reader; true when the module took it.
  bool LoadCalibration();
  // Binds the wrapper and loads the calibration of every connected reader.
  bool Init() override;
  void Free(bool unload = true) override;
  // Calibrates from the target images of the list and stores the result on
  // the reader: 0, 54 (inactive or no list) or 57 (nothing to store).
  int32_t Calibrate(TScannedImagesList* shots);
  // Removes the lens distortion from the ready images of the list, cropping
  // each to the undistorted area: 0, 54 or 59.
  int32_t Process(TScannedImagesList* shots);
  // Maps a point of an image of that size through the distortion model, in
  // place; false (point unchanged) when the module cannot.
  bool TransformPoint(int32_t width, int32_t height, int32_t& x, int32_t& y);
  // The camera's field of view through the distortion model (left, top,
  // right, bottom, relative), 0 where the module writes nothing.
  void FieldOfView(float (&view)[4]);
  // The resolution (pixels per metre) the model gives frames of that size:
  // the mean of the two values the module answers, 0 when it fails.
  int32_t DeviceResolution(int32_t width, int32_t height);
  // The reader the wrapper works for; by default the main object's current
  // reader.
  using ReaderSource = TReaderDevice* (*)();
  void SetReaderSource(ReaderSource source) { readerSource_ = source; }
  // The crop rectangle of the last correction (left, top, right, bottom), or
  // null before the first.
  const int32_t* CropRectangle() const { return crop_.get(); }

 protected:
  void ForgetState() override { hasCalibration_ = false; }

 private:
  TReaderDevice* Reader() const;
  bool hasCalibration_ = false;
  uint64_t readerIdentity_ = 0;
  bool identityKnown_ = false;
  std::unique_ptr<int32_t[]> crop_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
  ReaderSource readerSource_ = nullptr;
};

// The calibration-target library's wrapper: it rates the calibration images
// (target position, blank or distorted light, light level); its findings
// reach the host as error notifications.
class TCalibrationDataChecker : public lumtar::TSDKProcessingClass {
 public:
  using ConnectFunction = uint8_t (*)(uint32_t deviceType);
  using ParamsFunction = const uint8_t* (*)(uint8_t* bits, BITMAPINFO* header, uint32_t light);
  bool Init() override;
  void Free(bool unload = true) override;
  // 0, or 54 when an entry point is bound and no list is given.
  int32_t CheckData(const TScannedImagesList* list);
  using ReaderSource = TReaderDevice* (*)();
  void SetReaderSource(ReaderSource source) { readerSource_ = source; }
  using Notifier = void (*)(int64_t code, int64_t value);
  // Where the findings go; by default the main object's notifications.
  void SetNotifier(Notifier notifier) { notifier_ = notifier; }
  bool Bound() const { return connect_ != nullptr || params_ != nullptr; }

 private:
  ConnectFunction connect_ = nullptr;
  ParamsFunction params_ = nullptr;
  ReaderSource readerSource_ = nullptr;
  Notifier notifier_ = nullptr;
};


struct TScannedImage;
struct TDeviceTypeInfo;

// The colour compensation module's wrapper: demosaic of raw and JPEG frames,
// the join of two half-lit frames, the OVD image, ambient-light removal and
// the reader's colour calibration. The module does the image work; the
// wrapper chooses the frames, calibration and device record of each command.
class TColorCompensator : public lumtar::TSDKProcessingClass {
 public:
  TColorCompensator();
  ~TColorCompensator() override;
  // The colour-compensation ready mark.
  bool Ready() const { return ready_; }
  void SetReady(bool on) { ready_ = on; }
  // The calibration-loaded flag.
  bool DataLoaded() const { return dataLoaded_; }
  // The full-calibration flag: the result of the last Init.
  bool FullyCalibrated() const { return fullCalibration_; }
  // Binds the wrapper, resets the module's maps and loads the calibration
  // of every connected reader; true when every reader's calibration loaded.
  bool Init() override;
  void Free(bool unload = true) override;
  // Adds the calibration of lights added to the scan list since loading.
  bool AddMissingCalibration();
  // The light version: initialises the wrapper (its initialisation command
  // is 1900); ready when that succeeds, freed otherwise.
  void SetDistortionCompensator(TDistortionCompensator* distortion) { distortion_ = distortion; }
  void InitLightVersion();
  // The reader the wrapper works for; by default the main object's current
  // reader.
  using ReaderSource = TReaderDevice* (*)();
  void SetReaderSource(ReaderSource source) { readerSource_ = source; }
  TReaderDevice* Reader() const;

  // Demosaics the raw frames into the processed bitmaps of the same index;
  // true when every frame succeeded (stops at the first failure).
  bool Demosaic(const TResultContainerList* input, TResultContainerList* output, bool compensation, int32_t page);
  bool Demosaic(const TResultContainerList* raw, TResultContainerList* processed) {
    return Demosaic(raw, processed, true, -1);
  }
  // Demosaics the frames of one list index of a reader's list; false only
  // without a list.
  bool DemosaicPage(TScannedImagesList* list, bool compensation, int32_t listIndex);
  // Demosaics one record's raw frame (its 8-bit bitmap) into its picture.
  bool DemosaicRecord(TScannedImage* record, bool compensation);
  // Removes the ambient light (the background frame) from an image; true
  // when both records were given and the wrapper may work, whatever the
  // module answered. `pictureWritten`, when given, tells whether the image's
  // picture now holds the subtracted frame (the module ran and answered 0,
  // on a JPEG frame after the frame was decoded); a caller that prepares the
  // picture again only when it was not written keeps the subtraction.
  bool ImgSubtraction(TScannedImage* image, TScannedImage* background, bool compensation,
                      bool* pictureWritten = nullptr);
  // Joins two half-lit frames into the output record's image (light 6, 24
  // or 3072): of their raw frames, or of their pictures when either picture
  // is made (ready) already.
  void MakeRGBFrom2Images(TScannedImage* first, TScannedImage* second, TScannedImage* out, bool compensation,
                          uint32_t light, int32_t page);
  bool MakeRGBFrom2RAW(TDib* first, TDib* second, TDib* out, bool compensation, uint32_t light, int32_t page);
  bool MakeRGBFrom2RGB(TDib* first, TDib* second, TDib* out, uint32_t light, int32_t page);
  // The OVD image from two frames; false with no calibration held.
  bool MakeOVDImage(TScannedImage* first, TScannedImage* second, TScannedImage* out, int32_t page);
  // Decodes a record's JPEG stream into its image bitmap.
  bool DecodeJpegFrame(TScannedImage* record, bool compensation);
  // Analyses raw calibration frames of a page (module command 1911); the
  // output containers are copied into `output`. True when the module
  // answered 0.
  bool ConvertAndAnalyseRaw(const std::vector<TScannedImage*>& records, common::container::RclHolder& output,
                            int32_t page, bool imageBitmaps);
  // Loads the reader's packed colour calibration of every calibrated light.
  bool LoadCalibrationInternal();
  // Reloads the colour calibration for the current video size; without
  // packed calibration it is packed anew from the reader's calibration
  // images for every resolution mode.
  bool SwitchVideoSize();
  // Packs the calibration of the reader's white-object images at one frame
  // size (module command 1910) and stores it on the reader; `check` also
  // checks the images (distortion and calibration-target checks).
  bool LoadCalibrationAndSavePacked(int32_t width, int32_t height, bool check, int32_t progressBase,
                                    int32_t progressSpan);
  // The side-lights option: packed calibration also covers the half lights.
  void SetSideLights(bool on) { sideLights_ = on; }
  void ClearContainers();
  // The calibration containers held (light, page index as calibration set).
  const TResultContainerList& Calibration() const;
  // Adds a calibration container by copy (the holder owns it).
  void AddCalibration(const TResultContainer& container);
  // The lights the main object calibrates; by default its calibration lights.
  using LightsSource = std::vector<uint32_t> (*)();
  void SetCalibratedLightsSource(LightsSource source) { lightsSource_ = source; }

 protected:
  void ForgetState() override;

 private:
  // When the current reader changed, reloads its calibration; true when a
  // reload ran and succeeded.
  bool CheckReaderIdentity();
  const TResultContainer* FindCalibration(uint32_t light, int32_t page) const;
  // Fills the record from the current reader.
  void FillDeviceRecord(TDeviceTypeInfo& record) const;
  // Hands the record to the reader library for completion (reader command 86).
  void CompleteDeviceRecord(TDeviceTypeInfo& record, uint8_t flag) const;
  int SendSafely(int command, const TResultContainerList* input, TResultContainerList** output, const char* where);

  bool dataLoaded_ = false;
  bool fullCalibration_ = false;
  bool ready_ = false;
  bool sideLights_ = true;
  uint64_t readerIdentity_ = 0;
  TDistortionCompensator* distortion_ = nullptr;
  ReaderSource readerSource_ = nullptr;
  LightsSource lightsSource_ = nullptr;
  std::unique_ptr<common::container::RclHolder> calibration_;
};

namespace lumtar {
// The graphic-field cropper.
class TGraphicFieldCropper : public TSDKProcessingClass {};
}  // namespace lumtar

namespace lumtar {

// The ten wrappers, in the order _Initialize names them.
struct FunctionalLibraries {
  // Sets each wrapper's binding and command lists.
  FunctionalLibraries();
  TDocBoundLocator bounds;
  TMrzDetector mrzDetector;
  TDistortionCompensator distortion;
  TColorCompensator color;
  TMRZReader mrzReader;
  TVisualOCR visualOcr;
  TFaceLocator faceLocator;
  TFaceVerificator faceVerificator;
  TBlackistCheck blacklist;
  TCinoBarcodeReader cino;
  TGraphicFieldCropper cropper;
  // Never named: its rules run in process.
  TDePersonalizer depersonalizer;
};

// The process-wide wrappers.
FunctionalLibraries& Wrappers();

}  // namespace lumtar
