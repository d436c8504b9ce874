// The overall status of a result list: the optical details, the chip half,
// portrait comparison and stop list, and the corrections of the whole
// verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/chip_status.h"
#include "procmgr/overall_status.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/database_check_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;

TResultContainer Container(uint32_t type, void* buffer, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = 8;
  c.page_idx = page;
  return c;
}

// An MRZ result with its MRZ-strings field (51) of the given validity and an
// expiry field (3).
struct MrzResult {
  TDocVisualExtendedField fields[2]{};
  TDocVisualExtendedInfo info{};
  explicit MrzResult(int32_t validity, int32_t expiryValidity = 0) {
    fields[0].FieldType = 51;
    fields[0].Validity = validity;
    fields[1].FieldType = 3;
    fields[1].Validity = expiryValidity;
    info.nFields = 2;
    info.pArrayFields = fields;
  }
};

struct Checks {
  std::vector<TAuthenticityCheckResult> checks;
  std::vector<TAuthenticityCheckResult*> pointers;
  TAuthenticityCheckList list{};
  Checks(std::initializer_list<std::pair<int32_t, int32_t>> typeAndResult) {
    for (auto [type, result] : typeAndResult) checks.push_back({type, result, 0, nullptr});
    for (auto& c : checks) pointers.push_back(&c);
    list.Count = static_cast<int32_t>(pointers.size());
    list.List = pointers.data();
  }
};

struct Candidate {
  TZelmIDList zelm{};
  TOneCandidate one{};
  explicit Candidate(int32_t id) {
    one.ID = id;
    zelm.dFormat = 1;
    one.ZelmIDList = &zelm;
  }
};

ProcessParams Params(uint32_t flags = 0, std::initializer_list<std::pair<int32_t, bool>> options = {}) {
  ProcessParams p;
  p.scenarioFlags = flags;
  for (auto [code, on] : options) p.setOption(code, on);
  return p;
}

TStatusResult Generate(RclHolder& holder, const ProcessParams& params) {
  TStatusResult r{};
  status::generateStatus(holder, params, r);
  return r;
}

}  // namespace

TEST(OverallStatus, WorstOfAndFieldMatrix) {
  EXPECT_EQ(status::combineStatus({}), 2);
  EXPECT_EQ(status::combineStatus({2, 1, 2}), 1);
  EXPECT_EQ(status::combineStatus({1, 0, 1}), 0);
  struct Case {
    std::vector<uint8_t> matrix;
    int32_t expected;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2}, {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1}, {{1, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 0},
      {{0, 0, 0, 0, 3, 0, 0, 0, 0, 0}, 1}, {{0, 0, 0, 0, 3, 4, 0, 0, 0, 0}, 0}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, 0},
  };
  for (const Case& c : cases) {
    TVerifiedFieldMap field{};
    std::memcpy(field.Matrix, c.matrix.data(), 10);
    EXPECT_EQ(status::getVerifiedFieldStatus(field), c.expected);
  }
}

TEST(OverallStatus, EmptyListAndOnlyAValidMrz) {
  RclHolder empty;
  const TStatusResult none = Generate(empty, Params());
  EXPECT_EQ(none.overallStatus, 2);
  EXPECT_EQ(none.optical, 2);
  EXPECT_EQ(none.rfid, 2);
  EXPECT_EQ(none.detailsOptical.pagesCount, 0u);

  MrzResult mrz(1);
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  const TStatusResult r = Generate(holder, Params());
  EXPECT_EQ(r.detailsOptical.mrz, 1);
  EXPECT_EQ(r.optical, 1);
  EXPECT_EQ(r.rfid, 2);
  EXPECT_EQ(r.overallStatus, 1);
  EXPECT_EQ(r.detailsOptical.pagesCount, 1u);

  MrzResult bad(0);
  RclHolder failed;
  failed.add(Container(3, &bad.info));
  EXPECT_EQ(Generate(failed, Params()).overallStatus, 0);
}

// An MRZ print-quality record on the MRZ's page decides the MRZ verdict.
TEST(OverallStatus, MrzQualityOfThePage) {
  MrzResult mrz(1);
  TDocMRZTestQuality quality{};
  quality.CHECK_SUMS = 1;
  quality.TEXTUAL_FILLING = 0;
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  holder.add(Container(7, &quality));
  EXPECT_EQ(Generate(holder, Params()).detailsOptical.mrz, 0);
  quality.TEXTUAL_FILLING = 2;
  quality.CHECK_SUMS = 2;
  EXPECT_EQ(Generate(holder, Params()).detailsOptical.mrz, 2);
  // A quality record of another page does not count.
  RclHolder other;
  other.add(Container(3, &mrz.info));
  other.add(Container(7, &quality, 1));
  EXPECT_EQ(Generate(other, Params()).detailsOptical.mrz, 1);
}

