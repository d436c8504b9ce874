// Biometric results: initial state, release and XML.
#include "RFIDSDKLib/results/rfid_biometrics.h"

#include <tinyxml2.h>

#include <cstring>

#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

using Node = TTavrinXMLNode2;

Node Append(const Node& parent, const char* name) { return Node(parent).AddChild(name, true); }

void Value(const Node& e, const char* name, const RFIDIntegerData& field) {
  const RFIDIntegerData copy = field;
  RFIDIntegerData_WriteXml(&copy, name, e.Element);
}
void Plain(const Node& e, const char* name, int32_t value) { Node(e).SetChildInt(name, value); }
// Only when the pointer is set: "Length" and, with bytes, their Base64 as
// CDATA.
void Data(const Node& e, const char* name, uint32_t length, const uint8_t* data) {
  if (data == nullptr || e.IsEmpty()) return;
  Node child = Append(e, name);
  child.SetAttribute("Length", static_cast<int32_t>(length));
  if (length != 0) child.AddCData(RFIDUtils::Base64Encode(data, length).c_str());
}

void InitValues(RFIDIntegerData* first, size_t count) {
  for (size_t i = 0; i < count; ++i) first[i] = RFIDIntegerData{0, 1, 0};
}

}  // namespace

RFIDBdbKind RFIDBdbKindOf(uint32_t type) {
  switch (type) {
    case 8: case 42: case 1281: return RFIDBdbKind::Face;
    case 7: case 40: case 1025: return RFIDBdbKind::Finger;
    case 1: case 513: return RFIDBdbKind::Minutiae;
    case 9: case 44: case 1537: return RFIDBdbKind::Iris;
    case 4096: return RFIDBdbKind::Iris2011;
    default: return RFIDBdbKind::None;
  }
}

// --- Initial state ---

void RFIDFeaturePoint_Init(RFIDFeaturePoint* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  InitValues(&record->Type, 5);
}

void RFIDFacialRecord_Init(RFIDFacialRecord* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  InitValues(&record->Gender, 11);
  InitValues(&record->FaceImageType, 8);
}

void RFIDIrisImage_v2_Init(RFIDIrisImage_v2* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  record->CaptureDateTime.Status = 1;
  InitValues(&record->DeviceTechID, 3);
  InitValues(&record->ImageIndex, 17);
}

// --- Release ---

