// The full-frame video sensor on a simulated reader with an MT9J003 camera
// and a light board, with a scripted video-detection module on the
// library's orchestrator: the detection cycle with its callbacks and frame
// lists, the two-frame difference, the reader-open state, the stop
// handshake, the end without a stop, and the document-bounds command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "korvane/chips/VideoChip.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/sensors/CamSensorFullVideo.h"
#include "korvane/videodetect/FullVideoSensor.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/LightBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr korvane::hw::InitializeRequest kFullVideo{true, true, true, false, 1};
constexpr int32_t kWidth = 916, kHeight = 686;  // mode 28, frame mode 0

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

ci::DocumentPositionRecord Corners(float base, int32_t type) {
  ci::DocumentPositionRecord p{};
  for (int i = 0; i < 8; ++i) p.corners[i] = base + 0.01f * i;
  p.angle = 1.5f;
  p.area = 0.25f;
  p.docType = type;
  return p;
}

// The video-detection module as the test scripts it.
class ScriptedDetection : public moduleprocessgl::IProcessFunction {
 public:
  ScriptedDetection() : IProcessFunction({1400, 1401, 1402, 1403, 1404, 1405, 1406}) {}

  int process(int command, const TResultContainerList* input, const char* text, TResultContainerList**,
              char** outputText) override {
    std::lock_guard<std::mutex> g(mutex);
    switch (command) {
      case 1400: ++starts; return startResult;
      case 1401: ++stops; return 0;
      case 1402: deviceTypes.emplace_back(text ? text : ""); return 0;
      case 1403: {
        int32_t nl = needLight;
        if (!needLights.empty()) {
          nl = needLights.front();
          needLights.pop_front();
        }
        ++needLightCalls;
        return Reply({{"NeedLight", nl}, {"LightOffAfter", lightOffAfter}, {"DetectStatus", needStatus},
                      {"DocPos", Pos(position)}},
                     outputText);
      }
      case 1404: return Reply({{"IsReaderOpen", readerOpen}}, outputText);
      case 1405: {
        const auto* frame = reinterpret_cast<const fullvideosensor::VideoRawFrame*>(input);
        if (!frame || !frame->data) return 1;
        lastFrame.assign(frame->data, frame->data + static_cast<size_t>(frame->width) * frame->height);
        frameWidth = frame->width;
        frameHeight = frame->height;
        lightTypes.push_back(json::parse(text)["ImageLigthType"].get<int32_t>());
        ++frames;
        return Reply({{"DetectStatus", status}, {"DocPos", Pos(position)}, {"SleepTime", 0}}, outputText);
      }
      case 1406: detectModes.emplace_back(text ? text : "(none)"); return detectModeResult;
      default: return 1;
    }
  }
  static json Pos(const ci::DocumentPositionRecord& p) {
    json o;
    for (int i = 0; i < 4; ++i) {
      o["corners" + std::to_string(i) + "x"] = p.corners[2 * i];
      o["corners" + std::to_string(i) + "y"] = p.corners[2 * i + 1];
    }
    o["ugol"] = p.angle;
    o["area"] = p.area;
    o["docType"] = p.docType;
    return o;
  }
  int Reply(const json& j, char** outputText) {
    answer = j.dump();
    if (outputText) *outputText = answer.data();
    return 0;
  }
  template <typename F>
  auto With(F f) {
    std::lock_guard<std::mutex> g(mutex);
    return f();
  }

  std::mutex mutex;
  int starts = 0, stops = 0, startResult = 0, detectModeResult = 0;
  int32_t needLight = 1, lightOffAfter = 0, needStatus = 11, status = 11, readerOpen = 0;
  std::deque<int32_t> needLights;
  ci::DocumentPositionRecord position = Corners(0.1f, 7);
  std::vector<std::string> deviceTypes, detectModes;
  std::vector<uint8_t> lastFrame;
  int32_t frameWidth = 0, frameHeight = 0;
  std::vector<int32_t> lightTypes;
  int frames = 0, needLightCalls = 0;
  std::string answer;
};

// What the host's callbacks saw.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int32_t>> states;  // (event, value) of the state callback
  std::vector<uint32_t> frameEvents;
  std::vector<uint32_t> listIndex;
  uint32_t listCount = 0, imageType = 0, imageLight = 0, positionType = 0, positionLength = 0;
  BITMAPINFO bitmap{};
  std::vector<uint8_t> pixels;
  ci::DocumentPositionRecord position{};
};
Seen* g_seen = nullptr;

void StateCallback(uint64_t, uint32_t event, int32_t value, void*) {
  std::lock_guard<std::mutex> g(g_seen->mutex);
  g_seen->states.emplace_back(event, value);
}

