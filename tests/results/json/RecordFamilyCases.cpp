// Generated records of the device, authenticity, MRZ, database, document
// description, status, position, quality, face, binding and child-document
// results, for the round-trip table. Values stay within what the JSON form
// carries (statuses 0 to 2, whole-number symbol corners, no mirror flag in
// field preprocessing), so that a read-back record writes the same JSON.
#include <cstring>

#include "RoundTripCases.h"
#include "results/records/authenticity_records.h"
#include "results/records/bind_records.h"
#include "results/records/database_check_records.h"
#include "results/records/device_info_records.h"
#include "results/records/device_type_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/status_records.h"
#include "results/records/video_document_position_records.h"

namespace json_test {

using results::NewArray;

// Wraps a finished record, for the makers here and for those of the test file, which is why it
// stands outside the unnamed namespace. The container takes the buffer over, and the test's guard
// releases it. Members not named here stay zero.
TResultContainer MakeContainer(uint32_t type, void* buffer, uint32_t length, RecordGenerator& g) {
  TResultContainer container{};
  container.result_type = type;
  // Light, list index and page index are drawn in this order after the payload. Adding a draw
  // changes the container members that follow it for each seed, though not the record itself.
  container.light = g.U32();
  container.buf_length = length;
  container.buffer = static_cast<uint8_t*>(buffer);
  // List indexes run from 0 to 9 and page indexes from 0 to 3.
  container.list_idx = g.Below(10);
  container.page_idx = g.Below(4);
  return container;
}

namespace {

// Takes the length from the static type of the record, so the pointer must be passed with its real
// type. It suits payloads of a single record; an array needs its length worked out by the caller.
template <class Record>
TResultContainer Holding(uint32_t type, Record* record, RecordGenerator& g) {
  return MakeContainer(type, record, sizeof(Record), g);
}

TResultContainer DeviceInfo(RecordGenerator& g) {
  auto* info = new TDeviceInfo{};
  info->DeviceType = g.U32();
  info->Lights = g.U32();
  info->SerialNumber = g.U32();
  info->Features = g.U32();
  info->DeviceCtrl = g.U32();
  info->DirectShowName = g.Text();
  // Null about half of the time, so the JSON form is tried with and without this text.
  info->SystemUID = g.Below(2) ? g.Text() : nullptr;
  info->Name = g.Text();
  info->AvailableVideoModes = g.U32();
  // Two draws make one number of 64 bits: 1 and 2 give 0x100000002. Most results need more than 32
  // bits, so a writer or reader that narrowed the number would change the text.
  info->LabelSerialNumber = static_cast<uint64_t>(g.U32()) << 32 | g.U32();
  info->LabelSerialNumberStr = g.Text();
  info->CameraSerialNumber = static_cast<uint64_t>(g.U32()) << 32 | g.U32();
  // The fixed last byte keeps the GUID from being all zero, whatever is drawn for the rest.
  info->CameraGuid = GUID{g.U32(), g.U16(), g.U16(), {g.U8(), g.U8(), g.U8(), g.U8(), g.U8(), g.U8(), g.U8(), 1}};
  // Flags are kept to 0 and 1 here, not to any byte value.
  info->WillConnect = static_cast<uint8_t>(g.Below(2));
  return Holding(31, info, g);
}

// The area list starts as null and is added on a coin toss, so elements with and without areas
// occur.
TAuthenticityElement* GeneralElement(RecordGenerator& g) {
  auto* e = new TAuthenticityElement{g.U16(), g.U16(), g.I32(), g.Rect(), g.U32(), g.U32(), nullptr, g.U32()};
  if (g.Below(2)) e->AreaList = g.Areas(2);
  return e;
}

// Optional parts vary independently: the area may be all zero, and the second image may stay
// without header and pixels. The first image and the list of one area are present each time.
TAuthenticityImageElement* ImageElement(RecordGenerator& g) {
  auto* e = new TAuthenticityImageElement{};
  e->ElementResult = g.U16();
  e->ElementDiagnose = g.U16();
  e->LightIndex = g.U32();
  // NonZeroRect makes the two outcomes distinct; a plain random rectangle could not promise to
  // differ from the empty one.
  e->Area = g.Below(2) ? g.NonZeroRect() : TRect{};
  e->Image = g.SmallImage();
  if (g.Below(2)) e->EtalonImage = g.SmallImage();
  // Covers 0 to 100, both ends included.
  e->PercentValue = g.Below(101);
  e->AreaList = g.Areas(1);
  e->ElementType = g.U16();
  e->ElementID = g.U16();
  return e;
}

// The arrays run in parallel: index i of each one belongs to rectangle i, and RectCount is the
// length of them all.
TAuthenticityFibersElement* FibersElement(RecordGenerator& g) {
  auto* e = new TAuthenticityFibersElement{};
  e->ElementResult = g.U16();
  e->ElementDiagnose = g.U16();
  // At least one rectangle and at most four, so the arrays are never empty.
  e->RectCount = 1 + g.Below(4);
  e->RectArray = NewArray<TRect>(e->RectCount);
  e->Width = NewArray<uint32_t>(e->RectCount);
  e->Length = NewArray<uint32_t>(e->RectCount);
  // The only array that may be missing. It is then null as a whole, which the loop below has to
  // check before writing.
  e->Area = g.Below(2) ? NewArray<uint32_t>(e->RectCount) : nullptr;
  for (uint32_t i = 0; i < e->RectCount; ++i) {
    e->RectArray[i] = g.Rect();
    e->Width[i] = g.U32();
    e->Length[i] = g.U32();
    if (e->Area != nullptr) e->Area[i] = g.U32();
  }
  e->ColorValues[0] = g.U8();
  e->ColorValues[1] = g.U8();
  e->ColorValues[2] = g.U8();
  e->ExpectedCount = g.U32();
  return e;
}

// Carries one source image, two result images and three field types. The two lists are set with
// their counts, and each image is a separate allocation owned by the element.
TAuthenticityPhotoIdentElement* PhotoIdentElement(RecordGenerator& g) {
  auto* e = new TAuthenticityPhotoIdentElement{};
  e->ElementResult = g.U16();
  e->ElementDiagnose = g.U16();
  e->LightIndex = g.I32();
  e->Area = g.Rect();
  e->SourceImage = g.SmallImage();
  e->ResultImages.Count = 2;
  e->ResultImages.Images = NewArray<TRawImageContainer>(2);
  e->ResultImages.Images[0] = g.SmallImage();
  e->ResultImages.Images[1] = g.SmallImage();
  e->FieldTypesCount = 3;
  e->FieldTypesList = NewArray<uint32_t>(3);
  for (uint32_t i = 0; i < 3; ++i) e->FieldTypesList[i] = g.U32();
  e->Step = g.I32();
  e->Angle = g.I32();
  e->Reserved3 = g.I32();
  return e;
}

TAuthenticityOCRSecurityTextElement* SecurityTextElement(RecordGenerator& g) {
  auto* e = new TAuthenticityOCRSecurityTextElement{};
  e->ElementResult = g.U16();
  e->ElementDiagnose = g.U16();
  e->CriticalFlag = g.U32();
  e->LightType = g.U32();
  e->FieldRect = g.Rect();
  e->EtalonResultType = g.U32();
  e->EtalonFieldType = g.U32();
  e->EtalonLightType = g.U32();
  e->EtalonFieldRect = g.Rect();
  // Both texts are arrays inside the record, so they need no release, and a word too long for them
  // is cut.
  g.Fixed(e->SecurityTextResultOCR);
  g.Fixed(e->EtalonResultOCR);
  e->Reserved1 = g.U32();
  e->Reserved2 = g.U32();
  return e;
}

// Builds one check with its own result code and `count` elements from the given maker. The list
// holds untyped pointers, so the check type is all that tells a reader which record an element is;
// type and maker must therefore be passed as a matching pair.
TAuthenticityCheckResult* Check(int32_t type, int32_t count, void* (*element)(RecordGenerator&),
                                RecordGenerator& g) {
  auto* check = new TAuthenticityCheckResult{type, g.CheckResult(), count, NewArray<void*>(count)};
  // A null maker skips the loop and leaves the pointers as NewArray made them.
  for (int32_t i = 0; element != nullptr && i < count; ++i) check->List[i] = element(g);
  return check;
}

// Gives a typed maker the signature that Check takes. Function pointers that differ in their
// return type do not convert into each other, while the returned pointer converts to void* by
// itself. The maker is a template argument, so each use is a plain function without state.
template <class Element, Element* (*Make)(RecordGenerator&)>
void* AsElement(RecordGenerator& g) {
  return Make(g);
}

// One list with a check for each kind of element record, plus the forms with missing parts: a
// check without elements, a check with one null element and a null check. Types 20, 34 and 39 all
// use it.
TResultContainer Authenticity(uint32_t type, RecordGenerator& g) {
  auto* list = new TAuthenticityCheckList{};
  list->Count = 8;
  list->List = NewArray<TAuthenticityCheckResult*>(8);
  // Check type 1 goes with the general element. The next four calls pair 0x8000 with images, 16
  // with fibers, 64 with security texts and 128 with photo identification.
  list->List[0] = Check(1, 2, AsElement<TAuthenticityElement, GeneralElement>, g);
  list->List[1] = Check(0x8000, 2, AsElement<TAuthenticityImageElement, ImageElement>, g);
  list->List[2] = Check(16, 2, AsElement<TAuthenticityFibersElement, FibersElement>, g);
  list->List[3] = Check(64, 1, AsElement<TAuthenticityOCRSecurityTextElement, SecurityTextElement>, g);
  list->List[4] = Check(128, 1, AsElement<TAuthenticityPhotoIdentElement, PhotoIdentElement>, g);
  // A check type without element record keeps its count of null elements.
  list->List[5] = Check(0x180000, 2, nullptr, g);
  // A null element is left out; read back, the check keeps its count and
  // its elements move to the front, which writes the same JSON.
  list->List[6] = Check(0x80000000, 2, AsElement<TAuthenticityElement, GeneralElement>, g);
  // The order matters: the element is cleared while it still exists, then deleted, and its pointer
  // is set to null before the list is written or released, as both would otherwise reach freed
  // memory. The cast must name the type that GeneralElement allocated, since a void pointer cannot
  // be deleted properly.
  ClearAuthenticityElement(*static_cast<TAuthenticityElement*>(list->List[6]->List[0]));
  delete static_cast<TAuthenticityElement*>(list->List[6]->List[0]);
  list->List[6]->List[0] = nullptr;
  // The last entry stays null: the list keeps its count.
  return Holding(type, list, g);
}

// Rows and symbols lie inside the record, so this is a single allocation. Only the rows and
// symbols within the counts are filled; the rest stays zero.
TResultContainer MrzDetector(RecordGenerator& g) {
  auto* result = new TResultMRZDetector{};
  result->MRZFormat = g.NonNegative();
  for (float& corner : result->boundingQuadrangle) corner = g.F32();
  // One to three rows, and below one to five symbols in a row.
  result->MRZRowsNum = 1 + static_cast<int32_t>(g.Below(3));
  for (int32_t r = 0; r < result->MRZRowsNum; ++r) {
    TMRZDetectorRow& row = result->MRZRows[r];
    row.length = 1 + static_cast<int32_t>(g.Below(5));
    // Symbol corners are whole numbers from -10000 to 9999, as they are written as integers and a
    // fraction would be lost. The quadrangle above keeps its quarter steps.
    for (int32_t s = 0; s < row.length; ++s)
      for (float& corner : row.symbols[s]) corner = g.WholeF32();
  }
  return Holding(87, result, g);
}

// Fills one line up to the limits of its fixed arrays. Below(n) ends at n - 1, so adding 1 gives 1
// to n: a line is never empty and may be completely full.
void FillMrzLine(TMRZQualityString& line, RecordGenerator& g) {
  line.SymbolsCount = 1 + static_cast<int32_t>(g.Below(TMRZQualityString::kMaxSymbols));
  line.StringAngle = g.F32();
  line.StringBorders = g.Rect();
  line.STRING_POSITION = g.I32();
  line.ErrorPOSITION = TMRZQualityRect{g.F32(), g.F32(), g.F32(), g.F32()};
  line.STRINGS_DISTANCE = g.I32();
  line.SizeError_DISTANCE = g.F32();
  line.STRINGS_INTERVAL = g.I32();
  line.SizeError_INTERVAL = g.F32();
  line.ALIGNMENT_SYMBOLS_IN_STRING = g.I32();
  line.SizeError_ALIGNMENT = g.F32();
  line.SYMBOLS_PARAM = g.I32();
  line.STRING_FILLING = g.I32();
  line.CHECK_SUMS = g.I32();
  // The count is set before the loop that runs to it, and the limit kMaxFields keeps that loop
  // inside the array.
  line.FieldCount = 1 + static_cast<int32_t>(g.Below(TMRZQualityString::kMaxFields));
  for (int32_t f = 0; f < line.FieldCount; ++f)
    line.Fields[f] = TMRZQualityField{g.I32(), g.I32(), g.U16(), g.U16(), g.U16(), g.U16()};
  // The first value of a symbol can be any byte, including zero and bytes above 127, so the JSON
  // form has to bring back more than printable characters.
  for (int32_t s = 0; s < line.SymbolsCount; ++s)
    line.SymbolsEstimations[s] =
        TMRZQualitySymbol{static_cast<char>(g.U8()), g.Rect(), g.I32(), g.I32(), g.I32(), g.I32(), g.I32(),
                          g.I32(), g.I32(), g.F32(), g.F32(), g.I32(), g.F32(), g.F32(), g.I32(), g.F32(), g.F32()};
}

// The empty braces clear all lines; then only the first StrCount of them, one to three, are
// filled.
TResultContainer MrzQuality(RecordGenerator& g) {
  auto* quality = new TDocMRZTestQuality{g.I32(), g.I32(), g.I32(), g.I32(), g.I32(), g.I32(), g.I32(), g.I32(),
                                         1 + static_cast<int32_t>(g.Below(3)), {}};
  for (int32_t i = 0; i < quality->StrCount; ++i) FillMrzLine(quality->Strings[i], g);
  return Holding(7, quality, g);
}

// Three result types share this record. The middle text is null about half of the time, while the
// outer two are always there.
TResultContainer DatabaseCheck(uint32_t type, RecordGenerator& g) {
  auto* result = new TDatabaseCheckResult{g.U32(), g.Text(), g.Below(2) ? g.Text() : nullptr, g.Text()};
  return Holding(type, result, g);
}

// Fills one field description of a document. Apart from the optional photo parameters, what it
// sets lies inside the field itself, so the array made in DocInfo provides the memory.
void FillField(TDocFieldDesc& field, RecordGenerator& g) {
  field.m_type = g.U32();
  g.Fixed(field.m_pName);
  field.m_lightType = g.U32();
  // F32 gives quarters from -500 to 499.75. Such values are exact in float and in double, so the
  // number read from the text is the one that was written.
  field.m_RelRegion = TRectF{g.F32(), g.F32(), g.F32(), g.F32()};
  field.m_Region = g.Rect();
  field.m_Font = TFieldFont{g.I32(), g.F32(), g.I32(), g.I32(), g.I32(), g.U16(), g.U16(), g.U8(), g.U8(), g.U8(), g.U8()};
  g.Fixed(field.m_Mask);
  // Goes through all parts of the alphabet, as the field has a fixed number of them and no count.
  for (TAlphabet_Part& part : field.m_Alphabet.Parts) {
    part.apName = g.U32();
    g.Fixed(part.apValues);
  }
  // The mirror flag is written under a key the reader does not take.
  field.m_ProcParams = TFieldPreprocParams{g.U32(), g.U32(), g.U32(), g.U32(), g.U32(), g.U32(), g.F32(),
                                           g.U32(), 0,       g.U32(), g.U16(), g.U16(), g.U16(), g.U16()};
  // From 0 to 16 entries count as used, yet the loop below fills the whole list. Slots behind the
  // count therefore hold numbers as well, even when the count is 0.
  field.m_VocCount = g.Below(17);
  for (uint32_t& id : field.m_VocIDList) id = g.U32();
  field.InComparison = g.I32();
  field.postProcessing = g.U16();
  field.status = g.U16();
  // Absent about half of the time. When present it is an allocation of its own that belongs to the
  // field.
  if (g.Below(2)) field.m_ParamsFieldPhoto = new TPhotoFieldParams{g.I32(), g.I32(), g.I32(), g.I32(), g.I32(), g.I32()};
  field.docID = g.I32();
}

// The main document description with two fields. The table at the end gives it a different key for
// reading, and it is the only entry there that needs one.
TResultContainer DocInfo(RecordGenerator& g) {
  auto* info = new TDocInfo{};
  g.Fixed(info->m_pDocName);
  info->m_DocID = g.I32();
  g.Fixed(info->m_DocTxtID);
  info->m_DocFormat = g.I32();
  info->m_DocType = g.I32();
  info->m_NeccessaryLights = g.I32();
  info->m_RFID_Presence = g.I32();
  info->m_CheckAuthenticity = g.I32();
  info->m_UVExp = g.I32();
  info->m_AuthLights = g.I32();
  info->m_Reserved2 = g.U32();
  info->m_nFields = 2;
  // Must have as many entries as m_nFields says, since the loop runs to that count.
  info->m_pFields = NewArray<TDocFieldDesc>(2);
  for (int32_t i = 0; i < info->m_nFields; ++i) FillField(info->m_pFields[i], g);
  return Holding(81, info, g);
}

// A flat record without pointers. The codes come from CheckResult and so stay between 0 and 2, the
// range the JSON form carries.
TResultContainer Status(RecordGenerator& g) {
  auto* status = new TStatusResult{};
  status->overallStatus = g.CheckResult();
  // The values are positional. The eighth is a plain number that may take any 32 bits; the eight
  // others are check codes.
  status->detailsOptical = TOpticalStatus{g.CheckResult(), g.CheckResult(), g.CheckResult(), g.CheckResult(),
                                          g.CheckResult(), g.CheckResult(), g.CheckResult(), g.U32(),
                                          g.CheckResult()};
  status->optical = g.CheckResult();
  status->detailsRFID = TRFIDStatus{g.CheckResult(), g.CheckResult(), g.CheckResult(), g.CheckResult(),
                                    g.CheckResult(), g.CheckResult(), g.CheckResult()};
  status->rfid = g.CheckResult();
  status->portrait = g.CheckResult();
  status->stopList = g.CheckResult();
  return Holding(33, status, g);
}

// Serves types 61, 62 and 85, which differ only in the key of their payload. The pair in inner
// braces is fixed at zero, not drawn.
TResultContainer DocumentPosition(uint32_t type, RecordGenerator& g) {
  auto* position = new TDocumentPosition{g.I32(), g.I32(), g.I32(), g.Point(), g.F32(), g.Point(), g.Point(),
                                         g.Point(), g.Point(), g.I32(), g.U8(), g.U8(), {0, 0}, g.U8(), g.U8(),
                                         g.I32()};
  return Holding(type, position, g);
}

// Written under the same key as type 85, "DocumentPosition", but with another record. The key
// alone does not tell the two apart; the result type does.
TResultContainer VideoPosition(RecordGenerator& g) {
  auto* position = new TVideoDocumentPosition{};
  for (TFloatPoint& corner : position->corners) corner = TFloatPoint{g.F32(), g.F32()};
  position->ugol = g.F32();
  position->area = g.F32();
  position->docType = g.I32();
  position->rezerv2 = g.F32();
  return Holding(86, position, g);
}

TResultContainer PhotoPosition(RecordGenerator& g) {
  auto* position = new TPhotoPosition{};
  position->FieldRect = g.Rect();
  for (int32_t& v : position->Quad) v = g.I32();
  position->Side_status = g.Rect();
  position->Error_status = g.U32();
  position->Reserved2 = g.U32();
  position->Reserved3 = g.U32();
  return Holding(99, position, g);
}

// The list holds pointers, and each check is an allocation of its own. Only the second check has
// areas, so both a null and a filled area list are covered with every seed.
TResultContainer ImageQuality(RecordGenerator& g) {
  auto* list = new TImageQualityCheckList{3, g.I32(), NewArray<TImageQualityCheck*>(3)};
  for (uint32_t i = 0; i < list->Count; ++i)
    list->List[i] = new TImageQualityCheck{g.Below(16), g.CheckResult(), g.Below(300),
                                           i == 1 ? g.Areas(2) : nullptr, g.F32(), g.F32(), g.I32()};
  return Holding(30, list, g);
}

TResultContainer FaceDetection(RecordGenerator& g) {
  auto* result = new TFaceDetectionResult{2, NewArray<TFaceDetectionItem>(2), g.I32(), g.I32(), g.I32()};
  // The last value is never zero: the remainder is taken first and 1 is added, so a drawn 2500
  // gives 501 and the range is 1 to 1000.
  for (int32_t i = 0; i < result->Count; ++i)
    result->Res[i] = TFaceDetectionItem{g.U32(),   g.I32(), g.Rect(), {g.Point(), g.Point(), g.Point(), g.Point(), g.Point()},
                                        g.I32(),   g.Rect(), g.I32(), 1 + g.NonNegative() % 1000};
  return Holding(97, result, g);
}

TResultContainer BindResult(RecordGenerator& g) {
  auto* result = new TBindResult{2, NewArray<TBindLayer>(2)};
  // The first layer has no positions, the second two.
  result->pArrayResults[0] = TBindLayer{g.I32(), g.I32(), 0, 0, 0, nullptr};
  // The count in front of the pointer must equal the size of the array; the loop below fills
  // exactly these two positions.
  result->pArrayResults[1] = TBindLayer{g.I32(), g.I32(), 0, 0, 2, NewArray<TBindPosition>(2)};
  for (int32_t i = 0; i < 2; ++i)
    result->pArrayResults[1].position[i] = TBindPosition{g.I32(), g.I32(), g.F32(), g.Rect()};
  return Holding(70, result, g);
}

TResultContainer DeviceType(RecordGenerator& g) {
  auto* info = new TDeviceTypeInfo{};
  info->devType = g.U32();
  info->cameraIndex = g.U32();
  info->bayerMatrix = g.U32();
  info->flip = g.U32();
  info->resultLightType = g.U32();
  info->devClass = g.U32();
  info->execLightCompensation = g.U32();
  info->execColorCompensation = g.U32();
  info->execContrastEnhancement = g.U32();
  info->execGrayFromColor = g.U32();
  info->lightOVDLevel = g.U32();
  info->devId = g.U32();
  // This flag and colorCalibrated are single bytes limited to 0 and 1, while the members around
  // them take any 32-bit number.
  info->uvBackgroundCompensated = static_cast<uint8_t>(g.Below(2));
  info->execGammaCorrection = g.U32();
  info->colorCalibrated = static_cast<uint8_t>(g.Below(2));
  info->calibrationVersion = g.U32();
  return Holding(82, info, g);
}

// Three child documents, each with a random number and a second value that is 0 or 1.
TResultContainer MainDocument(RecordGenerator& g) {
  auto* info = new TMainDocumentInfo{g.U32(), 3, NewArray<TChildDocument>(3)};
  for (uint32_t i = 0; i < info->ChildCount; ++i) info->ChildDocumentsList[i] = TChildDocument{g.U32(), g.Below(2)};
  return Holding(98, info, g);
}

}  // namespace

// Supplies the second part of the test table; AllCases appends it to its own entries. An entry
// with three values has no separate key for reading, and the test then reads the text just as it
// was written. A new entry needs a result type that neither table uses yet, because the test names
// are made from it.
std::vector<RoundTripCase> RecordFamilyCases() {
  std::vector<RoundTripCase> cases = {
      {31, DeviceInfo, "DeviceInfo"},
      {87, MrzDetector, "ResultMRZDetector"},
      {7, MrzQuality, "MRZTestQuality"},
      // Written under one key and read from another.
      {81, DocInfo, "TDocInfo", "DocInfo"},
      {33, Status, "Status"},
      {86, VideoPosition, "DocumentPosition"},
      {99, PhotoPosition, "PhotoPosition"},
      {30, ImageQuality, "ImageQualityCheckList"},
      {97, FaceDetection, "FaceDetection"},
      {70, BindResult, "BindResult"},
      {82, DeviceType, "DeviceType"},
      {98, MainDocument, "MainDocumentInfo"},
  };
  for (uint32_t type : {20u, 34u, 39u})
    cases.push_back({type, [type](RecordGenerator& g) { return Authenticity(type, g); }, "AuthenticityCheckList"});
  struct Keyed {
    uint32_t type;
    const char* key;
  };
  // The key varies with the type while the record stays the same, so the pair is listed here and
  // the maker is told only the type.
  for (Keyed database : {Keyed{28, "DatabaseCheck"}, Keyed{40, "FaceDatabaseCheck"},
                         Keyed{41, "FingerprintDatabaseCheck"}}) {
    uint32_t type = database.type;
    cases.push_back({type, [type](RecordGenerator& g) { return DatabaseCheck(type, g); }, database.key});
  }
  for (Keyed position : {Keyed{61, "MrzPosition"}, Keyed{62, "BarcodePosition"}, Keyed{85, "DocumentPosition"}}) {
    uint32_t type = position.type;
    cases.push_back({type, [type](RecordGenerator& g) { return DocumentPosition(type, g); }, position.key});
  }
  return cases;
}

}  // namespace json_test
