// The generated boards of tests/data/korvane/simboard: the settings load as
// boards whose paths are the ones their sysfs tree lists, and whose frames
// come back through the transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"

namespace {

namespace fs = std::filesystem;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

class GeneratedBoards : public tavrin_test::BoardFixture {
 protected:
  std::string Data() const { return std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard"; }
  // The settings and frames in the scratch folder, so that the boards'
  // journal is written there; the sysfs tree is read where it lies.
  std::string Settings() const {
    for (const char* name : {"simreader.json", "frame-fx2.bin", "frame-fx3.bin"})
      fs::copy_file(Data() + "/" + name, dir_ / name, fs::copy_options::overwrite_existing);
    return (dir_ / "simreader.json").string();
  }
};

TEST_F(GeneratedBoards, TheTreeListsTheBoardsOfTheSettings) {
  ::setenv("TAVRIN_SYSFS_ROOT", (Data() + "/sys").c_str(), 1);
  const auto boards = sb::LoadBoards(Settings(), std::string());
  ASSERT_EQ(boards.size(), 2u);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(Data() + "/simreader.json"));
  auto list = std::make_unique<hq::DriverDeviceList>();
  uint8_t count = 0;
  ASSERT_EQ(hq::EnumerateDriverDevices(list.get(), &count, false), 0);
  ASSERT_EQ(count, 2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(boards[i]->Path(), settings["readers"][i]["path"].get<std::string>());
    EXPECT_STREQ(list->paths[i], boards[i]->Path().c_str());
  }
  EXPECT_FALSE(boards[0]->Config().fx3);
  EXPECT_TRUE(boards[1]->Config().fx3);
}

TEST_F(GeneratedBoards, TheirFramesComeThroughTheTransport) {
  ::setenv("TAVRIN_SYSFS_ROOT", (Data() + "/sys").c_str(), 1);
  const auto boards = sb::LoadBoards(Settings(), std::string());
  ASSERT_EQ(boards.size(), 2u);
  sb::InstallBoards(boards);
  const char* frames[2] = {"frame-fx2.bin", "frame-fx3.bin"};
  const bool ehci[2] = {true, false};
  for (size_t i = 0; i < 2; ++i) {
    std::ifstream in(Data() + "/" + frames[i], std::ios::binary);
    const std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(frame.size(), 320u * 240);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(boards[i]->Path().c_str(), true), 0);
    EXPECT_EQ(usb.GetHWDevice()->HostNotEhci(), !ehci[i] && !boards[i]->Config().fx3);
    std::vector<uint8_t> buffer(frame.size());
    ASSERT_EQ(usb.AsyncReadFile(buffer.data(), static_cast<uint32_t>(buffer.size()), false), 0);
    uint32_t bytes = 0;
    EXPECT_EQ(usb.GetResultsBlocked(100, &bytes), 0);
    EXPECT_EQ(bytes, frame.size());
    EXPECT_EQ(buffer, frame) << frames[i];
  }
}

TEST_F(GeneratedBoards, APageImageBecomesTheFrameAndRequestsReachTheJournal) {
  // A 4 x 2 grey page, shown at 8 x 2: every page pixel twice.
  {
    std::ofstream page(dir_ / "page.pgm", std::ios::binary);
    page << "P5\n4 2\n255\n";
    const uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    page.write(reinterpret_cast<const char*>(pixels), 8);
  }
  nlohmann::json settings = {{"page", "page.pgm"},
                             {"readers", {{{"board", {{"chip", "FX3"}, {"port", "3-1"}, {"serial", "PG1"},
                                                       {"frameWidth", 8}, {"frameHeight", 2}}}}}}};
  std::ofstream(dir_ / "simreader.json") << settings.dump();
  const auto boards = sb::LoadBoards((dir_ / "simreader.json").string(), (dir_ / "sys").string());
  ASSERT_EQ(boards.size(), 1u);
  sb::InstallBoards(boards);
  hq::UsbDeviceCommon usb;
  ASSERT_EQ(usb.Initialize(boards[0]->Path().c_str(), false), 0);
  std::vector<uint8_t> buffer(16);
  ASSERT_EQ(usb.AsyncReadFile(buffer.data(), 16, false), 0);
  uint32_t bytes = 0;
  EXPECT_EQ(usb.GetResultsBlocked(100, &bytes), 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 60, 70, 70, 80, 80}));
  std::ifstream journal(dir_ / "simreader-journal.txt");
  std::string line;
  int requests = 0;
  while (std::getline(journal, line)) requests += line.rfind("board 3-1 ioctl", 0) == 0 ? 1 : 0;
  EXPECT_GE(requests, 4);  // version, descriptor and the open's vendor requests
}

}  // namespace
