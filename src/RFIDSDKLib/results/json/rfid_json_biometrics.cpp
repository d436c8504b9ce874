// JSON of the biometric groups: templates, face, finger, minutiae and iris
// blocks of both generations, quality blocks and date-times.
#include <cstring>

#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_util.h"

using rapidjson::Value;
using rfidjson::Load;
using rfidjson::PointerAt;

namespace {

Value Unsigned(uint32_t value) { return Value(value); }
Value Widened(int32_t value) { return RFIDJson_Widened(value); }

Value CodeItem(const RFIDIntegerData& item, RFIDJsonAllocator& allocator) {
  Value v(rapidjson::kObjectType);
  const RFIDIntegerData copy = Load(&item);
  RFIDJson_WriteCodeItem(&copy, v, allocator);
  return v;
}

Value TextItem(const RFIDStringData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDStringData copy = Load(&item);
  RFIDJson_WriteTextItem(&copy, v, allocator, false);
  return v;
}

Value BinaryItem(const RFIDBinaryData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDBinaryData copy = Load(&item);
  RFIDJson_WriteBinaryData(&copy, v, allocator, false);
  return v;
}

// The byte and integer item adders on a local copy of the field.
void AddByte(Value& object, const char* name, const RFIDIntegerData& item, RFIDJsonAllocator& allocator) {
  const RFIDIntegerData copy = Load(&item);
  RFIDJson_AddByteItem(&copy, object, name, allocator);
}
void AddInteger(Value& object, const char* name, const RFIDIntegerData& item, RFIDJsonAllocator& allocator) {
  const RFIDIntegerData copy = Load(&item);
  RFIDJson_AddIntegerItem(&copy, object, name, allocator);
}

// {"Length": n, "Data": base64 (only for n > 0)}.
Value LengthData(const uint8_t* bytes, uint32_t length, RFIDJsonAllocator& allocator, bool widened = false) {
  Value v(rapidjson::kObjectType);
  v.AddMember("Length", widened ? Widened(static_cast<int32_t>(length)) : Unsigned(length), allocator);
  if (length != 0) v.AddMember("Data", RFIDJson_Base64(bytes, length, allocator), allocator);
  return v;
}

}  // namespace

// --- Templates ---

void RFIDJson_WriteBiometricGroup(const RFIDDataGroupList* group, Value& object, RFIDJsonAllocator& allocator) {
  if (group == nullptr) return;
  const RFIDDataGroupList g = Load(group);
  object.AddMember("Type", Unsigned(g.Type), allocator);
  Value templates(rapidjson::kArrayType);
  for (uint32_t i = 0; g.Items != nullptr && i < g.ItemCount; ++i) {
    const auto* t = static_cast<const RFIDBiometricTemplate*>(PointerAt(g.Items, i));
    if (t != nullptr) RFIDJson_WriteBiometricTemplate(t, templates, allocator);
  }
  object.AddMember("BiometricTemplates", templates, allocator);
}

void RFIDJson_WriteBiometricTemplate(const RFIDBiometricTemplate* record, Value& array,
                                     RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDBiometricTemplate t = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("Security", CodeItem(t.Security, allocator), allocator);
  o.AddMember("Integrity", CodeItem(t.Integrity, allocator), allocator);
  o.AddMember("Version", CodeItem(t.Version, allocator), allocator);
  o.AddMember("Type", CodeItem(t.Type, allocator), allocator);
  o.AddMember("SubType", CodeItem(t.SubType, allocator), allocator);
  o.AddMember("CreateDate", TextItem(t.CreateDate, allocator), allocator);
  o.AddMember("ValidityPeriod", TextItem(t.ValidityPeriod, allocator), allocator);
  o.AddMember("ProductID", CodeItem(t.ProductID, allocator), allocator);
  o.AddMember("FormatOwner", CodeItem(t.FormatOwner, allocator), allocator);
  o.AddMember("FormatType", CodeItem(t.FormatType, allocator), allocator);
  o.AddMember("BDBType", CodeItem(t.BDBType, allocator), allocator);
  o.AddMember("BDBFormatId", BinaryItem(t.BDBFormatId, allocator), allocator);
  o.AddMember("BDBVersion", BinaryItem(t.BDBVersion, allocator), allocator);
  // The block's writer by the format code the parser chose for it (kept in
  // the block item's Type); BDBType is the template's own header element.
  if (t.ParsedBDB != nullptr) {
    switch (RFIDBdbKindOf(t.BDB.Type)) {
      case RFIDBdbKind::Face: RFIDJson_WriteFaceBDB(static_cast<const RFIDFacialBDB*>(t.ParsedBDB), o, allocator); break;
      case RFIDBdbKind::Finger:
        RFIDJson_WriteFingerBDB(static_cast<const RFIDFingerBDB*>(t.ParsedBDB), o, allocator);
        break;
      case RFIDBdbKind::Minutiae:
        RFIDJson_WriteFingerMinutiaeBDB(static_cast<const RFIDFingerMinutiaeBDB*>(t.ParsedBDB), o, allocator);
        break;
      case RFIDBdbKind::Iris: RFIDJson_WriteIrisBDB(static_cast<const RFIDIrisBDB*>(t.ParsedBDB), o, allocator); break;
      case RFIDBdbKind::Iris2011:
        RFIDJson_WriteIrisBDBv2(static_cast<const RFIDIrisBDB_v2*>(t.ParsedBDB), o, allocator);
        break;
      case RFIDBdbKind::None: break;
    }
  }
  array.PushBack(o, allocator);
}

