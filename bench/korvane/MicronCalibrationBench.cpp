// One light's calibration on the MT9F002 reader of the simulated board
// (video mode 3, 1024 x 768): the reader object started with its light
// board, the light switched on, `CalibrateV` timed. Reports the frames the
// search took; a raw frame's read time for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// The constructor cannot return an error, so `ok` starts false and turns true only in its last
// statement; an early return on a failed step leaves it false. Check `ok` before using `chip`,
// which may be null.
struct MicronStand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  sb::Eeprom eeprom;
  std::shared_ptr<sb::LightBoard> lights;
  std::shared_ptr<sb::MicronSensor> sensor;
  std::unique_ptr<ci::CCamReaderDevice> reader;
  ci::CCamMT9F002* chip = nullptr;
  bool ok = false;

  MicronStand() {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-micron-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ci::SetLensCorrectionPath(TAVRIN_DATA_DIR "/MT9F002LensCorrection.json");
    sb::BoardConfig c;
    c.port = "2-1";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir / "sys").string(), 2, 2);
    sb::InstallBoards({board});
    eeprom = sb::AddEeprom(*board, true);
    const uint8_t type[2] = {0, 1};
    hq::MappedRecord at;
    if (hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_DeviceType, type, 2, 0, true, 0, &at) != 0) return;
    std::copy(type, type + 2, eeprom.first->Bytes().begin() + at.address);
    const uint8_t abilities[4] = {};
    if (hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_DeviceAbilities, abilities, 4, 0, true, 0, &at) != 0) return;
    std::copy(abilities, abilities + 4, eeprom.first->Bytes().begin() + at.address);
    lights = std::make_shared<sb::LightBoard>(0x2505);
    lights->Attach(*board);
    sensor = sb::AddMicronSensor(*board, sb::MicronKind::MT9F002);
    // The scene follows the light board: the white group gives the three levels, and with it off
    // the default illumination applies. The callback holds `this`, so the stand must stay at its
    // address while the sensor can still call it.
    sensor->SetIllumination([this]() -> sb::Illumination {
      return lights->WhiteGroup() ? sb::Illumination{0.8, 1.0, 0.7} : sb::Illumination{};
    });
    reader = std::make_unique<ci::CCamReaderDevice>();
    if (reader->GetUsbDevice()->Open(board->Path().c_str(), 1) != 0) return;
    if (reader->Initialize(korvane::hw::InitializeRequest{true, false, false, false, 1}) != 0) return;
    // The reader keeps ownership of the chip, so this pointer is good only until `reader` is
    // reset. The cast gives null for a chip of another type.
    chip = dynamic_cast<ci::CCamMT9F002*>(reader->GetVideoChip());
    // The light is switched on only if the chip was found, and it stays on for the benchmark that
    // uses the stand.
    ok = chip && reader->GetLightController(false)->SetLight(1, 0xFF, true) == 0;
  }
  ~MicronStand() {
    reader.reset();
    sb::RemoveBoards();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void WhiteLightCalibration(benchmark::State& state) {
  MicronStand stand;
  if (!stand.ok) {
    state.SkipWithError("no reader");
    return;
  }
  uint64_t frames = 0, runs = 0;
  for (auto _ : state) {
    // Sets the settings count back to zero, so a run does not begin with the rows counted by the
    // run before.
    stand.chip->SetSettingsCount(0);
    const uint32_t before = stand.sensor->FramesRendered();
    // Built anew for each run, so that the values passed are the same each time even if the call
    // writes to the step.
    ci::CalibrationStep step{1, 3, 1};
    if (stand.chip->CalibrateV(&step) != 0) {
      state.SkipWithError("calibration failed");
      return;
    }
    // The sensor's counter runs on over all runs, so only the difference belongs to this one. Runs
    // of 12, 12 and 15 frames would be reported as 39 / 3 = 13.
    frames += stand.sensor->FramesRendered() - before;
    ++runs;
  }
  state.counters["frames"] = runs ? static_cast<double>(frames) / runs : 0;
}
BENCHMARK(WhiteLightCalibration)->Unit(benchmark::kMillisecond)->Iterations(3);

void RawFrame(benchmark::State& state) {
  MicronStand stand;
  // The order matters: `chip` may be null when `ok` is false, and the short circuit then keeps
  // `SetVideoMode` from being called.
  if (!stand.ok || stand.chip->SetVideoMode(3) != 0) {
    state.SkipWithError("no reader");
    return;
  }
  stand.chip->SetExpose(600);
  // One byte per pixel, 786432 bytes in all; the same size serves as the length of each read and
  // as the base of the throughput figure.
  std::vector<uint8_t> frame(1024 * 768);
  for (auto _ : state)
    if (stand.chip->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())) != 0) {
      state.SkipWithError("no frame");
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}
BENCHMARK(RawFrame)->Unit(benchmark::kMillisecond);

}  // namespace
