// Flat layout walks of the data-group result records.
#include "RFIDSDKLib/results/rfid_flat_layout.h"

#include <cstring>
#include <initializer_list>

#include "RFIDSDKLib/results/rfid_flat_parts.h"

using namespace RFIDFlat;

namespace {

template <typename Fn>
bool Run(RFIDFlatWalk& w, const uint8_t* record, size_t size, Fn walk) {
  uint8_t* at = w.Fixed(record, size);
  if (at == nullptr) return false;
  walk(w.mode == Mode::Pack ? record : at, at, w);
  return w.ok;
}

}  // namespace

namespace RFIDFlat {

void PackRecord(const void* record, size_t size, uint8_t** cursor,
                void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&)) {
  if (record == nullptr || cursor == nullptr || *cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Pack;
  w.cursor = *cursor;
  Run(w, static_cast<const uint8_t*>(record), size, walk);
  *cursor = w.cursor;
}

void RelinkRecord(void* record, size_t size, uint8_t** cursor, void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&)) {
  if (record == nullptr || cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Relink;
  w.cursor = static_cast<uint8_t*>(record);
  Run(w, static_cast<uint8_t*>(record), size, walk);
  *cursor = w.cursor;
}

bool CheckRecord(const void* record, size_t size, uint8_t** cursor, uint64_t* remaining,
                 void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&)) {
  if (record == nullptr || cursor == nullptr || remaining == nullptr) return false;
  RFIDFlatWalk w;
  w.mode = Mode::Check;
  w.cursor = const_cast<uint8_t*>(static_cast<const uint8_t*>(record));
  w.remaining = *remaining;
  if (!Run(w, w.cursor, size, walk)) return false;
  *cursor = w.cursor;
  *remaining = w.remaining;
  return true;
}

uint64_t PackedSize(const void* record, size_t size, void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&)) {
  if (record == nullptr) return 0;
  RFIDFlatWalk w;
  w.countAbsentData = false;
  const auto* bytes = static_cast<const uint8_t*>(record);
  walk(bytes, w.Fixed(bytes, size), w);
  return w.size;
}

}  // namespace RFIDFlat


uint8_t* RFIDFlatWalk::Fixed(const void* source, size_t bytes) {
  AlignForPart();
  switch (mode) {
    case Mode::Size:
      size += bytes;
      return const_cast<uint8_t*>(static_cast<const uint8_t*>(source));
    case Mode::Pack: {
      std::memcpy(cursor, source, bytes);
      uint8_t* at = cursor;
      cursor += bytes;
      return at;
    }
    case Mode::Relink: {
      uint8_t* at = cursor;
      cursor += bytes;
      return at;
    }
    case Mode::Check: {
      if (!ok || remaining < bytes) {
        ok = false;
        return nullptr;
      }
      remaining -= bytes;
      uint8_t* at = cursor;
      cursor += bytes;
      return at;
    }
  }
  return nullptr;
}

// --- Biometric blocks ---

void RFIDFacialBDB_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span bdb{src, dst};
  const uint64_t count = Read<uint16_t>(src, offsetof(RFIDFacialBDB, RecordCount));
  const Span records = Part(w, bdb, offsetof(RFIDFacialBDB, Records), count * sizeof(RFIDFacialRecord));
  for (uint64_t i = 0; records && i < count && w.ok; ++i) {
    const Span r = records.At(i * sizeof(RFIDFacialRecord));
    Part(w, r, offsetof(RFIDFacialRecord, ImageData), Read<uint32_t>(r.src, offsetof(RFIDFacialRecord, ImageLength)), true);
    const uint64_t points = Read<uint16_t>(r.src, offsetof(RFIDFacialRecord, FeaturePointCount));
    Part(w, r, offsetof(RFIDFacialRecord, FeaturePoints), points * sizeof(RFIDFeaturePoint));
  }
}

