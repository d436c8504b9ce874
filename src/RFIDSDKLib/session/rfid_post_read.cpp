// Work after a chip file is read.
#include "RFIDSDKLib/session/rfid_post_read.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_dtc_post_read.h"
#include "dochelpers/der/der_node.h"
#include "face/CountriesUtils.h"
#include "results/records/visual_field_records.h"

namespace {

// Brings the session up to date after a chip file has been read and parsed. RFIDPostRead is the
// entry point: it renews the security-object record, moves access-control records forward, then
// runs the checks that compare the new file with others of its application. The routines share the
// lists of TRFID_Session_Access and leave their findings as codes on files or signer infos.
// ParsedData is untyped and is cast by the file's Type, so both must be set consistently
// beforehand. RFIDCheckPACEInfosConsistency and RFIDGroupCrossCheck are callable on their own and
// compare data spread over several files.
constexpr uint32_t kLdsVersionUnsupported = 0x90000030u;
constexpr uint32_t kUnicodeVersionUnsupported = 0x90000031u;
constexpr uint32_t kLdsVersionInconsistent = 0x90000032u;
constexpr uint32_t kUnicodeVersionInconsistent = 0x90000033u;
constexpr uint32_t kDGHashMissing = 0x90000106u;
constexpr uint32_t kDGHashExtra = 0x90000107u;
constexpr uint32_t kMrzIncorrect = 0x00022018u;
constexpr uint32_t kMessageDigestMissing = 0x9000010Du;
constexpr uint32_t kMessageDigestData = 0x9000010Eu;
constexpr uint32_t kMessageDigestValue = 0x9000010Fu;
constexpr uint32_t kMessageDigestError = 0x80000034u;  // errLDS_ICAO_SignerInfo_MessageDigestError
// Pseudo file type: the entry whose ParsedData is a list of data group types, not the content of a
// chip file.
constexpr uint32_t kDirectory = 700;

// RFIDList keeps its items as integers, so a pointer has to be cast back here. A missing list,
// missing storage or an index past Count gives null, which lets callers loop without checks of
// their own. The item's real type is not checked: T must match what the list holds, and lists of
// plain codes must not be read through this helper.
template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return list != nullptr && list->Items != nullptr && index < list->Count ? reinterpret_cast<T*>(list->Items[index])
                                                                          : nullptr;
}

// Linear search that returns the first file of the type. A null application or an absent file list
// gives null, so callers can pass on whatever they have.
TRFIDDataFile* FileOfType(const TRFIDApplication* application, uint32_t type) {
  for (uint32_t i = 0; application != nullptr && application->Files != nullptr && i < application->Files->Count; ++i)
    if (auto* file = Item<TRFIDDataFile>(application->Files, i); file != nullptr && file->Type == type) return file;
  return nullptr;
}

// Finds the first result record of a protocol. Null means the session has no record for it, and
// the callers below treat that as nothing to update.
TRFIDAccessControlInfo* Record(const TRFID_Session_Access& r, uint32_t type) {
  for (uint32_t i = 0; r.AccessControls != nullptr && i < r.AccessControls->Count; ++i)
    if (auto* info = Item<TRFIDAccessControlInfo>(r.AccessControls, i); info != nullptr && info->Type == type)
      return info;
  return nullptr;
}

// Moves a protocol from "not available" to "not performed": the chip supports it, but it has not
// been run. Any other status stays, so reading a file again cannot wipe the result of a protocol
// that has already run.
void Raise(TRFIDAccessControlInfo* info) {
  if (info != nullptr && info->Status == RFID_Error_NotAvailable) info->Status = RFID_Error_NotPerformed;
}

// For files that merely may announce a protocol: the record is raised only once options have been
// collected, so this has to come after the load.
void RaiseIfOptions(TRFIDAccessControlInfo* info) {
  if (info != nullptr && info->AccessControlOptions != nullptr && info->AccessControlOptions->Count != 0) Raise(info);
}

// The whole record list goes along with the record, as TRFIDAccessControlInfo_UpdateFromFile takes
// both.
void Load(TRFIDAccessControlInfo* info, const TRFIDDataFile* file, const TRFID_Session_Access& r) {
  if (info != nullptr) TRFIDAccessControlInfo_UpdateFromFile(info, file, r.AccessControls);
}

// A text field's bytes up to its first zero byte.
std::string RawText(const RFIDStringData& field) {
  if (field.Data == nullptr || field.Length == 0) return {};
  // strnlen bounds the scan by Length, so a field without a terminator is not read past its end.
  // Length 8 holding "AB12" and four zero bytes gives "AB12".
  return std::string(field.Data, strnlen(field.Data, field.Length));
}

// The notification list is created on first use, so a file without findings may have a null list
// and readers must allow for that. A null file is ignored, which lets callers report on a file
// that may not have been read.
void AddParsing(TRFIDDataFile* file, uint32_t code) {
  if (file == nullptr) return;
  if (file->ParsingNotifications == nullptr) file->ParsingNotifications = RFIDList_New();
  RFIDCodeList_Add(file->ParsingNotifications, code, true);
}

// Removes earlier copies, then appends once.
void ReplaceParsing(TRFIDDataFile* file, uint32_t code) {
  if (file == nullptr) return;
  if (file->ParsingNotifications == nullptr) file->ParsingNotifications = RFIDList_New();
  RFIDCodeList_Add(file->ParsingNotifications, code, false);
}

// A newly read signed file replaces the security-object record of its type.
// The DTC DG17 counts as one too: its signed object is checked with the
// other security objects when chip files are parsed from the host's bytes.
void SecurityObjects(TRFID_Session_Access& r, TRFIDDataFile* file) {
  // The types that carry signed data. Any other type returns here and leaves the list untouched.
  const uint32_t type = file->Type;
  if (type != 21 && type != 57 && type != 64 && type != 165 && type != 201 && type != 202) return;
  RFIDList* list = r.SecurityObjects;
  for (uint32_t i = 0; i < list->Count; ++i) {
    auto* object = Item<TRFIDSecurityObject>(list, i);
    // Matching goes by the referenced file's type, not by pointer, so a re-read that produced a
    // new file object still displaces the old record.
    if (object != nullptr && object->FileReference != nullptr && object->FileReference->Type == type) {
      // TRFIDSecurityObject_Free releases what the record holds and delete releases the record
      // itself. The slot is zeroed at once so that no dangling pointer stays in the list before it
      // is compacted after the loop.
      TRFIDSecurityObject_Free(object);
      delete object;
      list->Items[i] = 0;
    }
  }
  RFIDList_Compact(list);
  auto* object = new TRFIDSecurityObject{};
  try {
    TRFIDSecurityObject_Create(object, file);
  } catch (...) {
    // The object is not in the list yet, so nothing else owns it. It is released here before the
    // exception goes on to the caller.
    TRFIDSecurityObject_Free(object);
    delete object;
    throw;
  }
  RFIDList_Add(list, object);
}

