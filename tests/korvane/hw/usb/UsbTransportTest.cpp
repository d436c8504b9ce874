// The USB transport against the simulated board: opening, the reader
// commands and their splits, short reads, frame reads, capability gates, the
// disconnected state and refused input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/registry.h"
#include "platform/simreader/BoardMemories.h"

namespace {

using tavrin_test::BoardFixture;
using tavrin_test::Fx2Board;
using tavrin_test::Fx3Board;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

class UsbTransport : public BoardFixture {
 protected:
  std::shared_ptr<sb::Board> OpenBoard(const sb::BoardConfig& config, bool controlInterface = true) {
    auto board = Add(config);
    EXPECT_EQ(usb_.Initialize(board->Path().c_str(), controlInterface), 0);
    board->ClearLog();
    return board;
  }
  int32_t Send(std::vector<uint8_t> command, uint8_t* out = nullptr, uint32_t outLength = 0) {
    return usb_.SendCommand(command.data(), static_cast<uint32_t>(command.size()), out, outLength);
  }
  hq::UsbDeviceCommon usb_;
};

TEST_F(UsbTransport, OpensAndReportsIdentity) {
  struct Case {
    sb::BoardConfig config;
    bool fx3;
    uint8_t hostClass;  // parameter 5
    uint8_t speed;      // parameter 6
  };
  sb::BoardConfig xhciFx2 = Fx2Board("2-2");
  xhciFx2.hostDriver = "xhci_hcd";
  const Case cases[] = {{Fx2Board(), false, 0, 2}, {xhciFx2, false, 1, 2}, {Fx3Board(), true, 0, 4}};
  for (const Case& c : cases) {
    auto board = Add(c.config);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), true), 0) << board->Path();
    EXPECT_EQ(usb.IsFx3(), c.fx3);
    EXPECT_NE(usb.GetHandle(), hq::kInvalidHandle);
    uint16_t pid = 0;
    EXPECT_EQ(usb.GetParam(2, &pid), 0);
    EXPECT_EQ(pid, c.config.productId);
    uint8_t hostClass = 9, speed = 9;
    EXPECT_EQ(usb.GetParam(5, &hostClass), 0);
    EXPECT_EQ(usb.GetParam(6, &speed), 0);
    EXPECT_EQ(+hostClass, +c.hostClass) << board->Path();
    EXPECT_EQ(+speed, +c.speed);
    EXPECT_TRUE(usb.IsFirmwareFamily33());
    EXPECT_EQ(usb.ChunkSize(), 4096u);
    EXPECT_EQ(usb.UnInitialize(), 0);
    EXPECT_EQ(usb.GetHandle(), hq::kInvalidHandle);
  }
}

TEST_F(UsbTransport, DriverVersionIsExactlySixBytes) {
  sb::BoardConfig c = Fx2Board();
  c.driver[0] = 10, c.driver[1] = 5, c.driver[2] = 7;
  OpenBoard(c);
  uint16_t version[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xBEEF};
  ASSERT_EQ(usb_.GetParam(1, version), 0);
  EXPECT_EQ(version[0], 10);
  EXPECT_EQ(version[1], 5);
  EXPECT_EQ(version[2], 7);
  EXPECT_EQ(version[3], 0xBEEF);
}

TEST_F(UsbTransport, RegisterReadSplitsIntoKilobyteRequests) {
  auto board = OpenBoard(Fx2Board());
  auto chip = std::make_shared<sb::RegisterChip>();
  for (size_t i = 0; i < chip->Bytes().size(); ++i) chip->Bytes()[i] = static_cast<uint8_t>(i * 7);
  board->AddChip(0x51, chip);
  std::vector<uint8_t> out(2500, 0xCC);
  ASSERT_EQ(Send({0x10, 0x03, 0x51, 0x01, 0x00}, out.data(), 2500), 0);
  const auto requests = Vendor(*board);
  ASSERT_EQ(requests.size(), 3u);
  const uint16_t lengths[3] = {1024, 1024, 452};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].setup[0], 0xC0);
    EXPECT_EQ(requests[i].setup[1], 0xA1);
    EXPECT_EQ(Value(requests[i]), 0x0351);
    EXPECT_EQ(Index(requests[i]), 0x0100 + 1024 * i);
    EXPECT_EQ(Length(requests[i]), lengths[i]);
  }
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>((0x100 + i) * 7)) << i;
}

