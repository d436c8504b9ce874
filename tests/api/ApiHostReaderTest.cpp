// The main library loaded with dlopen, as a host loads it, with an own
// reader of the reader library's simulated readers: the reader's colour
// camera hands over mosaicked frames of the ICAO 9303 passport specimen, the
// library's own colour compensation module makes the page images from them,
// and the page's MRZ comes back through the C interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Lumtar40.h"
#include "OwnInstallation.h"
#include "ProgramFolder.h"
#include "common/ScratchFolder.h"
#include "korvane/KorvaneTestReaders.h"

namespace {

namespace fs = std::filesystem;

class LibraryReaderTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
    fs::create_directories(Path("run"));
    // The reader library with its simulated readers next to a copy of the
    // main library, the folder the main library loads its libraries from.
    bin = Path("program");
    api_test::MakeProgramFolder(bin, TAVRIN_BIN_DIR, TAVRIN_KORVANESIM_PATH);
    // An installation of its own: its folder, its archive key and the MRZ
    // formats archive packed with it.
    ASSERT_TRUE(api_test::MakeOwnInstallation(
        Path("installation"), [this](const char* name, const std::string& value) { Save(name, value); }));
    const std::string base = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/td3-passport";
    std::ifstream truthFile(base + ".json");
    const nlohmann::json truth = nlohmann::json::parse(truthFile);
    for (const auto& line : truth["lines"]) expectedLines.push_back(line.get<std::string>());
    // The camera's rows reach the host as a bitmap stored bottom row first:
    // the sensor sees the page upside down. Without a lamp it sees nothing.
    cv::Mat page = cv::imread(base + ".png", cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty());
    cv::flip(page, page, 0);
    ASSERT_TRUE(cv::imwrite(bin + "/specimen.png", page));
    ASSERT_TRUE(cv::imwrite(bin + "/dark.png", cv::Mat(page.size(), CV_8UC3, cv::Scalar::all(6))));
    nlohmann::json reader = korvane_test::Reader("53", 0xE315, 1);
    reader["pages"] = {{"default", "specimen.png"}, {"0", "dark.png"}};
    korvane_test::WriteReaders(bin, nlohmann::json::array({reader}));
    handle = ::dlopen((bin + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    initialize = reinterpret_cast<decltype(&_Initialize)>(::dlsym(handle, "_Initialize"));
    release = reinterpret_cast<decltype(&_Free)>(::dlsym(handle, "_Free"));
    execute = reinterpret_cast<decltype(&_ExecuteCommand)>(::dlsym(handle, "_ExecuteCommand"));
    checkResult = reinterpret_cast<decltype(&_CheckResult)>(::dlsym(handle, "_CheckResult"));
    ASSERT_TRUE(initialize && release && execute && checkResult);
  }
  void TearDown() override {
    if (release) release();
    if (handle) ::dlclose(handle);
    ScratchFolder::TearDown();
  }

  void* handle = nullptr;
  decltype(&_Initialize) initialize = nullptr;
  decltype(&_Free) release = nullptr;
  decltype(&_ExecuteCommand) execute = nullptr;
  decltype(&_CheckResult) checkResult = nullptr;
  std::string bin;
  std::vector<std::string> expectedLines;
};

TEST_F(LibraryReaderTest, TheSpecimenMrzComesBackFromTheOwnReadersFrames) {
  ASSERT_EQ(initialize(nullptr, 0), 0);
  ASSERT_EQ(execute(ZOMA_Command_Device_RefreshList, 0, 0), 0);
  ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
  // Infrared, white and ultraviolet.
  for (intptr_t light : {24, 6, 128}) EXPECT_EQ(execute(ZOMA_Command_Device_Light_ScanList_AddTo, light, 0), 0) << light;
  // The reader library hands the frames over raw: only the colour
  // compensation module turns them into the page images the MRZ is read
  // from.
  EXPECT_EQ(execute(ZOMA_Command_Process, 0x40, 0), 0);
  std::ifstream journal(bin + "/korvane-sim-journal.txt");
  size_t frames = 0;
  for (std::string line; std::getline(journal, line);) frames += line.find(" frame ") != std::string::npos;
  EXPECT_GE(frames, 4u);
  TResultContainer* json = checkResult(ZOMA_ResultType_MRZ_OCR_Extended, 0, LUMTAR_OUTPUT_JSON, 0);
  ASSERT_NE(json, nullptr);
  ASSERT_NE(json->XML_buffer, nullptr);
  const std::string text(reinterpret_cast<const char*>(json->XML_buffer), json->XML_length);
  ASSERT_EQ(expectedLines.size(), 2u);
  EXPECT_NE(text.find(expectedLines[0] + "^" + expectedLines[1]), std::string::npos) << text;
}

// The image-security module, which tells the reader type from a device mark
// in the images, is registered as the library loads: a module request for it
// (13800 answers 0) is answered before any host image was processed.
TEST_F(LibraryReaderTest, TheImageSecurityModuleIsThereFromLoadOn) {
  ASSERT_EQ(initialize(nullptr, 0), 0);
  ASSERT_EQ(execute(ZOMA_Command_Device_RefreshList, 0, 0), 0);
  ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
  const std::string request = R"({"command":13800})";
  const char* answer = nullptr;
  EXPECT_EQ(execute(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request.c_str()),
                    reinterpret_cast<intptr_t>(&answer)),
            ZOMA_Error_NoError);
}

