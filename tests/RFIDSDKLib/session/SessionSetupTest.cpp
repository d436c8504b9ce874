// Terminal type with the rights of a terminal certificate, procedure type and
// access key of a step-by-step session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_session_access.h"
#include "RFIDSDKLib/session/rfid_session_setup.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes T(uint32_t tag, const Bytes& value) {
  Bytes out;
  if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(tag));
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A terminal certificate with the role OID and the relative authorization.
Bytes Certificate(const std::string& roleOid, const Bytes& authorization) {
  const Bytes body = pkitest::Cat(
      {T(0x5F29, {0x00}), T(0x42, Str("UTDVCA00001")),
       T(0x7F49, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.2.2.2.2.3"), T(0x86, Bytes(65, 0x04))})),
       T(0x5F20, Str("UTTERM00001")), T(0x7F4C, pkitest::Cat({pkitest::Oid(roleOid), T(0x53, authorization)})),
       T(0x5F25, {2, 6, 0, 1, 0, 1}), T(0x5F24, {3, 6, 1, 2, 3, 1})});
  Bytes cert = T(0x7F4E, body);
  const Bytes sig = T(0x5F37, Bytes(64, 0x55));
  cert.insert(cert.end(), sig.begin(), sig.end());
  Bytes outer{0x7F, 0x21, 0x82, static_cast<uint8_t>(cert.size() >> 8), static_cast<uint8_t>(cert.size())};
  outer.insert(outer.end(), cert.begin(), cert.end());
  return outer;
}

constexpr const char* kIS = "0.4.0.127.0.7.3.1.2.1";
constexpr const char* kAT = "0.4.0.127.0.7.3.1.2.2";
constexpr const char* kST = "0.4.0.127.0.7.3.1.2.3";

struct Record {
  TRFID_Session_Access r{};
  Record() {
    r.Clear();
    r.SessionFlags = RFIDSession_Open;
  }
  ~Record() { r.Clear(); }
};

TRFIDTerminalTypeRequest Request(uint32_t type, const Bytes* cert = nullptr) {
  TRFIDTerminalTypeRequest request{};
  request.TermType = type;
  if (cert != nullptr) {
    request.Certificate = cert->data();
    request.CertificateLength = static_cast<uint32_t>(cert->size());
  }
  return request;
}

TEST(SessionSetup, TerminalRightsFromTheCertificateChat) {
  struct Case {
    const char* name;
    const char* oid;
    Bytes authorization;
    uint32_t termType, authReq, authReq2;
  } cases[] = {
      {"IS reads DG3 and DG4", kIS, {0x03}, 1, 0x03, 0},
      {"IS reads DG4 only", kIS, {0x02}, 1, 0x02, 0},
      // AT: bit 4 (CAN allowed) -> AuthReq2 0x08; bits 8 and 9 -> read DG1, DG2;
      // bit 37 -> write DG17 (AuthReq bit 21).
      {"AT with CAN allowed", kAT, {0x20, 0x00, 0x00, 0x03, 0x10}, 2, 0x00200003, 0x08},
      {"AT reads DG21", kAT, {0x00, 0x10, 0x00, 0x00, 0x00}, 2, 0x00100000, 0},
      {"AT bit 0 is AuthReq2 bit 7", kAT, {0x00, 0x00, 0x00, 0x00, 0x01}, 2, 0, 0x80},
      {"ST bits swapped", kST, {0x01}, 3, 0x02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record held;
    const Bytes cert = Certificate(c.oid, c.authorization);
    TRFIDTerminalTypeRequest request = Request(99, &cert);
    const uint32_t rc = Session_SetTerminalType(held.r, &request);
    EXPECT_EQ(request.TermType, c.termType);
    EXPECT_EQ(request.AuthReq, c.authReq);
    EXPECT_EQ(request.AuthReq2, c.authReq2);
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(held.r.Session_terminal.TermType, c.termType);
    EXPECT_EQ(held.r.Session_terminal.AuthReq2, c.authReq2);
    EXPECT_EQ(held.r.Session_terminal.Certificate.Length, cert.size()) << "an owned copy";
    const uint8_t* certificate = held.r.Session_terminal.Certificate.Data;  // a packed field
    EXPECT_NE(certificate, cert.data());
    EXPECT_TRUE(held.r.SessionFlags & RFIDSession_TerminalSet);
  }
}

TEST(SessionSetup, TerminalTypeStatesAndRefusals) {
  {
    Record held;
    EXPECT_EQ(Session_SetTerminalType(held.r, nullptr), RFID_Error_InvalidParameter);
    EXPECT_EQ(held.r.Status, RFID_Error_InvalidParameter);
  }
  {
    Record held;
    const Bytes broken{0x7F, 0x21, 0x03, 0x01, 0x02, 0x03};
    TRFIDTerminalTypeRequest request = Request(1, &broken);
    EXPECT_EQ(Session_SetTerminalType(held.r, &request), RFID_Error_Session_TerminalType_BadCertificate);
    EXPECT_FALSE(held.r.SessionFlags & RFIDSession_TerminalSet);
  }
  {
    Record held;
    TRFIDTerminalTypeRequest request = Request(7);
    EXPECT_EQ(Session_SetTerminalType(held.r, &request), RFID_Error_Session_TerminalType_Unknown);
    EXPECT_FALSE(held.r.SessionFlags & RFIDSession_TerminalSet);
  }
  {
    Record held;
    TRFIDTerminalTypeRequest request = Request(1);
    EXPECT_EQ(Session_SetTerminalType(held.r, &request), 1u);
    request.TermType = 2;
    EXPECT_EQ(Session_SetTerminalType(held.r, &request), RFID_Error_AlreadyDone) << "a second time answers 2";
    EXPECT_EQ(held.r.Session_terminal.TermType, 1u);
  }
  {
    Record held;
    held.r.SessionFlags = 0;  // not open: the derived values only
    const Bytes cert = Certificate(kIS, {0x01});
    TRFIDTerminalTypeRequest request = Request(0, &cert);
    EXPECT_EQ(Session_SetTerminalType(held.r, &request), 1u);
    EXPECT_EQ(request.TermType, 1u);
    EXPECT_EQ(request.AuthReq, 1u);
    EXPECT_EQ(held.r.SessionFlags, 0);
    const uint8_t* certificate = held.r.Session_terminal.Certificate.Data;  // a packed field
    EXPECT_EQ(certificate, nullptr);
  }
}

TEST(SessionSetup, TerminalCertificateFromAFileTakesPrecedence) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("term-" + std::to_string(::getpid()) + ".cvcert");
  const Bytes fromFile = Certificate(kAT, {0x00, 0x00, 0x00, 0x00, 0x10});
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fromFile.data()), static_cast<std::streamsize>(fromFile.size()));
  }
  const Bytes given = Certificate(kIS, {0x03});
  Record held;
  TRFIDTerminalTypeRequest request = Request(1, &given);
  const std::string text = path.string();
  request.CertificateFile = text.c_str();
  EXPECT_EQ(Session_SetTerminalType(held.r, &request), 1u);
  EXPECT_EQ(held.r.Session_terminal.TermType, 2u);
  EXPECT_EQ(held.r.Session_terminal.AuthReq2, 0x08u);
  const auto* certificateFile = held.r.Session_terminal.CertificateFile;  // a packed field
  ASSERT_NE(certificateFile, nullptr);
  EXPECT_STREQ(held.r.Session_terminal.CertificateFile, text.c_str());
  std::filesystem::remove(path);

  Record missing;
  request.CertificateFile = "/nonexistent/terminal.cvcert";
  request.TermType = 3;
  EXPECT_EQ(Session_SetTerminalType(missing.r, &request), 1u) << "an unreadable file leaves the request as given";
  EXPECT_EQ(missing.r.Session_terminal.TermType, 3u);
}

