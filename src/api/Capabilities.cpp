// The capability word of the connected readers and loaded libraries, the
// portrait bit of the processing features, and the calibration of the
// connected readers with its notifications.
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "api/ApiCodes.h"
#include "api/FaceService.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ReferenceViewer.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

constexpr int32_t kJpegControl = 53;
constexpr uint32_t kConnectLed = 0x4040003;
constexpr uint32_t kLedReady = 2;
constexpr int kModulesNewDocument = 12205;
constexpr int kDistortionData = 12402;
constexpr int kScannerStart = 15704;
constexpr int kScannerStop = 15705;
constexpr uint32_t kByteArrayType = 64;
constexpr uint32_t kPortraitFeature = 0x8000;

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

int32_t JpegControl(TReaderDevice* reader, int32_t value) { return reader->ExecuteControlCommand(kJpegControl, &value); }

}  // namespace

void Lumtar40::RefreshCapabilities() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::RefreshCapabilities");
  lumtar40::LibraryState& state = lumtar40::State();
  state.capabilities = 0;
  if (!currentReader_) return;
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  const uint32_t f = FeatureFlags();
  const bool reduced = state.reducedCapability;
  uint32_t word = 0;
  word |= f & 0x1;
  word |= f & 0x2;
  if ((f & 0x4) && w.bounds.IsActive()) word |= 0x4;
  if (!reduced && (f & (0x8 | 0x40)) && (w.mrzReader.IsActive() || w.mrzDetector.IsActive())) word |= f & (0x8 | 0x40);
  if (!reduced && (f & 0x630) && w.visualOcr.IsActive()) {
    const uint32_t ocr = w.visualOcr.FeatureWord();
    for (uint32_t bit : {0x10u, 0x20u, 0x200u, 0x400u, 0x2000u, 0x8000u})
      if ((f & bit) && (ocr & bit)) word |= bit;
  }
  if (!reduced && (f & 0x4000)) word |= 0x4000;
  if ((f & 0x80) && lumtar40::viewer::IsBound()) word |= 0x80;
  if (state.distortionCompensation && (f & 0x100) && w.distortion.IsActive() && w.distortion.HasCalibration())
    word |= 0x100;
  if (currentReader_->Kind() == reader_kind::kOwn) word |= 0x800;
  if ((f & 0x10000) && w.color.IsActive() && currentReader_->Kind() != reader_kind::kVirtual &&
      !IsOneOf(currentReader_->deviceType,
               {0x10000001, 0x10000002, 0x10000004, 0x10000007, 0x10000008, 0x10000009}) &&
      w.color.Ready())
    word |= 0x10000;
  uint32_t lightBits = 0;
  for (uint32_t light : currentReader_->GetSupportedLights()) lightBits |= light;
  if ((f & 0x40000) || (lightBits & 0x1E)) {
    fs_.log("Device can do ZOMA_Capabilities_GlareCompensation");
    word |= 0x40000;
  }
  word |= f & (0x200000 | 0x400000 | 0x10000000);
  word &= ~lumtar40::Options().excludedCapabilities.load();
  state.capabilities = word;
}

void Lumtar40::UpdatePortraitFeature() {
  const uint32_t f = FeatureFlags();
  if ((f & 0x4000) == 0) return;
  if (lumtar::Wrappers().faceVerificator.IsActive() || lumtar40::FaceServiceEnabled())
    lumtar40::State().processingFeatures |= kPortraitFeature;
  else
    lumtar40::State().processingFeatures &= ~kPortraitFeature;
}

std::vector<uint32_t> Lumtar40::GetCalibrationLights() const {
  std::vector<uint32_t> lights;
  if (!currentReader_) return lights;
  for (uint32_t light : currentReader_->lights) {
    if (!IsOneOf(light, {2, 4, 6, 24, 128, 0x800000, 0x1000000})) continue;
    lights.push_back(light);
    if (light == 24 && currentReader_->extraLightsMark) {
      lights.push_back(8);
      lights.push_back(16);
    }
  }
  return lights;
}

