// The reading options over the parameters XML: normalisation, defaults, the
// data-group switches, the structured keys and the hexadecimal byte lists.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "RFIDSDKLib/session/rfid_options.h"
#include "modularity/RecognitionTables.h"

namespace {

struct Loaded {
  tinyxml2::XMLDocument doc;
  TRFIDOptions options;
  explicit Loaded(const std::string& xml) {
    doc.Parse(xml.c_str());
    options.root = doc.RootElement();
    options.Reset();
    options.LoadFromXML();
  }
  std::string Text(const char* key) {
    const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(key);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
  }
  std::string Printed() {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
  }
};

std::string Base64(size_t bytes) {
  std::vector<unsigned char> data(bytes, 0x5A), out(bytes * 2 + 8);
  const int n = EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(bytes));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

}  // namespace

TEST(OptionsTest, EmptyRootGetsEveryKeyWithItsDefault) {
  Loaded l("<RFIDTEST_OPTIONS/>");
  std::vector<std::string> children;
  for (const auto* e = l.doc.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
    children.emplace_back(e->Name());
  std::vector<std::string> keys(TRFIDOptions::KeyNames().begin(), TRFIDOptions::KeyNames().end());
  EXPECT_EQ(keys.size(), 95u);
  EXPECT_EQ(children, keys);
  EXPECT_EQ(l.Text("PassiveAuth"), "true");
  EXPECT_EQ(l.Text("DriverLog"), "false");
  EXPECT_EQ(l.Text("ProfilerType"), "2");
  EXPECT_EQ(l.Text("eSign_Data"), "4142434445464748");
  EXPECT_EQ(l.options.GetPassword(), "");
  EXPECT_EQ(l.options.GetAuxVerification_DateOfBirth_Data(), "19900101");
  for (uint32_t app : {1u, 2u, 4u, 8u}) {
    const TRFIDDGSwitches* s = l.options.Switches(app);
    ASSERT_NE(s, nullptr);
    for (uint8_t b : s->bytes) EXPECT_EQ(b, 1);
  }
  // Loading the same tree again changes nothing.
  const std::string once = l.Printed();
  l.options.Reset();
  l.options.LoadFromXML();
  EXPECT_EQ(l.Printed(), once);
}

TEST(OptionsTest, EdgeCasesTable) {
  struct Case {
    const char* what;
    std::string xml;
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {"PassiveAuth 0", "<R><PassiveAuth>0</PassiveAuth></R>", "PassiveAuth", "false"},
      {"Read_ePassport default", "<R><PassiveAuth>0</PassiveAuth></R>", "Read_ePassport", "true"},
      {"hexadecimal integer", "<R><TerminalType>0x2</TerminalType></R>", "TerminalType", "2"},
      {"bad integer", "<R><TerminalType>two</TerminalType></R>", "TerminalType", "1"},
      {"flag true", "<R><SkipAA>true</SkipAA></R>", "SkipAA", "true"},
      {"flag number", "<R><SkipAA>5</SkipAA></R>", "SkipAA", "true"},
      {"empty text", "<R><AuxVerification_DateOfBirth_Data/></R>", "AuxVerification_DateOfBirth_Data", "19900101"},
      {"CAN as password", "<R><PACEPasswordType>2</PACEPasswordType><DefaultCAN>123456</DefaultCAN></R>", "Password",
       "123456"},
      {"empty password kept", "<R><PACEPasswordType>2</PACEPasswordType><DefaultCAN>123456</DefaultCAN><Password/></R>",
       "Password", ""},
      {"MRZ type keeps empty password", "<R><DefaultCAN>123456</DefaultCAN></R>", "Password", ""},
  };
  for (const Case& c : cases) {
    Loaded l(c.xml);
    EXPECT_EQ(l.Text(c.key), c.text) << c.what;
  }
  Loaded l("<R><TerminalType>0x2</TerminalType><PassiveAuth>0</PassiveAuth></R>");
  EXPECT_EQ(l.options.GetTerminalType(), 2);
  EXPECT_FALSE(l.options.GetPassiveAuth());
  l.options.SetTerminalCertificate(u"/certs/term.cvcert");
  EXPECT_EQ(l.options.GetTerminalCertificate(), u"/certs/term.cvcert");
}

TEST(OptionsTest, WithoutRootGettersGiveDefaults) {
  TRFIDOptions options;
  EXPECT_TRUE(options.GetPassiveAuth());
  EXPECT_EQ(options.GetWorkingBaudrate(), 7);
  options.SetWorkingBaudrate(3);
  EXPECT_EQ(options.GetWorkingBaudrate(), 7);
  EXPECT_EQ(options.GetOptionText("MRZ", "x"), "x");
  options.LoadFromXML();  // nothing to load
  EXPECT_TRUE(options.amendments.empty());
}

TEST(OptionsTest, DataGroupSwitches) {
  for (const char* dg3 : {"<DG3/>", "<DG3>false</DG3>"}) {
    Loaded l(std::string("<R><ePassport>") + dg3 + "</ePassport></R>");
    const TRFIDDGSwitches* s = l.options.Switches(1);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(s->bytes[i], i == 2 ? 0 : 1) << dg3 << " DG" << i + 1;
  }
  Loaded l("<R><eDTC_PC><DG1>1</DG1><DG2>1</DG2>" + [] {
    std::string off;
    for (int n = 3; n <= 24; ++n) off += "<DG" + std::to_string(n) + ">0</DG" + std::to_string(n) + ">";
    return off;
  }() + "</eDTC_PC></R>");
  EXPECT_FALSE(l.options.IsAnyDGEnabled(8));
  l.options.SetDGEnabled(8, 21, 1);  // DG22
  EXPECT_TRUE(l.options.IsAnyDGEnabled(8));
  l.options.SetDGEnabled(8, 99, 1);  // outside: ignored
  l.options.SetDGEnabled(3, 0, 1);   // no switches for eSign
  EXPECT_FALSE(l.options.IsAnyDGEnabled(3));
  // An array shorter than the switch asked for reads as off.
  l.options.dtcDGs.bytes.resize(20);
  l.options.dtcDGs.count = 20;
  EXPECT_FALSE(l.options.IsAnyDGEnabled(8));
  l.options.passportDGs.bytes.clear();
  l.options.passportDGs.count = 0;
  EXPECT_FALSE(l.options.IsAnyDGEnabled(1));
}

TEST(OptionsTest, StructuredKeys) {
  Loaded l("<R><Amendments><a>MrzStrictCheck</a><b/></Amendments>"
           "<SAM><s read=\"true\">" + Base64(27) + "</s><s>" + Base64(28) + "</s><s>!!</s></SAM>"
           "<UserFiles><f type=\"0x10\" sm=\"1\" length=\"200\" read=\"true\">3F 00 / 2F 01 </f><f>01 1E </f></UserFiles>"
           "<MIFARE_KeyTable><k>00 01 02 03 </k><k>A0 A1 A2 A3 A4 A5 </k><k>00 01 02 03 </k></MIFARE_KeyTable></R>");
  EXPECT_EQ(l.options.amendments, (std::vector<std::string>{"MrzStrictCheck", ""}));
  ASSERT_EQ(l.options.samEntries.size(), 1u);
  EXPECT_EQ(l.options.samEntries[0].length, 27u);
  EXPECT_TRUE(l.options.samEntries[0].read);
  ASSERT_EQ(l.options.userFiles.size(), 2u);
  EXPECT_EQ(l.options.userFiles[0].identifier, "3F 00 / 2F 01 ");
  EXPECT_EQ(l.options.userFiles[0].type, 0x10u);
  EXPECT_TRUE(l.options.userFiles[0].sm);
  EXPECT_EQ(l.options.userFiles[0].length, 200u);
  EXPECT_EQ(l.options.userFiles[1].type, 3u);
  EXPECT_FALSE(l.options.userFiles[1].read);
  const std::vector<uint8_t> key1(l.options.mifareKeys.begin() + 6, l.options.mifareKeys.begin() + 12);
  EXPECT_EQ(key1, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  for (size_t i = 0; i < l.options.mifareKeys.size(); ++i)
    if (i < 6 || i >= 12) {
      EXPECT_EQ(l.options.mifareKeys[i], 0xFF) << i;
    }
}

TEST(OptionsTest, HexByteLists) {
  struct Case {
    std::string text;
    uint32_t result;
    std::vector<uint8_t> bytes;
  };
  const Case lists[] = {
      {"FF FF FF FF FF FF ", 6, std::vector<uint8_t>(6, 0xFF)},
      {"FF FF FF FF FF FF", 5, std::vector<uint8_t>(5, 0xFF)},
      {"A ", 0, {}},
      {"0A 1  ", 2, {0x0A, 0x01}},  // a single digit followed by a space
      {"12 G4 56 ", 0, {0x12}},
  };
  for (const Case& c : lists) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ParseHexByteList(c.text, bytes), c.result) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  std::vector<std::vector<uint8_t>> groups;
  EXPECT_EQ(ParseHexByteGroups("3F 00 / 2F 01 ", groups), 2u);
  EXPECT_EQ(groups, (std::vector<std::vector<uint8_t>>{{0x3F, 0x00}, {0x2F, 0x01}}));
  EXPECT_EQ(ParseHexByteGroups("3F 00 / 2F 01", groups), 2u);
  EXPECT_EQ(groups, (std::vector<std::vector<uint8_t>>{{0x3F, 0x00}, {0x2F}}));
  EXPECT_EQ(ParseHexByteGroups("3F 00 / ZZ 01 ", groups), 0u);
  EXPECT_EQ(groups, (std::vector<std::vector<uint8_t>>{{0x3F, 0x00}}));
}

TEST(OptionsTest, SettingsKeysOfTheModuleMatchTheirCommands) {
  // The settings object's keys (applied by the chip module) and the chip
  // commands that apply them.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"PKD_PA", 50},          {"PKD_EAC", 52},           {"PKD_UseExternalCSCA", 122},
      {"PKD_DSCert_Priority", 98}, {"StrictProcessing", 80}, {"WorkingBaudrate", 21},
      {"ProfilerType", 112},   {"CurrentDevice", 3},      {"SelectDeviceByName", 64},
      {"SelectDeviceBySN", 65}, {"CheckResultHeight", 46}, {"DocumentDone", 10},
      {"TransferBufferSize", 84}, {"UseExternalDS", 98},  {"OnlineTAToSignDataType", 116},
      {"Amendments", 120},     {"ParsedCustomDataType", 121}, {"UseShortFileID", 124},
      {"Graphics_CompressionRatio", 126}, {"DetectionMode", 129}, {"tccParams", 20480},
      {"LoadCRLFromRemote", 108}};
  const auto& table = common::modularity::ChipOptionNames();
  EXPECT_EQ(table.size(), expected.size());
  for (const auto& [name, code] : expected) {
    const auto it = table.find(name);
    ASSERT_NE(it, table.end()) << name;
    EXPECT_EQ(it->second, code) << name;
  }
}