// Turns the content of a file into protocol availability, one case per group of file types. The
// order of Raise and Load differs: where the file's presence is enough the record is raised
// unconditionally, and where it depends on the content the options are loaded first and
// RaiseIfOptions decides.
void AccessControlOptions(TRFIDThread& session, TRFID_Session_Access& r, const TRFIDDataFile* file) {
  switch (file->Type) {
    case 14:
    case 164: {
      TRFIDAccessControlInfo* ca = Record(r, acptCA);
      Raise(ca);
      Load(ca, file, r);
      TRFIDAccessControlInfo* ta = Record(r, acptTA);
      Raise(ta);
      Load(ta, file, r);
      // Where the chip keeps EF.CVCA, when its TA info says.
      if (const auto* infos = static_cast<const TASN_SecurityInfos*>(file->ParsedData))
        for (const auto& info : infos->terminalAuthenticationInfos) {
          if (!info) continue;
          // The size checks keep the copy within the two bytes of the identifier. A one-byte sfid
          // then replaces just the low byte, so the high byte remains from fid or from the earlier
          // value. When several infos carry identifiers, the last one wins.
          if (info->fid.size() == 2) std::memcpy(session.cvcaFileId, info->fid.data(), 2);
          if (info->sfid.size() == 1) session.cvcaFileId[1] = info->sfid[0];
        }
      // The record takes its options from this file but is not raised: active authentication
      // becomes available with the file that brings its public key, in the cases for 15/163 and
      // 62/63 below.
      Load(Record(r, acptAA), file, r);
      break;
    }
    case 201:
    case 202: {
      // These files are signed containers, so the security infos sit one level down inside the
      // signed data. Files 14, 164 and 200 hold them directly as ParsedData.
      const auto* signedData = static_cast<const TASN_SignedData*>(file->ParsedData);
      const TASN_SecurityInfos* infos = signedData != nullptr ? signedData->securityInfos.get() : nullptr;
      if (infos == nullptr) break;
      for (uint32_t type : {acptCA, acptTA, acptRI}) {
        TRFIDAccessControlInfo* info = Record(r, type);
        if (info == nullptr) continue;
        TRFIDAccessControlInfo_CollectOptions(info, infos, false, r.AccessControls);
        RaiseIfOptions(info);
      }
      if (TRFIDAccessControlInfo* info = Record(r, acptCardInfo)) {
        TRFIDAccessControlInfo_CollectOptions(info, infos, false, r.AccessControls);
        // Card info is data to report and not a protocol to run, so its status goes straight to 1
        // and skips "not performed".
        if (info->AccessControlOptions != nullptr && info->AccessControlOptions->Count != 0) info->Status = 1;
      }
      break;
    }
    case 15:
    case 163: {
      TRFIDAccessControlInfo* aa = Record(r, acptAA);
      Raise(aa);
      // The procedure is built from the file with the public key; without a record there is
      // nothing to attach it to.
      if (aa != nullptr) TRFIDAccessControlInfo_CreateProcedure(aa, file, r.AccessControls);
      break;
    }
    case 22:
    case 167: {
      TRFIDAccessControlInfo* ta = Record(r, acptTA);
      Load(ta, file, r);
      RaiseIfOptions(ta);
      break;
    }
    case 62:
    case 63: {
      TRFIDAccessControlInfo* ca = Record(r, acptCA);
      Load(ca, file, r);
      RaiseIfOptions(ca);
      TRFIDAccessControlInfo* aa = Record(r, acptAA);
      Raise(aa);
      if (aa != nullptr) TRFIDAccessControlInfo_CreateProcedure(aa, file, r.AccessControls);
      break;
    }
    case 151: {
      // The licence number of the driving licence's DG1 identifies the chip
      // to a later terminal authentication after BAP, as the MRZ document
      // number does after BAC.
      // The BAC procedure object lives on the session's own record of the
      // protocol (the result record only reports it).
      TRFID_AccessControl_BAC* procedure = nullptr;
      for (const auto& record : session.accessControls)
        if (record && record->Type == acptBAC) {
          // The cast gives null when the record has no procedure or one of another class, and the
          // document number is then left alone.
          procedure = dynamic_cast<TRFID_AccessControl_BAC*>(record->Procedure);
          break;
        }
      const auto* dg1 = static_cast<const RFIDeDLDemographicData*>(file->ParsedData);
      if (procedure != nullptr && dg1 != nullptr) procedure->documentNumber = RawText(dg1->DocumentNumber);
      break;
    }
    case 200: {
      TRFIDAccessControlInfo* pace = Record(r, acptPACE);
      // The presence of this file is enough to raise PACE, while CA and TA below need options
      // found in it.
      Raise(pace);
      Load(pace, file, r);
      for (uint32_t type : {acptCA, acptTA}) {
        TRFIDAccessControlInfo* info = Record(r, type);
        Load(info, file, r);
        RaiseIfOptions(info);
      }
      for (uint32_t type : {acptCardInfo, acptDTCInfo}) {
        TRFIDAccessControlInfo* info = Record(r, type);
        Load(info, file, r);
        if (info != nullptr && info->AccessControlOptions != nullptr && info->AccessControlOptions->Count != 0)
          info->Status = 1;
      }
      break;
    }
    default: break;
  }
}

