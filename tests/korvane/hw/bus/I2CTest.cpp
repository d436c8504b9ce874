// The reader's I2C master over the simulated board, and the HID bridge with
// its message numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/OakI2C.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"

namespace {

using tavrin_test::BoardFixture;
using tavrin_test::Fx2Board;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

class CamI2C : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    board_ = Add(Fx2Board());
    chip_ = std::make_shared<sb::RegisterChip>();
    board_->AddChip(0x51, chip_);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    board_->ClearLog();
  }
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::RegisterChip> chip_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
};

TEST_F(CamI2C, RegistersRoundTrip) {
  const uint8_t data[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(i2c_.WriteReg(0x0351, 0x1234, data, 3), 0);
  uint8_t back[3] = {};
  ASSERT_EQ(i2c_.ReadReg(0x0351, 0x1234, back, 3), 0);
  EXPECT_EQ(0, std::memcmp(back, data, 3));
  const auto requests = Vendor(*board_);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Value(requests[0]), 0x0351);
  EXPECT_EQ(Index(requests[0]), 0x1234);
  EXPECT_EQ(requests[0].data, std::vector<uint8_t>(data, data + 3));
  // Register-less forms continue where the chip stands.
  ASSERT_EQ(i2c_.Write(0x0051, data, 2), 0);
  EXPECT_EQ(chip_->Bytes()[0x1237], 0x11);
}

TEST_F(CamI2C, FailedReadsLeaveTheBufferZeroed) {
  struct Case {
    const char* what;
    bool registerForm;
  };
  for (const Case c : {Case{"ReadReg", true}, Case{"Read", false}}) {
    sb::Faults f;
    f.failRequest = 1;
    board_->SetFaults(f);
    uint8_t buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    const int32_t r = c.registerForm ? i2c_.ReadReg(0x0051, 0, buffer, 8) : i2c_.Read(0x0051, buffer, 8);
    EXPECT_EQ(r, hq::kDriverCallFailed) << c.what;
    for (uint8_t b : buffer) EXPECT_EQ(b, 0) << c.what;
  }
}

TEST_F(CamI2C, RefusedCallsSendNothing) {
  uint8_t buffer[4] = {};
  EXPECT_EQ(i2c_.SendRaw(0, buffer), hq::kBadArgument);
  EXPECT_EQ(i2c_.SendRaw(4, nullptr), hq::kBadArgument);
  EXPECT_EQ(i2c_.WriteReg(0x51, 0, nullptr, 1), hq::kBadArgument);
  EXPECT_EQ(i2c_.ReadReg(0x51, 0, nullptr, 1), hq::kBadArgument);
  EXPECT_EQ(i2c_.ExecuteCommand(0x51, nullptr, 1, buffer, 4), hq::kBadArgument);
  EXPECT_EQ(i2c_.ExecuteCommand(0x51, buffer, 0, buffer, 4), hq::kBadArgument);
  EXPECT_TRUE(board_->Log().empty());
  hq::CCamI2C fresh;
  EXPECT_EQ(fresh.WriteBig(0x51, buffer, 4), hq::kBadArgument);
  EXPECT_EQ(fresh.Initialize(nullptr), hq::kBadArgument);
}

TEST_F(CamI2C, ExecuteCommandReadsOnlyWithAReplyBuffer) {
  struct Case {
    bool reply;
    uint32_t replyLength;
    size_t requests;
  };
  const Case cases[] = {{false, 4, 1}, {true, 0, 1}, {true, 4, 2}};
  for (const Case& c : cases) {
    board_->ClearLog();
    const uint8_t command[2] = {0x00, 0x10};
    uint8_t reply[4] = {};
    EXPECT_EQ(i2c_.ExecuteCommand(0x0051, command, 2, c.reply ? reply : nullptr, c.replyLength), 0);
    EXPECT_EQ(Vendor(*board_).size(), c.requests);
  }
}

TEST_F(CamI2C, BigWritesAndRawBytesUseTheirCommands) {
  std::vector<uint8_t> data(100, 0x42);
  ASSERT_EQ(i2c_.WriteBig(0x0051, data.data(), 100), 0);
  ASSERT_EQ(i2c_.SendRaw(3, data.data()), 0);
  const auto requests = Vendor(*board_);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].setup[1], 0xBB);
  EXPECT_EQ(requests[1].setup[1], 0xBB);
  EXPECT_EQ(Index(requests[1]), 1);
  EXPECT_EQ(requests[2].setup[1], 0xBF);
}

