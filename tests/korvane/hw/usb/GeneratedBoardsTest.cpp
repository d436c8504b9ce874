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
};

TEST_F(GeneratedBoards, TheTreeListsTheBoardsOfTheSettings) {
  ::setenv("TAVRIN_SYSFS_ROOT", (Data() + "/sys").c_str(), 1);
  const auto boards = sb::LoadBoards(Data() + "/simreader.json", std::string());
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
  const auto boards = sb::LoadBoards(Data() + "/simreader.json", std::string());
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

}  // namespace