void FrameCallback(uint64_t, uint32_t event, int32_t, void* data) {
  std::lock_guard<std::mutex> g(g_seen->mutex);
  g_seen->frameEvents.push_back(event);
  const auto* list = static_cast<const TResultContainerList*>(data);
  g_seen->listCount = list->Count;
  const TResultContainer& image = list->List[0];
  const TResultContainer& position = list->List[1];
  g_seen->listIndex.push_back(image.list_idx);
  g_seen->imageType = image.result_type;
  g_seen->imageLight = image.light;
  g_seen->positionType = position.result_type;
  g_seen->positionLength = position.buf_length;
  std::memcpy(&g_seen->position, position.buffer, sizeof(g_seen->position));
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(image.buffer);
  g_seen->bitmap = *raw->bmi;
  const size_t size = static_cast<size_t>(raw->bmi->bmiHeader.biWidth) * raw->bmi->bmiHeader.biHeight;
  g_seen->pixels.assign(raw->bits, raw->bits + size);
}

class FullVideo : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    module_ = std::make_shared<ScriptedDetection>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module_, kModuleId, "scripted", {}));
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
  }
  void TearDown() override {
    reader_.reset();
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
    g_seen = nullptr;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  ci::CCamSensorFullVideo& Open(uint16_t lightVersion = 0x2505) {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    // A type-1 reader takes only light boards of generation 0x25.
    const uint8_t type[2] = {0, static_cast<uint8_t>((lightVersion >> 8) == 0x25 ? 1 : 11)};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    lights_ = std::make_shared<sb::LightBoard>(lightVersion);
    lights_->Attach(*board_);
    camera_ = sb::AddMicronSensor(*board_, sb::MicronKind::MT9J003);
    // Lamps on light the scene fully; with them off some room light falls
    // on it.
    camera_->SetIllumination([this]() -> sb::Illumination {
      if (lights_->WhiteGroup() || lights_->InfraredGroup()) return {1.0, 1.0, 1.0};
      return {0.45, 0.45, 0.45};
    });
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    EXPECT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    EXPECT_EQ(reader_->Initialize(kFullVideo), 0);
    EXPECT_STREQ(reader_->SensorName(), "FullVideo");
    auto* s = dynamic_cast<ci::CCamSensorFullVideo*>(reader_->GetSensor(true));
    EXPECT_NE(s, nullptr);
    // Calibrated settings of the detection modes for white and infrared.
    auto* chip = dynamic_cast<ci::CCamVideoChip*>(reader_->GetVideoChip());
    uint32_t rows = 0;
    for (const uint32_t mode : {28u, 25u})
      for (const uint32_t light : {1u, 2u}) {
        ci::SettingsRow& row = chip->Settings()[rows++];
        row = ci::SettingsRow{};
        row.videoMode = mode;
        row.lightMode = light;
        row.gain = 0x1000;
        row.blue = row.red = row.greenBlue = row.greenRed = 30;
        row.exposure = 300;
      }
    chip->SetSettingsCount(rows);
    lights_->ClearLog();
    return *s;
  }
  // A type-1 reader with the light board 0x2505 and its camera, its USB
  // device open and the reader not yet initialised.
  void Plug() {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    camera_ = sb::AddMicronSensor(*board_, sb::MicronKind::MT9J003);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    std::copy(bytes, bytes + length, eeprom_.first->Bytes().begin() + at.address);
  }
  void Register(ci::CCamSensorFullVideo& s) {
    ASSERT_EQ(s.ExecuteCommand(ci::SEN_SET_SENSORSTATE_CB, &stateHolder_), 0);
    ASSERT_EQ(s.ExecuteCommand(ci::SEN_SET_VIDEOSENS_CB2, &movingHolder_), 0);
    ASSERT_EQ(s.ExecuteCommand(ci::SEN_SET_VIDEOSENS_CB_ALL, &everyHolder_), 0);
  }
  int Frames() { return module_->With([&] { return module_->frames; }); }
  std::vector<std::pair<uint32_t, int32_t>> States() {
    std::lock_guard<std::mutex> g(seen_->mutex);
    return seen_->states;
  }
  // Runs the sensor until the next frame announcement, then stops it.
  void RunUntilAFrameIsAnnounced(ci::CCamSensorFullVideo& s) {
    {
      std::lock_guard<std::mutex> g(seen_->mutex);
      seen_->frameEvents.clear();
    }
    ASSERT_EQ(s.RunSensor(), 0);
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> g(seen_->mutex);
      return !seen_->frameEvents.empty();
    }));
    ASSERT_EQ(s.StopSensor(), 0);
  }
  int32_t Bounds(ci::CCamSensorFullVideo& s, int32_t command, int32_t parameter, void* data = nullptr) {
    ci::DocBoundsCommand record{command, parameter, data};
    return s.ExecuteCommand(ci::SEN_DOC_BOUNDS, &record);
  }
  std::vector<std::string> DetectModes() { return module_->With([&] { return module_->detectModes; }); }

  static constexpr uint64_t kModuleId = 0x5C21F7ED;
  std::shared_ptr<ScriptedDetection> module_;
  std::unique_ptr<Seen> seen_;
  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<sb::MicronSensor> camera_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
  ci::SensorCallbackHolder stateHolder_{&StateCallback};
  ci::SensorCallbackHolder movingHolder_{&FrameCallback};
  ci::SensorCallbackHolder everyHolder_{&FrameCallback};
};

