// Terminal authentication version 2 between PACE and chip authentication,
// accepted by libeac's chip side with the ECDSA and RSA chains that
// cvc-create made, and the edge cases of the procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/scenario_step.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

using rfidtest::kCard;
using rfidtest::kCan;
// Used both for the key the emulator sets up and for the info handed to the reader side; the two
// have to agree.
const char kCaOid[] = "0.4.0.127.0.7.2.2.3.2.2";

// A file that cannot be opened gives an empty result, not an error, so a wrong name shows only in
// a later step.
Bytes ReadCvFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Holds the bytes, the tree and the set of kind 14 together. The access-control options point into
// the set, so such an object must live as long as the options are in use.
struct TaInfos {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  explicit TaInfos(std::initializer_list<Bytes> infos) {
    der = pkitest::Set(infos);
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    set.Init(14, holder.tree, false);
  }
};

// Wraps the chip's raw point for the reader side: a zero byte for no unused bits goes before it in
// the bit string, and the curve is given by its standard number.
Bytes TaCaPublicKey(const Bytes& point, int parameterId) {
  using namespace pkitest;
  Bytes bits{0x00};
  bits.insert(bits.end(), point.begin(), point.end());
  return Seq({Oid("0.4.0.127.0.7.2.2.1.2"),
              Seq({Seq({Oid("0.4.0.127.0.7.1.2"), Int(static_cast<uint8_t>(parameterId))}), Tlv(0x03, bits)})});
}

// Runs the real procedures against an emulated chip. A command goes from a procedure through
// channel_ and the simulated reader to card_, whose responder hands it to chip_ and returns the
// answer. The three records hold PACE, chip authentication (CA) and terminal authentication (TA)
// in one session, and TA takes its inputs from the results of the other two.
class TerminalAuthentication : public ::testing::Test {
 protected:
  TerminalAuthentication() : reader_(card_), chip_(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()) {
    // The session gets plain pointers to members of this fixture, which live as long as it does.
    session_.connectedChannel = &channel_;
    session_.eacStore = &store_;
    session_.applications.resize(1);
    session_.applications[0].Type = 1;
    session_.currentApplication = 0;
    // Tests can put another responder in its place to script the answers, as the version 1 test
    // does.
    card_.SetResponder([this](const Bytes& c) { return chip_.Process(c); });
    // The procedure argument is null and never used; it only tells the template which class to
    // create. The record pointer stays valid when the vector grows or gets a new first element,
    // because the vector moves the owning pointer and not the record.
    auto add = [&](uint32_t type, auto* procedure, RFIDAccessControlInfo*& record) {
      auto r = std::make_unique<RFIDAccessControlInfo>();
      r->Type = type;
      record = r.get();
      using P = std::remove_pointer_t<decltype(procedure)>;
      r->Procedure = new P(r.get(), &session_);
      session_.accessControls.push_back(std::move(r));
    };
    add(2, static_cast<TRFID_AccessControl_PACE*>(nullptr), paceRecord_);
    add(3, static_cast<TRFID_AccessControl_CA*>(nullptr), caRecord_);
    add(4, static_cast<TRFID_AccessControl_TA*>(nullptr), taRecord_);
  }