TEST_F(UsbTransport, WritesGoInPackets) {
  struct Case {
    uint8_t code;
    size_t header;
    size_t data;
    uint8_t request;
    std::vector<uint16_t> indexes;
  };
  const Case cases[] = {
      {0x11, 5, 130, 0xA1, {0x0010, 0x0050, 0x0090}},
      {0x13, 3, 64, 0xA6, {0}},
      {0x29, 3, 150, 0xBB, {0, 0, 1}},
      {0x24, 5, 5000, 0xB5, {0x0002, 0x0012}},
  };
  auto board = OpenBoard(Fx2Board());
  board->AddChip(0x51, std::make_shared<sb::RegisterChip>());
  for (const Case& c : cases) {
    board->ClearLog();
    std::vector<uint8_t> command(c.header + c.data, 0x5A);
    command[0] = c.code;
    command[1] = 0x00;
    command[2] = c.code == 0x24 ? 0x02 : 0x51;
    if (c.header == 5) command[3] = 0x00, command[4] = 0x10;
    if (c.code == 0x24) command[1] = 0x00, command[2] = 0x02;
    EXPECT_EQ(Send(command), 0) << std::hex << +c.code;
    const auto requests = Vendor(*board);
    ASSERT_EQ(requests.size(), c.indexes.size()) << std::hex << +c.code;
    size_t total = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].setup[0], 0x40);
      EXPECT_EQ(requests[i].setup[1], c.request);
      EXPECT_EQ(Index(requests[i]), c.indexes[i]) << std::hex << +c.code << " packet " << i;
      total += requests[i].data.size();
    }
    EXPECT_EQ(total, c.data);
    // No data at all is refused.
    EXPECT_EQ(Send(std::vector<uint8_t>(command.begin(), command.begin() + static_cast<long>(c.header))), hq::kBadArgument);
  }
}

TEST_F(UsbTransport, ShortReadsAnswerTheirStatusByte) {
  struct Case {
    uint32_t delivered;
    uint8_t firstByte;
    int32_t expected;
  };
  const Case cases[] = {{4, 0x00, 0}, {3, 0x23, 0x23}, {3, 0x00, hq::kDriverCallFailed}, {0, 0x23, hq::kDriverCallFailed}};
  auto board = OpenBoard(Fx2Board());
  auto chip = std::make_shared<sb::RegisterChip>();
  board->AddChip(0x51, chip);
  for (const Case& c : cases) {
    std::fill(chip->Bytes().begin(), chip->Bytes().end(), c.firstByte);
    sb::Faults f;
    f.shortRequest = 1;
    f.shortBytes = c.delivered;
    board->SetFaults(f);
    uint8_t out[4] = {};
    EXPECT_EQ(Send({0x12, 0x00, 0x51}, out, 4), c.expected) << c.delivered << " bytes, first " << +c.firstByte;
  }
}

