// Container objects of every malformed kind: wrong member kinds, missing
// members, counts far beyond their arrays, broken Base64. Each is read
// without a crash, with a clear answer, and never leaves a record that claims
// more entries than it holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonTestSupport.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/record_memory.h"

using namespace json_test;

namespace {

struct MalformedCase {
  const char* name;
  std::string json;
  bool expectRead;
  uint32_t expectType;
  // Checks on the container read; empty means only the answer and type.
  void (*check)(const TResultContainer&);
};

template <class Record>
const Record& As(const TResultContainer& container) {
  return *reinterpret_cast<const Record*>(container.buffer);
}

void NoBuffer(const TResultContainer& c) {
  EXPECT_EQ(c.buffer, nullptr);
  EXPECT_EQ(c.buf_length, 0u);
}

void EmptyBarcodeList(const TResultContainer& c) {
  ASSERT_NE(c.buffer, nullptr);
  EXPECT_EQ(As<TDocBarCodeInfo>(c).nFields, 0u);
  EXPECT_EQ(As<TDocBarCodeInfo>(c).pArrayFields, nullptr);
}

void OneBarcodeHeldAndCounted(const TResultContainer& c) {
  const auto& info = As<TDocBarCodeInfo>(c);
  EXPECT_EQ(info.nFields, 1u);
  EXPECT_EQ(results::ArrayCount(info.pArrayFields), 1u);
}

void FieldsMatchAllocation(const TResultContainer& c) {
  const auto& info = As<TDocVisualExtendedInfo>(c);
  EXPECT_LE(info.nFields, results::ArrayCount(info.pArrayFields));
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& field = info.pArrayFields[i];
    EXPECT_GE(field.StringsCount, 0);
    EXPECT_LE(static_cast<size_t>(field.StringsCount), results::ArrayCount(field.StringsResult));
  }
}

void CandidatesMatchAllocation(const TResultContainer& c) {
  const auto& list = As<TCandidatesList>(c);
  EXPECT_LE(list.Count, results::ArrayCount(list.Candidates));
}

void VerifiedUntouched(const TResultContainer& c) {
  ASSERT_NE(c.buffer, nullptr);
  EXPECT_EQ(As<TListVerifiedFields>(c).Count, 0u);
  EXPECT_EQ(As<TListVerifiedFields>(c).pFieldMaps, nullptr);
}

void TextResultEmpty(const TResultContainer& c) {
  const auto& text = As<TTextResult>(c);
  EXPECT_EQ(text.status, 0u);
  EXPECT_EQ(text.fieldCount, 0u);
  EXPECT_EQ(text.fieldList, nullptr);
  EXPECT_EQ(text.dateFormat, nullptr);
}

void ModuleWithoutData(const TResultContainer& c) {
  const auto& info = As<TDocBarCodeInfo>(c);
  ASSERT_EQ(info.nFields, 1u);
  const TDocBarCodeField& field = info.pArrayFields[0];
  ASSERT_EQ(field.bcCountModule, 1);
  EXPECT_EQ(field.bcDataModule[0].mData, nullptr);
  EXPECT_EQ(field.bcDataModule[0].mLength, 0);
}

void GraphicsWithoutImage(const TResultContainer& c) {
  const auto& info = As<TDocGraphicsInfo>(c);
  ASSERT_EQ(info.nFields, 1u);
  EXPECT_EQ(info.pArrayFields[0].image.bmi, nullptr);
  EXPECT_EQ(info.pArrayFields[0].image.bits, nullptr);
}

