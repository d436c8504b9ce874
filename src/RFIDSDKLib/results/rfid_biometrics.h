// Result records of the biometric data groups: the biometric information
// template with its parsed data block (face, finger image, finger minutiae,
// iris of both record generations), the item lists of the biometric, image
// and record groups, their initial state, release and XML.
//
// Memory: arrays of records and byte blocks are made with new[] and
// released with delete[]; a template's parsed block and a list's items are
// single records made with new.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"

class TTavrinXMLNode2;

#pragma pack(push, 4)
struct RFIDFeaturePoint {
  RFIDIntegerData Type;
  RFIDIntegerData Point;
  RFIDIntegerData X;
  RFIDIntegerData Y;
  RFIDIntegerData Reserved;
};

struct RFIDFacialRecord {
  RFIDIntegerData Gender;
  RFIDIntegerData EyeColor;
  RFIDIntegerData HairColor;
  RFIDIntegerData FeatureMask;
  RFIDIntegerData Expression;
  RFIDIntegerData PoseYaw;
  RFIDIntegerData PosePitch;
  RFIDIntegerData PoseRoll;
  RFIDIntegerData YawUncertainty;
  RFIDIntegerData PitchUncertainty;
  RFIDIntegerData RollUncertainty;
  uint16_t FeaturePointCount;
  uint8_t Reserved1[2];
  RFIDFeaturePoint* FeaturePoints;
  RFIDIntegerData FaceImageType;
  RFIDIntegerData ImageDataType;
  RFIDIntegerData Width;
  RFIDIntegerData Height;
  RFIDIntegerData ImageColorSpace;
  RFIDIntegerData SourceType;
  RFIDIntegerData DeviceType;
  RFIDIntegerData Quality;
  uint32_t ImageLength;
  uint8_t* ImageData;
};

struct RFIDFacialBDB {
  uint16_t RecordCount;
  uint8_t Reserved[2];
  RFIDFacialRecord* Records;
};

struct RFIDFingerRecord {
  RFIDIntegerData Position;
  RFIDIntegerData ImageQuality;
  RFIDIntegerData ImpressionType;
  RFIDIntegerData HorzLineLength;
  RFIDIntegerData VertLineLength;
  uint8_t ViewCount;
  uint8_t Reserved[3];
  uint32_t* ViewLengths;
  uint8_t** ViewData;
};

// The record count and the record pointer fill the last 12 bytes; the
// record has no room for a further reserved word.
struct RFIDFingerBDB {
  RFIDIntegerData CaptureDeviceID;
  RFIDIntegerData ImageAcquisitionLevel;
  RFIDIntegerData ScaleUnits;
  RFIDIntegerData ScanResolutionHorz;
  RFIDIntegerData ScanResolutionVert;
  RFIDIntegerData ImageResolutionHorz;
  RFIDIntegerData ImageResolutionVert;
  RFIDIntegerData PixelDepth;
  RFIDIntegerData ImageCompressionAlgorithm;
  RFIDIntegerData Reserved;
  uint8_t RecordCount;
  uint8_t Reserved2[3];
  RFIDFingerRecord* Records;
};

struct RFIDMinutia {
  int32_t Type;
  int32_t X;
  int32_t Y;
  int32_t Angle;
  int32_t Quality;
};

#pragma pack(push, 1)
struct RFIDRidgeCountItem {
  uint8_t Index1;
  uint8_t Index2;
  uint8_t Count;
};
#pragma pack(pop)
#pragma pack(push, 2)
struct RFIDCoreItem {
  uint16_t X;
  uint16_t Y;
  uint8_t Angle;
  uint8_t Reserved;
};
struct RFIDDeltaItem {
  uint16_t X;
  uint16_t Y;
  uint8_t Angle1;
  uint8_t Angle2;
  uint8_t Angle3;
  uint8_t Reserved;
};
#pragma pack(pop)

struct RFIDRidgeCountData {
  int32_t ExtractionMethod;
  int32_t ItemCount;
  RFIDRidgeCountItem* Items;
};

struct RFIDCoreAndDeltaData {
  int32_t CoreInfo;
  int32_t CoreCount;
  RFIDCoreItem* Cores;
  int32_t DeltaInfo;
  int32_t DeltaCount;
  RFIDDeltaItem* Deltas;
};

struct RFIDZonalQualityData {
  uint8_t CellWidth;
  uint8_t CellHeight;
  uint8_t CellInfoBitDepth;
  uint8_t Reserved;
  int32_t Length;
  uint8_t* Data;
};

// Block types 1 ridge counts, 2 cores and deltas, 3 zonal quality; any
// other type holds an RFIDBinaryData with the item's raw bytes.
struct RFIDMinutiaeExtData {
  uint16_t DataType;
  uint8_t Reserved[2];
  void* Block;
};