bool SamePosition(const ci::DocumentPositionRecord& a, const ci::DocumentPositionRecord& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(FullVideo, StartsTheModuleAndAnswersItsCommandsBeforeAnyDetection) {
  ci::CCamSensorFullVideo& s = Open();
  EXPECT_EQ(module_->With([&] { return module_->starts; }), 1);
  ASSERT_EQ(module_->With([&] { return module_->deviceTypes.size(); }), 1u);
  EXPECT_EQ(json::parse(module_->deviceTypes[0]), (json{{"DeviceType", 0}}));
  EXPECT_TRUE(s.HasThread());
  EXPECT_FALSE(s.IsRunning());

  uint8_t uses = 0;
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_USES_VIDEO, &uses), 0);
  EXPECT_EQ(uses, 1);
  ci::DocumentPositionRecord p{};
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_DOC_POSITION, &p), 0);
  ci::DocumentPositionRecord initial{};
  initial.corners[0] = initial.corners[1] = 0.5f;
  initial.angle = initial.area = 1.0f;
  EXPECT_TRUE(SamePosition(p, initial));
  uint8_t on = 1;
  EXPECT_EQ(s.ExecuteCommand(ci::SC_SWITCH_RFID, &on), 0);
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_DOC_POSITION, nullptr), korvane::hw::kBadArgument);
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_DOC_BOUNDS, nullptr), korvane::hw::kBadArgument);
  int32_t aux = 9;
  EXPECT_EQ(s.GetAuxState(&aux), 0);
  EXPECT_EQ(aux, 0);
}

TEST_F(FullVideo, ModuleThatDoesNotStartFailsTheStart) {
  module_->startResult = 3;
  ASSERT_NO_FATAL_FAILURE(Plug());
  EXPECT_EQ(reader_->Initialize(kFullVideo), ci::kModuleNotStarted);
}

TEST_F(FullVideo, AStartWhoseThreadCannotBeMadeFailsAndTheNextStartMakesIt) {
  struct NoThreads {
    NoThreads() {
      ci::SetFullVideoThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
    }
    ~NoThreads() { ci::SetFullVideoThreadStarter(nullptr); }
  };
  ASSERT_NO_FATAL_FAILURE(Plug());
  {
    NoThreads noThreads;
    EXPECT_EQ(reader_->Initialize(kFullVideo), ci::E_FAIL_RESULT);
  }
  auto* s = dynamic_cast<ci::CCamSensorFullVideo*>(reader_->GetSensor(true));
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->HasThread());
  // Not run without its thread; a stop returns at once.
  EXPECT_EQ(s->RunSensor(), ci::E_FAIL_RESULT);
  EXPECT_FALSE(s->IsRunning());
  EXPECT_EQ(s->StopSensor(), 0);
  // The reader starts again, now with its thread.
  EXPECT_EQ(reader_->UnInitialize(), 0);
  ASSERT_EQ(reader_->Initialize(kFullVideo), 0);
  s = dynamic_cast<ci::CCamSensorFullVideo*>(reader_->GetSensor(true));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->HasThread());
  EXPECT_EQ(s->RunSensor(), 0);
  EXPECT_TRUE(s->IsRunning());
  EXPECT_EQ(s->StopSensor(), 0);
  EXPECT_FALSE(s->IsRunning());
}

