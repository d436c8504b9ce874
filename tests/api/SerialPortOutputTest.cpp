// The serial-port MRZ output over a pseudo-terminal: the settings keys, the
// wire frame, opening on the connecting-device notification and closing on
// the disconnection.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "api/ApiTestSupport.h"
#include "api/SerialPortOutput.h"
#include "modularity/StartupGlobals.h"
#include "platform/serial/PseudoTerminal.h"
#include "results/records/verified_field_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The specimen of the machine-readable passport (TD3) in ICAO Doc 9303.
const std::string kLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kLine2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kMrz = kLine1 + "^" + kLine2;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

rapidjson::Document Json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

class SerialOutput : public ::testing::Test {
 protected:
  void SetUp() override { common::modularity::SerialPortOutputSettings() = {}; }
  void TearDown() override {
    output.Close();
    common::modularity::SerialPortOutputSettings() = {};
  }
  void Configure(const std::string& json) { output.Parse(Json(json)); }
  std::string Enabled(const std::string& extra = "") {
    return "{\"enabled\": true, \"serialNumber\": \"" + pty.SlavePath() + "\"" + extra + "}";
  }
  serialtest::PseudoTerminal pty;
  TSerialPortOutput output;
};

TEST_F(SerialOutput, FramesTheMrzAsConfigured) {
  struct Case {
    const char* name;
    const char* keys;
    Bytes wire;
  };
  const Case cases[] = {
      {"defaults", "", Join({{0x1C, 0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03, 0x1D}})},
      {"cr_lf", ", \"strEnd\": [13, 10]", Join({{0x1C, 0x02}, Of(kLine1), {0x0D, 0x0A}, Of(kLine2), {0x0D, 0x0A, 0x03, 0x1D}})},
      {"no_last_line_end", ", \"needLastStrEnd\": false", Join({{0x1C, 0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x03, 0x1D}})},
      {"begin_as_text", ", \"transBegin\": \"x\"", Join({{0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03, 0x1D}})},
      {"odd_elements", ", \"mrzBegin\": [-1, \"a\", 321, 2.5], \"transEnd\": []",
       Join({{0x1C, 0x00, 0x00, 0x41, 0x00}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03}})},
      {"wrong_types_ignored", ", \"needLastStrEnd\": 0, \"serialNumber\": 5",
       Join({{0x1C, 0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03, 0x1D}})},
  };
  for (const Case& c : cases) {
    common::modularity::SerialPortOutputSettings() = {};
    output.Close();
    output.ForgetLastSent();
    Configure(Enabled(c.keys));
    ASSERT_TRUE(output.IsOpen()) << c.name;
    EXPECT_TRUE(output.SendMrzIata(kMrz)) << c.name;
    EXPECT_EQ(pty.Receive(), c.wire) << c.name;
  }
}

TEST_F(SerialOutput, TheSameMrzGoesOutOnceUntilForgotten) {
  Configure(Enabled());
  ASSERT_TRUE(output.SendMrzIata(kMrz));
  EXPECT_FALSE(output.SendMrzIata(kMrz));
  EXPECT_EQ(pty.Receive().size(), kMrz.size() + 5);
  EXPECT_TRUE(output.SendMrzIata(kLine1));
  output.ForgetLastSent();
  EXPECT_TRUE(output.SendMrzIata(kLine1));
  EXPECT_EQ(pty.Receive().size(), 2 * (kLine1.size() + 5));
}

TEST_F(SerialOutput, PortsThatStayClosed) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("serial-output-" + std::to_string(::getpid()));
  std::ofstream(file) << "not a port";
  for (const std::string& json :
       {std::string("{\"enabled\": true, \"serialNumber\": \"\"}"), std::string("{\"enabled\": true}"),
        "{\"enabled\": true, \"serialNumber\": \"" + file.string() + "\"}",
        std::string("{\"enabled\": true, \"serialNumber\": \"null\"}"),
        std::string("{\"enabled\": true, \"serialNumber\": \"tavrin-no-such-port\"}"),
        "{\"enabled\": false, \"serialNumber\": \"" + pty.SlavePath() + "\"}",
        "{\"enabled\": 1, \"serialNumber\": \"" + pty.SlavePath() + "\"}"}) {
    common::modularity::SerialPortOutputSettings() = {};
    Configure(json);
    EXPECT_FALSE(output.IsOpen()) << json;
    EXPECT_FALSE(output.SendMrzIata(kMrz)) << json;
  }
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "not a port");
  std::filesystem::remove(file);
  EXPECT_TRUE(pty.Receive(std::chrono::milliseconds(50)).empty());
}