TEST(OverallStatus, StopListHitWithAndWithoutTheOption) {
  MrzResult mrz(1);
  TDatabaseCheckResult hit{3, nullptr, nullptr, nullptr};
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  holder.add(Container(40, &hit));
  const TStatusResult respected = Generate(holder, Params(0, {{26, true}}));
  EXPECT_EQ(respected.stopList, 0);
  EXPECT_EQ(respected.overallStatus, 0);
  const TStatusResult ignored = Generate(holder, Params());
  EXPECT_EQ(ignored.stopList, 0);
  EXPECT_EQ(ignored.overallStatus, 1);
  hit.recordsCount = 0;
  EXPECT_EQ(Generate(holder, Params(0, {{26, true}})).stopList, 1);
}

TEST(OverallStatus, ImageQualityCountsOnlyWhenAsked) {
  MrzResult mrz(1);
  TImageQualityCheckList quality{0, 0, nullptr};
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  holder.add(Container(30, &quality));
  EXPECT_EQ(Generate(holder, Params()).optical, 1);
  EXPECT_EQ(Generate(holder, Params(0, {{32, true}})).optical, 0);
  EXPECT_EQ(Generate(holder, Params(0, {{19, true}})).optical, 0);
  EXPECT_EQ(Generate(holder, Params()).detailsOptical.imageQA, 0);
}

// An Authenticity result counts on a page with a chosen document type, or
// when it failed.
TEST(OverallStatus, AuthenticityOnPagesWithoutDocumentType) {
  Checks passed({{1, 1}});
  Checks failed({{1, 0}});
  Candidate candidate(5);
  RclHolder noType;
  noType.add(Container(20, &passed.list));
  EXPECT_EQ(Generate(noType, Params()).detailsOptical.security, 2);
  RclHolder failedNoType;
  failedNoType.add(Container(20, &failed.list));
  EXPECT_EQ(Generate(failedNoType, Params()).detailsOptical.security, 0);
  RclHolder typed;
  typed.add(Container(20, &passed.list));
  typed.add(Container(9, &candidate.one));
  EXPECT_EQ(Generate(typed, Params()).detailsOptical.security, 1);
}

// A liveness check not done anywhere turns passed verdicts into not done.
TEST(OverallStatus, UnfinishedLivenessCheck) {
  MrzResult mrz(1);
  Checks passed({{1, 1}});
  Checks liveness({{0x200000, 2}});
  Candidate candidate(5);
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  holder.add(Container(9, &candidate.one));
  holder.add(Container(20, &passed.list));
  holder.add(Container(34, &liveness.list, 1));
  const TStatusResult r = Generate(holder, Params());
  EXPECT_EQ(r.detailsOptical.security, 2);
  EXPECT_EQ(r.overallStatus, 2);
  // A failed portrait comparison fails the whole.
  Checks portrait({{0x8000, 0}});
  RclHolder compared;
  compared.add(Container(3, &mrz.info));
  compared.add(Container(34, &portrait.list));
  const TStatusResult c = Generate(compared, Params());
  EXPECT_EQ(c.portrait, 0);
  EXPECT_EQ(c.overallStatus, 0);
}

// A text reading cut short leaves no passed verdict that its missing fields
// could have failed; a failure stays one, and the other details keep theirs.
TEST(OverallStatus, UnfinishedTextReading) {
  const struct {
    int32_t text, optical, overall;
    int32_t textAfter, opticalAfter, overallAfter;
  } cases[] = {
      {1, 1, 1, 2, 2, 2},
      {2, 1, 1, 2, 2, 2},
      {0, 0, 0, 0, 0, 0},
      {1, 0, 0, 2, 0, 0},
      {2, 2, 2, 2, 2, 2},
  };
  for (const auto& c : cases) {
    TStatusResult r{};
    r.detailsOptical.text = c.text;
    r.detailsOptical.overallStatus = c.optical;
    r.optical = c.optical;
    r.overallStatus = c.overall;
    r.detailsOptical.mrz = 1;
    r.detailsOptical.pagesCount = 1;
    r.rfid = 1;
    r.portrait = 1;
    status::markTextUnfinished(r);
    EXPECT_EQ(r.detailsOptical.text, c.textAfter) << c.text << c.optical << c.overall;
    EXPECT_EQ(r.detailsOptical.overallStatus, c.opticalAfter) << c.text << c.optical << c.overall;
    EXPECT_EQ(r.optical, c.opticalAfter) << c.text << c.optical << c.overall;
    EXPECT_EQ(r.overallStatus, c.overallAfter) << c.text << c.optical << c.overall;
    EXPECT_EQ(r.detailsOptical.mrz, 1);
    EXPECT_EQ(r.detailsOptical.pagesCount, 1u);
    EXPECT_EQ(r.rfid, 1);
    EXPECT_EQ(r.portrait, 1);
  }
}

