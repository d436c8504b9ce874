// The chip's text fields as the chip session hands them out, parsed from the
// software chip's DG1, merged by the lexical module.
#include "LexChipRun.h"
#include "RFIDSDKLib/session/ChipFixture.h"
#include "RFIDSDKLib/session/rfid_containers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "chipemu/card_emulator.h"

namespace {

#pragma pack(push, 4)
struct RawFile {
  const uint8_t* bytes;
  uint32_t length;
};
struct RawFileList {
  uint32_t count;
  const RawFile* files;
};
#pragma pack(pop)

class LexChipSpecimen : public ChipFixture {};

TEST_F(LexChipSpecimen, Dg1MergesAsTheChipReference) {
  Init();
  const auto files = chipemu::SyntheticPassportFiles();
  const std::vector<uint8_t> dg1 = files.at(0x0101);
  const RawFile raw{dg1.data(), static_cast<uint32_t>(dg1.size())};
  const RawFileList list{1, &raw};
  intptr_t cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)), 1u);
  const ChipMergeSummary summary = MergeChipContainer(RFIDResultContainer(3));
  EXPECT_EQ(summary.resultType, 102u);
  ASSERT_TRUE(summary.merged);
  ASSERT_GT(summary.sourceFields, 0u);
  EXPECT_GT(summary.fields, 0u);
  EXPECT_TRUE(summary.oneFieldPerWord);
  EXPECT_TRUE(summary.oneChipValuePerField);
  EXPECT_GT(summary.fromDg1, 0u);
  EXPECT_TRUE(summary.dg1AreReferences) << "the DG1 value is the chip reference";
  EXPECT_FALSE(summary.surname.empty());
}

}  // namespace