struct RFIDFingerMinutiaeRecord {
  int32_t FingerPosition;
  int32_t ViewNumber;
  int32_t Impression;
  int32_t Quality;
  int32_t MinutiaCount;
  RFIDMinutia* Minutiae;
  int32_t ExtDataCount;
  RFIDMinutiaeExtData* ExtData;
};

struct RFIDFingerMinutiaeBDB {
  RFIDIntegerData CaptureDeviceID;
  RFIDIntegerData ImageWidth;
  RFIDIntegerData ImageHeight;
  RFIDIntegerData ResolutionX;
  RFIDIntegerData ResolutionY;
  int32_t ViewCount;
  RFIDFingerMinutiaeRecord* Views;
};

struct RFIDIrisImage {
  RFIDIntegerData ImageNumber;
  RFIDIntegerData Quality;
  RFIDIntegerData RotationAngle;
  RFIDIntegerData RotationUncertainty;
  uint32_t ImageLength;
  uint8_t* ImageData;
};

struct RFIDEyeRecord {
  RFIDIntegerData BiometricSubtype;
  uint16_t ImageCount;
  uint8_t Reserved[2];
  RFIDIrisImage* Images;
};

struct RFIDIrisBDB {
  RFIDIntegerData CaptureDeviceID;
  RFIDIntegerData ImageProperties;
  RFIDIntegerData IrisDiameter;
  RFIDIntegerData ImageFormat;
  RFIDIntegerData ImageWidth;
  RFIDIntegerData ImageHeight;
  RFIDIntegerData IntensityDepth;
  RFIDIntegerData ImageTransformation;
  uint8_t DeviceUniqueID[16];
  uint8_t EyeRecordCount;
  uint8_t Reserved[3];
  RFIDEyeRecord* EyeRecords;
};

struct RFIDQualityBlock {
  uint8_t QualityScore;
  uint8_t Reserved;
  uint16_t AlgorithmVendorID;
  uint16_t AlgorithmID;
};

struct RFIDIrisImage_v2 {
  RFIDDateTimeData CaptureDateTime;
  RFIDIntegerData DeviceTechID;
  RFIDIntegerData DeviceVendorID;
  RFIDIntegerData DeviceTypeID;
  uint8_t QualityBlockCount;
  uint8_t Reserved[3];
  RFIDQualityBlock* QualityBlocks;
  RFIDIntegerData ImageIndex;
  RFIDIntegerData EyeType;
  RFIDIntegerData ImageType;
  RFIDIntegerData ImageFormat;
  RFIDIntegerData ImageProperties;
  RFIDIntegerData ImageWidth;
  RFIDIntegerData ImageHeight;
  RFIDIntegerData IntensityDepth;
  RFIDIntegerData Range;
  RFIDIntegerData RollAngle;
  RFIDIntegerData RollUncertainty;
  RFIDIntegerData IrisCenterMinX;
  RFIDIntegerData IrisCenterMaxX;
  RFIDIntegerData IrisCenterMinY;
  RFIDIntegerData IrisCenterMaxY;
  RFIDIntegerData IrisDiameterMin;
  RFIDIntegerData IrisDiameterMax;
  uint32_t ImageLength;
  uint8_t* ImageData;
};

struct RFIDIrisBDB_v2 {
  RFIDIntegerData CertFlag;
  RFIDIntegerData EyesRepresentation;
  uint16_t RepresentationCount;
  uint8_t Reserved[2];
  RFIDIrisImage_v2* Representations;
};

// One biometric information template; BDB.Type holds the block kind.
struct RFIDBiometricTemplate {
  RFIDIntegerData Security;
  RFIDIntegerData Integrity;
  RFIDIntegerData Version;
  RFIDIntegerData Type;
  RFIDIntegerData SubType;
  RFIDStringData CreateDate;
  RFIDStringData ValidityPeriod;
  RFIDIntegerData ProductID;
  RFIDIntegerData FormatOwner;
  RFIDIntegerData FormatType;
  RFIDIntegerData BDBType;
  RFIDBinaryData BDBFormatId;
  RFIDBinaryData BDBVersion;
  RFIDBinaryData BDB;
  void* ParsedBDB;
};
#pragma pack(pop)

