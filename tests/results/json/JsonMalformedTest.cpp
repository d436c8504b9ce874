// Container objects of every malformed kind: wrong member kinds, missing
// members, counts far beyond their arrays, broken Base64. Each is read
// without a crash, with a clear answer, and never leaves a record that claims
// more entries than it holds.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonTestSupport.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/bind_records.h"
#include "results/records/database_check_records.h"
#include "results/records/device_info_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/status_records.h"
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

void PrintTo(const MalformedCase& row, std::ostream* os) { *os << row.name; }

template <class Record>
const Record& As(const TResultContainer& container) {
  return *reinterpret_cast<const Record*>(container.buffer);
}

void NoBuffer(const TResultContainer& c) {
  EXPECT_EQ(+c.buffer, nullptr);
  EXPECT_EQ(c.buf_length, 0u);
}

void EmptyBarcodeList(const TResultContainer& c) {
  ASSERT_NE(+c.buffer, nullptr);
  EXPECT_EQ(As<TDocBarCodeInfo>(c).nFields, 0u);
  EXPECT_EQ(+As<TDocBarCodeInfo>(c).pArrayFields, nullptr);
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
  ASSERT_NE(+c.buffer, nullptr);
  EXPECT_EQ(As<TListVerifiedFields>(c).Count, 0u);
  EXPECT_EQ(+As<TListVerifiedFields>(c).pFieldMaps, nullptr);
}

void TextResultEmpty(const TResultContainer& c) {
  const auto& text = As<TTextResult>(c);
  EXPECT_EQ(text.status, 0u);
  EXPECT_EQ(text.fieldCount, 0u);
  EXPECT_EQ(text.fieldList, nullptr);
  EXPECT_EQ(+text.dateFormat, nullptr);
}

void ModuleWithoutData(const TResultContainer& c) {
  const auto& info = As<TDocBarCodeInfo>(c);
  ASSERT_EQ(info.nFields, 1u);
  const TDocBarCodeField& field = info.pArrayFields[0];
  ASSERT_EQ(field.bcCountModule, 1);
  EXPECT_EQ(field.bcDataModule[0].mData, nullptr);
  EXPECT_EQ(field.bcDataModule[0].mLength, 0);
}

void FieldWithoutModules(const TResultContainer& c) {
  const auto& info = As<TDocBarCodeInfo>(c);
  ASSERT_EQ(info.nFields, 1u);
  const TDocBarCodeField field = info.pArrayFields[0];
  EXPECT_EQ(field.bcCountModule, 0);
  EXPECT_EQ(+field.bcDataModule, nullptr);
}

void GraphicsWithoutImage(const TResultContainer& c) {
  const auto& info = As<TDocGraphicsInfo>(c);
  ASSERT_EQ(info.nFields, 1u);
  EXPECT_EQ(+info.pArrayFields[0].image.bmi, nullptr);
  EXPECT_EQ(+info.pArrayFields[0].image.bits, nullptr);
}

