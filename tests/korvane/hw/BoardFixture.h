// Simulated boards for the transport tests: a sysfs tree of their own in a
// temporary folder, the boards installed as the camera driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvane/hw/usb/FirmwareStore.h"
#include "platform/simreader/SimBoard.h"
#include "Scratch.h"

namespace tavrin_test {

namespace sb = platform::simboard;

inline sb::BoardConfig Fx2Board(std::string port = "2-1") {
  sb::BoardConfig c;
  c.fx3 = false;
  c.productId = 0xE015;
  c.port = std::move(port);
  c.hostDriver = "ehci-pci";
  c.serial = "";
  return c;
}

inline sb::BoardConfig Fx3Board(std::string port = "3-1") {
  sb::BoardConfig c;
  c.fx3 = true;
  c.productId = 0xE215;
  c.speed = 4;
  c.port = std::move(port);
  c.hostDriver = "xhci_hcd";
  c.serial = "FX3SN-" + c.port;
  return c;
}

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin-board-" + std::to_string(::getpid()) + "-" +
            tavrin_test::ScratchTestName());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
  }
  void TearDown() override {
    sb::RemoveBoards();
    ::unsetenv("TAVRIN_SYSFS_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Attaches the board and installs the boards; the bus (one controller
  // each) follows the host driver: 2 for EHCI, 3 for xHCI, 4 for others.
  std::shared_ptr<sb::Board> Add(const sb::BoardConfig& config) {
    auto board = std::make_shared<sb::Board>(config);
    const int bus = config.hostDriver.find("ehci") != std::string::npos   ? 2
                    : config.hostDriver.find("xhci") != std::string::npos ? 3
                                                                          : 4;
    board->Attach((dir_ / "sys").string(), bus, static_cast<int>(boards_.size()) + 2);
    boards_.push_back(board);
    sb::InstallBoards(boards_);
    return board;
  }
  // A firmware store of the test's own (dir_/firmware) holding `image` as
  // `name`, listed in its manifest, and a registry folder beside it.
  void InstallFirmwareStore(const std::string& name, const std::vector<uint8_t>& image) {
    std::filesystem::create_directories(dir_ / "firmware");
    std::filesystem::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    std::ofstream(dir_ / "firmware" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(dir_ / "firmware" / hwdeviceqzt::kFirmwareManifest)
        << hwdeviceqzt::Sha256Hex(image.data(), image.size()) << " " << image.size() << " " << name << "\n";
    hwdeviceqzt::SetFirmwareFolder((dir_ / "firmware").string());
  }
  // The vendor requests (setup packets) the board saw.
  static std::vector<sb::Request> Vendor(const sb::Board& board) {
    std::vector<sb::Request> out;
    for (const auto& r : board.Log())
      if (r.ioctl == 0x22200C) out.push_back(r);
    return out;
  }
  static uint16_t Index(const sb::Request& r) { return static_cast<uint16_t>(r.setup[4] | r.setup[5] << 8); }
  static uint16_t Value(const sb::Request& r) { return static_cast<uint16_t>(r.setup[2] | r.setup[3] << 8); }
  static uint16_t Length(const sb::Request& r) { return static_cast<uint16_t>(r.setup[6] | r.setup[7] << 8); }

  std::filesystem::path dir_;
  std::vector<std::shared_ptr<sb::Board>> boards_;
};

}  // namespace tavrin_test