static_assert(sizeof(RFIDFeaturePoint) == 60);
static_assert(sizeof(RFIDFacialRecord) == 252);
static_assert(offsetof(RFIDFacialRecord, FeaturePointCount) == 132);
static_assert(offsetof(RFIDFacialRecord, FeaturePoints) == 136);
static_assert(offsetof(RFIDFacialRecord, FaceImageType) == 144);
static_assert(offsetof(RFIDFacialRecord, Quality) == 228);
static_assert(offsetof(RFIDFacialRecord, ImageLength) == 240);
static_assert(offsetof(RFIDFacialRecord, ImageData) == 244);
static_assert(sizeof(RFIDFacialBDB) == 12);
static_assert(sizeof(RFIDFingerRecord) == 80);
static_assert(offsetof(RFIDFingerRecord, ViewCount) == 60);
static_assert(offsetof(RFIDFingerRecord, ViewLengths) == 64);
static_assert(offsetof(RFIDFingerRecord, ViewData) == 72);
static_assert(sizeof(RFIDFingerBDB) == 132);
static_assert(offsetof(RFIDFingerBDB, RecordCount) == 120);
static_assert(offsetof(RFIDFingerBDB, Records) == 124);
static_assert(sizeof(RFIDMinutia) == 20);
static_assert(sizeof(RFIDRidgeCountItem) == 3);
static_assert(sizeof(RFIDCoreItem) == 6);
static_assert(sizeof(RFIDDeltaItem) == 8);
static_assert(sizeof(RFIDRidgeCountData) == 16);
static_assert(sizeof(RFIDCoreAndDeltaData) == 32);
static_assert(offsetof(RFIDCoreAndDeltaData, DeltaInfo) == 16);
static_assert(offsetof(RFIDCoreAndDeltaData, Deltas) == 24);
static_assert(sizeof(RFIDZonalQualityData) == 16);
static_assert(sizeof(RFIDMinutiaeExtData) == 12);
static_assert(sizeof(RFIDFingerMinutiaeRecord) == 40);
static_assert(offsetof(RFIDFingerMinutiaeRecord, Minutiae) == 20);
static_assert(offsetof(RFIDFingerMinutiaeRecord, ExtDataCount) == 28);
static_assert(offsetof(RFIDFingerMinutiaeRecord, ExtData) == 32);
static_assert(sizeof(RFIDFingerMinutiaeBDB) == 72);
static_assert(offsetof(RFIDFingerMinutiaeBDB, Views) == 64);
static_assert(offsetof(RFIDFingerBDB, PixelDepth) == 84);
static_assert(offsetof(RFIDFingerBDB, ImageCompressionAlgorithm) == 96);
static_assert(offsetof(RFIDFingerBDB, Reserved) == 108);
static_assert(offsetof(RFIDFingerRecord, VertLineLength) == 48);
static_assert(sizeof(RFIDIrisImage) == 60);
static_assert(offsetof(RFIDIrisImage, RotationUncertainty) == 36);
static_assert(offsetof(RFIDIrisImage, ImageLength) == 48);
static_assert(offsetof(RFIDIrisImage, ImageData) == 52);
static_assert(offsetof(RFIDIrisBDB, IntensityDepth) == 72);
static_assert(offsetof(RFIDIrisBDB, ImageTransformation) == 84);
static_assert(offsetof(RFIDIrisImage_v2, DeviceTypeID) == 44);
static_assert(offsetof(RFIDIrisImage_v2, ImageWidth) == 128);
static_assert(offsetof(RFIDIrisImage_v2, IntensityDepth) == 152);
static_assert(offsetof(RFIDIrisImage_v2, IrisCenterMinX) == 200);
static_assert(offsetof(RFIDIrisBDB_v2, RepresentationCount) == 24);
static_assert(offsetof(RFIDQualityBlock, AlgorithmVendorID) == 2);
static_assert(sizeof(RFIDEyeRecord) == 24);
static_assert(offsetof(RFIDEyeRecord, Images) == 16);
static_assert(sizeof(RFIDIrisBDB) == 124);
static_assert(offsetof(RFIDIrisBDB, DeviceUniqueID) == 96);
static_assert(offsetof(RFIDIrisBDB, EyeRecordCount) == 112);
static_assert(offsetof(RFIDIrisBDB, EyeRecords) == 116);
static_assert(sizeof(RFIDQualityBlock) == 6);
static_assert(sizeof(RFIDIrisImage_v2) == 284);
static_assert(offsetof(RFIDIrisImage_v2, DeviceTechID) == 20);
static_assert(offsetof(RFIDIrisImage_v2, QualityBlockCount) == 56);
static_assert(offsetof(RFIDIrisImage_v2, QualityBlocks) == 60);
static_assert(offsetof(RFIDIrisImage_v2, ImageIndex) == 68);
static_assert(offsetof(RFIDIrisImage_v2, IrisDiameterMax) == 260);
static_assert(offsetof(RFIDIrisImage_v2, ImageLength) == 272);
static_assert(sizeof(RFIDIrisBDB_v2) == 36);
static_assert(offsetof(RFIDIrisBDB_v2, Representations) == 28);
static_assert(sizeof(RFIDBiometricTemplate) == 280);
static_assert(offsetof(RFIDBiometricTemplate, CreateDate) == 60);
static_assert(offsetof(RFIDBiometricTemplate, ProductID) == 164);
static_assert(offsetof(RFIDBiometricTemplate, BDBFormatId) == 212);
static_assert(offsetof(RFIDBiometricTemplate, BDB) == 252);
static_assert(offsetof(RFIDBiometricTemplate, ParsedBDB) == 272);

