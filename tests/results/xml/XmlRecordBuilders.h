// Filled result records of every family for the XML tests, all owned by the
// generator's arena. Each builder returns the container of its result type;
// the shapes include the cases the writers must cap or skip (more candidates
// than a symbol holds, more MRZ lines, fields and symbols than the record
// holds, null entries, missing texts).
#pragma once

#include <cstring>

#include "XmlTestSupport.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/database_check_records.h"
#include "results/records/device_info_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/image_result_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/status_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace xml_test {

inline TResultContainer RawImage(Gen& g, uint32_t type = 1) {
  auto* image = g.arena().Make<TRawImageContainer>();
  *image = g.SmallImage();
  return Container(type, image, sizeof(TRawImageContainer), g.Below(4));
}

inline TResultContainer ByteBlock(Gen& g, uint32_t type) {
  const uint32_t length = 1 + g.Below(40);
  return Container(type, g.Bytes(length), length, g.Below(4));
}

// Two fields; the second line of the first field holds a symbol whose count
// says 6 candidates (it holds 4); the second field has no lines.
inline TResultContainer TextFields(Gen& g, uint32_t type) {
  auto* info = g.arena().Make<TDocVisualExtendedInfo>();
  info->nFields = 2;
  info->pArrayFields = g.arena().Make<TDocVisualExtendedField>(2);
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocVisualExtendedField& field = info->pArrayFields[f];
    field.wFieldType = g.U16();
    field.wLCID = g.U16();
    field.FieldRect = g.Rect();
    g.Fixed(field.FieldName);
    const std::string value = g.Word();
    field.Buf_Text = g.arena().Text(value);
    field.Buf_Length = static_cast<int32_t>(value.size());
    field.FieldMask = f == 0 ? g.Text() : nullptr;
    field.Validity = g.I32();
    field.InComparison = g.I32();
    field.Reserved2 = g.U32();
    field.Reserved3 = g.U32();
    if (f == 1) continue;
    field.StringsCount = 2;
    field.StringsResult = g.arena().Make<TStringResultSDK>(2);
    for (int32_t l = 0; l < field.StringsCount; ++l) {
      TStringResultSDK& line = field.StringsResult[l];
      line.SymbolsCount = 2;
      line.StringResult = g.arena().Make<TSymbolResult>(2);
      for (uint32_t s = 0; s < line.SymbolsCount; ++s) {
        TSymbolResult& symbol = line.StringResult[s];
        symbol.SymbolRect = g.Rect();
        symbol.BaseLineTop = g.U16();
        symbol.BaseLineBottom = g.U16();
        symbol.CandidatesCount = (l == 1 && s == 0) ? 6 : 1 + g.Below(4);
        for (auto& candidate : symbol.ListOfCandidates)
          candidate = TSymbolCandidate{g.U32(), g.Below(100), 0, 0, 0};
      }
    }
  }
  return Container(type, info, sizeof(TDocVisualExtendedInfo), g.Below(4));
}

// Two fields; the second has no mask and a module of length 0 without data.
inline TResultContainer Barcodes(Gen& g) {
  auto* info = g.arena().Make<TDocBarCodeInfo>();
  info->nFields = 2;
  info->pArrayFields = g.arena().Make<TDocBarCodeField>(2);
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocBarCodeField& field = info->pArrayFields[f];
    field.bcCodeResult = g.I32();
    field.bcType_DETECT = g.I32();
    field.bcROI_DETECT = g.Rect();
    field.bcAngle_DETECT = g.F32();
    field.bcType_DECODE = g.I32();
    field.bcPDF417INFO = TPDF417Info{g.I32(), g.I32(), g.I32(), g.F32(), g.F32(), g.F32()};
    field.bcTextFieldType = g.I32();
    field.bcTextDecoderTypes = g.I32();
    field.bcFieldMask = f == 0 ? g.Text() : nullptr;
    field.bcCountModule = 2;
    field.bcDataModule = g.arena().Make<TBarCodeModule>(2);
    for (int32_t m = 0; m < field.bcCountModule; ++m) {
      const bool empty = f == 1 && m == 1;
      const auto length = empty ? 0 : static_cast<int32_t>(1 + g.Below(30));
      field.bcDataModule[m] =
          TBarCodeModule{g.I32(), length, empty ? nullptr : g.Bytes(static_cast<uint32_t>(length)), 0, 0};
    }
  }
  return Container(5, info, sizeof(TDocBarCodeInfo), g.Below(4));
}

