// The chip results as JSON: the value forms and item writers shared by every
// chip structure, the writers of the parsed data groups, of the session tree
// (files, applications, access controls, security objects, signer infos,
// certificates, revocation entries and lists), of the visible seals, and
// CRFIDJson, which renders one chip result container.
//
// Every writer takes its record, the target value and the document's pool
// allocator. Member names are constants; texts are copied into the pool with
// their exact byte length (no re-encoding). Members keep the order in which
// they are added, and list contents repeat one member name where the layout
// says so. A null record adds nothing. Access keys and PINs are never
// written.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_authentication_info.h"
#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "procmgr/chip_status.h"
#include "results/json/chip_json_writer.h"
#include "results/records/status_records.h"

using RFIDJsonAllocator = JsonAllocator;

// --- Value forms ---
// A 32-bit signed field sign-extended and written as an unsigned 64-bit
// number (-1 is 18446744073709551615).
rapidjson::Value RFIDJson_Widened(int32_t value);
// "AB 01 ..." narrowed to bytes; "" for no bytes.
rapidjson::Value RFIDJson_HexText(const uint8_t* bytes, uint32_t length, RFIDJsonAllocator& allocator);
// Exactly `length` bytes as they are; "" for none.
rapidjson::Value RFIDJson_RawText(const void* bytes, uint32_t length, RFIDJsonAllocator& allocator);
// A zero-terminated text; "" for null.
rapidjson::Value RFIDJson_Text(const char* text, RFIDJsonAllocator& allocator);
// "name (dotted)" of a dotted OID text, narrowed; "" for null.
rapidjson::Value RFIDJson_OidText(const char* oid, RFIDJsonAllocator& allocator);
// Base64 of the bytes; null for no pointer or no bytes.
rapidjson::Value RFIDJson_Base64(const uint8_t* bytes, uint32_t length, RFIDJsonAllocator& allocator);
// One signed number per code of a notification list (a null list gives []).
rapidjson::Value RFIDJson_Notifications(const RFIDList* list, RFIDJsonAllocator& allocator);

// --- Items ---
void RFIDJson_WriteTextItem(const RFIDStringData* item, rapidjson::Value& target, RFIDJsonAllocator& allocator,
                            bool dataOnly);
void RFIDJson_WriteBinaryData(const RFIDBinaryData* item, rapidjson::Value& target, RFIDJsonAllocator& allocator,
                              bool valueOnly);
// Into an object the caller made: "Status", "Type" and "Data" (the 8-bit
// value as a number).
void RFIDJson_WriteByteItem(const RFIDIntegerData* item, rapidjson::Value& target, RFIDJsonAllocator& allocator);
// "Data" is the decimal text of the low 16 bits.
void RFIDJson_WriteIntegerItem(const RFIDIntegerData* item, rapidjson::Value& target, RFIDJsonAllocator& allocator);
// "Data" is the full 32-bit value as an unsigned number.
void RFIDJson_WriteCodeItem(const RFIDIntegerData* item, rapidjson::Value& target, RFIDJsonAllocator& allocator);
void RFIDJson_AddByteItem(const RFIDIntegerData* item, rapidjson::Value& object, const char* name,
                          RFIDJsonAllocator& allocator);
void RFIDJson_AddIntegerItem(const RFIDIntegerData* item, rapidjson::Value& object, const char* name,
                             RFIDJsonAllocator& allocator);
// When the structure is present, fills a new object with its writer and
// appends it to `object` under a copy of `name`.
template <typename Record, typename Writer>
void RFIDJson_AddStructMember(const Record* record, rapidjson::Value& object, const char* name,
                              RFIDJsonAllocator& allocator, Writer writer) {
  if (record == nullptr || name == nullptr) return;
  rapidjson::Value value(rapidjson::kObjectType);
  writer(record, value, allocator);
  object.AddMember(rapidjson::Value(name, allocator), value, allocator);
}

