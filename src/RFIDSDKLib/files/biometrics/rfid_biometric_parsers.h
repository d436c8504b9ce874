// The biometric data groups of a chip (face, finger and iris groups of a
// travel document and of a driving licence): the biometric information
// template group reader, the binary record parsers (face, finger image,
// finger minutiae and iris image records) and the tagged data-block parsers
// (face, finger and iris image data blocks), with the look-ups and common
// block checks they share.
//
// The parsers fill the result records of rfid_biometrics.h and hang them
// from the template's ParsedBDB; findings go to the notification list of
// the file's parsed DER record, duplicates kept. No parser throws.
#pragma once

#include <cstdint>
#include <vector>

#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "dochelpers/der/der_buffer.h"
#include "dochelpers/der/der_object.h"

// Record kinds of a template's data block (BDB.Type).
enum : uint32_t {
  kBdbKindNone = 0,
  kBdbKindFingerImage = 7,
  kBdbKindFace = 8,
  kBdbKindIris = 9,
  kBdbKindFingerBlock = 40,
  kBdbKindFaceBlock = 42,
  kBdbKindIrisBlock = 44,
  kBdbKindMinutiae = 513,
  kBdbKindIris2011 = 4096,
};

// Findings of the biometric groups used across the parsers.
inline constexpr uint32_t kNtfBioImageMissing = 0x90080000u;        // ntfLDS_Biometrics_BDB_Image_Missing
inline constexpr uint32_t kNtfBioFormatIdIncorrect = 0x90090000u;   // ntfLDS_Biometrics_BDB_FormatID_Incorrect
inline constexpr uint32_t kNtfBioVersionIncorrect = 0x900A0000u;    // ntfLDS_Biometrics_BDB_Version_Incorrect
inline constexpr uint32_t kNtfBioDataLengthIncorrect = 0x900B0000u; // ntfLDS_Biometrics_BDB_DataLength_Incorrect
inline constexpr uint32_t kNtfBioDataIncorrect = 0x900C0000u;       // ntfLDS_Biometrics_BDB_Data_Incorrect
inline constexpr uint32_t kNtfBioRBIncorrect = 0x92050007u;         // ntfLDS_Biometrics_BDB_RB_Incorrect

// The group record of DG2-DG4 and licence DG6-DG8 is the result record
// RFIDDataGroupList: Type holds the group tag, ItemCount the number of
// templates made and Items one RFIDBiometricTemplate each (the array is sized
// by the templates made, at most 255, not by the declared count); it is
// released with RFIDTemplateList_Free.

// --- Look-ups ---

// The first direct child with the tag number; raises ASN_DER_ShapeError
// (the element-missing failure) when there is none.
const ASN_DER_Object& FindChildByTagNumber(const ASN_DER_Object& object, uint8_t number);
// The same without the failure: null when absent.
const ASN_DER_Object* FindChildOrNull(const ASN_DER_Object& object, uint8_t number);
// 0..87 → feature-point code (major << 4 | minor); 0 otherwise.
uint8_t FacePointCodeFromIndex(uint32_t index);
bool IsSupportedFingerPosition(int32_t code);
bool IsSupportedAnnotationReason(int32_t code);
// 1-4 value bytes big-endian into the item with the field type; other
// lengths leave the item untouched.
void BHT_ReadIntItem(const ASN_DER_Node* element, uint32_t fieldType, RFIDIntegerData* item);

// Small readers of the object tree. The tag number of an object: 255 for
// universal and multi-byte tags.
uint8_t BioTagNumber(const ASN_DER_Object& object);
int32_t BioIntValue(const ASN_DER_Object& object);  // signed 32-bit, as GetIntValue reads it
bool BioIsConstructed(const ASN_DER_Object& object);
bool BioIsSequence(const ASN_DER_Object& object);
// Coded element of the common blocks: first child [1] whose first child is
// [0]; false when the shape differs.
bool BioCodedValue(const ASN_DER_Object& object, uint8_t& code);
// Code element of the finger and iris blocks: first child [0], or [1] with a
// first child [0]; false when the shape differs.
bool BioCodeElement(const ASN_DER_Object& object, uint8_t& code);

// Chip-log lines: the current indentation followed by the formatted text,
// optionally with a data block; nothing while the chip log is off.
void BioLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BioLogData(const uint8_t* data, int32_t length, const char* format, ...) __attribute__((format(printf, 3, 4)));

// --- Common block checks (local findings 0x9205F000..F015) ---
void CheckRegistryIdBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings);
void CheckScoreOrErrorBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings);
void CheckDateTimeBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings);
void CheckAngleBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings);
// Appends final PAD notification codes.
void CheckPadBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings);
// Appends each finding translated as code - `from` + `to` when it lies in
// [from, from + count); findings outside the range are dropped.
void BioTranslate(ASN_DER_Buffer* record, const std::vector<uint32_t>& findings, uint32_t from, uint32_t count,
                  uint32_t to);

// Capture device and quality blocks shared by the finger and iris blocks.
void BioCaptureDevice(const ASN_DER_Object& dev, RFIDIntegerData& deviceId, ASN_DER_Buffer* rec, bool finger);
void BioQualityList(const ASN_DER_Object& list, ASN_DER_Buffer* rec);

// --- Group reader ---
int32_t ParseBiometricGroup(ASN_DER_Buffer* record, RFIDDataGroupList* group);
int32_t ParseBinaryDataBlock(RFIDBiometricTemplate* tmpl, ASN_DER_Buffer* record, const ASN_DER_Node* block);
void ParseDerDataBlock(RFIDBiometricTemplate* tmpl, ASN_DER_Buffer* record, const ASN_DER_Node* block);

// --- Record parsers ---
int32_t ParseFaceRecord19794(RFIDBiometricTemplate* tmpl, const ASN_DER_Node* block, ASN_DER_Buffer* record);
void DumpFaceRecord(const RFIDBiometricTemplate* tmpl);
void ParseFaceDataBlock39794(RFIDBiometricTemplate* tmpl, const ASN_DER_Object& block, ASN_DER_Buffer* record);
void ParseFingerImageDataBlock(RFIDBiometricTemplate* tmpl, const ASN_DER_Object& block, ASN_DER_Buffer* record);
int32_t ParseFingerImageRecord(RFIDBiometricTemplate* tmpl, ASN_DER_Buffer* record, const ASN_DER_Node* block);
int32_t ParseFingerMinutiaeRecord19794(RFIDBiometricTemplate* tmpl, const ASN_DER_Node* block,
                                       ASN_DER_Buffer* record);
void ParseIrisImageDataBlock(RFIDBiometricTemplate* tmpl, const ASN_DER_Object& block, ASN_DER_Buffer* record);
int32_t ParseIrisImageRecord(RFIDBiometricTemplate* tmpl, ASN_DER_Buffer* record, const ASN_DER_Node* block);
