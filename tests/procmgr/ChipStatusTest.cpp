// Chip notification codes against a status: which codes always fail, which
// only when listed as sensitive, and which never.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <string>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/chip_status.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/records/status_records.h"

namespace {

struct Notifications {
  explicit Notifications(std::vector<uint64_t> codes) : items(std::move(codes)) {
    list.Count = static_cast<uint32_t>(items.size());
    list.Items = items.empty() ? nullptr : items.data();
  }
  std::vector<uint64_t> items;
  RFIDList list{};
};

}  // namespace

TEST(ChipStatus, FailingAndIgnoredCodes) {
  const std::vector<uint32_t> sensitive{0x22005, 0x90000010};
  struct Case {
    uint64_t code;
    int32_t expected;
  } cases[] = {
      {1, 7},           {0x12345, 7},     {0x7FFFFFFF, 7},
      {0x80000000, 0},  {0x8FFFFFFF, 0},  {0x83000000, 0},
      {0x22005, 0},     {0x22006, 7},     {0x22019, 7},
      {0x90000010, 0},  {0x90000011, 7},  {0xFFFFFFFF, 7},
      // Only the low 32 bits of a slot hold the code.
      {0x1234567800000001ull, 7}, {0x0000000180000001ull, 0},
  };
  for (const Case& c : cases) {
    Notifications n({c.code});
    EXPECT_EQ(IsChipStatusClean(7, &n.list, sensitive), c.expected) << std::hex << c.code;
  }
  Notifications several({1, 0x22006, 0x80010002});
  EXPECT_EQ(IsChipStatusClean(2, &several.list, sensitive), 0);
}

TEST(ChipStatus, NothingToSpoil) {
  Notifications failing({0x80000001});
  EXPECT_EQ(IsChipStatusClean(0, &failing.list, {}), 0);
  EXPECT_EQ(IsChipStatusClean(5, nullptr, {}), 5);
  Notifications empty({});
  EXPECT_EQ(IsChipStatusClean(5, &empty.list, {}), 5);
  EXPECT_TRUE(ChipStatusSensitiveCodes().empty());
  ChipStatusSensitiveCodes().push_back(3);
  EXPECT_EQ(&ChipStatusSensitiveCodes(), &ChipStatusSensitiveCodes());
  ChipStatusSensitiveCodes().clear();
}

// --- The chip verdicts of a session ---