// Host images while an own reader is connected: a host image that asks for
// document location and the MRZ (mask 0x8000 | 0x10 | 0x20 | 0x40) is
// located by the document-location module and its MRZ read by the MRZ
// detector and reader whether or not the reader's features name document
// location or the MRZ. The held-out scan of the location tests (an ID-2 card
// on an A4 page) comes back with one position whose corners lie within 2 %
// of the image diagonal of the truth's and with the truth's format, and with
// the same MRZ lines whichever reader is connected.
class HostImagesWithReaderTest : public LibraryReaderTest {
 protected:
  // The picture as a 24-bit host image, rows bottom-up, at 150 dpi as the
  // scene was made.
  void Load(const std::string& file) {
    picture = cv::imread(file, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    const int width = picture.cols, height = picture.rows;
    const size_t stride = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
    bits.assign(stride * height, 0);
    for (int y = 0; y < height; ++y)
      std::memcpy(bits.data() + stride * (height - 1 - y), picture.ptr(y), static_cast<size_t>(width) * 3);
    info = LUMTAR_BITMAPINFO{};
    LUMTAR_BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof(LUMTAR_BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<uint32_t>(bits.size());
    h.biXPelsPerMeter = h.biYPelsPerMeter = 5906;
    raw = TRawImageContainer{&info, bits.data()};
    container = TResultContainer{};
    container.result_type = ZOMA_ResultType_RawImage;
    container.light = 6;
    container.buf_length = sizeof(raw);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
    list = TResultContainerList{1, &container};
  }
  // A picture point (y downward) in the coordinates of the page as the
  // library holds it: a portrait page turned a quarter turn, else rows
  // counted from the bottom.
  cv::Point2d Held(double x, double y) const {
    if (picture.cols < picture.rows) return {y, x};
    return {x, picture.rows - 1 - y};
  }

  cv::Mat picture;
  std::vector<uint8_t> bits;
  LUMTAR_BITMAPINFO info{};
  TRawImageContainer raw{};
  TResultContainer container{};
  TResultContainerList list{};
};

TEST_F(HostImagesWithReaderTest, AHostImageIsLocatedWithAnOwnReaderConnected) {
  ASSERT_EQ(initialize(nullptr, 0), 0);
  const std::string scene = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/docloc/heldout/scene000_scan";
  std::ifstream truthFile(scene + ".json");
  const nlohmann::json truth = nlohmann::json::parse(truthFile);
  const nlohmann::json& document = truth["documents"][0];
  // 53 names location and the MRZ among its features; the others do not.
  const char* const rows[] = {"53", "36", "30", "23"};
  std::string firstLine;
  for (const char* model : rows) {
    SCOPED_TRACE(model);
    nlohmann::json reader = korvane_test::Reader(model, 0xE316, 1);
    reader["pages"] = {{"default", "specimen.png"}, {"0", "dark.png"}};
    korvane_test::WriteReaders(bin, nlohmann::json::array({reader}));
    ASSERT_EQ(execute(ZOMA_Command_Device_RefreshList, 0, 0), 0);
    ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
    Load(scene + ".jpg");
    constexpr intptr_t kMask = 0x8000 | 0x10 | 0x20 | 0x40 | 0x400;
    ASSERT_EQ(execute(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), kMask), 0);

    TResultContainer* position = checkResult(ZOMA_ResultType_DocumentPosition, 0, LUMTAR_OUTPUT_JSON, 0);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(position->XML_buffer, nullptr);
    const nlohmann::json answer = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(position->XML_buffer), position->XML_length), nullptr, false);
    ASSERT_TRUE(answer.contains("DocumentPosition")) << answer.dump();
    const nlohmann::json& p = answer["DocumentPosition"];
    std::vector<cv::Point2d> found;
    for (const char* name : {"LeftTop", "RightTop", "RightBottom", "LeftBottom"})
      found.emplace_back(p[name]["x"].get<double>(), p[name]["y"].get<double>());
    const double diagonal = std::hypot(picture.cols, picture.rows);
    double error = 0;
    for (const auto& corner : document["corners"]) {
      const cv::Point2d t = Held(corner[0].get<double>(), corner[1].get<double>());
      double nearest = 1e9;
      for (const cv::Point2d& f : found) nearest = std::min(nearest, std::hypot(f.x - t.x, f.y - t.y));
      error += nearest / 4;
    }
    EXPECT_LE(error / diagonal, 0.02) << answer.dump();
    EXPECT_EQ(p["docFormat"].get<int>(), document["format"].get<int>()) << answer.dump();
    EXPECT_EQ(checkResult(ZOMA_ResultType_DocumentPosition, 1, LUMTAR_OUTPUT_CONTAINER, 0), nullptr);
    // The MRZ lines as the text result gives them, joined by "^"; the last
    // one, all under check digits, is the same whichever reader is
    // connected.
    TResultContainer* mrz = checkResult(ZOMA_ResultType_MRZ_OCR_Extended, 0, LUMTAR_OUTPUT_JSON, 0);
    ASSERT_NE(mrz, nullptr);
    ASSERT_NE(mrz->XML_buffer, nullptr);
    const std::string text(reinterpret_cast<const char*>(mrz->XML_buffer), mrz->XML_length);
    std::smatch lines;
    ASSERT_TRUE(std::regex_search(text, lines, std::regex("[A-Z0-9<]{30,44}\\^([A-Z0-9<]{30,44})"))) << text;
    if (firstLine.empty()) firstLine = lines[1].str();
    EXPECT_EQ(lines[1].str(), firstLine);
    ASSERT_EQ(execute(ZOMA_Command_Device_Disconnect, 0, 0), 0);
  }
}