// The reads by their shortest command: the register read needs its device
// word and index (five bytes), the I2C block read and the flash page read
// only their 16-bit start (three bytes).
TEST_F(UsbTransport, ReadsTakeTheirShortestCommand) {
  struct Case {
    const char* what;
    std::vector<uint8_t> command;
    int32_t expected;
    uint8_t request;  // of the first vendor request, when sent
    uint16_t index;
  };
  const Case cases[] = {
      {"register read, five bytes", {0x10, 0x03, 0x51, 0x01, 0x00}, 0, 0xA1, 0x0100},
      {"register read, four bytes", {0x10, 0x03, 0x51, 0x01}, hq::kBadArgument, 0, 0},
      {"block read, three bytes", {0x12, 0x00, 0x51}, 0, 0xA6, 0},
      {"page read, three bytes", {0x23, 0x01, 0x00}, 0, 0xB5, 0x0100},
      {"page read, two bytes", {0x23, 0x01}, hq::kBadArgument, 0, 0},
  };
  auto board = OpenBoard(Fx3Board());
  board->AddChip(0x51, std::make_shared<sb::RegisterChip>());
  const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> v(256);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 13 + 1);
    return v;
  }();
  board->Flash().SetBytes(0x100 * 256, page);
  for (const Case& c : cases) {
    board->ClearLog();
    std::vector<uint8_t> out(256, 0xCC);
    EXPECT_EQ(Send(c.command, out.data(), static_cast<uint32_t>(out.size())), c.expected) << c.what;
    const auto requests = Vendor(*board);
    if (c.expected != 0) {
      EXPECT_TRUE(requests.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(requests.empty()) << c.what;
    EXPECT_EQ(requests.front().setup[1], c.request) << c.what;
    EXPECT_EQ(Index(requests.front()), c.index) << c.what;
    if (c.command[0] == 0x23) EXPECT_EQ(out, page) << "the flash page 0x100";
  }
}

TEST_F(UsbTransport, UnknownCommandsAreRefusedUnsent) {
  auto board = OpenBoard(Fx2Board());
  for (uint8_t code : {0x1D, 0x25, 0x2A, 0x2C, 0x2D, 0x2F, 0x34, 0x7F, 0xFF, 0x00, 0x0F}) {
    uint8_t out[4] = {};
    EXPECT_EQ(Send({code, 1, 0, 0, 0}, out, 4), hq::kBadArgument) << std::hex << +code;
  }
  EXPECT_TRUE(board->Log().empty());
}

TEST_F(UsbTransport, GatedCommandsAnswerWithoutARequest) {
  struct Case {
    const char* what;
    bool fx3;
    uint16_t driver[3];
    std::vector<uint8_t> command;
    bool withOutput;
    int32_t expected;
  };
  const Case cases[] = {
      {"watchdog off", true, {10, 5, 10}, {0x2E, 1, 2}, false, 0},
      {"bulk write below 10.5.4", false, {10, 5, 3}, {0x31, 1, 2, 3}, false, 0},
      {"FX3 extras below 10.5.1", true, {10, 5, 0}, {0x2B, 1}, false, hq::kNotSupportedByDriver},
      {"board info on FX2", false, {10, 5, 10}, {0x30, 1, 2}, false, hq::kBadArgument},
      {"board info below 10.4", true, {10, 3, 9}, {0x30, 1, 2}, false, hq::kNotSupportedByDriver},
      {"register read on old FX3", true, {10, 5, 2}, {0x1B, 0, 1, 0, 0}, true, hq::kRegisterReadNotSupported},
      {"register write on old FX3", true, {10, 5, 2}, {0x1C, 0, 1, 0, 0, 9}, false, hq::kNotSupportedByDriver},
      {"reset with 0", false, {10, 5, 10}, {0x33, 0}, false, 0},
  };
  for (const Case& c : cases) {
    sb::BoardConfig config = c.fx3 ? Fx3Board("3-" + std::to_string(boards_.size() + 1))
                                   : Fx2Board("2-" + std::to_string(boards_.size() + 1));
    std::memcpy(config.driver, c.driver, sizeof c.driver);
    auto board = Add(config);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), false), 0) << c.what;
    board->ClearLog();
    uint8_t out[4] = {};
    EXPECT_EQ(usb.SendCommand(c.command.data(), static_cast<uint32_t>(c.command.size()), c.withOutput ? out : nullptr,
                              c.withOutput ? 4 : 0),
              c.expected)
        << c.what;
    EXPECT_TRUE(Vendor(*board).empty()) << c.what;
  }
}

