// Access-control results of the session, their options and their XML.
#include "RFIDSDKLib/results/rfid_access_control_records.h"

#include <strings.h>

#include <cstring>
#include <unordered_set>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

using Node = TTavrinXMLNode2;

// CollectCA compares these PACE protocol identifiers as whole strings with the protocols the chip
// offers. One match marks the chip as offering chip-authentication mapping.
constexpr const char* kCamProtocols[] = {"0.4.0.127.0.7.2.2.4.6.2", "0.4.0.127.0.7.2.2.4.6.3",
                                         "0.4.0.127.0.7.2.2.4.6.4"};

std::string U8(const std::u16string& text) { return RFIDUtils::ToUtf8String(text); }

// Parsed items with any other status are skipped by the collectors, so references are made to
// items with status 1. CollectOptions asks the same status of a whole set.
bool Good(const ASN_DER_Buffer* info) { return info != nullptr && info->status == 1; }

// A missing object, missing bytes and a zero length all count as "no value", so callers need one
// test for an optional ASN.1 field.
bool HasValue(const ASN_DER_Value* value) {
  return value != nullptr && value->value != nullptr && value->valueLength != 0;
}

// The lengths are compared before memcmp, which keeps the read inside both buffers. An empty value
// matches nothing, not even a length of 0, because HasValue fails first.
bool SameBytes(const ASN_DER_Value* value, const uint8_t* bytes, uint32_t length) {
  return HasValue(value) && value->valueLength == length && std::memcmp(value->value, bytes, length) == 0;
}

// Two absent values are not equal here. Callers that want to accept an absent identifier have to
// test for it themselves, as CollectCAAfterMapping does.
bool SameValue(const ASN_DER_Value* a, const ASN_DER_Value* b) {
  if (!HasValue(a) || !HasValue(b)) return false;
  return SameBytes(a, b->value, static_cast<uint32_t>(b->valueLength));
}

const char* OidOf(const ASN_DER_Value* value) { return value != nullptr ? value->OidText() : nullptr; }

