// The main library loaded with dlopen, as a host loads it, with an own
// reader of the reader library's simulated readers: the reader's colour
// camera hands over mosaicked frames of the ICAO 9303 passport specimen, the
// library's own colour compensation module makes the page images from them,
// and the page's MRZ comes back through the C interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Lumtar40.h"
#include "common/ScratchFolder.h"
#include "korvane/KorvaneTestReaders.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

class LibraryReaderTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
    fs::create_directories(Path("run"));
    // The reader library with its simulated readers in the updates folder,
    // which the main library searches before its own folder.
    bin = Path("xdg-data/Tavrin/Orvessa (x64)/updates/bin");
    fs::create_directories(bin);
    fs::copy_file(TAVRIN_KORVANESIM_PATH, bin + "/libKorvane.so");
    // An installation of its own: its folder, its archive key and the MRZ
    // formats archive packed with it.
    const std::string installation = Path("installation");
    fs::create_directories(installation);
    std::random_device random;
    std::string key, iv;
    for (std::string* text : {&key, &iv})
      for (int i = 0; i < 32; ++i) *text += "0123456789ABCDEF"[random() % 16];
    namespace reg = platform::registry;
    const std::u16string product = u"Software\\Tavrin\\Orvessa (x64)";
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, product, u"Path", Utf16(installation)), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, product, u"ArchiveKey", Utf16(key)), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, product, u"ArchiveIv", Utf16(iv)), reg::ERROR_SUCCESS);
    Save("TAVRIN_ARCHIVE_KEY", key);
    Save("TAVRIN_ARCHIVE_IV", iv);
    const std::string pack = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) + "/scripts/pack_archives.py' --out '" +
                             installation + "/mrz_formats.ra'";
    ASSERT_EQ(std::system(pack.c_str()), 0);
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
    handle = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    initialize = reinterpret_cast<decltype(&_Initialize)>(::dlsym(handle, "_Initialize"));
    release = reinterpret_cast<decltype(&_Free)>(::dlsym(handle, "_Free"));
    execute = reinterpret_cast<decltype(&_ExecuteCommand)>(::dlsym(handle, "_ExecuteCommand"));
    checkResult = reinterpret_cast<decltype(&_CheckResult)>(::dlsym(handle, "_CheckResult"));
    ASSERT_TRUE(initialize && release && execute && checkResult);
  }
  static std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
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

}  // namespace
