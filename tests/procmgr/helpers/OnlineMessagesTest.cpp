// The messages of the travel-data service: one compact JSON object per
// reading, members in name order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procmgr/helpers/online_messages.h"

TEST(OnlineMessages, MrzText) {
  struct Case {
    const char* mrz;
    const char* expected;
  };
  const Case cases[] = {
      {"AB^CD", "#1AB#2CD"},
      {"P<UTOERIKSSON<<ANNA<MARIA", "#1P<UTOERIKSSON<<ANNA<MARIA"},
      {"", ""},
      {"A^^B", "#1A#2#3B"},
      {"L1^L2^L3", "#1L1#2L2#3L3"},
  };
  for (const Case& c : cases) EXPECT_EQ(rclhelp::onlineMrzText(c.mrz), c.expected) << c.mrz;
}

TEST(OnlineMessages, DataGroupText) {
  const std::vector<uint8_t> three{'f', 'o', 'o'};
  const std::vector<uint8_t> thousand(1000, 0xAB);
  struct Case {
    rclhelp::OnlineDataGroup group;
    std::string expected;
  };
  const Case cases[] = {
      // RFC 4648 test vector "foo" -> "Zm9v".
      {{2, 3, three.data()}, "#02#00000003#Zm9v"},
      {{1, 0, three.data()}, "#01#00000000#"},
      {{11, 3, nullptr}, "#11#00000003#"},
  };
  for (const Case& c : cases) EXPECT_EQ(rclhelp::onlineDataGroupText(c.group), c.expected);
  const std::string big = rclhelp::onlineDataGroupText({14, 1000, thousand.data()});
  EXPECT_EQ(big.rfind("#14#00001000#", 0), 0u);
  EXPECT_EQ(big.size(), 13u + 1336u);  // 1000 bytes: 334 groups of four
  EXPECT_EQ(big.substr(13, 4), "q6ur");
}

TEST(OnlineMessages, MessagesOfTheThreeReaders) {
  const std::vector<uint8_t> bytes{'f', 'o', 'o', 'b'};
  struct Case {
    std::string message, expected;
  };
  const Case cases[] = {
      {rclhelp::onlineOcrMessage("AB^CD"),
       R"({"INPUT":{"data":{"OCRREADERDATA":{"mrz":"#1AB#2CD"}},"reader":"OCR","status":"ONLINE"}})"},
      {rclhelp::onlineBarcodeMessage("5", "Zm9vYg=="),
       R"({"INPUT":{"data":{"BARCODEREADERDATA":{"barcodedata":"Zm9vYg==","barcodetype":"5"}},"reader":"BARCODE","status":"ONLINE"}})"},
      {rclhelp::onlineBarcodeMessage("", ""),
       R"({"INPUT":{"data":{"BARCODEREADERDATA":{"barcodedata":"","barcodetype":""}},"reader":"BARCODE","status":"ONLINE"}})"},
      {rclhelp::onlineRfidMessage({1, 4, bytes.data()}),
       R"({"INPUT":{"data":{"RFIDREADERDATA":{"dg":"#01#00000004#Zm9vYg=="}},"reader":"RFID","status":"ONLINE"}})"},
      {rclhelp::onlineOcrMessage("A\"B"),
       R"({"INPUT":{"data":{"OCRREADERDATA":{"mrz":"#1A\"B"}},"reader":"OCR","status":"ONLINE"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);
}