// The terminating zero is stored and counted: "0.4.0" has 5 characters and gives a Length of 6.
// Readers of these fields must drop that last byte again, as TextOf does with strnlen. An empty
// text is passed on as null and 0, not as a lone zero byte.
void SetText(RFIDBinaryData* field, const std::string& text) {
  if (text.empty()) {
    RFIDBinaryData_SetBytes(field, nullptr, 0);
    return;
  }
  RFIDBinaryData_SetBytes(field, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

void SetOid(RFIDBinaryData* field, const char* oid) { SetText(field, oid != nullptr ? std::string(oid) : std::string()); }

// The list may be null, for instance in an active-authentication record, so the loops over it test
// the pointer first. A const record still gives a list that can be changed.
RFIDList* Refs(const TRFIDAccessControlInfo* info) { return info->SecurityInfoRefs; }

TRFIDSecurityInfoRef* RefAt(const RFIDList* list, uint32_t index) {
  return static_cast<TRFIDSecurityInfoRef*>(RFIDList_At(list, index));
}

// The reference owns its CAR text and nothing else. The info pointers lead into the parsed content
// of files and must not be deleted here.
void DeleteRef(TRFIDSecurityInfoRef* ref) {
  if (ref == nullptr) return;
  delete[] ref->CAR;
  delete ref;
}

// Makes the list on demand, since ClearSecurityInfoRefs leaves a null pointer behind. The new
// reference belongs to the list, and callers must expect null when it could not be added.
TRFIDSecurityInfoRef* AddRef(TRFIDAccessControlInfo* info) {
  if (info->SecurityInfoRefs == nullptr) info->SecurityInfoRefs = RFIDList_New();
  auto* ref = new TRFIDSecurityInfoRef{};
  const uint32_t before = info->SecurityInfoRefs->Count;
  RFIDList_Add(info->SecurityInfoRefs, ref);
  // An unchanged Count is the sign that the list did not take the pointer. Nobody else would own
  // the reference then, so it is deleted here.
  if (info->SecurityInfoRefs->Count == before) {
    DeleteRef(ref);
    return nullptr;
  }
  return ref;
}

void FreeOption(TRFIDAccessControlOption* option) {
  if (option == nullptr) return;
  RFIDBinaryData_Clear(&option->Data1);
  RFIDBinaryData_Clear(&option->Data2);
  delete option;
}

// Returns the first record of the type. A null list and null slots are accepted and simply give no
// match.
TRFIDAccessControlInfo* FindRecord(const RFIDList* accessControls, uint32_t type) {
  if (accessControls == nullptr) return nullptr;
  for (uint32_t i = 0; i < accessControls->Count; ++i) {
    auto* info = static_cast<TRFIDAccessControlInfo*>(RFIDList_At(accessControls, i));
    if (info != nullptr && info->Type == type) return info;
  }
  return nullptr;
}

// Gives the name followed by the identifier's bytes as hex in brackets, so identifier 13 reads
// "Brainpool P256r1 [...]". An identifier without a known name gives an empty text, and the
// option's Data1 then stays empty although the chip sent a number.
std::string ParameterText(const ASN_DER_Value* parameterId) {
  if (!HasValue(parameterId)) return {};
  const std::u16string name = RFIDStandardDomainParameterName(parameterId->GetInt32());
  if (name.empty()) return {};
  return U8(name + u" [" + RFIDUtils::BytesToHexText(parameterId->value, parameterId->valueLength) + u"]");
}

// The index of the record's reference that the identifier's bytes (and
// `parameter`) find again; -1 when none does.
int32_t FindAgain(const TRFIDAccessControlInfo* info, const ASN_DER_Value* id, const void* parameter) {
  // An absent identifier is passed as null, and its effect depends on the record type: for PACE
  // and CA it finds a reference that has no identifier either, for TA and RI it finds nothing.
  return TRFIDAccessControlInfo_FindSecurityInfo(info, HasValue(id) ? id->value : nullptr,
                                                 HasValue(id) ? static_cast<uint32_t>(id->valueLength) : 0, parameter);
}

// The reference found again takes the info just read in its `member`;
// without one a new reference holds it. Answers the reference (null when
// none could be made) and, in `added`, whether it is new.
template <typename Info, typename Member>
TRFIDSecurityInfoRef* TakeInfo(TRFIDAccessControlInfo* info, const ASN_DER_Value* id, const void* parameter,
                               const Info* item, Member member, bool* added = nullptr) {
  const int32_t index = FindAgain(info, id, parameter);
  // This is set before the reference is made, so it can be true while the result is null. Callers
  // therefore check the result first and `added` second.
  if (added != nullptr) *added = index < 0;
  TRFIDSecurityInfoRef* ref = index >= 0 ? RefAt(Refs(info), static_cast<uint32_t>(index)) : AddRef(info);
  // An info read later replaces the earlier pointer, so after a second file is read the reference
  // points at the latest record.
  if (ref != nullptr) ref->*member = item;
  return ref;
}

// Works in two stages: references are merged from the set, then the whole option list is rebuilt
// from them in the same order. UsedPaceParameter depends on that order, because it uses the active
// option's index to pick a reference.
void CollectPACE(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  // The protocol is part of the search, so two PACE infos with parameter 13 and different
  // protocols get a reference each.
  for (const auto& pace : set.paceInfos)
    if (Good(pace.get()))
      TakeInfo(info, pace->parameterId.get(), pace->protocol.get(), pace.get(), &TRFIDSecurityInfoRef::PACEInfo);
  // Runs after the PACE infos so that domain parameters can join a reference with the same
  // parameter identifier. Null is passed for the protocol because any protocol using those
  // parameters will do. Without such a reference they get one of their own.
  for (const auto& domain : set.paceDomainParameterInfos)
    if (Good(domain.get()))
      TakeInfo(info, domain->parameterId.get(), nullptr, domain.get(), &TRFIDSecurityInfoRef::PACEDomainParameters);
  // The options are made anew for all references, old and new. Without clearing, a second file
  // would add a second option for each reference already known.
  TRFIDAccessControlOptionList_Clear(info->AccessControlOptions);
  const RFIDList* refs = Refs(info);
  for (uint32_t i = 0; refs != nullptr && i < refs->Count; ++i) {
    const TRFIDSecurityInfoRef* ref = RefAt(refs, i);
    if (ref == nullptr) continue;
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) break;
    const ASN_DER_Value* id = nullptr;
    if (ref->PACEInfo != nullptr) {
      option->Version = ref->PACEInfo->version != nullptr ? ref->PACEInfo->version->GetInt32() : 0;
      SetOid(&option->Data2, OidOf(ref->PACEInfo->protocol.get()));
      id = ref->PACEInfo->parameterId.get();
    } else {
      // Without a PACE info there is no version to read, so 2 is entered and the algorithm comes
      // from the domain parameters.
      option->Version = 2;
      const TASN_PACEDomainParameterInfo* domain = ref->PACEDomainParameters;
      if (domain != nullptr && domain->domainParameter != nullptr) SetOid(&option->Data2, domain->domainParameter->algorithm);
    }
    // The identifier in the PACE info has priority. The one of the domain parameters fills in when
    // the info is missing or carries none.
    if (!HasValue(id) && ref->PACEDomainParameters != nullptr) id = ref->PACEDomainParameters->parameterId.get();
    SetText(&option->Data1, ParameterText(id));
  }
}

// The DER bytes a parsed record was read from.
void EncodingOf(const ASN_DER_Buffer* record, const uint8_t*& bytes, uint64_t& length) {
  // The parse tree's start and total size are preferred when there is a tree. Otherwise the
  // record's own buffer is used. The pointer is borrowed from the record and must not outlive it.
  if (record->tree != nullptr && record->tree->start != nullptr) {
    bytes = record->tree->start;
    length = record->tree->totalSize;
  } else {
    bytes = record->data;
    length = record->length;
  }
}

// The same record, or two records of the same encoding (the same info read
// from two files).
bool SameInfo(const ASN_DER_Buffer* a, const ASN_DER_Buffer* b) {
  // The pointer test comes first as a shortcut and also makes two nulls equal. After it, a record
  // without an encoding matches nothing, because a length of 0 is refused.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const uint8_t* p = nullptr;
  const uint8_t* q = nullptr;
  uint64_t n = 0;
  uint64_t m = 0;
  EncodingOf(a, p, n);
  EncodingOf(b, q, m);
  return p != nullptr && q != nullptr && n != 0 && n == m && std::memcmp(p, q, n) == 0;
}

// A reference of a CA record found by key identifier, reused when its
// `member` is absent or the same info; otherwise a new one.
template <typename Info, typename Member>
TRFIDSecurityInfoRef* CARefFor(TRFIDAccessControlInfo* info, const Info* item, const ASN_DER_Value* keyId,
                               Member member) {
  // A reference whose member already holds a different info is not overwritten. A new one is made,
  // so two infos sharing a key identifier can both stay in the list.
  const int32_t index = FindAgain(info, keyId, nullptr);
  if (index >= 0) {
    TRFIDSecurityInfoRef* ref = RefAt(Refs(info), index);
    if (ref != nullptr && (ref->*member == nullptr || SameInfo(ref->*member, item))) return ref;
  }
  return AddRef(info);
}

// The data of the chip-authentication mapping when the PACE record's
// procedure ran PACE with it; null otherwise.
const std::vector<uint8_t>* PaceMappingData(const TRFIDAccessControlInfo* pace) {
  // The cast gives null for a missing procedure or one of another class. Empty mapping data also
  // gives null, so a result other than null proves that `pace` itself is not null, which
  // CollectCAAfterMapping relies on.
  const auto* procedure = pace != nullptr ? dynamic_cast<const TRFID_AccessControl_PACE*>(pace->Procedure) : nullptr;
  return procedure != nullptr && !procedure->camData.empty() ? &procedure->camData : nullptr;
}

// The parameter identifier of the PACE option that was used.
const ASN_DER_Value* UsedPaceParameter(const TRFIDAccessControlInfo* pace) {
  // The active index counts options but is applied to the references, which CollectPACE keeps in
  // the same order. `pace` must not be null.
  const TRFIDSecurityInfoRef* ref = RefAt(Refs(pace), pace->ActiveOptionIdx);
  if (ref == nullptr) return nullptr;
  if (ref->PACEInfo != nullptr && HasValue(ref->PACEInfo->parameterId.get())) return ref->PACEInfo->parameterId.get();
  return ref->PACEDomainParameters != nullptr ? ref->PACEDomainParameters->parameterId.get() : nullptr;
}

void MakeCAOptions(TRFIDAccessControlInfo* info);

// After PACE with chip-authentication mapping the CA options are the keys
// of EF.CardSecurity that belong to the domain parameters PACE used.
void CollectCAAfterMapping(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set,
                           const TRFIDAccessControlInfo* pace) {
  // Sets of any other kind leave the record as it is, so reading another file after the mapping
  // does not wipe the keys collected here.
  if (set.kind != 201) return;
  // References gathered earlier from other files are dropped, since the keys chosen below are to
  // be the whole list. A new list is needed at once because the call sets the pointer to null.
  TRFIDAccessControlInfo_ClearSecurityInfoRefs(info);
  info->SecurityInfoRefs = RFIDList_New();
  const ASN_DER_Value* parameter = UsedPaceParameter(pace);
  for (const auto& key : set.chipAuthenticationPublicKeyInfos) {
    if (!Good(key.get())) continue;
    const ASN_DER_Value* keyId = key->keyId.get();
    // A key without an identifier is kept, as nothing speaks against it. A key with one has to
    // match the PACE parameter: if PACE used 13, a key marked 12 is passed over.
    if (HasValue(keyId) && !SameValue(keyId, parameter)) continue;
    TRFIDSecurityInfoRef* ref = CARefFor(info, key.get(), keyId, &TRFIDSecurityInfoRef::CAPublicKey);
    if (ref != nullptr) ref->CAPublicKey = key.get();
  }
  MakeCAOptions(info);
}

// Collects in a fixed order: CA infos with their keys, then leftover public keys, then leftover
// domain parameters, then the sets nested in privileged-terminal infos. `nested` is true for those
// inner sets, and their references are marked as chip-individual. The PACE record is looked up
// first because its outcome decides whether this collection applies at all.
void CollectCA(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set, bool nested,
               const RFIDList* accessControls) {
  const TRFIDAccessControlInfo* pace = FindRecord(accessControls, acptPACE);
  if (!nested && PaceMappingData(pace) != nullptr) {
    CollectCAAfterMapping(info, set, pace);
    return;
  }
  // A chip whose PACE offers chip-authentication mapping: EF.CardSecurity
  // brings no CA options unless that mapping ran.
  if (pace != nullptr && set.kind == 201) {
    // One reference with such a protocol is enough to end the collection, and the record's present
    // options stay untouched. When the mapping did run, the branch above has already returned.
    const RFIDList* refs = Refs(pace);
    for (uint32_t i = 0; refs != nullptr && i < refs->Count; ++i) {
      const TRFIDSecurityInfoRef* ref = RefAt(refs, i);
      const char* oid = ref != nullptr && ref->PACEInfo != nullptr ? OidOf(ref->PACEInfo->protocol.get()) : nullptr;
      if (oid == nullptr) continue;
      for (const char* cam : kCamProtocols)
        if (std::strcmp(oid, cam) == 0) return;
    }
  }
  for (const auto& ca : set.chipAuthenticationInfos) {
    if (!Good(ca.get())) continue;
    TRFIDSecurityInfoRef* ref = CARefFor(info, ca.get(), ca->keyId.get(), &TRFIDSecurityInfoRef::CAInfo);
    if (ref == nullptr) continue;
    ref->CAInfo = ca.get();
    // The info pulls in the key and the domain parameters with its key identifier. This is why the
    // two loops below have little left to add when CA infos exist.
    ref->CAPublicKey = set.FindCAPublicKey(ca->keyId.get());
    ref->CADomainParameters = set.FindCADomainParameters(ca->keyId.get());
    if (nested) ref->ChipIndividual = 1;
  }
  for (const auto& key : set.chipAuthenticationPublicKeyInfos) {
    if (!Good(key.get())) continue;
    // A key with an identifier is skipped once the list holds a reference, since the CA infos
    // above have looked up their keys by identifier. A key without one still goes on to CARefFor.
    if (HasValue(key->keyId.get()) && Refs(info) != nullptr && Refs(info)->Count != 0) continue;
    TRFIDSecurityInfoRef* ref = CARefFor(info, key.get(), key->keyId.get(), &TRFIDSecurityInfoRef::CAPublicKey);
    if (ref == nullptr) continue;
    ref->CAPublicKey = key.get();
    if (nested) ref->ChipIndividual = 1;
  }
  for (const auto& domain : set.chipAuthenticationDomainParameterInfos) {
    if (!Good(domain.get())) continue;
    // The same rule as for public keys: with an identifier, domain parameters get a reference of
    // their own when the list is still empty.
    if (HasValue(domain->keyId.get()) && Refs(info) != nullptr && Refs(info)->Count != 0) continue;
    TRFIDSecurityInfoRef* ref =
        CARefFor(info, domain.get(), domain->keyId.get(), &TRFIDSecurityInfoRef::CADomainParameters);
    if (ref == nullptr) continue;
    ref->CADomainParameters = domain.get();
    if (nested) ref->ChipIndividual = 1;
  }
  // Goes back through the public entry, which checks the inner set's status and then calls
  // CollectCA with `nested` true. Both levels add to the same reference list.
  for (const auto& privileged : set.privilegedTerminalInfos)
    if (Good(privileged.get()) && privileged->privilegedTerminalInfos != nullptr)
      TRFIDAccessControlInfo_CollectOptions(info, privileged->privilegedTerminalInfos.get(), true, accessControls);
  // Left to the outermost call, so the options are built once, after the nested references are in
  // place.
  if (!nested) MakeCAOptions(info);
}

// One option per reference of a CA record.
void MakeCAOptions(TRFIDAccessControlInfo* info) {
  TRFIDAccessControlOptionList_Clear(info->AccessControlOptions);
  const RFIDList* refs = Refs(info);
  for (uint32_t i = 0; refs != nullptr && i < refs->Count; ++i) {
    const TRFIDSecurityInfoRef* ref = RefAt(refs, i);
    if (ref == nullptr) continue;
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) break;
    // Extra carries the chip-individual mark here and is written to the XML as ChipIndividual.
    // Other record types use the same field for other things.
    option->Extra = ref->ChipIndividual;
    if (ref->CAInfo != nullptr) {
      option->Version = ref->CAInfo->version != nullptr ? ref->CAInfo->version->GetInt32() : 0;
      SetOid(&option->Data1, OidOf(ref->CAInfo->protocol.get()));
    } else {
      // A reference with just a key or domain parameters has no CA info to give a version, so 1 is
      // entered and the scheme in Data1 stays empty.
      option->Version = 1;
    }
    // The public key names the key algorithm when there is one, the domain parameters otherwise.
    // With neither, Data2 stays empty.
    if (ref->CAPublicKey != nullptr)
      SetOid(&option->Data2, OidOf(ref->CAPublicKey->protocol.get()));
    else if (ref->CADomainParameters != nullptr)
      SetOid(&option->Data2, OidOf(ref->CADomainParameters->protocol.get()));
  }
}

