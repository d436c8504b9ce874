// Process (25) through the command interface on an own reader driven by the
// simulated control library, serving a page rendered from the ICAO 9303
// passport specimen: the fetch thread shoots the infrared, white and
// ultraviolet lights, the page's MRZ is read, the scenario answers and closes
// its notifications in order, a shot failure answers 21, a cancel 60, and no
// thread is left after _Free.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzDetectorSetup.h"
#include "MrzResultText.h"
#include "Threads.h"
#include "api/ApiTestSupport.h"
#include "common/LogCapture.h"
#include "common/config/TavrinConfig.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzTestPages.h"
#include "platform/registry.h"
#include "results/records/visual_field_records.h"

namespace {

namespace fs = std::filesystem;
using apitest::ApiTest;
using mainproc_test::MrzLines;

std::vector<std::pair<int64_t, int64_t>> g_notes;
std::mutex g_notesMutex;
bool g_cancelOnScanning = false;

void OnNote(int64_t code, int64_t value) {
  std::lock_guard<std::mutex> lock(g_notesMutex);
  g_notes.emplace_back(code, value);
  // The host presses cancel as soon as the scanning notice arrives.
  if (g_cancelOnScanning && code == 4 && value == 0) lumtar40::State().cancel = 1;
}

// What the host is handed: result types with their lights, and the MRZ lines.
struct Delivered {
  std::vector<std::pair<uint32_t, uint32_t>> results;
  std::string mrz;
};
Delivered g_delivered;

void OnResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c) return;
  g_delivered.results.emplace_back(c->result_type, c->light);
  if (c->result_type == 3 && g_delivered.mrz.empty()) g_delivered.mrz = MrzLines(c);
}

// The threads our libraries run now, by name: each names its threads "tv-...".
// Threads of the libraries we call (OpenCV keeps a worker pool for the life
// of the process once a parallel loop ran) and of the test itself do not
// count.
std::vector<std::string> OurThreads() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("tv-", 0) == 0) names.push_back(name);
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class ProcessSimulatedReaderTest : public ApiTest {
 protected:
  void SetUp() override {
    threadsBefore = OurThreads().size();
    ApiTest::SetUp();
    fs::create_directories(Path("bin"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("bin/libKorvane.so"));
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  Utf16(Path("bin")));
    // The specimen passport page, as the reader's sensor sees it.
    const mrz_test::Page& specimen = mrz_test::renderPage("--specimen td3 --dpi 300");
    ASSERT_FALSE(specimen.image.empty());
    for (size_t i = 0; i < specimen.lines.size(); ++i) expectedMrz += (i ? "^" : "") + specimen.lines[i];
    std::ofstream page(Path("bin/page.pgm"), std::ios::binary);
    page << "P5\n" << specimen.image.cols << " " << specimen.image.rows << "\n255\n";
    for (int r = 0; r < specimen.image.rows; ++r)
      page.write(reinterpret_cast<const char*>(specimen.image.ptr(r)), specimen.image.cols);
    page.close();
    settings = {{"page", "page.pgm"},
                {"readers",
                 {{{"path", "usb#reader0"}, {"type", 0xD694000}, {"lights", 0x80 | 0x18 | 0x6},
                   {"serial", 0x10001111}, {"flags", 0}, {"memory", 4096}, {"modes", {13, 19, 0, 0, 0, 0}},
                   {"guid", "00112233445566778899AABBCCDDEEF0"}}}}};
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    lumtar40::State().notificationCallback = &OnNote;
    lumtar40::State().resultCallback = &OnResult;
    g_delivered = {};
    g_cancelOnScanning = false;
    {
      std::lock_guard<std::mutex> lock(g_notesMutex);
      g_notes.clear();
    }
    ASSERT_TRUE(detector.Start());
  }
  void TearDown() override {
    g_cancelOnScanning = false;
    detector.Stop();
    lumtar40::State().notificationCallback = nullptr;
    lumtar40::State().resultCallback = nullptr;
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
  std::string expectedMrz;
  size_t threadsBefore = 0;
  mainproc_test::MrzDetectorSetup detector;
};

TEST_F(ProcessSimulatedReaderTest, ProcessShootsTheLightGroupsAndCloses) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_NE(object->CurrentReader(), nullptr);
  ASSERT_EQ(object->CurrentReader()->Kind(), reader_kind::kOwn);
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  TResultContainerPointersList* list = nullptr;
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(25, 0x40, reinterpret_cast<intptr_t>(&list)), 0);
  // The frames command was sent, the shot's lights among its frames.
  EXPECT_FALSE(Journal("cmd 7").empty());
  const auto notes = Notes();
  const auto at = [&](std::pair<int64_t, int64_t> n) { return std::find(notes.begin(), notes.end(), n) - notes.begin(); };
  ASSERT_LT(at({4, 0}), static_cast<ptrdiff_t>(notes.size()));
  EXPECT_LT(at({4, 0}), at({16, 0}));
  EXPECT_LT(at({14, 0}), at({4, 1}));
  EXPECT_LT(at({16, 0}), at({16, 1}));
  // Each light group was processed, in order, on the frames the fetch
  // thread shot: none was given up for want of them. Whether a group's
  // frames were still to come when the processing reached it ("got ...
  // images") depends on how fast the fetch thread shoots beside the
  // processing, so only the order is checked.
  const auto lines = log.take();
  const auto first = [&](const char* text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const auto& l) { return l.message.find(text) != std::string::npos; }) -
           lines.begin();
  };
  const ptrdiff_t end = static_cast<ptrdiff_t>(lines.size());
  const char* const stages[] = {"scanning IR start...", "scanning IR finished.", "scanning WHITE start...",
                                "scanning WHITE end.", "processing UV"};
  for (size_t i = 0; i < std::size(stages); ++i) {
    EXPECT_LT(first(stages[i]), end) << stages[i];
    if (i > 0) EXPECT_LT(first(stages[i - 1]), first(stages[i])) << stages[i];
  }
  for (const char* timeout : {"IR wait timeout", "WHITE wait timeout", "UV wait timeout"})
    EXPECT_EQ(first(timeout), end) << timeout;
  // An arrival that was waited for is logged within its group.
  if (first("got IR images") < end) EXPECT_LT(first("got IR images"), first("scanning IR finished."));
  if (first("got WHITE images") < end) EXPECT_LT(first("got WHITE images"), first("scanning WHITE end."));
  // The page's MRZ was read from the specimen and handed over.
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, 0)), expectedMrz);
  EXPECT_EQ(g_delivered.mrz, expectedMrz);
  // The reader is left as it was found: sensor on, no event bit set.
  SignalFlags& events = object->ReaderEventFlags();
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_TRUE(events.flags.none());
  }
  // Freeing the library ends the fetch thread, the reader's sensor thread
  // and every other thread the command started.
  lumtar::Wrappers().mrzDetector.Free(true);
  EXPECT_EQ(lumtar40::Free(), 0);
  EXPECT_LE(tavrin_test::SettledThreadCount([] { return OurThreads().size(); }, threadsBefore), threadsBefore)
      << Joined(OurThreads());
}

