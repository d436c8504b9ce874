// Security objects: the CMS parse of EF.SOD, the merge of nested findings and
// the profile checks, over SODs signed by scripts/gen_chip_parse_files.py and
// the master list of the test PKI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

namespace {

// Runs a command and returns what it printed; empty when it could not run.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return pclose(pipe) == 0 ? out : std::string();
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("rfidfiles_" + std::to_string(getpid()) + "_" + name)).string();
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t count) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// The value of the outermost TLV (the 0x77 wrapper of EF.SOD).
Bytes Unwrapped(const Bytes& bytes) {
  size_t at = 1;
  size_t length = bytes.at(at++);
  if (length & 0x80) {
    const size_t n = length & 0x7F;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | bytes.at(at++);
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// What `openssl cms -cmsout -print` shows of a SignedData.
struct PrintedSignedData {
  std::string outerContentType;
  int version = -1;
  std::vector<std::string> digestAlgorithms;
  std::string contentType;
  Bytes content;
  size_t certificates = 0;
  size_t signers = 0;
  std::vector<std::string> signerDigests;
  std::vector<Bytes> messageDigests;
};

std::string OidInParentheses(const std::string& line) {
  const size_t open = line.rfind('('), close = line.rfind(')');
  return open != std::string::npos && close != std::string::npos && close > open ? line.substr(open + 1, close - open - 1)
                                                                                   : std::string();
}

// The bytes of one hex-dump line "0000 - 30 81 9a ...-06 09   0...".
bool HexLine(const std::string& line, Bytes& out) {
  const size_t dash = line.find(" - ");
  if (dash == std::string::npos || dash < 4) return false;
  for (size_t i = dash - 4; i < dash; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  std::string hex = line.substr(dash + 3);
  hex = hex.substr(0, hex.find("   "));
  for (char& c : hex)
    if (c == '-') c = ' ';
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return true;
}

PrintedSignedData PrintSignedData(const std::string& cmsPath) {
  PrintedSignedData p;
  std::istringstream lines(Output("openssl cms -cmsout -print -inform DER -in '" + cmsPath + "' 2>/dev/null"));
  enum { kNone, kDigests, kContent, kSigners, kMessageDigest } state = kNone;
  bool inSignedData = false, afterMessageDigest = false;
  std::string line;
  while (std::getline(lines, line)) {
    const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    Bytes bytes;
    if ((state == kContent || state == kMessageDigest) && HexLine(line, bytes)) {
      Bytes& target = state == kContent ? p.content : p.messageDigests.back();
      target.insert(target.end(), bytes.begin(), bytes.end());
      continue;
    }
    if (state == kMessageDigest) state = kSigners;
    if (!inSignedData && trimmed.rfind("contentType:", 0) == 0) p.outerContentType = OidInParentheses(trimmed);
    if (trimmed.rfind("d.signedData:", 0) == 0) inSignedData = true;
    if (!inSignedData) continue;
    if (state == kNone && p.version < 0 && trimmed.rfind("version: ", 0) == 0) p.version = std::stoi(trimmed.substr(9));
    if (trimmed.rfind("digestAlgorithms:", 0) == 0) state = kDigests;
    if (state == kDigests && trimmed.rfind("algorithm: ", 0) == 0) p.digestAlgorithms.push_back(OidInParentheses(trimmed));
    if (trimmed.rfind("eContentType:", 0) == 0) p.contentType = OidInParentheses(trimmed);
    if (trimmed.rfind("eContent:", 0) == 0) state = kContent;
    if (trimmed.rfind("certificates:", 0) == 0) state = kNone;
    if (trimmed.rfind("d.certificate:", 0) == 0) ++p.certificates;
    if (trimmed.rfind("signerInfos:", 0) == 0) state = kSigners;
    if (state == kSigners && trimmed.rfind("version: ", 0) == 0) ++p.signers;
    if (state == kSigners && trimmed.rfind("digestAlgorithm:", 0) == 0) p.signerDigests.emplace_back();
    if (state == kSigners && trimmed.rfind("algorithm: ", 0) == 0 && !p.signerDigests.empty() &&
        p.signerDigests.back().empty())
      p.signerDigests.back() = OidInParentheses(trimmed);
    if (state == kSigners && trimmed.rfind("object: messageDigest", 0) == 0) afterMessageDigest = true;
    if (state == kSigners && afterMessageDigest && trimmed.rfind("OCTET STRING:", 0) == 0) {
      p.messageDigests.emplace_back();
      afterMessageDigest = false;
      state = kMessageDigest;
    }
  }
  return p;
}

}  // namespace

TEST(SecurityObjectTest, ParsedSignedDataAgreesWithOpenssl) {
  // `openssl cms -cmsout -print` on the same bytes, and `openssl dgst` over
  // the encapsulated content for the digest that the message-digest check
  // compares with the signed attribute.
  if (Output("openssl version").empty()) GTEST_SKIP() << "openssl is not installed";
  struct Case {
    const char* file;
    bool wrapped;
    uint32_t type;
    bool digestMatches;
  };
  const Case cases[] = {{"SOD_good.bin", true, 21, true},
                        {"SOD_lds_v1_0107.bin", true, 21, true},
                        {"SOD_no_certificates.bin", true, 21, true},
                        {"SOD_wrong_digest.bin", true, 21, false},
                        {"CardSecurity_pti.bin", false, 201, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = ReadChipFile(c.file);
    ASSERT_FALSE(file.empty());
    const Bytes cms = c.wrapped ? Unwrapped(file) : file;
    const std::string cmsPath = TempPath("sd.cms"), contentPath = TempPath("sd.content");
    WriteFile(cmsPath, cms.data(), cms.size());
    const PrintedSignedData printed = PrintSignedData(cmsPath);
    ASSERT_GE(printed.version, 0) << "openssl printed no SignedData";

    FileFixture f(c.type, c.type == 21 ? 1 : 0);
    f.Parse(file);
    const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
    ASSERT_NE(sd, nullptr);
    ASSERT_NE(sd->version, nullptr);
    EXPECT_EQ(int(sd->version->GetInt32()), printed.version);
    std::vector<std::string> digests;
    for (const auto& a : sd->digestAlgorithms) digests.emplace_back(a && a->algorithm ? a->algorithm : "");
    EXPECT_EQ(digests, printed.digestAlgorithms);
    ASSERT_NE(sd->contentType, nullptr);
    ASSERT_NE(sd->contentType->OidText(), nullptr);
    EXPECT_EQ(std::string(sd->contentType->OidText()), printed.outerContentType);
    const ASN_DER_Value* contentType =
        sd->ldsSecurityObject ? sd->ldsSecurityObject->contentType.get() : sd->recordedContentType.get();
    ASSERT_NE(contentType, nullptr);
    ASSERT_NE(contentType->OidText(), nullptr);
    EXPECT_EQ(std::string(contentType->OidText()), printed.contentType);
    ASSERT_NE(sd->encapContent, nullptr);
    EXPECT_EQ(Bytes(sd->encapContent, sd->encapContent + sd->encapContentLength), printed.content);
    EXPECT_EQ(sd->certificates.size(), printed.certificates);
    ASSERT_NE(sd->signerInfos, nullptr);
    ASSERT_EQ(sd->signerInfos->signerInfos.size(), printed.signers);
    ASSERT_EQ(printed.messageDigests.size(), printed.signers);
    for (size_t i = 0; i < printed.signers; ++i) {
      const TASN_SignerInfo& signer = *sd->signerInfos->signerInfos[i];
      ASSERT_NE(signer.digestAlgorithm, nullptr);
      EXPECT_EQ(std::string(signer.digestAlgorithm->algorithm), printed.signerDigests.at(i));
      // The digest openssl computes over the content the parser holds.
      WriteFile(contentPath, sd->encapContent, sd->encapContentLength);
      const std::string dgst = Output("openssl dgst -sha256 -binary '" + contentPath + "'");
      ASSERT_EQ(dgst.size(), 32u);
      const Bytes computed(dgst.begin(), dgst.end());
      EXPECT_EQ(computed == printed.messageDigests[i], c.digestMatches);
      const std::vector<uint32_t> codes(signer.notifications, signer.notifications + signer.notificationCount);
      EXPECT_EQ(Has(codes, 0x9000010Fu), !c.digestMatches);
    }
    std::filesystem::remove(cmsPath);
    std::filesystem::remove(contentPath);
  }
}

TEST(SecurityObjectTest, VersionOneWithoutCertificates) {
  // The signed object without certificates with its SignedData version
  // changed from 3 to 1 (the signature covers only the signed attributes).
  Bytes bytes = ReadChipFile("SOD_no_certificates.bin");
  const Bytes version3 = {0x02, 0x01, 0x03};
  const auto at = std::search(bytes.begin(), bytes.end(), version3.begin(), version3.end());
  ASSERT_NE(at, bytes.end());
  at[2] = 0x01;
  FileFixture f(21, 1);
  f.Parse(bytes);
  const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->version->GetInt32(), 1u);
  ASSERT_EQ(sd->signerInfos->signerInfos.size(), 1u);
  const auto findings = f.Findings();
  EXPECT_TRUE(Has(findings, 0x90000101u));
  EXPECT_TRUE(Has(findings, 0x900001B0u));
  EXPECT_TRUE(f.Errors().empty());
}

// A signed list's signer has its signingTime checked for its coding: the
// master list signed by the test PKI, as signed and with its signing time's
// characters changed in place (the checks do not verify the signature).
TEST(SecurityObjectTest, SigningTimeCodingOfASignedList) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/masterlist.der", std::ios::binary);
  const Bytes list(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(list.empty());
  // signingTime OID, SET of one UTCTime of 13 characters.
  const Bytes attribute =
      Cat({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05}), {0x31, 0x0F, 0x17, 0x0D}});
  const auto at = std::search(list.begin(), list.end(), attribute.begin(), attribute.end());
  ASSERT_NE(at, list.end());
  const size_t time = static_cast<size_t>(at - list.begin()) + attribute.size();
  ASSERT_EQ(list.at(time + 12), 'Z');
  const struct Case {
    const char* what;
    const char* time;  // nullptr: as signed
    bool finding;
  } cases[] = {
      {"the UTCTime as signed", nullptr, false},
      {"another well-coded UTCTime", "991231235959Z", false},
      {"second 60", "261218031760Z", true},
      {"month 13", "261318031736Z", true},
      {"day 0", "261200031736Z", true},
      {"a fraction of a minute for its seconds", "2612180317.5Z", true},
      {"a letter among its digits", "2612180317x6Z", true},
  };
  for (const Case& c : cases) {
    Bytes bytes = list;
    if (c.time != nullptr) std::memcpy(&bytes[time], c.time, 13);
    FileFixture f(601, 0);
    f.Parse(bytes);
    const auto* sd = static_cast<const TASN_SignedData*>(ParsedOf(f.file));
    ASSERT_NE(sd, nullptr) << c.what;
    ASSERT_NE(sd->masterList, nullptr) << c.what;
    const auto findings = f.Findings();
    EXPECT_FALSE(Has(findings, 0x9000011Bu)) << c.what;
    EXPECT_FALSE(Has(findings, 0x9000011Cu)) << c.what;
    EXPECT_EQ(Has(findings, 0x9000011Du), c.finding) << c.what;
  }
}
