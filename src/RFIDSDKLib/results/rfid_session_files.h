// Records of the chip session tree and their XML: data files, applications,
// security objects and the session record itself.
//
// XML goes through TTavrinXMLNode2: container elements are always appended,
// value elements are set (the first child of that name reused, else
// appended). Every writer does nothing when the parent wraps no element. A
// counted list whose count is set while its array is missing makes the
// walks throw RFIDListOutOfBounds; what was written stays.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/results/rfid_session_records.h"

class TTavrinXMLNode2;
struct TRFIDApplicationId;

// --- Data files ---
// A new cleared file of the type (ReadingStatus and PA_Status
// RFID_Error_NotPerformed, an empty notification list) belonging to the
// application (null for a root file).
TRFIDDataFile* TRFIDDataFile_New(uint32_t type, TRFIDApplication* application);
// Releases what the file owns: identifier, data, notification lists, field
// arrays and the parsed content this library knows (the application
// directory 700 (a code list), the chip properties 703, the signed objects
// 21, 165, 201, 202, 601-604 (a TASN_SignedData), the SecurityInfos of 14,
// 164, 200 (a TASN_SecurityInfos), the DTC identity of DG22 62 (a
// TASN_DTCSecurityInfo holding its SecurityInfos) and EF.CVCA 22, 167 (a
// TRFIDStringListA of CAR names), the DTC DG24 signer info (a
// TASN_DTCSignerInfo), the active-authentication key of DG15 and the
// licence's DG13 (a TASN_SubjectPublicKeyInfo), the biometric and image
// groups (an RFIDDataGroupList of templates or of image records), the
// result records of the other parsed data groups and of the DTC information
// file 704 (RFIDDataGroupRecord_Free)); then the record.
void TRFIDDataFile_Free(TRFIDDataFile* file);
// Releases the parsed content as TRFIDDataFile_Free does and leaves
// ParsedData null.
void TRFIDDataFile_ReleaseParsed(TRFIDDataFile* file);
void TRFIDDataFile_WriteXml(const TRFIDDataFile* file, const TTavrinXMLNode2& parent);

// --- Applications ---
// Fills a new record: all zero, a new empty file list, a copy of the
// identifier, and the type of the application table's entry with these
// identifier bytes (0 when none). Returns the record.
TRFIDApplication* TRFIDApplication_Create(TRFIDApplication* application, const TRFIDApplicationId* aid);
// Appends the file (created when the application has no list yet).
void TRFIDApplication_AddFile(TRFIDApplication* application, TRFIDDataFile* file);
// Releases the blocks and every file with the list; the record stays (zeroed).
void TRFIDApplication_Release(TRFIDApplication* application);
void TRFIDApplication_WriteXml(const TRFIDApplication* application, const TTavrinXMLNode2& parent);

// --- Security objects ---
// Fills the record from the data file just read (its parsed content, see
// TRFIDDataFile_Free) and returns it.
TRFIDSecurityObject* TRFIDSecurityObject_Create(TRFIDSecurityObject* object, TRFIDDataFile* file);
// Releases what the record owns (signer infos with their descriptions,
// notifications, object type); the record stays (zeroed).
void TRFIDSecurityObject_Free(TRFIDSecurityObject* object);
void TRFIDSecurityObject_WriteXml(const TRFIDSecurityObject* object, const TTavrinXMLNode2& parent);

// --- Session ---
// Access keys and PINs are secrets: the old bytes are wiped before they are freed or replaced. Set stores a copy of
// the bytes followed by one zero byte that Length does not count; no bytes
// leave the key empty. Type words are not touched.
void TRFIDAccessKey_Set(TRFIDAccessKey* key, const uint8_t* bytes, uint32_t length);
void TRFIDAccessKey_Wipe(TRFIDAccessKey* key);
// Frees the four record lists with every record they hold and leaves the
// list pointers null (TRFID_Session_Access::Clear and Init use it).
void TRFID_Session_Access_FreeLists(TRFID_Session_Access* session);
// Writes the session under `root`; with `writeHeader` the five header
// elements come first. The session key and eSign PIN values are never
// written.
void TRFID_Session_Access_WriteXml(const TRFID_Session_Access* session, const TTavrinXMLNode2& root, bool writeHeader);

// The data-file types of signed objects whose parsed content is a
// TASN_SignedData.
bool RFIDIsSignedObjectFileType(uint32_t type);