// Walks from EF.SOD to its LDS security object. Each step may be absent (file not read, not
// parsed, no such content), and any gap gives null.
const TASN_LDSSecurityObject* LdsOf(const TRFIDDataFile* sod) {
  const auto* signedData = sod != nullptr ? static_cast<const TASN_SignedData*>(sod->ParsedData) : nullptr;
  return signedData != nullptr ? signedData->ldsSecurityObject.get() : nullptr;
}

std::string ValueText(const ASN_DER_ValuePtr& value) {
  if (!value || value->value == nullptr) return std::string();
  // Built with an explicit length because a DER value has no terminator. Trailing zero bytes are
  // then dropped so that the text compares equal to plain literals: "0107" followed by one zero
  // byte becomes "0107".
  std::string text(reinterpret_cast<const char*>(value->value), value->valueLength);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Returns the application's directory entry and creates it on first use with an empty list. The
// application must not be null. A newly created entry is added to the application's file list, so
// the Count of that list can grow during the call.
TRFIDDataFile* Directory(TRFIDApplication* application) {
  if (TRFIDDataFile* directory = FileOfType(application, kDirectory)) return directory;
  auto* directory = (new TRFIDDataFile)->Create(nullptr, kDirectory, application, nullptr, 0, RFID_Error_NotAvailable, 0);
  directory->PA_Status = RFID_Error_NotAvailable;
  directory->ParsedData = RFIDList_New();
  TRFIDApplication_AddFile(application, directory);
  return directory;
}

// Type 0 stands for a tag without a known data group and is not listed. An entry that is already
// present moves to the end, so the list has no duplicates and its order follows the latest source.
void MoveToEnd(TRFIDDataFile* directory, uint32_t type) {
  if (directory == nullptr || type == 0) return;
  if (directory->ParsedData == nullptr) directory->ParsedData = RFIDList_New();
  RFIDCodeList_Add(static_cast<RFIDList*>(directory->ParsedData), type, false);
}

// Compares EF.COM with EF.SOD and rebuilds the directory. It runs when either file arrives: checks
// on one file look at the file just read, while comparisons need both and therefore take effect
// with the second one, whatever the reading order.
void ComAndSod(TRFIDThread& session, TRFIDApplication* application, TRFIDDataFile* file,
               std::vector<uint32_t>& extra) {
  const uint32_t kind = application->Type;
  const uint32_t type = file->Type;
  // Types 21 and 23 are EF.SOD and EF.COM of application type 1; 165 and 150 play the same parts
  // in type 4. Other combinations return before any directory is created.
  const bool passport = kind == 1 && (type == 21 || type == 23);
  const bool licence = kind == 4 && (type == 150 || type == 165);
  if (!passport && !licence) return;
  TRFIDDataFile* comFile = FileOfType(application, kind == 1 ? 23 : 150);
  TRFIDDataFile* sodFile = FileOfType(application, kind == 1 ? 21 : 165);
  // EF.COM's parsed content is its result record (or nothing when unread).
  const auto* com = comFile != nullptr ? static_cast<const RFIDComData*>(comFile->ParsedData) : nullptr;
  const TASN_LDSSecurityObject* lds = LdsOf(sodFile);
  if (type == 23 && com != nullptr) {
    // The version fields are compared by fixed width, four characters for LDS and six for Unicode,
    // so they need no terminator.
    if (std::string(com->LDSVersion, 4) != "0107" && std::string(com->LDSVersion, 4) != "0108")
      AddParsing(file, kLdsVersionUnsupported);
    if (std::string(com->UnicodeVersion, 6) != "040000") AddParsing(file, kUnicodeVersionUnsupported);
  } else if (type == 150 && com != nullptr && std::string(com->LDSVersion, 2) != "01") {
    AddParsing(file, kLdsVersionUnsupported);
  }
  const std::string sodLds = lds != nullptr ? ValueText(lds->ldsVersion) : std::string();
  const std::string sodUnicode = lds != nullptr ? ValueText(lds->unicodeVersion) : std::string();
  // True when at least one of the two versions is present. The absent one is then an empty string
  // and counts as a difference: with an LDS version "0108" and no Unicode version, the Unicode
  // checks below report a finding.
  const bool versionInfo = lds != nullptr && (lds->ldsVersion || lds->unicodeVersion);
  if (type == 21 && versionInfo) {
    if (sodLds != "0107" && sodLds != "0108") AddParsing(file, kLdsVersionUnsupported);
    if (sodUnicode != "040000") AddParsing(file, kUnicodeVersionUnsupported);
  }
  if (com != nullptr && versionInfo) {
    // The finding belongs to EF.SOD even if EF.COM was read last. The replacing form keeps a
    // repeated read from listing the code twice.
    if (sodLds != std::string(com->LDSVersion, 4)) ReplaceParsing(sodFile, kLdsVersionInconsistent);
    if (sodUnicode != std::string(com->UnicodeVersion, 6)) ReplaceParsing(sodFile, kUnicodeVersionInconsistent);
  }
  const TASN_DataGroupHashList* hashes = lds != nullptr ? lds->dataGroupHashes.get() : nullptr;
  if (com != nullptr && hashes != nullptr) {
    // The finding is stored on EF.SOD in every case. When the file just read is not type 21, the
    // code is also handed back through extra, so the caller learns of it with the current file.
    auto report = [&](uint32_t code) {
      AddParsing(sodFile, code);
      if (type != 21) extra.push_back(code);
    };
    bool missing = hashes->entries.empty();
    // First direction: each data group that EF.COM lists needs a hash. The scan stops at the first
    // gap and looks at no more than 20 tags, whatever DataGroupCount claims. Tags that map to no
    // data group are skipped.
    for (uint8_t i = 0; !missing && i < com->DataGroupCount && i < 20; ++i) {
      const int32_t number = RFIDUtils::DataGroupFromTag(com->Tags[i], kind);
      if (number <= 0) continue;
      missing = std::none_of(hashes->entries.begin(), hashes->entries.end(), [&](const auto& entry) {
        return entry && entry->number && static_cast<int32_t>(entry->number->GetInt32()) == number;
      });
    }
    if (missing) {
      report(kDGHashMissing);
    } else {
      // Second direction, tried only if no hash is missing: a hash whose tag EF.COM does not list
      // is extra. One report is enough, so the loop ends there. With EF.COM listing groups 1 and 2
      // and hashes for 1, 2 and 3, the first pass succeeds and group 3 is reported here.
      for (const auto& entry : hashes->entries) {
        if (!entry || !entry->number) continue;
        const uint32_t tag = RFIDUtils::TagFromDataGroup(static_cast<int32_t>(entry->number->GetInt32()), kind);
        // A number that maps to no tag gives 0 and counts as extra even if an unused entry of Tags
        // happens to be 0.
        if (std::find(com->Tags, com->Tags + std::min<uint8_t>(com->DataGroupCount, 20), static_cast<uint8_t>(tag)) ==
                com->Tags + std::min<uint8_t>(com->DataGroupCount, 20) ||
            tag == 0) {
          report(kDGHashExtra);
          break;
        }
      }
    }
  }
  if (lds != nullptr && lds->hashAlgorithm && lds->hashAlgorithm->algorithm != nullptr) {
    const char* oid = lds->hashAlgorithm->algorithm;
    // The OID is stored as text with its terminating zero, hence the + 1, so the bytes can be used
    // as a C string.
    RFIDBinaryData_SetBytes(&application->DataHashAlgorithm, reinterpret_cast<const uint8_t*>(oid),
                            std::strlen(oid) + 1);
  }

  // The application directory: what EF.COM lists, replaced by what EF.SOD
  // hashes unless both are asked for.
  const bool all = std::find(session.compatibilityModes.begin(), session.compatibilityModes.end(),
                             "ReadAllAvailableDGs") != session.compatibilityModes.end();
  TRFIDDataFile* directory = Directory(application);
  auto* list = static_cast<RFIDList*>(directory->ParsedData);
  // EF.COM fills the directory if it is still empty or if all groups are wanted, so it cannot
  // override a list that EF.SOD has already set. Example: EF.COM lists 1, 2, 14 and EF.SOD then
  // hashes 1, 2, 3. Normally the result is 1, 2, 3; with "ReadAllAvailableDGs" it is 14, 1, 2, 3,
  // since repeated entries move to the end.
  if ((type == 23 || type == 150) && com != nullptr && (list->Count == 0 || all)) {
    for (uint8_t i = 0; i < com->DataGroupCount && i < 20; ++i)
      MoveToEnd(directory, RFIDUtils::DataGroupIndexFromTag(kind, com->Tags[i]));
  } else if ((type == 21 || type == 165) && hashes != nullptr) {
    if (!all) RFIDList_Clear(list);
    for (const auto& entry : hashes->entries) {
      if (!entry || !entry->number) continue;
      const uint32_t tag = RFIDUtils::TagFromDataGroup(static_cast<int32_t>(entry->number->GetInt32()), kind);
      MoveToEnd(directory, RFIDUtils::DataGroupIndexFromTag(kind, tag));
    }
  }
}

// The DTC application's directory lists the DTC groups that DG17 (inside
// its content info) or DG18 hash: of them only DG22 and DG23 are read
// after DG17 and DG18.
void DtcDirectory(TRFIDApplication* application, const TRFIDDataFile* file) {
  const TASN_DataGroupHashList* hashes = nullptr;
  if (file->ParsedData != nullptr)
    hashes = file->Type == 57 ? static_cast<const TASN_DTCContentInfo*>(file->ParsedData)->dataGroupHashes.get()
                              : static_cast<const TASN_DataGroupHashList*>(file->ParsedData);
  if (hashes == nullptr) return;
  constexpr uint32_t kDtcApplication = 8;
  TRFIDDataFile* directory = Directory(application);
  // Cleared and not merged: the latest hash list alone decides the directory. This happens after
  // the null check, so a file without hashes leaves the earlier directory in place.
  RFIDList_Clear(static_cast<RFIDList*>(directory->ParsedData));
  for (const auto& entry : hashes->entries) {
    if (!entry || !entry->number) continue;
    const uint32_t tag = RFIDUtils::TagFromDataGroup(static_cast<int32_t>(entry->number->GetInt32()), kDtcApplication);
    const uint32_t type = RFIDUtils::DataGroupIndexFromTag(kDtcApplication, tag);
    if (type == 62 || type == 63) MoveToEnd(directory, type);
  }
}

// The value of the first child of the outer TLV (tags of one or two bytes).
bool FirstChildValue(const uint8_t* data, size_t length, const uint8_t*& value, size_t& valueLength) {
  // Reads one tag and length at position at, with n as the end of the readable bytes, and leaves
  // at on the first value byte. It succeeds only if the whole value fits before n.
  auto header = [](const uint8_t* p, size_t n, size_t& at, size_t& len) {
    if (at >= n) return false;
    // Five set low bits mean that the tag number goes on in further bytes, each but the last
    // having its high bit set. 5F 1F is such a tag; 61 is complete in one byte.
    if ((p[at++] & 0x1F) == 0x1F) {
      while (at < n && (p[at] & 0x80) != 0) ++at;
      ++at;
    }
    if (at >= n) return false;
    len = p[at++];
    if (len & 0x80) {
      const size_t count = len & 0x7F;
      // The long form gives the number of length bytes: 82 01 10 means two bytes and a length of
      // 272. A count of zero (indefinite length) or above three is refused, as are length bytes
      // that would run past the end.
      if (count == 0 || count > 3 || at + count > n) return false;
      len = 0;
      for (size_t i = 0; i < count; ++i) len = len << 8 | p[at++];
    }
    return len <= n - at;
  };
  size_t at = 0, outer = 0;
  if (!header(data, length, at, outer)) return false;
  const size_t end = at + outer;
  size_t inner = 0;
  // The inner element is limited by the end of the outer one, not by the end of the file. For 61
  // 5B 5F 1F 58 and 88 bytes of text, the outer header ends at 2 and gives end 93; the inner one
  // ends at 5 with length 88, which fits exactly.
  if (!header(data, end, at, inner)) return false;
  value = data + at;
  valueLength = inner;
  return true;
}

}  // namespace