void RFIDFingerBDB_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span bdb{src, dst};
  const uint64_t count = Read<uint8_t>(src, offsetof(RFIDFingerBDB, RecordCount));
  const Span records = Part(w, bdb, offsetof(RFIDFingerBDB, Records), count * sizeof(RFIDFingerRecord));
  for (uint64_t i = 0; records && i < count && w.ok; ++i) {
    const Span r = records.At(i * sizeof(RFIDFingerRecord));
    const bool both = ReadPtr(r.src, offsetof(RFIDFingerRecord, ViewLengths)) != nullptr &&
                      ReadPtr(r.src, offsetof(RFIDFingerRecord, ViewData)) != nullptr;
    if (!both) {
      Drop(w, r, offsetof(RFIDFingerRecord, ViewLengths));
      Drop(w, r, offsetof(RFIDFingerRecord, ViewData));
      continue;
    }
    const uint64_t views = Read<uint8_t>(r.src, offsetof(RFIDFingerRecord, ViewCount));
    const Span lengths = Part(w, r, offsetof(RFIDFingerRecord, ViewLengths), views * 4);
    const Span data = Part(w, r, offsetof(RFIDFingerRecord, ViewData), views * 8);
    for (uint64_t v = 0; lengths && data && v < views && w.ok; ++v)
      Part(w, data, v * 8, Read<uint32_t>(lengths.src, v * 4), true);
  }
}

void RFIDFingerMinutiaeBDB_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span bdb{src, dst};
  const uint64_t count = Count(Read<int32_t>(src, offsetof(RFIDFingerMinutiaeBDB, ViewCount)));
  const Span views = Part(w, bdb, offsetof(RFIDFingerMinutiaeBDB, Views), count * sizeof(RFIDFingerMinutiaeRecord));
  for (uint64_t i = 0; views && i < count && w.ok; ++i) {
    const Span v = views.At(i * sizeof(RFIDFingerMinutiaeRecord));
    const uint64_t minutiae = Count(Read<int32_t>(v.src, offsetof(RFIDFingerMinutiaeRecord, MinutiaCount)));
    Part(w, v, offsetof(RFIDFingerMinutiaeRecord, Minutiae), minutiae * sizeof(RFIDMinutia));
    const uint64_t items = Count(Read<int32_t>(v.src, offsetof(RFIDFingerMinutiaeRecord, ExtDataCount)));
    const Span ext = Part(w, v, offsetof(RFIDFingerMinutiaeRecord, ExtData), items * sizeof(RFIDMinutiaeExtData));
    for (uint64_t j = 0; ext && j < items && w.ok; ++j) {
      const Span item = ext.At(j * sizeof(RFIDMinutiaeExtData));
      const uint16_t type = Read<uint16_t>(item.src, offsetof(RFIDMinutiaeExtData, DataType));
      const size_t at = offsetof(RFIDMinutiaeExtData, Block);
      switch (type) {
        case 1: {
          const Span b = Part(w, item, at, sizeof(RFIDRidgeCountData));
          if (b)
            Part(w, b, offsetof(RFIDRidgeCountData, Items),
                 Count(Read<int32_t>(b.src, offsetof(RFIDRidgeCountData, ItemCount))) * sizeof(RFIDRidgeCountItem));
          break;
        }
        case 2: {
          const Span b = Part(w, item, at, sizeof(RFIDCoreAndDeltaData));
          if (!b) break;
          Part(w, b, offsetof(RFIDCoreAndDeltaData, Cores),
               Count(Read<int32_t>(b.src, offsetof(RFIDCoreAndDeltaData, CoreCount))) * sizeof(RFIDCoreItem));
          Part(w, b, offsetof(RFIDCoreAndDeltaData, Deltas),
               Count(Read<int32_t>(b.src, offsetof(RFIDCoreAndDeltaData, DeltaCount))) * sizeof(RFIDDeltaItem));
          break;
        }
        case 3: {
          const Span b = Part(w, item, at, sizeof(RFIDZonalQualityData));
          if (b)
            Part(w, b, offsetof(RFIDZonalQualityData, Data),
                 Count(Read<int32_t>(b.src, offsetof(RFIDZonalQualityData, Length))), true);
          break;
        }
        default: {
          const Span b = Part(w, item, at, sizeof(RFIDBinaryData));
          if (b) ByteData(w, b, 0);
          break;
        }
      }
    }
  }
}

