// The result records of the parsed groups: every parse of EF.COM, DG1, the
// raw groups and the text groups ends by turning its working record into the
// result record that the file keeps as its parsed content (and that the
// session block, the XML and the JSON writers read by file type).
//
// Each converter makes a new record (new) owning new[] copies of every text
// and byte value; the file's release frees it with the results' own release
// functions (TRFIDDataFile_ReleaseParsed).
//
// A text item becomes an RFIDStringData with Type the field type, Status the
// item's flag, Format its format text, Length its byte count (no terminator
// counted) and Data a copy of the bytes followed by a zero byte; an item
// without a value has Length 0 and no Data.
#pragma once

#include "RFIDSDKLib/files/rfid_text_groups.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"

void RFIDTextItem_ToStringData(const TRFIDTextItem& item, RFIDStringData& out);

// DG1 (type 1).
RFIDMrzData* RFIDMrzRecord_ToResult(const TRFIDMrzRecord& record);
// EF.COM (types 23, 150): Sizes and Times stay zero.
RFIDComData* RFIDComRecord_ToResult(const TRFIDComRecord& record);
// Groups held as one block and the community identifier (types 13,
// 113-116, 118, 161).
RFIDDataGroupContents* RFIDRawGroup_ToResult(const TRFIDRawGroup& record);
// ePassport DG11, DG12 (at most 16 names and persons) and DG16 (a list of
// the persons parsed).
RFIDPersonalDetails* RFIDDG11Record_ToResult(const TRFIDDG11Record& record);
RFIDDocumentDetails* RFIDDG12Record_ToResult(const TRFIDDG12Record& record);
RFIDDataGroupList* RFIDDG16Record_ToResult(const TRFIDDG16Record& record);
// eID groups: single values, places (the free text of kind 1 is
// FreetextPlace, of kind 2 NoPlaceInfo), residence permits and optional
// data (one RFIDOptionalDataItem per entry: the OID text and the encoded
// element).
RFIDDataGroupText* RFIDEIDTextRecord_ToResult(const TRFIDEIDTextRecord& record);
RFIDPlaceData* RFIDEIDPlaceRecord_ToResult(const TRFIDEIDPlaceRecord& record);
RFIDResidencePermitData* RFIDEIDPermitRecord_ToResult(const TRFIDEIDPermitRecord& record);
RFIDDataGroupList* RFIDEIDOptionalRecord_ToResult(const TRFIDEIDOptionalRecord& record);
// eDL DG1 (the vehicle categories as VRC records: field type, flag, the
// text with its terminating zero counted), DG2 and DG3.
RFIDeDLDemographicData* RFIDDLDG1Record_ToResult(const TRFIDDLDG1Record& record);
RFIDeDLPersonalData* RFIDDLDG2Record_ToResult(const TRFIDDLDG2Record& record);
RFIDeDLIssuerData* RFIDDLDG3Record_ToResult(const TRFIDDLDG3Record& record);