class OakBridge : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    bridge_ = std::make_shared<sb::Board>(sb::BoardConfig{});
    chip_ = std::make_shared<sb::RegisterChip>(256, 0x5A);
    bridge_->AddChip(0x48, chip_);
    sb::InstallHidBridge(bridge_);
  }
  int Requests() {
    int n = 0;
    for (const auto& r : bridge_->Log()) n += r.ioctl == 0 ? 1 : 0;
    return n;
  }
  std::shared_ptr<sb::Board> bridge_;
  std::shared_ptr<sb::RegisterChip> chip_;
  hq::UsbDeviceCommon usb_;
  ci::COakI2C oak_;
};

TEST_F(OakBridge, InitialisesOnlyWithTheBridgeAndEveryEntryPoint) {
  struct Case {
    bool bridge;
    const char* missing;
    int32_t expected;
  };
  const Case cases[] = {{true, "", 0},
                        {true, "HidD_SetOutputReport", ci::kBridgeMissing},
                        {true, "HidD_GetHidGuid", ci::kBridgeMissing},
                        {false, "", ci::kBridgeMissing},
                        {false, "*", ci::kBridgeMissing}};
  for (const Case& c : cases) {
    sb::InstallHidBridge(c.bridge ? bridge_ : nullptr, c.missing);
    ci::COakI2C oak;
    EXPECT_EQ(oak.Initialize(&usb_), c.expected) << c.missing;
    EXPECT_EQ(oak.Ready(), c.expected == 0);
    uint8_t b[2] = {};
    EXPECT_EQ(oak.Read(0x48, b, 2), c.expected == 0 ? 0 : ci::kBridgeNotReady);
  }
  ci::COakI2C oak;
  EXPECT_EQ(oak.Initialize(nullptr), hq::kBadArgument);
}

TEST_F(OakBridge, RefusesLongTransfersUntouched) {
  ASSERT_EQ(oak_.Initialize(&usb_), 0);
  uint8_t data[8] = {};
  EXPECT_EQ(oak_.Write(0x48, data, 6), hq::kBadArgument);
  EXPECT_EQ(oak_.Read(0x48, data, 5), hq::kBadArgument);
  EXPECT_EQ(oak_.Write(0x48, nullptr, 1), hq::kBadArgument);
  EXPECT_EQ(oak_.WriteReg(0x48, 0, data, 1), hq::kBadArgument);
  EXPECT_EQ(oak_.SendRaw(1, data), 0);
  EXPECT_EQ(Requests(), 0);
  EXPECT_EQ(oak_.MessageNumber(), 0);
}

TEST_F(OakBridge, ReadsJudgeMessageNumbers) {
  struct Case {
    const char* what;
    uint8_t start;
    uint32_t stale;
    uint32_t newer;
    int32_t expected;
    int requests;
    uint8_t messageAfter;  // the counter follows every newer answer
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 2, 1},
      {"251 after the wrap to 2 is stale", 1, 1, 0, 0, 2, 2},
      {"stale reports are read again", 40, 3, 0, 0, 2, 41},
      {"a newer answer gets one fresh request", 40, 0, 1, 0, 3, 46},
      {"a second newer answer is accepted", 40, 0, 2, 0, 3, 50},
      {"sixty stale reports are read through", 40, 60, 0, 0, 2, 41},
      {"the sixty-first stale report ends it", 40, 61, 0, ci::kBridgeStale, 2, 41},
  };
  for (const Case& c : cases) {
    ci::COakI2C oak;
    ASSERT_EQ(oak.Initialize(&usb_), 0);
    oak.SetMessageNumber(c.start);
    bridge_->ClearLog();
    sb::Faults f;
    f.staleHidAnswers = c.stale;
    f.newerHidAnswers = c.newer;
    bridge_->SetFaults(f);
    uint8_t out[4] = {};
    EXPECT_EQ(oak.Read(0x48, out, 4), c.expected) << c.what;
    EXPECT_EQ(Requests(), c.requests - 1) << c.what;  // the input reports are not logged
    EXPECT_EQ(oak.MessageNumber(), c.messageAfter) << c.what;
    // Stale reports carry other bytes: the data is the answer's own.
    if (c.expected == 0) {
      for (uint8_t b : out) EXPECT_EQ(b, 0x5A) << c.what;
    }
  }
}

TEST_F(OakBridge, ATimedOutWriteIsAFailure) {
  ASSERT_EQ(oak_.Initialize(&usb_), 0);
  const uint8_t data[2] = {1, 2};
  EXPECT_EQ(oak_.Write(0x48, data, 2), 0);
  EXPECT_EQ(chip_->Bytes()[0], 1);
  sb::Faults f;
  f.hidWriteTimeout = true;
  bridge_->SetFaults(f);
  const uint8_t other[2] = {7, 8};
  EXPECT_EQ(oak_.Write(0x48, other, 2), hq::kDriverCallFailed);
  EXPECT_EQ(chip_->Bytes()[2], 0x5A);  // nothing reached the chip
}

}  // namespace