TEST_F(FullVideo, DocumentIsReportedAndEveryFrameLentWithItsPosition) {
  ci::CCamSensorFullVideo& s = Open();
  Register(s);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !States().empty(); }));
  EXPECT_EQ(States()[0], (std::pair<uint32_t, int32_t>{ci::KRVXCB_SENSOR, 1}));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(seen_->mutex);
    return !seen_->frameEvents.empty();
  }));
  ASSERT_EQ(s.StopSensor(), 0);
  EXPECT_FALSE(s.IsRunning());

  int32_t state = 0;
  EXPECT_EQ(s.GetState(&state), 0);
  EXPECT_EQ(state, 1);
  ci::DocumentPositionRecord p{};
  ASSERT_EQ(s.ExecuteCommand(ci::SEN_DOC_POSITION, &p), 0);
  EXPECT_TRUE(SamePosition(p, module_->position));

  std::lock_guard<std::mutex> g(seen_->mutex);
  EXPECT_EQ(seen_->frameEvents[0], ci::KRVXCB_FVS_ALL);
  EXPECT_EQ(seen_->listIndex[0], 1u) << "status 11: document present";
  EXPECT_EQ(seen_->listCount, 2u);
  EXPECT_EQ(seen_->imageType, 1u);
  EXPECT_EQ(seen_->imageLight, 6u) << "white light";
  EXPECT_EQ(seen_->positionType, 86u);
  EXPECT_EQ(seen_->positionLength, 48u);
  EXPECT_TRUE(SamePosition(seen_->position, module_->position));
  const BITMAPINFOHEADER& h = seen_->bitmap.bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, kWidth);
  EXPECT_EQ(h.biHeight, kHeight);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(((8 * kWidth + 31) / 32) * 4 * kHeight));
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biClrImportant, 256u);
  EXPECT_EQ(seen_->bitmap.bmiColors[200].rgbGreen, 200);
  EXPECT_EQ(seen_->bitmap.bmiColors[200].rgbReserved, 0);
  // The module saw the frame the callback got, at the size of mode 28.
  EXPECT_EQ(module_->frameWidth, kWidth);
  EXPECT_EQ(module_->frameHeight, kHeight);
  EXPECT_EQ(module_->lightTypes.front(), 1);
  ASSERT_EQ(seen_->pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  EXPECT_GT(cv::mean(cv::Mat(kHeight, kWidth, CV_8UC1, seen_->pixels.data()))[0], 10.0);

  // The callback image saved as a bitmap file reads back as it was.
  const std::string path = (dir_ / "frame.bmp").string();
  {
    const uint32_t stride = ((8 * kWidth + 31) / 32) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFO);
    file.bfSize = file.bfOffBits + stride * kHeight;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&seen_->bitmap), sizeof(BITMAPINFO));
    const std::vector<char> pad(stride - kWidth, 0);
    for (int y = 0; y < kHeight; ++y) {
      out.write(reinterpret_cast<const char*>(seen_->pixels.data()) + static_cast<size_t>(y) * kWidth, kWidth);
      out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
    }
  }
  const cv::Mat back = cv::imread(path, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(back.empty());
  cv::Mat rows;
  cv::flip(cv::Mat(kHeight, kWidth, CV_8UC1, seen_->pixels.data()), rows, 0);  // bottom-up rows
  EXPECT_EQ(cv::norm(back, rows, cv::NORM_INF), 0.0);
}

TEST_F(FullVideo, StopReturnsAfterTheThreadParkedAndASecondStopOnlyTouchesDiodeAndTimer) {
  ci::CCamSensorFullVideo& s = Open();
  module_->status = 0;  // never a document: the thread grabs frame after frame
  module_->needStatus = 0;
  ASSERT_EQ(Bounds(s, ci::eBSP_SetHighPerformanceVideodetection, 1), 0);
  uint8_t timer = 1;
  ASSERT_EQ(s.ExecuteCommand(ci::SEN_SET_TIMER, &timer), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 3; }));
  ASSERT_EQ(s.StopSensor(), 0);
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(lights_->WhiteGroup(), 0) << "lights off after the park";
  EXPECT_FALSE(s.TimerEnabled());
  EXPECT_TRUE(s.TimerPending());
  const uint32_t rendered = camera_->FramesRendered();
  const int frames = Frames();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(camera_->FramesRendered(), rendered) << "no grab after the stop";
  EXPECT_EQ(Frames(), frames);
  const size_t whiteWrites = lights_->Commands().size();
  ASSERT_EQ(s.StopSensor(), 0);
  // Only the diode: no light or controller command.
  const auto commands = lights_->Commands();
  ASSERT_GE(commands.size(), whiteWrites);
  for (size_t i = whiteWrites; i < commands.size(); ++i) EXPECT_NE(commands[i].first, 0x40);
  // Running again renews the first cycle and re-arms the watchdog.
  ASSERT_EQ(s.RunSensor(), 0);
  EXPECT_TRUE(s.TimerEnabled());
  ASSERT_TRUE(WaitUntil([&] { return Frames() > frames; }));
  ASSERT_EQ(s.StopSensor(), 0);
}

TEST_F(FullVideo, UninitializeWithoutAStopEndsTheThread) {
  ci::CCamSensorFullVideo& s = Open();
  module_->status = 0;
  module_->needStatus = 0;
  ASSERT_EQ(Bounds(s, ci::eBSP_SetHighPerformanceVideodetection, 1), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 2; }));
  EXPECT_EQ(reader_->UnInitialize(), 0);
  EXPECT_FALSE(s.HasThread());
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(module_->With([&] { return module_->stops; }), 1);
}