void RFIDFacialBDB_Release(RFIDFacialBDB* record) {
  if (record == nullptr) return;
  if (record->Records != nullptr) {
    for (uint32_t i = 0; i < record->RecordCount; ++i) {
      RFIDFacialRecord& r = record->Records[i];
      delete[] r.ImageData;
      delete[] r.FeaturePoints;
      std::memset(&r, 0, sizeof r);
    }
    delete[] record->Records;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDFingerRecord_Release(RFIDFingerRecord* record) {
  if (record == nullptr) return;
  if (record->ViewData != nullptr) {
    for (uint32_t i = 0; i < record->ViewCount; ++i) delete[] record->ViewData[i];
    delete[] record->ViewData;
  }
  delete[] record->ViewLengths;
  std::memset(record, 0, sizeof *record);
}

void RFIDFingerBDB_Release(RFIDFingerBDB* record) {
  if (record == nullptr) return;
  if (record->Records != nullptr) {
    for (uint32_t i = 0; i < record->RecordCount; ++i) RFIDFingerRecord_Release(&record->Records[i]);
    delete[] record->Records;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDMinutiaeExtData_Release(RFIDMinutiaeExtData* record) {
  if (record == nullptr) return;
  if (record->Block != nullptr) {
    switch (record->DataType) {
      case 1: {
        auto* block = static_cast<RFIDRidgeCountData*>(record->Block);
        delete[] block->Items;
        delete block;
        break;
      }
      case 2: {
        auto* block = static_cast<RFIDCoreAndDeltaData*>(record->Block);
        delete[] block->Cores;
        delete[] block->Deltas;
        delete block;
        break;
      }
      case 3: {
        auto* block = static_cast<RFIDZonalQualityData*>(record->Block);
        delete[] block->Data;
        delete block;
        break;
      }
      default: {
        auto* block = static_cast<RFIDBinaryData*>(record->Block);
        delete[] block->Data;
        delete block;
        break;
      }
    }
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDFingerMinutiaeBDB_Release(RFIDFingerMinutiaeBDB* record) {
  if (record == nullptr) return;
  if (record->Views != nullptr) {
    for (int32_t i = 0; i < record->ViewCount; ++i) {
      RFIDFingerMinutiaeRecord& view = record->Views[i];
      if (view.ExtData != nullptr) {
        for (int32_t j = 0; j < view.ExtDataCount; ++j) RFIDMinutiaeExtData_Release(&view.ExtData[j]);
        delete[] view.ExtData;
      }
      delete[] view.Minutiae;
      std::memset(&view, 0, sizeof view);
    }
    delete[] record->Views;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDEyeRecord_Release(RFIDEyeRecord* record) {
  if (record == nullptr) return;
  if (record->Images != nullptr) {
    for (uint32_t i = 0; i < record->ImageCount; ++i) {
      delete[] record->Images[i].ImageData;
      std::memset(&record->Images[i], 0, sizeof(RFIDIrisImage));
    }
    delete[] record->Images;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDIrisBDB_Release(RFIDIrisBDB* record) {
  if (record == nullptr) return;
  if (record->EyeRecords != nullptr) {
    for (uint32_t i = 0; i < record->EyeRecordCount; ++i) RFIDEyeRecord_Release(&record->EyeRecords[i]);
    delete[] record->EyeRecords;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDIrisBDB_v2_Release(RFIDIrisBDB_v2* record) {
  if (record == nullptr) return;
  if (record->Representations != nullptr) {
    for (uint32_t i = 0; i < record->RepresentationCount; ++i) {
      RFIDIrisImage_v2& r = record->Representations[i];
      delete[] r.QualityBlocks;
      delete[] r.ImageData;
      std::memset(&r, 0, sizeof r);
    }
    delete[] record->Representations;
  }
  std::memset(record, 0, sizeof *record);
}

void RFIDBiometricTemplate_Release(RFIDBiometricTemplate* record) {
  if (record == nullptr) return;
  delete[] record->CreateDate.Data;
  delete[] record->ValidityPeriod.Data;
  RFIDBinaryData_Clear(&record->BDBFormatId);
  RFIDBinaryData_Clear(&record->BDBVersion);
  if (record->ParsedBDB != nullptr) {
    switch (RFIDBdbKindOf(record->BDB.Type)) {
      case RFIDBdbKind::Face: {
        auto* bdb = static_cast<RFIDFacialBDB*>(record->ParsedBDB);
        RFIDFacialBDB_Release(bdb);
        delete bdb;
        break;
      }
      case RFIDBdbKind::Finger: {
        auto* bdb = static_cast<RFIDFingerBDB*>(record->ParsedBDB);
        RFIDFingerBDB_Release(bdb);
        delete bdb;
        break;
      }
      case RFIDBdbKind::Minutiae: {
        auto* bdb = static_cast<RFIDFingerMinutiaeBDB*>(record->ParsedBDB);
        RFIDFingerMinutiaeBDB_Release(bdb);
        delete bdb;
        break;
      }
      case RFIDBdbKind::Iris: {
        auto* bdb = static_cast<RFIDIrisBDB*>(record->ParsedBDB);
        RFIDIrisBDB_Release(bdb);
        delete bdb;
        break;
      }
      case RFIDBdbKind::Iris2011: {
        auto* bdb = static_cast<RFIDIrisBDB_v2*>(record->ParsedBDB);
        RFIDIrisBDB_v2_Release(bdb);
        delete bdb;
        break;
      }
      case RFIDBdbKind::None:
        break;  // no parsed record of another kind is ever made
    }
  }
  RFIDBinaryData_Clear(&record->BDB);
  std::memset(record, 0, sizeof *record);
}

void RFIDTemplateList_Free(RFIDDataGroupList* list) {
  if (list == nullptr) return;
  if (list->Items != nullptr) {
    for (uint32_t i = 0; i < list->ItemCount; ++i) {
      auto* item = static_cast<RFIDBiometricTemplate*>(list->Items[i]);
      if (item == nullptr) continue;
      RFIDBiometricTemplate_Release(item);
      delete item;
    }
    delete[] list->Items;
  }
  list->Type = 0;
  list->ItemCount = 0;
  list->Items = nullptr;
}

void RFIDBinaryList_Free(RFIDDataGroupList* list) {
  if (list == nullptr) return;
  if (list->Items != nullptr) {
    for (uint32_t i = 0; i < list->ItemCount; ++i) {
      auto* item = static_cast<RFIDBinaryData*>(list->Items[i]);
      if (item == nullptr) continue;
      RFIDBinaryData_Clear(item);
      delete item;
    }
    delete[] list->Items;
  }
  list->Type = 0;
  list->ItemCount = 0;
  list->Items = nullptr;
}

// --- XML ---

void RFIDFeaturePoint_WriteXml(const RFIDFeaturePoint* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "FeaturePoint");
  Value(e, "Type", r->Type);
  Value(e, "Point", r->Point);
  Value(e, "X", r->X);
  Value(e, "Y", r->Y);
}

void RFIDFacialRecord_WriteXml(const RFIDFacialRecord* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node record = Append(parent, "FacialRecord");
  Node info = Append(record, "FacialInfo");
  Value(info, "Gender", r->Gender);
  Value(info, "EyeColor", r->EyeColor);
  Value(info, "HairColor", r->HairColor);
  Value(info, "FeatureMask", r->FeatureMask);
  Value(info, "Expression", r->Expression);
  Node pose = Append(info, "PoseAngle");
  Value(pose, "Yaw", r->PoseYaw);
  Value(pose, "Pitch", r->PosePitch);
  Value(pose, "Roll", r->PoseRoll);
  Node uncertainty = Append(info, "PoseAngleUncertainty");
  Value(uncertainty, "Yaw", r->YawUncertainty);
  Value(uncertainty, "Pitch", r->PitchUncertainty);
  Value(uncertainty, "Roll", r->RollUncertainty);
  Node points = Append(info, "FeaturePoints");
  const RFIDFeaturePoint* fp = r->FeaturePoints;
  for (uint32_t i = 0; fp != nullptr && i < r->FeaturePointCount; ++i) RFIDFeaturePoint_WriteXml(&fp[i], points);
  Node image = Append(record, "ImageInfo");
  Value(image, "FaceImageType", r->FaceImageType);
  Value(image, "ImageDataType", r->ImageDataType);
  Value(image, "Width", r->Width);
  Value(image, "Height", r->Height);
  Value(image, "ImageColorSpace", r->ImageColorSpace);
  Value(image, "SourceType", r->SourceType);
  Value(image, "DeviceType", r->DeviceType);
  Value(image, "Quality", r->Quality);
  Data(image, "Data", r->ImageLength, r->ImageData);
}

void RFIDFingerRecord_WriteXml(const RFIDFingerRecord* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "FingerRecord");
  Value(e, "Position", r->Position);
  Value(e, "ImageQuality", r->ImageQuality);
  Value(e, "ImpressionType", r->ImpressionType);
  Value(e, "HorzLineLength", r->HorzLineLength);
  Value(e, "VertLineLength", r->VertLineLength);
  uint8_t** views = r->ViewData;
  const uint32_t* lengths = r->ViewLengths;
  if (views == nullptr) return;
  Node list = Append(e, "Views");
  for (uint32_t i = 0; i < r->ViewCount; ++i)
    if (views[i] != nullptr) Data(list, "ViewData", lengths != nullptr ? lengths[i] : 0, views[i]);
}

void RFIDFingerBDB_WriteXml(const RFIDFingerBDB* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "FingerBDB");
  Value(e, "CaptureDeviceID", r->CaptureDeviceID);
  Value(e, "ImageAcquisitionLevel", r->ImageAcquisitionLevel);
  Value(e, "ScaleUnits", r->ScaleUnits);
  Value(e, "ScanResolutionHorz", r->ScanResolutionHorz);
  Value(e, "ScanResolutionVert", r->ScanResolutionVert);
  Value(e, "ImageResolutionHorz", r->ImageResolutionHorz);
  Value(e, "ImageResolutionVert", r->ImageResolutionVert);
  Value(e, "PixelDepth", r->PixelDepth);
  Value(e, "ImageCompressionAlgorithm", r->ImageCompressionAlgorithm);
  const RFIDFingerRecord* records = r->Records;
  for (uint32_t i = 0; records != nullptr && i < r->RecordCount; ++i) RFIDFingerRecord_WriteXml(&records[i], e);
}

void RFIDRidgeCountData_WriteXml(const RFIDRidgeCountData* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "MinutiaeRidgeCountData");
  Plain(e, "ExtractionMethod", r->ExtractionMethod);
  const RFIDRidgeCountItem* items = r->Items;
  if (items == nullptr) return;
  Node list = Append(e, "RidgeCountData");
  for (int32_t i = 0; i < r->ItemCount; ++i) {
    Node item = Append(list, "RidgeCountDataItem");
    Plain(item, "MinutiaeIndex1", items[i].Index1);
    Plain(item, "MinutiaeIndex2", items[i].Index2);
    Plain(item, "Count", items[i].Count);
  }
}

void RFIDCoreAndDeltaData_WriteXml(const RFIDCoreAndDeltaData* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "CoreAndDeltaData");
  Plain(e, "CoreAngleIsSpecified", r->CoreInfo);
  Plain(e, "DeltaAngleIsSpecified", r->DeltaInfo);
  const RFIDCoreItem* cores = r->Cores;
  if (cores != nullptr) {
    Node list = Append(e, "CoreData");
    for (int32_t i = 0; i < r->CoreCount; ++i) {
      Node item = Append(list, "CoreDataItem");
      Plain(item, "X", cores[i].X);
      Plain(item, "Y", cores[i].Y);
      Plain(item, "Angle", cores[i].Angle);
    }
  }
  const RFIDDeltaItem* deltas = r->Deltas;
  if (deltas != nullptr) {
    Node list = Append(e, "DeltaData");
    for (int32_t i = 0; i < r->DeltaCount; ++i) {
      Node item = Append(list, "DeltaDataItem");
      Plain(item, "X", deltas[i].X);
      Plain(item, "Y", deltas[i].Y);
      Plain(item, "Angle1", deltas[i].Angle1);
      Plain(item, "Angle2", deltas[i].Angle2);
      Plain(item, "Angle3", deltas[i].Angle3);
    }
  }
}

void RFIDZonalQualityData_WriteXml(const RFIDZonalQualityData* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "ZonalQualityData");
  Plain(e, "CellWidth", r->CellWidth);
  Plain(e, "CellHeight", r->CellHeight);
  Plain(e, "CellInfoBitDepth", r->CellInfoBitDepth);
  Data(e, "CellQualityData", static_cast<uint32_t>(r->Length), r->Data);
}

void RFIDMinutiaeExtData_WriteXml(const RFIDMinutiaeExtData* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "MinutiaeExtData");
  Plain(e, "DataType", r->DataType);
  const void* block = r->Block;
  if (block == nullptr) return;
  switch (r->DataType) {
    case 1: RFIDRidgeCountData_WriteXml(static_cast<const RFIDRidgeCountData*>(block), e); break;
    case 2: RFIDCoreAndDeltaData_WriteXml(static_cast<const RFIDCoreAndDeltaData*>(block), e); break;
    case 3: RFIDZonalQualityData_WriteXml(static_cast<const RFIDZonalQualityData*>(block), e); break;
    default: RFIDBinaryData_WriteXml(static_cast<const RFIDBinaryData*>(block), "Data", e.Element, false); break;
  }
}

void RFIDFingerMinutiaeRecord_WriteXml(const RFIDFingerMinutiaeRecord* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "FingerMinutiaeRecord");
  Plain(e, "FingerPosition", r->FingerPosition);
  Plain(e, "ViewNumber", r->ViewNumber);
  Plain(e, "Impression", r->Impression);
  Plain(e, "Quality", r->Quality);
  const RFIDMinutia* minutiae = r->Minutiae;
  if (minutiae != nullptr) {
    Node list = Append(e, "Minutiae");
    for (int32_t i = 0; i < r->MinutiaCount; ++i) {
      Node m = Append(list, "Minutia");
      Plain(m, "Type", minutiae[i].Type);
      Plain(m, "XPos", minutiae[i].X);
      Plain(m, "YPos", minutiae[i].Y);
      Plain(m, "Angle", minutiae[i].Angle);
      Plain(m, "Quality", minutiae[i].Quality);
    }
  }
  const RFIDMinutiaeExtData* ext = r->ExtData;
  if (ext != nullptr) {
    Node list = Append(e, "ExtendedData");
    for (int32_t i = 0; i < r->ExtDataCount; ++i) RFIDMinutiaeExtData_WriteXml(&ext[i], list);
  }
}

void RFIDFingerMinutiaeBDB_WriteXml(const RFIDFingerMinutiaeBDB* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "FingerMinutiaeBDB");
  Value(e, "CaptureDeviceID", r->CaptureDeviceID);
  Value(e, "ImageWidth", r->ImageWidth);
  Value(e, "ImageHeight", r->ImageHeight);
  Value(e, "ResolutionX", r->ResolutionX);
  Value(e, "ResolutionY", r->ResolutionY);
  const RFIDFingerMinutiaeRecord* views = r->Views;
  for (int32_t i = 0; views != nullptr && i < r->ViewCount; ++i) RFIDFingerMinutiaeRecord_WriteXml(&views[i], e);
}

void RFIDIrisImage_WriteXml(const RFIDIrisImage* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "IrisImage");
  Value(e, "ImageNumber", r->ImageNumber);
  Value(e, "Quality", r->Quality);
  Value(e, "RotationAngle", r->RotationAngle);
  Value(e, "RotationUncertainty", r->RotationUncertainty);
  Data(e, "Data", r->ImageLength, r->ImageData);
}

void RFIDEyeRecord_WriteXml(const RFIDEyeRecord* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "EyeRecord");
  Value(e, "BiometricSubtype", r->BiometricSubtype);
  const RFIDIrisImage* images = r->Images;
  for (uint32_t i = 0; images != nullptr && i < r->ImageCount; ++i) RFIDIrisImage_WriteXml(&images[i], e);
}

void RFIDIrisBDB_WriteXml(const RFIDIrisBDB* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "IrisBDB");
  Value(e, "CaptureDeviceID", r->CaptureDeviceID);
  Value(e, "ImageProperties", r->ImageProperties);
  Value(e, "IrisDiameter", r->IrisDiameter);
  Value(e, "ImageFormat", r->ImageFormat);
  Value(e, "ImageWidth", r->ImageWidth);
  Value(e, "ImageHeight", r->ImageHeight);
  Value(e, "IntensityDepth", r->IntensityDepth);
  Value(e, "ImageTransformation", r->ImageTransformation);
  e.SetChildText("DUID", RFIDUtils::Base64Encode(r->DeviceUniqueID, sizeof r->DeviceUniqueID).c_str());
  const RFIDEyeRecord* eyes = r->EyeRecords;
  for (uint32_t i = 0; eyes != nullptr && i < r->EyeRecordCount; ++i) RFIDEyeRecord_WriteXml(&eyes[i], e);
}