// Compares the MRZ text in DG1 with the key used to open the chip. Data that is absent or cannot
// be taken apart counts as a match, so the caller reports a mismatch only after a real comparison.
bool RFIDMrzMatchesKey(const uint8_t* dg1, size_t dg1Length, const uint8_t* key, size_t keyLength) {
  const uint8_t* value = nullptr;
  size_t valueLength = 0;
  if (dg1 == nullptr || !FirstChildValue(dg1, dg1Length, value, valueLength)) return true;  // nothing to compare
  char buffer[128] = {};
  // At most 127 key bytes are copied into a zeroed buffer, so a key shorter than the value is
  // compared as if padded with zeros instead of being read past its end. The comparison runs over
  // the value's length, and key bytes after that play no part.
  std::memcpy(buffer, key, std::min<size_t>(keyLength, 127));
  // The comparison stays inside the buffer: a longer value cannot match.
  if (valueLength > sizeof buffer) return false;
  return std::memcmp(value, buffer, valueLength) == 0;
}

namespace {

constexpr uint32_t kPaceInfosNonConsistent = 0x91000110u;

// Gives the security infos only for types whose ParsedData has that structure. The type check
// protects the cast: any other file yields null, not a misread pointer.
const TASN_SecurityInfos* InfosOf(const TRFIDDataFile* file) {
  if (file == nullptr || file->ParsedData == nullptr) return nullptr;
  switch (file->Type) {
    case 14:
    case 164:
    case 200:
    case 62: return static_cast<const TASN_SecurityInfos*>(file->ParsedData);
    default: return nullptr;
  }
}

std::string OidOf(const ASN_DER_ValuePtr& value) {
  const char* text = value ? value->OidText() : nullptr;
  return text != nullptr ? text : std::string();
}

// An absent number becomes 0xFFFFFFFF, so two entries that both lack it still compare equal, while
// absent and 0 differ.
uint32_t IntOf(const ASN_DER_ValuePtr& value) { return value ? value->GetInt32() : 0xFFFFFFFFu; }

// Whether every entry of one list has an equal entry in the other: the same
// protocol and, where the entry has them, the same version and parameter.
template <typename T, typename Key>
bool AllIn(const TASN_SecurityInfoList<T>& from, const TASN_SecurityInfoList<T>& in, Key key) {
  for (const auto& a : from) {
    if (!a) continue;
    const bool found = std::any_of(in.begin(), in.end(), [&](const auto& b) { return b && key(*a) == key(*b); });
    if (!found) return false;
  }
  return true;
}

// The separators keep the fields apart, so version 1 with parameter 23 gives "1/23" and cannot be
// confused with version 12 and parameter 3.
std::string PaceKey(const TASN_PACEInfo& info) {
  return OidOf(info.protocol) + "/" + std::to_string(IntOf(info.version)) + "/" + std::to_string(IntOf(info.parameterId));
}
std::string PaceDomainKey(const TASN_PACEDomainParameterInfo& info) {
  return OidOf(info.protocol) + "/" + std::to_string(IntOf(info.parameterId));
}
// For these kinds of info the protocol OID alone decides; entries that differ only in version, key
// or parameters count as equal.
template <typename T>
std::string ProtocolKey(const T& info) {
  return OidOf(info.protocol);
}

// Every entry of the first set is in the second.
bool SetIn(const TASN_SecurityInfos& a, const TASN_SecurityInfos& b) {
  return AllIn(a.paceInfos, b.paceInfos, PaceKey) && AllIn(a.paceDomainParameterInfos, b.paceDomainParameterInfos, PaceDomainKey) &&
         AllIn(a.chipAuthenticationInfos, b.chipAuthenticationInfos, ProtocolKey<TASN_ChipAuthenticationInfo>) &&
         AllIn(a.chipAuthenticationPublicKeyInfos, b.chipAuthenticationPublicKeyInfos,
               ProtocolKey<TASN_ChipAuthenticationPublicKeyInfo>) &&
         AllIn(a.chipAuthenticationDomainParameterInfos, b.chipAuthenticationDomainParameterInfos,
               ProtocolKey<TASN_ChipAuthenticationDomainParameterInfo>) &&
         AllIn(a.terminalAuthenticationInfos, b.terminalAuthenticationInfos, ProtocolKey<TASN_TerminalAuthenticationInfo>) &&
         AllIn(a.cardInfoLocators, b.cardInfoLocators, ProtocolKey<TASN_CardInfoLocator>) &&
         AllIn(a.eIDSecurityInfos, b.eIDSecurityInfos, ProtocolKey<TASN_eIDSecurityInfo>) &&
         AllIn(a.privilegedTerminalInfos, b.privilegedTerminalInfos, ProtocolKey<TASN_PrivilegedTerminalInfo>) &&
         AllIn(a.restrictedIdentificationInfos, b.restrictedIdentificationInfos,
               ProtocolKey<TASN_RestrictedIdentificationInfo>) &&
         AllIn(a.restrictedIdentificationDomainParameterInfos, b.restrictedIdentificationDomainParameterInfos,
               ProtocolKey<TASN_RestrictedIdentificationDomainParameterInfo>) &&
         AllIn(a.activeAuthenticationInfos, b.activeAuthenticationInfos, ProtocolKey<TASN_ActiveAuthenticationInfo>) &&
         AllIn(a.dtcCapabilitiesInfos, b.dtcCapabilitiesInfos, ProtocolKey<TASN_DTC_CapabilitiesInfo>);
}

// Compacts the list in place and keeps the order of the other codes: A, X, B without X becomes A,
// B with Count 2. The items are codes and not pointers, so nothing has to be freed.
void RemoveCode(TRFIDDataFile* file, uint32_t code) {
  if (file == nullptr || file->ParsingNotifications == nullptr || file->ParsingNotifications->Items == nullptr) return;
  RFIDList* list = file->ParsingNotifications;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (static_cast<uint32_t>(list->Items[i]) != code) list->Items[kept++] = list->Items[i];
  list->Count = kept;
}

}  // namespace