TEST_F(UsbTransport, FrameReadsQueueTheirPieces) {
  struct Case {
    uint32_t size;
    bool single;
    uint8_t speed;
    size_t reads;
    uint32_t firstLength;
  };
  const Case cases[] = {
      {2073600, false, 2, 15, 138240}, {2073600, true, 2, 1, 2073596},  {5000000, true, 2, 1, 1945600},
      {5000000, true, 4, 1, 4999996},  {3145728, false, 4, 8, 393216},  {921600, false, 4, 3, 307200},
      {14400000, false, 4, 38, 384000}, {1000, false, 4, 1, 1000},
  };
  for (const Case& c : cases) {
    sb::BoardConfig config = Fx3Board("3-" + std::to_string(boards_.size() + 1));
    config.speed = c.speed;
    auto board = Add(config);
    std::vector<uint8_t> frame(c.size);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + i / 977);
    board->SetFrame(frame);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), true), 0);
    std::vector<uint8_t> buffer(c.size, 0);
    ASSERT_EQ(usb.AsyncReadFile(buffer.data(), c.size, c.single), 0) << c.size;
    EXPECT_EQ(usb.GetHWDevice()->PendingReads(), c.reads) << c.size << (c.single ? " single" : "");
    uint32_t bytes = 0;
    EXPECT_EQ(usb.GetResultsBlocked(1000, &bytes), 0);
    const uint32_t expected = c.single ? c.firstLength : c.size;
    EXPECT_EQ(bytes, expected) << c.size;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + expected, frame.begin())) << c.size;
    EXPECT_EQ(usb.GetHWDevice()->PendingReads(), 0u);
  }
}

TEST_F(UsbTransport, StuckReadGivesABadFrame) {
  auto board = OpenBoard(Fx3Board());
  board->SetFrame(std::vector<uint8_t>(2073600, 7));
  sb::Faults f;
  f.timeoutRead = 4;
  board->SetFaults(f);
  std::vector<uint8_t> buffer(2073600);
  ASSERT_EQ(usb_.AsyncReadFile(buffer.data(), 2073600, false), 0);
  uint32_t bytes = 0;
  EXPECT_EQ(usb_.GetResultsBlocked(5, &bytes), hq::kBadFrame);
  EXPECT_EQ(bytes, 3u * 138240);
}

TEST_F(UsbTransport, FailedReadsNameTheirCause) {
  struct Case {
    uint32_t error;
    int32_t expected;
    bool connected;
  };
  const Case cases[] = {{platform::readerio::kErrorGenFailure, hq::kDeviceFailure, true},
                        {platform::readerio::kErrorFileNotFound, hq::kBadFrame, false},
                        {platform::readerio::kErrorOperationAborted, hq::kBadFrame, true}};
  for (const Case& c : cases) {
    auto board = Add(Fx3Board("3-" + std::to_string(boards_.size() + 1)));
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), false), 0);
    sb::Faults f;
    f.failRead = 2;
    f.failError = c.error;
    board->SetFaults(f);
    std::vector<uint8_t> buffer(921600);
    ASSERT_EQ(usb.AsyncReadFile(buffer.data(), 921600, false), 0);
    uint32_t bytes = 0;
    EXPECT_EQ(usb.GetResultsBlocked(10, &bytes), c.expected) << c.error;
    EXPECT_EQ(bytes, 307200u) << c.error;
    EXPECT_EQ(usb.GetHWDevice()->Connected(), c.connected) << c.error;
  }
}

TEST_F(UsbTransport, Fx2FrameSetsTheInterruptRemainder) {
  auto board = OpenBoard(Fx2Board());
  std::vector<uint8_t> buffer(921600 + 100);
  ASSERT_EQ(usb_.AsyncReadFile(buffer.data(), 921700, false), 0);
  uint32_t bytes = 0;
  EXPECT_EQ(usb_.GetResultsBlocked(100, &bytes), 0);
  EXPECT_EQ(board->InterruptParam(), 921700 % 1024);
  EXPECT_TRUE(board->FifoRunning());
  EXPECT_EQ(usb_.GetHWDevice()->IntParam(), 921700 % 1024);
}

TEST_F(UsbTransport, InterfaceSettingFallsBackOnAnOldDriver) {
  sb::BoardConfig c = Fx2Board();
  c.driver[0] = 10, c.driver[1] = 5, c.driver[2] = 3;
  auto board = OpenBoard(c);
  EXPECT_EQ(usb_.GetHWDevice()->SetInterfaceHW(4), hq::kNotSupportedByDriver);
  const int32_t setting = 4;
  EXPECT_EQ(usb_.SetParam(12, &setting), 0);
  EXPECT_EQ(usb_.AltSetting(), 3);
  EXPECT_EQ(board->AltSetting(), 3);
  int32_t reported = 0;
  EXPECT_EQ(usb_.GetParam(12, &reported), 0);
  EXPECT_EQ(reported, 3);
}

