// The comparison on rendered OCR-B: the ICAO specimen lines read through
// function 8051, single characters of every reference face through 8050.
#include <gtest/gtest.h>

#include "dravlik/compare_mrz.h"
#include "dravlik/DravlikTestSupport.h"

namespace {

using namespace dravlik_test;

class RenderedText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(object_.Init(ReferenceFileBytes()), 0); }
  dravlik::CCompareMRZ object_;
};

class SpecimenLines : public RenderedText, public ::testing::WithParamInterface<const char*> {};

TEST_P(SpecimenLines, ReadTheirTextAtTheDefaultLimits) {
  const RenderedLine line = LoadRendered(GetParam());
  Bitmap bitmap(line.image);
  for (const std::string& mask : {MaskOf(line.text), std::string(line.text.size(), 'A')}) {
    auto word = MakeWord(bitmap, line.boxes, mask);
    mrz_compare::TWordCandidates result{};
    ASSERT_EQ(dravlik::CompareWord(object_, &word, &result), 0);
    ASSERT_EQ(result.count, static_cast<int32_t>(line.text.size()));
    EXPECT_EQ(Text(result), line.text) << "mask " << mask;
  }
}

INSTANTIATE_TEST_SUITE_P(Icao, SpecimenLines,
                         ::testing::Values("td1_line1_300", "td1_line2_300", "td1_line3_300", "td2_line1_300",
                                           "td2_line2_300", "td3_line1_300", "td3_line2_300", "td1_line1_251",
                                           "td1_line2_251", "td1_line3_251", "td2_line1_251", "td2_line2_251",
                                           "td3_line1_251", "td3_line2_251"));

class HarderLines : public RenderedText, public ::testing::WithParamInterface<const char*> {};

// Slant, stroke weight, low contrast, noise and blur: read with the MRZ
// class of every position.
TEST_P(HarderLines, ReadTheirTextWithTheClassMask) {
  const RenderedLine line = LoadRendered(GetParam());
  Bitmap bitmap(line.image);
  auto word = MakeWord(bitmap, line.boxes, MaskOf(line.text));
  mrz_compare::TWordCandidates result{};
  ASSERT_EQ(dravlik::CompareWord(object_, &word, &result), 0);
  EXPECT_EQ(Text(result), line.text);
}

INSTANTIATE_TEST_SUITE_P(Random, HarderLines,
                         ::testing::Values("random_td1_200", "random_td2_251", "random_td3_300"));

class FaceCharacters : public RenderedText, public ::testing::WithParamInterface<const char*> {};

TEST_P(FaceCharacters, EveryCharacterComesFirst) {
  const RenderedLine line = LoadRendered(std::string("chars_") + GetParam());
  Bitmap bitmap(line.image);
  std::string read;
  for (size_t i = 0; i < line.text.size(); ++i) {
    object_.SetAlphabets(StandardAlphabets());
    TRect rect = bitmap.Stored(line.boxes[i]);
    mrz_compare::TSymbolImageRef ref{bitmap.raw(), &rect};
    mrz_compare::TSymbolCandidates out{};
    ASSERT_EQ(dravlik::CompareSymbol(object_, &ref, &out), 0);
    ASSERT_GE(out.count, 1);
    EXPECT_GT(out.slots[0].probability, 0.5f);
    read += static_cast<char>(out.slots[0].code);
  }
  EXPECT_EQ(read, line.text);
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceCharacters,
                         ::testing::Values("regular", "sharp", "oblique", "inverted", "inverted_sharp"));

}  // namespace