// The references that EF.CVCA (or the chip's answer to PACE) named and
// that hold no TA info (none was read yet, or the file it came from is read
// again) take `ta`, and their options its version; false when there are
// none.
bool GiveToCvcaReferences(TRFIDAccessControlInfo* info, const TASN_TerminalAuthenticationInfo* ta) {
  const RFIDList* refs = Refs(info);
  const RFIDList* options = info->AccessControlOptions;
  bool given = false;
  for (uint32_t i = 0; refs != nullptr && i < refs->Count; ++i) {
    TRFIDSecurityInfoRef* ref = RefAt(refs, i);
    // A CAR is what marks a reference as named by EF.CVCA or by the chip. References that already
    // have an info are left alone.
    if (ref == nullptr || ref->TAInfo != nullptr || ref->CAR == nullptr) continue;
    ref->TAInfo = ta;
    given = true;
    // Option i belongs to reference i, so the same index is used. An info without a version leaves
    // the option's version as it was, which is 1 after UpdateFromFile made it.
    auto* option = static_cast<TRFIDAccessControlOption*>(RFIDList_At(options, i));
    if (option != nullptr && HasValue(ta->version.get())) option->Version = ta->version->GetInt32();
  }
  return given;
}

// Suppose EF.CVCA named two CARs and an info of version 1 follows. No reference has that version
// yet, so both take the info and no option is added. When a second file brings version 1 again,
// the first of them is found and takes the new pointer, again without a new option.
void CollectTA(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  for (const auto& ta : set.terminalAuthenticationInfos) {
    if (!Good(ta.get())) continue;
    const ASN_DER_Value* version = ta->version.get();
    // A reference found takes this info, else the EF.CVCA references
    // without one do; only a new reference brings an option.
    if (FindAgain(info, version, nullptr) < 0 && GiveToCvcaReferences(info, ta.get())) continue;
    bool added = false;
    if (TakeInfo(info, version, nullptr, ta.get(), &TRFIDSecurityInfoRef::TAInfo, &added) == nullptr || !added)
      continue;
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) continue;
    option->Version = HasValue(version) ? version->GetInt32() : 0;
    SetOid(&option->Data1, OidOf(ta->protocol.get()));
  }
}