void RFIDIrisBDB_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span bdb{src, dst};
  const uint64_t count = Read<uint8_t>(src, offsetof(RFIDIrisBDB, EyeRecordCount));
  const Span eyes = Part(w, bdb, offsetof(RFIDIrisBDB, EyeRecords), count * sizeof(RFIDEyeRecord));
  for (uint64_t i = 0; eyes && i < count && w.ok; ++i) {
    const Span eye = eyes.At(i * sizeof(RFIDEyeRecord));
    const uint64_t n = Read<uint16_t>(eye.src, offsetof(RFIDEyeRecord, ImageCount));
    const Span images = Part(w, eye, offsetof(RFIDEyeRecord, Images), n * sizeof(RFIDIrisImage));
    for (uint64_t j = 0; images && j < n && w.ok; ++j) {
      const Span image = images.At(j * sizeof(RFIDIrisImage));
      Part(w, image, offsetof(RFIDIrisImage, ImageData), Read<uint32_t>(image.src, offsetof(RFIDIrisImage, ImageLength)), true);
    }
  }
}

void RFIDIrisBDB_v2_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span bdb{src, dst};
  const uint64_t count = Read<uint16_t>(src, offsetof(RFIDIrisBDB_v2, RepresentationCount));
  const Span reps = Part(w, bdb, offsetof(RFIDIrisBDB_v2, Representations), count * sizeof(RFIDIrisImage_v2));
  for (uint64_t i = 0; reps && i < count && w.ok; ++i) {
    const Span r = reps.At(i * sizeof(RFIDIrisImage_v2));
    const uint64_t blocks = Read<uint8_t>(r.src, offsetof(RFIDIrisImage_v2, QualityBlockCount));
    Part(w, r, offsetof(RFIDIrisImage_v2, QualityBlocks), blocks * sizeof(RFIDQualityBlock));
    Part(w, r, offsetof(RFIDIrisImage_v2, ImageData), Read<uint32_t>(r.src, offsetof(RFIDIrisImage_v2, ImageLength)), true);
  }
}

void RFIDBiometricTemplate_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span t{src, dst};
  TextData(w, t, offsetof(RFIDBiometricTemplate, CreateDate));
  TextData(w, t, offsetof(RFIDBiometricTemplate, ValidityPeriod));
  ByteData(w, t, offsetof(RFIDBiometricTemplate, BDBFormatId));
  ByteData(w, t, offsetof(RFIDBiometricTemplate, BDBVersion));
  ByteData(w, t, offsetof(RFIDBiometricTemplate, BDB));
  if (!w.ok) return;
  const size_t at = offsetof(RFIDBiometricTemplate, ParsedBDB);
  const uint32_t type = Read<uint32_t>(src, offsetof(RFIDBiometricTemplate, BDB) + offsetof(RFIDBinaryData, Type));
  size_t size = 0;
  void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&) = nullptr;
  switch (RFIDBdbKindOf(type)) {
    case RFIDBdbKind::Face: size = sizeof(RFIDFacialBDB); walk = RFIDFacialBDB_Walk; break;
    case RFIDBdbKind::Finger: size = sizeof(RFIDFingerBDB); walk = RFIDFingerBDB_Walk; break;
    case RFIDBdbKind::Minutiae: size = sizeof(RFIDFingerMinutiaeBDB); walk = RFIDFingerMinutiaeBDB_Walk; break;
    case RFIDBdbKind::Iris: size = sizeof(RFIDIrisBDB); walk = RFIDIrisBDB_Walk; break;
    case RFIDBdbKind::Iris2011: size = sizeof(RFIDIrisBDB_v2); walk = RFIDIrisBDB_v2_Walk; break;
    case RFIDBdbKind::None: Drop(w, t, at); return;
  }
  const Span bdb = Part(w, t, at, size);
  if (bdb && w.ok) walk(bdb.src, bdb.dst, w);
}

