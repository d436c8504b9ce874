// The header, byte-array, list and text rules of the container JSON form that
// a round trip of well-formed records does not reach.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "JsonTestSupport.h"
#include "results/json/geometry_json.h"
#include "results/json/json_bytes.h"
#include "results/json/visual_field_json.h"
#include "results/records/barcode_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/text_result_records.h"
#include "results/records/visual_field_records.h"

using namespace json_test;

namespace {

template <class Record>
const Record& As(const TResultContainer& container) {
  return *reinterpret_cast<const Record*>(container.buffer);
}

TEST(ContainerHeader, DefaultsAndKindsOfTheHeaderMembers) {
  struct Case {
    std::string json;
    uint32_t type;
    uint32_t light;
  };
  // A one-pixel raw image, so that raw-image containers read whole.
  const std::string tiny =
      R"("RawImageContainer":{"bmi":{"bmiHeader":{"biWidth":1,"biHeight":1,"biBitCount":8}},"bits":"AAAAAA=="})";
  for (const Case& c : {Case{"{" + tiny + "}", 1, 6}, Case{R"({"result_type":null,"light":null,)" + tiny + "}", 1, 6},
                 Case{R"({"page_idx":1})", 0, 6},
                 Case{R"({"result_type":2})", 2, 6}, Case{R"({"result_type":36})", 36, 0},
                 Case{R"({"result_type":36,"light":128})", 36, 128}, Case{R"({"result_type":"1","light":6})", 0, 6},
                 Case{R"({"result_type":-1})", 0, 0}}) {
    TResultContainer container = FromText(c.json);
    ContainerGuard guard(container);
    EXPECT_EQ(container.result_type, c.type) << c.json;
    EXPECT_EQ(container.light, c.light) << c.json;
  }
}

TEST(ContainerHeader, ExposureAndXmlTextTravelApart) {
  RecordGenerator generator(5);
  TResultContainer image{};
  image.result_type = 1;
  image.buf_length = sizeof(TRawImageContainer);
  image.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(generator.Image(4, 3, 8)));
  image.XML_length = 120;
  ContainerGuard imageGuard(image);
  LosslessImages png;
  std::string text = ToText(image);
  EXPECT_NE(text.find(R"("exposure":120)"), std::string::npos);
  EXPECT_EQ(text.find("XML_length"), std::string::npos);
  TResultContainer back = FromText(text);
  ContainerGuard backGuard(back);
  EXPECT_EQ(back.XML_length, 120u);
  EXPECT_EQ(back.XML_buffer, nullptr);

  TResultContainer both = FromText(R"({"result_type":16,"XML_buffer":"<a/>","exposure":120,"image":"x"})");
  ContainerGuard bothGuard(both);
  EXPECT_EQ(both.XML_length, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(both.XML_buffer), "<a/>");
}

TEST(ContainerHeader, TypesWithoutPayloadTravelAsHeaderOnly) {
  for (uint32_t type : {0u, 4u, 100u, 122u}) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    TResultContainer container{};
    container.result_type = type;
    container.buf_length = 4;
    container.buffer = bytes;
    std::string text = ToText(container);
    EXPECT_EQ(text, "{\"result_type\":" + std::to_string(type) +
                        R"(,"light":0,"buf_length":4,"list_idx":0,"page_idx":0})");
    bool read = false;
    TResultContainer back = FromText(text, &read);
    EXPECT_TRUE(read);
    EXPECT_EQ(back.result_type, type);
    EXPECT_EQ(+back.buffer, nullptr);
    releaseContainerBuffer(&back);
  }
}

