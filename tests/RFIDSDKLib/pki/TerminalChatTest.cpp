// The terminal's CHAT: exact encodings of the documented cases, and every
// right of every terminal type decoded by libeac (OpenPACE) as the role and
// the right BSI TR-03110 gives that bit.
#include <eac/cv_cert.h>
#include <eac/eac.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>

#include <string>
#include <vector>

#include "RFIDSDKLib/pki/terminal_chat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Calls the encoder twice: with a null buffer it reports the needed length, with a buffer of that
// size it writes the bytes. The checks are EXPECTs, so a failed call still returns a vector and
// the caller's comparison shows the mismatch.
Bytes Build(uint32_t type, uint32_t rights, uint8_t special) {
  const TerminalRights r{type, rights, special};
  uint32_t length = 0;
  EXPECT_TRUE(BuildTerminalCHAT(r, nullptr, &length));
  Bytes out(length);
  uint32_t again = length;
  EXPECT_TRUE(BuildTerminalCHAT(r, out.data(), &again));
  EXPECT_EQ(again, length);
  return out;
}

// libeac's printed form of the template: the role line, then one line per
// granted right.
std::string Decode(const Bytes& der) {
  // d2i moves the pointer it is given past the bytes it read, so it gets this copy.
  const unsigned char* p = der.data();
  CVC_CHAT* chat = d2i_CVC_CHAT(nullptr, &p, static_cast<long>(der.size()));
  if (chat == nullptr) return "<not decoded>";
  BIO* bio = BIO_new(BIO_s_mem());
  cvc_chat_print(bio, chat, 0);
  BUF_MEM* mem = nullptr;
  BIO_get_mem_ptr(bio, &mem);
  // mem points into the BIO's own buffer, which need not be null-terminated: the text is copied by
  // length, and before BIO_free releases it.
  std::string text(mem->data, mem->length);
  BIO_free(bio);
  CVC_CHAT_free(chat);
  return text;
}

// Splits the printed template into lines, strips leading spaces and drops blank lines, so libeac's
// indentation does not affect the comparisons. A last line without a newline runs to the end of
// the text.
std::vector<std::string> ChatLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) out.push_back(line.substr(first));
    start = end + 1;
  }
  return out;
}

TEST(TerminalChat, DocumentedEncodings) {
  // Type 1 with rights 3: 3 bytes of tag 7F4C and length, 11 bytes of OID, then 53 01 03 with both
  // read rights. The length 0E is 11 + 3 = 14, and the whole is 17 bytes.
  EXPECT_EQ(Build(1, 3, 0), (Bytes{0x7F, 0x4C, 0x0E, 0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x01, 0x02, 0x01,
                                   0x53, 0x01, 0x03}));
  // The rights value takes five bytes here, so the total is 3 + 11 + 7 = 21. Special bit 7 comes
  // out as bit 0 of the last byte, rights bit 0 as bit 0 of the byte before it.
  const Bytes at = Build(2, 0x1, 0x80);
  ASSERT_EQ(at.size(), 21u);
  EXPECT_EQ(Bytes(at.end() - 7, at.end()), (Bytes{0x53, 0x05, 0x00, 0x00, 0x00, 0x01, 0x01}));
  const Bytes none = Build(2, 0, 0);
  EXPECT_EQ(Bytes(none.end() - 5, none.end()), Bytes(5, 0));
  // Index 13 is the last byte of the OID: 3 header bytes, 2 for the OID's tag and length, then 9
  // content bytes at 5 to 13.
  EXPECT_EQ(none[13], 0x02);  // the authentication terminal's OID
  const Bytes st = Build(3, 1, 0xFF);
  EXPECT_EQ(Bytes(st.end() - 3, st.end()), (Bytes{0x53, 0x01, 0x02})) << "special functions ignored";
  // Rights bits 26-31 are not used.
  EXPECT_EQ(Build(2, 0xFC000000u, 0), none);
}