// Infos are told apart by key identifier. One without an identifier is never found again, so it
// gets a new reference and option. The protocol goes to Data2, not to Data1 as in CollectTA.
void CollectRI(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  for (const auto& ri : set.restrictedIdentificationInfos) {
    if (!Good(ri.get())) continue;
    bool added = false;
    if (TakeInfo(info, ri->keyId.get(), nullptr, ri.get(), &TRFIDSecurityInfoRef::RIInfo, &added) == nullptr || !added)
      continue;
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) continue;
    option->Version = ri->version != nullptr ? ri->version->GetInt32() : 0;
    SetOid(&option->Data2, OidOf(ri->protocol.get()));
  }
}

// Active authentication keeps no references: the algorithm is copied as text into option 0 and
// collection stops after the first usable info. CreateProcedure fills Data2 of the same option
// with the key algorithm, so the option is reused if it exists.
void CollectAA(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  for (const auto& aa : set.activeAuthenticationInfos) {
    if (!Good(aa.get())) continue;
    if (info->AccessControlOptions == nullptr || info->AccessControlOptions->Count == 0)
      TRFIDAccessControlInfo_AddOption(info);
    auto* option = static_cast<TRFIDAccessControlOption*>(RFIDList_At(info->AccessControlOptions, 0));
    if (option != nullptr) SetOid(&option->Data1, OidOf(aa->signatureAlgorithm.get()));
    return;
  }
}

void CollectCardInfo(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  for (const auto& locator : set.cardInfoLocators) {
    if (!Good(locator.get())) continue;
    std::string url;
    if (HasValue(locator->url.get())) url = U8(locator->url->ToWString());
    // The URL serves as the key, compared without regard to case. A locator without a URL counts
    // as "", so a second one without a URL is taken for a duplicate. The first locator read is
    // kept.
    if (TRFIDAccessControlInfo_FindSecurityInfo(info, nullptr, 0, url.c_str()) >= 0) continue;
    TRFIDSecurityInfoRef* ref = AddRef(info);
    if (ref == nullptr) continue;
    ref->CardInfo = locator.get();
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) continue;
    SetText(&option->Data1, url);
    // A file identifier is accepted when it has exactly 2 bytes. Any other size leaves Data2
    // empty, and the XML then has no FID.
    if (locator->fid.size() == 2) RFIDBinaryData_SetBytes(&option->Data2, locator->fid.data(), 2);
    // -1 stands for "no short identifier", because 0 could be a real byte value. WriteXml leaves
    // out SFID for -1.
    option->Extra = locator->sfid.size() == 1 ? locator->sfid[0] : -1;
  }
}

void CollectDTCInfo(TRFIDAccessControlInfo* info, const TASN_SecurityInfos& set) {
  for (const auto& dtc : set.dtcCapabilitiesInfos) {
    if (!Good(dtc.get())) continue;
    // For this record type any existing reference counts as found, so the record holds one info
    // and later sets change nothing.
    if (TRFIDAccessControlInfo_FindSecurityInfo(info, nullptr, 0, nullptr) >= 0) return;
    TRFIDSecurityInfoRef* ref = AddRef(info);
    if (ref == nullptr) return;
    ref->DTCInfo = dtc.get();
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
    if (option == nullptr) return;
    // The general fields are borrowed for flags: Version holds the virtual-component presence and
    // Extra the user consent. The XML writer turns them back into booleans under those names.
    option->Version = dtc->virtualComponentPresence;
    option->Extra = dtc->userConsentInfo;
    if (dtc->dataTransferInterfaceType != nullptr)
      RFIDBinaryData_SetBytes(&option->Data1, dtc->dataTransferInterfaceType->data,
                              dtc->dataTransferInterfaceType->length);
    if (!dtc->securityLevelIndicator.empty())
      RFIDBinaryData_SetBytes(&option->Data2, dtc->securityLevelIndicator.data(), dtc->securityLevelIndicator.size());
    return;
  }
}

// The file type alone tells which class ParsedData points at, so a new case needs the matching
// cast. Types not listed give null, which makes CollectOptions return without a change. Types 201
// and 202 hold signed data and are handled in ReferencedSet.
const TASN_SecurityInfos* SecurityInfosOf(const TRFIDDataFile* file) {
  if (file == nullptr || file->ParsedData == nullptr) return nullptr;
  switch (file->Type) {
    case 14:
    case 164:
    case 200:
      return static_cast<const TASN_SecurityInfos*>(file->ParsedData);
    case 62:  // DTC DG22: the SecurityInfos inside the DTC identity
      return static_cast<const TASN_DTCSecurityInfo*>(file->ParsedData)->securityInfos.get();
    default:
      return nullptr;
  }
}

// --- XML helpers ---

void Set(Node node, const char* name, const std::u16string& text) { node.SetChildText(name, text.c_str()); }
void Set(Node node, const char* name, const std::string& text) { node.SetChildText(name, text.c_str()); }
void SetBool(Node node, const char* name, uint32_t value) { node.SetChildText(name, value != 0 ? "true" : "false"); }

// Stops at the first zero, so a Length of 6 holding "0.4.0" gives 5 characters again. A block
// without a terminator is read to its full Length and no further.
std::string TextOf(const RFIDBinaryData& value) {
  if (value.Data == nullptr || value.Length == 0) return {};
  const char* text = reinterpret_cast<const char*>(value.Data);
  return std::string(text, strnlen(text, value.Length));
}

std::u16string OidTextOf(const RFIDBinaryData& value) {
  const std::string oid = TextOf(value);
  return oid.empty() ? std::u16string() : RFIDUtils::OidDisplayText(oid.c_str());
}

std::u16string HexOf(const RFIDBinaryData& value) {
  if (value.Data == nullptr || value.Length == 0) return {};
  return RFIDUtils::BytesToHexText(value.Data, value.Length);
}

// In a sector block the Type field holds a result code, which is why it is written as the status
// of that sector.
void WriteSector(Node node, const char* name, const RFIDBinaryData& block) {
  Node sector = node.AddChild(name, true);
  Set(sector, "Status", RFIDResultCodeText(block.Type));
  RFIDXml_AppendBase64(sector, "Data", block.Data, block.Length);
}

}  // namespace

