// The host program's view of a chip: what the data groups hold and which
// results of a reading count as failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/ChipContents.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

Bytes Tlv(std::initializer_list<uint8_t> tag, const Bytes& value) {
  Bytes out(tag);
  if (value.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(value.size()));
  } else if (value.size() < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(value.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(value.size() >> 8));
    out.push_back(static_cast<uint8_t>(value.size()));
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const char kTd3[] =
    "P<UTOSTEVENSON<<PETER<JOHN<<<<<<<<<<<<<<<<<<"
    "D231458907UTO3407127M9507122<<<<<<<<<<<<<<02";

TEST(ChipContents, Dg1GivesTheMrzLinesAndFields) {
  json group{{"type", "dftPassport_DG1"}};
  host::AddGroupContents(group, Tlv({0x61}, Tlv({0x5F, 0x1F}, Text(kTd3))), "");
  ASSERT_TRUE(group.contains("mrz"));
  EXPECT_EQ(group["mrz"]["lines"], json::array({std::string(kTd3, 44), std::string(kTd3 + 44, 44)}));
  const json& f = group["mrz"]["fields"];
  EXPECT_EQ(f["surname"], "STEVENSON");
  EXPECT_EQ(f["givenNames"], "PETER JOHN");
  EXPECT_EQ(f["documentNumber"], "D23145890");
  EXPECT_EQ(f["issuingState"], "UTO");
  EXPECT_EQ(f["dateOfBirth"], "340712");
  EXPECT_EQ(f["sex"], "M");
  EXPECT_EQ(f["dateOfExpiry"], "950712");
}

TEST(ChipContents, Td1MrzHasThreeLines) {
  const std::string td1 =
      "I<UTOD231458907<<<<<<<<<<<<<<<"
      "7408122F1204159UTO<<<<<<<<<<<6"
      "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  json group{{"type", "dftPassport_DG1"}};
  host::AddGroupContents(group, Tlv({0x61}, Tlv({0x5F, 0x1F}, Text(td1))), "");
  EXPECT_EQ(group["mrz"]["lines"].size(), 3u);
  EXPECT_EQ(group["mrz"]["fields"]["surname"], "ERIKSSON");
  EXPECT_EQ(group["mrz"]["fields"]["documentNumber"], "D23145890");
}

// A JPEG start: SOI, then SOF0 with height 40 and width 32.
Bytes Jpeg() {
  Bytes j{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x28, 0x00, 0x20, 0x01};
  j.resize(64, 0);
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

TEST(ChipContents, Dg2GivesTheFaceImageAndSavesIt) {
  // Biometric information group template, one template, one data block with
  // a facial record header in front of the image.
  const Bytes record = Cat({Text(std::string("FAC\0" "010\0", 8)), Bytes(24, 0), Jpeg()});
  const Bytes dg2 = Tlv({0x75}, Tlv({0x7F, 0x61}, Cat({Tlv({0x02}, {0x01}), Tlv({0x7F, 0x60}, Tlv({0x5F, 0x2E}, record))})));
  const std::string folder = (std::filesystem::temp_directory_path() / "tavrin-dg2-test").string();
  std::filesystem::remove_all(folder);
  json group{{"type", "dftPassport_DG2"}};
  host::AddGroupContents(group, dg2, folder);
  ASSERT_EQ(group["faceImages"].size(), 1u);
  const json& image = group["faceImages"][0];
  EXPECT_EQ(image["format"], "JPEG");
  EXPECT_EQ(image["size"], Jpeg().size());
  EXPECT_EQ(image["width"], 32);
  EXPECT_EQ(image["height"], 40);
  ASSERT_TRUE(image.contains("file"));
  std::ifstream in(image["file"].get<std::string>(), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), Jpeg());
  std::filesystem::remove_all(folder);
}

TEST(ChipContents, Dg11AndDg12GiveTheirTextFields) {
  const Bytes dg11 = Tlv({0x6B}, Cat({Tlv({0x5C}, {0x5F, 0x0E, 0x5F, 0x11}), Tlv({0x5F, 0x0E}, Text("STEVENSON<<PETER")),
                                      Tlv({0x5F, 0x11}, Text("ANYTOWN"))}));
  json group{{"type", "dftPassport_DG11"}};
  host::AddGroupContents(group, dg11, "");
  EXPECT_EQ(group["fields"]["fullName"], "STEVENSON  PETER");
  EXPECT_EQ(group["fields"]["placeOfBirth"], "ANYTOWN");
  const Bytes dg12 = Tlv({0x6C}, Cat({Tlv({0x5F, 0x19}, Text("MINISTRY")), Tlv({0x5F, 0x26}, Text("20200101"))}));
  json other{{"type", "dftPassport_DG12"}};
  host::AddGroupContents(other, dg12, "");
  EXPECT_EQ(other["fields"]["issuingAuthority"], "MINISTRY");
  EXPECT_EQ(other["fields"]["dateOfIssue"], "20200101");
}

TEST(ChipContents, BrokenGroupsAddNothingAndDoNotCrash) {
  const Bytes broken[] = {{}, {0x61}, {0x61, 0x85, 1, 2, 3, 4, 5}, {0x61, 0x10, 0x5F, 0x1F, 0x40}, {0x75, 0x82, 0xFF}};
  for (const Bytes& bytes : broken) {
    for (const char* type : {"dftPassport_DG1", "dftPassport_DG2", "dftPassport_DG11"}) {
      json group{{"type", type}};
      host::AddGroupContents(group, bytes, "");
      EXPECT_FALSE(group.contains("mrz"));
      if (group.contains("faceImages")) EXPECT_TRUE(group["faceImages"].empty());
    }
  }
}

TEST(ChipContents, EfComListsTheDataGroups) {
  const Bytes com = Tlv({0x60}, Cat({Tlv({0x5F, 0x01}, Text("0107")), Tlv({0x5F, 0x36}, Text("040000")),
                                     Tlv({0x5C}, {0x61, 0x75, 0x6F})}));
  EXPECT_EQ(host::ListedGroups(com), (std::vector<std::string>{"DG1", "DG2", "DG15"}));
  EXPECT_TRUE(host::ListedGroups({0x60, 0x00}).empty());
}

TEST(ChipContents, Base64OfTheResults) {
  Bytes out;
  ASSERT_TRUE(host::DecodeBase64("YQNfHw==\n", out));
  EXPECT_EQ(out, (Bytes{0x61, 0x03, 0x5F, 0x1F}));
  EXPECT_FALSE(host::DecodeBase64("a*b", out));
}

TEST(ChipContents, FailuresOfAReading) {
  const json good = {
      {"result", 1},
      {"dataGroups",
       json::array({{{"name", "EF.COM"}, {"readingStatus", "RFID_Error_NoError"}, {"paStatus", "RFID_Error_NotPerformed"}},
                    {{"name", "DG1"}, {"readingStatus", "RFID_Error_NoError"}, {"paStatus", "RFID_Error_NoError"}},
                    {{"type", "dftApp_Directory"}, {"readingStatus", "RFID_Error_NotAvailable [0x80010002]"}}})},
      {"securityObjects", json::array({{{"file", "EF.SOD"},
                                        {"signers", json::array({{{"paStatus", "RFID_Error_NoError"},
                                                                   {"notifications", {"ntfLDS_ICAO_Certificate_MRZ_Country_NonMatching"}}}})}}})},
      {"activeAuthentication", "passed"}};
  EXPECT_TRUE(host::ChipFailures(good).empty());
  struct Case {
    const char* name;
    json change;
    const char* line;
  } cases[] = {
      {"a listed group not read", {{"/dataGroups/1/readingStatus", "not read"}}, "DG1 could not be read: not read"},
      {"a read error", {{"/dataGroups/1/readingStatus", "RFID_LAYER6_WRONG_LENGTH"}}, "DG1 could not be read: RFID_LAYER6_WRONG_LENGTH"},
      {"a hash mismatch", {{"/dataGroups/1/paStatus", "errLDS_Auth_DG_WrongHash"}}, "DG1 failed passive authentication: errLDS_Auth_DG_WrongHash"},
      {"an unverified signature", {{"/securityObjects/0/signers/0/paStatus", "errLDS_Auth_SignerInfo_CantFindCertificate"}},
       "the signature of EF.SOD is not verified: errLDS_Auth_SignerInfo_CantFindCertificate"},
      {"an untrusted chain", {{"/securityObjects/0/signers/0/notifications", {"ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA [0x90000117]"}}},
       "the signer of EF.SOD is not trusted: ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA [0x90000117]"},
      {"active authentication", {{"/activeAuthentication", "failed"}}, "active authentication failed"},
      {"the verdict", {{"/verdict", "untrusted chain"}}, "verdict: untrusted chain"},
      {"the reading's code", {{"/result", 0x80020007u}}, "the reading ended with code 0x80020007"},
  };
  json empty = good;
  empty["dataGroups"] = json::array();
  EXPECT_EQ(host::ChipFailures(empty), std::vector<std::string>{"no data group was read"});
  for (const Case& c : cases) {
    json report = good;
    for (const auto& [pointer, value] : c.change.items()) report[json::json_pointer(pointer)] = value;
    const std::vector<std::string> failures = host::ChipFailures(report);
    ASSERT_EQ(failures.size(), 1u) << c.name;
    EXPECT_EQ(failures[0], c.line) << c.name;
  }
}

}  // namespace
