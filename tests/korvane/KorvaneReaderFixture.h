// A scratch folder with simulated readers for the reader library's command
// tests, in process, with the call log and the log lines at hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "korvane/Commands.h"
#include "korvane/DeviceRecords.h"
#include "korvane/Handlers.h"
#include "korvane/KorvaneTestReaders.h"
#include "korvane/sim/SimulatedReaders.h"

namespace korvane_test {

class ReaderFixture : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    Save("TMPDIR", Path("tmp"));
    Save("TAVRIN_POWER_ROOT", Path("power"));
    Save("TAVRIN_KORVANE_SIM", Path("sim/simreader.json"));
    std::filesystem::create_directories(Path("runtime"));
    std::filesystem::create_directories(Path("tmp"));
    std::filesystem::create_directories(Path("power/dev"));
    korvane::sim::ClearCallLog();
  }
  void TearDown() override {
    korvane::DetachCleanup();
    korvane::StopUsbObserver();
    korvane::Flags().testInterfaceMode = 0;
    korvane::Flags().displayCalibratingShown = 0;
    korvane::Flags().displayScanningShown = 0;
    korvane::TestFrames().Clear();
    korvane::Values().framesCallback = nullptr;
    ScratchFolder::TearDown();
  }
  // Writes the readers and opens the first through the plain entry point.
  int32_t OpenOnly(const nlohmann::json& list) {
    readers = list;
    WriteReaders(Path("sim"), readers);
    const std::string path = PathOf(readers[0]);
    const int32_t handle = Plain(1, const_cast<char*>(path.c_str()));
    korvane::sim::ClearCallLog();
    // The opening applies the library's log switch (off): the capture turns
    // the logger on again.
    common::log::get_logger()->enabled = true;
    ForgetSaid();
    return handle;
  }
  int32_t OpenOnly(const nlohmann::json& reader, int) { return OpenOnly(nlohmann::json::array({reader})); }
  static int32_t Plain(uint32_t command, void* parameter) {
    return korvane::ReaderCommandDispatcher(command, parameter, 1, 0);
  }
  static int32_t ByDevice(uint32_t command, void* parameter, uint64_t device) {
    return korvane::ReaderCommandDispatcher(command, parameter, 0, device);
  }
  static size_t Logged(const std::string& text) {
    const auto log = korvane::sim::CallLog();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(),
                                             [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // The call-log lines that contain `text`, in order.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : korvane::sim::CallLog())
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  // The call-log lines with the path prefix cut off.
  std::vector<std::string> Calls(const std::string& text) const {
    std::vector<std::string> out;
    for (std::string l : Lines(text)) {
      const std::string path = PathOf(readers[0]) + " ";
      if (l.rfind(path, 0) == 0) l = l.substr(path.size());
      out.push_back(l);
    }
    return out;
  }

  // Log lines since the reader was opened that contain `text`.
  size_t Said(const std::string& text) {
    for (auto& line : capture.take()) said_.push_back(line.message);
    return static_cast<size_t>(std::count_if(said_.begin(), said_.end(),
                                             [&](const std::string& m) { return m.find(text) != std::string::npos; }));
  }
  void ForgetSaid() {
    capture.take();
    said_.clear();
  }

  nlohmann::json readers;
  tavrin_test::LogCapture capture;

 private:
  std::vector<std::string> said_;
};

}  // namespace korvane_test
