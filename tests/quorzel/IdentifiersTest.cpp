#include "quorzel/identifiers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quorzel {
namespace {

TEST(Identifiers, DocFormatFromNameComparesExactly) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"ID-1", 0}, {"ID-2", 1}, {"ID-3", 2}, {"Custom", 1000}, {"custom", 3},
               {"", 3},     {"id-1", 3}, {"ID-1 ", 3}, {"ID-4", 3}};
  for (const auto& c : cases) EXPECT_EQ(DocFormatFromName(c.name), c.code) << '"' << c.name << '"';
}

TEST(Identifiers, ChecksumMapsFollowTheTable) {
  EXPECT_EQ(CheckDigitTypeToChecksumType(80), 40);
  EXPECT_EQ(CheckDigitTypeToChecksumType(55), 54);
  EXPECT_EQ(CheckDigitTypeToChecksumType(698), 699);
  EXPECT_EQ(CheckDigitTypeToChecksumType(40), 40);
  EXPECT_EQ(CheckDigitTypeToChecksumType(7), 7);
  EXPECT_EQ(ChecksumTypeToCheckDigitType(153), 150);
  EXPECT_EQ(ChecksumTypeToCheckDigitType(466), 467);
  EXPECT_EQ(ChecksumTypeToCheckDigitType(150), 150);

  // The final check digit guards no single field.
  EXPECT_EQ(ChecksumTypeToFieldType(84), 84);
  EXPECT_EQ(ChecksumTypeToFieldType(44), 44);
  EXPECT_EQ(ChecksumTypeToFieldType(150), 32);
  EXPECT_EQ(ChecksumTypeToFieldType(41), 5);
  EXPECT_EQ(ChecksumTypeToFieldType(89), 102);
  EXPECT_EQ(ChecksumTypeToFieldType(699), 446);
  EXPECT_EQ(ChecksumTypeToFieldType(1), 1);

  std::vector<int32_t> checksums;
  for (int32_t t = 0; t < 1000; ++t)
    if (IsChecksumFieldType(t) && CheckDigitTypeToChecksumType(t) == t) checksums.push_back(t);
  EXPECT_EQ(checksums, (std::vector<int32_t>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 54, 149, 153, 154, 155, 157, 194,
                                             197, 360, 375, 466, 699}));
  EXPECT_TRUE(IsChecksumFieldType(84));
  EXPECT_TRUE(IsChecksumFieldType(698));
  EXPECT_FALSE(IsChecksumFieldType(2));
  // Every check digit maps to a checksum and back.
  for (int32_t t = 0; t < 1000; ++t) {
    if (CheckDigitTypeToChecksumType(t) != t) {
      EXPECT_EQ(ChecksumTypeToCheckDigitType(CheckDigitTypeToChecksumType(t)), t);
    }
  }
}

TEST(Identifiers, LightFamilies) {
  EXPECT_TRUE(IsWhiteLight(6));
  EXPECT_TRUE(IsWhiteLight(0x800000));
  EXPECT_FALSE(IsWhiteLight(2));
  EXPECT_FALSE(IsWhiteLight(4));
  EXPECT_TRUE(IsInfraredLight(24));
  EXPECT_TRUE(IsInfraredLight(0x1000000));
  EXPECT_FALSE(IsInfraredLight(8));
  EXPECT_FALSE(IsInfraredLight(0x2000000));
  EXPECT_TRUE(IsLightOfGroup512(512));
  EXPECT_TRUE(IsLightOfGroup512(3072));
  EXPECT_FALSE(IsLightOfGroup512(1024));

  struct Case {
    uint32_t container, requested;
    bool match;
  } cases[] = {{6, 2, false},        {2, 2, true},          {0x800000, 6, true},   {24, 0x1000000, true},
               {128, 129, false},    {0x800006, 0x800000, true}, {24, 8, false},    {0x1000018, 24, true},
               {3584, 512, true},    {3072, 1024, false},   {512, 6, false},       {8, 24, false}};
  for (const auto& c : cases)
    EXPECT_EQ(LightsMatch(c.container, c.requested), c.match) << c.container << " / " << c.requested;
}

TEST(Identifiers, CpuTypeNamesArePadded) {
  EXPECT_EQ(IppCpuTypeName(0), "Unknown");
  EXPECT_EQ(IppCpuTypeName(39), "Unknown");
  std::string next = IppCpuTypeName(38);
  ASSERT_EQ(next.size(), 68u);
  EXPECT_EQ(next.substr(0, 10), "ippCpuNext");
  EXPECT_EQ(next.find_first_not_of(' ', 10), std::string::npos);
  EXPECT_EQ(IppCpuTypeName(37).substr(0, 30), "Intel(R) Core(TM) i7 processor");
  EXPECT_EQ(IppCpuTypeName(67), "Processor supports Supplemental Streaming SIMD Extension 3 instruction set ");
  EXPECT_EQ(IppCpuTypeName(96).size(), 68u);
}

TEST(Identifiers, InitDocMRZTestQualityClearsEverything) {
  std::vector<unsigned char> bytes(sizeof(TDocMRZTestQuality), 0xAB);
  auto* quality = reinterpret_cast<TDocMRZTestQuality*>(bytes.data());
  InitDocMRZTestQuality(*quality);
  EXPECT_EQ(quality->DOC_FORMAT, 3);
  EXPECT_EQ(quality->MRZ_FORMAT, 3);
  for (int32_t v : {quality->TEXTUAL_FILLING, quality->CHECK_SUMS, quality->CONTRAST_PRINT, quality->STAIN_MRZ,
                    quality->PRINT_POSITION, quality->SYMBOLS_PARAM})
    EXPECT_EQ(v, ch_Check_WasNotDone);
  EXPECT_EQ(quality->StrCount, 0);
  for (size_t i = offsetof(TDocMRZTestQuality, StrCount); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(Identifiers, FindContainerByTypeTakesTheFirst) {
  TResultContainer items[3] = {};
  items[0].result_type = 1;
  items[1].result_type = 7;
  items[2].result_type = 7;
  TResultContainerList list{3, items};
  EXPECT_EQ(FindContainerByType(7, &list), &items[1]);
  EXPECT_EQ(FindContainerByType(9, &list), nullptr);
  EXPECT_EQ(FindContainerByType(1, nullptr), nullptr);
}

}  // namespace
}  // namespace quorzel