// The array index is the identifier, so entries must keep their places and the nulls for 3 to 7
// must stay. Index 12 is NIST P-256 and index 18, the last one, is NIST P-521.
std::u16string RFIDStandardDomainParameterName(uint32_t id) {
  static const char16_t* const kNames[] = {u"1024-bit MODP Group with 160-bit Prime Order Subgroup",
                                           u"2048-bit MODP Group with 224-bit Prime Order Subgroup",
                                           u"2048-bit MODP Group with 256-bit Prime Order Subgroup",
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           u"NIST P-192 (secp192r1)",
                                           u"Brainpool P192r1",
                                           u"NIST P-224 (secp224r1)",
                                           u"Brainpool P224r1",
                                           u"NIST P-256 (secp256r1)",
                                           u"Brainpool P256r1",
                                           u"Brainpool P320r1",
                                           u"NIST P-384 (secp384r1)",
                                           u"Brainpool P384r1",
                                           u"Brainpool P512r1",
                                           u"NIST P-521 (secp521r1)"};
  // Covers the gap and everything from 19 up. The identifier is unsigned, so a negative number
  // converted on the way in becomes very large and is refused too.
  if (id >= sizeof kNames / sizeof kNames[0] || kNames[id] == nullptr) return {};
  return kNames[id];
}

// The memory is overwritten without freeing anything, so the record must be new or already
// destroyed. The status starts as not available, which makes WriteXml stop after the notifications
// until something sets another one.
void TRFIDAccessControlInfo_Init(TRFIDAccessControlInfo* info, uint32_t type) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  info->Type = type;
  info->Status = kRFIDStatusNotAvailable;
  info->ActiveOptionIdx = 0;
  info->Notifications = RFIDList_New();
  info->AccessControlOptions = RFIDList_New();
  info->SecurityInfoRefs = RFIDList_New();
}

// The option starts zeroed and belongs to the list, to be freed by
// TRFIDAccessControlOptionList_Clear. As in AddRef, an unchanged Count means it was not taken, and
// the result is null.
TRFIDAccessControlOption* TRFIDAccessControlInfo_AddOption(TRFIDAccessControlInfo* info) {
  if (info == nullptr) return nullptr;
  if (info->AccessControlOptions == nullptr) info->AccessControlOptions = RFIDList_New();
  auto* option = new TRFIDAccessControlOption{};
  const uint32_t before = info->AccessControlOptions->Count;
  RFIDList_Add(info->AccessControlOptions, option);
  if (info->AccessControlOptions->Count == before) {
    FreeOption(option);
    return nullptr;
  }
  return option;
}

// The slots hold pointers as integers, so the options and their data blocks have to be freed here
// before the list forgets them. The list object itself remains and can be filled again.
void TRFIDAccessControlOptionList_Clear(RFIDList* options) {
  if (options == nullptr) return;
  for (uint32_t i = 0; options->Items != nullptr && i < options->Count; ++i)
    FreeOption(reinterpret_cast<TRFIDAccessControlOption*>(options->Items[i]));
  RFIDList_Clear(options);
}

// Options and data blocks are duplicated, while the procedure and the security-info references
// stay null. The copy therefore does not point into parsed files. `info` is wiped first, so it
// must own nothing beforehand and must not be the source itself.
void TRFIDAccessControlInfo_Copy(TRFIDAccessControlInfo* info, const TRFIDAccessControlInfo* source) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  info->Notifications = RFIDList_New();
  info->AccessControlOptions = RFIDList_New();
  if (source == nullptr) return;
  info->Type = source->Type;
  info->Status = source->Status;
  info->ActiveOptionIdx = source->ActiveOptionIdx;
  if (const RFIDList* codes = source->Notifications)
    for (uint32_t i = 0; codes->Items != nullptr && i < codes->Count; ++i)
      RFIDCodeList_Add(info->Notifications, codes->Items[i], true);
  if (const RFIDList* options = source->AccessControlOptions) {
    for (uint32_t i = 0; options->Items != nullptr && i < options->Count; ++i) {
      const auto* from = reinterpret_cast<const TRFIDAccessControlOption*>(options->Items[i]);
      if (from == nullptr) continue;
      TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
      if (option == nullptr) break;
      option->Version = from->Version;
      RFIDBinaryData_Assign(&option->Data1, &from->Data1);
      RFIDBinaryData_Assign(&option->Data2, &from->Data2);
      option->Extra = from->Extra;
    }
  }
  RFIDBinaryData_Assign(&info->Data1, &source->Data1);
  RFIDBinaryData_Assign(&info->Data2, &source->Data2);
}

// Deletes the references and the list, not the infos they point at. Empty slots are fine, and
// UpdateFromFile leaves some on purpose for references it has moved elsewhere.
void TRFIDAccessControlInfo_ClearSecurityInfoRefs(TRFIDAccessControlInfo* info) {
  if (info == nullptr || info->SecurityInfoRefs == nullptr) return;
  RFIDList* refs = info->SecurityInfoRefs;
  for (uint32_t i = 0; refs->Items != nullptr && i < refs->Count; ++i)
    DeleteRef(reinterpret_cast<TRFIDSecurityInfoRef*>(refs->Items[i]));
  RFIDList_Delete(refs);
  info->SecurityInfoRefs = nullptr;
}

// Frees what the record owns and zeroes it, but not the record's own memory, which stays with the
// caller.
void TRFIDAccessControlInfo_Destroy(TRFIDAccessControlInfo* info) {
  if (info == nullptr) return;
  info->Procedure = nullptr;  // the session's
  RFIDList_Delete(info->Notifications);
  if (info->AccessControlOptions != nullptr) {
    TRFIDAccessControlOptionList_Clear(info->AccessControlOptions);
    RFIDList_Delete(info->AccessControlOptions);
  }
  RFIDBinaryData_Clear(&info->Data1);
  RFIDBinaryData_Clear(&info->Data2);
  TRFIDAccessControlInfo_ClearSecurityInfoRefs(info);
  std::memset(info, 0, sizeof *info);
}