void RFIDQualityBlock_WriteXml(const RFIDQualityBlock* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "QualityBlock");
  Plain(e, "QualityScore", r->QualityScore);
  Plain(e, "AlgorithmVendorID", r->AlgorithmVendorID);
  Plain(e, "AlgorithmID", r->AlgorithmID);
}

void RFIDIrisImage_v2_WriteXml(const RFIDIrisImage_v2* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "IrisImage_v2");
  const RFIDDateTimeData when = r->CaptureDateTime;
  RFIDDateTimeData_WriteXml(&when, "CaptureDateTime", e.Element);
  Value(e, "DeviceTechID", r->DeviceTechID);
  Value(e, "DeviceVendorID", r->DeviceVendorID);
  Value(e, "DeviceTypeID", r->DeviceTypeID);
  static const char* const kNames[17] = {"ImageIndex",     "EyeType",        "ImageType",      "ImageFormat",
                                         "ImageProperties", "ImageWidth",    "ImageHeight",    "IntensityDepth",
                                         "Range",          "RollAngle",      "RollUncertainty", "IrisCenterMinX",
                                         "IrisCenterMaxX", "IrisCenterMinY", "IrisCenterMaxY", "IrisDiameterMin",
                                         "IrisDiameterMax"};
  const RFIDIntegerData* values = &r->ImageIndex;
  for (size_t i = 0; i < 17; ++i) Value(e, kNames[i], values[i]);
  const RFIDQualityBlock* blocks = r->QualityBlocks;
  if (blocks != nullptr) {
    Node list = Append(e, "Quality");
    for (uint32_t i = 0; i < r->QualityBlockCount; ++i) RFIDQualityBlock_WriteXml(&blocks[i], list);
  }
  Data(e, "Image", r->ImageLength, r->ImageData);
}