  // Prepares both sides for one chain: the chip with its passwords, CA key and trust anchor, the
  // reader with certificates and options. The car text goes both into the chip's PACE references
  // and into the TA option; terminal is the common stem of the certificate and key files.
  void Setup(const char* trustAnchor, const char* car, const char* terminal) {
    chipemu::PaceSetup setup;
    // Password 1 is the text from the machine-readable zone and 2 is the card access number, so
    // tests can run PACE with either.
    setup.passwords = {{1, chipemu::kSpecimenKeyString}, {2, kCan}};
    setup.references = {car};
    chip_.EnablePace(setup);
    // The chip makes the key and returns its public point, which goes into the CA infos below. The
    // number 13 has to be the same in both places.
    const Bytes chipKey = chip_.Eac()->EnableChipAuthentication(kCaOid, 13);
    ASSERT_TRUE(chip_.Eac()->EnableTerminalAuthentication(ReadCvFile(trustAnchor)));
    // Store: the whole EC and RSA PKI; the terminal's key with its certificate.
    for (const char* stem : {"cvca_ec", "cvca_ec_link", "dv_ec", "cvca_rsa", "dv_rsa"}) {
      auto c = std::make_unique<TCVCertificate>();
      const Bytes b = ReadCvFile(std::string(stem) + ".cvcert");
      // Certificates of the issuing side are stored without a private key; only the terminal's
      // certificate below comes with one.
      c->Parse(b.data(), b.size(), nullptr, 0);
      store_.Register(c, false);
    }
    auto is = std::make_unique<TCVCertificate>();
    const Bytes cert = ReadCvFile(std::string(terminal) + ".cvcert"),
                key = ReadCvFile(std::string(terminal) + ".pkcs8");
    is->Parse(cert.data(), cert.size(), key.data(), key.size());
    ASSERT_EQ(is->status, 1u);
    store_.Register(is, false);
    // Chains are built after the last certificate is in, since a chain can only link what the
    // store already holds.
    store_.BuildChains(false);

    paceInfos_ = std::make_unique<TaInfos>(std::initializer_list<Bytes>{
        pkitest::Seq({pkitest::Oid("0.4.0.127.0.7.2.2.4.2.2"), pkitest::Int(2), pkitest::Int(13)})});
    RFID_AccessControl_Option pace;
    // The option points into the parsed set, which is why that set is kept in a member and not in
    // a local.
    pace.PACEInfo = paceInfos_->set.paceInfos[0].get();
    paceRecord_->Options = {pace};
    caInfos_ = std::make_unique<TaInfos>(std::initializer_list<Bytes>{
        pkitest::Seq({pkitest::Oid(kCaOid), pkitest::Int(2)}), TaCaPublicKey(chipKey, 13)});
    RFID_AccessControl_Option ca;
    ca.CAInfo = caInfos_->set.chipAuthenticationInfos[0].get();
    ca.CAPublicKey = caInfos_->set.chipAuthenticationPublicKeyInfos[0].get();
    caRecord_->Options = {ca};
    // Version and CAR steer the procedure: version 2 with the CAR of the trust anchor. Some tests
    // change these two fields afterwards.
    RFID_AccessControl_Option ta;
    ta.Version = 2;
    ta.CAR = car;
    taRecord_->Options = {ta};
  }

  // The type and the password have to match: pptCAN with kCan, pptMRZ with the specimen zone. A
  // result of 1 is success, as in the other procedures.
  uint32_t RunPace(uint32_t type, const std::string& password) {
    RFIDAccessControlSelection selection{0, 1};
    RFIDAccessKey key{type, static_cast<uint32_t>(password.size()), password};
    const uint32_t rc = paceRecord_->Procedure->Perform(&selection, &key);
    return rc;
  }
  // These casts hold because the constructor made exactly these classes for the two records.
  TRFID_AccessControl_CA* Ca() { return static_cast<TRFID_AccessControl_CA*>(caRecord_->Procedure); }
  TRFID_AccessControl_TA* Ta() { return static_cast<TRFID_AccessControl_TA*>(taRecord_->Procedure); }