// What `parameter` points at depends on the record type: the protocol value for PACE, a CAR string
// for TA, a URL string for card info. The other types ignore it. It is cast without a check, so a
// caller must know the type of the record. The first match wins, and -1 means none.
int32_t TRFIDAccessControlInfo_FindSecurityInfo(const TRFIDAccessControlInfo* info, const uint8_t* id,
                                                uint32_t idLength, const void* parameter) {
  if (info == nullptr) return -1;
  const RFIDList* refs = Refs(info);
  for (uint32_t i = 0; refs != nullptr && i < refs->Count; ++i) {
    const TRFIDSecurityInfoRef* ref = RefAt(refs, i);
    if (ref == nullptr) continue;
    switch (info->Type) {
      case acptPACE: {
        const auto* protocol = static_cast<const ASN_DER_Value*>(parameter);
        if (id != nullptr) {
          if (ref->PACEDomainParameters != nullptr && SameBytes(ref->PACEDomainParameters->parameterId.get(), id, idLength))
            return static_cast<int32_t>(i);
          // A null protocol accepts any. Otherwise the protocol must have the same bytes or be
          // recognised as the same object identifier.
          if (ref->PACEInfo != nullptr && SameBytes(ref->PACEInfo->parameterId.get(), id, idLength) &&
              (protocol == nullptr || SameValue(ref->PACEInfo->protocol.get(), protocol) ||
               (ref->PACEInfo->protocol != nullptr && ref->PACEInfo->protocol->SameObjectIdentifier(*protocol))))
            return static_cast<int32_t>(i);
        } else if ((ref->PACEInfo != nullptr && !HasValue(ref->PACEInfo->parameterId.get())) ||
                   (ref->PACEDomainParameters != nullptr && !HasValue(ref->PACEDomainParameters->parameterId.get()))) {
          return static_cast<int32_t>(i);
        }
        break;
      }
      case acptCA: {
        const ASN_DER_Value* keyId = ref->CAInfo != nullptr ? ref->CAInfo->keyId.get()
                                     : ref->CAPublicKey != nullptr ? ref->CAPublicKey->keyId.get()
                                                                   : nullptr;
        // A reference with just domain parameters has no key identifier to compare here. Without
        // this exit a null `id` would match it, because its missing identifier would look like an
        // intended absence.
        if (ref->CAInfo == nullptr && ref->CAPublicKey == nullptr) break;
        // With an identifier the bytes must agree. Without one, a reference that has no key
        // identifier either is the match.
        if (id != nullptr ? SameBytes(keyId, id, idLength) : !HasValue(keyId)) return static_cast<int32_t>(i);
        break;
      }
      case acptTA: {
        // The version is the identifier here and is required. The CAR narrows the search when
        // given; CollectTA passes none and so gets the first reference of that version.
        if (ref->TAInfo == nullptr || id == nullptr || !SameBytes(ref->TAInfo->version.get(), id, idLength)) break;
        const auto* car = static_cast<const char*>(parameter);
        if (car == nullptr || (ref->CAR != nullptr && std::strcmp(ref->CAR, car) == 0)) return static_cast<int32_t>(i);
        break;
      }
      case acptRI:
        if (id != nullptr && ref->RIInfo != nullptr && SameBytes(ref->RIInfo->keyId.get(), id, idLength))
          return static_cast<int32_t>(i);
        break;
      case acptCardInfo: {
        const auto* url = static_cast<const char*>(parameter);
        if (url == nullptr || ref->CardInfo == nullptr) break;
        std::string own;
        if (HasValue(ref->CardInfo->url.get())) own = U8(ref->CardInfo->url->ToWString());
        if (strcasecmp(own.c_str(), url) == 0) return static_cast<int32_t>(i);
        break;
      }
      case acptDTCInfo:
        return static_cast<int32_t>(i);
      // No other record type keeps references, so the search ends at the first one instead of
      // walking the list.
      default:
        return -1;
    }
  }
  return -1;
}

// The common entry for every record type. It does nothing unless the set was parsed with status 1,
// and it needs the list of records even for types that do not look at it. The infos are
// referenced, not copied, so ForgetFile has to be called before the parsed file goes away.
void TRFIDAccessControlInfo_CollectOptions(TRFIDAccessControlInfo* info, const TASN_SecurityInfos* set, bool nested,
                                           const RFIDList* accessControls) {
  if (info == nullptr || set == nullptr || accessControls == nullptr || set->status != 1) return;
  if (info->SecurityInfoRefs == nullptr && info->Type != acptAA) info->SecurityInfoRefs = RFIDList_New();
  switch (info->Type) {
    case acptPACE: CollectPACE(info, *set); break;
    case acptCA: CollectCA(info, *set, nested, accessControls); break;
    case acptTA: CollectTA(info, *set); break;
    case acptRI: CollectRI(info, *set); break;
    case acptAA: CollectAA(info, *set); break;
    case acptCardInfo: CollectCardInfo(info, *set); break;
    case acptDTCInfo: CollectDTCInfo(info, *set); break;
    default: break;
  }
}

void TRFIDAccessControlInfo_UpdateFromFile(TRFIDAccessControlInfo* info, const TRFIDDataFile* file,
                                           const RFIDList* accessControls) {
  if (info == nullptr || file == nullptr) return;
  // These file types hold a list of CAR names instead of SecurityInfos, so the TA references are
  // rebuilt as pairs of info and name. All other cases go to CollectOptions at the end.
  if (info->Type == acptTA && (file->Type == 22 || file->Type == 167)) {
    const auto* names = static_cast<const TRFIDStringListA*>(file->ParsedData);
    if (names == nullptr) return;
    // The new list is built beside the old one, because the old references are still searched
    // while the new ones are made.
    RFIDList* fresh = RFIDList_New();
    RFIDList* old = info->SecurityInfoRefs;
    auto addRef = [fresh](const TASN_TerminalAuthenticationInfo* ta, const std::string& car) {
      auto* ref = new TRFIDSecurityInfoRef{};
      ref->TAInfo = ta;
      // The reference gets its own copy of the name, freed by DeleteRef. CARLength counts the
      // terminating zero, so a name of 14 characters gives 15.
      ref->CAR = new char[car.size() + 1];
      std::memcpy(ref->CAR, car.c_str(), car.size() + 1);
      ref->CARLength = static_cast<uint32_t>(car.size() + 1);
      RFIDList_Add(fresh, ref);
    };
    if (old != nullptr && old->Count != 0) {
      // Each info is combined with each name. One old reference of version 1 without a CAR and the
      // names A and B give two new references, 1 with A and 1 with B. If the file is read again,
      // both are found and moved over, and the second pass of the outer loop meets an empty slot.
      for (uint32_t i = 0; old->Items != nullptr && i < old->Count; ++i) {
        const TRFIDSecurityInfoRef* existing = RefAt(old, i);
        if (existing == nullptr) continue;
        const TASN_TerminalAuthenticationInfo* ta = existing->TAInfo;
        for (uint32_t n = 0; n < names->count; ++n) {
          const std::string& car = names->strings[n];
          // A reference of the same terminal-authentication version and CAR
          // is kept, whichever file's info it points at: after EF.CardAccess
          // and DG14 of one version the references may hold different
          // records of that version. References without an info match by
          // CAR among themselves.
          int32_t found = -1;
          if (ta != nullptr && ta->version != nullptr) {
            found = TRFIDAccessControlInfo_FindSecurityInfo(info, ta->version->value,
                                                            static_cast<uint32_t>(ta->version->valueLength), car.c_str());
          } else {
            for (uint32_t k = 0; k < old->Count; ++k) {
              const TRFIDSecurityInfoRef* candidate = RefAt(old, k);
              if (candidate != nullptr && candidate->TAInfo == ta && candidate->CAR != nullptr && car == candidate->CAR) {
                found = static_cast<int32_t>(k);
                break;
              }
            }
          }
          if (found < 0) {
            addRef(ta, car);
          } else {
            RFIDList_Add(fresh, RefAt(old, found));
            // The reference now belongs to the new list. Emptying the slot keeps the clearing
            // below from deleting it and stops it from being found a second time.
            old->Items[found] = 0;
          }
        }
      }
    } else {
      // No TA info has been read yet, so the names wait with a null info until
      // GiveToCvcaReferences supplies one.
      for (uint32_t n = 0; n < names->count; ++n) addRef(nullptr, names->strings[n]);
    }
    // Has to come after the merge: it deletes the old references that were not moved, together
    // with the old list.
    TRFIDAccessControlInfo_ClearSecurityInfoRefs(info);
    info->SecurityInfoRefs = fresh;
    TRFIDAccessControlOptionList_Clear(info->AccessControlOptions);
    for (uint32_t i = 0; i < fresh->Count; ++i) {
      const TRFIDSecurityInfoRef* ref = RefAt(fresh, i);
      TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(info);
      if (option == nullptr || ref == nullptr) continue;
      // Version 1 is entered while no info with a version is known. CollectTA corrects it when one
      // arrives.
      option->Version = ref->TAInfo != nullptr && ref->TAInfo->version != nullptr ? ref->TAInfo->version->GetInt32() : 1;
      RFIDBinaryData_SetBytes(&option->Data2, reinterpret_cast<const uint8_t*>(ref->CAR), ref->CARLength);
    }
    return;
  }
  TRFIDAccessControlInfo_CollectOptions(info, SecurityInfosOf(file), false, accessControls);
}