TEST_F(UsbTransport, ParameterNineOnAnOldFx3Driver) {
  sb::BoardConfig c = Fx3Board();
  c.driver[0] = 10, c.driver[1] = 5, c.driver[2] = 0;
  auto board = OpenBoard(c);
  uint8_t value = 0;
  EXPECT_EQ(usb_.GetParam(9, &value), 0);
  EXPECT_EQ(value, 0x20);
  EXPECT_TRUE(board->Log().empty());
  for (int32_t id : {0, 14, -1}) EXPECT_EQ(usb_.GetParam(id, &value), hq::kBadArgument);
  EXPECT_EQ(usb_.GetParam(3, nullptr), hq::kBadArgument);
  for (int32_t id : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13}) EXPECT_EQ(usb_.SetParam(id, &value), hq::kBadArgument) << id;
}

TEST_F(UsbTransport, BoardInfoIsTwoBigEndianWords) {
  auto board = OpenBoard(Fx3Board());
  uint16_t words[2] = {};
  ASSERT_EQ(usb_.GetParam(8, words), 0);
  EXPECT_EQ(words[0], 0x0001);
  EXPECT_EQ(words[1], 0x0002);
}

TEST_F(UsbTransport, AfterADisconnectOnlyTheInterruptRequestReachesTheBoard) {
  auto board = OpenBoard(Fx2Board());
  board->AddChip(0x51, std::make_shared<sb::RegisterChip>());
  sb::Faults f;
  f.failRequest = 1;
  f.failError = platform::readerio::kErrorBusy;
  board->SetFaults(f);
  uint8_t out[8] = {};
  EXPECT_EQ(Send({0x12, 0x00, 0x51}, out, 4), hq::kDriverCallFailed);
  EXPECT_FALSE(usb_.GetHWDevice()->Connected());
  board->ClearLog();
  std::vector<uint8_t> buffer(2073600);
  EXPECT_EQ(Send({0x12, 0x00, 0x51}, out, 4), hq::kDriverCallFailed);
  EXPECT_EQ(usb_.AsyncReadFile(buffer.data(), 2073600, false), hq::kFailure);
  uint32_t bytes = 1;
  EXPECT_EQ(usb_.GetResultsBlocked(10, &bytes), hq::kDisconnected);
  EXPECT_EQ(usb_.GetHWDevice()->ResetPipeHW(), 0);
  EXPECT_EQ(Send({0x1A, 1}), 0);
  EXPECT_EQ(usb_.GetHWDevice()->SetInterfaceHW(1), 0);
  EXPECT_TRUE(board->Log().empty());
  EXPECT_EQ(Send({0x1E}), 0);
  const auto requests = Vendor(*board);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].setup[1], 0xB6);
}

TEST_F(UsbTransport, BadInputIsRefusedUnsent) {
  auto board = Add(Fx2Board());
  board->AddChip(0x51, std::make_shared<sb::RegisterChip>());
  struct PathCase {
    std::string path;
  };
  const PathCase paths[] = {{"\\\\?\\usb#pid_e015#2-1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}"},
                            {"\\\\?\\usb#vid_1234&pid_e015#2-1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}"}};
  for (const PathCase& c : paths) {
    hq::UsbDeviceCommon usb;
    EXPECT_EQ(usb.Initialize(c.path.c_str(), true), hq::kBadArgument) << c.path;
    EXPECT_EQ(usb.GetHandle(), hq::kInvalidHandle);
  }
  EXPECT_TRUE(board->Log().empty());
  ASSERT_EQ(usb_.Initialize(board->Path().c_str(), true), 0);
  board->ClearLog();
  struct CommandCase {
    const char* what;
    std::vector<uint8_t> command;
    uint32_t outLength;
  };
  const CommandCase commands[] = {
      {"17-bit read", {0x12, 0x00, 0x51}, 70000},
      {"read past index 0xFFFF", {0x10, 0x00, 0x51, 0xFF, 0x00}, 2048},
      {"short command", {0x10, 0x00}, 4},
      {"empty write", {0x11, 0x00, 0x51, 0x00, 0x00}, 0},
  };
  std::vector<uint8_t> out(70000);
  for (const CommandCase& c : commands)
    EXPECT_EQ(Send(c.command, c.outLength ? out.data() : nullptr, c.outLength), hq::kBadArgument) << c.what;
  std::vector<uint8_t> frame(1000);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(usb_.AsyncReadFile(frame.data(), 1000, false), 0) << i;
  EXPECT_EQ(usb_.AsyncReadFile(frame.data(), 1000, false), hq::kBadArgument);  // the 256th read
  EXPECT_EQ(usb_.GetHWDevice()->PendingReads(), 255u);
  uint32_t bytes = 0;
  EXPECT_EQ(usb_.GetResultsBlocked(100, &bytes), 0);
  EXPECT_EQ(bytes, 255000u);
  // A frame that needs 256 reads is refused before anything is queued.
  EXPECT_EQ(usb_.AsyncReadFile(frame.data(), 384000u * 255 + 1, false), hq::kBadArgument);
  EXPECT_EQ(usb_.AsyncReadFile(frame.data(), 3, true), hq::kBadArgument);
  EXPECT_EQ(usb_.GetHWDevice()->PendingReads(), 0u);
  for (const auto& r : Vendor(*board)) EXPECT_NE(r.setup[1], 0xA6);
}