  struct Case {
    const char* anchor;
    const char* car;
    const char* terminal;
    size_t transfers;  // PSO:Verify Certificate commands
  };
  // Runs PACE, CA preparation, TA, CA and a protected file read in that order. The order matters:
  // TA signs over the chip's PACE key and the prepared CA key.
  void RunChain(const Case& c) {
    Setup(c.anchor, c.car, c.terminal);
    ASSERT_EQ(RunPace(pptCAN, kCan), 1u);
    // Perform is called directly here, and every test that runs PACE sets this status itself
    // before it goes on to CA.
    paceRecord_->Status = 1;
    // The 1 in the second field asks for preparation only: the ephemeral key pair is made, because
    // TA needs its compressed public key. The run with zeros further down completes CA with that
    // same key.
    RFIDCAParams prepare{0, 1, 0};
    ASSERT_EQ(Ca()->Perform(&prepare), 1u);
    // Remembers where the TA commands begin, so that those of PACE are not counted.
    const size_t before = card_.sent.size();
    RFIDTAParams params;
    ASSERT_EQ(Ta()->Perform(&params), 1u) << std::hex << (taRecord_->Notifications.empty() ? 0 : taRecord_->Notifications.back());
    EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);
    EXPECT_EQ(taRecord_->Status, 1u);
    size_t pso = 0;
    // Byte 1 is the instruction, which stays readable under secure messaging; 0x2A is the
    // certificate check.
    for (size_t i = before; i < card_.sent.size(); ++i) pso += card_.sent[i][1] == 0x2A ? 1 : 0;
    EXPECT_EQ(pso, c.transfers) << "the root CVCA is not sent";
    // Data to sign: ID_PICC (the chip's compressed PACE key) || r || Comp(CA key).
    auto* pace = static_cast<TRFID_AccessControl_PACE*>(paceRecord_->Procedure);
    // Together 72 bytes, and no auxiliary data in between. The two checks below look at the first
    // and last 32, which leaves the chip's 8 random bytes in the middle.
    ASSERT_EQ(taRecord_->Challenge.size(), 32u + 8 + 32);
    EXPECT_EQ(Bytes(taRecord_->Challenge.begin(), taRecord_->Challenge.begin() + 32), pace->chipCompressedKey);
    EXPECT_EQ(Bytes(taRecord_->Challenge.end() - 32, taRecord_->Challenge.end()), Ca()->compressedEphemeralPublicKey);
    EXPECT_EQ(taRecord_->HashValue.size(), 32u);
    // The signature scheme is written back to the option and follows the terminal's key: one OID
    // for the EC chain, another for the RSA chain.
    EXPECT_EQ(taRecord_->Options[0].Scheme, std::string(c.terminal) == "is_ec" ? "0.4.0.127.0.7.2.2.2.2.3"
                                                                               : "0.4.0.127.0.7.2.2.2.1.2");
    // Chip authentication with the prepared key; SM goes on.
    RFIDCAParams run{0, 0, 0};
    ASSERT_EQ(Ca()->Perform(&run), 1u);
    // The application identifier of the passport application; EF.COM, 01 1E, is read from it.
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    uint8_t sfi = 0, flag = 0;
    ASSERT_EQ(channel_.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
    Bytes out(4096);
    // The size goes in as the capacity, 4096, and comes back as the number of bytes read.
    uint32_t size = static_cast<uint32_t>(out.size());
    const uint8_t com[] = {0x01, 0x1E};
    ASSERT_EQ(channel_.ReadFile(com, 2, SelectKindFileId, 0, out.data(), &size), 1u);
    // Equal content shows that both sides hold the same session keys after CA; with different keys
    // the protected read could not give the plain file.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip_.Files().at(0x011E));
  }


  // Members are set up in this order: reader_ is made from card_ and channel_ takes the address of
  // session_, so each must come after the one it uses.
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TEACCertificateStore store_;
  TRFIDApduChannel channel_{kCard, &session_};
  chipemu::CardEmulator chip_;
  RFIDAccessControlInfo *paceRecord_ = nullptr, *caRecord_ = nullptr, *taRecord_ = nullptr;
  std::unique_ptr<TaInfos> paceInfos_, caInfos_;
};

TEST_F(TerminalAuthentication, PaceThenTaV2WithEcdsaThenCaAcceptedByLibeac) {
  // Three transfers: the link certificate, the document verifier and the terminal.
  RunChain({"cvca_ec.cvcert", "UTCVCAEC00001", "is_ec", 3});
}

TEST_F(TerminalAuthentication, PaceThenTaV2WithRsaThenCaAcceptedByLibeac) {
  // Two transfers, as this chain has no link certificate: the document verifier and the terminal.
  RunChain({"cvca_rsa.cvcert", "UTCVCARSA0001", "is_rsa", 2});
}

// A chip that identifies itself by the document number (PACE static
// binding) refuses the first signature; the procedure signs again with the
// document number as ID_PICC and the same challenge.
TEST_F(TerminalAuthentication, StaticBindingRetry) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  // The nine characters of the specimen's document number, L898902C3, and their check digit 6.
  chip_.Eac()->staticBindingIdPicc = Bytes{'L', '8', '9', '8', '9', '0', '2', 'C', '3', '6'};
  // PACE runs with the machine-readable zone here, since the document number for the second try
  // comes from there.
  ASSERT_EQ(RunPace(pptMRZ, chipemu::kSpecimenMrz), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  RFIDTAParams params;
  const size_t before = card_.sent.size();
  ASSERT_EQ(Ta()->Perform(&params), 1u);
  EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);
  // The caller's field was 0 and comes back as 1, so the caller can tell that the fallback was
  // used.
  EXPECT_EQ(params.StaticBinding, 1);
  EXPECT_EQ(taRecord_->Notifications.back(), ntfLDS_TA_PACEStaticBindingUsed);
  // ID_PICC now takes up the first 10 bytes instead of 32.
  EXPECT_EQ(std::string(taRecord_->Challenge.begin(), taRecord_->Challenge.begin() + 10), "L898902C36");
  size_t challenges = 0;
  // Instruction 0x84 asks for the chip's random bytes. A second request would replace them, and
  // the new signature would no longer be over the same challenge.
  for (size_t i = before; i < card_.sent.size(); ++i) challenges += card_.sent[i][1] == 0x84 ? 1 : 0;
  EXPECT_EQ(challenges, 1u) << "the retry keeps the challenge";
}

