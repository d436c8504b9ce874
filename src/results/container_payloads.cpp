// One row per result type: how its buffer is deep-copied and released.
// A record family adds its row here when its records exist.
#include "results/container_payloads.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <json/value.h>

#include "results/host_records.h"
#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_result_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/status_records.h"
#include "results/records/video_document_position_records.h"

namespace {

// Raw images: a new TRawImageContainer with copies of both blocks.
uint8_t* CopyRawImage(const TResultContainer& source) {
  auto* copy = new TRawImageContainer{nullptr, nullptr};
  copyRawImage(*reinterpret_cast<const TRawImageContainer*>(source.buffer), *copy);
  return reinterpret_cast<uint8_t*>(copy);
}

void ReleaseRawImage(TResultContainer& container) {
  auto* image = reinterpret_cast<TRawImageContainer*>(container.buffer);
  FreeRawImageBlocks(*image);
  delete image;
}

// Byte buffers: buf_length bytes and a terminating zero. A buffer with a
// length of 0 is not the container's own: the copy shares it and the release
// leaves it.
uint8_t* CopyBytes(const TResultContainer& source) {
  if (source.buf_length == 0) return source.buffer;
  // Only the terminating zero is written apart from the copied bytes.
  auto* copy = new uint8_t[static_cast<size_t>(source.buf_length) + 1];
  std::memcpy(copy, source.buffer, source.buf_length);
  copy[source.buf_length] = 0;
  return copy;
}

void ReleaseBytes(TResultContainer& container) {
  if (container.buf_length != 0) results::DeleteBytes(container.buffer);
}

// Data that is not carried over: the copy has no buffer.
uint8_t* CopyNothing(const TResultContainer&) { return nullptr; }

// Zero-terminated texts.
uint8_t* CopyText(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(results::NewText(reinterpret_cast<const char*>(source.buffer)));
}

// A report container may hand out its text as both its buffer and its XML:
// the XML release frees it then.
void ReleaseText(TResultContainer& container) {
  if (container.buffer != container.XML_buffer) results::DeleteBytes(container.buffer);
}

// Flat records of a fixed size, copied as bytes.
template <size_t Size>
uint8_t* CopyFixedBytes(const TResultContainer& source) {
  auto* copy = new uint8_t[Size];
  std::memcpy(copy, source.buffer, Size);
  return copy;
}

void ReleaseFixedBytes(TResultContainer& container) { delete[] container.buffer; }

#pragma pack(push, 4)
// A count and that many 32-bit field types (the required text fields).
struct TRequiredFields {
  uint32_t Count;
  uint32_t* List;
};
// The calibration images: a 32-bit value and three images held inline.
struct TRawCalibrateImages {
  uint32_t Value;
  TRawImageContainer Images[3];
};
#pragma pack(pop)
static_assert(sizeof(TRequiredFields) == 12 && sizeof(TRawCalibrateImages) == 52);

uint8_t* CopyRequiredFields(const TResultContainer& source) {
  const auto& from = *reinterpret_cast<const TRequiredFields*>(source.buffer);
  auto* copy = new TRequiredFields{from.Count, nullptr};
  if (from.List != nullptr && from.Count != 0) {
    copy->List = results::NewArray<uint32_t>(from.Count);
    std::memcpy(copy->List, from.List, sizeof(uint32_t) * from.Count);
  }
  return reinterpret_cast<uint8_t*>(copy);
}

void ReleaseRequiredFields(TResultContainer& container) {
  auto* fields = reinterpret_cast<TRequiredFields*>(container.buffer);
  results::DeleteArray(fields->List);
  delete fields;
}

uint8_t* CopyCalibrateImages(const TResultContainer& source) {
  const auto& from = *reinterpret_cast<const TRawCalibrateImages*>(source.buffer);
  auto* copy = new TRawCalibrateImages{from.Value, {}};
  for (int i = 0; i < 3; ++i) copyRawImage(from.Images[i], copy->Images[i]);
  return reinterpret_cast<uint8_t*>(copy);
}

void ReleaseCalibrateImages(TResultContainer& container) {
  auto* images = reinterpret_cast<TRawCalibrateImages*>(container.buffer);
  for (TRawImageContainer& image : images->Images) FreeRawImageBlocks(image);
  delete images;
}

// One image element of an authenticity check (the letter-screen result).
uint8_t* CopyIdentElement(const TResultContainer& source) {
  const auto& from = *reinterpret_cast<const TAuthenticityImageElement*>(source.buffer);
  auto* copy = new TAuthenticityImageElement(from);
  copy->AreaList = CopyAreaArray(from.AreaList);
  copy->Image = TRawImageContainer{nullptr, nullptr};
  copy->EtalonImage = TRawImageContainer{nullptr, nullptr};
  copyRawImage(from.Image, copy->Image);
  copyRawImage(from.EtalonImage, copy->EtalonImage);
  return reinterpret_cast<uint8_t*>(copy);
}

void ReleaseIdentElement(TResultContainer& container) {
  auto* element = reinterpret_cast<TAuthenticityImageElement*>(container.buffer);
  FreeAuthenticityElementData(*element);
  delete element;
}

// Values stored in the buffer field itself.
uint8_t* CopyValue(const TResultContainer& source) { return source.buffer; }

void ReleaseValue(TResultContainer&) {}

// A parsed JSON document (JsonCpp value).
uint8_t* CopyJsonValue(const TResultContainer& source) {
  if (source.buf_length == 0) return source.buffer;
  return reinterpret_cast<uint8_t*>(new Json::Value(*reinterpret_cast<const Json::Value*>(source.buffer)));
}

void ReleaseJsonValue(TResultContainer& container) {
  if (container.buf_length != 0) delete reinterpret_cast<Json::Value*>(container.buffer);
}

template <class Record, Record* (*Copy)(const Record&), void (*Free)(Record*)>
uint8_t* CopyRecord(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(Copy(*reinterpret_cast<const Record*>(source.buffer)));
}

template <class Record, Record* (*Copy)(const Record&), void (*Free)(Record*)>
void ReleaseRecord(TResultContainer& container) {
  Free(reinterpret_cast<Record*>(container.buffer));
}

template <class Record, Record* (*Copy)(const Record&), void (*Free)(Record*)>
constexpr PayloadOps RecordOps{&CopyRecord<Record, Copy, Free>, &ReleaseRecord<Record, Copy, Free>};

constexpr PayloadOps kRawImage{&CopyRawImage, &ReleaseRawImage};
constexpr PayloadOps kBytes{&CopyBytes, &ReleaseBytes};
constexpr PayloadOps kNothing{&CopyNothing, &ReleaseValue};
constexpr PayloadOps kText{&CopyText, &ReleaseText};
template <size_t Size>
constexpr PayloadOps FixedOps{&CopyFixedBytes<Size>, &ReleaseFixedBytes};
constexpr PayloadOps kRequiredFields{&CopyRequiredFields, &ReleaseRequiredFields};
constexpr PayloadOps kCalibrateImages{&CopyCalibrateImages, &ReleaseCalibrateImages};
constexpr PayloadOps kIdentElement{&CopyIdentElement, &ReleaseIdentElement};
constexpr PayloadOps kValue{&CopyValue, &ReleaseValue};
constexpr PayloadOps kJsonValue{&CopyJsonValue, &ReleaseJsonValue};
constexpr PayloadOps kTextFields =
    RecordOps<TDocVisualExtendedInfo, CopyDocVisualExtendedInfo, FreeDocVisualExtendedInfo>;
constexpr PayloadOps kBarCodes = RecordOps<TDocBarCodeInfo, CopyDocBarCodeInfo, FreeDocBarCodeInfo>;
// The lexical-analysis list: the copy lists the field maps by ascending
// field type and, within one type, by descending language identifier.
uint8_t* SortVerifiedMaps(TListVerifiedFields* copy) {
  const size_t count = copy->pFieldMaps != nullptr ? copy->Count : 0;
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  const auto low = [&](size_t k) { return copy->pFieldMaps[order[k]].FieldType & 0xFFFF; };
  const auto high = [&](size_t k) { return copy->pFieldMaps[order[k]].FieldType >> 16; };
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j)
      if (low(j) < low(i) || (low(j) == low(i) && high(i) < high(j))) std::swap(order[i], order[j]);
  std::vector<TVerifiedFieldMap> sorted(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = copy->pFieldMaps[order[i]];
  for (size_t i = 0; i < count; ++i) copy->pFieldMaps[i] = sorted[i];
  return reinterpret_cast<uint8_t*>(copy);
}

uint8_t* CopyVerifiedFieldsSorted(const TResultContainer& source) {
  return SortVerifiedMaps(CopyListVerifiedFields(*reinterpret_cast<const TListVerifiedFields*>(source.buffer)));
}

constexpr PayloadOps kVerifiedFields{
    &CopyVerifiedFieldsSorted,
    &ReleaseRecord<TListVerifiedFields, CopyListVerifiedFields, FreeListVerifiedFields>};
constexpr PayloadOps kAuthenticity =
    RecordOps<TAuthenticityCheckList, CopyAuthenticityCheckList, FreeAuthenticityCheckList>;

constexpr PayloadOps kCandidates = RecordOps<TCandidatesList, CopyCandidatesList, FreeCandidatesList>;
constexpr PayloadOps kOneCandidate = RecordOps<TOneCandidate, CopyOneCandidate, FreeOneCandidate>;
constexpr PayloadOps kDocsInfo = RecordOps<TListDocsInfo, CopyListDocsInfo, FreeListDocsInfo>;
constexpr PayloadOps kTextResult = RecordOps<TTextResult, CopyTextResult, FreeTextResult>;
constexpr PayloadOps kImagesResult = RecordOps<TImagesResult, CopyImagesResult, FreeImagesResult>;
constexpr PayloadOps kGraphics = RecordOps<TDocGraphicsInfo, CopyDocGraphicsInfo, FreeDocGraphicsInfo>;
constexpr PayloadOps kChipGraphics =
    RecordOps<TOriginalRFIDGraphicsInfo, CopyOriginalRFIDGraphicsInfo, FreeOriginalRFIDGraphicsInfo>;
constexpr PayloadOps kChipBinary = RecordOps<TDocBinaryInfo, CopyDocBinaryInfo, FreeDocBinaryInfo>;

// The internal candidate list: buf_length bytes of whole candidate records.
uint8_t* CopyCandidateArrayPayload(const TResultContainer& source) {
  if (source.buf_length == 0) return source.buffer;
  return reinterpret_cast<uint8_t*>(CopyCandidateArray(reinterpret_cast<const TOneCandidate*>(source.buffer),
                                                       source.buf_length / sizeof(TOneCandidate)));
}

void ReleaseCandidateArrayPayload(TResultContainer& container) {
  if (container.buf_length == 0) return;
  FreeCandidateArray(reinterpret_cast<TOneCandidate*>(container.buffer));
}

constexpr PayloadOps kCandidateArray{&CopyCandidateArrayPayload, &ReleaseCandidateArrayPayload};

// Records that own nothing beside their own block.
template <class Record>
uint8_t* CopyPlainRecord(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(new Record(*reinterpret_cast<const Record*>(source.buffer)));
}

// Positions from hosts built against the 72-byte record end before the
// physical resolution: such a buffer is read as far as it goes. Shorter
// lengths are the internal by-pointer form (length 8), whose buffer is whole.
template <>
uint8_t* CopyPlainRecord<TDocumentPosition>(const TResultContainer& source) {
  const size_t length = source.buf_length >= offsetof(TDocumentPosition, PhysicalDpi) ? source.buf_length
                                                                                       : sizeof(TDocumentPosition);
  return reinterpret_cast<uint8_t*>(new TDocumentPosition(readDocumentPosition(source.buffer, length)));
}

template <class Record>
void ReleasePlainRecord(TResultContainer& container) {
  delete reinterpret_cast<Record*>(container.buffer);
}

template <class Record>
constexpr PayloadOps PlainOps{&CopyPlainRecord<Record>, &ReleasePlainRecord<Record>};

constexpr PayloadOps kDeviceInfo = RecordOps<TDeviceInfo, CopyDeviceInfo, FreeDeviceInfo>;
constexpr PayloadOps kDeviceType = RecordOps<TDeviceTypeInfo, CopyDeviceTypeInfo, FreeDeviceTypeInfo>;
constexpr PayloadOps kDocInfo = RecordOps<TDocInfo, CopyDocInfo, FreeDocInfo>;
constexpr PayloadOps kBindResult = RecordOps<TBindResult, CopyBindResult, FreeBindResult>;
constexpr PayloadOps kImageQuality =
    RecordOps<TImageQualityCheckList, CopyImageQualityCheckList, FreeImageQualityCheckList>;
constexpr PayloadOps kFaceDetection =
    RecordOps<TFaceDetectionResult, CopyFaceDetectionResult, FreeFaceDetectionResult>;
constexpr PayloadOps kMainDocument = RecordOps<TMainDocumentInfo, CopyMainDocumentInfo, FreeMainDocumentInfo>;
constexpr PayloadOps kDatabaseCheck =
    RecordOps<TDatabaseCheckResult, CopyDatabaseCheckResult, FreeDatabaseCheckResult>;

struct PayloadRow {
  uint32_t resultType;
  const PayloadOps* ops;
};

constexpr PayloadRow kPayloads[] = {
    // Raw images.
    {1, &kRawImage}, {16, &kRawImage}, {23, &kRawImage}, {24, &kRawImage},
    {66, &kRawImage}, {115, &kRawImage},
    // Data that is not carried over.
    {0, &kNothing}, {21, &kNothing}, {56, &kNothing}, {67, &kNothing}, {74, &kNothing},
    {79, &kNothing}, {80, &kNothing}, {96, &kNothing}, {100, &kNothing},
    // Image files and the byte-array payloads.
    {2, &kBytes}, {27, &kBytes}, {25, &kBytes}, {29, &kBytes}, {42, &kBytes},
    {46, &kBytes}, {47, &kBytes}, {48, &kBytes}, {49, &kBytes}, {52, &kBytes},
    {64, &kBytes}, {68, &kBytes}, {71, &kBytes}, {90, &kBytes}, {91, &kBytes},
    {109, &kBytes}, {110, &kBytes}, {111, &kBytes}, {114, &kBytes}, {120, &kBytes},
    {121, &kBytes},
    // Values held in the buffer field.
    {75, &kValue}, {76, &kValue}, {83, &kValue}, {84, &kValue}, {93, &kValue}, {94, &kValue},
    {95, &kValue}, {104, &kValue},
    // Parsed JSON values: document descriptions, processing parameters.
    {45, &kJsonValue}, {51, &kJsonValue}, {63, &kJsonValue}, {113, &kJsonValue},
    // Flat records of a fixed size: a float rectangle, a point transform (six
    // 32-bit values), the letter-screen settings, a point, the two source
    // resolutions.
    {54, &FixedOps<sizeof(TRectF)>}, {55, &FixedOps<6 * sizeof(int32_t)>},
    {59, &FixedOps<sizeof(TLetterScreenParams)>}, {60, &FixedOps<sizeof(POINT)>},
    {78, &FixedOps<2 * sizeof(int32_t)>},
    // The letter-screen element, the calibration images, the report texts and
    // the required text fields.
    {58, &kIdentElement}, {65, &kCalibrateImages}, {73, &kText}, {92, &kText}, {77, &kRequiredFields},
    // Text fields.
    {3, &kTextFields}, {17, &kTextFields}, {18, &kTextFields}, {26, &kTextFields},
    {102, &kTextFields},
    // Barcodes.
    {5, &kBarCodes},
    // Lexical analysis.
    {15, &kVerifiedFields}, {22, &kVerifiedFields},
    // Authenticity.
    {20, &kAuthenticity}, {34, &kAuthenticity}, {39, &kAuthenticity},
    // Document type candidates and the document list.
    {8, &kCandidates}, {9, &kOneCandidate}, {72, &kOneCandidate}, {10, &kDocsInfo}, {89, &kCandidateArray},
    // Text and image-field results.
    {36, &kTextResult}, {37, &kImagesResult},
    // Graphic fields.
    {6, &kGraphics}, {19, &kGraphics}, {32, &kGraphics}, {35, &kGraphics}, {38, &kGraphics},
    {103, &kGraphics},
    // Chip data as stored in the chip.
    {101, &kChipBinary}, {105, &kChipGraphics},
    // MRZ print quality and the MRZ detector.
    {7, &PlainOps<TDocMRZTestQuality>}, {87, &PlainOps<TResultMRZDetector>},
    // Database look-ups.
    {28, &kDatabaseCheck}, {40, &kDatabaseCheck}, {41, &kDatabaseCheck},
    // Image quality and face detection.
    {30, &kImageQuality}, {97, &kFaceDetection},
    // The reader, the status and the capture device.
    {31, &kDeviceInfo}, {33, &PlainOps<TStatusResult>}, {82, &kDeviceType},
    // Positions.
    {61, &PlainOps<TDocumentPosition>}, {62, &PlainOps<TDocumentPosition>}, {85, &PlainOps<TDocumentPosition>},
    {86, &PlainOps<TVideoDocumentPosition>}, {99, &PlainOps<TPhotoPosition>},
    // The visa bounds read from the MRZ: one rectangle.
    {88, &PlainOps<TRect>},
    // Document description, binding and the child documents.
    {81, &kDocInfo}, {70, &kBindResult}, {98, &kMainDocument},
};

// Codes up to 121 that no row names and that are not opaque hold bytes.
bool IsOpaqueResultType(uint32_t resultType) {
  switch (resultType) {
    case 4: case 11: case 12: case 13: case 14: case 43: case 44: case 106: case 107: case 108:
    case 112: case 116: case 117: case 118: case 119:
      return true;
    default:
      return resultType > 121;
  }
}

}  // namespace