TEST_F(UsbTransport, PortWriteAndReadByDriverVersion) {
  struct Case {
    uint16_t build;
    std::vector<uint8_t> requests;
  };
  const Case cases[] = {{10, {0xC1, 0xC1}}, {5, {0xB8, 0xB8}}};
  for (const Case& c : cases) {
    sb::BoardConfig config = Fx3Board("3-" + std::to_string(boards_.size() + 1));
    config.driver[2] = c.build;
    auto board = Add(config);
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), false), 0);
    board->ClearLog();
    const uint8_t command[9] = {0x32, 0x0F, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
    uint8_t out[4] = {};
    EXPECT_EQ(usb.SendCommand(command, 9, out, 4), 0);
    const auto requests = Vendor(*board);
    ASSERT_EQ(requests.size(), 2u) << c.build;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(requests[i].setup[1], c.requests[i]);
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(board->Gpio(), 0x0Fu);
  }
}

TEST_F(UsbTransport, ResetOnRegisterFirmwareClearsBitThirtyOne) {
  sb::BoardConfig c = Fx3Board();
  c.firmwareWord = 0x3F10;
  auto board = OpenBoard(c);
  board->Registers()[0xE005] = 0x80000011;
  EXPECT_EQ(Send({0x33, 1}), 0);
  EXPECT_EQ(board->Registers()[0xE005], 0x00000011u);
}

TEST_F(UsbTransport, TheRegistrySwitchesTheWatchdogOn) {
  ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  namespace reg = platform::registry;
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\QztCamera";
  struct Case {
    const char* what;
    int64_t value;  // < 0: no value
    size_t requests;
  };
  const Case cases[] = {{"no value", -1, 0}, {"value 0", 0, 0}, {"value 1", 1, 1}};
  for (const Case& c : cases) {
    reg::DeleteTree(reg::Hive::LocalMachine, key);
    if (c.value >= 0) ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, key, u"UseWatchDogTimer", static_cast<uint32_t>(c.value)), 0);
    auto board = Add(Fx3Board("3-" + std::to_string(boards_.size() + 1)));
    hq::UsbDeviceCommon usb;
    ASSERT_EQ(usb.Initialize(board->Path().c_str(), false), 0);
    EXPECT_EQ(usb.WatchdogOff(), c.value <= 0) << c.what;
    board->ClearLog();
    const uint8_t command[3] = {0x2E, 0x05, 0x01};
    EXPECT_EQ(usb.SendCommand(command, 3, nullptr, 0), 0);
    const auto requests = Vendor(*board);
    ASSERT_EQ(requests.size(), c.requests) << c.what;
    if (c.requests) {
      EXPECT_EQ(requests[0].setup[1], 0xBE);
      EXPECT_EQ(Value(requests[0]), 5);
      EXPECT_EQ(Index(requests[0]), 1);
    }
  }
  ::unsetenv("TAVRIN_REGISTRY_DIR");
}

}  // namespace
