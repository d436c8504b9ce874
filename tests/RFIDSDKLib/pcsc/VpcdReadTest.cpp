// BAC and file reading through the real pcscd, with the software chip
// attached to vsmartcard's virtual reader. Run by pcsc_vpcd_test.sh, which
// starts pcscd and the chip first.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"

namespace {

// The software chip on the virtual reader, connected through pcscd, with
// one ePassport application as the session's current one.
class Vpcd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < manager.names.size(); ++i)
      if (index < 0 && manager.names[i].find("Virtual PCD") != std::string::npos) index = static_cast<int32_t>(i);
    ASSERT_GE(index, 0) << "no virtual reader listed by pcscd";
    ASSERT_EQ(manager.ConnectReader(index), 1u);
    readerObject = manager.readers[static_cast<size_t>(index)].get();
    ASSERT_TRUE(readerObject->ConnectCard());
    session.applications.resize(1);
    session.applications[0].Type = 1;
    session.currentApplication = 0;
    channel = manager.ConnectedChannel();
    ASSERT_NE(channel, nullptr);
  }
  // Reads a whole file by its identifier (a failure is a test failure).
  std::vector<uint8_t> read(uint16_t fid) {
    std::vector<uint8_t> out(65536);
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    uint32_t size = static_cast<uint32_t>(out.size());
    EXPECT_EQ(channel->ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size), 1u) << fid;
    out.resize(size);
    return out;
  }
  TRFIDThread session;
  TTavrinPSCSManager manager{&session};
  int32_t index = -1;
  TTavrinPCSCReader* readerObject = nullptr;
  TRFIDApduChannel* channel = nullptr;
};

TEST_F(Vpcd, BacReadOverPcscd) {
  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  uint8_t sfi = 0, flag = 0;
  ASSERT_EQ(channel->SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
  RFIDAccessControlInfo info;
  TRFID_AccessControl_BAC bac(&info, &session);
  RFIDAccessKey key{pptMRZ, 88, chipemu::kSpecimenMrz};
  ASSERT_EQ(bac.Perform(nullptr, &key), 1u);
  auto files = chipemu::SyntheticPassportFiles();
  std::ifstream sod(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(sod), {});
  std::vector<uint8_t> out(65536);
  for (uint16_t fid : {0x011E, 0x011D, 0x0101, 0x0102, 0x0103}) {
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    uint32_t size = static_cast<uint32_t>(out.size());
    ASSERT_EQ(channel->ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size), 1u) << fid;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), files.at(fid)) << fid;
  }
  readerObject->DocumentDone(0);
  EXPECT_EQ(manager.DisconnectReader(index, false), 1u);
}

