// The text data groups of the ePassport (DG11, DG12, DG16), eID (DG1-DG21)
// and eDL (DG1-DG3) applications as group records of text items, and their
// conversion into text-field records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "dochelpers/der/der_buffer.h"

// Every text group record starts with its kind: the last byte of the data
// group's root tag.
struct TRFIDTextGroup : TRFIDParsedGroup {
  uint8_t kind = 0;
};

struct TRFIDDG11Record : TRFIDTextGroup {
  TRFIDTextItem fullName;
  std::vector<TRFIDTextItem> otherNames;  // at most 16
  TRFIDTextItem personalNumber, dateOfBirth, placeOfBirth, address, telephone, profession, title, summary,
      otherTDNumbers, custody;
  std::vector<uint8_t> proofOfCitizenship;
};

struct TRFIDDG12Record : TRFIDTextGroup {
  TRFIDTextItem authority, dateOfIssue;
  std::vector<TRFIDTextItem> otherPersons;  // at most 16
  TRFIDTextItem observations, tax, personalisationTime, personalisationSN;
  std::vector<uint8_t> front, rear;
};

struct TRFIDPersonToNotify {
  TRFIDTextItem dateOfRecord, name, telephone, address;
};
struct TRFIDDG16Record : TRFIDTextGroup {
  uint8_t count = 0;
  std::vector<TRFIDPersonToNotify> persons;
};

// eID DG1-DG8, DG10, DG11: one value.
struct TRFIDEIDTextRecord : TRFIDTextGroup {
  TRFIDTextItem item;
};

// eID DG9 and DG17: 0 structured, 1 free text, 2 no place information.
struct TRFIDEIDPlaceRecord : TRFIDTextGroup {
  uint8_t placeKind = 0;
  TRFIDTextItem street, city, state, country, zipcode, freeText;
};

// eID DG19 and DG20: 0 text, 1 compressed bytes.
struct TRFIDEIDPermitRecord : TRFIDTextGroup {
  uint8_t permitKind = 0;
  TRFIDTextItem text;
  std::vector<uint8_t> compressed;
};

// eID DG12 and DG21.
struct TRFIDEIDOptionalEntry {
  std::string oid;
  std::vector<uint8_t> data;  // the whole encoding of the optional element
};
struct TRFIDEIDOptionalRecord : TRFIDTextGroup {
  uint8_t count = 0;
  std::vector<TRFIDEIDOptionalEntry> entries;
};

struct TRFIDDLCategory {
  uint32_t fieldType = 331;
  uint32_t flag = 1;
  std::string text;  // Length counts the terminating zero: text.size() + 1
};
struct TRFIDDLDG1Record : TRFIDTextGroup {
  TRFIDTextItem typeApproval, surname, givenNames, dateOfBirth, placeOfBirth, nationality, sex, issuingCountry,
      dateOfIssue, dateOfExpiry, authority, referenceNumber, documentNumber, address;
  uint8_t categoryCount = 0;
  std::vector<TRFIDDLCategory> categories;
};
struct TRFIDDLDG2Record : TRFIDTextGroup {
  TRFIDTextItem sex, height, weight, eyes, hair, placeOfBirth, address;
};
struct TRFIDDLDG3Record : TRFIDTextGroup {
  TRFIDTextItem administrativeNumber, documentDiscriminator, dataDiscriminator, issuerId;
};

// Group parses over the file's parsed root: 1 or 0x80000071.
int32_t RFIDParseDG11(const ASN_DER_Node* root, TRFIDDG11Record& record);
int32_t RFIDParseDG12(const ASN_DER_Node* root, TRFIDDG12Record& record);
int32_t RFIDParseDG16(const ASN_DER_Node* root, TRFIDDG16Record& record);
int32_t RFIDParseEIDText(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDTextRecord& record);
int32_t RFIDParseEIDPlace(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDPlaceRecord& record);
int32_t RFIDParseEIDPermit(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDPermitRecord& record);
int32_t RFIDParseEIDOptional(const ASN_DER_Node* root, TRFIDEIDOptionalRecord& record);
int32_t RFIDParseDLDG1(const ASN_DER_Node* root, TRFIDDLDG1Record& record);
int32_t RFIDParseDLDG2(const ASN_DER_Node* root, TRFIDDLDG2Record& record);
int32_t RFIDParseDLDG3(const ASN_DER_Node* root, TRFIDDLDG3Record& record);

// A counted array of text-field records that owns their values and masks.
struct TRFIDTextFieldArray {
  uint32_t count = 0;
  TDocVisualExtendedField* fields = nullptr;
};
void RFIDTextFieldArray_Free(TRFIDTextFieldArray& array);

// The text-field records of a group record in the fixed order of its kind;
// false, with no array, for a record of another kind. The ePassport groups
// always give the listed number of records (empty ones included), the eID
// and eDL groups only those with a value. `Buf_Length` of a text item is its
// length before trailing fillers are removed, plus 2.
bool TextFieldsFromPassportGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out);
bool TextFieldsFromEIDGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out);
bool TextFieldsFromDLGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out);

// Moves every record of the array that has a value into the file's text
// fields with OriginDG the file's type and the comparison flag; frees the
// array.
void RFIDFiles_TakeTextFields(TRFIDDataFile* file, TRFIDTextFieldArray& array, int32_t inComparison);

// The parse of the other text groups by the file's type (DG16, eID DG9,
// DG12, DG17, DG19-DG21, eDL DG1-DG3) with their text fields; null for
// other types.
void* RFIDFiles_ParseTextGroup(TRFIDDataFile* file, ASN_DER_Buffer* buffer);
