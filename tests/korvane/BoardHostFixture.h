// The host side of a reader on a simulated board, as the main library sees
// it through the test build of the reader library: a host that records what
// the reader tells it, and a fixture that lays out the scratch folder (the
// reader library beside its settings file, the board's sysfs tree) and
// connects the board's reader.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/ScratchFolder.h"
#include "devices/families/CypressDevice.h"
#include "platform/registry.h"
#include "platform/simreader/SimBoard.h"

namespace korvane_test {

using ReaderList = std::vector<std::unique_ptr<TReaderDevice>>;

// Finds the readers the test enumerated, and keeps the notifications and
// document states the reader sends, for a test to wait for.
class BoardHost : public TReaderHost {
 public:
  explicit BoardHost(ReaderList& readers) : readers_(readers) {}
  TReaderDevice* FindReaderByHandle(uint64_t handle) override {
    for (auto& r : readers_)
      if (r && static_cast<uint64_t>(r->deviceHandle) == handle) return r.get();
    return nullptr;
  }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t code, int64_t value) override {
    std::lock_guard<std::mutex> lock(mutex);
    notifications.emplace_back(code, value);
    changed.notify_all();
  }
  void UpdateDocumentStatus(int32_t state, TReaderDevice* reader) override {
    std::lock_guard<std::mutex> lock(mutex);
    documentStates.emplace_back(state, reader);
    changed.notify_all();
  }
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return imagesMutex; }
  std::vector<const TResultContainer*> StoredResults(uint32_t) override { return {}; }
  std::vector<const TResultContainer*> ImageResults() override {
    std::vector<const TResultContainer*> out;
    for (const auto& c : images) out.push_back(&c);
    return out;
  }
  template <typename P>
  bool WaitFor(P predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), predicate);
  }

  SignalFlags events;
  std::recursive_mutex imagesMutex;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> notifications;
  std::vector<std::pair<int32_t, TReaderDevice*>> documentStates;
  std::vector<TResultContainer> images;

 private:
  ReaderList& readers_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The steps every board host test shares; a test's own SetUp lays out its
// board between them.
class BoardHostFixture : public tavrin_test::ScratchFolder {
 protected:
  void TearDown() override {
    reader_hooks::SetHost(nullptr);
    ScratchFolder::TearDown();
  }

  // The machine's folders in the scratch folder, the reader library in
  // korvane/ (the board, not the environment, says which readers exist).
  void PrepareFolders() {
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    Save("TMPDIR", Path("tmp"));
    Save("TAVRIN_POWER_ROOT", Path("power"));
    Save("TAVRIN_SYSFS_ROOT", Path("sys"));
    ::unsetenv("TAVRIN_KORVANE_SIM");
    for (const char* folder : {"runtime", "tmp", "korvane", "sys"}) std::filesystem::create_directories(Path(folder));
    std::filesystem::copy_file(TAVRIN_KORVANESIM_PATH, Path("korvane/libKorvane.so"));
  }

  // The 64x48 scene of a dark and a light half.
  void WriteHalvesPage(int dark, int light) {
    std::ofstream pgm(Path("korvane/page.pgm"), std::ios::binary);
    pgm << "P5\n64 48\n255\n";
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) pgm.put(static_cast<char>(x < 32 ? dark : light));
  }

  // The settings of one reader at path_ on `board`, looking at page.pgm.
  void SetReader(const nlohmann::json& board, int pid, const char* description = "Simulated board reader") {
    settings_ = {{"page", "page.pgm"},
                 {"readers", nlohmann::json::array({{{"path", path_},
                                                     {"vid", 0x04B4},
                                                     {"pid", pid},
                                                     {"description", description},
                                                     {"board", board}}})}};
  }

  // The settings file, replaced whole (the library may be reading it).
  void Write() {
    std::ofstream(Path("korvane/simreader.json.tmp")) << settings_.dump(1);
    std::filesystem::rename(Path("korvane/simreader.json.tmp"), Path("korvane/simreader.json"));
  }

  // The board on the machine's bus: its sysfs tree, written as the board
  // writes it when it attaches.
  void LoadBoard() {
    const auto boards = platform::simboard::LoadBoards(Path("korvane/simreader.json"), Path("sys"));
    ASSERT_EQ(boards.size(), 1u);
    ASSERT_EQ(boards[0]->Path(), path_);
  }

  // One type-1 reader (the board script's memory, fitted with a display of
  // type 1: abilities bit 25, big-endian at 0x1BEC; display type,
  // little-endian at 0x1B3A) on USB port `port` of bus `bus`, with `sensor`,
  // looking at a page of a dark and a light half; the board is attached and
  // the install folder set.
  void SetUpDisplayReader(const std::string& port, int bus, const std::string& sensor) {
    ScratchFolder::SetUp();
    PrepareFolders();
    {
      std::vector<uint8_t> memory =
          korvane_test::ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-01.bin");
      ASSERT_GE(memory.size(), 0x2000u);
      memory[0x1BEC] |= 0x02;
      memory[0x1B3A] = 1;
      memory[0x1B3B] = 0;
      korvane_test::WriteBytes(Path("korvane/memory-01.bin"), memory);
    }
    WriteHalvesPage(40, 220);
    nlohmann::json board = {{"chip", "FX2"},       {"pid", 0xE015},   {"port", port},  {"bus", bus},
                            {"serial", ""},        {"firmware", 0x3301}, {"eeprom", 2},
                            {"eepromImage", "memory-01.bin"},         {"sensor", sensor},
                            {"lightBoard", {{"version", 0x2505}}},    {"display", "FT800"}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e015#" + port + "#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE015);
    Write();
    LoadBoard();
    SetInstallPath();
  }

  // The main library's install folder, where it finds the reader library.
  void SetInstallPath() {
    namespace reg = platform::registry;
    const std::string folder = Path("korvane");
    reg::SetString(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                   std::u16string(folder.begin(), folder.end()));
  }

  std::vector<std::string> Journal(const std::string& file, const std::string& prefix) {
    std::ifstream in(Path("korvane/" + file));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    return out;
  }

  lumtar::TCypressDevice& Connect(BoardHost& host) {
    reader_hooks::SetHost(&host);
    EXPECT_TRUE(lumtar::TCypressDevice::EnumerateReaders(found_, 0));
    EXPECT_EQ(found_.size(), 1u);
    if (found_.empty()) throw std::runtime_error("no reader");
    auto& reader = static_cast<lumtar::TCypressDevice&>(*found_[0]);
    EXPECT_EQ(reader.devicePath, path_);
    EXPECT_TRUE(reader.Connect());
    return reader;
  }

  std::string path_;
  nlohmann::json settings_;
  ReaderList found_;
};

}  // namespace korvane_test
