// The main library loaded with dlopen, as a host loads it, with the
// calibration module it registers itself and an own reader of the simulated
// control library: the reader serves the rendered 40 x 30 board for its
// calibration lights, the device calibration (21) stores the module's packed
// calibration in the reader's memory, and after reconnecting the library
// reports distortion compensation, hands the board back straightened and
// reads the MRZ of a passport page seen through the same lens.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Lumtar40.h"
#include "OwnInstallation.h"
#include "ProgramFolder.h"
#include "calibration/BoardCamera.h"
#include "common/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The reader's frames: its 1296 x 972 mode.
const cv::Size kFrame(1296, 972);
constexpr int32_t kDeviceType = 0xD694000;
constexpr uint32_t kSerial = 0x10002222;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Largest distance of a corner from the least-squares line of its row or
// column.
double WorstOffLines(const std::vector<cv::Point2f>& pts, cv::Size inner) {
  double worst = 0.0;
  auto line = [&](const std::vector<cv::Point2f>& p) {
    cv::Vec4f l;
    cv::fitLine(p, l, cv::DIST_L2, 0, 0.01, 0.01);
    for (const auto& q : p) worst = std::max(worst, std::fabs(double((q.x - l[2]) * l[1] - (q.y - l[3]) * l[0])));
  };
  for (int r = 0; r < inner.height; ++r)
    line(std::vector<cv::Point2f>(pts.begin() + r * inner.width, pts.begin() + (r + 1) * inner.width));
  for (int c = 0; c < inner.width; ++c) {
    std::vector<cv::Point2f> column;
    for (int r = 0; r < inner.height; ++r) column.push_back(pts[r * inner.width + c]);
    line(column);
  }
  return worst;
}

class LibraryCalibrationTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
    fs::create_directories(Path("run"));
    // The simulated control library as the reader library, with its
    // settings and frames, next to a copy of the main library, the folder
    // the main library loads its libraries from.
    bin = Path("program");
    api_test::MakeProgramFolder(bin, TAVRIN_BIN_DIR, TAVRIN_SIMREADER_PATH);
    // An installation of its own: the calibration settings, the archive key
    // and the MRZ formats archive packed with it.
    installation = Path("installation");
    ASSERT_TRUE(api_test::MakeOwnInstallation(
        installation, [this](const char* name, const std::string& value) { Save(name, value); }));

    const cv::Mat rendered =
        cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(rendered.empty());
    cv::resize(rendered, board, kFrame, 0, 0, cv::INTER_LINEAR);
    const double s = static_cast<double>(kFrame.width) / rendered.cols;
    board_camera::WritePpm(bin + "/board.ppm", board);
    camera = nlohmann::json::parse(FileText(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.json"));
    // The reader's feature word: distortion compensation (0x100) and MRZ
    // reading (0x8, 0x40); without the latter the library starts neither its
    // MRZ detector nor its MRZ reader for the reader, and Process reads no
    // MRZ at all.
    settings = {{"page", "board.ppm"},
                {"readers",
                 {{{"path", "usb#reader0"}, {"type", kDeviceType}, {"lights", 0x6 | 0x18 | 0x800000 | 0x1000000},
                   {"serial", kSerial}, {"flags", 0x100 | 0x8 | 0x40}, {"memory", 65536},
                   {"modes", {19, 0, 0, 0, 0, 0}}, {"guid", "00112233445566778899AABBCCDDEEF1"}}}}};
    WriteSettings();
    // The reader's device type measures the 40 x 30 board at its frame size.
    nlohmann::json ini = nlohmann::json::parse(FileText(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini"));
    char typeKey[16];
    std::snprintf(typeKey, sizeof typeKey, "0x%08X", static_cast<uint32_t>(kDeviceType));
    ini["device"][typeKey] = "simulated";
    ini["simulated"] = ini["target40x30"];
    ini["simulated"]["resolutionCenter"] = 10000.0 * s;
    std::ofstream(installation + "/Calibration.ini") << ini.dump(2);

    handle = ::dlopen((bin + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    initialize = reinterpret_cast<decltype(&_Initialize)>(::dlsym(handle, "_Initialize"));
    release = reinterpret_cast<decltype(&_Free)>(::dlsym(handle, "_Free"));
    execute = reinterpret_cast<decltype(&_ExecuteCommand)>(::dlsym(handle, "_ExecuteCommand"));
    checkResult = reinterpret_cast<decltype(&_CheckResult)>(::dlsym(handle, "_CheckResult"));
    setCallbacks = reinterpret_cast<decltype(&_SetCallbackFunc)>(::dlsym(handle, "_SetCallbackFunc"));
    ASSERT_TRUE(initialize && release && execute && checkResult && setCallbacks);
  }
  void TearDown() override {
    if (release) release();
    if (handle) ::dlclose(handle);
    ScratchFolder::TearDown();
  }
  void WriteSettings() { std::ofstream(bin + "/simreader.json") << settings.dump(); }

  void Connect() {
    ASSERT_EQ(execute(ZOMA_Command_Device_RefreshList, 0, 0), 0);
    ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
  }
  uint32_t Capabilities() {
    uint32_t word = 0;
    EXPECT_EQ(execute(ZOMA_Command_Options_GetSDKCapabilities, 0, reinterpret_cast<intptr_t>(&word)), 0);
    return word;
  }
  // Process with the reader's default lights (its white and infrared),
  // page images kept for the host.
  void Scan(intptr_t mode) {
    ASSERT_EQ(execute(ZOMA_Command_Device_Light_ScanList_Default, 0, 0), 0);
    ASSERT_EQ(execute(ZOMA_Command_Process, mode, 0), 0);
  }
  // The white page image handed to the host, in grey.
  cv::Mat WhitePage() {
    for (int32_t index = 0; index < 8; ++index) {
      TResultContainer* image = checkResult(ZOMA_ResultType_RawImage, index, LUMTAR_OUTPUT_CONTAINER, 0);
      if (!image || !image->buffer) break;
      const uint32_t light = image->light & 0x0FFFFFFFu;
      if (light != 6 && light != 0x800000) continue;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
      if (!raw->bmi || !raw->bits) continue;
      const int bits = raw->bmi->bmiHeader.biBitCount;
      const int width = raw->bmi->bmiHeader.biWidth, height = std::abs(raw->bmi->bmiHeader.biHeight);
      const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
      const cv::Mat view(height, width, CV_8UC(bits / 8), raw->bits, stride);
      cv::Mat grey;
      if (bits == 24) cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
      else grey = view.clone();
      // Bitmaps are stored bottom row first.
      if (raw->bmi->bmiHeader.biHeight > 0) cv::flip(grey, grey, 0);
      return grey;
    }
    return {};
  }
  // The MRZ lines of the last Process, joined by '^' (empty when none was
  // read).
  std::string MrzLines() {
    TResultContainer* json = checkResult(ZOMA_ResultType_MRZ_OCR_Extended, 0, LUMTAR_OUTPUT_JSON, 0);
    if (!json || !json->XML_buffer) return {};
    const nlohmann::json result = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(json->XML_buffer), json->XML_length), nullptr, false);
    if (result.is_discarded()) return {};
    const nlohmann::json& fields = result["DocVisualExtendedInfo"]["pArrayFields"];
    if (!fields.is_array()) return {};
    for (const auto& field : fields)
      if (field.value("wFieldType", 0) == 51 && field.contains("Buf_Text") && field["Buf_Text"].is_string())
        return field["Buf_Text"].get<std::string>();
    return {};
  }
  // The library started and the reader connected, still uncalibrated.
  void Start() {
    ASSERT_EQ(initialize(nullptr, 0), 0);
    // The calibration reports its progress: it runs for a host that listens.
    ASSERT_EQ(setCallbacks(nullptr, [](int64_t, int64_t) {}), 0);
    Connect();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Capabilities() & 0x100u, 0u);
  }
  // Command 21 on the connected reader, shooting the board: the packed
  // calibration lies in the reader's memory afterwards, its 36-byte header
  // naming its length, the version 9 and the reader's device type; then a
  // reconnection, after which the compensation is reported.
  void CalibrateAndReconnect() {
    settings["page"] = "board.ppm";
    WriteSettings();
    ASSERT_EQ(execute(ZOMA_Command_Device_Calibration, 0, 0), 0);
    const std::vector<uint8_t> memory = ReaderMemory();
    bool stored = false;
    for (size_t at = 0; at + 20 <= memory.size() && !stored; at += 4) {
      int32_t header[5];
      std::memcpy(header, memory.data() + at, sizeof header);
      stored = header[0] == 36 && header[1] > 36 && at + static_cast<size_t>(header[1]) <= memory.size() &&
               header[2] == 9 && header[4] == kDeviceType;
    }
    EXPECT_TRUE(stored) << memory.size() << " bytes of memory";
    ASSERT_EQ(execute(ZOMA_Command_Device_Disconnect, 0, 0), 0);
    ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
    EXPECT_EQ(Capabilities() & 0x100u, 0x100u);
  }
  // A flat page laid on the board's plane (the board is 800 x 600 units)
  // and seen through the board's lens, served as the reader's page.
  void ServeThroughLens(const cv::Mat& page, double width, cv::Point2d centre) {
    board_camera::WritePpm(bin + "/passport.ppm",
                           board_camera::ThroughBoardCamera(page, camera, kFrame, width / page.cols, centre));
    settings["page"] = "passport.ppm";
    WriteSettings();
  }

  // The reader's memory as the simulated library keeps it.
  std::vector<uint8_t> ReaderMemory() {
    char name[64];
    std::snprintf(name, sizeof name, "/simreader-memory-%08X.bin", kSerial);
    const std::string text = FileText(bin + name);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  std::string bin, installation;
  cv::Mat board;
  nlohmann::json camera;  // the lens and pose the board was rendered through
  nlohmann::json settings;
  void* handle = nullptr;
  decltype(&_Initialize) initialize = nullptr;
  decltype(&_Free) release = nullptr;
  decltype(&_ExecuteCommand) execute = nullptr;
  decltype(&_CheckResult) checkResult = nullptr;
  decltype(&_SetCallbackFunc) setCallbacks = nullptr;
};

TEST_F(LibraryCalibrationTest, CalibratedInTheLoadedLibraryThenTheBoardComesBackStraight) {
  Start();
  if (HasFatalFailure()) return;
  CalibrateAndReconnect();
  if (HasFatalFailure()) return;
  // The board comes back with its corners on straight lines.
  Scan(0x8 | 0x2);
  if (HasFatalFailure()) return;
  const cv::Mat straightened = WhitePage();
  ASSERT_FALSE(straightened.empty());
  const cv::Size inner(39, 29);
  cv::Mat boardGrey;
  cv::cvtColor(board, boardGrey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point2f> before, after;
  ASSERT_TRUE(cv::findChessboardCornersSB(boardGrey, inner, before, cv::CALIB_CB_ACCURACY));
  ASSERT_TRUE(cv::findChessboardCornersSB(straightened, inner, after, cv::CALIB_CB_ACCURACY));
  const double was = WorstOffLines(before, inner), now = WorstOffLines(after, inner);
  std::printf("loaded library: board corners off their lines %.3f px (camera %.3f px)\n", now, was);
  EXPECT_LT(now, 0.5);
  EXPECT_LT(now, was / 2);
}

// The specimen passport page and its MRZ as the page generator writes them,
// seen through the reader's lens: centred, and smaller towards two corners,
// where the lens bends most. After the calibration each page comes back
// straightened with its MRZ read as the generator wrote it.
TEST_F(LibraryCalibrationTest, PassportPagesThroughTheCalibratedLensHaveTheirMrzRead) {
  const std::string base = Path("specimen");
  const std::string render = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) +
                             "/scripts/render_mrz_page.py' --specimen td3 --dpi 300 -o '" + base + ".pgm' --boxes '" +
                             base + ".json'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const cv::Mat grey = cv::imread(base + ".pgm", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty());
  const nlohmann::json truth = nlohmann::json::parse(FileText(base + ".json"));
  ASSERT_EQ(truth["lines"].size(), 2u);
  const std::string expected = truth["lines"][0].get<std::string>() + "^" + truth["lines"][1].get<std::string>();
  cv::Mat page;
  cv::cvtColor(grey, page, cv::COLOR_GRAY2BGR);

  Start();
  if (HasFatalFailure()) return;
  CalibrateAndReconnect();
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    double width;  // board units
    cv::Point2d centre;
  };
  const Case cases[] = {
      {"centred", 720.0, {0.0, 0.0}},
      {"towards the lower right corner", 640.0, {60.0, 45.0}},
      {"towards the upper left corner", 640.0, {-60.0, -45.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeThroughLens(page, c.width, c.centre);
    Scan(0x40 | 0x8 | 0x2);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(WhitePage().empty());
    EXPECT_EQ(MrzLines(), expected);
  }
}

}  // namespace
