// The stop of the full-frame video sensor while its thread grabs frames on
// a simulated MT9J003 reader: the time `StopSensor` takes ("stop_ms", worst
// "stop_max_ms") beside the time of one frame of the detection mode
// ("frame_ms"). Goal: a stop within one frame time plus 10 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/sensors/CamSensorFullVideo.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// A detection module that never finds a document: the thread grabs every frame.
class NoDocument : public moduleprocessgl::IProcessFunction {
 public:
  // The base class gets seven command numbers, but `process` answers only 1403, 1404 and 1405; for
  // the rest it returns 0 and leaves the output untouched.
  NoDocument() : IProcessFunction({1400, 1401, 1402, 1403, 1404, 1405, 1406}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**,
              char** outputText) override {
    nlohmann::json pos;
    for (int i = 0; i < 4; ++i) {
      pos["corners" + std::to_string(i) + "x"] = 0;
      pos["corners" + std::to_string(i) + "y"] = 0;
    }
    pos["ugol"] = 0;
    pos["area"] = 0;
    pos["docType"] = 0;
    // Both detection answers carry `DetectStatus` 0 and corners at zero, so no round yields a
    // document. Command 1405 also counts the frame, and the benchmark waits on that count to know
    // that the grab is running.
    switch (command) {
      case 1403: answer = nlohmann::json{{"NeedLight", 1}, {"LightOffAfter", 0}, {"DetectStatus", 0}, {"DocPos", pos}}.dump(); break;
      case 1404: answer = R"({"IsReaderOpen":0})"; break;
      case 1405: ++frames; answer = nlohmann::json{{"DetectStatus", 0}, {"DocPos", pos}, {"SleepTime", 0}}.dump(); break;
      default: return 0;
    }
    // The caller gets a pointer into the member `answer`, so the text must be used before the next
    // call that builds an answer. With a local string the pointer would dangle on return.
    if (outputText) *outputText = answer.data();
    return 0;
  }
  std::string answer;
  // Atomic because the sensor's thread raises it while the benchmark's thread reads it. It is not
  // reset between stops, so only the difference of two readings counts.
  std::atomic<int> frames{0};
};

struct Stand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  sb::Eeprom eeprom;
  std::shared_ptr<sb::LightBoard> lights;
  std::shared_ptr<sb::MicronSensor> camera;
  std::shared_ptr<NoDocument> module = std::make_shared<NoDocument>();
  std::shared_ptr<ci::CCamReaderDevice> reader;

  // Writes a record straight into the simulated memory: `MapRecord` finds the address and the
  // bytes are copied there without a USB transfer. `eeprom` must be assigned before the first
  // call.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at);
    std::copy(bytes, bytes + length, eeprom.first->Bytes().begin() + at.address);
  }
  Stand() {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-fullvideo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    common::modularity::ModuleOrchestrator::Instance().Register(module, 0x5C21F7EE, "bench", {});
    sb::BoardConfig c;
    c.fx3 = false;
    c.productId = 0xE015;
    c.port = "2-1";
    c.hostDriver = "ehci-pci";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir / "sys").string(), 2, 2);
    sb::InstallBoards({board});
    eeprom = sb::AddEeprom(*board, true);
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    lights = std::make_shared<sb::LightBoard>(0x2505);
    lights->Attach(*board);
    camera = sb::AddMicronSensor(*board, sb::MicronKind::MT9J003);
    // The reader comes last, so that the memory records, lights and camera are in place before it
    // opens the board and initializes.
    reader = std::make_shared<ci::CCamReaderDevice>();
    reader->GetUsbDevice()->Open(board->Path().c_str(), 1);
    reader->Initialize(korvane::hw::InitializeRequest{true, true, true, false, 1});
  }
  // The reader goes first, while the module and the board it works with are still registered.
  // `remove_all` takes an error code, so a file system error does not throw out of the destructor.
  ~Stand() {
    reader.reset();
    common::modularity::ModuleOrchestrator::Instance().Unregister(0x5C21F7EE);
    sb::RemoveBoards();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void StopDuringGrab(benchmark::State& state) {
  Stand stand;
  auto* sensor = dynamic_cast<ci::CCamSensorFullVideo*>(stand.reader->GetSensor(true));
  if (!sensor) {
    state.SkipWithError("no full-video sensor");
    return;
  }
  ci::DocBoundsCommand fast{ci::eBSP_SetHighPerformanceVideodetection, 1, nullptr};
  sensor->ExecuteCommand(ci::SEN_DOC_BOUNDS, &fast);
  // One frame of the detection mode on this board.
  auto* chip = stand.reader->GetVideoChip();
  chip->SetVideoMode(28);
  std::vector<uint8_t> frame(916 * 686);
  const auto f0 = std::chrono::steady_clock::now();
  // The mean of five reads: 500 ms in all would give a `frameMs` of 100.
  for (int i = 0; i < 5; ++i) chip->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  const double frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count() / 5;

  double total = 0, worst = 0;
  int64_t stops = 0;
  // Moves the stop through seven points of a frame: with a 70 ms frame the waits are 0, 10, 20 and
  // so on to 60 ms, then 0 again. Thirty iterations visit each point at least four times.
  unsigned step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sensor->RunSensor();
    // With a count of 7 here the loop below ends at 9, so the stop meets a running grab and not a
    // thread that is still starting.
    const int before = stand.module->frames.load();
    while (stand.module->frames.load() < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Somewhere inside the next frame.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>((step++ % 7) * frameMs * 1000 / 7)));
    state.ResumeTiming();
    // Timed separately from the library's own measurement, because the worst single stop needs the
    // time of each one.
    const auto t0 = std::chrono::steady_clock::now();
    sensor->StopSensor();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total += ms;
    worst = std::max(worst, ms);
    ++stops;
  }
  state.counters["stop_ms"] = stops ? total / stops : 0;
  state.counters["stop_max_ms"] = worst;
  state.counters["frame_ms"] = frameMs;
}

BENCHMARK(StopDuringGrab)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
