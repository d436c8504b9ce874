// The session data block: a whole chip-reading session as one contiguous
// block ("RFID 6.6" header, then the session record and everything it
// points to, depth first, every pointer set to its data's place in the
// block). Four walks share one order: size, pack, validate and relink.
//
// A block loaded without re-reading is used in place: its records point
// into the host's buffer, which must stay unchanged (and must not be freed
// record by record) while the results are in use. The walks read and write
// the block at any address; the session record handed back is used as a
// record, so the host keeps the buffer 8-byte aligned.
//
// Safety of loaded blocks: validation counts with one unsigned 64-bit
// remaining length, computes count x size in 64 bits, finds the terminating
// zero of texts inside the block, refuses counts that index fixed arrays
// beyond their size, and relinking is done only after a full validation.
// Certificate, revocation-list and issuer chains end at a depth limit; a
// session whose chain is deeper (or cyclic) cannot be saved. Access keys are
// never saved. A format-3.0 block loads without the signer infos of its
// security objects (their layout is unknown to the result writers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/results/rfid_session_records.h"

inline constexpr uint32_t RFID_Error_Session_IncorrectData = 0x83000060u;
inline constexpr char kRFIDSessionBlockHeader[] = "RFID 6.6";
inline constexpr size_t kRFIDSessionBlockHeaderSize = 8;
// Certificate and revocation-list links followed from one signer info.
inline constexpr uint32_t kRFIDSessionChainDepthLimit = 64;

// Which signer-info layout the walks use for security objects: extended
// (RFIDSignerInfoEx) or that of format-3.0 blocks (TRFIDSignerInfo). Saving
// sets it to extended; loading sets it from the block's SDKVersion.
enum class RFIDSignerInfoLayout { Extended, Format30 };
RFIDSignerInfoLayout RFIDSession_SignerInfoLayout();
void RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout layout);
// From an SDKVersion word (major in the high 16 bits): 3.0 gives format 3.0,
// 3.x or above 3 extended, below 3 leaves the setting.
void RFIDSession_SetSignerInfoLayoutFromVersion(uint32_t sdkVersion);


// Body bytes (without the header); 0 when the session cannot be packed (a
// chain deeper than the limit, or a body past 4 GB).
uint32_t RFIDSession_GetPackedSize(const TRFID_Session_Access* session);
// Writes the body at the cursor and advances it; nothing for a null cursor.
void RFIDSession_Pack(const TRFID_Session_Access* session, uint8_t** cursor);
// True when the body at the cursor lies within `remaining` bytes; reads only
// counts, lengths and null tests from the block.
bool RFIDSession_ValidatePacked(const uint8_t* cursor, uint64_t remaining);
// Sets every non-null pointer of a validated body to its data's place.
void RFIDSession_Relink(uint8_t* cursor);
// A working copy of a relinked body (read at any address) in which every
// record and part starts at an 8-byte boundary, so that the records can be
// used in place: the bytes to allocate (8-byte aligned, 0 when the session
// cannot be walked), and the copy written there. Unlike a save, the copy
// keeps the access keys' bytes.
uint64_t RFIDSession_AlignedSize(const TRFID_Session_Access* session);
bool RFIDSession_PackAligned(const TRFID_Session_Access* session, uint8_t* out);

// Pack walks of two parts of the block on their own: the text fields of a
// chip file (12-byte head, the 324-byte fields, then per field its string
// results, value, name with its zero and symbols) and the certificate of a
// format-3.0 signer info (152 bytes, its seven blocks, its notification
// list). Nothing for a null cursor.
struct TDocVisualExtendedInfo;
void RFIDTextFieldList_Pack(const TDocVisualExtendedInfo* list, uint8_t** cursor);
void TRFIDSignerCertificate_Pack(const TRFIDSignerCertificate* certificate, uint8_t** cursor);

// The save command: with a buffer of at least Size bytes writes header and
// body; always sets Size to the body size + 8. Sets the layout to extended.
struct RFIDSessionOutput {
  uint8_t* Buffer;
  uint32_t Size;
};
uint32_t RFIDSession_SaveData(RFIDSessionOutput* output, const TRFID_Session_Access* session);
// The load command up to the session record in the host's buffer (header
// check, layout setting, validation, relink). `*session` receives the
// record; nothing is relinked unless the whole block validated.
struct RFIDSessionInput {
  uint8_t* Data;
  uint32_t Length;
};
uint32_t RFIDSession_LoadBlock(RFIDSessionInput* input, TRFID_Session_Access** session);