TEST(ContainerImages, FileBytesInARawImageContainerDoNotReadBack) {
  uint8_t* bytes = RecordGenerator(1).Bytes(20);
  TResultContainer container{};
  container.result_type = 1;
  container.buf_length = 20;
  container.buffer = bytes;
  std::string text = ToText(container);
  results::DeleteBytes(bytes);
  EXPECT_NE(text.find(R"("FileImageData":")"), std::string::npos);
  bool read = true;
  TResultContainer back = FromText(text, &read);
  EXPECT_FALSE(read);
  EXPECT_EQ(back.result_type, 0u);
  releaseContainerBuffer(&back);
}

TEST(ByteArrays, DataUriPrefixAndPaddingRules) {
  struct Case {
    const char* text;
    const char* bytes;  // null: no decoding
  };
  for (Case c : {Case{"QUJD", "ABC"}, Case{"data:application/octet-stream;base64,QUI=", "AB"},
                 Case{"a,b,QQ==", "A"}, Case{"QUI", nullptr}, Case{"", nullptr}, Case{"Q", nullptr}}) {
    rapidjson::Value value(rapidjson::StringRef(c.text));
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool decoded = JsonBase64ToBytes(value, buffer, length);
    EXPECT_EQ(decoded, c.bytes != nullptr) << c.text;
    if (decoded) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), c.bytes);
      EXPECT_EQ(buffer[length], 0);
    }
    results::DeleteBytes(buffer);
  }
  // Image text may leave its padding out, never by a remainder of 1.
  std::string bytes;
  EXPECT_TRUE(DecodeBase64Text("data:image/png;base64,QUI", bytes));
  EXPECT_EQ(bytes, "AB");
  EXPECT_FALSE(DecodeBase64Text("QUJDR", bytes));
  // A comma beyond the first 257 characters is no prefix.
  EXPECT_EQ(StripDataUriPrefix(std::string(300, 'A') + ",QQ==").size(), 305u);
}

TEST(ContainerValues, NumbersHeldInTheBufferField) {
  TResultContainer depth = FromText(R"({"result_type":76,"LexAnalysisDepth":2})");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(depth.buffer), 2u);
  EXPECT_NE(ToText(depth).find(R"("LexAnalysisDepth":2)"), std::string::npos);
  TResultContainer wrong = FromText(R"({"result_type":83,"PreOrientation":-2})");
  EXPECT_EQ(+wrong.buffer, nullptr);
}

TEST(ContainerDescriptions, TextOrObject) {
  TResultContainer object = FromText(R"({"result_type":68,"buf_length":9,"DocumentJsonDesc":{"a": [1, 2]}})");
  ContainerGuard objectGuard(object);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.buffer), object.buf_length), R"({"a":[1,2]})");
  TResultContainer broken = FromText(R"({"result_type":121,"buf_length":9,"MDLParsedResponse":"%"})");
  EXPECT_EQ(+broken.buffer, nullptr);
  EXPECT_EQ(broken.buf_length, 9u);
}

TEST(ContainerLists, CountsBeyondTheirArraysAllocateZeroFilledRecordsWithinBounds) {
  TResultContainer barcodes =
      FromText(R"({"result_type":5,"DocBarCodeInfo":{"nFields":5,"pArrayFields":[{"bcCodeResult":1},)"
               R"({"bcCodeResult":2,"bcCountModule":3,"bcDataModule":[{"mLength":10,"mData":"QUJDRA=="}]}]}})");
  ContainerGuard guard(barcodes);
  const auto& info = As<TDocBarCodeInfo>(barcodes);
  ASSERT_EQ(info.nFields, 5u);
  EXPECT_EQ(info.pArrayFields[1].bcCodeResult, 2);
  EXPECT_EQ(info.pArrayFields[4].bcCodeResult, 0);
  ASSERT_EQ(info.pArrayFields[1].bcCountModule, 3);
  EXPECT_EQ(info.pArrayFields[1].bcDataModule[0].mLength, 4);
  EXPECT_EQ(info.pArrayFields[1].bcDataModule[2].mData, nullptr);

  TResultContainer docs = FromText(R"({"result_type":89,"buf_length":60,"DocsList":[]})");
  EXPECT_EQ(+docs.buffer, nullptr);
  EXPECT_EQ(docs.buf_length, 0u);
}