TEST(SessionSetup, ProcedureTypeByTerminal) {
  struct Case {
    uint32_t terminal, type, expected;
  } cases[] = {
      {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 0, RFID_Error_Session_ProcedureType_Unsupported},
      {2, 3, 1}, {2, 1, RFID_Error_Session_ProcedureType_Unsupported},
      {3, 3, 1}, {3, 2, RFID_Error_Session_ProcedureType_Unsupported},
      {4, 0, 1}, {4, 3, RFID_Error_Session_ProcedureType_Unsupported},
      {1, 4, RFID_Error_Session_ProcedureType_Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal << "/" << c.type);
    Record held;
    held.r.SessionFlags |= RFIDSession_TerminalSet;
    held.r.Session_terminal.TermType = c.terminal;
    held.r.Session_procedure = 77;
    EXPECT_EQ(Session_SetProcedureType(held.r, c.type), c.expected);
    EXPECT_EQ(held.r.Status, c.expected);
    EXPECT_EQ(held.r.Session_procedure, c.expected == 1 ? c.type : 77u);
    EXPECT_EQ((held.r.SessionFlags & RFIDSession_ProcedureSet) != 0, c.expected == 1);
  }
}

TEST(SessionSetup, SetUpPreconditions) {
  Record held;
  EXPECT_EQ(Session_SetProcedureType(held.r, 1), RFID_Error_Session_TerminalType_NotSet);
  held.r.SessionFlags |= RFIDSession_TerminalSet;
  held.r.Session_terminal.TermType = 1;
  held.r.CardProperties.RFID_Type = 1;  // a MIFARE-only card
  held.r.CardProperties.Support_4 = 0;
  EXPECT_EQ(Session_SetProcedureType(held.r, 1), RFID_Error_NotAvailable);
  held.r.CardProperties.Support_4 = 1;
  const std::string mrz(30, 'A');
  TRFIDAccessKeyRequest key{1, 1, 0, 0, 30, reinterpret_cast<const uint8_t*>(mrz.data())};
  EXPECT_EQ(Session_SetAccessKey(held.r, &key), RFID_Error_Session_ProcedureType_NotSet);
  held.r.SessionFlags = RFIDSession_ReadingCardAccess;  // during the opening nothing is checked
  EXPECT_EQ(Session_SetAccessKey(held.r, &key), 1u);
}

