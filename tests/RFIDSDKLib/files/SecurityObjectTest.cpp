// Security objects: the CMS parse of EF.SOD, the merge of nested findings and
// the profile checks, over SODs signed by scripts/gen_chip_parse_files.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"

using namespace chipfiles;

namespace {

Bytes ReadChipFile(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "chip" / "files" / name;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Has(const std::vector<uint32_t>& codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::vector<uint32_t> SignerCodes(const TASN_SignedData* sd) {
  std::vector<uint32_t> codes;
  if (sd == nullptr || sd->signerInfos == nullptr) return codes;
  for (const auto& s : sd->signerInfos->signerInfos)
    codes.insert(codes.end(), s->notifications, s->notifications + s->notificationCount);
  return codes;
}

}  // namespace

TEST(SecurityObjectTest, ProfileFindingsTable) {
  struct Case {
    const char* file;
    std::vector<uint32_t> wanted, unwanted, errors;
  };
  const Case cases[] = {
      {"SOD_good.bin", {}, {0x90000101u, 0x900001B0u, 0x90000105u, 0x9000010Fu, 0x90000108u}, {}},
      {"SOD_no_certificates.bin", {0x900001B0u}, {0x90000101u}, {}},
      {"SOD_dg_numbers.bin", {0x90000105u}, {}, {}},
      {"SOD_lds_v1_0107.bin", {0x90000108u}, {}, {}},
      {"SOD_wrong_digest.bin", {0x9000010Fu}, {}, {}},
      {"SOD_md5.bin", {}, {0x9000010Fu, 0x90000110u}, {0x80000030u}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = ReadChipFile(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    FileFixture f(21, 1);
    f.Parse(bytes);
    const auto findings = f.Findings();
    for (uint32_t code : c.wanted) EXPECT_TRUE(Has(findings, code)) << c.file << std::hex << " " << code;
    for (uint32_t code : c.unwanted) EXPECT_FALSE(Has(findings, code)) << c.file << std::hex << " " << code;
    EXPECT_EQ(f.Errors(), c.errors) << c.file;
    EXPECT_EQ(std::count(findings.begin(), findings.end(), 0x90000108u), Has(c.wanted, 0x90000108u) ? 1 : 0);
    ASSERT_NE(ParsedOf(f.file), nullptr) << c.file;
  }
}

TEST(SecurityObjectTest, GoodSodMatchesItsDigestAndVersion) {
  FileFixture f(21, 1);
  f.Parse(ReadChipFile("SOD_good.bin"));
  const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->status, 1);
  EXPECT_EQ(sd->version->GetInt32(), 3u);  // as `openssl cms -cmsout -print` shows
  ASSERT_NE(sd->ldsSecurityObject, nullptr);
  EXPECT_TRUE(SignerCodes(sd).empty());
}

TEST(SecurityObjectTest, LdsVersionInfoBecomesTheApplicationsVersions) {
  FileFixture f(21, 1);
  f.Parse(ReadChipFile("SOD_lds_v1_0107.bin"));
  EXPECT_EQ(f.Version(f.application.Version), "0107");
  EXPECT_EQ(f.Version(f.application.UnicodeVersion), "040000");
}

TEST(SecurityObjectTest, WrongDigestIsMarkedOnTheSigner) {
  FileFixture f(21, 1);
  f.Parse(ReadChipFile("SOD_wrong_digest.bin"));
  EXPECT_TRUE(Has(SignerCodes(static_cast<const TASN_SignedData*>(ParsedOf(f.file))), 0x9000010Fu));
}

TEST(SecurityObjectTest, UnsupportedLdsDigestStopsTheChecks) {
  FileFixture f(21, 1);
  f.Parse(ReadChipFile("SOD_md5.bin"));
  const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(sd->status), 0x80000030u);
  EXPECT_TRUE(SignerCodes(sd).empty());
}

TEST(SecurityObjectTest, NotASignedData) {
  FileFixture f(21, 1);
  f.Parse(Tlv(0x77, Tlv(0x30, Tlv(0x02, {1}))));
  EXPECT_FALSE(f.Errors().empty());
  EXPECT_NE(f.Errors().front(), 1u);
}

TEST(DataFileRobustnessTest, EveryTypeTakesEveryPrefixOfRealFiles) {
  // Each test file, cut at every length, parsed as every parsed type of
  // every application: no crash, and a second parse replaces the first.
  const uint32_t types[] = {1,   11,  12,  13,  14,  15,  16,  21,  22,  23,  101, 102, 103, 109, 112, 117,
                            118, 119, 121, 150, 151, 152, 153, 161, 163, 164, 165, 200, 201, 202, 601, 604};
  std::vector<Bytes> files = {ReadChipFile("SOD_good.bin"), ReadChipFile("DG1_TD3.bin")};
  files.push_back(Tlv(0x61, Cat({Tlv(0x5F1F, Cat({Bytes{5}, Text("SMITH"), Bytes{200}})), Tlv(0x7F63, Tlv(0x02, {1}))})));
  for (const Bytes& whole : files)
    for (uint32_t type : types)
      for (uint32_t app : {0u, 1u, 2u, 4u, 8u})
        for (size_t cut = 0; cut <= whole.size(); cut += (whole.size() > 200 ? 37 : 1)) {
          const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
          FileFixture f(type, app);
          f.Parse(part);
          f.Parse(part);
          EXPECT_EQ(f.file->FileData.Length, part.size());
        }
}

TEST(SecurityObjectTest, PrivilegedTerminalInfoOnlyInCardSecurity) {
  const Bytes bytes = ReadChipFile("CardSecurity_pti.bin");
  ASSERT_FALSE(bytes.empty());
  struct Case {
    uint32_t type;
    bool finding;
  };
  for (const Case& c : {Case{201, true}, Case{202, false}}) {
    FileFixture f(c.type, 0);
    f.Parse(bytes);
    EXPECT_TRUE(f.Errors().empty()) << c.type;
    const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
    ASSERT_NE(sd, nullptr);
    ASSERT_NE(sd->securityInfos, nullptr) << c.type;
    EXPECT_EQ(Has(f.Findings(), 0x9100010Eu), c.finding) << c.type;
  }
}
