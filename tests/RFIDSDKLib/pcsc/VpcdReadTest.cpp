// BAC and file reading through the real pcscd, with the software chip
// attached to vsmartcard's virtual reader. Run by pcsc_vpcd_test.sh, which
// starts pcscd and the chip first.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"

namespace {

TEST(Vpcd, BacReadOverPcscd) {
  TRFIDThread session;
  TTavrinPSCSManager manager(&session);
  int32_t index = -1;
  for (size_t i = 0; i < manager.names.size(); ++i)
    if (index < 0 && manager.names[i].find("Virtual PCD") != std::string::npos) index = static_cast<int32_t>(i);
  ASSERT_GE(index, 0) << "no virtual reader listed by pcscd";
  ASSERT_EQ(manager.ConnectReader(index), 1u);
  TTavrinPCSCReader& reader = *manager.readers[static_cast<size_t>(index)];
  ASSERT_TRUE(reader.ConnectCard());
  session.applications.resize(1);
  session.applications[0].Type = 1;
  session.currentApplication = 0;
  TRFIDApduChannel* channel = manager.ConnectedChannel();
  ASSERT_NE(channel, nullptr);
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
  reader.DocumentDone(0);
  EXPECT_EQ(manager.DisconnectReader(index, false), 1u);
}

}  // namespace