// --- eID, driving-licence and DTC records ---

void RFIDDataGroupText_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  TextData(w, Span{src, dst}, offsetof(RFIDDataGroupText, Contents));
}

void RFIDPlaceData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Texts(w, Span{src, dst}, offsetof(RFIDPlaceData, Street), 7);
}

void RFIDOptionalDataList_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const uint64_t count = Read<uint8_t>(src, offsetof(RFIDDataGroupList, ItemCount));
  const Span array = Part(w, Span{src, dst}, offsetof(RFIDDataGroupList, Items), count * 8);
  for (uint64_t i = 0; array && i < count && w.ok; ++i) {
    const Span item = Part(w, array, i * 8, sizeof(RFIDOptionalDataItem));
    TextData(w, item, offsetof(RFIDOptionalDataItem, TypeID));
    ByteData(w, item, offsetof(RFIDOptionalDataItem, Data));
  }
}

void RFIDResidencePermitData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  TextData(w, Span{src, dst}, offsetof(RFIDResidencePermitData, Uncompressed));
  ByteData(w, Span{src, dst}, offsetof(RFIDResidencePermitData, Compressed));
}

void RFIDeDLDemographicData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span r{src, dst};
  Texts(w, r, offsetof(RFIDeDLDemographicData, TypeApprovalNumber), 14);
  const uint64_t count = Read<uint8_t>(src, offsetof(RFIDeDLDemographicData, VRCCount));
  const Span array = Part(w, r, offsetof(RFIDeDLDemographicData, VRCRecords), count * 8);
  for (uint64_t i = 0; array && i < count && w.ok; ++i) {
    const Span vrc = Part(w, array, i * 8, sizeof(RFIDBinaryData));
    ByteData(w, vrc, 0);
  }
}

void RFIDeDLPersonalData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Texts(w, Span{src, dst}, offsetof(RFIDeDLPersonalData, Gender), 7);
}
void RFIDeDLIssuerData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Texts(w, Span{src, dst}, offsetof(RFIDeDLIssuerData, AdministrativeNumber), 4);
}
void RFIDDTCInfo_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Texts(w, Span{src, dst}, offsetof(RFIDDTCInfo, Identifier), 2);
}

// --- Named operations ---

uint64_t RFIDBiometricTemplate_FlatSize(const RFIDBiometricTemplate* record) {
  return RFIDFlat_Size(record, RFIDBiometricTemplate_Walk);
}
void RFIDBiometricTemplate_Pack(const RFIDBiometricTemplate* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDBiometricTemplate_Walk);
}
void RFIDBiometricTemplate_Relink(RFIDBiometricTemplate* record, uint8_t** cursor) {
  RelinkRecord(record, sizeof *record, cursor, RFIDBiometricTemplate_Walk);
}
bool RFIDBiometricTemplate_CheckFlat(const RFIDBiometricTemplate* record, uint8_t** cursor, uint64_t* remaining) {
  return CheckRecord(record, sizeof *record, cursor, remaining, RFIDBiometricTemplate_Walk);
}

