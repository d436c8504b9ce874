#include "quorzel/record_lookups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "quorzel/identifiers.h"

namespace quorzel {
namespace {

// Text lines built on the stack: symbols with one candidate each.
struct Lines {
  std::vector<std::vector<TSymbolResult>> symbols;
  std::vector<TStringResultSDK> lines;
  TDocVisualExtendedField field{};

  explicit Lines(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      std::vector<TSymbolResult> row(text.size());
      for (size_t i = 0; i < text.size(); ++i) {
        std::memset(&row[i], 0, sizeof(TSymbolResult));
        row[i].ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(text[i]);
        row[i].SymbolRect = {static_cast<int32_t>(i) * 10, 5, static_cast<int32_t>(i) * 10 + 8, 20};
      }
      symbols.push_back(std::move(row));
    }
    for (auto& row : symbols) lines.push_back({static_cast<uint32_t>(row.size()), 0, row.data()});
    std::memset(static_cast<void*>(&field), 0, sizeof(field));
    field.wFieldType = 51;
    field.StringsCount = static_cast<int32_t>(lines.size());
    field.StringsResult = lines.data();
  }
};

TEST(RecordLookups, MrzTextJoinsTheFirstCandidates) {
  Lines mrz({"P<UTO", "L898<"});
  EXPECT_EQ(MRZRecordToString(&mrz.field), "P<UTOL898<");
  EXPECT_EQ(MRZRecordToString(nullptr), "");
}

TEST(RecordLookups, QualityStringsTakeCountsAngleAndSymbols) {
  Lines mrz({"AB", "CDE"});
  mrz.field.InComparison = 1500;  // 1.5 degrees
  TDocVisualExtendedInfo info{1, &mrz.field, 1};
  std::vector<unsigned char> bytes(sizeof(TDocMRZTestQuality));
  auto* quality = reinterpret_cast<TDocMRZTestQuality*>(bytes.data());
  InitDocMRZTestQuality(*quality);
  FillTestQualityStrings(&info, *quality);
  EXPECT_EQ(quality->StrCount, 2);
  EXPECT_EQ(quality->Strings[1].SymbolsCount, 3);
  EXPECT_FLOAT_EQ(quality->Strings[0].StringAngle, static_cast<float>(1.5 * M_PI / 180.0));
  EXPECT_EQ(quality->Strings[1].SymbolsEstimations[2].CharSymbol, 'E');
  EXPECT_EQ(quality->Strings[1].SymbolsEstimations[2].SymbolBounds.left, 20);
  EXPECT_EQ(quality->Strings[1].SymbolsEstimations[2].SymbolBounds.bottom, 20);
  EXPECT_EQ(quality->Strings[2].SymbolsCount, 0);
  EXPECT_EQ(quality->CHECK_SUMS, ch_Check_WasNotDone);
}

TEST(RecordLookups, QualityStringsStayInsideTheRecord) {
  Lines mrz({std::string(50, 'A'), "B", "C", "D"});
  TDocVisualExtendedInfo info{1, &mrz.field, 1};
  // Guard bytes after the record catch any write past it.
  std::vector<unsigned char> bytes(sizeof(TDocMRZTestQuality) + 64, 0x5A);
  auto* quality = reinterpret_cast<TDocMRZTestQuality*>(bytes.data());
  InitDocMRZTestQuality(*quality);
  FillTestQualityStrings(&info, *quality);
  EXPECT_EQ(quality->StrCount, 3);
  EXPECT_EQ(quality->Strings[0].SymbolsCount, 44);
  EXPECT_EQ(quality->Strings[2].SymbolsEstimations[0].CharSymbol, 'C');
  for (size_t i = sizeof(TDocMRZTestQuality); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0x5A);
  FillTestQualityStrings(nullptr, *quality);  // nothing happens
}

TEST(RecordLookups, ClearRectListZeroesOnlyTheRectangles) {
  std::vector<unsigned char> list(4 + 2 * kRectListEntrySize, 0x77);
  int32_t count = 2;
  std::memcpy(list.data(), &count, 4);
  ClearRectList(list.data());
  for (size_t e = 0; e < 2; ++e) {
    const unsigned char* entry = list.data() + 4 + e * kRectListEntrySize;
    for (size_t b = 0; b < kRectListEntrySize; ++b) EXPECT_EQ(entry[b], (b >= 4 && b < 20) ? 0 : 0x77) << e << ":" << b;
  }
}

class ContainerList : public ::testing::Test {
 protected:
  void Add(uint32_t type, uint32_t light, void* buffer, uint32_t length = 0) {
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = length;
    c.buffer = static_cast<uint8_t*>(buffer);
    items_.push_back(c);
    list_ = {static_cast<uint32_t>(items_.size()), items_.data()};
  }
  std::vector<TResultContainer> items_;
  TResultContainerList list_{0, nullptr};
  TRawImageContainer images_[4]{};
};

TEST_F(ContainerList, InfraredRequestFallsBackToTheSingleInfraredLight) {
  Add(kResultTypeRawImage, 0x2000000, &images_[0]);
  EXPECT_EQ(FindRawImageByLight(&list_, 24), &images_[0]);
  EXPECT_EQ(FindRawImageByLight(&list_, 8), nullptr);
  EXPECT_EQ(FindRawImageByLight(&list_, 2), nullptr);
  EXPECT_EQ(FindInfraredRawImage(&list_), &images_[0]);
  EXPECT_EQ(FindRawImageByLight(nullptr, 24), nullptr);
}

TEST_F(ContainerList, WhiteImageByFamilyThenSingleLights) {
  Add(3, 6, &images_[3]);  // not an image container
  Add(kResultTypeRawImage, 2, &images_[0]);
  Add(kResultTypeRawImage, 0x800006, &images_[1]);
  EXPECT_EQ(FindWhiteRawImage(&list_), &images_[1]);
  EXPECT_EQ(FindRawImageByLight(&list_, 2), &images_[0]);
  EXPECT_EQ(FindInfraredRawImage(&list_), nullptr);
}

TEST_F(ContainerList, DocumentTypeAndVisualFields) {
  EXPECT_EQ(GetDocumentTypeId(&list_), -1);
  Add(kResultTypeChosenDocumentTypeCandidate, 0, nullptr);
  // A record whose stated length ends before the identifier holds none; the
  // bytes after it are not the record's.
  int32_t shortRecord[3] = {1, 2, 777};
  Add(kResultTypeChosenDocumentTypeCandidate, 0, shortRecord, 8);
  EXPECT_EQ(GetDocumentTypeId(&list_), -1);
  int32_t candidate[3] = {1, 2, 12345};
  Add(kResultTypeChosenDocumentTypeCandidate, 0, candidate);
  EXPECT_EQ(GetDocumentTypeId(&list_), 12345);

  EXPECT_EQ(FindVisualOcrField(&list_, -1), nullptr);
  TDocVisualExtendedField fields[2];
  std::memset(static_cast<void*>(fields), 0, sizeof(fields));
  fields[0].wFieldType = 25;
  fields[1].wFieldType = 51;
  TDocVisualExtendedInfo info{2, fields, 2};
  Add(kResultTypeVisualOcrExtended, 0, &info);
  EXPECT_EQ(FindVisualOcrField(&list_, 51), &fields[1]);
  EXPECT_EQ(FindVisualOcrField(&list_, -1), &fields[0]);
  EXPECT_EQ(FindVisualOcrField(&list_, 7), nullptr);
}

}  // namespace
}  // namespace quorzel