TEST_F(FullVideo, NeedLight31DetectsOnTheDifferenceOfALitAndAnUnlitFrame) {
  ci::CCamSensorFullVideo& s = Open();
  Register(s);
  module_->status = 0;
  module_->needStatus = 0;
  ASSERT_EQ(Bounds(s, ci::eBSP_SetHighPerformanceVideodetection, 1), 0);
  // A lit frame under light 27 alone (need-light 2).
  module_->needLight = 2;
  module_->status = 13;
  module_->needStatus = 13;
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(seen_->mutex);
    return !seen_->frameEvents.empty();
  }));
  ASSERT_EQ(s.StopSensor(), 0);
  std::vector<uint8_t> lit;
  {
    std::lock_guard<std::mutex> g(seen_->mutex);
    lit = seen_->pixels;
    EXPECT_EQ(seen_->imageLight, 24u) << "light 27";
    EXPECT_EQ(seen_->listIndex.back(), 4u) << "status 13: unknown document";
  }
  EXPECT_EQ(s.CurrentLightMode(), 27);
  int32_t state = 0;
  s.GetState(&state);
  EXPECT_EQ(state, 4);

  // The unlit frame with the same settings.
  auto* chip = reader_->GetVideoChip();
  ASSERT_EQ(chip->RestoreSettings(28, 27, 1, 1), 0);
  std::vector<uint8_t> unlit(static_cast<size_t>(kWidth) * kHeight);
  ASSERT_EQ(chip->GetRawFrame(unlit.data(), static_cast<uint32_t>(unlit.size())), 0);
  const cv::Mat a(kHeight, kWidth, CV_8UC1, lit.data()), b(kHeight, kWidth, CV_8UC1, unlit.data());
  cv::Mat expected;
  cv::subtract(a, b, expected);
  ASSERT_GT(cv::mean(b)[0], 5.0) << "room light makes the unlit frame non-trivial";
  ASSERT_GT(cv::mean(expected)[0], 5.0);

  module_->With([&] {
    module_->needLight = 31;
    module_->frames = 0;
    return 0;
  });
  ASSERT_NO_FATAL_FAILURE(RunUntilAFrameIsAnnounced(s));
  std::vector<uint8_t> detected = module_->With([&] { return module_->lastFrame; });
  ASSERT_EQ(detected.size(), unlit.size());
  EXPECT_EQ(cv::norm(cv::Mat(kHeight, kWidth, CV_8UC1, detected.data()), expected, cv::NORM_INF), 0.0);
  std::lock_guard<std::mutex> g(seen_->mutex);
  EXPECT_EQ(seen_->pixels, detected) << "the difference goes to the callback";
}

TEST_F(FullVideo, ANewLightBetweenTheTwoRequestsAbandonsTheCycle) {
  ci::CCamSensorFullVideo& s = Open();
  module_->status = 0;
  module_->needStatus = 0;
  module_->needLight = 2;
  module_->needLights = {1, 2};  // white asked first, infrared right after
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 1; }));
  ASSERT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(module_->With([&] { return module_->lightTypes.front(); }), 2) << "no detection under the first light";
  EXPECT_GE(module_->With([&] { return module_->needLightCalls; }), 4);
}

TEST_F(FullVideo, MovingDocumentCallsTheMovingCallbackAndReaderOpenIsReported) {
  ci::CCamSensorFullVideo& s = Open();
  Register(s);
  module_->status = 12;
  module_->needStatus = 12;
  module_->readerOpen = 1;
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(seen_->mutex);
    return std::count(seen_->frameEvents.begin(), seen_->frameEvents.end(), ci::KRVXCB_FVS) > 0 &&
           seen_->frameEvents.size() >= 2;
  }));
  ASSERT_TRUE(WaitUntil([&] {
    const auto st = States();
    return std::find(st.begin(), st.end(), std::pair<uint32_t, int32_t>{1, 6}) != st.end();
  }));
  int32_t aux = 0;
  EXPECT_EQ(s.GetAuxState(&aux), 0);
  EXPECT_EQ(aux, 1);
  module_->With([&] { return module_->readerOpen = 0; });
  ASSERT_TRUE(WaitUntil([&] {
    const auto st = States();
    return std::find(st.begin(), st.end(), std::pair<uint32_t, int32_t>{1, 5}) != st.end();
  }));
  ASSERT_EQ(s.StopSensor(), 0);
  const auto st = States();
  EXPECT_NE(std::find(st.begin(), st.end(), std::pair<uint32_t, int32_t>{1, 2}), st.end()) << "moving";
  std::lock_guard<std::mutex> g(seen_->mutex);
  EXPECT_EQ(seen_->listIndex.back(), 2u);
}

TEST_F(FullVideo, NoFrameCallbackWithTheLightsOff) {
  ci::CCamSensorFullVideo& s = Open();
  Register(s);
  module_->needLight = 0;
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 2; }));
  ASSERT_EQ(s.StopSensor(), 0);
  std::lock_guard<std::mutex> g(seen_->mutex);
  EXPECT_TRUE(seen_->frameEvents.empty());
}