// Two fields; the second field's image has no pixels.
inline TResultContainer Graphics(Gen& g, uint32_t type) {
  auto* info = g.arena().Make<TDocGraphicsInfo>();
  info->nFields = 2;
  info->pArrayFields = g.arena().Make<TDocGraphicField>(2);
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocGraphicField& field = info->pArrayFields[f];
    field.FieldType = g.I32();
    field.FieldRect = g.Rect();
    g.Fixed(field.FieldName);
    field.image = g.SmallImage();
    if (f == 1) field.image.bits = nullptr;
  }
  return Container(type, info, sizeof(TDocGraphicsInfo), g.Below(4));
}

inline void FillMrzLine(Gen& g, TMRZQualityString& line, int32_t fields, int32_t symbols) {
  line.SymbolsCount = symbols;
  line.StringAngle = g.F32();
  line.StringBorders = g.Rect();
  line.STRING_POSITION = g.I32();
  line.ErrorPOSITION = TMRZQualityRect{g.F32(), g.F32(), g.F32(), g.F32()};
  line.STRINGS_DISTANCE = g.I32();
  line.SizeError_DISTANCE = g.F32();
  line.CHECK_SUMS = g.I32();
  line.FieldCount = fields;
  for (auto& field : line.Fields) field = TMRZQualityField{g.I32(), g.I32(), g.U16(), g.U16(), g.U16(), 0};
  for (auto& symbol : line.SymbolsEstimations) {
    symbol.CharSymbol = static_cast<char>('A' + g.Below(26));
    symbol.SymbolBounds = g.Rect();
    symbol.EDGE = g.I32();
    symbol.SizeErrorSymbolWidth = g.F32();
  }
}

// StrCount 5 (three lines held); the first line says 15 fields and 50
// symbols (12 and 44 held).
inline TResultContainer MrzQuality(Gen& g) {
  auto* quality = g.arena().Make<TDocMRZTestQuality>();
  quality->DOC_FORMAT = g.I32();
  quality->CHECK_SUMS = g.I32();
  quality->SYMBOLS_PARAM = g.I32();
  quality->StrCount = 5;
  FillMrzLine(g, quality->Strings[0], 15, 50);
  FillMrzLine(g, quality->Strings[1], 3, 30);
  FillMrzLine(g, quality->Strings[2], 0, 0);
  return Container(7, quality, sizeof(TDocMRZTestQuality), g.Below(4));
}

inline TZelmIDList* Icao(Gen& g, uint32_t ids) {
  auto* icao = g.arena().Make<TZelmIDList>();
  std::memcpy(icao->ICAOCode, "UTO", 4);
  icao->Count = ids;
  icao->List = g.arena().Make<uint32_t>(ids);
  for (uint32_t i = 0; i < ids; ++i) icao->List[i] = g.Below(1000000);
  icao->dType = g.U32();
  icao->dFormat = g.U32();
  icao->dMRZ = 7;
  icao->dDescription = g.Text();
  icao->dYear = nullptr;
  icao->dCountryName = g.Text();
  icao->dStateCode = g.Text();
  icao->dStateName = g.Text();
  icao->isDeprecated = 0;
  return icao;
}

inline void FillCandidate(Gen& g, TOneCandidate& candidate, double probability, bool withIcao) {
  candidate.DocumentName = g.Text();
  candidate.ID = g.I32();
  candidate.P = probability;
  candidate.Rotated180 = g.U16();
  candidate.RotationAngle = g.U16();
  candidate.NecessaryLights = g.U32();
  candidate.preview = g.arena().Make<TRawImageContainer>();
  *candidate.preview = g.SmallImage();
  candidate.RFID_Presence = g.U32();
  candidate.CheckAuthenticity = g.U32();
  candidate.UVExp = g.U16();
  candidate.OVIExp = g.U16();
  candidate.ZelmIDList = withIcao ? Icao(g, 2) : nullptr;
}

inline TResultContainer Candidates(Gen& g) {
  auto* list = g.arena().Make<TCandidatesList>();
  list->RecResult = g.U32();
  list->Count = 2;
  list->Candidates = g.arena().Make<TOneCandidate>(2);
  FillCandidate(g, list->Candidates[0], 0.93, true);
  FillCandidate(g, list->Candidates[1], -77.9, false);
  return Container(8, list, sizeof(TCandidatesList), g.Below(4));
}

inline TResultContainer ChosenCandidate(Gen& g) {
  auto* candidate = g.arena().Make<TOneCandidate>();
  FillCandidate(g, *candidate, 98.6, true);
  return Container(9, candidate, sizeof(TOneCandidate), g.Below(4));
}