// The parsed-block kind of a BDB type code.
enum class RFIDBdbKind { None, Face, Finger, Minutiae, Iris, Iris2011 };
RFIDBdbKind RFIDBdbKindOf(uint32_t bdbType);

// --- Initial state: every value Type 0, Value 0, Status 1; counts 0,
// pointers null ---
void RFIDFeaturePoint_Init(RFIDFeaturePoint* record);
void RFIDFacialRecord_Init(RFIDFacialRecord* record);
void RFIDIrisImage_v2_Init(RFIDIrisImage_v2* record);

// --- Release: frees what the record owns and zeroes it ---
void RFIDFacialBDB_Release(RFIDFacialBDB* record);
void RFIDFingerBDB_Release(RFIDFingerBDB* record);
void RFIDFingerRecord_Release(RFIDFingerRecord* record);
void RFIDFingerMinutiaeBDB_Release(RFIDFingerMinutiaeBDB* record);
void RFIDMinutiaeExtData_Release(RFIDMinutiaeExtData* record);
void RFIDIrisBDB_Release(RFIDIrisBDB* record);
void RFIDEyeRecord_Release(RFIDEyeRecord* record);
void RFIDIrisBDB_v2_Release(RFIDIrisBDB_v2* record);
// Releases the texts and blocks, the parsed block by its kind (and deletes
// it), and zeroes the 280 bytes.
void RFIDBiometricTemplate_Release(RFIDBiometricTemplate* record);
// Release each non-null item with the array and zero the list.
void RFIDTemplateList_Free(RFIDDataGroupList* list);
void RFIDBinaryList_Free(RFIDDataGroupList* list);

// --- XML: each appends its element to the parent (nothing without one) ---
void RFIDFeaturePoint_WriteXml(const RFIDFeaturePoint* record, const TTavrinXMLNode2& parent);
void RFIDFacialRecord_WriteXml(const RFIDFacialRecord* record, const TTavrinXMLNode2& parent);
void RFIDFingerRecord_WriteXml(const RFIDFingerRecord* record, const TTavrinXMLNode2& parent);
void RFIDFingerBDB_WriteXml(const RFIDFingerBDB* record, const TTavrinXMLNode2& parent);
void RFIDRidgeCountData_WriteXml(const RFIDRidgeCountData* record, const TTavrinXMLNode2& parent);
void RFIDCoreAndDeltaData_WriteXml(const RFIDCoreAndDeltaData* record, const TTavrinXMLNode2& parent);
void RFIDZonalQualityData_WriteXml(const RFIDZonalQualityData* record, const TTavrinXMLNode2& parent);
void RFIDMinutiaeExtData_WriteXml(const RFIDMinutiaeExtData* record, const TTavrinXMLNode2& parent);
void RFIDFingerMinutiaeRecord_WriteXml(const RFIDFingerMinutiaeRecord* record, const TTavrinXMLNode2& parent);
void RFIDFingerMinutiaeBDB_WriteXml(const RFIDFingerMinutiaeBDB* record, const TTavrinXMLNode2& parent);
void RFIDIrisImage_WriteXml(const RFIDIrisImage* record, const TTavrinXMLNode2& parent);
void RFIDEyeRecord_WriteXml(const RFIDEyeRecord* record, const TTavrinXMLNode2& parent);
void RFIDIrisBDB_WriteXml(const RFIDIrisBDB* record, const TTavrinXMLNode2& parent);
void RFIDQualityBlock_WriteXml(const RFIDQualityBlock* record, const TTavrinXMLNode2& parent);
void RFIDIrisImage_v2_WriteXml(const RFIDIrisImage_v2* record, const TTavrinXMLNode2& parent);
void RFIDIrisBDB_v2_WriteXml(const RFIDIrisBDB_v2* record, const TTavrinXMLNode2& parent);
// Appends one "BIT" element.
void RFIDBiometricTemplate_WriteXml(const RFIDBiometricTemplate* record, const TTavrinXMLNode2& parent);
// Into the element made for the file.
void RFIDTemplateList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element);
void RFIDImageList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element);
void RFIDRecordList_WriteXml(const RFIDDataGroupList* list, const TTavrinXMLNode2& element);
