// The document sensor's polling while a command handler reads frames: the
// handler holds the reader's lock for each light switch and frame read; the
// polling thread only tries the lock. Reported: the light switch's lock hold
// time ("light_hold_us" mean and max), the frame's lock hold time, the
// period between the controller's state requests ("poll_period_ms" mean,
// "poll_dev_max_ms" the largest distance from the nominal 300 ms of an empty
// glass among the periods that no busy lock stretched) and the share of
// periods a busy lock stretched ("stretched_pct"; a skipped round moves the
// poll by one more period). Goal: the polls never
// wait for the lock, and the period stays within 20 ms of the nominal one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameBytes = 1280 * 960;

struct Stand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  std::shared_ptr<sb::LightBoard> lights;
  std::shared_ptr<ci::CCamReaderDevice> reader;
  sb::Eeprom eeprom;
  Stand() {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-sensor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    sb::BoardConfig c;
    c.productId = 0xE015;
    c.port = "2-1";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir / "sys").string(), 2, 2);
    eeprom = sb::AddEeprom(*board, true);
    Put(hq::MR_DeviceType, {0x00, 0x0B});
    Put(hq::MR_DeviceAbilities, {0x00, 0x20, 0x00, 0x00});
    lights = std::make_shared<sb::LightBoard>(0x2C10);
    lights->Attach(*board);
    board->SetFrame(std::vector<uint8_t>(kFrameBytes, 0x40));
    sb::InstallBoards({board});
    reader = std::make_shared<ci::CCamReaderDevice>();
    reader->GetUsbDevice()->Open(board->Path().c_str(), 1);
  }
  void Put(int32_t record, std::vector<uint8_t> bytes) {
    hq::MappedRecord at;
    hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, true, 0, &at);
    std::copy(bytes.begin(), bytes.end(), eeprom.first->Bytes().begin() + at.address);
  }
  ~Stand() {
    reader.reset();
    sb::RemoveBoards();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void PollsWhileFramesAreRead(benchmark::State& state) {
  Stand stand;
  if (stand.reader->Initialize(korvane::hw::InitializeRequest{true, true, false, false, 1}) != 0) {
    state.SkipWithError("the reader does not start");
    return;
  }
  auto* sensor = stand.reader->GetSensor(false);
  auto* light = dynamic_cast<ci::CCamLight*>(stand.reader->GetLightController(false));
  auto* usb = dynamic_cast<hq::UsbDeviceCommon*>(stand.reader->GetUsbDevice());
  sensor->RunSensor();
  // The first poll comes after the thread's start delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const size_t pollsBefore = stand.lights->StateRequestTimes().size();
  std::vector<uint8_t> frame(kFrameBytes);
  std::vector<double> lightHold, frameHold;
  const auto start = Clock::now();
  for (auto _ : state) {
    {
      std::lock_guard<std::recursive_mutex> lock(*usb->GetLock());
      const auto t0 = Clock::now();
      light->SetLight(1, 0, true);
      const auto t1 = Clock::now();
      uint32_t got = 0;
      usb->AsyncReadFile(frame.data(), kFrameBytes, false);
      usb->GetResultsBlocked(2000, &got);
      // The simulated board copies at memory speed; a reader on USB 2.0
      // needs about 30 ms for these bytes, which the lock stays held for.
      std::this_thread::sleep_until(t1 + std::chrono::milliseconds(30));
      const auto t2 = Clock::now();
      light->SetLight(0, 0xFF, true);
      lightHold.push_back(Us(t1 - t0));
      frameHold.push_back(Ms(t2 - t1));
    }
    // The handler's work on the frame, outside the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const auto elapsed = Clock::now() - start;
  sensor->StopSensor();
  const auto times = stand.lights->StateRequestTimes();
  std::vector<double> periods;
  for (size_t k = pollsBefore + 1; k < times.size(); ++k) periods.push_back(Ms(times[k] - times[k - 1]));
  double sum = 0, devMax = 0;
  size_t stretched = 0, plain = 0;
  for (double p : periods) {
    if (p > 300 + 150) {
      ++stretched;  // a busy lock moved the poll by one more period
      continue;
    }
    ++plain;
    sum += p;
    devMax = std::max(devMax, std::abs(p - 300.0));
  }
  double lightSum = 0, lightMax = 0, frameSum = 0;
  for (double h : lightHold) lightSum += h, lightMax = std::max(lightMax, h);
  for (double h : frameHold) frameSum += h;
  state.counters["light_hold_us"] = lightHold.empty() ? 0 : lightSum / lightHold.size();
  state.counters["light_hold_max_us"] = lightMax;
  state.counters["frame_hold_ms"] = frameHold.empty() ? 0 : frameSum / frameHold.size();
  state.counters["poll_period_ms"] = plain ? sum / plain : 0;
  state.counters["poll_dev_max_ms"] = devMax;
  state.counters["stretched_pct"] = periods.empty() ? 0 : 100.0 * stretched / periods.size();
  state.counters["polls"] = static_cast<double>(periods.size() + 1);
  state.counters["seconds"] = std::chrono::duration<double>(elapsed).count();
}
BENCHMARK(PollsWhileFramesAreRead)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