TEST(ChipData, KeysAndForms) {
  TResultContainer raw =
      FromText(R"({"result_type":101,"RFID_RAW_DATA":[{"FieldType":-2,"Buf_Length":10,"Buffer":"QQ==","Data":"QUJD"},)"
               R"({"Buf_Length":10},"x"]})");
  ContainerGuard rawGuard(raw);
  const auto& binary = As<TDocBinaryInfo>(raw);
  ASSERT_EQ(binary.nFields, 3u);
  EXPECT_EQ(binary.pArrayFields[0].FieldType, 0xFFFFFFFEu);
  EXPECT_EQ(binary.pArrayFields[0].Buf_Length, 3u);
  EXPECT_EQ(binary.pArrayFields[1].Buf_Length, 0u);

  TResultContainer none = FromText(R"({"result_type":101})");
  ContainerGuard noneGuard(none);
  ASSERT_NE(+none.buffer, nullptr);
  EXPECT_EQ(As<TDocBinaryInfo>(none).nFields, 0u);

  // Written under "TOriginalRFIDGraphicsInfo", read from
  // "OriginalRFIDGraphicsInfo"; binary data is read as its header only.
  TResultContainer graphics = FromText(
      R"({"result_type":105,"OriginalRFIDGraphicsInfo":{"nFields":1,"pArrayFields":[{"RFID_OriginDG":2,"Buffer":"QUI="}]}})");
  ContainerGuard graphicsGuard(graphics);
  EXPECT_EQ(As<TOriginalRFIDGraphicsInfo>(graphics).pArrayFields[0].Buf_Length, 2u);
  TResultContainer binaryOnly = FromText(R"({"result_type":104,"TDocBinaryInfo":[{}]})");
  EXPECT_EQ(+binaryOnly.buffer, nullptr);
}

TEST(TextFields, FieldTypeHalvesOriginsAndSymbols) {
  rapidjson::Document document = ParseJsonText(
      R"({"FieldType":25,"wLCID":1049,"OriginDG":18446744073709551615,"OriginDGTag":3,"Buf_Text":"ABCDE",)"
      R"("Buf_Length":99,"StringsCount":5,"StringsResult":[{"SymbolsCount":5,"StringResult":[{"CandidatesCount":6,)"
      R"("ListOfCandidates":[{"SymbolCode":65,"SymbolProbability":9},{},{},{},{},{}],"BaseLineTop":7}]}]})");
  TDocVisualExtendedField field{};
  ASSERT_TRUE(ReadVisualField(document, field));
  EXPECT_EQ(field.wFieldType, 25);
  EXPECT_EQ(field.wLCID, 1049);
  EXPECT_EQ(field.Origin.OriginDG, 0);
  EXPECT_EQ(field.Origin.OriginDGTag, 3);
  EXPECT_EQ(field.Buf_Length, 6);
  ASSERT_EQ(field.StringsCount, 5);
  ASSERT_EQ(field.StringsResult[0].SymbolsCount, 1u);
  const TSymbolResult& symbol = field.StringsResult[0].StringResult[0];
  EXPECT_EQ(symbol.CandidatesCount, 6u);
  EXPECT_EQ(symbol.BaseLineTop, 7);
  field.Clear();

  // Writing stops at four candidates and at a later zero probability.
  TSymbolResult written{};
  written.CandidatesCount = 6;
  for (auto& candidate : written.ListOfCandidates) candidate.SymbolProbability = 5;
  rapidjson::Document out;
  EXPECT_EQ(SymbolToJson(written, out.GetAllocator())["CandidatesCount"].GetUint(), 4u);
  written.CandidatesCount = 3;
  written.ListOfCandidates[1].SymbolProbability = 0;
  EXPECT_EQ(SymbolToJson(written, out.GetAllocator())["CandidatesCount"].GetUint(), 1u);
}

