// The follow-ups of the digital travel credential's groups once read: the
// session's DTC information file filled from DG17 and DG22, and the chip
// files DG17 carries read into the DTC and the ePassport applications.
#pragma once

class TRFIDThread;
struct TRFID_Session_Access;
struct TRFIDDataFile;

// DG17 (its version number) or DG22 (the DTC identifier and its date of
// expiry, UTF-8) into the root DTC information file (type 704), made when
// the session has none. Other files, or files without parsed content,
// change nothing.
void RFIDFillDtcInfo(TRFID_Session_Access& record, const TRFIDDataFile* file);

// Every ePassport file DG17 carries (EF.SOD and DG1-DG16, by the tag number
// of its entry; other entries are skipped) is read from DG17's bytes into
// the current application, then into the session's ePassport application
// (made from the ePassport AID when there is none), which is current for
// that read only.
void RFIDReadDtcEmbeddedFiles(TRFIDThread& session, TRFID_Session_Access& record, const TRFIDDataFile* dg17);
