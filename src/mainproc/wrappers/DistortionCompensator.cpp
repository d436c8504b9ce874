// The camera calibration module's wrapper, the calibration-target checker
// and the resolution estimate from the MRZ width.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <json/json.h>

#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "devices/ScannedImages.h"
#include "mainproc/FunctionalLibraries.h"
#include "results/rcl_holder.h"

namespace {

namespace lvl = common::log::level;
using common::container::RclHolder;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kRectF = 54;
constexpr uint32_t kTransformPoint = 55;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kVisaBounds = 88;
constexpr uint32_t kDistCalibrationInfo = 90;
constexpr int32_t kFailed = 54;
constexpr int32_t kCantStoreCalibrationData = 57;
constexpr int32_t kCantCompensateDistortion = 59;

namespace cmd {
constexpr int kCalibrate = 12401;
constexpr int kPackedCalibration = 12402;
constexpr int kLoadCalibration = 12403;
constexpr int kUndistort = 12404;
constexpr int kTransformPoint = 12409;
constexpr int kFieldOfView = 12411;
constexpr int kDeviceResolution = 12412;
}  // namespace cmd

TReaderDevice* MainObjectReader() {
  Lumtar40* object = lumtar40::MainObject();
  return object ? object->CurrentReader() : nullptr;
}

void MainObjectNotification(int64_t code, int64_t value) {
  if (Lumtar40* object = lumtar40::MainObject()) object->Notification(code, value);
}

// Fills the rightmost columns of a bitmap with black.
void BlackenRightColumns(TDib& dib, int32_t columns) {
  const int32_t width = dib.Width();
  const int32_t height = std::abs(dib.Height());
  const int32_t bytesPerPixel = dib.BitCount() / 8;
  if (!dib.bits || bytesPerPixel < 1 || width <= columns) return;
  for (int32_t y = 0; y < height; ++y)
    std::memset(dib.bits + static_cast<int64_t>(y) * dib.stride + static_cast<int64_t>(width - columns) * bytesPerPixel,
                0, static_cast<size_t>(columns * bytesPerPixel));
}

}  // namespace

// ---- distortion compensator -----------------------------------------------

TDistortionCompensator::~TDistortionCompensator() = default;

TReaderDevice* TDistortionCompensator::Reader() const { return readerSource_ ? readerSource_() : MainObjectReader(); }

bool TDistortionCompensator::LoadCalibration() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TDistortionCompensator::LoadCalibration");
  TReaderDevice* reader = Reader();
  const uint64_t handle = reader ? static_cast<uint64_t>(reader->deviceHandle) : 0;
  if (identityKnown_ && handle == readerIdentity_) return false;
  readerIdentity_ = handle;
  identityKnown_ = true;
  if (!active_) return false;
  fs_.log("Loading calibration data...");
  std::vector<uint8_t> data;
  int32_t size = 0;
  if (reader && reader->LoadCalibrationData(1, nullptr, &size, 0) && size > 0) {
    data.resize(static_cast<size_t>(size));
    if (!reader->LoadCalibrationData(1, data.data(), &size, 0)) data.clear();
  }
  bool loaded = false;
  if (!data.empty()) {
    RclHolder input;
    TResultContainerList::Add(input, kDistCalibrationInfo, data.data(), static_cast<uint32_t>(data.size()), 0);
    loaded = Process(cmd::kLoadCalibration, &input.list(), nullptr, nullptr, nullptr) == 0;
  }
  fs_.log(loaded ? "Loading calibration data done" : "No data found");
  return loaded;
}

bool TDistortionCompensator::Init() {
  identityKnown_ = false;
  readerIdentity_ = 0;
  if (active_) return true;
  hasCalibration_ = false;
  if (!TSDKProcessingClass::Init()) {
    Free(true);
    return active_;
  }
  hasCalibration_ = true;
  Lumtar40* object = lumtar40::MainObject();
  if (readerSource_ || !object) {
    if (!LoadCalibration()) hasCalibration_ = false;
    return active_;
  }
  // Every connected reader in turn becomes the current one.
  const std::vector<TReaderDevice*> readers = object->ConnectedReaders();
  for (TReaderDevice* reader : readers) {
    for (size_t i = 0; i < object->Readers().size(); ++i)
      if (object->Readers()[i].get() == reader) object->SelectReader(static_cast<int32_t>(i));
    if (hasCalibration_ && !LoadCalibration()) hasCalibration_ = false;
  }
  return active_;
}

void TDistortionCompensator::Free(bool unload) {
  if (active_ && unload) {
    hasCalibration_ = false;
    crop_.reset();
  }
  TSDKProcessingClass::Free(unload);
}

