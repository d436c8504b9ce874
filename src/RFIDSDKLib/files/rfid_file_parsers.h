// The chip file library: the table of known chip files, the parsed records
// of the common and data-group files, and the helpers the parsers share.
//
// Parsers never throw on chip content: every mismatch becomes a code in the
// file's lists or the status of its DER record, and what was parsed stays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/files/rfid_files_install.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/records/visual_field_records.h"

struct ASN_DER_Node;

// Parse errors and findings of the chip files.
inline constexpr uint32_t kErrAsnIncorrectData = 0x80000001u;       // errLDS_ASN_IncorrectData
inline constexpr uint32_t kErrAsnUnexpectedData = 0x80000003u;      // errLDS_ASN_Contents_UnexpectedData
inline constexpr uint32_t kErrDGWrongTag = 0x80000070u;             // errLDS_DG_WrongTag
inline constexpr uint32_t kErrDGUnexpectedData = 0x80000071u;       // errLDS_DG_Contents_UnexpectedData

// The table of the 85 known chip files of the applications (the chip
// vocabulary's file descriptors: name, data-file type, expected root tag
// and, as ReadClass, the child-count rule: 0 not checked, n > 0 exactly n,
// n < 0 between 1 and -n).
struct ChipFileRows {
  const TRFIDFileDescriptor* rows;
  uint32_t count;
};
ChipFileRows ChipFileTable();
// The row of the application type and file type, else the first row of the
// file type alone; null when none.
const TRFIDFileDescriptor* ChipFileTable_Find(uint32_t applicationType, uint32_t fileType);

int32_t RFIDFiles_ParseDataFile(TRFIDDataFile* file, const uint8_t* bytes, size_t length, uint32_t flags);

// Named amendments of the reading options that the parsers consult
// ("AllowCOMSODInDGPM", "MrzStrictCheck"). The reading options set the list
// when they are loaded; the parsers only read it.
void RFIDFiles_SetAmendments(const std::vector<std::string>& names);
bool RFIDFiles_HasAmendment(const char* name);

// Tag bytes (one to four) read big-endian; 0 for a node without or with
// more than four tag bytes.
uint32_t RFIDFiles_TagOf(const ASN_DER_Node* node);

// Appends a code to the file's Notifications / ParsingNotifications
// (created when missing); duplicates are kept unless `unique`, in which case
// a code already present is not added again.
void RFIDFiles_AddError(TRFIDDataFile* file, uint32_t code, bool unique);
void RFIDFiles_AddFinding(TRFIDDataFile* file, uint32_t code, bool unique);
bool RFIDFiles_HasCode(const RFIDList* list, uint32_t code);

// The base of the working records of the group parsers (MRZ, COM, raw and
// text groups). A parse fills one, takes its text fields from it and ends by
// turning it into the result record the file keeps as its parsed content
// (rfid_group_results.h); the working record never outlives the parse.
struct TRFIDParsedGroup {
  virtual ~TRFIDParsedGroup() = default;
};

// A text value of a parsed group: field type, flag, format and value.
struct TRFIDTextItem {
  uint32_t fieldType = 0;
  uint32_t flag = 1;
  std::string format;
  std::string value;  // the bytes, without the terminating zero
  bool present = false;

  void Set(uint32_t type, const char* formatText, const uint8_t* bytes, size_t length);
};

// The MRZ of DG1.
struct TRFIDMrzRecord : TRFIDParsedGroup {
  uint8_t tag = 0;
  uint8_t format = 0;  // 0 ID-1, 1 ID-2, 2 ID-3
  TRFIDTextItem documentType, issuingState, holder, documentNumber;
  char documentNumberCheck = 0;
  TRFIDTextItem nationality, dateOfBirth;
  char dateOfBirthCheck = 0;
  TRFIDTextItem sex, dateOfExpiry;
  char dateOfExpiryCheck = 0;
  TRFIDTextItem optionalData;
  char optionalDataCheck = 0;
  char compositeCheck = 0;
};
// Cuts the MRZ of the group into the record: 1, 0x80000003 (not exactly one
// element) or 0x80000071 (not 0x5F1F or a length other than 90, 72, 88).
int32_t RFIDMrzRecord_Parse(const ASN_DER_Node* root, TRFIDMrzRecord& record);

// EF.COM.
struct TRFIDComRecord : TRFIDParsedGroup {
  char ldsVersion[4] = {};
  char unicodeVersion[6] = {};
  uint8_t tagCount = 0;
  uint8_t tags[20] = {};
};

// A group kept as its bytes (DG13, eID DG13-DG16, eDL DG11) and the eID
// community identifier (DG18).
struct TRFIDRawGroup : TRFIDParsedGroup {
  uint8_t tag = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};

// Text fields of a file: appends a zero-filled field and returns it.
TDocVisualExtendedField* RFIDFiles_AppendTextField(TRFIDDataFile* file);
// The text-field records made from the text items, in order: a field per
// item that holds a value, with the field type, its name and the value.
void RFIDFiles_AddTextItems(TRFIDDataFile* file, const std::vector<const TRFIDTextItem*>& items, int32_t inComparison);
// The identifier text of a field type, "<неизвестно>" when it has none.
std::string RFIDFiles_FieldTypeName(uint32_t fieldType);