// The host asks for its lights through the scan-list commands; a Process
// hands out the page images of those lights (the infrared the MRZ reading
// adds for itself is shot but not handed out).
TEST_F(ProcessSimulatedReaderTest, ProcessHandsOutTheImagesOfTheLightsTheHostAskedFor) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_EQ(Run(7), 0);
  for (uint32_t light : {6u, 128u}) ASSERT_EQ(Run(8, light), 0);
  EXPECT_EQ(Run(25, 0x48, 0), 0);
  std::vector<uint32_t> images;
  for (const auto& [type, light] : g_delivered.results)
    if (type == 1) images.push_back(light);
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<uint32_t>{6, 128}));
  std::vector<uint32_t> stored;
  for (uint32_t i = 0; i < object->ImageResults().Count; ++i)
    if (object->ImageResults().List[i]->result_type == 1) stored.push_back(object->ImageResults().List[i]->light);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<uint32_t>{6, 128}));
}

// A single shot hands out its light for its own document only: the host's
// scan list stays, and the next Process hands out the host's lights again.
TEST_F(ProcessSimulatedReaderTest, ASingleShotsLightIsHandedOutForItsDocumentOnly) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_EQ(Run(7), 0);
  for (uint32_t light : {6u, 128u}) ASSERT_EQ(Run(8, light), 0);
  const auto images = [] {
    std::vector<uint32_t> lights;
    for (const auto& [type, light] : g_delivered.results)
      if (type == 1) lights.push_back(light);
    std::sort(lights.begin(), lights.end());
    g_delivered = {};
    return lights;
  };
  ASSERT_EQ(Run(25, 0x48, 0), 0);
  EXPECT_EQ(images(), (std::vector<uint32_t>{6, 128}));
  ASSERT_EQ(object->MakeSingleShot(nullptr, 24, 0x48), 0);
  EXPECT_EQ(images(), (std::vector<uint32_t>{24}));
  EXPECT_EQ(object->RequestedLights(), (std::vector<uint32_t>{6, 128}));
  ASSERT_EQ(Run(25, 0x48, 0), 0);
  EXPECT_EQ(images(), (std::vector<uint32_t>{6, 128})) << "the shot's light stayed in the host's list";
}

// An own reader's calibration shoots IR_Top and IR_Side right after IR_Full,
// so that its calibration holds white-object images of every infrared light.
TEST_F(ProcessSimulatedReaderTest, OwnReadersCalibrateEveryInfraredLight) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_NE(object->CurrentReader(), nullptr);
  EXPECT_EQ(object->GetCalibrationLights(), (std::vector<uint32_t>{6, 24, 8, 16, 128}));
}

TEST_F(ProcessSimulatedReaderTest, ACancelDuringTheShotAnswersCancelled) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  g_cancelOnScanning = true;
  EXPECT_EQ(Run(25, 0x40, 0), 60);
  // The cancel is consumed; no MRZ of the cancelled page is handed over, and
  // the notices are closed all the same.
  EXPECT_EQ(lumtar40::State().cancel.load(), 0);
  EXPECT_TRUE(g_delivered.mrz.empty());
  const auto notes = Notes();
  ASSERT_FALSE(notes.empty());
  const auto opened = std::find(notes.begin(), notes.end(), std::pair<int64_t, int64_t>{4, 0});
  const auto closed = std::find(notes.begin(), notes.end(), std::pair<int64_t, int64_t>{4, 1});
  ASSERT_NE(opened, notes.end());
  ASSERT_NE(closed, notes.end());
  EXPECT_LT(opened - notes.begin(), closed - notes.begin());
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