// A colour reader whose calibration carries colour maps: the calibration
// (command 21) shoots a white target under a tinted, vignetted lamp, packs
// one colour calibration per light and stores it; after reconnecting the
// library reports colour compensation, and a page of grey patches under the
// same lamp comes back in colour with its greys neutral.
class ColourCalibrationTest : public LibraryReaderTest {
 protected:
  // The lamp: brighter in the middle (cos^4 fall-off) and a little short of
  // blue and red, within the eighth of the green level the colour maps can
  // correct.
  static cv::Mat Lamp(int width, int height) {
    cv::Mat lamp(height, width, CV_32FC3);
    const double cx = width / 2.0, cy = height / 2.0, f = 1.2 * std::hypot(cx, cy);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double c = f / std::sqrt(f * f + (x - cx) * (x - cx) + (y - cy) * (y - cy));
        const double fall = c * c * c * c;
        lamp.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(0.88 * fall), static_cast<float>(0.95 * fall),
                                             static_cast<float>(0.91 * fall));
      }
    return lamp;
  }
  static cv::Mat Lit(const cv::Mat& reflectance, const cv::Mat& lamp) {
    cv::Mat r, out;
    reflectance.convertTo(r, CV_32FC3);
    cv::multiply(r, lamp, r);
    r.convertTo(out, CV_8UC3);
    return out;
  }
  // The three grey patches of the page, left to right.
  static std::vector<cv::Rect> Patches(int width, int height) {
    std::vector<cv::Rect> out;
    for (int i = 0; i < 3; ++i)
      out.emplace_back(width * (2 + 6 * i) / 20, height * 3 / 8, width / 8, height / 4);
    return out;
  }
  void MakeTargets() {
    const int width = 1200, height = 900;
    const cv::Mat lamp = Lamp(width, height);
    cv::Mat white(height, width, CV_8UC3, cv::Scalar::all(250));
    cv::Mat page(height, width, CV_8UC3, cv::Scalar::all(235));
    const int greys[] = {60, 120, 180};
    const std::vector<cv::Rect> patches = Patches(width, height);
    for (int i = 0; i < 3; ++i) page(patches[i]).setTo(cv::Scalar::all(greys[i]));
    ASSERT_TRUE(cv::imwrite(bin + "/white.png", Lit(white, lamp)));
    ASSERT_TRUE(cv::imwrite(bin + "/greys.png", Lit(page, lamp)));
  }
  // The reader serving one of the targets, connected afresh.
  void Serve(const std::string& file) {
    nlohmann::json reader = korvane_test::Reader("36", 0xE316, 1);
    reader["pages"] = {{"default", file}, {"0", "dark.png"}};
    korvane_test::WriteReaders(bin, nlohmann::json::array({reader}));
    ASSERT_EQ(execute(ZOMA_Command_Device_RefreshList, 0, 0), 0);
    ASSERT_EQ(execute(ZOMA_Command_Device_Connect, 0, 0), 0);
  }
  uint32_t Capabilities() {
    uint32_t word = 0;
    EXPECT_EQ(execute(ZOMA_Command_Options_GetSDKCapabilities, 0, reinterpret_cast<intptr_t>(&word)), 0);
    return word;
  }
  // Scans the grey page under white light and answers the largest departure
  // from grey of its patches: |B - G| or |R - G| over G.
  double GreyTint() {
    EXPECT_EQ(execute(ZOMA_Command_Device_Light_ScanList_Clear, 0, 0), 0);
    EXPECT_EQ(execute(ZOMA_Command_Device_Light_ScanList_AddTo, 6, 0), 0);
    // Mode 0x8 keeps the page images for the host, 0x2 hands out those of
    // every light.
    EXPECT_EQ(execute(ZOMA_Command_Process, 0x8 | 0x2, 0), 0);
    TResultContainer* image = checkResult(ZOMA_ResultType_RawImage, 0, LUMTAR_OUTPUT_CONTAINER, 0);
    if (!image || !image->buffer) return 1e9;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
    if (!raw->bmi || raw->bmi->bmiHeader.biBitCount != 24) return 1e9;
    const int width = raw->bmi->bmiHeader.biWidth, height = std::abs(raw->bmi->bmiHeader.biHeight);
    const size_t stride = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
    const cv::Mat colour(height, width, CV_8UC3, raw->bits, stride);
    double worst = 0;
    for (const cv::Rect& patch : Patches(width, height)) {
      const cv::Rect inner(patch.x + patch.width / 4, patch.y + patch.height / 4, patch.width / 2, patch.height / 2);
      const cv::Scalar mean = cv::mean(colour(inner));
      worst = std::max({worst, std::abs(mean[0] - mean[1]) / mean[1], std::abs(mean[2] - mean[1]) / mean[1]});
    }
    return worst;
  }
};