// PACE with the CAN (EF.CardAccess read from the chip), then chip
// authentication version 2 with the key that DG14 announces; secure
// messaging goes on with the chip-authentication keys; then restricted
// identification and active authentication (DG15).
TEST_F(Vpcd, PaceChipAuthenticationRiAndAaOverPcscd) {
  session.connectedChannel = channel;
  struct Set {
    std::vector<uint8_t> der;
    ASN_DER_Buffer holder;
    TASN_SecurityInfos infos;
    Set(std::vector<uint8_t> bytes, int32_t kind, size_t skip) : der(std::move(bytes)) {
      holder.InitFromBytes(der.data() + skip, der.size() - skip, false);
      holder.Parse();
      infos.Init(kind, holder.tree, false);
    }
  };
  Set cardAccess(read(0x011C), 200, 0);
  // Generic, integrated and chip-authentication mapping; the generic one
  // first.
  ASSERT_EQ(cardAccess.infos.paceInfos.size(), 3u);
  auto paceRecord = std::make_unique<RFIDAccessControlInfo>();
  paceRecord->Type = 2;
  RFID_AccessControl_Option paceOption;
  paceOption.PACEInfo = cardAccess.infos.paceInfos[0].get();
  paceRecord->Options = {paceOption};
  auto* pace = new TRFID_AccessControl_PACE(paceRecord.get(), &session);
  paceRecord->Procedure = pace;
  RFIDAccessControlSelection selection{0, 1};
  RFIDAccessKey can{pptCAN, 6, chipemu::kSpecimenCan};
  ASSERT_EQ(pace->Perform(&selection, &can), 1u);
  session.accessControls.push_back(std::move(paceRecord));

  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  uint8_t sfi = 0, flag = 0;
  ASSERT_EQ(channel->SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
  const std::vector<uint8_t> dg14 = read(0x010E);
  ASSERT_GT(dg14.size(), 4u);
  Set securityInfos(dg14, 14, 2 + (dg14[1] & 0x80 ? (dg14[1] & 0x7F) : 0));
  ASSERT_EQ(securityInfos.infos.chipAuthenticationPublicKeyInfos.size(), 1u);
  RFIDAccessControlInfo caRecord;
  caRecord.Type = 3;
  RFID_AccessControl_Option caOption;
  caOption.CAInfo = securityInfos.infos.chipAuthenticationInfos[0].get();
  caOption.CAPublicKey = securityInfos.infos.chipAuthenticationPublicKeyInfos[0].get();
  caRecord.Options = {caOption};
  TRFID_AccessControl_CA ca(&caRecord, &session);
  RFIDCAParams prepare{0, 1, 0}, run{0, 0, 0};
  ASSERT_EQ(ca.Perform(&prepare), 1u);
  ASSERT_EQ(ca.Perform(&run), 1u);
  EXPECT_EQ(channel->cipher, ca.cipher);
  auto files = chipemu::SyntheticPassportFiles();
  EXPECT_EQ(read(0x0101), files.at(0x0101));
  EXPECT_EQ(read(0x011E), files.at(0x011E));

  // Restricted identification with a sector key on the chip's curve.
  struct RiInfo {
    std::vector<uint8_t> der{0x31, 0x19, 0x30, 0x17, 0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x05,
                             0x02, 0x03, 0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00};
    ASN_DER_Buffer holder;
    TASN_SecurityInfos infos;
    RiInfo() {
      holder.InitFromBytes(der.data(), der.size(), false);
      holder.Parse();
      infos.Init(201, holder.tree, false);
    }
  } riInfo;
  ASSERT_EQ(riInfo.infos.restrictedIdentificationInfos.size(), 1u);
  RFIDAccessControlInfo riRecord;
  riRecord.Type = 6;
  RFID_AccessControl_Option riOption;
  riOption.RIInfo = riInfo.infos.restrictedIdentificationInfos[0].get();
  riRecord.Options = {riOption};
  TRFID_AccessControl_RI ri(&riRecord, &session);
  RFIDRIParams riParams;
  // 7F49 { 86 Y } with Y the chip's CA public point (a point of the curve).
  const TASN_SubjectPublicKeyInfo* caKey = securityInfos.infos.chipAuthenticationPublicKeyInfos[0]->chipAuthenticationPublicKey.get();
  ASSERT_NE(caKey, nullptr);
  std::vector<uint8_t> y{0x86, static_cast<uint8_t>(caKey->publicKeyLength)};
  y.insert(y.end(), caKey->publicKey, caKey->publicKey + caKey->publicKeyLength);
  std::vector<uint8_t> sectorKey{0x7F, 0x49, static_cast<uint8_t>(y.size())};
  sectorKey.insert(sectorKey.end(), y.begin(), y.end());
  riParams.SectorKey1 = RFIDBinaryData{0, 0, static_cast<uint32_t>(sectorKey.size()), sectorKey.data()};
  ASSERT_EQ(ri.Perform(&riParams), 1u);
  EXPECT_EQ(riRecord.SectorID1.Data.size(), 32u);

  // Active authentication with the DG15 key.
  const std::vector<uint8_t> dg15 = read(0x010F);
  ASSERT_GT(dg15.size(), 4u);
  const size_t head = 2 + (dg15[1] & 0x80 ? (dg15[1] & 0x7F) : 0);
  ASN_DER_Buffer keyHolder;
  keyHolder.InitFromBytes(dg15.data() + head, dg15.size() - head, false);
  keyHolder.Parse();
  TASN_SubjectPublicKeyInfo dg15Key;
  dg15Key.Parse(keyHolder.tree, true);
  RFIDAccessControlInfo aaRecord;
  aaRecord.Type = 5;
  TRFID_AccessControl_AA aa(&aaRecord, &session, &dg15Key);
  RFIDAccessControlSelection aaSelection;
  RFIDAccessKey none;
  EXPECT_EQ(aa.Perform(&aaSelection, &none), 1u);
  readerObject->DocumentDone(0);
  EXPECT_EQ(manager.DisconnectReader(index, false), 1u);
}

// PACE with each mapping that EF.CardAccess announces (generic, integrated,
// chip-authentication) and each password (MRZ, CAN, PIN), a file read under
// the new secure messaging each time; after the chip-authentication mapping
// the chip's CA data is checked against the static key of DG14.
TEST_F(Vpcd, PaceEveryMappingAndPasswordOverPcscd) {
  session.connectedChannel = channel;
  auto selectPassport = [&]() {
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    uint8_t sfi = 0, flag = 0;
    return channel->SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag);
  };
  struct Set {
    std::vector<uint8_t> der;
    ASN_DER_Buffer holder;
    TASN_SecurityInfos infos;
    Set(std::vector<uint8_t> bytes, int32_t kind, size_t skip) : der(std::move(bytes)) {
      holder.InitFromBytes(der.data() + skip, der.size() - skip, false);
      holder.Parse();
      infos.Init(kind, holder.tree, false);
    }
  };
  Set cardAccess(read(0x011C), 200, 0);
  ASSERT_EQ(cardAccess.infos.paceInfos.size(), 3u);
  // DG14 (plain read needs BAC or PACE first): after one PACE run.
  auto paceRecord = std::make_unique<RFIDAccessControlInfo>();
  paceRecord->Type = 2;
  for (const auto& info : cardAccess.infos.paceInfos) {
    RFID_AccessControl_Option option;
    option.PACEInfo = info.get();
    paceRecord->Options.push_back(option);
  }
  auto* pace = new TRFID_AccessControl_PACE(paceRecord.get(), &session);
  paceRecord->Procedure = pace;
  RFIDAccessControlInfo* paceInfo = paceRecord.get();
  session.accessControls.push_back(std::move(paceRecord));
  const RFIDAccessKey keys[] = {{pptMRZ, 0, chipemu::kSpecimenMrz},
                                {pptCAN, 6, chipemu::kSpecimenCan},
                                {pptPIN, 6, chipemu::kSpecimenPin}};
  const char* expectedOids[] = {"0.4.0.127.0.7.2.2.4.2.2", "0.4.0.127.0.7.2.2.4.4.2", "0.4.0.127.0.7.2.2.4.6.2"};
  std::unique_ptr<Set> dg14;
  auto files = chipemu::SyntheticPassportFiles();
  for (uint32_t option = 0; option < 3; ++option) {
    ASSERT_STREQ(cardAccess.infos.paceInfos[option]->protocol->OidText(), expectedOids[option]);
    for (RFIDAccessKey key : keys) {
      key.Length = static_cast<uint32_t>(key.Text.size());
      SCOPED_TRACE(std::string(expectedOids[option]) + " password " + std::to_string(key.Type));
      paceInfo->Notifications.clear();
      RFIDAccessControlSelection selection{option, 1};
      ASSERT_EQ(pace->Perform(&selection, &key), 1u)
          << std::hex << (paceInfo->Notifications.empty() ? 0 : paceInfo->Notifications.back());
      ASSERT_EQ(selectPassport(), 1u);
      EXPECT_EQ(read(0x011E), files.at(0x011E));
      if (!dg14) {
        const std::vector<uint8_t> bytes = read(0x010E);
        ASSERT_GT(bytes.size(), 4u);
        dg14 = std::make_unique<Set>(bytes, 14, 2 + (bytes[1] & 0x80 ? (bytes[1] & 0x7F) : 0));
        ASSERT_EQ(dg14->infos.chipAuthenticationPublicKeyInfos.size(), 1u);
      }
      if (option == 2) {
        EXPECT_FALSE(pace->camData.empty());
        RFIDAccessControlInfo caRecord;
        caRecord.Type = 3;
        RFID_AccessControl_Option caOption;
        caOption.CAInfo = dg14->infos.chipAuthenticationInfos[0].get();
        caOption.CAPublicKey = dg14->infos.chipAuthenticationPublicKeyInfos[0].get();
        caRecord.Options = {caOption};
        TRFID_AccessControl_CA ca(&caRecord, &session);
        RFIDCAParams check{0, 1, 1};
        EXPECT_EQ(ca.Perform(&check), 1u)
            << std::hex << (caRecord.Notifications.empty() ? 0 : caRecord.Notifications.back());
        EXPECT_EQ(read(0x0101), files.at(0x0101)) << "secure messaging goes on after the check";
      }
    }
  }
  readerObject->DocumentDone(0);
  EXPECT_EQ(manager.DisconnectReader(index, false), 1u);
}

}  // namespace