std::vector<uint32_t> Lumtar40::GetColourShotLights() const {
  const std::vector<uint32_t> calibration = GetCalibrationLights();
  if (currentReader_ && currentReader_->calibrationFlag) return calibration;
  std::vector<uint32_t> out;
  const auto add = [&out](uint32_t light) {
    if (std::find(out.begin(), out.end(), light) == out.end()) out.push_back(light);
  };
  const bool marks = currentReader_ && currentReader_->colourCompensationMark && currentReader_->colourShotMark;
  for (uint32_t light : acquisitionLights_) {
    // Light 0x4000000 is never a calibration light itself: it stands for
    // its two white halves and is expanded before the calibration-light
    // test, which would otherwise always skip it.
    if (light == 0x4000000) {
      add(4);
      add(2);
      continue;
    }
    if (std::find(calibration.begin(), calibration.end(), light) == calibration.end()) continue;
    if (marks && light == 24) {
      if (lumtar40::Options().useVideoDetection || currentReader_->PassesInfraredShotTest()) add(24);
      add(16);
      add(8);
    } else if (marks && light == 6) {
      add(4);
      add(2);
    } else {
      add(light);
    }
  }
  return out;
}

void Lumtar40::ApplyWorkingVideoMode(int32_t mode) {
  if (!currentReader_) return;
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  currentReader_->SetAcquisitionMode(mode);
  const uint32_t flags = currentReader_->GetDeviceFlags();
  if (lumtar40::State().distortionCompensation && (flags & 0x100)) w.distortion.Init();
  if (lumtar40::State().colourCompensation && (flags & 0x10000) && w.color.DataLoaded() && w.color.IsActive())
    w.color.SwitchVideoSize();
}