namespace {

template <typename T>
uint64_t Slot(T* p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// An ePassport session read with BAC: DG1, DG3 and DG14 in the active
// application, EF.COM as a root file, one security object with a signer
// info and its one-certificate chain, all passed.
struct PassportSession {
  TRFIDDataFile com{}, dg1{}, dg3{}, dg14{};
  uint64_t rootSlots[1] = {Slot(&com)};
  uint64_t fileSlots[3] = {Slot(&dg1), Slot(&dg3), Slot(&dg14)};
  RFIDList roots{1, rootSlots}, files{3, fileSlots};
  TRFIDApplication passport{};
  uint64_t applicationSlots[1] = {Slot(&passport)};
  RFIDList applications{1, applicationSlots};
  TRFIDAccessControlInfo bac{}, ca{};
  uint64_t controlSlots[2] = {Slot(&bac), Slot(&ca)};
  RFIDList controls{2, controlSlots};
  RFIDCertificateEx certificate{};
  uint64_t chainSlots[1] = {Slot(&certificate)};
  RFIDList chain{1, chainSlots};
  RFIDSignerInfoEx signer{};
  uint64_t signerSlots[1] = {Slot(&signer)};
  RFIDList signers{1, signerSlots};
  TRFIDSecurityObject sod{};
  uint64_t sodSlots[1] = {Slot(&sod)};
  RFIDList objects{1, sodSlots};
  TRFID_Session_Access session{};

  PassportSession() {
    com.Type = 23;
    com.ReadingStatus = 1;
    for (auto [file, type] : {std::pair{&dg1, 1u}, {&dg3, 3u}, {&dg14, 14u}}) {
      file->Type = type;
      file->ReadingStatus = 1;
      file->PA_Status = 1;
    }
    dg3.ReadingStatus = 0x83080000u;  // access denied: no EAC
    passport.Type = 1;
    passport.Status = 1;
    passport.Files = &files;
    bac.Type = 1;
    bac.Status = 1;
    ca.Type = 3;
    ca.Status = 1;
    certificate.PA_Status = 1;
    signer.PA_Status = 1;
    signer.CertificateChain = &chain;
    sod.SignerInfos = &signers;
    session.RootFiles = &roots;
    session.Applications = &applications;
    session.CurrentApplication = -1;
    session.AccessControls = &controls;
    session.SecurityObjects = &objects;
    session.Status = 1;
  }
  TRFIDStatus Status() const {
    TRFIDStatus s{};
    RfidStatusGenerator(&session, &s);
    return s;
  }
};

}  // namespace

TEST(ChipSessionStatus, PassedReadingAndNothingDone) {
  PassportSession p;
  const TRFIDStatus s = p.Status();
  EXPECT_EQ(s.PA, 1);
  EXPECT_EQ(s.BAC, 1);
  EXPECT_EQ(s.CA, 1);
  EXPECT_EQ(s.AA, 2);    // no record and no DG15
  EXPECT_EQ(s.TA, 2);
  EXPECT_EQ(s.PACE, 2);  // no PACE record
  EXPECT_EQ(s.overallStatus, 1);
  TRFIDStatus none{};
  RfidStatusGenerator(nullptr, &none);
  EXPECT_EQ(none.overallStatus, 2);
  EXPECT_EQ(none.PA, 2);
  EXPECT_EQ(none.BAC, 2);
  EXPECT_EQ(getActiveApplication(nullptr), nullptr);
  p.session.CurrentApplication = 5;  // outside the list
  EXPECT_EQ(getActiveApplication(&p.session), nullptr);
  p.session.CurrentApplication = 0;
  EXPECT_EQ(getActiveApplication(&p.session), &p.passport);
}

// What spoils a verdict: the sensitive codes, 0x8xxxxxxx codes always,
// code 1 never; reading statuses of the files and of the session.
TEST(ChipSessionStatus, NotificationsAndReadingStatuses) {
  ChipStatusSensitiveCodes() = {0x90000115u};
  struct Case {
    const char* what;
    void (*change)(PassportSession&);
    int32_t pa, ca, overall;
  } cases[] = {
      {"sensitive signer-info code", [](PassportSession& p) { static uint64_t c[] = {0x90000115u}; p.signer.Notifications = new RFIDList{1, c}; }, 0, 1, 0},
      {"ignored signer-info code", [](PassportSession& p) { static uint64_t c[] = {0x90000111u}; p.signer.Notifications = new RFIDList{1, c}; }, 1, 1, 1},
      {"code 1 on the security object", [](PassportSession& p) { static uint64_t c[] = {1}; p.sod.Notifications = new RFIDList{1, c}; }, 1, 1, 1},
      {"0x8 code on a chain certificate", [](PassportSession& p) { static uint64_t c[] = {0x80000001u}; p.certificate.Notifications = new RFIDList{1, c}; }, 0, 1, 0},
      {"unchecked chain certificate", [](PassportSession& p) { p.certificate.PA_Status = 0x80010002u; }, 0, 1, 0},
      {"root file not found", [](PassportSession& p) { p.com.ReadingStatus = 0x80006A82u; }, 1, 1, 0},
      // DG3 is denied in every case (not counted); DG1 denied is.
      {"DG1 denied", [](PassportSession& p) { p.dg1.ReadingStatus = 0x83080000u; }, 1, 1, 0},
      {"DG1 unreadable", [](PassportSession& p) { p.dg1.ReadingStatus = 0x80006A82u; }, 0, 1, 0},
      {"MRZ parsing notification", [](PassportSession& p) { static uint64_t c[] = {0x2200Du}; p.dg1.ParsingNotifications = new RFIDList{1, c}; }, 1, 1, 0},
      {"card lost", [](PassportSession& p) { p.session.Status = 0x80020006u; }, 1, 1, 0},
      {"CA not performed, DG14 clean", [](PassportSession& p) { p.ca.Status = 0x83000000u; }, 1, 2, 1},
      {"CA not available, DG14 present", [](PassportSession& p) { p.ca.Status = 0x80010002u; }, 1, 0, 0},
      {"virtual chip without security object", [](PassportSession& p) { p.session.VirtualMode = 1; p.objects.Count = 0; }, 0, 1, 0},
  };
  for (const Case& c : cases) {
    PassportSession p;
    c.change(p);
    const TRFIDStatus s = p.Status();
    EXPECT_EQ(s.PA, c.pa) << c.what;
    EXPECT_EQ(s.CA, c.ca) << c.what;
    EXPECT_EQ(s.overallStatus, c.overall) << c.what;
    for (RFIDList* l : {p.signer.Notifications, p.sod.Notifications, p.certificate.Notifications, p.dg1.ParsingNotifications})
      delete l;
  }
  PassportSession noBac;
  noBac.controls.Count = 0;
  EXPECT_EQ(noBac.Status().BAC, 2);
  ChipStatusSensitiveCodes().clear();
}

// The passive-authentication verdict cannot be fooled: every security
// object read must verify and chain to a trusted CSCA, a failing signer
// fails it whatever the others say, and it passes only when every data
// group read had its hash checked and equal. The trust findings fail it
// whatever the code lists hold; data groups without a hash or read without
// EF.SOD leave it not checked.
namespace {

// What a case adds to the session: a second security object, a code.
struct Extra {
  RFIDSignerInfoEx signer{};
  RFIDCertificateEx certificate{};
  uint64_t chainSlots[1] = {};
  RFIDList chain{};
  uint64_t signerSlots[1] = {};
  RFIDList signers{};
  TRFIDSecurityObject object{};
  uint64_t objectSlots[2] = {};
  uint64_t codes[1] = {};
  RFIDList notes{};
};

// Gives `e` one notification and returns the list for the record's field
// (assigned by value: the records are packed).
RFIDList* note(Extra& e, uint32_t code) {
  e.codes[0] = code;
  e.notes = {1, e.codes};
  return &e.notes;
}

}  // namespace

TEST(ChipSessionStatus, PassiveAuthenticationVerdict) {
  ChipStatusSensitiveCodes().clear();
  // A second security object (EF.CardSecurity) whose signature holds.
  auto addCardSecurity = [](PassportSession& p, Extra& e) {
    e.certificate.PA_Status = 1;
    e.chainSlots[0] = Slot(&e.certificate);
    e.chain = {1, e.chainSlots};
    e.signer.PA_Status = 1;
    e.signer.CertificateChain = &e.chain;
    e.signerSlots[0] = Slot(&e.signer);
    e.signers = {1, e.signerSlots};
    e.object.SignerInfos = &e.signers;
    e.objectSlots[0] = p.sodSlots[0];
    e.objectSlots[1] = Slot(&e.object);
    p.objects = {2, e.objectSlots};
  };
  struct Case {
    const char* what;
    void (*change)(PassportSession&, Extra&);
    int32_t pa;
  } cases[] = {
      {"everything checked", [](PassportSession&, Extra&) {}, 1},
      {"failed SOD, good EF.CardSecurity after it",
       [](PassportSession& p, Extra& e) {
         p.signer.PA_Status = 0xFFFFFFFFu;
         // The card-security object is added by the lambda below.
         (void)e;
       },
       0},
      {"DG1 whose hash differs", [](PassportSession& p, Extra&) { p.dg1.PA_Status = 0xFFFFFFFFu; }, 0},
      {"DG1 without a hash in the SOD", [](PassportSession& p, Extra&) { p.dg1.PA_Status = 0x80010002u; }, 2},
      {"DG1 never checked", [](PassportSession& p, Extra&) { p.dg1.PA_Status = 0x83000000u; }, 2},
      {"data groups read, EF.SOD missing",
       [](PassportSession& p, Extra&) {
         p.objects.Count = 0;
         p.dg1.PA_Status = p.dg14.PA_Status = 0x80010002u;
       },
       2},
      {"EF.SOD missing after a checked EF.CardSecurity",
       [](PassportSession& p, Extra& e) {
         p.dg1.PA_Status = p.dg14.PA_Status = 0x80010002u;
         e.objectSlots[0] = Slot(&e.object);
         p.objects = {1, e.objectSlots};
       },
       2},
      {"signer not checked", [](PassportSession& p, Extra&) { p.signer.PA_Status = 0x83000000u; }, 2},
      {"signer without a chain", [](PassportSession& p, Extra&) { p.chain.Count = 0; }, 0},
      {"signer outside every trust store",
       [](PassportSession& p, Extra& e) { p.signer.Notifications = note(e, 0x90000117u); }, 0},
      {"root not trusted", [](PassportSession& p, Extra& e) { p.signer.Notifications = note(e, 0x90000116u); }, 0},
      {"signer revoked", [](PassportSession& p, Extra& e) { p.signer.Notifications = note(e, 0x90000118u); }, 0},
      {"certificate badly signed", [](PassportSession& p, Extra& e) { p.signer.Notifications = note(e, 0x90000119u); }, 0},
      {"messageDigest differs", [](PassportSession& p, Extra& e) { p.signer.Notifications = note(e, 0x9000010Fu); }, 0},
      {"messageDigest missing on the object",
       [](PassportSession& p, Extra& e) { p.sod.Notifications = note(e, 0x9000010Du); }, 0},
      {"revoked certificate in the chain",
       [](PassportSession& p, Extra& e) { p.certificate.Notifications = note(e, 0x90000118u); }, 0},
      {"security object without signer infos", [](PassportSession& p, Extra&) { p.signers.Count = 0; }, 0},
      {"DG read lost with secure messaging", [](PassportSession& p, Extra&) { p.dg14.ReadingStatus = 0x86000205u; }, 0},
      {"DG3 denied only: not counted", [](PassportSession& p, Extra&) { p.dg3.PA_Status = 0x83000000u; }, 1},
  };
  for (const Case& c : cases) {
    PassportSession p;
    Extra e;
    const bool withCardSecurity = std::string(c.what).find("EF.CardSecurity") != std::string::npos;
    if (withCardSecurity) addCardSecurity(p, e);
    c.change(p, e);
    EXPECT_EQ(getPassiveAuthStatus(&p.session, ChipStatusSensitiveCodes()), c.pa) << c.what;
    EXPECT_EQ(p.Status().PA, c.pa) << c.what;
  }
  // The untrusted root fails even when a request ignored its code.
  ChipStatusSensitiveCodes() = {};
  PassportSession p;
  Extra e;
  p.signer.Notifications = note(e, 0x90000116u);
  EXPECT_EQ(getPassiveAuthStatus(&p.session, {}), 0);
}

// The eDTC: its groups have no hash list to check against, so they are
// never passed; the verdict stays not checked.
TEST(ChipSessionStatus, DtcGroupsAreNotChecked) {
  PassportSession p;
  p.passport.Type = 8;
  for (TRFIDDataFile* f : {&p.dg1, &p.dg14}) f->PA_Status = 0x80010002u;
  EXPECT_EQ(p.Status().PA, 2);
  EXPECT_EQ(p.Status().overallStatus, 2);
}

namespace {

// The processing manager's reprocessing answers.
class FakeReprocessing : public moduleprocessgl::IProcessFunction {
 public:
  FakeReprocessing() : IProcessFunction({12117, 12120}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**, char** text) override {
    if (text == nullptr) return 1;
    *text = command == 12117 ? state.data() : keys.data();
    return 0;
  }
  std::string state = R"({"rfidReprocCheck":true})";
  std::string keys = "{}";
};

}  // namespace

// On a reprocessing run CA and AA count only with the keys of the request.
TEST(ChipSessionStatus, ReprocessingRunNeedsItsKeys) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeReprocessing>();
  auto module = orchestrator.GetTypedModule<FakeReprocessing>().lock();
  ASSERT_TRUE(module);
  PassportSession p;
  p.session.Session_procedure = 1;
  EXPECT_EQ(p.Status().CA, 0);  // CA done, no keys
  EXPECT_EQ(p.Status().AA, 2);  // AA not done, no challenge
  p.ca.Status = 0x83000000u;
  p.session.Session_procedure = 2;
  EXPECT_EQ(p.Status().CA, 2);  // not done on an advanced procedure without keys
  module->keys = R"({"CA_Keys":{"CA_PublicKey":"04AB","CA_PrivateKey":"01"},"AA_Challenge":"0011"})";
  EXPECT_EQ(p.Status().CA, 0);  // keys came but CA did not run
  EXPECT_EQ(p.Status().AA, 0);  // a challenge came but AA did not run
  p.ca.Status = 1;
  TRFIDDataFile postCa{};
  postCa.Type = 710;
  postCa.ReadingStatus = 1;
  postCa.PA_Status = 1;
  uint64_t slots[4] = {p.fileSlots[0], p.fileSlots[1], p.fileSlots[2], Slot(&postCa)};
  p.files = {4, slots};
  EXPECT_EQ(p.Status().CA, 1);  // CA ran with the request's keys
  module->state = R"({"rfidReprocCheck":false})";
  p.files = {3, p.fileSlots};
  EXPECT_EQ(p.Status().CA, 1);  // no reprocessing run: no correction
  module.reset();
  orchestrator.Unregister(id);
}