// Two and a half candidate records.
inline TResultContainer DocumentList(Gen& g) {
  auto* candidates = g.arena().Make<TOneCandidate>(3);
  FillCandidate(g, candidates[0], 12.5, true);
  FillCandidate(g, candidates[1], 3.0, false);
  return Container(89, candidates, static_cast<uint32_t>(2 * sizeof(TOneCandidate) + sizeof(TOneCandidate) / 2),
                   g.Below(4));
}

inline TResultContainer DocsInfo(Gen& g) {
  auto* list = g.arena().Make<TListDocsInfo>();
  list->Count = 2;
  list->ArrayOfDocs = g.arena().Make<TDocInfoEntry>(2);
  for (uint32_t i = 0; i < list->Count; ++i) {
    TDocInfoEntry& entry = list->ArrayOfDocs[i];
    g.Fixed(entry.DocName);
    g.Fixed(entry.DocTxtID);
    entry.DocID = g.U32();
    entry.DocFormat = g.U32();
    entry.NecessaryLights = g.U32();
    entry.nFields = g.U32();
    entry.RFID_Presence = g.U32();
  }
  return Container(10, list, sizeof(TListDocsInfo), g.Below(4));
}

// Entry 0: Russian (0x419) field type 25 with "^" in every reading; entry 1
// without chip and barcode readings.
inline TResultContainer VerifiedFields(Gen& g, uint32_t type) {
  auto* list = g.arena().Make<TListVerifiedFields>();
  list->Count = 2;
  list->pFieldMaps = g.arena().Make<TVerifiedFieldMap>(2);
  list->pDateFormat = g.arena().Text("record's own format");
  TVerifiedFieldMap& first = list->pFieldMaps[0];
  first.FieldType = (0x419u << 16) | 25u;
  first.Field_MRZ = g.arena().Text("IVANOV^^IVAN");
  first.Field_RFID = g.arena().Text("IVANOV^IVAN");
  first.Field_Visual = g.arena().Text("IVANOV^IVAN");
  first.Field_Barcode = g.arena().Text("^");
  for (uint8_t& cell : first.Matrix) cell = g.U8();
  TVerifiedFieldMap& second = list->pFieldMaps[1];
  second.FieldType = g.U32();
  second.Field_MRZ = g.Text();
  second.Field_Visual = g.Text();
  return Container(type, list, sizeof(TListVerifiedFields), g.Below(4));
}

inline TResultContainer TextResult(Gen& g) {
  auto* result = g.arena().Make<TTextResult>();
  *result = TTextResult{g.U32(), g.U32(), g.U32(), g.Text(), 2, g.arena().Make<TTextField>(2), 1,
                        g.arena().Make<TTextSource>(1)};
  result->availableSourceList[0] = TTextSource{g.Text(), g.U32(), g.U32()};
  for (uint32_t f = 0; f < result->fieldCount; ++f) {
    TTextField& field = result->fieldList[f];
    field.fieldType = g.U16();
    field.fieldName = g.Text();
    field.lcid = g.U16();
    field.lcidName = g.Text();
    field.status = g.U32();
    field.value = g.Text();
    field.valueCount = 2;
    field.valueList = g.arena().Make<TTextFieldValue>(2);
    // Value 0 lies on a page (rectangle, no origin), value 1 in the chip.
    field.valueList[0] = TTextFieldValue{g.Text(), g.Text(), g.U32(), g.Text(), 1, 0, g.Rect(),
                                         TRFIDOrigin{}, g.U32(), 1, g.arena().Make<TTextSymbol>(1)};
    field.valueList[0].originalSymbols[0] = TTextSymbol{g.U32(), g.Rect(), g.U32()};
    field.valueList[1] = TTextFieldValue{g.Text(), nullptr, g.U32(), g.Text(), 102, 0, TRect{},
                                         TRFIDOrigin{1, 0, 0, 0}, g.U32(), 0, nullptr};
    field.validityStatus = g.U32();
    field.comparisonStatus = g.U32();
    if (f == 1) continue;
    field.validityCount = 1;
    field.validityList = g.arena().Make<TTextValidity>(1);
    field.validityList[0] = TTextValidity{g.Text(), g.U32()};
    field.comparisonCount = 2;
    field.comparisonList = g.arena().Make<TTextComparison>(2);
    for (uint32_t c = 0; c < 2; ++c) field.comparisonList[c] = TTextComparison{g.Text(), g.Text(), g.U32()};
  }
  return Container(36, result, sizeof(TTextResult), g.Below(4));
}