TEST_F(FullVideo, HardwareOnlyModeFollowsTheController) {
  ci::CCamSensorFullVideo& s = Open(0x2F05);
  Register(s);
  ASSERT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 1), 0);
  ASSERT_TRUE(s.AssistMode());
  ASSERT_EQ(Bounds(s, ci::eBSP_VideoControl, 1), 0);
  lights_->SetSensorState(0x0D);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !States().empty(); }));
  EXPECT_EQ(States()[0], (std::pair<uint32_t, int32_t>{1, 1}));
  lights_->SetSensorState(0x00);
  ASSERT_TRUE(WaitUntil([&] { return States().size() >= 2; }));
  EXPECT_EQ(States()[1], (std::pair<uint32_t, int32_t>{1, 0}));
  ASSERT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(Frames(), 0) << "no video detection";
  EXPECT_TRUE(SamePosition(s.Position(), ci::DocumentPositionRecord{}));
}

// --- the document-bounds command -------------------------------------------

TEST_F(FullVideo, ModuleSettingsAreSentAsJsonThatPythonReads) {
  ci::CCamSensorFullVideo& s = Open();
  const float roi[4] = {0.1f, 0.2f, 0.9f, 0.8f};
  float k = 0.125f;
  struct Case {
    int32_t command, parameter;
    void* data;
    json expected;
  };
  const std::vector<Case> cases = {
      {0, 1, nullptr, {{"DetectOnlyFormattedDoc", 1}}},
      {5, 2, nullptr, {{"DetectMode", 2}}},
      {6, 1, nullptr, {{"VideodetectionFrameMode", 1}}},
      {6, 3, nullptr, {{"VideodetectionFrameMode", 3}}},
      {19, 0, nullptr, json(nullptr)},
      {19, 0, const_cast<float*>(roi),
       {{"ImageROI", {{"left", roi[0]}, {"top", roi[1]}, {"right", roi[2]}, {"bottom", roi[3]}}}}},
      {20, 300, nullptr, {{"VideodetectionFramePpm", 300}}},
      {20, 300, &k, {{"VideodetectionFramePpm", 300}, {"VideodetectionKResolution", k}}},
      {3, 4, nullptr, json(nullptr)},
  };
  module_->detectModeResult = 7;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bounds(s, cases[i].command, cases[i].parameter, cases[i].data), 7) << "the module's answer";
    ASSERT_EQ(DetectModes().size(), i + 1);
    EXPECT_EQ(json::parse(DetectModes()[i]), cases[i].expected);
  }
  EXPECT_EQ(s.FrameMode(), 1) << "3 is no frame mode";
  EXPECT_TRUE(SamePosition(s.Position(), ci::DocumentPositionRecord{})) << "code 6 clears the position";

  // Every text is plain JSON to Python too.
  const std::string path = (dir_ / "texts.txt").string();
  {
    std::ofstream out(path);
    for (const auto& t : DetectModes()) out << t << "\n";
  }
  const std::string script =
      "import json,sys\n"
      "v=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]\n"
      "assert v[5]['ImageROI']['right']>0.89 and isinstance(v[5]['ImageROI']['left'],float)\n"
      "assert v[4] is None and v[8] is None\n"
      "print(len(v))\n";
  const std::string scriptPath = (dir_ / "check.py").string();
  std::ofstream(scriptPath) << script;
  FILE* pipe = ::popen(("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  std::string output;
  while (std::fgets(line, sizeof(line), pipe)) output += line;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, std::to_string(cases.size()) + "\n");
}

TEST_F(FullVideo, SensorSettingsAndTheirWrongValues) {
  ci::CCamSensorFullVideo& s = Open();
  struct Case {
    int32_t command, parameter;
    bool differenceAfter, hardwareOnlyAfter, pacingOffAfter;
  };
  const Case cases[] = {
      {17, 0, false, false, false}, {17, 2, false, false, false}, {17, 1, true, false, false},
      {18, 1, true, true, false},   {18, 2, true, true, false},   {18, 0, true, false, false},
      {21, 5, true, false, true},   {21, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.parameter));
    EXPECT_EQ(Bounds(s, c.command, c.parameter), 0);
    EXPECT_EQ(s.DifferenceToCallback(), c.differenceAfter);
    EXPECT_EQ(s.HardwareOnly(), c.hardwareOnlyAfter);
    EXPECT_EQ(s.PacingOff(), c.pacingOffAfter);
  }
  EXPECT_TRUE(DetectModes().empty()) << "these stay in the sensor";
}

class AssistController : public FullVideo, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(AssistController, OnlyAHardwareSensorControllerAssists) {
  const uint16_t version = GetParam();
  const bool supported = version == 0x2F05;
  ci::CCamSensorFullVideo& s = Open(version);
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 1), 0);
  EXPECT_EQ(s.AssistMode(), supported);
  const auto commands = lights_->Commands();
  if (!supported) {
    EXPECT_TRUE(commands.empty());
    return;
  }
  // Switch on, state request, calibrate, lights off, stop sensing.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x36, 0}, {0x1B, 0}, {0, 0}, {0x40, 0}};
  std::vector<std::pair<uint8_t, uint8_t>> sensorCommands;
  for (const auto& x : commands)
    if (x.first == 0x36 || x.first == 0x1B || x.first == 0x00 || x.first == 0x40) sensorCommands.push_back(x);
  EXPECT_EQ(sensorCommands, expected);
  lights_->ClearLog();
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 1), 0);
  EXPECT_TRUE(lights_->Commands().empty()) << "calibrated once";
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 2), 0);
  EXPECT_TRUE(s.AssistMode());
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 0), 0);
  EXPECT_FALSE(s.AssistMode());
  EXPECT_EQ(lights_->Commands(), (std::vector<std::pair<uint8_t, uint8_t>>{{0x40, 0}}));
  lights_->ClearLog();
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 0), 0);
  EXPECT_TRUE(lights_->Commands().empty()) << "already off";
}