// --- Face ---

void RFIDJson_WriteFaceBDB(const RFIDFacialBDB* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFacialBDB f = Load(record);
  Value last(rapidjson::kObjectType);
  if (f.Records != nullptr && f.RecordCount >= 1) RFIDJson_WriteFacialRecord(&f.Records[f.RecordCount - 1], last, allocator);
  object.AddMember("FacialBDB", last, allocator);
  if (f.Records != nullptr && f.RecordCount > 1) {
    Value list(rapidjson::kArrayType);
    for (uint32_t i = 0; i < f.RecordCount; ++i) {
      Value entry(rapidjson::kObjectType);
      RFIDJson_WriteFacialRecord(&f.Records[i], entry, allocator);
      list.PushBack(entry, allocator);
    }
    object.AddMember("FacialBDBList", list, allocator);
  }
}

void RFIDJson_WriteFeaturePoint(const RFIDFeaturePoint* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFeaturePoint p = Load(record);
  Value point(rapidjson::kObjectType);
  AddByte(point, "Type", p.Type, allocator);
  AddByte(point, "Point", p.Point, allocator);
  AddInteger(point, "X", p.X, allocator);
  AddInteger(point, "Y", p.Y, allocator);
  object.AddMember("FeaturePoint", point, allocator);
}

void RFIDJson_WriteFacialRecord(const RFIDFacialRecord* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFacialRecord r = Load(record);
  Value info(rapidjson::kObjectType);
  AddByte(info, "Gender", r.Gender, allocator);
  AddByte(info, "EyeColor", r.EyeColor, allocator);
  AddByte(info, "HairColor", r.HairColor, allocator);
  info.AddMember("FeatureMask", CodeItem(r.FeatureMask, allocator), allocator);
  AddInteger(info, "Expression", r.Expression, allocator);
  Value pose(rapidjson::kObjectType);
  AddByte(pose, "Yaw", r.PoseYaw, allocator);
  AddByte(pose, "Pitch", r.PosePitch, allocator);
  AddByte(pose, "Roll", r.PoseRoll, allocator);
  info.AddMember("PoseAngle", pose, allocator);
  Value uncertainty(rapidjson::kObjectType);
  AddByte(uncertainty, "Yaw", r.YawUncertainty, allocator);
  AddByte(uncertainty, "Pitch", r.PitchUncertainty, allocator);
  AddByte(uncertainty, "Roll", r.RollUncertainty, allocator);
  info.AddMember("PoseAngleUncertainty", uncertainty, allocator);
  Value points(rapidjson::kArrayType);
  for (uint32_t i = 0; r.FeaturePoints != nullptr && i < r.FeaturePointCount; ++i) {
    Value scratch(rapidjson::kObjectType);
    RFIDJson_WriteFeaturePoint(&r.FeaturePoints[i], scratch, allocator);
    points.PushBack(scratch["FeaturePoint"], allocator);
  }
  info.AddMember("FeaturePoints", points, allocator);

  Value image(rapidjson::kObjectType);
  AddByte(image, "FaceImageType", r.FaceImageType, allocator);
  AddByte(image, "ImageDataType", r.ImageDataType, allocator);
  AddInteger(image, "Width", r.Width, allocator);
  AddInteger(image, "Height", r.Height, allocator);
  AddByte(image, "ImageColorSpace", r.ImageColorSpace, allocator);
  AddByte(image, "SourceType", r.SourceType, allocator);
  AddInteger(image, "DeviceType", r.DeviceType, allocator);
  AddInteger(image, "Quality", r.Quality, allocator);
  if (r.ImageData != nullptr) {
    image.AddMember("Length", Unsigned(r.ImageLength), allocator);
    if (r.ImageLength != 0)
      image.AddMember("Data", RFIDJson_Base64(r.ImageData, r.ImageLength, allocator), allocator);
    else
      image.AddMember("Data", Value(rapidjson::kObjectType), allocator);
  }
  Value facial(rapidjson::kObjectType);
  facial.AddMember("FacialInfo", info, allocator);
  facial.AddMember("ImageInfo", image, allocator);
  object.AddMember("FacialRecord", facial, allocator);
}