// --- EF.COM, DG1, authentication summary ---
void RFIDJson_WriteCOM(const RFIDComData* com, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteDG1(const RFIDMrzData* dg1, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteAuthenticationInfo(const RFIDAuthenticationInfo* info, rapidjson::Value& object,
                                      RFIDJsonAllocator& allocator);
void RFIDJson_WriteSignerInfoSummary(const RFIDAuthSignerInfo* signerInfo, rapidjson::Value& object,
                                     RFIDJsonAllocator& allocator);
void RFIDJson_WriteCertificateSummary(const RFIDAuthCertificate* certificate, rapidjson::Value& object,
                                      RFIDJsonAllocator& allocator);

// --- Biometric groups and blocks ---
void RFIDJson_WriteBiometricGroup(const RFIDDataGroupList* group, rapidjson::Value& object,
                                  RFIDJsonAllocator& allocator);
void RFIDJson_WriteBiometricTemplate(const RFIDBiometricTemplate* record, rapidjson::Value& array,
                                     RFIDJsonAllocator& allocator);
void RFIDJson_WriteFaceBDB(const RFIDFacialBDB* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteFacialRecord(const RFIDFacialRecord* record, rapidjson::Value& object,
                                RFIDJsonAllocator& allocator);
void RFIDJson_WriteFeaturePoint(const RFIDFeaturePoint* record, rapidjson::Value& object,
                                RFIDJsonAllocator& allocator);
void RFIDJson_WriteFingerBDB(const RFIDFingerBDB* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteFingerRecord(const RFIDFingerRecord* record, rapidjson::Value& object,
                                RFIDJsonAllocator& allocator);
void RFIDJson_WriteFingerMinutiaeBDB(const RFIDFingerMinutiaeBDB* record, rapidjson::Value& object,
                                     RFIDJsonAllocator& allocator);
void RFIDJson_WriteFingerMinutiaeRecord(const RFIDFingerMinutiaeRecord* record, rapidjson::Value& object,
                                        RFIDJsonAllocator& allocator);
void RFIDJson_WriteMinutiaeExtData(const RFIDMinutiaeExtData* record, rapidjson::Value& object,
                                   RFIDJsonAllocator& allocator);
void RFIDJson_WriteRidgeCountData(const RFIDRidgeCountData* record, rapidjson::Value& object,
                                  RFIDJsonAllocator& allocator);
void RFIDJson_WriteCoreAndDeltaData(const RFIDCoreAndDeltaData* record, rapidjson::Value& object,
                                    RFIDJsonAllocator& allocator);
void RFIDJson_WriteZonalQualityData(const RFIDZonalQualityData* record, rapidjson::Value& object,
                                    RFIDJsonAllocator& allocator);
void RFIDJson_WriteIrisBDB(const RFIDIrisBDB* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteIrisImage(const RFIDIrisImage* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteIrisBDBv2(const RFIDIrisBDB_v2* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteIrisImageV2(const RFIDIrisImage_v2* record, rapidjson::Value& object,
                               RFIDJsonAllocator& allocator);
void RFIDJson_WriteQualityBlock(const RFIDQualityBlock* block, rapidjson::Value& object,
                                RFIDJsonAllocator& allocator);
void RFIDJson_WriteDateTime(const RFIDDateTimeData* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);

// --- Image, personal, document, eID and driving-licence groups ---
void RFIDJson_WriteImageGroup(const RFIDDataGroupList* group, rapidjson::Value& object,
                              RFIDJsonAllocator& allocator);
void RFIDJson_WriteContentsGroup(const RFIDDataGroupList* group, rapidjson::Value& object,
                                 RFIDJsonAllocator& allocator);
void RFIDJson_WriteDG11(const RFIDPersonalDetails* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteDG12(const RFIDDocumentDetails* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteBinaryGroup(const RFIDDataGroupContents* record, rapidjson::Value& object,
                               RFIDJsonAllocator& allocator);
// Adds one "PersonItem" to the Persons object.
void RFIDJson_WritePersonItem(const RFIDPersonToNotify* person, rapidjson::Value& object,
                              RFIDJsonAllocator& allocator);
void RFIDJson_WriteTextGroup(const RFIDDataGroupText* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WritePlaceGroup(const RFIDPlaceData* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteOptionalDataGroup(const RFIDDataGroupList* group, rapidjson::Value& object,
                                     RFIDJsonAllocator& allocator);
void RFIDJson_WriteCompressibleTextGroup(const RFIDResidencePermitData* record, rapidjson::Value& object,
                                         RFIDJsonAllocator& allocator);
void RFIDJson_WriteDLDG1(const RFIDeDLDemographicData* record, rapidjson::Value& object,
                         RFIDJsonAllocator& allocator);
void RFIDJson_WriteDLDG2(const RFIDeDLPersonalData* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteDLDG3(const RFIDeDLIssuerData* record, rapidjson::Value& object, RFIDJsonAllocator& allocator);

// --- Session tree ---
void RFIDJson_WriteSessionData(const TRFID_Session_Access* session, rapidjson::Value& object,
                               RFIDJsonAllocator& allocator, bool includeDeviceInfo);
// The appending writers add one object to the target array.
void RFIDJson_WriteDataFile(const TRFIDDataFile* file, rapidjson::Value& array, RFIDJsonAllocator& allocator);
void RFIDJson_WriteApplication(const TRFIDApplication* application, rapidjson::Value& array,
                               RFIDJsonAllocator& allocator);
void RFIDJson_WriteAccessControl(const TRFIDAccessControlInfo* info, rapidjson::Value& array,
                                 RFIDJsonAllocator& allocator);
void RFIDJson_WriteAccessControlOption(const TRFIDAccessControlOption* option, rapidjson::Value& array,
                                       RFIDJsonAllocator& allocator, uint32_t procedureType);
void RFIDJson_WriteSecurityObject(const TRFIDSecurityObject* object, rapidjson::Value& array,
                                  RFIDJsonAllocator& allocator);
void RFIDJson_WriteSignerInfo(const RFIDSignerInfoEx* signerInfo, rapidjson::Value& array,
                              RFIDJsonAllocator& allocator);
void RFIDJson_WriteCertificate(const RFIDCertificateEx* certificate, rapidjson::Value& array,
                               RFIDJsonAllocator& allocator);
void RFIDJson_WriteName(const TRFIDDistinguishedName* name, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteAttributeName(const TRFIDAttributeName* attribute, rapidjson::Value& array,
                                 RFIDJsonAllocator& allocator);
void RFIDJson_WriteAttributeData(const RFIDAttributeData* attribute, rapidjson::Value& array,
                                 RFIDJsonAllocator& allocator);
void RFIDJson_WriteExtension(const RFIDAttributeData* extension, rapidjson::Value& array,
                             RFIDJsonAllocator& allocator);
void RFIDJson_WriteRevocationInfo(const TRFIDRevocationInfo* entry, rapidjson::Value& object,
                                  RFIDJsonAllocator& allocator);
void RFIDJson_WriteRevocationList(const RFIDCrlEx* list, rapidjson::Value& object, RFIDJsonAllocator& allocator);

// --- Visible digital seals ---
void RFIDJson_WriteVDS(const RFIDVisibleSeal* seal, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteVDSNC(const RFIDVisibleSealNC* seal, rapidjson::Value& object, RFIDJsonAllocator& allocator);
void RFIDJson_WriteVDSFeature(const RFIDSealFeature* feature, rapidjson::Value& array, RFIDJsonAllocator& allocator);
// The largest seal message parsed, and its deepest nesting.
inline constexpr size_t kRFIDSealMessageMaxBytes = 1u << 20;
inline constexpr size_t kRFIDSealMessageMaxDepth = 64;

// --- Session status ---
// RFIDSessionStatus_Build (procmgr/chip_status.h): the status summary of a
// session as the processing manager's chip status computes it.

// --- The container writer ---
class CRFIDJson : public IChipResultsJsonWriter {
 public:
  // The pool allocator's chunk size.
  static constexpr size_t kPoolChunk = 65536;

  // "" for a null container, one without buffer, or one with no member.
  virtual std::string ToJsonString(const TResultContainer* container, uint32_t flags);
  // A new[] text (caller frees with delete[]) and its length without the
  // terminator; null (length untouched) for a null container or one without
  // buffer.
  virtual char* ToJsonBuffer(const TResultContainer* container, uint32_t* length, uint32_t flags);
  virtual std::string ToJsonText(const TResultContainer* container, uint8_t flag);
  // Makes `output` an object holding the one member of the container's type.
  virtual void ToJsonValue(rapidjson::Value& output, const TResultContainer* container,
                           RFIDJsonAllocator& allocator, uint8_t flag);

  void WriteSession(rapidjson::Value& output, const TResultContainer& container, JsonAllocator& allocator,
                    bool flag) override {
    ToJsonValue(output, &container, allocator, flag ? 1 : 0);
  }
};

// The process-wide instance (made on the first call), which the chip
// library's initialisation registers as the chip-results JSON writer.
CRFIDJson* RFIDJson_Instance();