TEST(TerminalChat, LengthAndBufferRules) {
  const TerminalRights is{1, 3, 0};
  uint32_t length = 0;
  ASSERT_TRUE(BuildTerminalCHAT(is, nullptr, &length));
  EXPECT_EQ(length, 17u);
  // One byte less than needed. The call still returns true, so a caller must compare the returned
  // length with the one it gave.
  Bytes shortBuffer(16, 0xEE);
  uint32_t given = 16;
  EXPECT_TRUE(BuildTerminalCHAT(is, shortBuffer.data(), &given));
  EXPECT_EQ(given, 17u);
  EXPECT_EQ(shortBuffer, Bytes(16, 0xEE)) << "a short buffer stays untouched";
  const TerminalRights unknown{4, 3, 0};
  // 99 is a marker: an unknown terminal type must fail without changing the length or the buffer.
  uint32_t kept = 99;
  Bytes buffer(32, 0xEE);
  EXPECT_FALSE(BuildTerminalCHAT(unknown, buffer.data(), &kept));
  EXPECT_EQ(kept, 99u);
  EXPECT_EQ(buffer, Bytes(32, 0xEE));
  EXPECT_FALSE(BuildTerminalCHAT(TerminalRights{0, 0, 0}, nullptr, &kept));
  EXPECT_FALSE(BuildTerminalCHAT(is, nullptr, nullptr));
}

TEST(TerminalChat, EveryRightAsLibeacReadsIt) {
  // Registers the EAC object identifiers with OpenSSL; the printer needs them to tell the terminal
  // type from the OID.
  EAC_init();
  struct Case {
    uint32_t type, rights;
    uint8_t special;
    std::vector<std::string> lines;
  } cases[] = {
      {1, 0, 0, {"Inspection system", "Terminal certificate"}},
      {1, 1, 0, {"Inspection system", "Read fingerprint", "Terminal certificate"}},
      {1, 2, 0, {"Inspection system", "Read iris", "Terminal certificate"}},
      {1, 3, 0, {"Inspection system", "Read fingerprint", "Read iris", "Terminal certificate"}},
      {2, 0, 0, {"Authentication terminal", "Terminal certificate"}},
      {3, 0, 0xFF, {"Signature terminal", "Terminal certificate"}},
      {3, 1, 0, {"Signature terminal", "Generate qualified electronic signature", "Terminal certificate"}},
      {3, 2, 0, {"Signature terminal", "Generate electronic signature", "Terminal certificate"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChatLines(Decode(Build(c.type, c.rights, c.special))), c.lines) << c.type << "/" << c.rights;

  // Authentication terminal: each rights and special bit alone gives exactly
  // one right line, the one TR-03110 assigns to it.
  const char* const readNames[] = {"Read DG 1", "Read DG 2", "Read DG 3", "Read DG 4", "Read DG 5", "Read DG 6",
                                   "Read DG 7", "Read DG 8", "Read DG 9", "Read DG 10", "Read DG 11", "Read DG 12",
                                   "Read DG 13", "Read DG 14", "Read DG 15", "Read DG 16", "Read DG 17",
                                   "Read DG 18", "Read DG 19", "Read DG 20", "Read DG 21"};
  const char* const writeNames[] = {"Write DG 17", "Write DG 18", "Write DG 19", "Write DG 20", "Write DG 21"};
  const char* const specialNames[] = {"Install Qualified Certificate", "Install Certificate", "PIN Management",
                                      "CAN allowed", "Privileged Terminal", "Restricted Identification",
                                      "Community ID Verification", "Age Verification"};
  // The ASSERT leaves this lambda alone, so a wrong bit is reported and the loops go on with the
  // next one. Three lines mean the role, one right and the certificate role.
  auto expectOne = [](const Bytes& der, const std::string& right, const std::string& what) {
    const std::vector<std::string> lines = ChatLines(Decode(der));
    ASSERT_EQ(lines.size(), 3u) << what << "\n" << Decode(der);
    EXPECT_EQ(lines[0], "Authentication terminal") << what;
    EXPECT_EQ(lines[2], "Terminal certificate") << what << ": the role bits stay 00";
    EXPECT_EQ(lines[1].substr(0, right.size()), right) << what;
    // "Read DG 1" must not match "Read DG 1x".
    if (lines[1].size() > right.size()) EXPECT_EQ(lines[1][right.size()], ' ') << what << ": " << lines[1];
  };
  for (int bit = 0; bit < 21; ++bit) expectOne(Build(2, 1u << bit, 0), readNames[bit], "rights bit " + std::to_string(bit));
  // Write rights follow directly on the 21 read bits: bit 21 is Write DG 17 and bit 25 is Write DG
  // 21.
  for (int bit = 0; bit < 5; ++bit)
    expectOne(Build(2, 1u << (21 + bit), 0), writeNames[bit], "rights bit " + std::to_string(21 + bit));
  for (int bit = 0; bit < 8; ++bit)
    expectOne(Build(2, 0, static_cast<uint8_t>(1u << bit)), specialNames[bit], "special bit " + std::to_string(bit));
}

}  // namespace