TEST(OverallStatus, DocumentTypeRules) {
  const uint32_t docType = 0x20;
  RclHolder none;
  EXPECT_EQ(status::getDocTypeStatus(none, Params()), 2);
  EXPECT_EQ(status::getDocTypeStatus(none, Params(docType)), 0);
  Candidate candidate(5);
  MrzResult mrz(1);
  RclHolder typed;
  typed.add(Container(9, &candidate.one));
  typed.add(Container(3, &mrz.info));
  EXPECT_EQ(status::getDocTypeStatus(typed, Params(docType)), 1);
  candidate.zelm.isDeprecated = 1;
  EXPECT_EQ(status::getDocTypeStatus(typed, Params(docType)), 0);
  candidate.zelm.isDeprecated = 0;
  // A second page without a document type.
  MrzResult second(1);
  typed.add(Container(3, &second.info, 1));
  EXPECT_EQ(status::getDocTypeStatus(typed, Params(docType)), 0);
  // Pages above 100 are not looked at.
  RclHolder high;
  high.add(Container(9, &candidate.one));
  high.add(Container(3, &second.info, 101));
  EXPECT_EQ(status::getDocTypeStatus(high, Params(docType | 0, {{30, true}})), 1);
  // No database list is shipped: no document is waved through.
  EXPECT_TRUE(status::docTypeCheckedIds().empty());
}

TEST(OverallStatus, ExpiryFromLexicalFieldsThenFromTheMrz) {
  TVerifiedFieldMap maps[1]{};
  maps[0].FieldType = 3;
  maps[0].Matrix[0] = 2;  // read wrong
  TListVerifiedFields lex{1, maps, nullptr, 1};
  RclHolder holder;
  holder.add(Container(15, &lex));
  EXPECT_EQ(Generate(holder, Params()).detailsOptical.expiry, 0);
  maps[0].FieldType = 8;
  MrzResult mrz(1, 1);
  holder.add(Container(3, &mrz.info));
  EXPECT_EQ(Generate(holder, Params()).detailsOptical.expiry, 1);
  MrzResult unchecked(1, 0);
  RclHolder notDone;
  notDone.add(Container(3, &unchecked.info));
  EXPECT_EQ(Generate(notDone, Params()).detailsOptical.expiry, 2);
}

namespace {

// A chip read whose PA was not done while BAC passed.
struct ChipRead {
  TRFIDAccessControlInfo bac{};
  uint64_t controlSlots[1] = {};
  RFIDList controls{};
  TRFIDApplication passport{};
  uint64_t applicationSlots[1] = {};
  RFIDList files{0, nullptr};
  RFIDList applications{};
  TRFID_Session_Access session{};
  TDocBinaryField entry{};
  TDocBinaryInfo binary{};
  ChipRead() {
    bac.Type = 1;
    bac.Status = 1;
    controlSlots[0] = reinterpret_cast<uintptr_t>(&bac);
    controls = {1, controlSlots};
    passport.Type = 1;
    passport.Status = 1;
    passport.Files = &files;
    applicationSlots[0] = reinterpret_cast<uintptr_t>(&passport);
    applications = {1, applicationSlots};
    session.Applications = &applications;
    session.AccessControls = &controls;
    session.CurrentApplication = -1;
    session.Status = 1;
    entry.FieldType = 701;
    entry.Buf_Length = kRFIDSessionAccessPublicSize;
    entry.Buffer = reinterpret_cast<uint8_t*>(&session);
    binary.nFields = 1;
    binary.pArrayFields = &entry;
  }
};

}  // namespace