// After PACE with the CAN there is no document number to bind to: a refused
// signature ends the run, the CAN never stands in for ID_PICC, and static
// binding asked for from the start is not available.
TEST_F(TerminalAuthentication, NoStaticBindingWithoutDocumentNumber) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  chip_.Eac()->staticBindingIdPicc = Bytes{'L', '8', '9', '8', '9', '0', '2', 'C', '3', '6'};
  ASSERT_EQ(RunPace(pptCAN, kCan), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  RFIDTAParams params;
  const size_t before = card_.sent.size();
  // The chip's own refusal is passed on as the result, not a general TA error.
  EXPECT_EQ(Ta()->Perform(&params), RFID_LAYER6_EXT_AUTH_FAILURE);
  size_t signatures = 0;
  // Instruction 0x82 carries the signature; exactly one means that no second try was made.
  for (size_t i = before; i < card_.sent.size(); ++i) signatures += card_.sent[i][1] == 0x82 ? 1 : 0;
  EXPECT_EQ(signatures, 1u);
  EXPECT_EQ(params.StaticBinding, 0);
  const std::string can(kCan);
  // The search returns the end when the digits occur nowhere in the signed data.
  EXPECT_EQ(std::search(taRecord_->Challenge.begin(), taRecord_->Challenge.end(), can.begin(), can.end()),
            taRecord_->Challenge.end());
  RFIDTAParams bound;
  bound.StaticBinding = 1;
  EXPECT_EQ(Ta()->Perform(&bound), RFID_Error_NotAvailable);
}

// Version 1 after BAC: ID_PICC is the document number; the data to sign is
// ID_PICC || r_PICC || Comp(CA key), with no auxiliary data; only the CHR
// goes with MSE:Set AT.
TEST_F(TerminalAuthentication, Version1AfterBacScripted) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  // Stands for a finished BAC: type 1, status 1 and a document number set by hand. No BAC commands
  // are exchanged.
  auto bacRecord = std::make_unique<RFIDAccessControlInfo>();
  bacRecord->Type = 1;
  bacRecord->Status = 1;
  auto* bac = new TRFID_AccessControl_BAC(bacRecord.get(), &session_);
  bac->documentNumber = "L898902C36";
  bacRecord->Procedure = bac;
  // BAC goes in front of the PACE record; the fixture's record pointers are not affected by the
  // shift.
  session_.accessControls.insert(session_.accessControls.begin(), std::move(bacRecord));
  // No CA is prepared in this test, so a recognizable filler takes the place of the compressed
  // ephemeral key.
  Ca()->compressedEphemeralPublicKey = Bytes(32, 0xC0);
  taRecord_->Options[0].Version = 1;
  std::vector<Bytes> commands;
  card_.SetResponder([&](const Bytes& c) {
    commands.push_back(c);
    // The challenge is eight counting bytes with the success status behind them; every other
    // command just succeeds. As no session keys exist, the commands arrive in plain form and can
    // be compared byte for byte.
    if (c[1] == 0x84) return Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00};
    return Bytes{0x90, 0x00};
  });
  RFIDTAParams params;
  ASSERT_EQ(Ta()->Perform(&params), 1u);
  // 10 bytes of document number, 8 of challenge and 32 of key make 50.
  Bytes expected{'L', '8', '9', '8', '9', '0', '2', 'C', '3', '6', 1, 2, 3, 4, 5, 6, 7, 8};
  expected.insert(expected.end(), 32, 0xC0);
  EXPECT_EQ(taRecord_->Challenge, expected);
  // MSE:Set AT for TA: 00 22 81 A4 with 83 CHR only.
  const std::string chr = "UTISEC00001";
  // The name has 11 characters, so the data length is 13: tag 83, its length 11 and the text.
  Bytes setAt{0x00, 0x22, 0x81, 0xA4, static_cast<uint8_t>(2 + chr.size()), 0x83, static_cast<uint8_t>(chr.size())};
  setAt.insert(setAt.end(), chr.begin(), chr.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), setAt), commands.end());
  // The signature went out and is a plain r || s of 64 bytes.
  const Bytes& last = commands.back();
  EXPECT_EQ(last[1], 0x82);
  // Byte 4 is the data length: 32 bytes each for r and s, with no ASN.1 around them.
  EXPECT_EQ(last[4], 64);
}