void RFIDFingerBDB_Pack(const RFIDFingerBDB* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDFingerBDB_Walk);
}
void RFIDFingerMinutiaeBDB_Pack(const RFIDFingerMinutiaeBDB* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDFingerMinutiaeBDB_Walk);
}
void RFIDFingerMinutiaeBDB_Relink(RFIDFingerMinutiaeBDB* record, uint8_t** cursor) {
  RelinkRecord(record, sizeof *record, cursor, RFIDFingerMinutiaeBDB_Walk);
}
bool RFIDFingerMinutiaeBDB_CheckFlat(const RFIDFingerMinutiaeBDB* record, uint8_t** cursor, uint64_t* remaining) {
  return CheckRecord(record, sizeof *record, cursor, remaining, RFIDFingerMinutiaeBDB_Walk);
}
uint64_t RFIDIrisBDB_FlatSize(const RFIDIrisBDB* record) { return RFIDFlat_Size(record, RFIDIrisBDB_Walk); }
void RFIDIrisBDB_Pack(const RFIDIrisBDB* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDIrisBDB_Walk);
}
void RFIDPlaceData_Pack(const RFIDPlaceData* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDPlaceData_Walk);
}
void RFIDOptionalDataList_Pack(const RFIDDataGroupList* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDOptionalDataList_Walk);
}
void RFIDeDLDemographicData_Pack(const RFIDeDLDemographicData* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDeDLDemographicData_Walk);
}
void RFIDeDLDemographicData_Relink(RFIDeDLDemographicData* record, uint8_t** cursor) {
  RelinkRecord(record, sizeof *record, cursor, RFIDeDLDemographicData_Walk);
}
bool RFIDeDLDemographicData_CheckFlat(const RFIDeDLDemographicData* record, uint8_t** cursor, uint64_t* remaining) {
  return CheckRecord(record, sizeof *record, cursor, remaining, RFIDeDLDemographicData_Walk);
}
void RFIDeDLPersonalData_Pack(const RFIDeDLPersonalData* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDeDLPersonalData_Walk);
}
void RFIDeDLIssuerData_Pack(const RFIDeDLIssuerData* record, uint8_t** cursor) {
  PackRecord(record, sizeof *record, cursor, RFIDeDLIssuerData_Walk);
}

// --- Text data groups and item lists ---

namespace {

// A count of a fixed array: refused by the check, clamped otherwise.
uint64_t Bounded(RFIDFlatWalk& w, uint8_t count, uint8_t limit) {
  if (count <= limit) return count;
  if (w.mode == Mode::Check) w.ok = false;
  return limit;
}

// Item-pointer array of a data-group list, then each non-null item.
template <typename Item>
void ListWalk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w, Item item, size_t itemSize) {
  const uint64_t count = Read<uint8_t>(src, offsetof(RFIDDataGroupList, ItemCount));
  const Span array = Part(w, Span{src, dst}, offsetof(RFIDDataGroupList, Items), count * 8);
  for (uint64_t i = 0; array && i < count && w.ok; ++i) {
    const Span s = Part(w, array, i * 8, itemSize);
    if (s) item(s);
  }
}

}  // namespace

void RFIDComData_Walk(const uint8_t* src, uint8_t*, RFIDFlatWalk& w) {
  Bounded(w, Read<uint8_t>(src, offsetof(RFIDComData, DataGroupCount)), RFIDComData_MaxTags);
}

void RFIDMrzData_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span r{src, dst};
  for (size_t at : {offsetof(RFIDMrzData, DocumentType), offsetof(RFIDMrzData, State), offsetof(RFIDMrzData, Holder),
                    offsetof(RFIDMrzData, DocumentNumber), offsetof(RFIDMrzData, Nationality),
                    offsetof(RFIDMrzData, Birthday), offsetof(RFIDMrzData, Sex), offsetof(RFIDMrzData, ExpiryDate),
                    offsetof(RFIDMrzData, OptionalData)})
    TextData(w, r, at);
}

void RFIDPersonalDetails_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span r{src, dst};
  const uint64_t names =
      Bounded(w, Read<uint8_t>(src, offsetof(RFIDPersonalDetails, AdditionalNameCount)), RFIDPersonalDetails_MaxNames);
  Texts(w, r, offsetof(RFIDPersonalDetails, FullName), 11);
  ByteData(w, r, offsetof(RFIDPersonalDetails, ProofOfCitizenship));
  Texts(w, r, offsetof(RFIDPersonalDetails, AdditionalNames), names);
}

