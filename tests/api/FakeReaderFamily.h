// A fake reader family: enumerators installed for every family slot, reader
// objects that log what the main object asks of them into one journal, a
// fake camera that streams frames through the readers' frame hook, and a
// recorder of the host's notifications.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ApiTestSupport.h"
#include "api/ProcessingOptions.h"
#include "devices/ReaderFamilies.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"

namespace apitest {

// What the readers and families were asked, in order.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines that start with the prefix.
  std::vector<std::string> With(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : Lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The host's notifications: (code, value), and the video-frame records seen.
struct Notifications {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> list;
  int videoFrames = 0;
  int32_t lastFrameWidth = 0;
  int32_t lastSensorState = -1;
  std::function<void(int64_t, int64_t)> hook;

  static Notifications& Get() {
    static Notifications n;
    return n;
  }
  static void Callback(int64_t code, int64_t value) {
    Notifications& n = Get();
    std::function<void(int64_t, int64_t)> hook;
    {
      std::lock_guard<std::mutex> lock(n.mutex);
      if (code == 22) {
        ++n.videoFrames;
        // The packed record: sensor state, address of {information, bits}.
        const auto* record = reinterpret_cast<const uint8_t*>(value);
        std::memcpy(&n.lastSensorState, record, 4);
        uint64_t pairAddress = 0;
        std::memcpy(&pairAddress, record + 4, 8);
        if (pairAddress) {
          const auto* const* pair = reinterpret_cast<void* const*>(pairAddress);
          const auto* info = static_cast<const BITMAPINFO*>(pair[0]);
          n.lastFrameWidth = info ? info->bmiHeader.biWidth : 0;
        }
      } else {
        n.list.emplace_back(code, value);
      }
      hook = n.hook;
    }
    n.changed.notify_all();
    if (hook) hook(code, value);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    list.clear();
    videoFrames = 0;
    lastFrameWidth = 0;
    lastSensorState = -1;
    hook = nullptr;
  }
  std::vector<std::pair<int64_t, int64_t>> Of(std::initializer_list<int64_t> codes) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& n : list)
      for (int64_t c : codes)
        if (n.first == c) out.push_back(n);
    return out;
  }
  // Waits (bounded, generously) until `count` video frames were announced.
  bool WaitForFrames(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return videoFrames >= count; });
  }
  int Frames() {
    std::lock_guard<std::mutex> lock(mutex);
    return videoFrames;
  }
};

// A reader of the fake family.
class FamilyReader : public FakeReader {
 public:
  FamilyReader(std::string readerName, Journal& journal) : FakeReader(reader_kind::kOwn), name(std::move(readerName)), journal_(journal) {}
  ~FamilyReader() override {
    StopCamera();
    if (destroyed) *destroyed = true;
  }

  bool Connect() override {
    journal_.Add("connect:" + name);
    return connectAnswer;
  }
  bool StartReaderThreads() override {
    journal_.Add("threads:" + name);
    const bool started = TReaderDevice::StartReaderThreads();
    if (streaming) StartCamera();
    return started;
  }
  void Disconnect(bool unplugged) override {
    journal_.Add(std::string("disconnect:") + name + (unplugged ? ":unplugged" : ""));
    StopCamera();
    TReaderDevice::Disconnect(unplugged);
  }
  int32_t Calibration() override {
    journal_.Add("calibrate:" + name);
    return calibrationAnswer;
  }
  int32_t AcquireImages(int32_t /*mode*/, const std::vector<uint32_t>& lights, int32_t /*variant*/,
                        int32_t /*flag*/) override {
    std::string line = "acquire:" + name;
    for (uint32_t light : lights) line += ":" + std::to_string(light);
    journal_.Add(line);
    if (onAcquire) onAcquire(*this, lights);
    return 0;
  }
  int32_t StoreCalibrationData(int32_t target, const TScannedImagesList* /*shots*/, int32_t index,
                               const uint8_t* /*bytes*/, size_t /*length*/) override {
    journal_.Add("store:" + name + ":" + std::to_string(target) + ":" + std::to_string(index));
    return 0;
  }
  void ClearCalibrationData(int32_t deleteFiles) override {
    journal_.Add("clearcal:" + name + ":" + std::to_string(deleteFiles));
  }
  int32_t GetThreadMode(uint32_t* mode) override {
    *mode = threadMode;
    return 0;
  }
  int32_t SetThreadMode(uint32_t mode) override {
    journal_.Add("threadmode:" + name + ":" + std::to_string(mode));
    return FakeReader::SetThreadMode(mode);
  }
  int32_t SetLED(const uint32_t* led) override {
    journal_.Add("led:" + name + ":" + std::to_string(led ? *led : 0));
    return FakeReader::SetLED(led);
  }
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == reader_control::kDisplayCommand && parameter)
      displayOperations.push_back(static_cast<TDisplayBlock*>(parameter)->operation);
    return FakeReader::ExecuteControlCommand(code, parameter);
  }
  int32_t Beep() override { return 5; }
  int32_t GetBatteryStatus() override { return 77; }
  bool IsSoloReader() const override { return solo; }

  // The camera: frames of `frameWidth` x 8 pixels, 24 bits, through the
  // frame hook, as a reader's callback thread delivers them.
  void StartCamera() {
    stopCamera_ = false;
    camera_ = std::thread([this] {
      TRawImageContainer* image = MakeImage(frameWidth, 8, 24);
      TVideoDetectionData detection{{0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f}, 0, 1.0f, 0};
      std::unique_lock<std::mutex> lock(cameraMutex_);
      while (!stopCamera_) {
        lock.unlock();
        TVideoFrameEvent event{kVideoEventFrame, 6, image};
        reader_hooks::DeliverFrame(&event, this, &detection);
        lock.lock();
        cameraWake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stopCamera_; });
      }
      FreeImage(image);
    });
  }
  void StopCamera() {
    {
      std::lock_guard<std::mutex> lock(cameraMutex_);
      stopCamera_ = true;
    }
    cameraWake_.notify_all();
    if (camera_.joinable()) camera_.join();
  }
  bool CameraRunning() const { return camera_.joinable(); }

  std::string name;
  bool connectAnswer = true;
  int32_t calibrationAnswer = 0;
  uint32_t threadMode = 0;
  bool solo = false;
  bool streaming = false;
  int32_t frameWidth = 16;
  std::vector<int32_t> displayOperations;
  std::shared_ptr<std::atomic<bool>> destroyed;
  // Called with the lights of every acquisition, as the reader gets them.
  std::function<void(FamilyReader&, const std::vector<uint32_t>&)> onAcquire;

 private:
  Journal& journal_;
  std::mutex cameraMutex_;
  std::condition_variable cameraWake_;
  bool stopCamera_ = false;
  std::thread camera_;
};