// --- Finger ---

void RFIDJson_WriteFingerBDB(const RFIDFingerBDB* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFingerBDB b = Load(record);
  Value o(rapidjson::kObjectType);
  AddInteger(o, "CaptureDeviceID", b.CaptureDeviceID, allocator);
  AddInteger(o, "ImageAcquisitionLevel", b.ImageAcquisitionLevel, allocator);
  AddByte(o, "ScaleUnits", b.ScaleUnits, allocator);
  AddInteger(o, "ScanResolutionHorz", b.ScanResolutionHorz, allocator);
  AddInteger(o, "ScanResolutionVert", b.ScanResolutionVert, allocator);
  AddInteger(o, "ImageResolutionHorz", b.ImageResolutionHorz, allocator);
  AddInteger(o, "ImageResolutionVert", b.ImageResolutionVert, allocator);
  AddByte(o, "PixelDepth", b.PixelDepth, allocator);
  AddByte(o, "ImageCompressionAlgorithm", b.ImageCompressionAlgorithm, allocator);
  for (uint32_t i = 0; b.Records != nullptr && i < b.RecordCount; ++i)
    RFIDJson_WriteFingerRecord(&b.Records[i], o, allocator);
  object.AddMember("FingerBDB", o, allocator);
}

void RFIDJson_WriteFingerRecord(const RFIDFingerRecord* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFingerRecord r = Load(record);
  Value o(rapidjson::kObjectType);
  AddByte(o, "Position", r.Position, allocator);
  AddByte(o, "ImageQuality", r.ImageQuality, allocator);
  AddByte(o, "ImpressionType", r.ImpressionType, allocator);
  AddInteger(o, "HorzLineLength", r.HorzLineLength, allocator);
  AddInteger(o, "VertLineLength", r.VertLineLength, allocator);
  if (r.ViewData != nullptr) {
    Value views(rapidjson::kObjectType);
    for (uint32_t i = 0; i < r.ViewCount; ++i) {
      const uint8_t* data = PointerAt(r.ViewData, i);
      if (data == nullptr) continue;
      uint32_t length = 0;
      if (r.ViewLengths != nullptr) std::memcpy(&length, &r.ViewLengths[i], sizeof length);
      views.AddMember("ViewData", LengthData(data, length, allocator), allocator);
    }
    o.AddMember("Views", views, allocator);
  }
  object.AddMember("FingerRecord", o, allocator);
}

void RFIDJson_WriteFingerMinutiaeBDB(const RFIDFingerMinutiaeBDB* record, Value& object,
                                     RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFingerMinutiaeBDB b = Load(record);
  Value o(rapidjson::kObjectType);
  AddInteger(o, "CaptureDeviceID", b.CaptureDeviceID, allocator);
  AddInteger(o, "ImageWidth", b.ImageWidth, allocator);
  AddInteger(o, "ImageHeight", b.ImageHeight, allocator);
  AddInteger(o, "ResolutionX", b.ResolutionX, allocator);
  AddInteger(o, "ResolutionY", b.ResolutionY, allocator);
  for (int32_t i = 0; b.Views != nullptr && i < b.ViewCount; ++i)
    RFIDJson_WriteFingerMinutiaeRecord(&b.Views[i], o, allocator);
  object.AddMember("FingerMinutiaeBDB", o, allocator);
}