// The processing manager itself answers a reprocessing run: 12117 reports the
// chip-verification switch of the initial parameters and 12120 the keys of
// the request's "reprocData".
TEST(ChipSessionStatus, ReprocessingRunWithTheManagersAnswers) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<procmgr::ProcMgr>();
  auto manager = orchestrator.GetTypedModule<procmgr::ProcMgr>().lock();
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->setInitialParams(rclhelp::jsonFromStdString(R"({"rfid":{"chipVerification":{"enabled":true}}})")),
            1);  // no chip module answers the options here
  PassportSession p;
  p.session.Session_procedure = 2;
  TRFIDAccessControlInfo aa{};
  aa.Type = 5;
  aa.Status = 1;
  uint64_t controlSlots[3] = {p.controlSlots[0], p.controlSlots[1], Slot(&aa)};
  p.controls = {3, controlSlots};
  TRFIDDataFile postCa{};
  postCa.Type = 710;
  postCa.ReadingStatus = 1;
  postCa.PA_Status = 1;
  uint64_t fileSlots[4] = {p.fileSlots[0], p.fileSlots[1], p.fileSlots[2], Slot(&postCa)};
  p.files = {4, fileSlots};
  struct Case {
    const char* reprocData;  // null: the request carries none
    int ca, aa;
  };
  const Case cases[] = {
      {R"({"CA_Keys":{"CA_PublicKey":"04AB","CA_PrivateKey":"01"},"AA_Challenge":"0011"})", 1, 1},
      {R"({"AA_Challenge":"0011"})", 0, 1},
      {R"({"CA_Keys":{"CA_PublicKey":"04AB","CA_PrivateKey":"01"}})", 1, 0},
      {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reprocData != nullptr ? c.reprocData : "none");
    manager->process(12105, nullptr, "{}", nullptr, nullptr);  // a new document forgets the keys
    if (c.reprocData != nullptr) {
      const std::string request = std::string(R"({"processParam":{"reprocData":)") + c.reprocData + "}}";
      manager->process(12101, nullptr, request.c_str(), nullptr, nullptr);
    }
    const TRFIDStatus status = p.Status();
    EXPECT_EQ(+status.CA, c.ca);
    EXPECT_EQ(+status.AA, c.aa);
  }
  manager.reset();
  orchestrator.Unregister(id);
}