TEST_F(ColourCalibrationTest, CalibratedColourReaderGivesNeutralGreys) {
  MakeTargets();
  // The compensation settings as the installation ships them.
  fs::copy_file(std::string(TAVRIN_DATA_DIR) + "/ColorCompensation.ini", bin + "/ColorCompensation.ini");
  ASSERT_EQ(initialize(nullptr, 0), 0);
  // The calibration reports its progress: it runs for a host that listens.
  auto setCallbacks = reinterpret_cast<decltype(&_SetCallbackFunc)>(::dlsym(handle, "_SetCallbackFunc"));
  ASSERT_NE(setCallbacks, nullptr);
  ASSERT_EQ(setCallbacks(nullptr, [](int64_t, int64_t) {}), 0);

  // Before calibration: no colour compensation, the lamp's cast stays.
  Serve("greys.png");
  EXPECT_EQ(Capabilities() & 0x10000u, 0u);
  const double before = GreyTint();
  ASSERT_EQ(execute(ZOMA_Command_Device_Disconnect, 0, 0), 0);

  Serve("white.png");
  ASSERT_EQ(execute(ZOMA_Command_Device_Calibration, 0, 0), 0);
  // One packed colour calibration per calibration light, files
  // "<video mode>_<light>.dat" with both numbers as 0x and eight digits.
  size_t packed = 0;
  const std::regex name("0x[0-9a-f]{8}_0x[0-9a-f]{8}\\.dat");
  for (const auto& entry : fs::recursive_directory_iterator(Path("xdg-data")))
    packed += std::regex_match(entry.path().filename().string(), name);
  EXPECT_GE(packed, 2u);
  ASSERT_EQ(execute(ZOMA_Command_Device_Disconnect, 0, 0), 0);

  // After reconnecting the calibration is loaded from the reader's folder.
  Serve("greys.png");
  EXPECT_NE(Capabilities() & 0x10000u, 0u);
  const double after = GreyTint();
  RecordProperty("grey_tint_before", std::to_string(before));
  RecordProperty("grey_tint_after", std::to_string(after));
  EXPECT_LT(after, 0.08) << "before calibration " << before;
  EXPECT_LT(after, before / 2) << "before calibration " << before;
}

}  // namespace