// The file type decides the cast, as in SecurityInfosOf. The key stays owned by the parsed file,
// and null means that the file carries none.
const TASN_SubjectPublicKeyInfo* ActiveAuthenticationKeyOf(const TRFIDDataFile* file) {
  if (file == nullptr || file->ParsedData == nullptr) return nullptr;
  if (file->Type == 15 || file->Type == 163) return static_cast<const TASN_SubjectPublicKeyInfo*>(file->ParsedData);
  if (file->Type == 62) return static_cast<const TASN_DTCSecurityInfo*>(file->ParsedData)->aaPublicKeyInfo.get();
  return nullptr;
}

// Prepares the record's options but makes no procedure object. An existing procedure ends the call
// with success and leaves the options alone. Otherwise types from acptBAC to acptRI report that
// none is available, and the remaining types, which need none, report success.
uint32_t TRFIDAccessControlInfo_CreateProcedure(TRFIDAccessControlInfo* info, const TRFIDDataFile* file,
                                                const RFIDList* accessControls) {
  if (info == nullptr) return kRFIDStatusNotAvailable;
  const bool hasProcedure = info->Type >= acptBAC && info->Type <= acptRI;
  if (info->Procedure != nullptr) return kRFIDStatusNoError;
  // Marks that no CA option has been chosen, since 0 would name the first one. WriteXml casts the
  // index to a signed number and so writes -1.
  if (info->Type == acptCA) info->ActiveOptionIdx = 0xFFFFFFFFu;
  if (info->Type == acptAA && info->Status != kRFIDStatusNotAvailable) {
    // The active-authentication public key of DG15 (ePassport), DG13
    // (driving licence) or the DTC identity of DTC DG22.
    const TASN_SubjectPublicKeyInfo* key = ActiveAuthenticationKeyOf(file);
    // CollectAA may have made the option already with the signature algorithm in Data1. It is
    // reused so that both algorithms end up in one option.
    if (info->AccessControlOptions == nullptr || info->AccessControlOptions->Count == 0)
      TRFIDAccessControlInfo_AddOption(info);
    auto* option = static_cast<TRFIDAccessControlOption*>(RFIDList_At(info->AccessControlOptions, 0));
    if (key != nullptr && option != nullptr) SetOid(&option->Data2, key->algorithm);
  }
  if (info->Type != acptBAC && info->Type != acptAA)
    TRFIDAccessControlInfo_CollectOptions(info, SecurityInfosOf(file), false, accessControls);
  return hasProcedure ? kRFIDStatusNotAvailable : kRFIDStatusNoError;
}

namespace {

// The addresses are what counts: the references hold the same pointers, so a set of them answers
// whether a reference leads into this file.
template <typename List>
void AddInfos(const List& list, std::unordered_set<const void*>& out) {
  for (const auto& info : list)
    if (info) out.insert(info.get());
}

// Every SecurityInfo of the set and of the sets nested in it.
void CollectInfos(const TASN_SecurityInfos* set, std::unordered_set<const void*>& out, int depth = 0) {
  // Sets can contain further sets, so the depth is limited. The outermost is 0 and levels up to 8
  // are read. Active-authentication infos are not gathered, because CollectAA copies their text
  // and keeps no pointer. A new kind of reference needs its own line here.
  if (set == nullptr || depth > 8) return;
  AddInfos(set->paceInfos, out);
  AddInfos(set->paceDomainParameterInfos, out);
  AddInfos(set->chipAuthenticationInfos, out);
  AddInfos(set->chipAuthenticationPublicKeyInfos, out);
  AddInfos(set->chipAuthenticationDomainParameterInfos, out);
  AddInfos(set->terminalAuthenticationInfos, out);
  AddInfos(set->cardInfoLocators, out);
  AddInfos(set->restrictedIdentificationInfos, out);
  AddInfos(set->dtcCapabilitiesInfos, out);
  for (const auto& privileged : set->privilegedTerminalInfos)
    if (privileged) CollectInfos(privileged->privilegedTerminalInfos.get(), out, depth + 1);
}

// The SecurityInfos a file's parsed content holds, as the collections read
// them: DG14, EF.CardAccess and DTC DG22 directly, EF.CardSecurity and
// EF.ChipSecurity inside their signed data.
const TASN_SecurityInfos* ReferencedSet(const TRFIDDataFile* file) {
  if (file == nullptr || file->ParsedData == nullptr) return nullptr;
  if (file->Type == 201 || file->Type == 202) return static_cast<const TASN_SignedData*>(file->ParsedData)->securityInfos.get();
  return SecurityInfosOf(file);
}

// Compares the address without reading what it points at, and clears the caller's own pointer
// through the reference parameter.
template <typename T>
void Forget(const T*& member, const std::unordered_set<const void*>& gone) {
  if (member != nullptr && gone.count(member) != 0) member = nullptr;
}

void ForgetInfos(TRFIDAccessControlInfo* info, const std::unordered_set<const void*>& gone) {
  RFIDList* refs = info->SecurityInfoRefs;
  if (refs == nullptr || refs->Items == nullptr) return;
  RFIDList* options = info->AccessControlOptions;
  bool removed = false;
  for (uint32_t i = 0; i < refs->Count; ++i) {
    auto* ref = RefAt(refs, i);
    if (ref == nullptr) continue;
    Forget(ref->PACEInfo, gone);
    Forget(ref->PACEDomainParameters, gone);
    Forget(ref->CAInfo, gone);
    Forget(ref->CAPublicKey, gone);
    Forget(ref->CADomainParameters, gone);
    Forget(ref->TAInfo, gone);
    Forget(ref->RIInfo, gone);
    Forget(ref->CardInfo, gone);
    Forget(ref->DTCInfo, gone);
    // A CAR keeps a TA reference alive without an info, so the next file with a TA info can fill
    // it through GiveToCvcaReferences. A reference with any pointer left also stays, and so does
    // its option with the texts copied earlier.
    const bool holdsNothing = ref->PACEInfo == nullptr && ref->PACEDomainParameters == nullptr &&
                              ref->CAInfo == nullptr && ref->CAPublicKey == nullptr &&
                              ref->CADomainParameters == nullptr && ref->TAInfo == nullptr && ref->CAR == nullptr &&
                              ref->RIInfo == nullptr && ref->CardInfo == nullptr && ref->DTCInfo == nullptr;
    if (!holdsNothing) continue;
    DeleteRef(ref);
    // The slot is emptied and not taken out yet, so that index i still means the same reference
    // and option for the rest of the loop.
    refs->Items[i] = 0;
    // The option with the same index describes this reference and goes with it.
    if (options != nullptr && options->Items != nullptr && i < options->Count) {
      FreeOption(reinterpret_cast<TRFIDAccessControlOption*>(options->Items[i]));
      options->Items[i] = 0;
    }
    removed = true;
  }
  if (!removed) return;
  // Both lists are closed up together after the loop. Compacting one alone would shift references
  // against their options.
  RFIDList_Compact(refs);
  if (options != nullptr) RFIDList_Compact(options);
}

}  // namespace