void RFIDJson_WriteFingerMinutiaeRecord(const RFIDFingerMinutiaeRecord* record, Value& object,
                                        RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDFingerMinutiaeRecord r = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("FingerPosition", Widened(r.FingerPosition), allocator);
  o.AddMember("ViewNumber", Widened(r.ViewNumber), allocator);
  o.AddMember("Impression", Widened(r.Impression), allocator);
  o.AddMember("Quality", Widened(r.Quality), allocator);
  if (r.Minutiae != nullptr) {
    Value minutiae(rapidjson::kObjectType);
    for (int32_t i = 0; i < r.MinutiaCount; ++i) {
      const RFIDMinutia m = Load(&r.Minutiae[i]);
      Value entry(rapidjson::kObjectType);
      entry.AddMember("Type", Widened(m.Type), allocator);
      entry.AddMember("XPos", Widened(m.X), allocator);
      entry.AddMember("YPos", Widened(m.Y), allocator);
      entry.AddMember("Angle", Widened(m.Angle), allocator);
      entry.AddMember("Quality", Widened(m.Quality), allocator);
      minutiae.AddMember("Minutia", entry, allocator);
    }
    o.AddMember("Minutiae", minutiae, allocator);
  }
  if (r.ExtData != nullptr) {
    Value ext(rapidjson::kObjectType);
    for (int32_t i = 0; i < r.ExtDataCount; ++i) RFIDJson_WriteMinutiaeExtData(&r.ExtData[i], ext, allocator);
    o.AddMember("ExtendedData", ext, allocator);
  }
  object.AddMember("FingerMinutiaeRecord", o, allocator);
}

void RFIDJson_WriteMinutiaeExtData(const RFIDMinutiaeExtData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDMinutiaeExtData e = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("DataType", Unsigned(e.DataType), allocator);
  if (e.Block != nullptr) {
    switch (e.DataType) {
      case 1: RFIDJson_WriteRidgeCountData(static_cast<const RFIDRidgeCountData*>(e.Block), o, allocator); break;
      case 2: RFIDJson_WriteCoreAndDeltaData(static_cast<const RFIDCoreAndDeltaData*>(e.Block), o, allocator); break;
      case 3: RFIDJson_WriteZonalQualityData(static_cast<const RFIDZonalQualityData*>(e.Block), o, allocator); break;
      default: o.AddMember("Data", BinaryItem(*static_cast<const RFIDBinaryData*>(e.Block), allocator), allocator);
    }
  }
  object.AddMember("MinutiaeExtData", o, allocator);
}

void RFIDJson_WriteRidgeCountData(const RFIDRidgeCountData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDRidgeCountData d = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("ExtractionMethod", Widened(d.ExtractionMethod), allocator);
  if (d.Items != nullptr) {
    Value items(rapidjson::kObjectType);
    for (int32_t i = 0; i < d.ItemCount; ++i) {
      const RFIDRidgeCountItem item = d.Items[i];
      Value entry(rapidjson::kObjectType);
      entry.AddMember("MinutiaeIndex1", Unsigned(item.Index1), allocator);
      entry.AddMember("MinutiaeIndex2", Unsigned(item.Index2), allocator);
      entry.AddMember("Count", Unsigned(item.Count), allocator);
      items.AddMember("RidgeCountDataItem", entry, allocator);
    }
    o.AddMember("RidgeCountData", items, allocator);
  }
  object.AddMember("MinutiaeRidgeCountData", o, allocator);
}

void RFIDJson_WriteCoreAndDeltaData(const RFIDCoreAndDeltaData* record, Value& object,
                                    RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDCoreAndDeltaData d = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("CoreAngleIsSpecified", Widened(d.CoreInfo), allocator);
  o.AddMember("DeltaAngleIsSpecified", Widened(d.DeltaInfo), allocator);
  if (d.Cores != nullptr) {
    Value cores(rapidjson::kObjectType);
    for (int32_t i = 0; i < d.CoreCount; ++i) {
      const RFIDCoreItem c = Load(&d.Cores[i]);
      Value entry(rapidjson::kObjectType);
      entry.AddMember("X", Unsigned(c.X), allocator);
      entry.AddMember("Y", Unsigned(c.Y), allocator);
      entry.AddMember("Angle", Unsigned(c.Angle), allocator);
      cores.AddMember("CoreDataItem", entry, allocator);
    }
    o.AddMember("CoreData", cores, allocator);
  }
  if (d.Deltas != nullptr) {
    Value deltas(rapidjson::kObjectType);
    for (int32_t i = 0; i < d.DeltaCount; ++i) {
      const RFIDDeltaItem c = Load(&d.Deltas[i]);
      Value entry(rapidjson::kObjectType);
      entry.AddMember("X", Unsigned(c.X), allocator);
      entry.AddMember("Y", Unsigned(c.Y), allocator);
      entry.AddMember("Angle1", Unsigned(c.Angle1), allocator);
      entry.AddMember("Angle2", Unsigned(c.Angle2), allocator);
      entry.AddMember("Angle3", Unsigned(c.Angle3), allocator);
      deltas.AddMember("DeltaDataItem", entry, allocator);
    }
    o.AddMember("DeltaData", deltas, allocator);
  }
  object.AddMember("CoreAndDeltaData", o, allocator);
}