const PayloadOps* FindPayloadOps(uint32_t resultType) {
  for (const PayloadRow& row : kPayloads)
    if (row.resultType == resultType) return row.ops;
  if (!IsOpaqueResultType(resultType)) return &kBytes;
  return nullptr;
}

namespace {

uint8_t* CopyHostTextFields(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(
      CopyHostDocVisualExtendedInfo(*reinterpret_cast<const TDocVisualExtendedInfo*>(source.buffer)));
}

uint8_t* CopyHostBarCodes(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(
      CopyHostDocBarCodeInfo(*reinterpret_cast<const TDocBarCodeInfo*>(source.buffer)));
}

// Families whose usual copy already reads the field array by nFields (and
// each field's buffer or image by the field itself): only the count needs a
// bound before it is trusted.
template <class Record, Record* (*Copy)(const Record&)>
uint8_t* CopyHostCountedRecord(const TResultContainer& source) {
  constexpr uint32_t kMaxHostFields = 10000;
  const auto& record = *reinterpret_cast<const Record*>(source.buffer);
  if (record.pArrayFields && record.nFields > kMaxHostFields)
    throw std::length_error("host record field count out of range");
  return reinterpret_cast<uint8_t*>(Copy(record));
}

template <class Record, Record* (*Copy)(const Record&)>
uint8_t* CopyHostRecord(const TResultContainer& source) {
  return reinterpret_cast<uint8_t*>(Copy(*reinterpret_cast<const Record*>(source.buffer)));
}

uint8_t* CopyHostVerifiedFields(const TResultContainer& source) {
  return SortVerifiedMaps(CopyHostListVerifiedFields(*reinterpret_cast<const TListVerifiedFields*>(source.buffer)));
}

// Families that hold no arrays: their usual copy reads nothing but the
// record, its texts and buf_length, so it serves host records as they are.
constexpr const PayloadOps* kNoArrayFamilies[] = {
    &kRawImage, &kBytes, &kNothing, &kText, &kValue, &kJsonValue, &kDeviceInfo, &kDeviceType, &kDatabaseCheck,
    &PlainOps<TDocMRZTestQuality>, &PlainOps<TResultMRZDetector>, &PlainOps<TStatusResult>,
    &PlainOps<TDocumentPosition>, &PlainOps<TVideoDocumentPosition>, &PlainOps<TPhotoPosition>, &PlainOps<TRect>,
};

}  // namespace