int32_t TDistortionCompensator::Calibrate(TScannedImagesList* shots) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TDistortionCompensator::Calibrate");
  fs_.log("begin");
  int32_t result = kFailed;
  TReaderDevice* reader = Reader();
  if (active_ && shots) {
    result = kCantStoreCalibrationData;
    TResultContainerPointersList images{0, nullptr, 0};
    shots->AddToResults(images);
    RclHolder input;
    for (uint32_t i = 0; i < images.Count; ++i) input.add(*images.List[i]);
    Json::Value parameters;
    parameters["deviceID"] = reader ? reader->deviceType : 0u;
    const std::string json = Json::writeString(Json::StreamWriterBuilder(), parameters);
    const int code = Process(cmd::kCalibrate, &input.list(), json.c_str(), nullptr, nullptr);
    fs_.log("result: {:8X}", static_cast<uint32_t>(code));
    images.Clear();
    if (code == 0 && active_) {
      TResultContainerList* output = nullptr;
      Process(cmd::kPackedCalibration, nullptr, nullptr, &output, nullptr);
      const TResultContainer* packed = TResultContainerList::Find(output, kByteArray);
      if (packed && packed->buffer && packed->buf_length != 0 && reader) {
        const std::vector<uint8_t> bytes(packed->buffer, packed->buffer + packed->buf_length);
        reader->StoreCalibrationData(1, nullptr, 0, bytes.data(), bytes.size());
        result = 0;
      }
    }
  }
  hasCalibration_ = result == 0;
  fs_.log("end");
  return result;
}

int32_t TDistortionCompensator::Process(TScannedImagesList* shots) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TDistortionCompensator::Process");
  TReaderDevice* reader = Reader();
  if (!active_ || !shots || !reader) return kFailed;
  if (!hasCalibration_) return 0;
  LoadCalibration();
  auto eligible = [](const TScannedImage& r) {
    return (r.flags & scanned::kExcluded) == 0 && (r.flags & 0x10u) == 0 && (r.flags & scanned::kCanCrop) != 0;
  };
  int32_t lowest = 0, highest = -1;
  bool any = false;
  for (const auto& record : shots->items) {
    if (!record || !eligible(*record)) continue;
    const int32_t index = record->listIndex == -1 ? 0 : record->listIndex;
    lowest = any ? std::min(lowest, index) : index;
    highest = any ? std::max(highest, index) : index;
    any = true;
  }
  int32_t result = 0;
  for (int32_t index = lowest; any && index <= highest; ++index) {
    for (const auto& record : shots->items) {
      if (!record || !eligible(*record) || (record->listIndex == -1 ? 0 : record->listIndex) != index) continue;
      TResultContainerPointersList image{0, nullptr, 0};
      image.AddDib(record->light, record->image, kRawImage, static_cast<uint32_t>(index), false);
      if (image.Count) image.List[0]->list_idx = static_cast<uint32_t>(index);
      RclHolder input;
      for (uint32_t i = 0; i < image.Count; ++i) input.add(*image.List[i]);
      TResultContainerList* output = nullptr;
      const int code = Process(cmd::kUndistort, &input.list(), nullptr, &output, nullptr);
      image.Clear();
      const TResultContainer* bounds = TResultContainerList::Find(output, kVisaBounds);
      if (bounds && bounds->buffer) {
        // Four edges, 16 bytes; a shorter container is not read.
        if (bounds->buf_length < 4 * sizeof(int32_t)) {
          fs_.log(common::log::level::Error, "visa bounds of {} bytes, 16 expected: ignored", bounds->buf_length);
        } else {
          if (!crop_) crop_ = std::make_unique<int32_t[]>(4);
          std::memcpy(crop_.get(), bounds->buffer, 4 * sizeof(int32_t));
        }
      }
      if (result != 0) continue;
      if (code == 1) {
        // No calibration for this image's camera or light: it stays as it
        // was shot, neither corrected nor cropped nor marked.
        fs_.log("no distortion calibration for light {:#x}, list index {}: left as it is", record->light, index);
        continue;
      }
      if (code != 0) {
        fs_.log("DIST_Transformation() failed - {:#08X}", static_cast<uint32_t>(code));
        result = kCantCompensateDistortion;
        continue;
      }
      if (!record->image.header) continue;
      if (crop_) {
        lastWidth_ = record->image.Width();
        lastHeight_ = record->image.Height();
        RECT rect{crop_[0], crop_[1], crop_[2], crop_[3]};
        CropImage(&record->image, &rect, false);
        const bool jpeg = record->image.Header().biCompression == 4 ||
                          (record->image8.header && record->image8.Header().biCompression == 4);
        if (record->image8.header && !jpeg)
          record->image8.SetResolution(record->image.Header().biXPelsPerMeter, record->image.Header().biYPelsPerMeter);
      }
      if (reader->IsModelGroupH()) BlackenRightColumns(record->image, 4);
      record->flags |= 0x10u;
    }
  }
  return result;
}