void RFIDDocumentDetails_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  const Span r{src, dst};
  const uint64_t persons =
      Bounded(w, Read<uint8_t>(src, offsetof(RFIDDocumentDetails, PersonCount)), RFIDDocumentDetails_MaxPersons);
  Texts(w, r, offsetof(RFIDDocumentDetails, Authority), 4);
  ByteData(w, r, offsetof(RFIDDocumentDetails, ImageFront));
  ByteData(w, r, offsetof(RFIDDocumentDetails, ImageRear));
  Texts(w, r, offsetof(RFIDDocumentDetails, Personalization), 2);
  Texts(w, r, offsetof(RFIDDocumentDetails, Persons), persons);
}

void RFIDDataGroupContents_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  ByteData(w, Span{src, dst}, offsetof(RFIDDataGroupContents, Contents));
}

void RFIDPersonToNotify_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Texts(w, Span{src, dst}, offsetof(RFIDPersonToNotify, RecordDate), 4);
}

void RFIDPersonList_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  ListWalk(src, dst, w, [&w](Span item) { RFIDPersonToNotify_Walk(item.src, item.dst, w); }, sizeof(RFIDPersonToNotify));
}

void RFIDTemplateList_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  ListWalk(src, dst, w, [&w](Span item) { RFIDBiometricTemplate_Walk(item.src, item.dst, w); },
           sizeof(RFIDBiometricTemplate));
}

void RFIDBinaryList_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  ListWalk(src, dst, w, [&w](Span item) { ByteData(w, item, 0); }, sizeof(RFIDBinaryData));
}

void RFIDCodeList_Walk(const uint8_t* src, uint8_t* dst, RFIDFlatWalk& w) {
  Part(w, Span{src, dst}, offsetof(RFIDList, Items), uint64_t{Read<uint32_t>(src, offsetof(RFIDList, Count))} * 8);
}

RFIDParsedDataLayout RFIDParsedData_Layout(uint32_t type) {
  switch (type) {
    case 1: return {sizeof(RFIDMrzData), RFIDMrzData_Walk};
    case 2: case 3: case 4: case 156: case 157: case 158:
      return {sizeof(RFIDDataGroupList), RFIDTemplateList_Walk};
    case 5: case 6: case 7: case 8: case 9: case 10: case 154: case 155:
      return {sizeof(RFIDDataGroupList), RFIDBinaryList_Walk};
    case 11: return {sizeof(RFIDPersonalDetails), RFIDPersonalDetails_Walk};
    case 12: return {sizeof(RFIDDocumentDetails), RFIDDocumentDetails_Walk};
    case 13: case 113: case 114: case 115: case 116: case 118:
      return {sizeof(RFIDDataGroupContents), RFIDDataGroupContents_Walk};
    case 16: return {sizeof(RFIDDataGroupList), RFIDPersonList_Walk};
    case 23: case 150: return {sizeof(RFIDComData), RFIDComData_Walk};
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111:
      return {sizeof(RFIDDataGroupText), RFIDDataGroupText_Walk};
    case 109: case 117: return {sizeof(RFIDPlaceData), RFIDPlaceData_Walk};
    case 112: case 121: return {sizeof(RFIDDataGroupList), RFIDOptionalDataList_Walk};
    case 119: case 120: return {sizeof(RFIDResidencePermitData), RFIDResidencePermitData_Walk};
    case 151: return {sizeof(RFIDeDLDemographicData), RFIDeDLDemographicData_Walk};
    case 152: return {sizeof(RFIDeDLPersonalData), RFIDeDLPersonalData_Walk};
    case 153: return {sizeof(RFIDeDLIssuerData), RFIDeDLIssuerData_Walk};
    case 700: return {sizeof(RFIDList), RFIDCodeList_Walk};
    case 704: return {sizeof(RFIDDTCInfo), RFIDDTCInfo_Walk};
    default: return {};
  }
}
