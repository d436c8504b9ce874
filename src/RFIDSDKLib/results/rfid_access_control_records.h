// The session's access-control results: one TRFIDAccessControlInfo per
// procedure type, its security-info references (what the chip's
// SecurityInfos and EF.CVCA offer for the procedure), the options shown to
// the host, and their XML.
//
// What an option holds, by the procedure type of its record:
//   PACE (2)       Version; Data1 standardized domain-parameter text; Data2 protocol OID
//   CA (3)         Version; Data1 protocol OID; Data2 key algorithm OID; Extra chip-individual flag
//   TA (4)         Version; Data1 protocol OID; Data2 CAR text
//   AA (5)         Data1 signature algorithm OID; Data2 public-key algorithm OID
//   RI (6)         Version; Data2 protocol OID
//   card info (10) Data1 URL text; Data2 file identifier; Extra short file identifier, -1 when none
//   DTC info (11)  Version virtual-component presence; Data1 data-transfer interface type;
//                  Data2 security-assurance-level indicator; Extra user-consent info
// Texts are zero-terminated with the zero counted in Length; OIDs are
// dotted texts of the process-wide OID pool. Integers of the chip are read
// from the last four bytes of their value at most.
#pragma once

#include <cstdint>
#include <string>

#include "RFIDSDKLib/results/rfid_session_records.h"

struct TASN_SubjectPublicKeyInfo;

class TTavrinXMLNode2;
struct TASN_SecurityInfos;
struct TASN_PACEInfo;
struct TASN_PACEDomainParameterInfo;
struct TASN_ChipAuthenticationInfo;
struct TASN_ChipAuthenticationPublicKeyInfo;
struct TASN_ChipAuthenticationDomainParameterInfo;
struct TASN_TerminalAuthenticationInfo;
struct TASN_RestrictedIdentificationInfo;
struct TASN_CardInfoLocator;
struct TASN_DTC_CapabilitiesInfo;
struct ASN_DER_Value;

// Access-control procedure types.
enum : uint32_t {
  acptBAC = 1,
  acptPACE = 2,
  acptCA = 3,
  acptTA = 4,
  acptAA = 5,
  acptRI = 6,
  acptCardInfo = 10,
  acptDTCInfo = 11,
};

// One way of running a procedure: points into the parsed SecurityInfos (not
// owned); a TA reference owns its CAR text.
struct TRFIDSecurityInfoRef {
  const TASN_PACEInfo* PACEInfo = nullptr;
  const TASN_PACEDomainParameterInfo* PACEDomainParameters = nullptr;
  const TASN_ChipAuthenticationInfo* CAInfo = nullptr;
  const TASN_ChipAuthenticationPublicKeyInfo* CAPublicKey = nullptr;
  const TASN_ChipAuthenticationDomainParameterInfo* CADomainParameters = nullptr;
  uint8_t ChipIndividual = 0;
  const TASN_TerminalAuthenticationInfo* TAInfo = nullptr;
  char* CAR = nullptr;  // zero-terminated copy
  uint32_t CARLength = 0;
  const TASN_RestrictedIdentificationInfo* RIInfo = nullptr;
  const TASN_CardInfoLocator* CardInfo = nullptr;
  const TASN_DTC_CapabilitiesInfo* DTCInfo = nullptr;
};

// The name of a standardized PACE domain-parameter identifier (0-18); empty
// for identifiers without one.
std::u16string RFIDStandardDomainParameterName(uint32_t id);

// Clears the record, sets the type, status RFID_Error_NotAvailable, active
// option 0, and new empty notification, option and reference lists.
void TRFIDAccessControlInfo_Init(TRFIDAccessControlInfo* info, uint32_t type);
// Clears the new record (no procedure, no references) with new empty
// notification and option lists; with a source copies type, status, codes,
// active option, every option (own copies of the values) and both data
// blocks. The copy owns all it holds.
void TRFIDAccessControlInfo_Copy(TRFIDAccessControlInfo* info, const TRFIDAccessControlInfo* source);
// Frees notifications, options, both data blocks and the references and
// lets go of the procedure object (the session's); the record stays
// (zeroed).
void TRFIDAccessControlInfo_Destroy(TRFIDAccessControlInfo* info);
void TRFIDAccessControlInfo_ClearSecurityInfoRefs(TRFIDAccessControlInfo* info);
// Index of the matching reference, -1 when none. `id` may be null (then
// `idLength` is ignored); `parameter` is the protocol of a PACE look-up, the
// CAR text of a TA look-up or the URL of a card-info look-up, or null.
int32_t TRFIDAccessControlInfo_FindSecurityInfo(const TRFIDAccessControlInfo* info, const uint8_t* id,
                                                uint32_t idLength, const void* parameter);
// Collects references and options from a parsed SecurityInfos set.
// `accessControls` is the session's access-control list (nothing happens
// without it or without a set); `sourceType` the data-file type the set came
// from. Sets whose parse status is not 1 are ignored.
void TRFIDAccessControlInfo_CollectOptions(TRFIDAccessControlInfo* info, const TASN_SecurityInfos* set, bool nested,
                                           const RFIDList* accessControls);
// Updates references and options from a file just read: EF.CVCA (22, 167)
// for a TA record, otherwise the SecurityInfos of DG14 (14, 164), EF.CardAccess
// (200) and DTC DG22 (62) whose parsed content is a TASN_SecurityInfos.
void TRFIDAccessControlInfo_UpdateFromFile(TRFIDAccessControlInfo* info, const TRFIDDataFile* file,
                                           const RFIDList* accessControls);
// Prepares the record for its procedure and collects the options of the
// file; nothing happens once the record has its procedure object. The
// objects run on the session's channel and its own access-control record,
// so the session makes them when a procedure first runs and links them
// here. Until then the answer is RFID_Error_NotAvailable for BAC to RI (a
// CA record still gets its active option -1, an AA record that is
// available its option with the key algorithm of DG15, the licence's DG13
// (a TASN_SubjectPublicKeyInfo) or the DTC identity of DTC DG22, and every
// other record its options), RFID_Error_NoError for the records without
// procedure (card info, DTC info).
uint32_t TRFIDAccessControlInfo_CreateProcedure(TRFIDAccessControlInfo* info, const TRFIDDataFile* file,
                                                const RFIDList* accessControls);
// The active-authentication public key a parsed file holds: DG15's
// (ePassport), DG13's (driving licence, type 163) or the one of a DTC's
// DG22 identity (type 62); null for any other file.
const TASN_SubjectPublicKeyInfo* ActiveAuthenticationKeyOf(const TRFIDDataFile* file);
// Before a file read again replaces its parsed content: the references
// point into the SecurityInfos of that content (they own none of it), so
// every reference of the records lets go of what it points to there, and a
// reference left pointing to nothing goes with the option made from it (a
// reference and its option share their position). No record then keeps a
// pointer into freed content; the read that follows collects the options of
// the new content again. Files without SecurityInfos change nothing.
void TRFIDAccessControlInfo_ForgetFile(const RFIDList* accessControls, const TRFIDDataFile* file);

// A new option appended to the record's list.
TRFIDAccessControlOption* TRFIDAccessControlInfo_AddOption(TRFIDAccessControlInfo* info);
// Frees every option with both values and empties the list.
void TRFIDAccessControlOptionList_Clear(RFIDList* options);

// --- XML ---
void TRFIDAccessControlInfo_WriteXml(const TRFIDAccessControlInfo* info, const TTavrinXMLNode2& parent);
void TRFIDAccessControlOption_WriteXml(const TRFIDAccessControlOption* option, const TTavrinXMLNode2& parent,
                                       uint32_t type);
