// The serial-port MRZ output over a pseudo-terminal: the settings keys, the
// wire frame, opening on the connecting-device notification and closing on
// the disconnection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "api/ApiTestSupport.h"
#include "api/SerialPortOutput.h"
#include "modularity/StartupGlobals.h"
#include "platform/serial/PseudoTerminal.h"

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

}  // namespace