// Checks that EF.CardAccess and DG14 of the passport application announce the same PACE data. It
// can be repeated at any stage of reading, because it withdraws its own code from both files
// before judging again.
void RFIDCheckPACEInfosConsistency(TRFID_Session_Access& r) {
  if (r.RootFiles == nullptr || r.Applications == nullptr) return;
  TRFIDApplication* passport = nullptr;
  for (uint32_t i = 0; passport == nullptr && i < r.Applications->Count; ++i)
    if (auto* a = Item<TRFIDApplication>(r.Applications, i); a != nullptr && a->Type == 1) passport = a;
  if (passport == nullptr || passport->Files == nullptr) return;
  const bool pace = Record(r, acptPACE) != nullptr;
  const TRFIDDataFile* directory = FileOfType(passport, kDirectory);
  const auto* listed = directory != nullptr ? static_cast<const RFIDList*>(directory->ParsedData) : nullptr;
  bool dg14Listed = false;
  // The directory holds type codes as items, so they are compared directly and not fetched through
  // Item.
  for (uint32_t i = 0; listed != nullptr && listed->Items != nullptr && i < listed->Count; ++i)
    dg14Listed |= static_cast<uint32_t>(listed->Items[i]) == 14;
  TRFIDDataFile* cardAccess = nullptr;
  for (uint32_t i = 0; i < r.RootFiles->Count; ++i)
    if (auto* f = Item<TRFIDDataFile>(r.RootFiles, i); f != nullptr && f->Type == 200) cardAccess = f;
  TRFIDDataFile* dg14 = FileOfType(passport, 14);
  // Must come before the comparisons and their early return, or a finding from an earlier state
  // would outlive the file that caused it.
  RemoveCode(cardAccess, kPaceInfosNonConsistent);
  RemoveCode(dg14, kPaceInfosNonConsistent);
  const TASN_SecurityInfos* fromCardAccess = InfosOf(cardAccess);
  const TASN_SecurityInfos* fromDg14 = InfosOf(dg14);
  if (fromCardAccess != nullptr && fromDg14 != nullptr) {
    if (!pace) return;
    const bool noPace = fromCardAccess->paceInfos.empty() && fromCardAccess->paceDomainParameterInfos.empty();
    // The two directions differ in scope: everything in EF.CardAccess must appear in DG14, but of
    // DG14 only the PACE entries must appear in EF.CardAccess. DG14 may therefore hold, for
    // example, further chip authentication keys.
    const bool cardAccessExtra = !SetIn(*fromCardAccess, *fromDg14);
    const bool dg14Extra = !AllIn(fromDg14->paceInfos, fromCardAccess->paceInfos, PaceKey) ||
                           !AllIn(fromDg14->paceDomainParameterInfos, fromCardAccess->paceDomainParameterInfos,
                                  PaceDomainKey);
    if (noPace || cardAccessExtra || dg14Extra) {
      ReplaceParsing(cardAccess, kPaceInfosNonConsistent);
      ReplaceParsing(dg14, kPaceInfosNonConsistent);
    }
  } else if (fromCardAccess != nullptr) {
    // DG14 is not there to compare. If the directory lists it, it may still be read, so nothing is
    // reported yet; a finding is due only when it is not listed.
    if (!dg14Listed && pace) ReplaceParsing(cardAccess, kPaceInfosNonConsistent);
  } else if (fromDg14 != nullptr && pace &&
             (!fromDg14->paceInfos.empty() || !fromDg14->paceDomainParameterInfos.empty())) {
    ReplaceParsing(dg14, kPaceInfosNonConsistent);
  }
}