bool TDistortionCompensator::TransformPoint(int32_t width, int32_t height, int32_t& x, int32_t& y) {
  if (width == 0 || height == 0) return false;
  int32_t values[6] = {width, height, x, y, 0, 0};
  RclHolder input;
  TResultContainerList::Add(input, kTransformPoint, values, sizeof values, 0);
  if (Process(cmd::kTransformPoint, &input.list(), nullptr, nullptr, nullptr) != 0) return false;
  x = values[4];
  y = values[5];
  return true;
}

void TDistortionCompensator::FieldOfView(float (&view)[4]) {
  float values[4] = {0, 0, 0, 0};
  RclHolder input;
  TResultContainerList::Add(input, kRectF, values, sizeof values, 0);
  Process(cmd::kFieldOfView, &input.list(), nullptr, nullptr, nullptr);
  std::memcpy(view, values, sizeof values);
}

int32_t TDistortionCompensator::DeviceResolution(int32_t width, int32_t height) {
  int32_t values[6] = {width, height, 0, 0, 0, 0};
  RclHolder input;
  TResultContainerList::Add(input, kTransformPoint, values, sizeof values, 0);
  if (!processFunction_ || Process(cmd::kDeviceResolution, &input.list(), nullptr, nullptr, nullptr) != 0) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(values[4]) + values[5]) / 2);
}

// ---- calibration-target checker ---------------------------------------------

bool TCalibrationDataChecker::Init() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrationDataChecker::Init");
  if (active_) return true;
  if (!TSDKProcessingClass::Init()) return false;
  connect_ = nullptr;
  params_ = nullptr;
  auto [connectCode, connect] = Library().get_symbol("Krandel_Calibrate_Connect");
  auto [paramsCode, params] = Library().get_symbol("Get_Calibrate_Params");
  connect_ = reinterpret_cast<ConnectFunction>(connect);
  params_ = reinterpret_cast<ParamsFunction>(params);
  if (connect_ && params_) {
    fs_.log("------ VELTROX: ----> Veltrox_Connect() start");
    TReaderDevice* reader = readerSource_ ? readerSource_() : MainObjectReader();
    uint32_t type = reader ? reader->deviceType : 0;
    if (type == 0xD694100) type = 0xD694000;
    const uint8_t answer = connect_(type);
    fs_.log("------ VELTROX: ----> Veltrox_Connect() - {}", answer);
    if (answer != 0) return true;
  }
  Free(true);
  return false;
}

void TCalibrationDataChecker::Free(bool unload) {
  if (active_ && unload) {
    connect_ = nullptr;
    params_ = nullptr;
  }
  TSDKProcessingClass::Free(unload);
}

int32_t TCalibrationDataChecker::CheckData(const TScannedImagesList* list) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrationDataChecker::CheckData");
  if (!connect_ && !params_) return 0;
  if (!list) return kFailed;
  fs_.log("------ TCalibrationDataChecker: ----> CheckData() --- start");
  auto notify = [this](int64_t code) {
    if (notifier_)
      notifier_(0, code);
    else
      MainObjectNotification(0, code);
  };
  for (const auto& record : list->items) {
    if (!record || (record->light & 0x180001Eu) == 0 || !record->image.header || !params_) continue;
    TDib copy;
    if (copy.Assign(&record->image) != S_OK) continue;
    fs_.log("------ VELTROX: ----> Checking Light = {:#08X}", record->light);
    const uint8_t* result = params_(copy.bits, copy.header, record->light);
    fs_.log("------ TCalibrationDataChecker: ---->  Veltrox_Check returns {}", static_cast<const void*>(result));
    if (!result) continue;
    auto field = [result](size_t offset) {
      int32_t value = 0;
      std::memcpy(&value, result + offset, 4);
      return value;
    };
    if (field(8) == 0 || field(20) == 0) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_TargetPosition");
      notify(73);
    }
    if (field(52) == 0 || field(56) == 0) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_LightBlank");
      notify(74);
    }
    if (field(60) == 0) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_LightDistortion");
      notify(75);
    }
    const int32_t level = field(64);
    if (level == 0) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_LightLevel");
      notify(76);
    } else if (level == 10) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_LightLevelHigh");
      notify(77);
    } else if (level == 11) {
      fs_.log("------ TCalibrationDataChecker: ---->  ZOMA_Error_Calibration_LightLevelLow");
      notify(78);
    }
  }
  fs_.log("------ TCalibrationDataChecker: ----> CheckData() --- end");
  return 0;
}