TEST(SessionSetup, AccessKeyRules) {
  struct Case {
    const char* name;
    uint32_t terminal, authReq2, accessType, keyType, length, expected;
  } cases[] = {
      {"BAC MRZ 30", 1, 0, 1, 1, 30, 1},
      {"BAC MRZ 88", 1, 0, 1, 1, 88, 1},
      {"BAC MRZ 44", 1, 0, 1, 1, 44, RFID_Error_Session_AccessKey_IncorrectData},
      {"BAC MRZ empty", 1, 0, 1, 1, 0, RFID_Error_Session_AccessKey_IncorrectData},
      {"BAC CAN", 1, 0, 1, 2, 6, RFID_Error_Session_AccessKey_IncorrectSMType},
      {"BAC derived MRZ", 1, 0, 1, 7, 16, 1},
      {"unknown key type", 1, 0, 1, 8, 6, RFID_Error_Session_AccessKey_UnknownType},
      {"PACE MRZ from AT", 2, 0, 2, 1, 30, RFID_Error_Session_AccessKey_IncorrectSMType},
      {"PACE CAN from AT without right", 2, 0, 2, 2, 6, RFID_Error_Session_AccessKey_Restricted},
      {"PACE CAN from AT with right", 2, 0x08, 2, 2, 6, 1},
      {"PACE CAN from IS", 1, 0, 2, 2, 6, 1},
      {"PACE PIN from IS", 1, 0, 2, 3, 6, RFID_Error_Session_AccessKey_Restricted},
      {"PACE PIN from AT", 2, 0, 2, 3, 6, 1},
      {"PACE PUK from AT", 2, 0, 2, 4, 10, RFID_Error_Session_AccessKey_Restricted},
      {"PACE PUK from ST", 3, 0, 2, 4, 10, 1},
      {"PACE eSign PIN from IS", 1, 0, 2, 5, 6, RFID_Error_Session_AccessKey_Restricted},
      {"other access type MRZ", 1, 0, 3, 1, 30, RFID_Error_Session_AccessKey_UnsupportedSMType},
      {"other access type eSign from AT", 2, 0, 3, 5, 6, RFID_Error_Session_AccessKey_Restricted},
      {"other access type eSign from ST", 3, 0, 3, 5, 6, 1},
  };
  const std::string bytes(90, '7');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record held;
    held.r.SessionFlags |= RFIDSession_TerminalSet | RFIDSession_ProcedureSet;
    held.r.Session_terminal.TermType = c.terminal;
    held.r.Session_terminal.AuthReq2 = c.authReq2;
    // The third word: full MRZ matching, or the PIN's reference for an eSign PIN.
    TRFIDAccessKeyRequest request{c.accessType, c.keyType, 2, 0, c.length,
                                  reinterpret_cast<const uint8_t*>(bytes.data())};
    EXPECT_EQ(Session_SetAccessKey(held.r, &request), c.expected);
    EXPECT_EQ(held.r.Status, c.expected);
    const bool eSign = c.keyType == 5;
    const TRFIDAccessKey& stored = eSign ? held.r.Session_eSignPIN : held.r.Session_key;
    const uint8_t flag = eSign ? RFIDSession_eSignPINSet : RFIDSession_AccessKeySet;
    if (c.expected == 1) {
      EXPECT_EQ(stored.AccessKey.Length, c.length);
      EXPECT_EQ(stored.KeyType, c.keyType);
      EXPECT_EQ(stored.AccessType, c.accessType);
      EXPECT_EQ(stored.AccessKey.Data[c.length], 0) << "zero-terminated copy";
      EXPECT_TRUE(held.r.SessionFlags & flag);
      if (eSign)
        EXPECT_EQ(held.r.eSignPIN_Index, 2u) << "the eSign PIN's reference on the chip";
      else
        EXPECT_EQ(held.r.CheckFullKeyMatching, 1u);
    } else {
      const uint8_t* key = stored.AccessKey.Data;  // a packed field
      EXPECT_EQ(key, nullptr) << "nothing stored on a refusal";
      EXPECT_FALSE(held.r.SessionFlags & flag);
    }
  }
}

TEST(SessionSetup, NullAccessKeyIsNotStoredAsStatus) {
  Record held;
  held.r.Status = 1;
  EXPECT_EQ(Session_SetAccessKey(held.r, nullptr), RFID_Error_InvalidParameter);
  EXPECT_EQ(held.r.Status, 1u);
}

}  // namespace