inline TResultContainer ImagesResult(Gen& g) {
  auto* result = g.arena().Make<TImagesResult>();
  result->fieldCount = 1;
  result->fieldList = g.arena().Make<TImageField>(1);
  TImageField& field = result->fieldList[0];
  field.fieldType = g.U32();
  field.fieldName = g.Text();
  field.valueCount = 2;
  field.valueList = g.arena().Make<TImageFieldValue>(2);
  field.valueList[0] = TImageFieldValue{g.Text(), g.Text(), g.Text(), 1, g.U32(), g.U32(),
                                        TRect{0, 0, 0, 0}, TRFIDOrigin{}, g.U32()};
  field.valueList[1] = TImageFieldValue{g.Text(), nullptr, g.Text(), 102, g.U32(), g.U32(),
                                        TRect{0, 0, 0, 9}, TRFIDOrigin{1, 0, 0, 0}, g.U32()};
  // No source array.
  return Container(37, result, sizeof(TImagesResult), g.Below(4));
}

// Checks: a null entry, a fibre check whose elements lack measures, a photo
// check, a security text check, one of each remaining form and a check type
// that has no group.
inline TResultContainer Authenticity(Gen& g, uint32_t type) {
  Arena& a = g.arena();
  auto general = [&](int32_t checkType, int32_t count) {
    auto* check = a.Make<TAuthenticityCheckResult>();
    *check = TAuthenticityCheckResult{checkType, g.I32(), count, a.Make<void*>(static_cast<size_t>(count))};
    for (int32_t i = 0; i < count; ++i) {
      auto* e = a.Make<TAuthenticityElement>();
      *e = TAuthenticityElement{g.U16(), g.U16(), g.I32(), g.Rect(), g.U32(), g.U32(), nullptr, 0};
      check->List[i] = e;
    }
    return check;
  };
  auto image = [&](int32_t checkType) {
    auto* check = a.Make<TAuthenticityCheckResult>();
    *check = TAuthenticityCheckResult{checkType, g.I32(), 2, a.Make<void*>(2)};
    auto* e = a.Make<TAuthenticityImageElement>();
    e->ElementResult = g.U16();
    e->ElementDiagnose = g.U16();
    e->LightIndex = g.U32();
    e->Area = g.Rect();
    e->Image = g.SmallImage();
    e->EtalonImage = g.SmallImage();
    e->PercentValue = g.U32();
    e->ElementType = g.U16();
    e->ElementID = g.U16();
    check->List[0] = e;  // entry 1 stays null
    return check;
  };
  auto* list = a.Make<TAuthenticityCheckList>();
  list->Count = 14;
  list->List = a.Make<TAuthenticityCheckResult*>(14);
  list->List[0] = general(1, 2);
  list->List[1] = nullptr;
  list->List[2] = general(2, 2);
  list->List[3] = image(4);
  list->List[4] = general(8, 1);

  auto* fibres = a.Make<TAuthenticityCheckResult>();
  *fibres = TAuthenticityCheckResult{16, g.I32(), 1, a.Make<void*>(1)};
  auto* fibre = a.Make<TAuthenticityFibersElement>();
  fibre->RectCount = 2;
  fibre->RectArray = a.Make<TRect>(2);
  fibre->RectArray[0] = g.Rect();
  fibre->RectArray[1] = g.Rect();
  fibre->Length = a.Make<uint32_t>(2);  // Width and Area stay null
  fibre->ColorValues[0] = 250;
  fibre->ExpectedCount = g.U32();
  fibres->List[0] = fibre;
  list->List[5] = fibres;

  list->List[6] = image(32);

  auto* text = a.Make<TAuthenticityCheckResult>();
  *text = TAuthenticityCheckResult{0x1000000, g.I32(), 1, a.Make<void*>(1)};
  auto* ocr = a.Make<TAuthenticityOCRSecurityTextElement>();
  ocr->CriticalFlag = 1;
  ocr->FieldRect = g.Rect();
  std::strcpy(ocr->SecurityTextResultOCR, "P<UTO & <ERIKSSON>");
  text->List[0] = ocr;
  list->List[7] = text;

  auto* photo = a.Make<TAuthenticityCheckResult>();
  *photo = TAuthenticityCheckResult{128, g.I32(), 1, a.Make<void*>(1)};
  auto* ident = a.Make<TAuthenticityPhotoIdentElement>();
  ident->Area = g.Rect();
  ident->FieldTypesCount = 2;
  ident->FieldTypesList = a.Make<uint32_t>(2);
  ident->ResultImages = TRawImageList{1, a.Make<TRawImageContainer>(1)};
  ident->ResultImages.Images[0] = g.SmallImage();
  photo->List[0] = ident;
  list->List[8] = photo;

  list->List[9] = general(512, 1);
  list->List[10] = general(0x4000 /* fibre-shaped, written as its result only */, 0);
  auto* ocrCheck = general(0x800000, 1);
  auto* areas = a.Make<TAreaArray>();
  areas->Count = 1;
  areas->List = a.Make<TRect>(1);
  static_cast<TAuthenticityElement*>(ocrCheck->List[0])->AreaList = areas;
  list->List[11] = ocrCheck;
  list->List[12] = general(0x180000, 1);  // no group for these types
  list->List[13] = general(0, 1);
  (void)type;
  return Container(type, list, sizeof(TAuthenticityCheckList), g.Below(4));
}