void RFIDJson_WriteZonalQualityData(const RFIDZonalQualityData* record, Value& object,
                                    RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDZonalQualityData d = Load(record);
  Value o(rapidjson::kObjectType);
  o.AddMember("CellWidth", Unsigned(d.CellWidth), allocator);
  o.AddMember("CellHeight", Unsigned(d.CellHeight), allocator);
  o.AddMember("CellInfoBitDepth", Unsigned(d.CellInfoBitDepth), allocator);
  if (d.Data != nullptr) {
    Value cell(rapidjson::kObjectType);
    cell.AddMember("Length", Widened(d.Length), allocator);
    if (d.Length > 0) cell.AddMember("Data", RFIDJson_Base64(d.Data, static_cast<uint32_t>(d.Length), allocator), allocator);
    o.AddMember("CellQualityData", cell, allocator);
  }
  object.AddMember("ZonalQualityData", o, allocator);
}

// --- Iris ---

void RFIDJson_WriteIrisBDB(const RFIDIrisBDB* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDIrisBDB b = Load(record);
  Value o(rapidjson::kObjectType);
  AddInteger(o, "CaptureDeviceID", b.CaptureDeviceID, allocator);
  AddInteger(o, "ImageProperties", b.ImageProperties, allocator);
  AddInteger(o, "IrisDiameter", b.IrisDiameter, allocator);
  AddInteger(o, "ImageFormat", b.ImageFormat, allocator);
  AddInteger(o, "ImageWidth", b.ImageWidth, allocator);
  AddInteger(o, "ImageHeight", b.ImageHeight, allocator);
  AddByte(o, "IntensityDepth", b.IntensityDepth, allocator);
  AddByte(o, "ImageTransformation", b.ImageTransformation, allocator);
  o.AddMember("DUID", RFIDJson_Base64(b.DeviceUniqueID, sizeof b.DeviceUniqueID, allocator), allocator);
  for (uint32_t i = 0; b.EyeRecords != nullptr && i < b.EyeRecordCount; ++i) {
    const RFIDEyeRecord eye = Load(&b.EyeRecords[i]);
    Value e(rapidjson::kObjectType);
    AddByte(e, "BiometricSubtype", eye.BiometricSubtype, allocator);
    for (uint32_t j = 0; eye.Images != nullptr && j < eye.ImageCount; ++j)
      RFIDJson_WriteIrisImage(&eye.Images[j], e, allocator);
    o.AddMember("EyeRecord", e, allocator);
  }
  object.AddMember("IrisBDB", o, allocator);
}

void RFIDJson_WriteIrisImage(const RFIDIrisImage* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDIrisImage r = Load(record);
  Value o(rapidjson::kObjectType);
  AddInteger(o, "ImageNumber", r.ImageNumber, allocator);
  AddByte(o, "Quality", r.Quality, allocator);
  AddInteger(o, "RotationAngle", r.RotationAngle, allocator);
  AddInteger(o, "RotationUncertainty", r.RotationUncertainty, allocator);
  if (r.ImageData != nullptr) o.AddMember("Data", LengthData(r.ImageData, r.ImageLength, allocator), allocator);
  object.AddMember("IrisImage", o, allocator);
}

void RFIDJson_WriteIrisBDBv2(const RFIDIrisBDB_v2* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDIrisBDB_v2 b = Load(record);
  Value o(rapidjson::kObjectType);
  AddByte(o, "CertFlag", b.CertFlag, allocator);
  AddByte(o, "EyesRepresentation", b.EyesRepresentation, allocator);
  if (b.Representations != nullptr) {
    Value list(rapidjson::kArrayType);
    for (uint32_t i = 0; i < b.RepresentationCount; ++i) {
      Value entry(rapidjson::kObjectType);
      RFIDJson_WriteIrisImageV2(&b.Representations[i], entry, allocator);
      list.PushBack(entry, allocator);
    }
    o.AddMember("IrisRepresentations", list, allocator);
  }
  object.AddMember("IrisBDB_v2", o, allocator);
}