void RFIDIrisBDB_v2_WriteXml(const RFIDIrisBDB_v2* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "IrisBDB_v2");
  Value(e, "CertFlag", r->CertFlag);
  Value(e, "EyesRepresentation", r->EyesRepresentation);
  const RFIDIrisImage_v2* reps = r->Representations;
  if (reps == nullptr) return;
  Node list = Append(e, "IrisRepresentations");
  for (uint32_t i = 0; i < r->RepresentationCount; ++i) RFIDIrisImage_v2_WriteXml(&reps[i], list);
}

void RFIDBiometricTemplate_WriteXml(const RFIDBiometricTemplate* r, const TTavrinXMLNode2& parent) {
  if (r == nullptr || parent.IsEmpty()) return;
  Node e = Append(parent, "BIT");
  Value(e, "Security", r->Security);
  Value(e, "Integrity", r->Integrity);
  Value(e, "Version", r->Version);
  Value(e, "Type", r->Type);
  Value(e, "SubType", r->SubType);
  RFIDStringData_WriteXml(&r->CreateDate, "CreateDate", e.Element, false);
  RFIDStringData_WriteXml(&r->ValidityPeriod, "ValidityPeriod", e.Element, false);
  Value(e, "ProductID", r->ProductID);
  Value(e, "FormatOwner", r->FormatOwner);
  Value(e, "FormatType", r->FormatType);
  Value(e, "BDBType", r->BDBType);
  RFIDBinaryData_WriteXml(&r->BDBFormatId, "BDBFormatId", e.Element, false);
  RFIDBinaryData_WriteXml(&r->BDBVersion, "BDBVersion", e.Element, false);
  const void* parsed = r->ParsedBDB;
  if (parsed == nullptr) return;
  switch (RFIDBdbKindOf(r->BDB.Type)) {
    case RFIDBdbKind::Face: {
      const auto* bdb = static_cast<const RFIDFacialBDB*>(parsed);
      Node face = Append(e, "FacialBDB");
      const RFIDFacialRecord* records = bdb->Records;
      for (uint32_t i = 0; records != nullptr && i < bdb->RecordCount; ++i) RFIDFacialRecord_WriteXml(&records[i], face);
      break;
    }
    case RFIDBdbKind::Finger: RFIDFingerBDB_WriteXml(static_cast<const RFIDFingerBDB*>(parsed), e); break;
    case RFIDBdbKind::Minutiae:
      RFIDFingerMinutiaeBDB_WriteXml(static_cast<const RFIDFingerMinutiaeBDB*>(parsed), e);
      break;
    case RFIDBdbKind::Iris: RFIDIrisBDB_WriteXml(static_cast<const RFIDIrisBDB*>(parsed), e); break;
    case RFIDBdbKind::Iris2011: RFIDIrisBDB_v2_WriteXml(static_cast<const RFIDIrisBDB_v2*>(parsed), e); break;
    case RFIDBdbKind::None: break;
  }
}

void RFIDTemplateList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element) {
  if (list == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", list->Type);
  Node templates = Append(element, "BiometricTemplates");
  void** items = list->Items;
  for (uint32_t i = 0; items != nullptr && i < list->ItemCount; ++i)
    if (items[i] != nullptr) RFIDBiometricTemplate_WriteXml(static_cast<const RFIDBiometricTemplate*>(items[i]), templates);
}

void RFIDImageList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element) {
  if (list == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", list->Type);
  Node images = Append(element, "Images");
  void** items = list->Items;
  for (uint32_t i = 0; items != nullptr && i < list->ItemCount; ++i)
    if (items[i] != nullptr)
      RFIDBinaryData_WriteXml(static_cast<const RFIDBinaryData*>(items[i]), "ImageRecord", images.Element, false);
}

void RFIDRecordList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element) {
  if (list == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", list->Type);
  void** items = list->Items;
  if (items == nullptr) return;
  Node contents = Append(element, "Contents");
  for (uint32_t i = 0; i < list->ItemCount; ++i)
    if (items[i] != nullptr)
      RFIDBinaryData_WriteXml(static_cast<const RFIDBinaryData*>(items[i]), "Record", contents.Element, false);
}