TEST_F(SerialOutput, AFailedWriteIsReportedAndKeepsNothing) {
  Configure(Enabled());
  ASSERT_TRUE(output.IsOpen());
  pty.HangUp();
  EXPECT_FALSE(output.SendMrzIata(kMrz));
  // Not remembered as sent: the next result tries the same text again.
  EXPECT_FALSE(output.SendMrzIata(kMrz));
  EXPECT_TRUE(output.IsOpen());
}

class SerialOutputNotifications : public apitest::ApiTest {
 protected:
  void TearDown() override {
    object->SerialOutput().Close();
    common::modularity::SerialPortOutputSettings() = {};
    ApiTest::TearDown();
  }
  serialtest::PseudoTerminal pty;
};

TEST_F(SerialOutputNotifications, OpensOnConnectingAndClosesOnDisconnection) {
  TSerialPortOutput& output = object->SerialOutput();
  output.Parse(Json("{\"serialNumber\": \"" + pty.SlavePath() + "\"}"));
  EXPECT_FALSE(output.IsOpen());
  object->Notification(13, 0);
  EXPECT_FALSE(output.IsOpen());
  object->Notification(13, 1);
  ASSERT_TRUE(output.IsOpen());
  EXPECT_TRUE(output.SendMrzIata(kMrz));
  EXPECT_EQ(pty.Receive(), Join({{0x1C, 0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03, 0x1D}}));
  object->Notification(1, 0);
  EXPECT_FALSE(output.IsOpen());
  EXPECT_FALSE(output.SendMrzIata(kLine1));
  // Reconnected: the last text is kept, so the same MRZ is not repeated.
  object->Notification(13, 1);
  EXPECT_TRUE(output.IsOpen());
  EXPECT_FALSE(output.SendMrzIata(kMrz));
  EXPECT_TRUE(pty.Receive(std::chrono::milliseconds(50)).empty());
}

// The frame read back from the serial side by python3-serial, written by no
// one here: the far end opens a fresh pseudo-terminal, the process
// parameters name its other side, the connection notification opens it, and
// the MRZ of a delivered lexical result goes out byte for byte.
class SerialOutputReadBack : public apitest::ApiTest {
 protected:
  void TearDown() override {
    object->SerialOutput().Close();
    common::modularity::SerialPortOutputSettings() = {};
    if (reader_) ::pclose(reader_);
    ApiTest::TearDown();
  }
  // Starts the far end; its first line is the port to open.
  std::string StartFarEnd() {
    const std::string command =
        "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) + "/tests/api/serial_frame_reader.py' 1D 10";
    reader_ = ::popen(command.c_str(), "r");
    return reader_ ? Line() : std::string();
  }
  std::string Line() {
    char buffer[4096] = {};
    if (!reader_ || !std::fgets(buffer, sizeof buffer, reader_)) return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  static std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
  }
  FILE* reader_ = nullptr;
};

TEST_F(SerialOutputReadBack, TheFarEndReceivesTheMrzFrame) {
  const std::string port = StartFarEnd();
  ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << "python3-serial gave no port: '" << port << "'";
  ASSERT_EQ(object->SetExternalJson(("{\"processParameters\": {\"serialPortOutput\": {\"enabled\": true, "
                                     "\"serialNumber\": \"" + port + "\"}}}").c_str()),
            0);
  object->Notification(13, 1);
  ASSERT_TRUE(object->SerialOutput().IsOpen());

  std::string mrz = kMrz;
  TVerifiedFieldMap field{};
  field.wFieldType = 51;
  field.Field_MRZ = mrz.data();
  TListVerifiedFields list{1, &field, nullptr, 1};
  TResultContainer result{};
  result.result_type = 15;
  result.buf_length = sizeof list;
  result.buffer = reinterpret_cast<uint8_t*>(&list);
  int32_t action = 0, parameter = 0;
  object->ResultReceivingFunction(&result, &action, &parameter);

  EXPECT_EQ(Line(), Hex(Join({{0x1C, 0x02}, Of(kLine1), {0x0D}, Of(kLine2), {0x0D, 0x03, 0x1D}})));
}

}  // namespace
