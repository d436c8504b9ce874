// The chip's text fields as the chip session hands them out, parsed from the
// software chip's DG1, merged by the lexical module.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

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

// Generated documents (scripts/gen_lexical_document.py): each variant's DG1
// parsed by the chip session and compared with the page's MRZ, the
// barcode's MRZ and the printed values.
TEST_F(LexChipSpecimen, GeneratedDocumentsWithTheParsedDg1) {
  const std::string folder = testing::TempDir() + "lexchip_" + std::to_string(::getpid());
  const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                              "/scripts/gen_lexical_document.py " + folder + " --seed 85";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  struct Variant {
    const char* name;
    unsigned changedType;
    std::vector<int> oddPairs;  // matrix bytes 4..9
  };
  const Variant variants[] = {{"equal", 0, {}},
                              {"chip_number", 2, {4, 7, 9}},
                              {"visual_number", 2, {5, 7, 8}},
                              {"mrz_number", 2, {4, 5, 6}},
                              {"chip_birth", 5, {4, 7, 9}}};
  Init();
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::ifstream in(folder + "/" + v.name + "_dg1.bin", std::ios::binary);
    const std::vector<uint8_t> dg1((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(dg1.empty());
    const RawFile raw{dg1.data(), static_cast<uint32_t>(dg1.size())};
    const RawFileList list{1, &raw};
    intptr_t cell = 0;
    ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)),
              1u);
    const CrossCheckSummary summary = CrossCheckGeneratedDocument(RFIDResultContainer(3), folder + "/" + v.name + ".json");
    ASSERT_TRUE(summary.ran);
    for (unsigned type : {2u, 5u, 8u, 9u}) {
      const auto found = summary.pairs.find(type);
      ASSERT_NE(found, summary.pairs.end()) << type;
      for (int pair = 4; pair < 10; ++pair) {
        // The chip session gives the holder's name as one field (25).
        const bool chipPair = pair == 4 || pair == 7 || pair == 9;
        if ((type == 8 || type == 9) && chipPair) continue;
        const bool odd = type == v.changedType &&
                         std::find(v.oddPairs.begin(), v.oddPairs.end(), pair) != v.oddPairs.end();
        EXPECT_EQ(found->second[pair - 4], odd ? 4 : 3) << "type " << type << " pair " << pair;
      }
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