namespace {

constexpr uint32_t kAAInconsistentAlgorithm = 0x9100000Eu;  // ntfLDS_SI_AA_Info_InconsistentAlgorithmReference

std::string OptionText(const RFIDBinaryData& data) {
  if (data.Data == nullptr || data.Length == 0) return {};
  const auto* text = reinterpret_cast<const char*>(data.Data);
  return std::string(text, strnlen(text, data.Length));
}

// DG14's active-authentication info must name an ECDSA signature when DG15
// holds an EC key (LDS 1.8 and later). The LDS version is the application's
// own, which EF.COM, EF.SOD or the eID security info may have given.
void CheckAAAlgorithm(const TRFID_Session_Access& r, TRFIDApplication* application) {
  TRFIDDataFile* dg14 = FileOfType(application, 14);
  const TRFIDDataFile* dg15 = FileOfType(application, 15);
  if (dg14 == nullptr || dg15 == nullptr) return;
  const RFIDBinaryData& lds = application->Version;
  // The version is four digits, two for major and two for minor. Without it the rule cannot be
  // applied, so the check ends without a finding.
  if (lds.Data == nullptr || lds.Length < 4) return;
  const std::string version(reinterpret_cast<const char*>(lds.Data), 4);
  // std::stoi throws on text that does not start with a number, so anything but digits is turned
  // away first.
  if (!std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  const int major = std::stoi(version.substr(0, 2)), minor = std::stoi(version.substr(2, 2));
  // "0107" gives 1 and 7 and stops here; "0108" gives 1 and 8 and is checked, as is any major
  // version above 1.
  if (major < 1 || (major == 1 && minor < 8)) return;
  const TRFIDAccessControlInfo* aa = Record(r, acptAA);
  if (aa == nullptr || aa->Status == RFID_Error_NotAvailable) return;
  const auto* option = Item<TRFIDAccessControlOption>(aa->AccessControlOptions, 0);
  if (option == nullptr) return;
  // As used here, Data2 of the first option holds the key's algorithm OID and Data1 the
  // signature's. A key that is neither the general EC public key OID nor an ECDSA algorithm is
  // outside this rule.
  const std::string key = OptionText(option->Data2);
  if (key != "1.2.840.10045.2.1" && !RFIDUtils::IsEcdsaAlgorithm(key.c_str())) return;
  const std::string signature = OptionText(option->Data1);
  if (!RFIDUtils::IsEcdsaAlgorithm(signature.c_str())) AddParsing(dg14, kAAInconsistentAlgorithm);
}

// The hash algorithm of the first eIDSecurityInfo of EF.CardSecurity or
// EF.ChipSecurity becomes the application's data hash algorithm.
void EidHashAlgorithm(TRFIDApplication* application, const TRFIDDataFile* file) {
  const auto* signedData = static_cast<const TASN_SignedData*>(file->ParsedData);
  const TASN_SecurityInfos* infos = signedData != nullptr ? signedData->securityInfos.get() : nullptr;
  if (infos == nullptr) return;
  for (const auto& info : infos->eIDSecurityInfos) {
    // Incomplete entries are passed over, so the first entry that really names an algorithm is
    // used. If none does, the application's earlier value stays.
    if (!info || !info->hashAlgorithm || info->hashAlgorithm->algorithm == nullptr) continue;
    const char* oid = info->hashAlgorithm->algorithm;
    RFIDBinaryData_SetBytes(&application->DataHashAlgorithm, reinterpret_cast<const uint8_t*>(oid), std::strlen(oid) + 1);
    return;
  }
}

// The one OCTET STRING of an attribute's value SET; null for another shape.
const ASN_DER_Node* SingleOctetString(const TASN_Attribute* attribute) {
  if (attribute == nullptr || attribute->values == nullptr) return nullptr;
  const ASN_DER_Node* set = attribute->values->tree;
  if (set == nullptr || set->status != 1 || ASN_DER_Node_GetType(set) != 16 || set->childCount != 1) return nullptr;
  const ASN_DER_Node* value = &set->children[0];
  // Returns a pointer into the attribute's own tree, so the result is usable only as long as the
  // attribute exists.
  return ASN_DER_Node_GetType(value) == 4 ? value : nullptr;
}

// DG24 signs DG18: the messageDigest attribute of DG24's signer info must
// hold the digest of DG18's hash list by DG24's digest algorithm, which is
// also the application's data hash algorithm. A finding goes to the signer
// info and to the file just read.
void DtcMessageDigest(TRFIDApplication* application, TRFIDDataFile* file) {
  const TRFIDDataFile* dg18 = FileOfType(application, 58);
  TRFIDDataFile* dg24 = FileOfType(application, 64);
  const auto* list = dg18 != nullptr ? static_cast<const TASN_DataGroupHashList*>(dg18->ParsedData) : nullptr;
  auto* signer = dg24 != nullptr ? static_cast<TASN_DTCSignerInfo*>(dg24->ParsedData) : nullptr;
  // Runs after either file is read. With the first one the partner is still missing and the
  // function stops here; the comparison takes place when the second arrives, in whichever order
  // they come.
  if (list == nullptr || signer == nullptr) return;
  const char* oid = signer->digestAlgorithm ? signer->digestAlgorithm->algorithm : nullptr;
  const EVP_MD* method = oid != nullptr ? RFIDUtils::DigestByOid(oid) : nullptr;
  // No digest can be computed without the list's raw bytes or with an algorithm that is not known.
  // This is recorded as an error status on the signer, whereas a failed comparison is recorded as
  // a notification.
  if (list->data == nullptr || list->length == 0 || method == nullptr) {
    signer->status = static_cast<int32_t>(kMessageDigestError);
  } else {
    uint8_t digest[EVP_MAX_MD_SIZE];
    uint32_t size = sizeof digest;  // in: the room, out: the digest's length
    RFIDUtils::ComputeDigest(method, list->data, static_cast<size_t>(list->length), digest, &size);
    const TASN_Attribute* attribute =
        signer->signedAttributes != nullptr ? signer->signedAttributes->Find("1.2.840.113549.1.9.4") : nullptr;
    const ASN_DER_Node* octets = SingleOctetString(attribute);
    uint32_t code = 0;
    // The cases go from the outside in: no attribute, an attribute of the wrong shape, then a
    // wrong value. Testing the length first also keeps memcmp within the stored octets.
    if (attribute == nullptr)
      code = kMessageDigestMissing;
    else if (octets == nullptr)
      code = kMessageDigestData;
    else if (octets->valueLength != size || std::memcmp(octets->value, digest, size) != 0)
      code = kMessageDigestValue;
    if (code != 0) {
      signer->AddNotification(code, false);
      ReplaceParsing(file, code);
    }
  }
  // Stored even when the digest could not be computed, as long as the signer names an algorithm.
  if (oid != nullptr)
    RFIDBinaryData_SetBytes(&application->DataHashAlgorithm, reinterpret_cast<const uint8_t*>(oid), std::strlen(oid) + 1);
}

}  // namespace

// Call it once the file is parsed and, if it belongs to an application, already in that
// application's list, since the checks look files up there. The application may be null for root
// files; the steps that need it are then skipped. extraCodes receives findings that belong to
// another file but came up while reading this one.
void RFIDPostRead(TRFIDThread& session, TRFID_Session_Access& r, TRFIDDataFile* file, TRFIDApplication* application,
                  std::vector<uint32_t>& extraCodes) {
  if (file == nullptr || r.AccessControls == nullptr || r.SecurityObjects == nullptr) return;
  SecurityObjects(r, file);
  // Must precede the checks below: CheckAAAlgorithm and the PACE check read the records this step
  // fills. In virtual mode no protocol is run on a chip, so the records are left as they are.
  if (r.VirtualMode == 0) AccessControlOptions(session, r, file);
  if (application != nullptr && application->Files != nullptr) {
    // Needs both DG14 and DG15, so it is tried after each and takes effect with the second.
    if ((file->Type == 14 || file->Type == 15) && application->Type == 1) CheckAAAlgorithm(r, application);
    if (application->Type != 8) ComAndSod(session, application, file, extraCodes);
    if (file->Type == 57 || file->Type == 58) DtcDirectory(application, file);
    if (file->Type == 201 || file->Type == 202) EidHashAlgorithm(application, file);
  }
  if ((file->Type == 58 || file->Type == 64) && application != nullptr && application->Files != nullptr)
    DtcMessageDigest(application, file);
  if (file->Type == 57 || file->Type == 62) RFIDFillDtcInfo(r, file);
  if (file->Type == 57) RFIDReadDtcEmbeddedFiles(session, r, file);
  if (file->Type == 14) RFIDCheckPACEInfosConsistency(r);
  // Applies to MRZ keys in a live session when full matching was asked for. The conditions come
  // first, so the key bytes are not touched for other kinds of key.
  if (file->Type == 1 && r.VirtualMode == 0 && r.Session_key.KeyType == 1 && r.CheckFullKeyMatching != 0 &&
      !RFIDMrzMatchesKey(file->FileData.Data, file->FileData.Length, r.Session_key.AccessKey.Data,
                         r.Session_key.AccessKey.Length))
    AddParsing(file, kMrzIncorrect);
}

namespace {

constexpr uint32_t kIssuingStateCode = 1;  // ft_Issuing_State_Code
constexpr uint32_t kKeyCountryMismatch = 0x00022019u;
constexpr uint32_t kChainCountryMismatch = 0x90000250u;
constexpr uint32_t kKeyCertificateCountry = 0x90000251u;
constexpr uint32_t kMrzCertificateCountry = 0x90000252u;

// Changes ASCII letters only and does not depend on the locale, which is enough for country codes.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The value of the first country attribute (2.5.4.6) of a name; empty when none.
std::string CountryOf(const TRFIDDistinguishedName* name) {
  if (name == nullptr || name->Attributes == nullptr) return std::string();
  for (uint32_t i = 0; i < name->Attributes->Count; ++i) {
    const auto* attribute = Item<TRFIDAttributeName>(name->Attributes, i);
    if (attribute == nullptr || attribute->Type.Data == nullptr) continue;
    // Type.Data is compared as a C string, so it has to end with a zero byte. An attribute without
    // a type is skipped before this point.
    if (std::strcmp(attribute->Type.Data, "2.5.4.6") != 0) continue;
    const RFIDStringData& value = attribute->Value;
    return value.Data != nullptr ? std::string(value.Data) : std::string();
  }
  return std::string();
}

}  // namespace

// Compares the country in three places: DG1, the MRZ access key and the certificates of each
// signer. It belongs after the reading, when DG1 and the chains are present. The result does not
// tell whether countries differ: it is 1 whenever there is at least one application, and the
// findings are in the notification lists.
uint32_t RFIDGroupCrossCheck(TRFID_Session_Access& r) {
  if (r.Applications == nullptr || r.Applications->Count == 0) return RFID_Error_NotAvailable;
  // DG1's issuing state.
  TRFIDDataFile* dg1 = nullptr;
  std::string dg1Country;
  const uint8_t dg1Id[] = {0x01, 0x01};
  for (uint32_t a = 0; dg1 == nullptr && a < r.Applications->Count; ++a) {
    const auto* application = Item<TRFIDApplication>(r.Applications, a);
    if (application == nullptr) continue;
    // DG1 is looked up by its file identifier 01 01, and the search ends with the first
    // application that has it.
    const int32_t index = application->IndexOfFile(dg1Id, 2);
    if (index < 0) continue;
    dg1 = Item<TRFIDDataFile>(application->Files, static_cast<uint32_t>(index));
    const auto* fields = dg1 != nullptr ? dg1->DocFields_Text : nullptr;
    for (uint32_t i = 0; fields != nullptr && fields->Fields != nullptr && i < fields->Count; ++i) {
      const TDocVisualExtendedField& field = fields->Fields[i];
      if (field.FieldType != kIssuingStateCode) continue;
      if (field.Buf_Text != nullptr) dg1Country = field.Buf_Text;
      // The first issuing-state field decides, even when it has no text; later ones are not
      // consulted.
      break;
    }
  }
  // The access key's issuing state (MRZ keys only).
  std::string keyCountry;
  const TRFIDAccessKey& key = r.Session_key;
  if (key.KeyType == 1 && key.AccessKey.Data != nullptr && key.AccessKey.Length >= 5) {
    // The state takes the three characters after the two-character document code: "P<UTOERIKSSON"
    // gives "UTO". The length check of 5 covers exactly the bytes read here. Three fillers mean
    // that no state is given, so the key then takes no part in the comparisons.
    keyCountry.assign(reinterpret_cast<const char*>(key.AccessKey.Data) + 2, 3);
    if (keyCountry == "<<<") keyCountry.clear();
  }
  // A conformity finding (ntfLDS): it joins DG1's parsing notifications,
  // the list that holds such findings, rather than its parse errors.
  if (dg1 != nullptr && !keyCountry.empty() && dg1Country != keyCountry) AddParsing(dg1, kKeyCountryMismatch);

  for (uint32_t s = 0; r.SecurityObjects != nullptr && s < r.SecurityObjects->Count; ++s) {
    const auto* object = Item<TRFIDSecurityObject>(r.SecurityObjects, s);
    if (object == nullptr || object->SignerInfos == nullptr) continue;
    for (uint32_t i = 0; i < object->SignerInfos->Count; ++i) {
      auto* signer = Item<RFIDSignerInfoEx>(object->SignerInfos, i);
      if (signer == nullptr || signer->CertificateChain == nullptr || signer->CertificateChain->Count == 0) continue;
      // Created before any finding is known, since the loop below may add to it at once. A signer
      // with a chain therefore ends up with a list, possibly an empty one.
      if (signer->Notifications == nullptr) signer->Notifications = RFIDList_New();
      std::string chainCountry;
      for (uint32_t c = 0; c < signer->CertificateChain->Count; ++c) {
        const auto* certificate = Item<RFIDCertificateEx>(signer->CertificateChain, c);
        const std::string country = Upper(CountryOf(certificate != nullptr ? certificate->Subject : nullptr));
        // Certificates without a country neither set the reference nor conflict with it. For DE,
        // none, de, FR the reference is DE, the third agrees after upper-casing, and FR is
        // reported.
        if (country.empty()) continue;
        if (chainCountry.empty())
          chainCountry = country;
        else if (country != chainCountry)
          RFIDCodeList_Add(signer->Notifications, kChainCountryMismatch, true);
      }
      if (chainCountry.empty()) continue;
      // Certificates use two-letter codes while the MRZ and the key use three-letter ones, so the
      // chain's code is converted before comparing. For a mixed chain this is the first country
      // found.
      const std::string three = countriesUtils_lib::ConvertCountryCode2to3(chainCountry);
      // An empty key or DG1 country means unknown and gives no finding. The two comparisons are
      // independent, so one signer can receive both codes.
      if (!keyCountry.empty() && three != keyCountry) RFIDCodeList_Add(signer->Notifications, kKeyCertificateCountry, true);
      if (!dg1Country.empty() && three != dg1Country)
        RFIDCodeList_Add(signer->Notifications, kMrzCertificateCountry, true);
    }
  }
  return 1;
}