TEST(OverallStatus, ChipHalf) {
  ChipStatusSensitiveCodes().clear();
  MrzResult mrz(1);
  ChipRead chip;
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  holder.add(Container(104, &chip.binary));
  const TStatusResult r = Generate(holder, Params());
  EXPECT_EQ(r.detailsRFID.BAC, 1);
  EXPECT_EQ(r.detailsRFID.PA, 2);
  EXPECT_EQ(r.rfid, 2);
  // Optical 1 and chip 2 combine to 1, then the unchecked PA makes it 2.
  EXPECT_EQ(r.overallStatus, 2);

  // A chip expected by the document type and not read.
  Candidate candidate(5);
  candidate.one.RFID_Presence = 1;
  uint32_t sessionMarker = 0;
  RclHolder expected;
  expected.add(Container(3, &mrz.info));
  expected.add(Container(9, &candidate.one));
  expected.add(Container(48, &sessionMarker));
  const TStatusResult missing = Generate(expected, Params());
  EXPECT_EQ(missing.rfid, 0);
  EXPECT_EQ(missing.overallStatus, 0);
}

TEST(OverallStatus, AddStatusResultReplacesTheOldOne) {
  MrzResult mrz(1);
  RclHolder holder;
  holder.add(Container(3, &mrz.info));
  RclHolder output;
  status::addStatusResult(holder, Params(), output);
  status::addStatusResult(holder, Params(), output);
  const auto found = output.findByType(33);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->buf_length, 84u);
  EXPECT_EQ(found[0]->page_idx, 0u);
  EXPECT_TRUE(output.isOwned(*found[0]));
  EXPECT_EQ(reinterpret_cast<const TStatusResult*>(found[0]->buffer)->detailsOptical.mrz, 1);
}

TEST(OverallStatus, SealVerdictFromTheChipData) {
  // A seal record whose signature check holds, no notifications.
  alignas(8) uint8_t seal[352] = {};
  const int32_t ok = 1;
  std::memcpy(seal + 280, &ok, 4);
  TDocBinaryField field{};
  field.FieldType = 900;
  field.Buf_Length = 352;
  field.Buffer = seal;
  TDocBinaryInfo binary{1, &field};
  RclHolder holder;
  holder.add(Container(104, &binary));
  EXPECT_EQ(status::getVdsStatus(holder, Params()), 2);  // not asked for
  EXPECT_EQ(status::getVdsStatus(holder, Params(0x80000)), 1);
  EXPECT_EQ(status::getVdsStatus(holder, Params(0, {{25, true}})), 1);
  const int32_t bad = 0;
  std::memcpy(seal + 280, &bad, 4);
  EXPECT_EQ(status::getVdsStatus(holder, Params(0x80000)), 0);
  // Without seals the earlier Status record's verdict stays.
  TStatusResult previous{};
  previous.detailsOptical.vds = 1;
  RclHolder earlier;
  TResultContainer c = Container(33, &previous);
  c.buf_length = 84;
  earlier.add(c);
  EXPECT_EQ(status::getVdsStatus(earlier, Params(0x80000)), 1);
}

TEST(OverallStatus, SealSignerTrustFindingsFailWhateverTheCodeLists) {
  // A seal whose signature check holds but whose signer does not chain to a
  // trusted anchor, is revoked or not signed by its issuer fails even when
  // no sensitive code names the finding; a validity-period finding stays
  // with the code lists.
  setChipStatusSensitiveCodes({});
  struct Case {
    uint32_t code;
    bool onCertificate;
    int32_t expected;
  };
  for (const Case& c : {Case{0x90000116u, false, 0}, Case{0x90000117u, true, 0}, Case{0x90000118u, true, 0},
                        Case{0x90000119u, false, 0}, Case{0x9000010Eu, false, 0}, Case{0x90000115u, true, 1},
                        Case{0x90000115u, false, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << (c.onCertificate ? " on the certificate" : " on the seal"));
    uint64_t item = c.code;
    RFIDList notifications{1, &item};
    RFIDCertificateEx certificate{};
    certificate.PA_Status = 1;
    if (c.onCertificate) certificate.Notifications = &notifications;
    uint64_t certificateItem = reinterpret_cast<uintptr_t>(&certificate);
    RFIDList chain{1, &certificateItem};
    alignas(8) uint8_t seal[352] = {};
    const int32_t ok = 1;
    std::memcpy(seal + 280, &ok, 4);
    const RFIDList* sealNotifications = c.onCertificate ? nullptr : &notifications;
    const RFIDList* sealChain = &chain;
    std::memcpy(seal + 296, &sealNotifications, sizeof sealNotifications);
    std::memcpy(seal + 304, &sealChain, sizeof sealChain);
    TDocBinaryField field{};
    field.FieldType = 900;
    field.Buf_Length = 352;
    field.Buffer = seal;
    TDocBinaryInfo binary{1, &field};
    RclHolder holder;
    holder.add(Container(104, &binary));
    EXPECT_EQ(status::getVdsStatus(holder, Params(0x80000)), c.expected);
  }
}
