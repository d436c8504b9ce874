// The port over the simulated board: masked writes, the GPIO word, refused
// calls and the set-up of each reader type.
#include <gtest/gtest.h>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"

namespace {

using tavrin_test::BoardFixture;
using tavrin_test::Fx2Board;
using tavrin_test::Fx3Board;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

class CamPort : public BoardFixture {
 protected:
  std::shared_ptr<sb::Board> Open(sb::BoardConfig config, uint32_t deviceType) {
    auto board = Add(config);
    EXPECT_EQ(usb_.Initialize(board->Path().c_str(), false), 0);
    board->ClearLog();
    const uint32_t record[2] = {1, deviceType};
    init_ = port_.Initialize(&usb_, record);
    return board;
  }
  hq::UsbDeviceCommon usb_;
  ci::CCamPort port_;
  int32_t init_ = -100;
};

TEST_F(CamPort, PortAKeepsItsOtherLines) {
  auto board = Open(Fx2Board(), 5);
  ASSERT_EQ(init_, 0);
  EXPECT_EQ(board->PortA() & 0x08, 0);  // 8-bit pixels after set-up
  board->SetPortA(0xB5);
  ASSERT_EQ(port_.Write(ci::kPortA, 0x08, 0x08), 0);
  EXPECT_EQ(board->PortA(), 0xBD);
  ASSERT_EQ(port_.Write(ci::kPortA, 0x00, 0x81), 0);
  EXPECT_EQ(board->PortA(), 0x3C);
  uint32_t value = 0xFFFFFF00;
  ASSERT_EQ(port_.Read(ci::kPortA, &value), 0);
  EXPECT_EQ(value, 0xFFFFFF3Cu);
}

TEST_F(CamPort, GpioWriteIsOneCommandWithoutARead) {
  auto board = Open(Fx3Board(), 5);
  board->ClearLog();
  ASSERT_EQ(port_.Write(ci::kPortGpio, 0x00F0, 0x00FF), 0);
  const auto requests = Vendor(*board);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].setup[1], 0xB8);
  EXPECT_EQ(requests[0].setup[0], 0x40);
  EXPECT_EQ(requests[0].data.size(), 8u);
  uint32_t back = 0;
  ASSERT_EQ(port_.WriteRead(ci::kPortGpio, 0x0F00, &back, 0x0F00), 0);
  EXPECT_EQ(back & 0xFFFF, 0x0FF0u);
}

TEST_F(CamPort, RefusedCallsSendNothing) {
  auto board = Open(Fx2Board(), 5);
  board->ClearLog();
  uint32_t value = 0;
  const uint8_t direction[4] = {};
  EXPECT_EQ(port_.WriteRead(ci::kPortD, 1, &value, 1), hq::kBadArgument);
  EXPECT_EQ(port_.WriteRead(ci::kPortA, 1, &value, 1), hq::kBadArgument);
  EXPECT_EQ(port_.WriteRead(ci::kPortGpio, 1, nullptr, 1), hq::kBadArgument);
  for (int32_t port : {0, 4, -1}) {
    EXPECT_EQ(port_.Write(port, 1, 1), hq::kBadArgument);
    EXPECT_EQ(port_.Read(port, &value), hq::kBadArgument);
    EXPECT_EQ(port_.SetPortDirection(port, direction, 1), hq::kBadArgument);
  }
  EXPECT_EQ(port_.Read(ci::kPortD, nullptr), hq::kBadArgument);
  EXPECT_TRUE(board->Log().empty());
  ci::CCamPort fresh;
  const uint32_t record[2] = {1, 5};
  EXPECT_EQ(fresh.Initialize(nullptr, record), hq::kBadArgument);
  EXPECT_EQ(fresh.Initialize(&usb_, nullptr), hq::kBadArgument);
}

TEST_F(CamPort, InitialisesEachReaderType) {
  struct Case {
    const char* what;
    bool fx3;
    uint16_t firmware;
    uint32_t deviceType;
    uint32_t gpio;
    uint32_t direction;
    size_t requests;
  };
  const Case cases[] = {
      {"FX3 other firmware", true, 0x2201, 5, 0, 0x4000001, 2},
      {"FX3 other firmware, type 12", true, 0x2201, 12, 0, 0x4000031, 2},
      {"0x33 family, type 5", true, 0x3301, 5, 0xAAAAAAAA, 0, 0},
      {"0x33 family, type 30", true, 0x3301, 30, (0xAAAAAAAA & ~0x1u & ~0xC00000u) | 0xC00000u, 0xC00001, 3},
      {"0x33 family, type 21", true, 0x3301, 21, 0xAAAAAAAA & ~0x1FC0000u, 0x1FC0000, 2},
  };
  for (const Case& c : cases) {
    sb::BoardConfig config = Fx3Board("3-" + std::to_string(boards_.size() + 1));
    config.firmwareWord = c.firmware;
    auto board = Add(config);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), false), 0);
    // Lines start all set for the 0x33 family so the masked writes show.
    if (c.firmware == 0x3301) {
      const uint8_t command[2] = {0x20, 0};
      uint8_t data[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF};
      ASSERT_EQ(usb.SendCommand(command, 2, data, 8), 0);
    }
    board->ClearLog();
    ci::CCamPort port;
    const uint32_t record[2] = {1, c.deviceType};
    EXPECT_EQ(port.Initialize(&usb, record), 0) << c.what;
    EXPECT_EQ(Vendor(*board).size(), c.requests) << c.what;
    EXPECT_EQ(board->Gpio(), c.gpio) << c.what;
    EXPECT_EQ(board->GpioDirection(), c.direction) << c.what;
  }
}

}  // namespace