int32_t Lumtar40::Calibration() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Calibration");
  if (!currentReader_) return lumtar40::err::NoActiveDevice;
  if (currentReader_->Kind() == reader_kind::kVirtual || currentReader_->deviceType == 0x10000001 ||
      currentReader_->deviceType == 0x10000004)
    return lumtar40::err::NoError;
  lumtar40::LibraryState& state = lumtar40::State();
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();

  if (w.cino.IsActive()) w.cino.ProcessValue(kScannerStop, 0);
  EnableSensor(false, false);
  std::lock_guard<std::recursive_mutex> device(deviceMutex_);
  const int32_t videoMode = currentReader_->acquisitionMode;

  std::map<TReaderDevice*, uint32_t> streams;
  for (TReaderDevice* reader : connectedReaders_) {
    uint32_t mode = 0;
    const int32_t read = reader->GetThreadMode(&mode);
    if (read != 0) {
      fs_.log(common::log::level::Warning,
              "Failed to read camera stream status, possible calibration errors (error {})", read);
      continue;
    }
    streams[reader] = mode;
    if (mode != 0) {
      const int32_t written = reader->SetThreadMode(0);
      if (written != 0)
        fs_.log(common::log::level::Warning,
                "Failed to write camera stream status, possible calibration errors (error {})", written);
    }
  }

  int32_t result = lumtar40::err::NoError;
  for (TReaderDevice* reader : std::vector<TReaderDevice*>(connectedReaders_)) {
    MakeCurrent(reader);
    result = lumtar40::err::NoError;
    const uint32_t option = reader->optionWord;
    const uint32_t flags = reader->GetDeviceFlags();
    if (option & 0x2000) {
      fs_.log("Device can do ZOMA_DeviceAdditionalFeature_JPEGCompression");
      fs_.log("ZedEzizezivEZ_JPEGControl result: {:#X}",
              static_cast<uint32_t>(JpegControl(reader, (option >> 17) & 1)));
    }
    ResetPageState(-1, -2, 0);
    FlushResultsList(false);
    w.color.ClearContainers();
    w.distortion.MarkCalibrationNotLoaded();
    state.distortionCompensation = true;
    state.colourCompensation = true;
    reader->currentImages.Clear();
    reader->previousImages.Clear();
    reader->ClearCalibrationData(1);
    w.visualOcr.Free();
    const int32_t lightMode = reader->lightMode;
    if (automaticLed) {
      uint32_t led = kConnectLed;
      reader->SetLED(&led);
    }
    Notification(lumtar40::ntf::Calibration, 0);
    Pause();
    Notification(lumtar40::ntf::CalibrationProgress, 0);
    Pause();
    SetDefaultLights();
    Notification(lumtar40::ntf::CalibrationStep, 0);

    [&] {
      if (state.acquisitionAbort) {
        result = lumtar40::err::OperationCancelled;
        return;
      }
      Pause();
      const int32_t own = reader->Calibration();
      if (own != 0) {
        result = (reader->deviceType == 0x10000005 || reader->deviceType == 0x10000006)
                     ? lumtar40::err::CalibrationTargetPosition
                     : own;
        return;
      }
      if (flags & 0x10000) {
        reader->SetAcquisitionMode(static_cast<int32_t>(reader->GetMaxResolutionMode()));
        if (reader->jpegState) fs_.log("ZedEzizezivEZ_JPEGControl result: {:#X}", static_cast<uint32_t>(JpegControl(reader, 1)));
        if (option & 0x20000)
          reader->calibrationShotMode = true;
        else
          reader->lightMode = reader->IsCompanionReader() ? 10 : 1;
        reader->calibrationFlag = true;
        reader->calibrationPhase = 1;
        const std::vector<uint32_t> lights = GetCalibrationLights();
        const int32_t shot = reader->AcquireImages(reader->acquisitionMode, lights, 0, 0);
        reader->calibrationFlag = false;
        reader->lightMode = lightMode;
        if (shot != 0) {
          result = shot;
          return;
        }
        // The reader processes the shots as it processes every shot, JPEG
        // frames or not; its processing ends in the grey conversion and the
        // flip that the stored calibration images need.
        reader->ProcessAquiredImages(false, false, false);
        fs_.log("~~~~~ Storing calibration data to disk ...");
        // Readers whose lights are shot as two frames keep a calibration set
        // for each frame.
        const int sets = reader->HasDoubleFrameLights() ? 2 : 1;
        for (int index = 0; index < sets; ++index) {
          if (reader->StoreCalibrationData(2, &reader->currentImages, index, nullptr, 0) != 0) {
            result = lumtar40::err::CantStoreCalibrationData;
            return;
          }
        }
        fs_.log("~~~~~ Storing calibration data to disk end.");
        reader->currentImages.Clear();
      }
      if (flags & 0x100) {
        fs_.log("Distortion compensator: {}", state.distortionCompensation ? "enabled" : "disabled");
        fs_.log("Distortion compensator: {}", w.distortion.IsActive() ? "active" : "not active");
        if (w.distortion.IsActive()) {
          Notification(lumtar40::ntf::CalibrationStep, 1);
          if (state.acquisitionAbort) {
            result = lumtar40::err::OperationCancelled;
            return;
          }
          reader->calibrationFlag = true;
          reader->calibrationPhase = 2;
          std::vector<uint32_t> lights;
          for (uint32_t light : reader->lights)
            if (IsOneOf(light, {6, 24, 0x800000, 0x1000000})) lights.push_back(light);
          const int32_t shot = reader->AcquireImages(reader->acquisitionMode, lights, 0, 0);
          if (shot == 0) reader->ProcessAquiredImages(false, false, false);
          reader->calibrationFlag = false;
          if (shot != 0) {
            result = shot;
            return;
          }
          w.distortion.Calibrate(&reader->currentImages);
          if (state.distortionCompensation && w.distortion.HasCalibration()) state.capabilities |= 0x100;
        }
      }
      if (flags & (0x10000 | 0x100)) {
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        if (w.distortion.IsActive()) {
          TResultContainerList* out = nullptr;
          if (w.distortion.Process(kDistortionData, nullptr, nullptr, &out, nullptr) == 0 && out) {
            for (uint32_t i = 0; out->List && i < out->Count; ++i) {
              if (out->List[i].result_type == kByteArrayType) {
                bytes = out->List[i].buffer;
                length = out->List[i].buf_length;
                break;
              }
            }
          }
        }
        fs_.log("~~~~~ Storing calibration data to EEPROM ...");
        if (reader->StoreCalibrationData(3, nullptr, 0, bytes, length) != 0) {
          result = lumtar40::err::CantStoreCalibrationData;
          return;
        }
        fs_.log("~~~~~ Storing calibration data to EEPROM end.");
        if ((flags & 0x10000) && w.color.Ready()) state.capabilities |= 0x10000;
      }
    }();
    reader->currentImages.Clear();
    reader->previousImages.Clear();
    reader->ClearCalibrationData(0);
  }

  for (const auto& [reader, mode] : streams) {
    const int32_t written = reader->SetThreadMode(mode);
    if (written != 0) fs_.log(common::log::level::Warning, "Failed to write camera stream status (error {})", written);
  }
  uint32_t ready = kLedReady;
  SetReaderLed(&ready);
  w.distortion.DropCalibration();
  w.distortion.Free();
  w.color.ClearContainers();
  w.color.SetReady(false);
  w.color.Free();

  for (TReaderDevice* reader : std::vector<TReaderDevice*>(connectedReaders_)) {
    MakeCurrent(reader);
    reader->calibrationFlag = true;
    const uint32_t flags = reader->GetDeviceFlags();
    if (state.distortionCompensation && (flags & 0x100)) {
      w.distortion.MarkCalibrationNotLoaded();
      if (!w.distortion.IsActive()) {
        // The wrapper's own initialisation binds it (freeing it when that
        // fails) and counts the calibration as loaded only when every
        // connected reader's new data loads; it makes each reader current in
        // turn, so this reader is made current again afterwards.
        w.distortion.Init();
        MakeCurrent(reader);
      }
    }
    if (flags & 0x10000) {
      fs_.log("Color compensator: start initializing");
      w.color.SetDistortionCompensator(&w.distortion);
      w.color.Init();
      fs_.log("Color compensator: end initializing");
    } else {
      fs_.log("Color compensator: start initializing (light version)");
      w.color.InitLightVersion();
      fs_.log("Color compensator: end initializing (light version)");
    }
    reader->calibrationFlag = false;
    reader->SetAcquisitionMode(videoMode);
    if (state.distortionCompensation && (flags & 0x100)) w.distortion.Init();
    if (flags & 0x10000) w.color.SwitchVideoSize();
    fs_.log("Visual: start initializing");
    w.visualOcr.Init();
    fs_.log("Visual: end initializing");
    UpdatePortraitFeature();
    common::modularity::ModuleOrchestrator::Instance().Call(kModulesNewDocument, nullptr, nullptr, nullptr, nullptr);
    RefreshCapabilities();
    if (reader->jpegState) fs_.log("ZedEzizezivEZ_JPEGControl result: {:#X}", static_cast<uint32_t>(JpegControl(reader, 1)));
    reader->SetVideodetectionParams(true);
  }

  if (connectedReaders_.size() > 1) MakeCurrent(connectedReaders_.front());
  if (currentReader_) currentReader_->selectionMark = true;
  ReadingComplete();
  EnableSensor(true, false);
  Notification(lumtar40::ntf::CalibrationProgress, 100);
  Pause();
  Notification(lumtar40::ntf::Calibration, 1);
  Pause();
  state.acquisitionAbort = false;
  if (result != 0) Notification(lumtar40::ntf::Error, result);
  if (w.cino.IsActive()) w.cino.ProcessValue(kScannerStart, 0);
  return result;
}