HostPayloadCopy FindHostPayloadCopy(uint32_t resultType) {
  const PayloadOps* ops = FindPayloadOps(resultType);
  if (!ops) return nullptr;
  if (ops == &kTextFields) return &CopyHostTextFields;
  if (ops == &kBarCodes) return &CopyHostBarCodes;
  if (ops == &kGraphics) return &CopyHostCountedRecord<TDocGraphicsInfo, CopyDocGraphicsInfo>;
  if (ops == &kChipGraphics)
    return &CopyHostCountedRecord<TOriginalRFIDGraphicsInfo, CopyOriginalRFIDGraphicsInfo>;
  if (ops == &kChipBinary) return &CopyHostCountedRecord<TDocBinaryInfo, CopyDocBinaryInfo>;
  if (ops == &kAuthenticity) return &CopyHostRecord<TAuthenticityCheckList, CopyHostAuthenticityCheckList>;
  if (ops == &kVerifiedFields) return &CopyHostVerifiedFields;
  if (ops == &kCandidates) return &CopyHostRecord<TCandidatesList, CopyHostCandidatesList>;
  if (ops == &kOneCandidate) return ops->copy;  // its identifier list is read by its count
  if (ops == &kDocsInfo) return &CopyHostRecord<TListDocsInfo, CopyHostListDocsInfo>;
  if (ops == &kImageQuality) return &CopyHostRecord<TImageQualityCheckList, CopyHostImageQualityCheckList>;
  if (ops == &kFaceDetection) return &CopyHostRecord<TFaceDetectionResult, CopyHostFaceDetectionResult>;
  if (ops == &kMainDocument) return &CopyHostRecord<TMainDocumentInfo, CopyHostMainDocumentInfo>;
  if (ops == &kBindResult) return &CopyHostRecord<TBindResult, CopyHostBindResult>;
  if (ops == &kDocInfo) return &CopyHostRecord<TDocInfo, CopyHostDocInfo>;
  // Text and image-field results are copied by their own counts already.
  if (ops == &kTextResult || ops == &kImagesResult) return ops->copy;
  // Flat records of a fixed size, whatever their size.
  if (ops->release == &ReleaseFixedBytes) return ops->copy;
  for (const PayloadOps* plain : kNoArrayFamilies)
    if (ops == plain) return ops->copy;
  return nullptr;
}
