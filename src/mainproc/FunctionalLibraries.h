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

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/result_container.h"

namespace lumtar {

// Document location.
class TDocBoundLocator : public TSDKProcessingClass {
 public:
  // Forwards document-location settings to the library; -1 when inactive.
  int32_t ExecuteCommand(int32_t settings, intptr_t output);
};

class TMrzDetector : public TSDKProcessingClass {
 public:
  // Runs the detector on a live frame; true when an MRZ was detected, with
  // its results in `output` (owned by the caller).
  bool ReadMrzWithDetector(const TResultContainerList* input, TResultContainerList** output,
                           const std::string& params);
};

}  // namespace lumtar

class TDistortionCompensator : public lumtar::TSDKProcessingClass {
 public:
  bool HasCalibration() const { return hasCalibration_; }
  void DropCalibration() { hasCalibration_ = false; }
  void MarkCalibrationNotLoaded() { hasCalibration_ = false; }
  // Loads the distortion calibration of the current reader: the library's
  // calibration data command. False when it is not bound or answers no data.
  bool LoadCalibration();
  // Initialises the wrapper and loads the calibration again.
  bool Init() override;
  // Runs the distortion calibration on the shots; false when not available.
  bool Calibrate(const void* shots);
  // Corrects one point of a frame of that size for lens distortion, in
  // place; false (point unchanged) when the library cannot.
  bool TransformPoint(int32_t width, int32_t height, int32_t& x, int32_t& y);

 protected:
  void ForgetState() override { DropCalibration(); }

 private:
  bool hasCalibration_ = false;
};

class TColorCompensator : public lumtar::TSDKProcessingClass {
 public:
  // The colour-compensation ready mark.
  bool Ready() const { return ready_; }
  void SetReady(bool on) { ready_ = on; }
  bool DataLoaded() const { return dataLoaded_; }
  // The light version: initialises the wrapper (its initialisation command
  // is 1900); ready when that succeeds, freed otherwise.
  void SetDistortionCompensator(TDistortionCompensator* distortion) { distortion_ = distortion; }
  void InitLightVersion();
  // Demosaics the raw frames into the processed bitmaps; false when the
  // library cannot.
  bool Demosaic(const TResultContainerList* raw, TResultContainerList* processed);
  // Reloads the colour calibration for a new frame size.
  void SwitchVideoSize() {}
  void ClearContainers() { dataLoaded_ = false; }

 protected:
  void ForgetState() override {
    dataLoaded_ = false;
    ready_ = false;
  }

 private:
  bool dataLoaded_ = false;
  bool ready_ = false;
  TDistortionCompensator* distortion_ = nullptr;
};

// The MRZ reader library's parameter entry: (parameter code, value address).
using MrzReaderSetParamsFunction = int32_t (*)(int32_t parameter, void* value);
// The MRZ reader library's notification entry.
using MrzReaderNotifyFunction = int32_t (*)(void* callback);

// The MRZ print-quality parameters handed to the MRZ reader.
#pragma pack(push, 4)
struct TMrzTestQualityParams {
  uint8_t values[16];
  void* pointer;
  int32_t value;
};
#pragma pack(pop)

class TMRZReader : public lumtar::TSDKProcessingClass {
 public:
  // Entry points bound from the MRZ reader library; null while unbound.
  MrzReaderSetParamsFunction setParamsDravlik = nullptr;
  MrzReaderNotifyFunction setNotifyFunction = nullptr;
  TMrzTestQualityParams testQualityParams{};
  int32_t state = 0;
  bool pageFlag = false;
  // The last module result, or null.
  TResultContainer* lastResult = nullptr;

  // A new MRZ container re-checked by the MRZ reader, or null.
  TResultContainer* ReCheckMRZ(const TResultContainer* container);
  // With the free flag off the library stays loaded: nothing happens.
  void FreeKeepLoaded() {}
  void ClearLastResult() { lastResult = nullptr; }

 protected:
  void ForgetState() override;
};

class TVisualOCR : public lumtar::TSDKProcessingClass {
 public:
  // The visual OCR's own initialisation (database, document types and its
  // member wrappers) is not built yet: "not available".
  bool Init() override;
  // The database-information JSON text of the library ("" when none).
  const std::string& DatabaseInfo() const { return databaseInfo_; }
  void SetDatabaseInfo(std::string text) { databaseInfo_ = std::move(text); }
  // The packed version of the database (0 when unknown).
  uint32_t GetDatabaseVersion() const;
  // Both log "function not available": the library has no date-format
  // setting.
  void SetLexDateFormat(const char* format);
  const char* GetLexDateFormat();
  // Lexical analysis, expert analysis and complex authenticity; false when
  // the library cannot run them.
  bool ProcessOCRAnalyze(const TResultContainerList* input, int32_t flags, const std::string& params);
  // Lexical analysis and barcode reading on a live frame; false when the
  // library cannot run them.
  bool ProcessOCRAnalyzeFrame(const TResultContainerList* input, TResultContainerList** output,
                              const std::string& params);
  bool ProcessBarcodesFrame(const TResultContainerList* input, TResultContainerList** output);
  // The library's feature word (0 while unbound).
  uint32_t FeatureWord() const { return active_ ? featureWord_ : 0; }
  bool ProcessExpertAnalyze(const TResultContainerList* input);
  void TransferExpertAnalyzeResult() {}
  void ProcessAuthenticityComplex(const TResultContainerPointersList* all);
  bool HasComplexResult() const { return hasComplexResult_; }
  void ResetState() { hasComplexResult_ = false; }
  void ClearResultHolder() {}

 private:
  std::string databaseInfo_;
  bool hasComplexResult_ = false;
  uint32_t featureWord_ = 0;
};

class TFaceLocator : public lumtar::TSDKProcessingClass {
 public:
  void ClearLastFace() {}
};

class TFaceVerificator : public lumtar::TSDKProcessingClass {
 public:
  bool available = false;
};

namespace lumtar {
// The graphic-field cropper.
class TGraphicFieldCropper : public TSDKProcessingClass {};
}  // namespace lumtar

// The watch-list library binds by its own two entry points, which are not
// built yet: its Init answers "not available".
class TBlackistCheck : public lumtar::TSDKProcessingClass {
 public:
  bool Init() override;
};

class TCinoBarcodeReader : public lumtar::TSDKProcessingClass {
 public:
  // Settings queued for the scanner module (its command 15702).
  void QueueSettings(std::string compactJson) { queuedSettings_ = std::move(compactJson); }
  const std::string& QueuedSettings() const { return queuedSettings_; }

 private:
  std::string queuedSettings_;
};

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
};

// The process-wide wrappers.
FunctionalLibraries& Wrappers();

}  // namespace lumtar