INSTANTIATE_TEST_SUITE_P(Versions, AssistController, ::testing::Values(0x2B02, 0x250B, 0x2F05));

TEST_F(FullVideo, AssistModeCalibrationWithADocumentFailsAndStaysOff) {
  ci::CCamSensorFullVideo& s = Open(0x2F05);
  lights_->SetSensorState(0x0D);
  EXPECT_EQ(Bounds(s, ci::eBSP_SensorInVideoDetection, 1), korvane::hw::kDocumentInReader);
  EXPECT_FALSE(s.AssistMode());
}

TEST_F(FullVideo, SettingsReadByTheThreadAreRefusedWhileRunning) {
  ci::CCamSensorFullVideo& s = Open(0x2F05);
  module_->status = 0;
  module_->needStatus = 0;
  ASSERT_EQ(Bounds(s, ci::eBSP_SetVideodetectionFrameMode, 2), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 1; }));
  const size_t sent = DetectModes().size();
  for (const int32_t code : {6, 7, 17, 18}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Bounds(s, code, code == 6 ? 1 : code == 17 ? 0 : 1), ci::E_FAIL_RESULT);
  }
  EXPECT_EQ(s.FrameMode(), 2);
  EXPECT_FALSE(s.AssistMode());
  EXPECT_TRUE(s.DifferenceToCallback());
  EXPECT_FALSE(s.HardwareOnly());
  EXPECT_EQ(DetectModes().size(), sent) << "nothing sent to the module";
  // The others still go through.
  EXPECT_EQ(Bounds(s, ci::eBSP_SetDetectMode, 1), 0);
  EXPECT_EQ(DetectModes().size(), sent + 1);
  ASSERT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(module_->With([&] { return module_->frameWidth; }), 1832) << "frame mode 2: video mode 25";
  EXPECT_EQ(Bounds(s, ci::eBSP_SetDifferencePic2CB, 0), 0);
  EXPECT_FALSE(s.DifferenceToCallback());
}

}  // namespace

namespace {

// A camera that reports JPEG frames: each frame is a 32-bit length and the
// JPEG bytes of one of two grey pictures, in turn.
class JpegChip : public ci::CCamVideoChip {
 public:
  JpegChip() {
    for (int k = 0; k < 2; ++k) {
      cv::Mat picture(kHeight, kWidth, CV_8UC1);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          picture.at<uint8_t>(y, x) = static_cast<uint8_t>(k == 0 ? 60 + (x * 150) / kWidth : 20 + (y * 90) / kHeight);
      cv::imencode(".jpg", picture, encoded[k]);
    }
  }
  int32_t GetVersion(uint32_t* id, uint32_t* second) override {
    *id = 0x2C01;
    *second = 0;
    return 0;
  }
  int32_t ExecuteCommand(int32_t code, void* out) override {
    if (code != 9 || !out) return -2;
    const uint32_t one = 1;
    std::memcpy(out, &one, 4);
    return 0;
  }
  int32_t GetVideoModeFor(int32_t, int32_t* mode) override {
    *mode = 28;
    return 0;
  }
  int32_t GetRawFrame(uint8_t* buffer, uint32_t size) override {
    const std::vector<uint8_t>& e = encoded[grabs++ % 2];
    if (e.size() + 4 > size) return -36;
    const uint32_t length = static_cast<uint32_t>(e.size());
    std::memcpy(buffer, &length, 4);
    std::memcpy(buffer + 4, e.data(), e.size());
    return 0;
  }
  std::vector<uint8_t> encoded[2];
  std::atomic<uint32_t> grabs{0};
};

// The board reader's transport, bus and lights with that camera.
class JpegReader : public korvane::hw::IReaderDevice {
 public:
  JpegReader(korvane::hw::IReaderDevice& board, ci::IVideoChip& chip) : board_(board), chip_(chip) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return board_.GetUsbDevice(); }
  korvane::hw::IFirmware* GetFirmware() override { return nullptr; }
  korvane::hw::ILight* GetLightController(bool stored) override { return board_.GetLightController(stored); }
  korvane::hw::ISensor* GetSensor(bool) override { return nullptr; }
  korvane::hw::II2C* GetI2C() override { return board_.GetI2C(); }
  korvane::hw::IVideoChip* GetVideoChip() override { return &chip_; }
  korvane::hw::IMemory* GetMemory() override { return nullptr; }
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  int32_t Initialize(const korvane::hw::InitializeRequest&) override { return korvane::hw::kNotAvailable; }
  int32_t UnInitialize() override { return 0; }
  int32_t SetLog(uint8_t) override { return 0; }
  int32_t ReadDeviceParam(int32_t number, void* out) override { return board_.ReadDeviceParam(number, out); }
  int32_t WriteDeviceParam(int32_t, const void*) override { return 0; }
  int32_t GetInterfaceKind(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG&) override { return korvane::hw::kNotAvailable; }
  int32_t CalibrateReaderFocus(int32_t, int32_t, int32_t) override { return korvane::hw::kNotAvailable; }