// Must run while the file's parsed content still exists, since the infos to forget are read from
// it. Afterwards no reference in these records points at them, and the content can be released or
// parsed again.
void TRFIDAccessControlInfo_ForgetFile(const RFIDList* accessControls, const TRFIDDataFile* file) {
  const TASN_SecurityInfos* set = ReferencedSet(file);
  if (accessControls == nullptr || set == nullptr) return;
  std::unordered_set<const void*> gone;
  CollectInfos(set, gone);
  if (gone.empty()) return;
  for (uint32_t i = 0; i < accessControls->Count; ++i)
    if (auto* info = static_cast<TRFIDAccessControlInfo*>(RFIDList_At(accessControls, i))) ForgetInfos(info, gone);
}

// --- XML ---

void TRFIDAccessControlOption_WriteXml(const TRFIDAccessControlOption* option, const TTavrinXMLNode2& parent,
                                       uint32_t type) {
  if (option == nullptr || parent.IsEmpty()) return;
  Node node = Node(parent).AddChild("RFID_AccessControl_Option", true);
  // The option's general fields mean different things for each record type. This type and card
  // info return early because their Version is a flag or unused and must not appear as a Version
  // element.
  if (type == acptDTCInfo) {
    SetBool(node, "VirtualComponentPresence", option->Version);
    if (option->Data1.Data != nullptr && option->Data1.Length != 0)
      Set(node, "DataTransferInterfaceType", HexOf(option->Data1));
    if (option->Data2.Data != nullptr && option->Data2.Length != 0)
      Set(node, "SecurityAssuranceLevelIndicator", HexOf(option->Data2));
    SetBool(node, "UserConsentInfo", static_cast<uint32_t>(option->Extra));
    return;
  }
  if (type == acptCardInfo) {
    Set(node, "URL", RFIDXml_BlockText(option->Data1));
    if (option->Data2.Data != nullptr && option->Data2.Length != 0) Set(node, "FID", HexOf(option->Data2));
    if (option->Extra != -1) {
      char text[8];
      // Prints two hex digits of the low byte, so 5 becomes "05" and 29 becomes "1D".
      std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(option->Extra & 0xFF));
      Set(node, "SFID", std::string(text));
    }
    return;
  }
  node.SetChildInt("Version", static_cast<int32_t>(option->Version));
  switch (type) {
    case acptPACE:
      Set(node, "StdDomainParams", RFIDXml_BlockText(option->Data1));
      Set(node, "KeyAlgorithm", OidTextOf(option->Data2));
      break;
    case acptTA:
      Set(node, "Scheme", OidTextOf(option->Data1));
      // For TA, Data2 holds the CAR as text, so it is not passed through the identifier lookup as
      // the other types' Data2 is.
      Set(node, "CAR", RFIDXml_BlockText(option->Data2));
      break;
    case acptCA:
      Set(node, "Scheme", OidTextOf(option->Data1));
      Set(node, "KeyAlgorithm", OidTextOf(option->Data2));
      SetBool(node, "ChipIndividual", static_cast<uint32_t>(option->Extra));
      break;
    default:
      Set(node, "Scheme", OidTextOf(option->Data1));
      Set(node, "KeyAlgorithm", OidTextOf(option->Data2));
      break;
  }
}

void TRFIDAccessControlInfo_WriteXml(const TRFIDAccessControlInfo* info, const TTavrinXMLNode2& parent) {
  if (info == nullptr || parent.IsEmpty()) return;
  Node node = Node(parent).AddChild("RFID_AccessControlInfo", true);
  Set(node, "Type", RFIDUtils::AccessControlTypeName(info->Type));
  Set(node, "Status", RFIDResultCodeText(info->Status));
  if (info->Notifications != nullptr) RFIDCodeList_WriteItems(info->Notifications, node.AddChild("Notifications", true));
  // A record that is not available ends here with its type, status and notifications, and without
  // options or an active index.
  if (info->Status == kRFIDStatusNotAvailable) return;
  if (const RFIDList* options = info->AccessControlOptions; options != nullptr && options->Count != 0) {
    Node list = node.AddChild("AccessControlOptions", true);
    for (uint32_t i = 0; i < options->Count; ++i)
      TRFIDAccessControlOption_WriteXml(
          reinterpret_cast<const TRFIDAccessControlOption*>(*RFIDList_SlotAt(const_cast<RFIDList*>(options), i)), list,
          info->Type);
  }
  node.SetChildInt("ActiveOptionIdx", static_cast<int32_t>(info->ActiveOptionIdx));
  // Data1 and Data2 change their meaning with the type: sector blocks for RI, challenge and hash
  // for TA, challenge and signature for AA. For the other types their content is not written.
  if (info->Data1.Data != nullptr) {
    if (info->Type == acptRI)
      WriteSector(node, "SectorID1", info->Data1);
    else if (info->Type == acptTA || info->Type == acptAA)
      RFIDXml_AppendBase64(node, "Challenge", info->Data1.Data, info->Data1.Length);
  }
  if (info->Data2.Data != nullptr) {
    if (info->Type == acptRI)
      WriteSector(node, "SectorID2", info->Data2);
    else if (info->Type == acptTA)
      RFIDXml_AppendBase64(node, "HashValue", info->Data2.Data, info->Data2.Length);
    else if (info->Type == acptAA)
      RFIDXml_AppendBase64(node, "Signature", info->Data2.Data, info->Data2.Length);
  }
}