// With the static-binding field set from the start, one signature does.
TEST_F(TerminalAuthentication, StaticBindingFromTheStart) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  chip_.Eac()->staticBindingIdPicc = Bytes{'L', '8', '9', '8', '9', '0', '2', 'C', '3', '6'};
  ASSERT_EQ(RunPace(pptMRZ, chipemu::kSpecimenMrz), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  RFIDTAParams bound;
  bound.StaticBinding = 1;
  const size_t before = card_.sent.size();
  ASSERT_EQ(Ta()->Perform(&bound), 1u);
  EXPECT_EQ(taRecord_->Notifications.back(), ntfLDS_TA_PACEStaticBindingUsed);
  size_t signatures = 0;
  // The bound signature is right at the first try, whereas the retry test above needs a refusal
  // first.
  for (size_t i = before; i < card_.sent.size(); ++i) signatures += card_.sent[i][1] == 0x82 ? 1 : 0;
  EXPECT_EQ(signatures, 1u);
}

TEST_F(TerminalAuthentication, Failures) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  RFIDTAParams params;
  // Before PACE and CA: no ID_PICC, no ephemeral key.
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_NotAvailable);
  // Setup gives the record a single option, so index 3 is out of range. This and the null pointer
  // are told apart from missing inputs by their own code.
  params.OptionIndex = 3;
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_InvalidParameter);
  EXPECT_EQ(Ta()->Perform(static_cast<RFIDTAParams*>(nullptr)), RFID_Error_InvalidParameter);
  ASSERT_EQ(RunPace(pptCAN, kCan), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  // Unknown CAR: no chain, exactly one notification after two runs.
  params.OptionIndex = 0;
  // No certificate in the store bears this name, so the search for a chain ends without a result.
  taRecord_->Options[0].CAR = "XXUNKNOWN0001";
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_Session_AccessControl_TA_Failed);
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_Session_AccessControl_TA_Failed);
  // Two failed runs leave one entry, so a repeated run must not add the same notification again.
  EXPECT_EQ(std::count(taRecord_->Notifications.begin(), taRecord_->Notifications.end(),
                       static_cast<uint64_t>(errLDS_TA_CantBuildCertificateChain)),
            1);
  // Unsupported version.
  taRecord_->Options[0].Version = 3;
  // Good PACE and CA results do not help: a version other than 1 or 2 is refused with its own
  // notification.
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_Session_AccessControl_TA_Failed);
  EXPECT_EQ(taRecord_->Notifications.back(), errLDS_TA_IncorrectVersion);
}