// A value with bytes that are no UTF-8 (a barcode's, a chip's) is written as
// U+FFFD, so that the answer stays JSON a strict reader takes.
TEST(TextFields, BytesNotUtf8AreWrittenAsReplacementCharacters) {
  TDocVisualExtendedField field{};
  field.SetValue("MAR\xFFTEN \xC0\xAF", 0, 8);
  rapidjson::Document out;
  const rapidjson::Value value = VisualFieldToJson(field, out.GetAllocator(), false);
  field.Clear();
  const std::string text = JsonValueToText(value);
  const rapidjson::Document back = ParseJsonText(text);
  ASSERT_FALSE(back.HasParseError()) << text;
  EXPECT_STREQ(back["Buf_Text"].GetString(), "MAR\xEF\xBF\xBDTEN \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextResult, LineBreaksAndLocations) {
  auto* result = new TTextResult{};
  result->fieldCount = 1;
  result->fieldList = results::NewArray<TTextField>(1);
  result->fieldList[0].value = results::NewText("ONE^TWO");
  result->fieldList[0].valueCount = 1;
  result->fieldList[0].valueList = results::NewArray<TTextFieldValue>(1);
  result->fieldList[0].valueList[0].rfidOrigin.dg = -2;
  TResultContainer container{};
  container.result_type = 36;
  container.buffer = reinterpret_cast<uint8_t*>(result);
  ContainerGuard guard(container);
  std::string text = ToText(container);
  EXPECT_NE(text.find(R"("value":"ONE\nTWO")"), std::string::npos);
  EXPECT_EQ(text.find("fieldRect"), std::string::npos);
  EXPECT_NE(text.find(R"("rfidOrigin":{"dg":-2,)"), std::string::npos);
  TResultContainer back = FromText(text);
  ContainerGuard backGuard(back);
  EXPECT_STREQ(As<TTextResult>(back).fieldList[0].value, "ONE\nTWO");
  EXPECT_EQ(As<TTextResult>(back).fieldList[0].valueList[0].rfidOrigin.dg, -2);
}

TEST(Geometry, RectanglesAndAreas) {
  rapidjson::Document document = ParseJsonText(R"({"left":3000000000,"top":-5})");
  TRect rect{};
  EXPECT_TRUE(ReadRect(document, rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, -5);
  EXPECT_FALSE(ReadRect(ParseJsonText("{}"), rect));

  rapidjson::Document areas = ParseJsonText(
      R"({"Count":2,"List":[{"left":1}],"Points":[{"PointCount":9,"PointsList":[{"x":-5,"y":7}]},{"PointsList":[]}]})");
  TAreaArray area{};
  ASSERT_TRUE(JsonToAreaArray(areas, area));
  ASSERT_EQ(area.Count, 2);
  EXPECT_EQ(area.List[0].left, 1);
  EXPECT_EQ(area.List[1].left, 0);
  EXPECT_EQ(area.Points[0].PointCount, 9);
  EXPECT_EQ(area.Points[0].PointsList[0].x, -5);
  EXPECT_EQ(area.Points[1].PointsList, nullptr);
  rapidjson::Document out;
  EXPECT_EQ(JsonValueToText(AreaArrayToJson(area, out.GetAllocator())).find(R"("x":-5,"y":7)") != std::string::npos,
            true);
  for (int32_t i = 0; i < area.Count; ++i) results::DeleteArray(area.Points[i].PointsList);
  results::DeleteArray(area.Points);
  results::DeleteArray(area.List);
}

TEST(TransactionInfo, SystemDataFollowsTheEnvironment) {
  const uint8_t id[16] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  TResultContainer container{};
  container.result_type = 33;
  TransactionTexts texts{"8.4", "1.0", "", "", ""};
  setenv("TAVRIN_RETURN_SYSTEMINFO", "0", 1);
  std::string hidden = ContainerToJsonText(container, id, texts);
  EXPECT_NE(hidden.find(R"("Info":{"TransactionID":"deadbeef-0102-0304-0506-0708090a0b0c"})"), std::string::npos);
  setenv("TAVRIN_RETURN_SYSTEMINFO", "TRUE", 1);
  std::string shown = ContainerToJsonText(container, id, texts);
  EXPECT_NE(shown.find(R"("SDKVersion":"8.4","FileVersion":"1.0"})"), std::string::npos);
  EXPECT_NE(shown.find(R"("DateTime":")"), std::string::npos);
  EXPECT_EQ(shown.find("DeviceType"), std::string::npos);
  unsetenv("TAVRIN_RETURN_SYSTEMINFO");
  EXPECT_NE(ContainerToJsonText(container, id, texts).find("SDKVersion"), std::string::npos);
}

TEST(ContainerListText, CountListAndName) {
  TResultContainer containers[2]{};
  containers[0].result_type = 33;
  containers[1].result_type = 76;
  containers[1].buffer = reinterpret_cast<uint8_t*>(uintptr_t{3});
  TResultContainerList list{2, containers};
  std::string text = ContainerListToJson(list);
  EXPECT_EQ(text.substr(0, 19), R"({"Count":2,"List":[)");
  EXPECT_NE(text.find(R"("LexAnalysisDepth":3)"), std::string::npos);
  EXPECT_EQ(NamedContainerListToJson(list, "ContainerList"), R"({"ContainerList":)" + text + "}");
  TResultContainerList empty{3, nullptr};
  EXPECT_EQ(ContainerListToJson(empty), R"({"Count":3,"List":[]})");
}

}  // namespace
