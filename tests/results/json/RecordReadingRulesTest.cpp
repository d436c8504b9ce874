// The member rules of the device, authenticity, MRZ, description, status,
// position, quality, face, binding and database records that a round trip of
// well-formed records does not reach: which members are left out when
// written, which kinds are refused when read, and which keys win.
#include <string>

#include <gtest/gtest.h>

#include "JsonTestSupport.h"
#include "results/json/authenticity_json.h"
#include "results/json/bind_result_json.h"
#include "results/json/database_check_json.h"
#include "results/json/device_info_json.h"
#include "results/json/device_type_json.h"
#include "results/json/doc_info_json.h"
#include "results/json/face_detection_json.h"
#include "results/json/image_quality_json.h"
#include "results/json/main_document_json.h"
#include "results/json/mrz_detector_json.h"
#include "results/json/mrz_quality_json.h"
#include "results/json/position_json.h"
#include "results/json/status_json.h"
#include "results/record_copies.h"

using namespace json_test;
using results::ArrayCount;

namespace {

// Compact text of a record's JSON object.
template <class Record>
std::string Written(const Record& record, rapidjson::Value (*write)(const Record&, JsonAllocator&)) {
  rapidjson::Document document;
  return JsonValueToText(write(record, document.GetAllocator()));
}

// A record read from JSON text by `read`, starting zero-filled.
template <class Record, class Reader>
Record Read(const std::string& json, Reader read) {
  rapidjson::Document document = ParseJsonText(json);
  EXPECT_FALSE(document.HasParseError()) << json;
  Record record{};
  read(document, record);
  return record;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(DeviceInfoJson, TextsAndGuidAreLeftOutWhenEmpty) {
  TDeviceInfo info{};
  char empty[] = "";
  info.Name = empty;
  std::string text = Written(info, DeviceInfoToJson);
  EXPECT_FALSE(Has(text, "\"Name\""));
  EXPECT_FALSE(Has(text, "\"SystemUID\""));
  EXPECT_FALSE(Has(text, "\"CameraGuid\""));
  EXPECT_TRUE(Has(text, "\"WillConnect\":false"));
  TDeviceInfo back = Read<TDeviceInfo>(text, JsonToDeviceInfo);
  EXPECT_EQ(back.CameraGuid.Data1, 0u);
  EXPECT_EQ(+back.Name, nullptr);
}

TEST(DeviceInfoJson, GuidTextIsInStandardOrderAndReadInAnyCaseOrBraces) {
  TDeviceInfo info{};
  info.CameraGuid = GUID{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  std::string text = Written(info, DeviceInfoToJson);
  EXPECT_TRUE(Has(text, R"("CameraGuid":"01234567-89ab-cdef-1032-547698badcfe")")) << text;
  for (const char* guid : {"01234567-89ab-cdef-1032-547698badcfe", "{01234567-89AB-CDEF-1032-547698BADCFE}"}) {
    TDeviceInfo back = Read<TDeviceInfo>(std::string(R"({"CameraGuid":")") + guid + "\"}", JsonToDeviceInfo);
    EXPECT_EQ(std::memcmp(&back.CameraGuid, &info.CameraGuid, sizeof(GUID)), 0) << guid;
  }
  TDeviceInfo shortText = Read<TDeviceInfo>(R"({"CameraGuid":"0123456789"})", JsonToDeviceInfo);
  EXPECT_EQ(shortText.CameraGuid.Data1, 0u);
}

TEST(DeviceInfoJson, NumbersOfTheirOwnWidthOnly) {
  TDeviceInfo info = Read<TDeviceInfo>(
      R"({"LabelSerialNumber":4294967296,"SerialNumber":4294967296,"WillConnect":1,"CameraSerialNumber":18446744073709551615})",
      JsonToDeviceInfo);
  EXPECT_EQ(info.LabelSerialNumber, 4294967296u);
  EXPECT_EQ(info.CameraSerialNumber, UINT64_MAX);
  EXPECT_EQ(info.SerialNumber, 0u);
  EXPECT_EQ(info.WillConnect, 0);
}

// ---- authenticity ----

void FreeCheck(TAuthenticityCheckResult& check) {
  auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
  list->List[0] = new TAuthenticityCheckResult(check);
  FreeAuthenticityCheckList(list);
}

TEST(AuthenticityJson, FibreElementsCarryTheCheckTypeAndBothKeysOfTheirCounts) {
  TAuthenticityFibersElement fibres[2] = {};
  fibres[0].RectCount = 4;
  void* elements[2] = {&fibres[0], &fibres[1]};
  TAuthenticityCheckResult check{16, 1, 2, elements};
  std::string text = Written(check, AuthenticityCheckResultToJson);
  EXPECT_EQ(text.rfind(R"({"Type":16,"Result":1,"Count":2,"List":[{"ErrorCode":0,)", 0), 0u) << text;
  EXPECT_TRUE(Has(text, R"("RectCount":4,"LightValue":4,)"));
  EXPECT_TRUE(Has(text, R"("ExpectedCount":0,"LightDisp":0,"Type":16},{)"));
  EXPECT_TRUE(Has(text, R"("LightDisp":0,"Type":16}]})"));

  TAuthenticityFibersElement back =
      Read<TAuthenticityFibersElement>(R"({"RectCount":4,"LightValue":5,"ExpectedCount":1,"LightDisp":9})",
                                       JsonToAuthenticityFibersElement);
  EXPECT_EQ(back.RectCount, 5u);
  EXPECT_EQ(back.ExpectedCount, 9u);
}

// A fibre's width, length or area beyond 32 bits is no measure: it reads as
// 0, like any other element that is no unsigned 32-bit number, never as its
// low 32 bits.
TEST(AuthenticityJson, FibreMeasuresBeyond32BitsReadAsZero) {
  TAuthenticityFibersElement fibres = Read<TAuthenticityFibersElement>(
      R"({"RectCount":3,"Width":[4294967301,7,-1],"Length":[4294967295,4294967296,"x"],)"
      R"("Area":[18446744073709551615,9,2.0]})",
      JsonToAuthenticityFibersElement);
  ASSERT_EQ(fibres.RectCount, 3u);
  ASSERT_NE(fibres.Width, nullptr);
  EXPECT_EQ(fibres.Width[0], 0u);
  EXPECT_EQ(fibres.Width[1], 7u);
  EXPECT_EQ(fibres.Width[2], 0u);
  EXPECT_EQ(fibres.Length[0], 4294967295u);
  EXPECT_EQ(fibres.Length[1], 0u);
  EXPECT_EQ(fibres.Length[2], 0u);
  EXPECT_EQ(fibres.Area[0], 0u);
  EXPECT_EQ(fibres.Area[1], 9u);
  EXPECT_EQ(fibres.Area[2], 0u);
  results::DeleteArray(fibres.Width);
  results::DeleteArray(fibres.Length);
  results::DeleteArray(fibres.Area);
}

TEST(AuthenticityJson, HalvesWinOverTheWholeResult) {
  TAuthenticityElement element =
      Read<TAuthenticityElement>(R"({"Result":-1,"ElementResult":1,"Reserved2":7})", JsonToAuthenticityElement);
  EXPECT_EQ(element.ElementResult, 1);
  EXPECT_EQ(element.ElementDiagnose, 65535);
  EXPECT_EQ(element.Reserved2, 7u);
  // The unsigned whole of the other records refuses a negative number.
  TAuthenticityImageElement image =
      Read<TAuthenticityImageElement>(R"({"Result":-1,"ElementDiagnose":70000})", JsonToAuthenticityImageElement);
  EXPECT_EQ(image.ElementResult, 0);
  EXPECT_EQ(image.ElementDiagnose, 70000 & 0xFFFF);
}

TEST(AuthenticityJson, AreaOnlyWhenSetForImageElementsAlwaysForPhotoElements) {
  TAuthenticityImageElement image{};
  EXPECT_FALSE(Has(Written(image, AuthenticityImageElementToJson), "\"Area\""));
  EXPECT_TRUE(Has(Written(image, AuthenticityImageElementToJson), R"("Image":{},"EtalonImage":{})"));
  image.Area.bottom = 1;
  EXPECT_TRUE(Has(Written(image, AuthenticityImageElementToJson), "\"Area\""));
  TAuthenticityPhotoIdentElement photo{};
  EXPECT_TRUE(Has(Written(photo, AuthenticityPhotoIdentElementToJson), "\"Area\""));
}

TEST(AuthenticityJson, PhotoFieldTypesAndSecurityTexts) {
  TAuthenticityPhotoIdentElement photo = Read<TAuthenticityPhotoIdentElement>(
      R"({"FieldTypesCount":2,"FieldTypesList":[5,7],"Step":-3})", JsonToAuthenticityPhotoIdentElement);
  ASSERT_EQ(ArrayCount(photo.FieldTypesList), 2u);
  EXPECT_EQ(photo.FieldTypesList[0], 5u);
  EXPECT_EQ(photo.FieldTypesList[1], 7u);
  EXPECT_EQ(photo.Step, -3);
  results::DeleteArray(photo.FieldTypesList);

  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c : {Case{std::string(255, 'a'), std::string(255, 'a')}, Case{std::string(256, 'a'), ""},
                        Case{std::string(300, 'a'), ""}, Case{"", ""}}) {
    auto element = Read<TAuthenticityOCRSecurityTextElement>(
        R"({"SecurityTextResultOCR":")" + c.text + R"(","EtalonResultOCR":"ref"})",
        JsonToAuthenticityOCRSecurityTextElement);
    EXPECT_EQ(std::string(element.SecurityTextResultOCR), c.expected) << c.text.size();
    EXPECT_STREQ(element.EtalonResultOCR, "ref");
  }
}

TEST(AuthenticityJson, TypeWithoutElementRecordKeepsItsCountOfNullElements) {
  TAuthenticityCheckResult check{0x180000, 1, 2, nullptr};
  void* elements[2] = {nullptr, nullptr};
  check.List = elements;
  std::string text = Written(check, AuthenticityCheckResultToJson);
  EXPECT_EQ(text, R"({"Type":1572864,"Result":1,"Count":2,"List":[]})");

  rapidjson::Document document = ParseJsonText(text);
  TAuthenticityCheckResult back{};
  EXPECT_FALSE(JsonToAuthenticityCheckResult(document, back));
  ASSERT_EQ(back.Count, 2);
  ASSERT_EQ(ArrayCount(back.List), 2u);
  EXPECT_EQ(back.List[0], nullptr);
  EXPECT_EQ(back.List[1], nullptr);
  FreeCheck(back);
}

TEST(AuthenticityJson, NullChecksAreLeftOutAndTheCountKept) {
  TAuthenticityCheckResult first{1, 1, 0, nullptr};
  TAuthenticityCheckResult* checks[3] = {&first, nullptr, &first};
  TAuthenticityCheckList list{3, checks};
  std::string text = Written(list, AuthenticityCheckListToJson);
  EXPECT_EQ(text.rfind(R"({"Count":3,"List":[{"Type":1,)", 0), 0u);

  TResultContainer back = FromText(R"({"result_type":20,"AuthenticityCheckList":)" + text + "}");
  ContainerGuard guard(back);
  const auto& read = *reinterpret_cast<const TAuthenticityCheckList*>(back.buffer);
  ASSERT_EQ(read.Count, 3);
  EXPECT_NE(read.List[0], nullptr);
  EXPECT_NE(read.List[1], nullptr);
  EXPECT_EQ(read.List[2], nullptr);
}

// ---- MRZ detector and print quality ----

TEST(MrzDetectorJson, SymbolCornersAreWholeNumbersZoneCornersKeepFractions) {
  TResultMRZDetector result{};
  result.boundingQuadrangle[0] = 10.5f;
  result.MRZRowsNum = 1;
  result.MRZRows[0].length = 2;
  result.MRZRows[0].symbols[0][0] = 10.5f;
  result.MRZRows[0].symbols[1][0] = -10.5f;
  std::string text = Written(result, ResultMRZDetectorToJson);
  EXPECT_TRUE(Has(text, R"("boundingQuadrangle":[10.5,0.0,)")) << text;
  EXPECT_TRUE(Has(text, R"({"maxLength":88,"length":2,"symbols":[{"boundingRect":[10,0,0,0,0,0,0,0]},)"
                        R"({"boundingRect":[-10,0,0,0,0,0,0,0]}]})"));
}

TEST(MrzDetectorJson, ReadingKeepsToCapacityAndToNumbers) {
  auto* result = new TResultMRZDetector();
  rapidjson::Document document = ParseJsonText(
      R"({"MRZFormat":-3,"MRZRows":[{"length":1,"symbols":[{"boundingRect":[1,2.5,3]}]},{},{},{"length":9}]})");
  result->MRZRows[0].symbols[0][3] = 7;
  EXPECT_TRUE(JsonToResultMRZDetector(document, *result));
  EXPECT_EQ(result->MRZFormat, 0);
  EXPECT_EQ(result->MRZRows[0].symbols[0][0], 1.0f);
  EXPECT_EQ(result->MRZRows[0].symbols[0][1], 2.5f);
  EXPECT_EQ(result->MRZRows[0].symbols[0][2], 3.0f);
  EXPECT_EQ(result->MRZRows[0].symbols[0][3], 7.0f);
  // The fourth row has no room.
  EXPECT_EQ(result->MRZRows[2].length, 0);
  rapidjson::Document noRows = ParseJsonText(R"({"MRZRowsNum":2,"MRZRows":{}})");
  EXPECT_FALSE(JsonToResultMRZDetector(noRows, *result));
  EXPECT_EQ(result->MRZRowsNum, 2);
  delete result;
}

TEST(MrzQualityJson, CountsBoundTheWrittenArrays) {
  auto* line = new TMRZQualityString();
  line->SymbolsCount = 50;
  line->FieldCount = 3;
  line->SymbolsEstimations[0].CharSymbol = '<';
  rapidjson::Document document;
  rapidjson::Value value = MRZQualityStringToJson(*line, document.GetAllocator());
  EXPECT_EQ(value["SymbolsEstimations"].Size(), 44u);
  EXPECT_EQ(value["Fields"].Size(), 3u);
  EXPECT_EQ(value["SymbolsEstimations"][0]["CharSymbol"].GetUint(), 60u);
  delete line;

  auto* quality = new TDocMRZTestQuality();
  quality->StrCount = 5;
  rapidjson::Value written = DocMRZTestQualityToJson(*quality, document.GetAllocator());
  EXPECT_EQ(written["Strings"].Size(), 3u);
  delete quality;
}

TEST(MrzQualityJson, ReadingTakesFloatsOnlyFromFractionsAndKeepsLowBits) {
  auto* quality = new TDocMRZTestQuality();
  quality->Strings[0].StringAngle = 3.0f;
  rapidjson::Document document = ParseJsonText(
      R"({"StrCount":2,"Strings":[{"StringAngle":0,"SymbolsEstimations":[{"CharSymbol":316}],)"
      R"("Fields":[{"FieldPos":70000}]},{"StringAngle":0.0,"FieldCount":-4},{"SymbolsCount":9}]})");
  EXPECT_TRUE(JsonToDocMRZTestQuality(document, *quality));
  EXPECT_EQ(quality->StrCount, 2);
  EXPECT_EQ(quality->Strings[0].StringAngle, 3.0f);
  EXPECT_EQ(quality->Strings[1].StringAngle, 0.0f);
  EXPECT_EQ(quality->Strings[0].SymbolsEstimations[0].CharSymbol, '<');
  EXPECT_EQ(quality->Strings[0].Fields[0].FieldPos, 4464);
  EXPECT_EQ(quality->Strings[1].FieldCount, -4);
  // Only StrCount lines are read.
  EXPECT_EQ(quality->Strings[2].SymbolsCount, 0);
  delete quality;
}

// ---- document description ----

TEST(DocInfoJson, FieldIdentityAndRegionsByTheirRules) {
  auto* field = new TDocFieldDesc();
  rapidjson::Document document = ParseJsonText(
      R"({"m_type":131073,"m_RelRegion":{"left":1,"top":0.1,"right":0.5,"bottom":0.2},)"
      R"("m_Alphabet":[{"apName":67,"apValues":"AB"},7,{"apName":68}],"m_VocList":{"m_VocIDList":[4,5,6]},)"
      R"("m_ParamsFieldPhoto":{},"m_ProcParams":{"Mirror_flip":1,"mirror":2}})");
  JsonToDocFieldDesc(document, *field);
  EXPECT_EQ(field->wFieldType, 1);
  EXPECT_EQ(field->wLCID, 2);
  EXPECT_EQ(field->m_RelRegion.left, 0.0f);
  EXPECT_EQ(field->m_RelRegion.top, 0.1f);
  EXPECT_EQ(field->m_RelRegion.right, 0.5f);
  EXPECT_EQ(field->m_RelRegion.bottom, 0.2f);
  EXPECT_EQ(field->m_Alphabet.Parts[0].apName, 67u);
  EXPECT_STREQ(field->m_Alphabet.Parts[0].apValues, "AB");
  EXPECT_EQ(field->m_Alphabet.Parts[1].apName, 68u);
  EXPECT_EQ(field->m_Alphabet.Parts[2].apName, 0u);
  EXPECT_EQ(field->m_VocIDList[2], 6u);
  EXPECT_EQ(field->m_VocIDList[3], 0u);
  EXPECT_EQ(field->m_ParamsFieldPhoto, nullptr);
  EXPECT_EQ(field->m_ProcParams.Mirror_flip, 2u);

  rapidjson::Document typed = ParseJsonText(R"({"m_type":131073,"wFieldType":5})");
  JsonToDocFieldDesc(typed, *field);
  EXPECT_EQ(field->wFieldType, 5);
  EXPECT_EQ(field->wLCID, 2);
  delete field;
}

TEST(DocInfoJson, AlphabetsKeepTheFirstFourEntries) {
  auto* field = new TDocFieldDesc();
  std::string parts;
  for (int i = 1; i <= 6; ++i) parts += (i > 1 ? "," : "") + std::string(R"({"apName":)") + std::to_string(i) + "}";
  rapidjson::Document document = ParseJsonText(R"({"m_Alphabet":[)" + parts + "]}");
  JsonToAlphabets(document, field->m_Alphabet);
  EXPECT_EQ(field->m_Alphabet.Parts[3].apName, 4u);
  delete field;
}

TEST(DocInfoJson, FieldsFollowTheirArrayAndTheTypeTravels) {
  auto* info = new TDocInfo();
  rapidjson::Document document = ParseJsonText(R"({"m_nFields":3,"m_pFields":[],"m_DocType":4,"m_DocTxtID":5})");
  JsonToDocInfo(document, *info);
  EXPECT_EQ(info->m_pFields, nullptr);
  EXPECT_EQ(info->m_DocType, 4);
  EXPECT_STREQ(info->m_DocTxtID, "");
  EXPECT_TRUE(Has(Written(*info, DocInfoToJson), R"("m_DocFormat":0,"m_DocType":4,)"));
  FreeDocInfo(info);
}

// ---- status ----

TEST(StatusJson, MissingStatusesAreNotDone) {
  struct Case {
    std::string json;
    TStatusResult expected;
  };
  auto status = [](int32_t overall, int32_t optical, TOpticalStatus details, TRFIDStatus rfid) {
    return TStatusResult{overall, details, optical, rfid, 2, 2, 2};
  };
  const Case cases[] = {
      {R"({"overallStatus":1})", status(1, 2, {}, {})},
      {R"({"optical":-1,"overallStatus":1.0})", status(2, 2, {}, {})},
      {R"({"detailsOptical":{"mrz":1,"pagesCount":-1}})", status(2, 2, {2, 1, 2, 2, 2, 2, 2, 0, 2}, {})},
      {R"({"detailsRFID":{}})", status(2, 2, {}, {})},
      {R"({"detailsRFID":{"PA":1}})", status(2, 2, {}, {2, 1, 2, 2, 2, 2, 2})},
  };
  for (const Case& c : cases) {
    TStatusResult read = Read<TStatusResult>(c.json, JsonToStatusResult);
    EXPECT_EQ(std::memcmp(&read, &c.expected, sizeof read), 0) << c.json;
  }
  TStatusResult negative{};
  negative.optical = -1;
  EXPECT_TRUE(Has(Written(negative, StatusResultToJson), R"("optical":-1)"));
}

// ---- positions ----

TEST(PositionJson, FloatsFromFractionsAndBytesFromTheirLowBits) {
  TDocumentPosition position{};
  position.Angle = 5;
  rapidjson::Document integer = ParseJsonText(R"({"Angle":0,"ResultStatus":257})");
  JsonToDocumentPosition(integer, position);
  EXPECT_EQ(position.Angle, 5.0f);
  EXPECT_EQ(position.ResultStatus, 1);
  rapidjson::Document fraction = ParseJsonText(R"({"Angle":0.0})");
  JsonToDocumentPosition(fraction, position);
  EXPECT_EQ(position.Angle, 0.0f);

  TVideoDocumentPosition video = Read<TVideoDocumentPosition>(
      R"({"ugol":90,"area":2.5,"corners":[{"x":1.5,"y":2.5},7,{"x":3.5},{"y":4.5},{"x":9.5}]})",
      JsonToVideoDocumentPosition);
  EXPECT_EQ(video.ugol, 0.0f);
  EXPECT_EQ(video.area, 2.5f);
  EXPECT_EQ(video.corners[0].y, 2.5f);
  EXPECT_EQ(video.corners[1].x, 0.0f);
  EXPECT_EQ(video.corners[2].x, 3.5f);
  EXPECT_EQ(video.corners[3].y, 4.5f);

  TPhotoPosition photo = Read<TPhotoPosition>(R"({"Quad":[1,2,3,4,5,6]})", JsonToPhotoPosition);
  EXPECT_EQ(photo.Quad[5], 6);
  EXPECT_EQ(photo.Quad[6], 0);
  EXPECT_EQ(Read<TPhotoPosition>(R"({"Error_status":1})", JsonToPhotoPosition).Quad[0], 0);
}

TEST(PositionJson, BoundsAreReadFromWhicheverKeyIsPresent) {
  for (const char* key : {"DocumentPosition", "BarcodePosition", "MrzPosition", "BoundsResult"}) {
    bool read = false;
    TResultContainer container =
        FromText(std::string(R"({"result_type":62,")") + key + R"(":{"Width":5}})", &read);
    ContainerGuard guard(container);
    EXPECT_TRUE(read) << key;
    EXPECT_EQ(reinterpret_cast<const TDocumentPosition*>(container.buffer)->Width, 5) << key;
  }
}

// ---- image quality and faces ----

TEST(ImageQualityJson, ResultsAndNullEntries) {
  TImageQualityCheck check{1, -1, 0, nullptr, 0.5f, 0, 0};
  TImageQualityCheck* entries[2] = {&check, nullptr};
  TImageQualityCheckList list{2, -1, entries};
  std::string text = Written(list, ImageQualityCheckListToJson);
  EXPECT_EQ(text.rfind(R"({"Count":2,"result":18446744073709551615,"List":[{"type":1,"result":-1,)", 0), 0u);
  EXPECT_TRUE(Has(text, ",null]}"));

  TImageQualityCheckList back = Read<TImageQualityCheckList>(text, JsonToImageQualityCheckList);
  EXPECT_EQ(back.result, -1);
  ASSERT_EQ(back.Count, 2u);
  EXPECT_EQ(back.List[0]->result, 0);
  EXPECT_EQ(back.List[0]->mean, 0.5f);
  ASSERT_NE(back.List[1], nullptr);
  EXPECT_EQ(back.List[1]->type, 0u);
  FreeImageQualityCheckList(new TImageQualityCheckList(back));

  TImageQualityCheckList longList = Read<TImageQualityCheckList>(
      R"({"Count":1,"List":[{"mean":0},{"type":2},{"type":3}]})", JsonToImageQualityCheckList);
  ASSERT_EQ(ArrayCount(longList.List), 1u);
  EXPECT_EQ(longList.List[0]->mean, 0.0f);
  FreeImageQualityCheckList(new TImageQualityCheckList(longList));
}

TEST(FaceDetectionJson, OlderKeysFillWhatTheNewerOnesLeave) {
  TFaceDetectionItem item = Read<TFaceDetectionItem>(
      R"({"GraphFieldNumber":0,"Reserved":3,"pRects":{"left":4},"Rect_Photo":{"left":5},"FieldRect":{"left":6},)"
      R"("Landmarks":[{"x":1},{"x":2},{"x":3},{"x":4},{"x":5},{"x":6},{"x":7}]})",
      JsonToFaceDetectionItem);
  EXPECT_EQ(item.GraphFieldNumber, 3);
  EXPECT_EQ(item.FaceRect.left, 4);
  EXPECT_EQ(item.FieldRect.left, 6);
  EXPECT_EQ(item.Landmarks[4].x, 5);
  TFaceDetectionItem both =
      Read<TFaceDetectionItem>(R"({"FaceRect":{"left":1},"pRects":{"left":2},"GraphFieldNumber":8,"Reserved":3})",
                               JsonToFaceDetectionItem);
  EXPECT_EQ(both.FaceRect.left, 1);
  EXPECT_EQ(both.GraphFieldNumber, 8);
}

// ---- binding, capture device, child documents ----

TEST(BindingJson, LayersWithoutPositionsAndIntegerProbabilities) {
  TBindLayer layer{3, 4, 0, 0, 0, nullptr};
  std::string text = Written(layer, BindLayerToJson);
  EXPECT_EQ(text, R"({"shiftX":3,"shiftY":4,"countPosition":0})");
  TBindLayer back = Read<TBindLayer>(text, JsonToBindLayer);
  EXPECT_EQ(+back.position, nullptr);

  TBindLayer positioned = Read<TBindLayer>(
      R"({"countPosition":2,"position":[{"probability":1,"shiftX":2},{"probability":0.5}]})", JsonToBindLayer);
  ASSERT_EQ(positioned.countPosition, 2);
  EXPECT_EQ(positioned.position[0].probability, 0.0f);
  EXPECT_EQ(positioned.position[0].shiftX, 2);
  EXPECT_EQ(positioned.position[1].probability, 0.5f);
  results::DeleteArray(positioned.position);
}

TEST(BindingJson, CaptureDeviceFlagsAreBooleansOnly) {
  TDeviceTypeInfo info =
      Read<TDeviceTypeInfo>(R"({"uvBackgroundCompensated":1,"colorCalibrated":true,"devId":7})", JsonToDeviceTypeInfo);
  EXPECT_EQ(info.uvBackgroundCompensated, 0);
  EXPECT_EQ(info.colorCalibrated, 1);
  EXPECT_EQ(info.devId, 7u);
}

TEST(BindingJson, ChildrenFollowTheirCount) {
  TMainDocumentInfo more =
      Read<TMainDocumentInfo>(R"({"ChildCount":3,"ChildDocumentsList":[{"ID":5,"Processed":1}]})", JsonToMainDocumentInfo);
  ASSERT_EQ(more.ChildCount, 3u);
  EXPECT_EQ(more.ChildDocumentsList[0].ID, 5u);
  EXPECT_EQ(more.ChildDocumentsList[2].ID, 0u);
  results::DeleteArray(more.ChildDocumentsList);
  TMainDocumentInfo fewer = Read<TMainDocumentInfo>(
      R"({"ChildCount":1,"ChildDocumentsList":[{"ID":5},{"ID":6},{"ID":7}]})", JsonToMainDocumentInfo);
  EXPECT_EQ(ArrayCount(fewer.ChildDocumentsList), 1u);
  results::DeleteArray(fewer.ChildDocumentsList);
}

// ---- database checks ----

TEST(DatabaseCheckJson, EmptyTextsByTheirRules) {
  char empty[] = "";
  TDatabaseCheckResult result{2, nullptr, empty, empty};
  std::string text = Written(result, DatabaseCheckToJson);
  EXPECT_EQ(text, R"({"recordsCount":2,"recordsJson":"","recordsXml":""})");
  TDatabaseCheckResult back = Read<TDatabaseCheckResult>(text, JsonToDatabaseCheck);
  ASSERT_NE(+back.recordsJson, nullptr);
  EXPECT_STREQ(back.recordsJson, "");
  EXPECT_EQ(+back.sqlRequest, nullptr);
  FreeDatabaseCheckResult(new TDatabaseCheckResult(back));
}

}  // namespace