void InflatedToFourBytes(const TResultContainer& c) {
  ASSERT_NE(c.buffer, nullptr);
  const auto& image = As<TRawImageContainer>(c);
  EXPECT_EQ(image.bmi->bmiHeader.biSizeImage, 4u);
  EXPECT_EQ(image.bits[0], 0);
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<MalformedCase> Cases() {
  return {
      {"NotAnObject", "[1,2,3]", false, 0, nullptr},
      {"EmptyObject", "{}", false, 0, nullptr},
      {"TypeAsText", R"({"result_type":"5"})", true, 0, nullptr},
      {"NegativeType", R"({"result_type":-1})", true, 0, nullptr},
      {"TypeAsFloat", R"({"result_type":5.0})", true, 0, nullptr},
      {"TypeBeyondTable", R"({"result_type":4000000000,"ByteArray":"AAAA"})", true, 4000000000u, NoBuffer},
      {"HeaderOfWrongKinds", R"({"result_type":25,"light":"x","buf_length":-3,"page_idx":1e3,"XML_buffer":7})", true,
       25, NoBuffer},
      {"Base64BadCharacters", R"({"result_type":25,"MagneticStripeData":"@@@@"})", true, 25, NoBuffer},
      {"Base64WithoutPadding", R"({"result_type":25,"MagneticStripeData":"QUI"})", true, 25, NoBuffer},
      {"Base64PaddingInside", R"({"result_type":25,"MagneticStripeData":"QU=I"})", true, 25, NoBuffer},
      {"Base64ThreePads", R"({"result_type":25,"MagneticStripeData":"Q==="})", true, 25, NoBuffer},
      {"Base64NotText", R"({"result_type":25,"MagneticStripeData":{"a":1}})", true, 25, NoBuffer},
      {"BarcodesOfWrongKind", R"({"result_type":5,"DocBarCodeInfo":[1,2]})", true, 5, EmptyBarcodeList},
      {"BarcodeCountWithoutArray", R"({"result_type":5,"DocBarCodeInfo":{"nFields":4294967295}})", true, 5,
       EmptyBarcodeList},
      {"BarcodeCountFarBeyondArray",
       R"({"result_type":5,"DocBarCodeInfo":{"nFields":4294967295,"pArrayFields":[{"bcCodeResult":1}]}})", true, 5,
       OneBarcodeHeldAndCounted},
      {"ModuleWithBrokenData",
       R"({"result_type":5,"DocBarCodeInfo":{"nFields":1,"pArrayFields":[{"bcCountModule":-1,)"
       R"("bcDataModule":[{"mLength":100,"mData":"%%%%"}]}]}})",
       true, 5, ModuleWithoutData},
      {"LinesFarBeyondArray",
       R"({"result_type":17,"DocVisualExtendedInfo":{"nFields":2,"pArrayFields":[{"StringsCount":2147483647,)"
       R"("StringsResult":[{"StringResult":[1,"x",{}]}]},{"StringsCount":-5,"StringsResult":[]}]}})",
       true, 17, FieldsMatchAllocation},
      {"FieldNameTooLong",
       R"({"result_type":3,"DocVisualExtendedInfo":{"nFields":1,"pArrayFields":[{"FieldName":")" +
           Repeat("N", 5000) + R"("}]}})",
       true, 3, FieldsMatchAllocation},
      {"CandidatesFarBeyondArray",
       R"({"result_type":8,"CandidatesList":{"Count":3000000000,"Candidates":[{"ID":1,"preview":{"image":"!!"}}]}})",
       true, 8, CandidatesMatchAllocation},
      {"VerifiedCountNegative", R"({"result_type":15,"ListVerifiedFields":{"Count":-1,"pFieldMaps":[{}]}})", true,
       15, VerifiedUntouched},
      {"TextResultOfWrongKinds",
       R"({"result_type":36,"Text":{"status":-1,"fieldList":{},"dateFormat":5,"availableSourceList":"x"}})", true,
       36, TextResultEmpty},
      {"GraphicImageUndecodable",
       R"({"result_type":6,"DocGraphicsInfo":{"nFields":1,"pArrayFields":[{"image":{"image":"AAAA"}}]}})", true, 6,
       GraphicsWithoutImage},
      {"RawImageHeaderBeyondPixels",
       R"({"result_type":1,"RawImageContainer":{"bmi":{"bmiHeader":{"biWidth":100000,"biHeight":100000,)"
       R"("biBitCount":24}},"bits":"AAAAAAAA"}})",
       false, 0, NoBuffer},
      // The size claimed bounds the inflation; it is never allocated up front.
      {"RawImageClaimsHugeSize",
       R"({"result_type":1,"RawImageContainer":{"bmi":{"bmiHeader":{"biWidth":1,"biHeight":1,"biBitCount":8,)"
       R"("biSizeImage":4294967295}},"bits_zip":"eJxjYGBgAAAABAAB"}})",
       true, 1, InflatedToFourBytes},
      {"RawImageBrokenZlib",
       R"({"result_type":1,"RawImageContainer":{"bmi":{"bmiHeader":{"biWidth":1,"biHeight":1,"biBitCount":8,)"
       R"("biSizeImage":4294967295}},"bits_zip":"eJxjYGBgAAAABAAC"}})",
       false, 0, NoBuffer},
      {"RawImageNotAnImage", R"({"result_type":1,"image":"AAAAAAAA"})", false, 0, NoBuffer},
      {"ChipDataOfWrongKind", R"({"result_type":101,"TDocBinaryInfo":"x"})", false, 101, NoBuffer},
      {"DocsListOfObjects", R"({"result_type":89,"DocsList":[1,"a",null]})", true, 89, nullptr},
      {"DescriptionTooDeep",
       R"({"result_type":68,"DocumentJsonDesc":)" + Repeat(R"({"a":)", 2000) + "1" + Repeat("}", 2001), true, 68,
       NoBuffer},
  };
}

class JsonMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JsonMalformed, ReadsWithoutCrashAndWithAClearAnswer) {
  const MalformedCase& param = GetParam();
  rapidjson::Document document = ParseJsonText(param.json);
  ASSERT_FALSE(document.HasParseError()) << param.name;
  TResultContainer container{};
  bool read = JsonToContainer(document, container);
  ContainerGuard guard(container);
  EXPECT_EQ(read, param.expectRead);
  EXPECT_EQ(container.result_type, param.expectType);
  if (param.check != nullptr) param.check(container);
  // Whatever was read can be written again.
  EXPECT_FALSE(ToText(container).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, JsonMalformed, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

}  // namespace
