// Process (25) through the command interface on an own reader served by the
// reader library's simulated readers: the reader's colour camera hands the
// host mosaicked frames of the ICAO 9303 passport specimen, the colour
// compensation module demosaics them into the page images, and the page's
// MRZ is read from them and handed to the host.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "MrzDetectorSetup.h"
#include "MrzResultText.h"
#include "api/ApiTestSupport.h"
#include "calibration/colour/ColorCompensation.h"
#include "common/LogCapture.h"
#include "korvane/KorvaneTestReaders.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MrzTestPages.h"
#include "platform/registry.h"
#include "results/records/visual_field_records.h"

namespace {

namespace fs = std::filesystem;
using apitest::ApiTest;
using mainproc_test::MrzLines;

std::mutex g_mutex;
std::string g_deliveredMrz;

void OnKorvaneResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c || c->result_type != 3) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_deliveredMrz.empty()) g_deliveredMrz = MrzLines(c);
}

class ProcessKorvaneReaderTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The reader library with its simulated readers, where the main library
    // looks for the own readers' library.
    fs::create_directories(Path("bin"));
    fs::copy_file(TAVRIN_KORVANESIM_PATH, Path("bin/libKorvane.so"));
    const std::string bin = Path("bin");
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  std::u16string(bin.begin(), bin.end()));
    // The specimen passport page, in colour, as the reader's camera sees it.
    const mrz_test::Page& specimen = mrz_test::renderPage("--specimen td3 --dpi 300");
    ASSERT_FALSE(specimen.image.empty());
    for (size_t i = 0; i < specimen.lines.size(); ++i) expectedMrz += (i ? "^" : "") + specimen.lines[i];
    cv::Mat colour;
    cv::Mat planes[3] = {specimen.image, specimen.image, specimen.image};
    cv::merge(planes, 3, colour);
    ASSERT_TRUE(cv::imwrite(Path("bin/specimen.png"), colour));
    reader = korvane_test::Reader("53", 0xE315, 1);
    // A slower connection: the reader offers its smaller video modes.
    reader["connection"] = 0;
    // Without a lamp the camera sees nothing of the page.
    ASSERT_TRUE(cv::imwrite(Path("bin/dark.png"), cv::Mat(colour.size(), CV_8UC3, cv::Scalar::all(6))));
    reader["pages"] = {{"default", "specimen.png"}, {"0", "dark.png"}};
    korvane_test::WriteReaders(bin, nlohmann::json::array({reader}));
    lumtar40::State().resultCallback = &OnKorvaneResult;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_deliveredMrz.clear();
    }
    ASSERT_TRUE(detector.Start());
  }
  void TearDown() override {
    detector.Stop();
    lumtar40::State().resultCallback = nullptr;
    ApiTest::TearDown();
    if (registered) common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
  }

  void RegisterModule() {
    auto module = std::make_shared<colorcompensation::CColorCompensation>();
    registered = common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "ColorCompensation", {});
    ASSERT_TRUE(registered);
  }

  // Connects the reader and processes a page with the infrared, white and
  // ultraviolet lights; the log lines of the processing.
  std::vector<std::string> ProcessPage() {
    EXPECT_EQ(Run(3), 0);
    EXPECT_EQ(Run(5, 0), 0);
    TReaderDevice* current = object->CurrentReader();
    EXPECT_NE(current, nullptr);
    if (!current) return {};
    EXPECT_EQ(current->Kind(), reader_kind::kOwn);
    // The camera's rows reach the host as a bitmap stored bottom row first,
    // then turned by the reader's flip: the sensor sees the page so that
    // both leave it upright.
    const uint32_t flip = current->flipMode;
    cv::Mat page = cv::imread(Path("bin/specimen.png"), cv::IMREAD_COLOR);
    cv::flip(page, page, 0);
    if (flip >= 1 && flip <= 3) cv::flip(page, page, flip == 2 ? 1 : (flip == 3 ? -1 : 0));
    EXPECT_TRUE(cv::imwrite(Path("bin/specimen.png"), page));
    for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
    TResultContainerPointersList* list = nullptr;
    tavrin_test::LogCapture log;
    EXPECT_EQ(Run(25, 0x40, reinterpret_cast<intptr_t>(&list)), 0);
    std::vector<std::string> lines;
    for (const auto& l : log.take()) lines.push_back(l.message);
    return lines;
  }
  static bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // The frames the simulated camera handed out, by light mode.
  std::vector<std::string> FramesRead() {
    std::vector<std::string> out;
    std::ifstream in(Path("bin/korvane-sim-journal.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.find(" frame ") != std::string::npos) out.push_back(line);
    return out;
  }

  static constexpr uint64_t kModuleId = 0x7e57125;
  bool registered = false;
  nlohmann::json reader;
  std::string expectedMrz;
  mainproc_test::MrzDetectorSetup detector;
};

TEST_F(ProcessKorvaneReaderTest, TheSpecimenMrzIsReadFromFramesTheModuleDemosaiced) {
  RegisterModule();
  const std::vector<std::string> lines = ProcessPage();
  EXPECT_TRUE(lumtar::Wrappers().color.IsActive());
  // The camera handed out raw frames, the lit ones and the dark one.
  const std::vector<std::string> frames = FramesRead();
  EXPECT_GE(frames.size(), 4u);
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const std::string& l) { return l.ends_with(" lm 0"); }));
  // The reader has top and side lights, so glare compensation is on: the
  // infrared page image was made by the module from the top frame less its
  // dark frame, joined with the side frame.
  EXPECT_TRUE(Logged(lines, "Making IR_Top from IR_Top and OFF"));
  EXPECT_TRUE(Logged(lines, "Making IR_Full from IR_Side + IR_Top"));
  EXPECT_TRUE(Logged(lines, "Called command 1904 in module 'ColorCompensation' with result 0"));
  // The page's MRZ was read from it and handed over.
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, 0)), expectedMrz);
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_deliveredMrz, expectedMrz);
}

TEST_F(ProcessKorvaneReaderTest, WithoutTheModuleTheRawFramesGiveNoMrz) {
  const std::vector<std::string> lines = ProcessPage();
  EXPECT_FALSE(lumtar::Wrappers().color.IsActive());
  EXPECT_FALSE(FramesRead().empty());
  EXPECT_FALSE(Logged(lines, "in module 'ColorCompensation'"));
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, 0)), "");
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_deliveredMrz, "");
}

}  // namespace