inline TResultContainer DatabaseCheck(Gen& g, uint32_t type) {
  auto* result = g.arena().Make<TDatabaseCheckResult>();
  result->recordsCount = g.U32();
  result->recordsJson = g.arena().Text(R"({"a": "<b> & 'c'"})");
  result->sqlRequest = nullptr;
  result->recordsXml = g.arena().Text("<records><r id=\"1\"/></records>");
  return Container(type, result, sizeof(TDatabaseCheckResult), g.Below(4));
}

// Three entries, the second null; the first with areas and points.
inline TResultContainer ImageQuality(Gen& g) {
  Arena& a = g.arena();
  auto* list = a.Make<TImageQualityCheckList>();
  list->Count = 3;
  list->result = -1;
  list->List = a.Make<TImageQualityCheck*>(3);
  for (uint32_t i : {0u, 2u}) {
    auto* check = a.Make<TImageQualityCheck>();
    *check = TImageQualityCheck{g.U32(), g.I32(), g.U32(), nullptr, g.F32(), g.F32(), g.I32()};
    list->List[i] = check;
  }
  auto* areas = a.Make<TAreaArray>();
  areas->Count = 2;
  areas->List = a.Make<TRect>(2);
  areas->List[0] = g.Rect();
  areas->List[1] = g.Rect();
  areas->Points = a.Make<TPointArray>(2);
  areas->Points[0] = TPointArray{3, a.Make<POINT>(3)};
  for (int i = 0; i < 3; ++i) areas->Points[0].PointsList[i] = g.Point();
  list->List[0]->areas = areas;
  return Container(30, list, sizeof(TImageQualityCheckList), g.Below(4));
}

inline TResultContainer DeviceInfo(Gen& g, bool withGuid) {
  auto* info = g.arena().Make<TDeviceInfo>();
  info->DeviceType = g.U32();
  info->Lights = g.U32();
  info->SerialNumber = g.U32();
  info->DirectShowName = g.Text();
  info->SystemUID = nullptr;
  info->Name = g.arena().Text("");
  info->LabelSerialNumber = UINT64_MAX;
  info->CameraSerialNumber = 1ull << 40;
  if (withGuid) info->CameraGuid = GUID{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 0xFF}};
  info->WillConnect = 1;
  return Container(31, info, sizeof(TDeviceInfo), g.Below(4));
}

inline TResultContainer Status(Gen& g) {
  auto* status = g.arena().Make<TStatusResult>();
  status->overallStatus = 1;
  status->optical = 2;
  status->detailsOptical = TOpticalStatus{0, 1, 2, 0, 1, 2, 0, 7, 1};
  status->rfid = -1;
  status->detailsRFID = TRFIDStatus{1, 2, 0, 1, 2, 0, 1};
  status->portrait = 0;
  status->stopList = 2;
  return Container(33, status, sizeof(TStatusResult), g.Below(4));
}

inline TResultContainer DocumentPosition(Gen& g) {
  auto* position = g.arena().Make<TDocumentPosition>();
  position->docFormat = g.I32();
  position->Width = g.I32();
  position->Height = g.I32();
  position->Center = g.Point();
  position->Angle = g.F32();
  position->LeftTop = g.Point();
  position->RightBottom = g.Point();
  position->PerspectiveTr = 255;
  position->ResultStatus = g.U8();
  position->Dpi = g.I32();
  return Container(85, position, sizeof(TDocumentPosition), g.Below(4));
}

inline TResultContainer MainDocument(Gen& g) {
  auto* info = g.arena().Make<TMainDocumentInfo>();
  info->ID = g.U32();
  info->ChildCount = 2;
  info->ChildDocumentsList = g.arena().Make<TChildDocument>(2);
  info->ChildDocumentsList[0] = TChildDocument{g.U32(), 1};
  info->ChildDocumentsList[1] = TChildDocument{g.U32(), 0};
  return Container(98, info, sizeof(TMainDocumentInfo), g.Below(4));
}

}  // namespace xml_test