void InflatedToFourBytes(const TResultContainer& c) {
  ASSERT_NE(+c.buffer, nullptr);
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
      {"ModuleCountWithoutModules",
       R"({"result_type":5,"DocBarCodeInfo":{"nFields":1,"pArrayFields":[{"bcCountModule":3}]}})", true, 5,
       FieldWithoutModules},
      {"ModuleCountWithModulesOfWrongKind",
       R"({"result_type":5,"DocBarCodeInfo":{"nFields":1,"pArrayFields":[{"bcCountModule":2,"bcDataModule":"AAAA"}]}})",
       true, 5, FieldWithoutModules},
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


// ---- record families of the device, authenticity, position, quality,
// binding, description and database results ----

using results::ArrayCount;

void ChecksHeldAndCounted(const TResultContainer& c) {
  const auto& list = As<TAuthenticityCheckList>(c);
  ASSERT_GE(list.Count, 0);
  EXPECT_LE(static_cast<size_t>(list.Count), ArrayCount(list.List));
  for (int32_t i = 0; i < list.Count; ++i) {
    const TAuthenticityCheckResult* check = list.List[i];
    if (check == nullptr) continue;
    ASSERT_GE(check->Count, 0);
    EXPECT_LE(static_cast<size_t>(check->Count), ArrayCount(check->List));
  }
}

void OneCheckOfOneElement(const TResultContainer& c) {
  ChecksHeldAndCounted(c);
  const auto& list = As<TAuthenticityCheckList>(c);
  ASSERT_EQ(list.Count, 1);
  ASSERT_NE(list.List[0], nullptr);
  EXPECT_EQ(list.List[0]->Count, 1);
  EXPECT_NE(list.List[0]->List[0], nullptr);
}

void NoChecks(const TResultContainer& c) {
  EXPECT_EQ(As<TAuthenticityCheckList>(c).Count, 0);
  EXPECT_EQ(+As<TAuthenticityCheckList>(c).List, nullptr);
}

template <class Element>
const Element& FirstElement(const TResultContainer& c) {
  const auto& list = As<TAuthenticityCheckList>(c);
  EXPECT_EQ(list.Count, 1);
  EXPECT_EQ(list.List[0]->Count, 1);
  return *static_cast<const Element*>(list.List[0]->List[0]);
}

void FibresCutToTheirArrays(const TResultContainer& c) {
  const auto& e = FirstElement<TAuthenticityFibersElement>(c);
  EXPECT_EQ(e.RectCount, 2u);
  EXPECT_EQ(ArrayCount(e.RectArray), 2u);
  EXPECT_EQ(ArrayCount(e.Width), 2u);
  EXPECT_EQ(e.RectArray[0].left, 1);
  EXPECT_EQ(e.Width[1], 7u);
  EXPECT_EQ(e.Length, nullptr);
}

void BackgroundKeepsItsLightValue(const TResultContainer& c) {
  const auto& e = FirstElement<TAuthenticityFibersElement>(c);
  EXPECT_EQ(e.RectCount, 4000000000u);
  EXPECT_EQ(e.RectArray, nullptr);
  EXPECT_EQ(e.Width, nullptr);
  EXPECT_EQ(e.ColorValues[0], 0);
}

void PhotoListsCut(const TResultContainer& c) {
  const auto& e = FirstElement<TAuthenticityPhotoIdentElement>(c);
  EXPECT_EQ(e.ResultImages.Count, 1);
  EXPECT_EQ(ArrayCount(e.ResultImages.Images), 1u);
  EXPECT_EQ(e.ResultImages.Images[0].bmi, nullptr);
  EXPECT_EQ(e.FieldTypesCount, 2u);
  EXPECT_EQ(ArrayCount(e.FieldTypesList), 2u);
  EXPECT_EQ(e.FieldTypesList[1], 0u);
}

void QualityCut(const TResultContainer& c) {
  const auto& list = As<TImageQualityCheckList>(c);
  EXPECT_EQ(list.Count, 1u);
  EXPECT_EQ(ArrayCount(list.List), 1u);
  ASSERT_NE(list.List[0], nullptr);
  EXPECT_NE(+list.List[0]->areas, nullptr);
}

void QualityWithoutListKeepsNullEntries(const TResultContainer& c) {
  const auto& list = As<TImageQualityCheckList>(c);
  EXPECT_EQ(list.Count, 3u);
  ASSERT_EQ(ArrayCount(list.List), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list.List[i], nullptr);
}

void FacesCut(const TResultContainer& c) {
  const auto& result = As<TFaceDetectionResult>(c);
  EXPECT_EQ(result.Count, 1);
  EXPECT_EQ(ArrayCount(result.Res), 1u);
}

void LayersCut(const TResultContainer& c) {
  const auto& result = As<TBindResult>(c);
  ASSERT_EQ(result.nLayers, 1);
  ASSERT_EQ(ArrayCount(result.pArrayResults), 1u);
  EXPECT_EQ(result.pArrayResults[0].countPosition, 1);
  EXPECT_EQ(ArrayCount(result.pArrayResults[0].position), 1u);
}

void ChildrenCut(const TResultContainer& c) {
  const auto& info = As<TMainDocumentInfo>(c);
  EXPECT_EQ(info.ChildCount, 1u);
  EXPECT_EQ(ArrayCount(info.ChildDocumentsList), 1u);
}

void NoChildren(const TResultContainer& c) {
  EXPECT_EQ(As<TMainDocumentInfo>(c).ChildCount, 0u);
  EXPECT_EQ(As<TMainDocumentInfo>(c).ChildDocumentsList, nullptr);
}

void FieldDescriptionsCut(const TResultContainer& c) {
  const auto& info = As<TDocInfo>(c);
  ASSERT_EQ(info.m_nFields, 1);
  ASSERT_EQ(ArrayCount(info.m_pFields), 1u);
  const TDocFieldDesc& field = info.m_pFields[0];
  EXPECT_EQ(std::strlen(field.m_pName), sizeof field.m_pName - 1);
  EXPECT_EQ(field.m_ParamsFieldPhoto, nullptr);
  EXPECT_EQ(field.m_VocIDList[15], 16u);
  EXPECT_EQ(std::string(info.m_pDocName), "");
}

void DetectorRowsBounded(const TResultContainer& c) {
  const auto& result = As<TResultMRZDetector>(c);
  EXPECT_EQ(result.MRZFormat, 0);
  EXPECT_EQ(result.MRZRows[2].length, 3);
  EXPECT_EQ(result.MRZRows[0].symbols[87][0], 5.0f);
  EXPECT_EQ(result.boundingQuadrangle[0], 1.0f);
  EXPECT_EQ(result.boundingQuadrangle[1], 0.0f);
}

void QualityLinesBounded(const TResultContainer& c) {
  const auto& quality = As<TDocMRZTestQuality>(c);
  EXPECT_EQ(quality.StrCount, 0);
  EXPECT_EQ(quality.Strings[0].SymbolsCount, 0);
}

void StatusDefaults(const TResultContainer& c) {
  const auto& status = As<TStatusResult>(c);
  EXPECT_EQ(status.overallStatus, 2);
  EXPECT_EQ(status.optical, 2);
  EXPECT_EQ(status.detailsOptical.mrz, 0);
  EXPECT_EQ(status.detailsRFID.PA, 0);
}

void DeviceTextsAndGuidEmpty(const TResultContainer& c) {
  const auto& info = As<TDeviceInfo>(c);
  EXPECT_EQ(+info.Name, nullptr);
  EXPECT_EQ(info.SerialNumber, 0u);
  EXPECT_EQ(info.LabelSerialNumber, 0u);
  EXPECT_EQ(info.CameraGuid.Data1, 0u);
  EXPECT_EQ(info.WillConnect, 0);
}

void EmptyPosition(const TResultContainer& c) {
  ASSERT_NE(+c.buffer, nullptr);
  EXPECT_EQ(As<TDocumentPosition>(c).Width, 0);
}

void FaceRecordOnly(const TResultContainer& c) {
  const auto& result = As<TDatabaseCheckResult>(c);
  EXPECT_EQ(result.recordsCount, 0u);
  EXPECT_EQ(+result.recordsJson, nullptr);
}

void PhotoQuadZeroes(const TResultContainer& c) {
  const auto& position = As<TPhotoPosition>(c);
  EXPECT_EQ(position.Quad[0], 0);
  EXPECT_EQ(position.Quad[1], 5);
  EXPECT_EQ(position.Quad[11], 0);
}

std::vector<MalformedCase> RecordFamilyCases() {
  const std::string longText = Repeat("N", 300);
  return {
      {"AuthenticityCountsFarBeyondArrays",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":2147483647,"List":[{"Type":1,"Count":2147483647,)"
       R"("List":[{"Result":-1,"AreaList":{"Count":1000000000,"List":[{"left":1}]}}]}]}})",
       true, 20, OneCheckOfOneElement},
      {"AuthenticityNegativeCounts",
       R"({"result_type":34,"AuthenticityCheckList":{"Count":-5,"List":[{"Type":1,"Count":-1,"List":[{}]}]}})", true,
       34, NoChecks},
      {"AuthenticityOfWrongKinds",
       R"({"result_type":39,"AuthenticityCheckList":{"Count":"2","List":{"Type":1}}})", true, 39, NoChecks},
      {"AuthenticityElementsOfWrongKinds",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":4,"List":[7,null,{"Type":"x","Count":2,"List":[1,2]},)"
       R"({"Type":4,"Count":2,"List":[[],{"Image":"x","EtalonImage":{"image":"!!"},"AreaList":5}]}]}})",
       true, 20, ChecksHeldAndCounted},
      {"FibresFarBeyondTheirArrays",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":1,"List":[{"Type":16,"Count":1,"List":[)"
       R"({"RectCount":4294967295,"RectArray":[{"left":1}],"Width":[-1,7],"Length":"x","ColorValues":[1.5]}]}]}})",
       true, 20, FibresCutToTheirArrays},
      {"BackgroundLightValueWithoutArrays",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":1,"List":[{"Type":16384,"Count":1,"List":[)"
       R"({"LightValue":4000000000,"RectArray":[],"ColorValues":"x"}]}]}})",
       true, 20, BackgroundKeepsItsLightValue},
      {"PhotoIdentListsFarBeyondArrays",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":1,"List":[{"Type":128,"Count":1,"List":[)"
       R"({"ResultImages":{"Count":2147483647,"Images":[{"image":"AAAA"}]},"FieldTypesCount":4294967295,)"
       R"("FieldTypesList":[1,"x"],"SourceImage":[]}]}]}})",
       true, 20, PhotoListsCut},
      {"SecurityTextTooLong",
       R"({"result_type":20,"AuthenticityCheckList":{"Count":1,"List":[{"Type":64,"Count":1,"List":[)"
       R"({"SecurityTextResultOCR":")" + longText + R"(","EtalonResultOCR":5}]}]}})",
       true, 20, ChecksHeldAndCounted},
      {"QualityCountFarBeyondList",
       R"({"result_type":30,"ImageQualityCheckList":{"Count":4294967295,"result":-1,"List":[{"areas":"x"}]}})", true,
       30, QualityCut},
      {"QualityListOfWrongKind",
       R"({"result_type":30,"ImageQualityCheckList":{"Count":3,"List":"x"}})", true, 30,
       QualityWithoutListKeepsNullEntries},
      {"FacesFarBeyondArray",
       R"({"result_type":97,"FaceDetection":{"Count":2147483647,"Res":[{"Landmarks":[1,{"x":"a"}],"pRects":7}]}})",
       true, 97, FacesCut},
      {"LayersAndPositionsFarBeyondArrays",
       R"({"result_type":70,"BindResult":{"nLayers":2147483647,"pArrayResults":[{"countPosition":2147483647,)"
       R"("position":[{"probability":1,"rect":[]}]}]}})",
       true, 70, LayersCut},
      {"ChildrenFarBeyondArray",
       R"({"result_type":98,"MainDocumentInfo":{"ChildCount":4294967295,"ChildDocumentsList":[5]}})", true, 98,
       ChildrenCut},
      {"ChildrenOfWrongKind",
       R"({"result_type":98,"MainDocumentInfo":{"ChildCount":7,"ChildDocumentsList":{"ID":1}}})", true, 98,
       NoChildren},
      {"FieldDescriptionsFarBeyondArray",
       R"({"result_type":81,"DocInfo":{"m_pDocName":7,"m_nFields":2147483647,"m_pFields":[{"m_pName":")" + longText +
           R"(","m_ParamsFieldPhoto":{},"m_Alphabet":"x","m_VocList":{"m_VocIDList":[)" +
           Repeat("0,", 15) + R"(16,17,18]},"m_Font":[],"m_ProcParams":null}]}})",
       true, 81, FieldDescriptionsCut},
      {"DetectorRowsBeyondCapacity",
       R"({"result_type":87,"ResultMRZDetector":{"MRZFormat":-3,"boundingQuadrangle":[1,"x",null],)"
       R"("MRZRows":[{"symbols":[)" + Repeat(R"({"boundingRect":[5]},)", 89) + R"(1]},{},{"length":3},{"length":4}]}})",
       true, 87, DetectorRowsBounded},
      {"QualityLinesOfWrongKinds",
       R"({"result_type":7,"MRZTestQuality":{"StrCount":10000000000,"Strings":[{"SymbolsCount":"44",)"
       R"("Fields":{},"SymbolsEstimations":[1,2]}]}})",
       true, 7, QualityLinesBounded},
      {"StatusOfWrongKinds",
       R"({"result_type":33,"Status":{"overallStatus":-1,"optical":2.0,"detailsOptical":[],"detailsRFID":{}}})", true,
       33, StatusDefaults},
      {"DeviceOfWrongKinds",
       R"({"result_type":31,"DeviceInfo":{"Name":5,"SerialNumber":4294967296,"LabelSerialNumber":-1,)"
       R"("CameraGuid":"0123","WillConnect":1}})",
       true, 31, DeviceTextsAndGuidEmpty},
      {"PositionWithoutItsKeys", R"({"result_type":85,"Position":{"Width":5}})", false, 85, EmptyPosition},
      {"FaceDatabaseFromItsOwnKeyOnly",
       R"({"result_type":40,"DatabaseCheck":{"recordsCount":3,"recordsJson":"[]"}})", true, 40, FaceRecordOnly},
      {"PhotoQuadOfWrongKinds",
       R"({"result_type":99,"PhotoPosition":{"Quad":["x",5,-1.5,1,1,1,1,1,1,1,1,0,9,9],"FieldRect":"x"}})", true, 99,
       PhotoQuadZeroes},
  };
}

std::vector<MalformedCase> AllCases() {
  std::vector<MalformedCase> cases = Cases();
  for (MalformedCase& family : RecordFamilyCases()) cases.push_back(family);
  return cases;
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
  // Whatever was read can be written again, and copied: the reader never
  // leaves a count its array cannot hold.
  EXPECT_FALSE(ToText(container).empty());
  TResultContainer copy{};
  EXPECT_NO_THROW(copyResultContainer(&container, container.page_idx, &copy)) << param.name;
  ContainerGuard copyGuard(copy);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, JsonMalformed, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

}  // namespace
