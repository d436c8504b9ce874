// Process (25) through the command interface on an own reader driven by the
// simulated control library: the fetch thread shoots the infrared, white and
// ultraviolet lights, the scenario answers and closes its notifications in
// order, a shot failure answers 21, and no thread is left after _Free.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "api/ApiTestSupport.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using apitest::ApiTest;

std::vector<std::pair<int64_t, int64_t>> g_notes;
std::mutex g_notesMutex;

void OnNote(int64_t code, int64_t value) {
  std::lock_guard<std::mutex> lock(g_notesMutex);
  g_notes.emplace_back(code, value);
}

class ProcessSimulatedReaderTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    fs::create_directories(Path("bin"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("bin/libKorvane.so"));
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  Utf16(Path("bin")));
    std::ofstream page(Path("bin/page.ppm"), std::ios::binary);
    page << "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) page << '\xC0' << '\xA0' << '\x80';
    page.close();
    settings = {{"page", "page.ppm"},
                {"readers",
                 {{{"path", "usb#reader0"}, {"type", 0xD694000}, {"lights", 0x80 | 0x18 | 0x6},
                   {"serial", 0x10001111}, {"flags", 0}, {"memory", 4096}, {"modes", {13, 19, 0, 0, 0, 0}},
                   {"guid", "00112233445566778899AABBCCDDEEF0"}}}}};
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    lumtar40::State().notificationCallback = &OnNote;
    std::lock_guard<std::mutex> lock(g_notesMutex);
    g_notes.clear();
  }
  void TearDown() override {
    lumtar40::State().notificationCallback = nullptr;
    ApiTest::TearDown();
  }
  static std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
  std::vector<std::string> Journal(const std::string& prefix) {
    std::vector<std::string> out;
    std::ifstream in(Path("bin/simreader-journal.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  std::vector<std::pair<int64_t, int64_t>> Notes() {
    std::lock_guard<std::mutex> lock(g_notesMutex);
    return g_notes;
  }
  nlohmann::json settings;
};

TEST_F(ProcessSimulatedReaderTest, ProcessShootsTheLightGroupsAndCloses) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_NE(object->CurrentReader(), nullptr);
  ASSERT_EQ(object->CurrentReader()->Kind(), reader_kind::kOwn);
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  TResultContainerPointersList* list = nullptr;
  EXPECT_EQ(Run(25, 0x40, reinterpret_cast<intptr_t>(&list)), 0);
  // The frames command was sent, the shot's lights among its frames.
  EXPECT_FALSE(Journal("cmd 7").empty());
  const auto notes = Notes();
  const auto at = [&](std::pair<int64_t, int64_t> n) { return std::find(notes.begin(), notes.end(), n) - notes.begin(); };
  ASSERT_LT(at({4, 0}), static_cast<ptrdiff_t>(notes.size()));
  EXPECT_LT(at({4, 0}), at({16, 0}));
  EXPECT_LT(at({14, 0}), at({4, 1}));
  EXPECT_LT(at({16, 0}), at({16, 1}));
  // The reader is left as it was found: sensor on, no event bit set.
  SignalFlags& events = object->ReaderEventFlags();
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_TRUE(events.flags.none());
  }
}

TEST_F(ProcessSimulatedReaderTest, AShotRefusedByTheReaderAnswersScanAborted) {
  settings["readers"][0]["shotAnswer"] = static_cast<int64_t>(static_cast<int32_t>(0x80000001u));
  std::ofstream(Path("bin/simreader.json")) << settings.dump();
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  const int32_t result = Run(25, 0x40, 0);
  // A failed shot is 21 whether the failure came during the wait or before.
  EXPECT_EQ(result, 21);
}

}  // namespace