TEST_F(TerminalAuthentication, HostSuppliesCertificatesAndSignatureInScenario) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  store_.Clear();  // everything comes from the host
  ASSERT_EQ(RunPace(pptCAN, kCan), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  // With this set, the procedure asks the host through the callback below before it uses
  // certificates or signs.
  session_.scenarioRunning = true;
  std::vector<std::string> types;
  bool storeFree = true;
  // The value is the address of a text pointer. On entry it points to the request XML, and on
  // return the callback has put its answer there.
  session_.SetNotificationCallback([&](uint32_t code, uint64_t value) {
    if (code != RFIDNotification_ScenarioStep) return;
    const char** text = reinterpret_cast<const char**>(value);
    TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
    ASSERT_TRUE(doc.LoadFromString(*text));
    const std::u16string type = doc.Root.FindChild(u"SDK_Request").GetTypeAttribute();
    types.push_back(RFIDUtils::ToUtf8String(type));
    // Static, because the procedure reads the text after the callback has returned; a local string
    // would be gone by then.
    static std::string answer;
    TTavrinXMLDocument2 reply(u"", u"SDK_Scenario_Step");
    if (type == u"TA_Resources") {
      EXPECT_EQ(doc.Root.FindChild(u"SDK_Request").Element->Attribute("CAR"), std::string("UTCVCAEC00001"));
      for (const char* stem : {"cvca_ec_link", "dv_ec", "is_ec"}) {
        TTavrinXMLNode2 c = reply.Root.AddChild("TA_Certificate", true);
        const Bytes cert = ReadCvFile(std::string(stem) + ".cvcert");
        c.SetChildText("Data", RFIDScenario_Base64(cert.data(), cert.size()).c_str());
        // Only the terminal's certificate comes with a private key, the one needed to sign; the
        // certificates above it are only sent.
        if (std::string(stem) == "is_ec") {
          const Bytes key = ReadCvFile("is_ec.pkcs8");
          c.SetChildText("PrivateKey", RFIDScenario_Base64(key.data(), key.size()).c_str());
        }
      }
      reply.Root.AddChild("TA_Certificate", true);  // without Data: skipped
    }
    // TA_Signature: no answer, so the local key signs. The chain is in use
    // by now: another thread cannot take the store.
    if (type == u"TA_Signature") {
      // The try runs in another thread because the thread that holds a lock cannot test it: a
      // recursive mutex would let it in, and with a plain one the try is undefined. A lock that
      // was gained is given back at once, and join makes the result ready before it is used.
      std::thread([&] {
        storeFree = store_.Mutex().try_lock();
        if (storeFree) store_.Mutex().unlock();
      }).join();
    }
    // For the signature request this is a document without content, which counts as no answer; a
    // null pointer would cancel, as shown at the end.
    reply.SaveToString(answer, false);
    *text = answer.c_str();
  });
  // The root CVCA is known from the store's files.
  auto root = std::make_unique<TCVCertificate>();
  const Bytes rootBytes = ReadCvFile("cvca_ec.cvcert");
  root->Parse(rootBytes.data(), rootBytes.size(), nullptr, 0);
  // The root has to be put back after Clear, since the host's answer does not contain it and the
  // chain starts there.
  store_.Register(root, false);
  RFIDTAParams params;
  ASSERT_EQ(Ta()->Perform(&params), 1u);
  // One request of each kind, certificates first: the signature can only be asked for once a chain
  // exists.
  EXPECT_EQ(types, (std::vector<std::string>{"TA_Resources", "TA_Signature"}));
  EXPECT_FALSE(storeFree) << "the store is locked while its chain is used";
  EXPECT_TRUE(store_.Mutex().try_lock()) << "and free again afterwards";
  store_.Mutex().unlock();
  // The three certificates from the host are counted apart from the root registered above, and the
  // entry without data adds none.
  EXPECT_EQ(store_.SessionCertificateCount(), 3u);
  EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);

  // A null answer cancels.
  session_.SetNotificationCallback([](uint32_t, uint64_t value) { *reinterpret_cast<const char**>(value) = nullptr; });
  // The host's cancellation has its own code, different from a failed authentication.
  EXPECT_EQ(Ta()->Perform(&params), RFID_Error_PCSC_OperationCancelled);
}

TEST_F(TerminalAuthentication, StepWiseHostRegistrationOnly) {
  Setup("cvca_ec.cvcert", "UTCVCAEC00001", "is_ec");
  ASSERT_EQ(RunPace(pptCAN, kCan), 1u);
  paceRecord_->Status = 1;
  RFIDCAParams prepare{0, 1, 0};
  ASSERT_EQ(Ca()->Perform(&prepare), 1u);
  RFIDTAParams params;
  // This mode and state take in the certificate given in Certificate1 and stop there, with 1 as
  // the result and no command sent.
  params.Mode = 2;
  params.RequestState = 1;
  Bytes dv = ReadCvFile("dv_rsa.cvcert");
  // The structure only points at the vector's bytes, so dv must live until Perform has returned.
  params.Certificate1 = RFIDBinaryData{0, 0, static_cast<uint32_t>(dv.size()), dv.data()};
  const size_t sent = card_.sent.size();
  EXPECT_EQ(Ta()->Perform(&params), 1u);
  EXPECT_EQ(card_.sent.size(), sent) << "registration only";
  // Setup put the same certificate into the store from its file; the count of 1 covers the host's
  // copy only.
  EXPECT_EQ(store_.SessionCertificateCount(), 1u);
}

}  // namespace