 private:
  korvane::hw::IReaderDevice& board_;
  ci::IVideoChip& chip_;
};

cv::Mat Decoded(const std::vector<uint8_t>& e) { return cv::imdecode(e, cv::IMREAD_GRAYSCALE); }

TEST_F(FullVideo, JpegFramesAreDecodedAndTheirDifferenceDetected) {
  Open();
  module_->status = 0;
  module_->needStatus = 0;
  JpegChip chip;
  JpegReader jpegReader(*reader_, chip);
  ci::CCamSensorFullVideo s;
  ASSERT_EQ(s.Initialize(&jpegReader, true), 0);
  ASSERT_EQ(Bounds(s, ci::eBSP_SetHighPerformanceVideodetection, 1), 0);

  // One frame a cycle: the module gets the decoded picture.
  module_->needLight = 1;
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 1; }));
  ASSERT_EQ(s.StopSensor(), 0);
  const cv::Mat first = Decoded(chip.encoded[0]);
  std::vector<uint8_t> seen = module_->With([&] { return module_->lastFrame; });
  ASSERT_EQ(seen.size(), first.total());
  const double maxFirst = cv::norm(cv::Mat(kHeight, kWidth, CV_8UC1, seen.data()), first, cv::NORM_INF);
  const double maxSecond =
      cv::norm(cv::Mat(kHeight, kWidth, CV_8UC1, seen.data()), Decoded(chip.encoded[1]), cv::NORM_INF);
  EXPECT_TRUE(maxFirst == 0.0 || maxSecond == 0.0) << "one of the pictures as decoded";

  // Two frames a cycle (need-light 31): their difference.
  chip.grabs = 0;
  module_->With([&] {
    module_->needLight = 31;
    module_->frames = 0;
    return 0;
  });
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Frames() >= 1; }));
  ASSERT_EQ(s.StopSensor(), 0);
  cv::Mat expected;
  cv::subtract(Decoded(chip.encoded[0]), Decoded(chip.encoded[1]), expected);
  seen = module_->With([&] { return module_->lastFrame; });
  ASSERT_EQ(seen.size(), expected.total());
  EXPECT_EQ(cv::norm(cv::Mat(kHeight, kWidth, CV_8UC1, seen.data()), expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(s.Uninitialize(), 0);
}

TEST_F(FullVideo, TwoJpegFramesLendTheLitFrameOrTheirDifferenceToTheCallback) {
  Open();
  module_->status = 13;
  module_->needStatus = 0;
  module_->needLight = 31;
  JpegChip chip;
  JpegReader jpegReader(*reader_, chip);
  ci::CCamSensorFullVideo s;
  ASSERT_EQ(s.Initialize(&jpegReader, true), 0);
  Register(s);
  ASSERT_EQ(Bounds(s, ci::eBSP_SetHighPerformanceVideodetection, 1), 0);
  cv::Mat difference;
  cv::subtract(Decoded(chip.encoded[0]), Decoded(chip.encoded[1]), difference);
  struct Case {
    int32_t differenceToCallback;
    cv::Mat expected;
  };
  const std::vector<Case> cases = {{0, Decoded(chip.encoded[0])}, {1, difference}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.differenceToCallback);
    ASSERT_EQ(Bounds(s, ci::eBSP_SetDifferencePic2CB, c.differenceToCallback), 0);
    chip.grabs = 0;
    ASSERT_NO_FATAL_FAILURE(RunUntilAFrameIsAnnounced(s));
    std::lock_guard<std::mutex> g(seen_->mutex);
    ASSERT_EQ(seen_->pixels.size(), c.expected.total());
    cv::Mat shown(kHeight, kWidth, CV_8UC1, seen_->pixels.data()), rows;
    if (seen_->bitmap.bmiHeader.biHeight > 0)
      cv::flip(shown, rows, 0);  // bottom-up rows
    else
      rows = shown;
    EXPECT_EQ(cv::norm(rows, c.expected, cv::NORM_INF), 0.0);
  }
  EXPECT_EQ(s.Uninitialize(), 0);
}

}  // namespace