void RFIDJson_WriteIrisImageV2(const RFIDIrisImage_v2* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDIrisImage_v2 r = Load(record);
  Value o(rapidjson::kObjectType);
  Value when(rapidjson::kObjectType);
  RFIDJson_WriteDateTime(&r.CaptureDateTime, when, allocator);
  o.AddMember("CaptureDateTime", when, allocator);
  AddByte(o, "DeviceTechID", r.DeviceTechID, allocator);
  AddInteger(o, "DeviceVendorID", r.DeviceVendorID, allocator);
  AddInteger(o, "DeviceTypeID", r.DeviceTypeID, allocator);
  AddInteger(o, "ImageIndex", r.ImageIndex, allocator);
  AddByte(o, "EyeType", r.EyeType, allocator);
  AddByte(o, "ImageType", r.ImageType, allocator);
  AddByte(o, "ImageFormat", r.ImageFormat, allocator);
  AddByte(o, "ImageProperties", r.ImageProperties, allocator);
  AddInteger(o, "ImageWidth", r.ImageWidth, allocator);
  AddInteger(o, "ImageHeight", r.ImageHeight, allocator);
  AddByte(o, "IntensityDepth", r.IntensityDepth, allocator);
  AddInteger(o, "Range", r.Range, allocator);
  AddInteger(o, "RollAngle", r.RollAngle, allocator);
  AddInteger(o, "RollUncertainty", r.RollUncertainty, allocator);
  AddInteger(o, "IrisCenterMinX", r.IrisCenterMinX, allocator);
  AddInteger(o, "IrisCenterMaxX", r.IrisCenterMaxX, allocator);
  AddInteger(o, "IrisCenterMinY", r.IrisCenterMinY, allocator);
  AddInteger(o, "IrisCenterMaxY", r.IrisCenterMaxY, allocator);
  AddInteger(o, "IrisDiameterMin", r.IrisDiameterMin, allocator);
  AddInteger(o, "IrisDiameterMax", r.IrisDiameterMax, allocator);
  if (r.QualityBlocks != nullptr) {
    Value quality(rapidjson::kArrayType);
    for (uint32_t i = 0; i < r.QualityBlockCount; ++i) {
      Value entry(rapidjson::kObjectType);
      RFIDJson_WriteQualityBlock(&r.QualityBlocks[i], entry, allocator);
      quality.PushBack(entry, allocator);
    }
    o.AddMember("Quality", quality, allocator);
  }
  if (r.ImageData != nullptr) o.AddMember("Data", LengthData(r.ImageData, r.ImageLength, allocator), allocator);
  object.AddMember("IrisImage_v2", o, allocator);
}

void RFIDJson_WriteQualityBlock(const RFIDQualityBlock* block, Value& object, RFIDJsonAllocator& allocator) {
  if (block == nullptr) return;
  const RFIDQualityBlock q = Load(block);
  Value o(rapidjson::kObjectType);
  o.AddMember("QualityScore", Unsigned(q.QualityScore), allocator);
  o.AddMember("AlgorithmVendorID", Unsigned(q.AlgorithmVendorID), allocator);
  o.AddMember("AlgorithmID", Unsigned(q.AlgorithmID), allocator);
  object.AddMember("QualityBlock", o, allocator);
}

void RFIDJson_WriteDateTime(const RFIDDateTimeData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDDateTimeData d = Load(record);
  object.AddMember("Status", Value(static_cast<int32_t>(d.Status)), allocator);
  object.AddMember("Type", Value(static_cast<int32_t>(d.Type)), allocator);
  object.AddMember("Year", Unsigned(d.Year), allocator);
  object.AddMember("Month", Unsigned(d.Month), allocator);
  object.AddMember("Day", Unsigned(d.Day), allocator);
  object.AddMember("Hour", Unsigned(d.Hour), allocator);
  object.AddMember("Minutes", Unsigned(d.Minute), allocator);
  object.AddMember("Seconds", Unsigned(d.Second), allocator);
  object.AddMember("Milliseconds", Unsigned(d.Milliseconds), allocator);
}