// Each request generates its verdicts from its own effective list: two
// threads whose requests ignore different codes never see each other's.
TEST(ChipSessionStatus, RequestsKeepTheirOwnIgnoredCodes) {
  setChipStatusCodes({0x90000115u}, {0x90000115u});
  std::atomic<int> mismatches{0};
  auto run = [&](bool ignoreValidity) {
    // The chip reader's start of a request: the configured list less the
    // request's ignored codes, for this request only.
    std::vector<uint32_t> effective = ChipStatusWorkingCodesSnapshot();
    if (ignoreValidity) effective.clear();
    setRequestChipStatusSensitiveCodes(effective);
    for (int i = 0; i < 200; ++i) {
      PassportSession p;
      uint64_t codes[] = {0x90000115u};
      RFIDList notes{1, codes};
      p.signer.Notifications = &notes;
      if (p.Status().PA != (ignoreValidity ? 1 : 0)) ++mismatches;
    }
    clearRequestChipStatusSensitiveCodes();
  };
  std::thread strict(run, false), lenient(run, true);
  // Meanwhile the process-wide list is read as the configured one.
  for (int i = 0; i < 200; ++i)
    if (ChipStatusSensitiveCodesSnapshot() != std::vector<uint32_t>{0x90000115u}) ++mismatches;
  strict.join();
  lenient.join();
  EXPECT_EQ(mismatches.load(), 0);
  // A request list made before the settings changed no longer counts.
  setRequestChipStatusSensitiveCodes({});
  EXPECT_TRUE(ChipStatusSensitiveCodesSnapshot().empty());
  setChipStatusCodes({0x90000115u}, {0x90000115u});
  EXPECT_EQ(ChipStatusSensitiveCodesSnapshot(), (std::vector<uint32_t>{0x90000115u}));
  clearRequestChipStatusSensitiveCodes();
  // Without a request list the process-wide list is read.
  setChipStatusCodes({}, {0x90000115u});
  PassportSession p;
  uint64_t codes[] = {0x90000115u};
  RFIDList notes{1, codes};
  p.signer.Notifications = &notes;
  EXPECT_EQ(p.Status().PA, 0);
  EXPECT_EQ(ChipStatusSensitiveCodesSnapshot(), (std::vector<uint32_t>{0x90000115u}));
  setChipStatusCodes({}, {});
}