// A module that stands in for a functional library, registered in process
// under the library's name.
class RecordingModule : public moduleprocessgl::IProcessFunction {
 public:
  explicit RecordingModule(std::vector<moduleprocessgl::eProcessGlCommands> answered = {})
      : moduleprocessgl::IProcessFunction(std::move(answered)) {}
  int process(int command, const TResultContainerList* /*input*/, const char* /*json*/,
              TResultContainerList** /*output*/, char** /*outputText*/) override {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(command);
    return command == 1900 ? lightVersionAnswer : 0;
  }
  std::mutex mutex;
  std::vector<int> commands;
  int lightVersionAnswer = 0;
};

// The library with the fake family installed in every family slot: a test
// says how many readers each family finds and configures them as they are
// made.
class FamilyTest : public ApiTest {
 protected:
  static constexpr ReaderFamily kAll[] = {
      ReaderFamily::Own,        ReaderFamily::BK,          ReaderFamily::QRxx,
      ReaderFamily::ThreeM,     ReaderFamily::AdaptiveRecognition, ReaderFamily::DeskoPenta,
      ReaderFamily::DeskoIcon,  ReaderFamily::ESeekM500,   ReaderFamily::ESeekM600,
      ReaderFamily::XperixRealPass, ReaderFamily::WiseCubeWsdef, ReaderFamily::ARH,
      ReaderFamily::Twain};

  static std::string FamilyName(ReaderFamily f) {
    static const char* names[] = {"Own",   "BK",         "QRxx",       "3M",    "AR",   "DeskoPenta", "DeskoIcon",
                                  "M500",  "M600",       "Xperix",     "Wise",  "ARH",  "TWAIN"};
    return names[static_cast<size_t>(f)];
  }

  void SetUp() override {
    ApiTest::SetUp();
    Notifications::Get().Reset();
    lumtar40::SetCallbackFunc(nullptr, &Notifications::Callback);
    for (ReaderFamily family : kAll) {
      SetReaderEnumerator(family, [this, family](bool /*log*/, TReaderDevice* virtualReader) {
        journal.Add("enum:" + FamilyName(family) + (virtualReader ? ":v" : ""));
        ReaderList list;
        const int count = found.count(family) ? found[family] : 0;
        for (int i = 0; i < count; ++i) {
          auto reader = std::make_unique<FamilyReader>(FamilyName(family) + std::to_string(i), journal);
          if (configure) configure(*reader);
          list.push_back(std::move(reader));
        }
        return list;
      });
    }
  }

  void TearDown() override {
    lumtar40::Free();
    for (ReaderFamily family : kAll) SetReaderEnumerator(family, {});
    SetVirtualReaderFactory({});
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    for (uint64_t id : modules) orchestrator.Unregister(id);
    lumtar::FunctionalLibraries& w = lumtar::Wrappers();
    for (lumtar::TSDKProcessingClass* wrapper :
         std::initializer_list<lumtar::TSDKProcessingClass*>{&w.bounds, &w.mrzDetector, &w.distortion, &w.color,
                                                              &w.mrzReader, &w.visualOcr, &w.faceLocator,
                                                              &w.faceVerificator, &w.blacklist, &w.cino, &w.cropper})
      wrapper->Free();
    lumtar40::State().processingFeatures = 0;
    lumtar40::Options().excludedCapabilities = 0;
    Notifications::Get().Reset();
    ApiTest::TearDown();
  }

  // Registers a recording module under a library name, answering the
  // commands its wrapper sends in process.
  std::shared_ptr<RecordingModule> AddLibrary(const std::string& name) {
    static const std::map<std::string, std::vector<int>> kCommands = {
        {"Bounds", {514, 503}}, {"MRZDetector", {2400}}, {"ColorCompensation", {1900}},
        {"FaceVerificator", {12800}}};
    std::vector<moduleprocessgl::eProcessGlCommands> answered;
    if (auto it = kCommands.find(name); it != kCommands.end())
      for (int c : it->second) answered.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
    auto module = std::make_shared<RecordingModule>(std::move(answered));
    const uint64_t id = 0x7e57000 + modules.size();
    common::modularity::ModuleOrchestrator::Instance().Register(module, id, name.c_str(), {});
    modules.push_back(id);
    return module;
  }

  FamilyReader* Reader(size_t index) { return static_cast<FamilyReader*>(object->Readers().at(index).get()); }

  Journal journal;
  std::map<ReaderFamily, int> found;
  std::function<void(FamilyReader&)> configure;
  std::vector<uint64_t> modules;
};

}  // namespace apitest
