// Result records of the eID application groups (single texts, places,
// optional data, residence permit), of the first three driving-licence
// groups and of the DTC information file; their XML and release.
//
// Text and byte blocks are new[]; optional-data items and VRC records are
// single records (new) held through new[] pointer arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"

class TTavrinXMLNode2;

#pragma pack(push, 4)
// Types 101-108, 110, 111.
struct RFIDDataGroupText {
  uint8_t Type;
  uint8_t Reserved[3];
  RFIDStringData Contents;
};

// Types 109, 117. PlaceKind: 0 structured, 1 free text, 2 no information.
struct RFIDPlaceData {
  uint8_t Type;
  uint8_t Reserved[3];
  int32_t PlaceKind;
  RFIDStringData Street;
  RFIDStringData City;
  RFIDStringData State;
  RFIDStringData Country;
  RFIDStringData ZipCode;
  RFIDStringData FreetextPlace;
  RFIDStringData NoPlaceInfo;
};

// An item of the optional-data groups (types 112, 121), held in an
// RFIDDataGroupList.
struct RFIDOptionalDataItem {
  RFIDStringData TypeID;
  RFIDBinaryData Data;
};

// Types 119, 120. Kind: 0 uncompressed text, 1 compressed bytes.
struct RFIDResidencePermitData {
  uint8_t Type;
  uint8_t Reserved[3];
  int32_t Kind;
  RFIDStringData Uncompressed;
  RFIDBinaryData Compressed;
};

// Driving-licence group 1 (type 151).
struct RFIDeDLDemographicData {
  uint8_t Type;
  uint8_t Reserved1[3];
  RFIDStringData TypeApprovalNumber;
  RFIDStringData Surname;
  RFIDStringData GivenNames;
  RFIDStringData DateOfBirth;
  RFIDStringData PlaceOfBirth;
  RFIDStringData Nationality;
  RFIDStringData Gender;
  RFIDStringData IssuingCountry;
  RFIDStringData DateOfIssue;
  RFIDStringData DateOfExpiry;
  RFIDStringData IssuingAuthority;
  RFIDStringData AdminNumber;
  RFIDStringData DocumentNumber;
  RFIDStringData Address;
  uint8_t VRCCount;
  uint8_t Reserved2[3];
  RFIDBinaryData** VRCRecords;
};

// Driving-licence group 2 (type 152).
struct RFIDeDLPersonalData {
  uint8_t Type;
  uint8_t Reserved[3];
  RFIDStringData Gender;
  RFIDStringData Height;
  RFIDStringData Weight;
  RFIDStringData EyeColor;
  RFIDStringData HairColor;
  RFIDStringData PlaceOfBirth;
  RFIDStringData PlaceOfResidence;
};

// Driving-licence group 3 (type 153).
struct RFIDeDLIssuerData {
  uint8_t Type;
  uint8_t Reserved[3];
  RFIDStringData AdministrativeNumber;
  RFIDStringData DocumentDiscriminator;
  RFIDStringData DataDiscriminator;
  RFIDStringData ISO_ID_Number;
};

// The DTC information file (type 704).
struct RFIDDTCInfo {
  int32_t Version;
  RFIDStringData Identifier;
  RFIDStringData DateOfExpiry;
};
#pragma pack(pop)

static_assert(sizeof(RFIDDataGroupText) == 56);
static_assert(sizeof(RFIDPlaceData) == 372);
static_assert(offsetof(RFIDPlaceData, Street) == 8);
static_assert(offsetof(RFIDPlaceData, NoPlaceInfo) == 320);
static_assert(sizeof(RFIDOptionalDataItem) == 72);
static_assert(sizeof(RFIDResidencePermitData) == 80);
static_assert(offsetof(RFIDResidencePermitData, Compressed) == 60);
static_assert(sizeof(RFIDeDLDemographicData) == 744);
static_assert(offsetof(RFIDeDLDemographicData, Address) == 4 + 52 * 13);
static_assert(offsetof(RFIDeDLDemographicData, VRCCount) == 732);
static_assert(offsetof(RFIDeDLDemographicData, VRCRecords) == 736);
static_assert(sizeof(RFIDeDLPersonalData) == 368);
static_assert(sizeof(RFIDeDLIssuerData) == 212);
static_assert(sizeof(RFIDDTCInfo) == 108);
static_assert(offsetof(RFIDDTCInfo, DateOfExpiry) == 56);

// --- XML into the group's element ---
void RFIDDataGroupText_WriteXml(const RFIDDataGroupText* record, const TTavrinXMLNode2& element);
void RFIDPlaceData_WriteXml(const RFIDPlaceData* record, const TTavrinXMLNode2& element);
void RFIDOptionalDataList_WriteXml(const RFIDDataGroupList* record, const TTavrinXMLNode2& element);
void RFIDResidencePermitData_WriteXml(const RFIDResidencePermitData* record, const TTavrinXMLNode2& element);
void RFIDeDLDemographicData_WriteXml(const RFIDeDLDemographicData* record, const TTavrinXMLNode2& element);
void RFIDeDLPersonalData_WriteXml(const RFIDeDLPersonalData* record, const TTavrinXMLNode2& element);
void RFIDeDLIssuerData_WriteXml(const RFIDeDLIssuerData* record, const TTavrinXMLNode2& element);
void RFIDDTCInfo_WriteXml(const RFIDDTCInfo* record, const TTavrinXMLNode2& element);

// --- Release: frees what the record owns and zeroes it ---
void RFIDDataGroupText_Release(RFIDDataGroupText* record);
void RFIDPlaceData_Release(RFIDPlaceData* record);
void RFIDResidencePermitData_Release(RFIDResidencePermitData* record);
void RFIDOptionalDataList_Release(RFIDDataGroupList* record);
void RFIDeDLDemographicData_Release(RFIDeDLDemographicData* record);
void RFIDeDLPersonalData_Release(RFIDeDLPersonalData* record);
void RFIDeDLIssuerData_Release(RFIDeDLIssuerData* record);
void RFIDDTCInfo_Release(RFIDDTCInfo* record);

// The result record of a parsed data group held by a data file of the type
// (1, 11, 12, 13, 16, 23, 101-121, 150-153, 161, 704): releases what it owns
// with the release of its kind, then the record (delete). False, with
// nothing released, for a type whose parsed content is no such record.
bool RFIDDataGroupRecord_Free(uint32_t fileType, void* record);
