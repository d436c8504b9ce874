// Chip notification codes against a status.
#include "procmgr/chip_status.h"

#include <json/json.h>
#include <utility>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/status_records.h"

// Carries a verdict through a notification list: the answer is the given status or 0, never a
// better one. Codes 0x80000000 to 0x8FFFFFFF give 0 whatever the list says; codes from 0x90000000
// up, and 0x22001 to 0x22019, do so only when they are in `sensitive`; the rest are ignored. With
// status 1, code 0x80020002 gives 0, while 0x90000116 gives 0 only if listed.
int32_t IsChipStatusClean(int32_t status, const RFIDList* notifications,
                          const std::vector<uint32_t>& sensitive) {
  if (status == 0 || notifications == nullptr || notifications->Count == 0 ||
      notifications->Items == nullptr) {
    return status;
  }
  for (uint32_t i = 0; i < notifications->Count; ++i) {
    // The code is in the low 32 bits of the item; the upper half is cut off before comparing.
    const auto code = static_cast<uint32_t>(notifications->Items[i] & 0xFFFFFFFFu);
    const bool mrzNotification = code >= 0x22001 && code <= 0x22019;
    if (code == 1 || (code < 0x80000000u && !mrzNotification)) continue;
    // The MRZ codes also lie below this bound, so they are excluded here to reach the lookup in
    // the list.
    if (code <= 0x8FFFFFFFu && !mrzNotification) return 0;
    if (std::find(sensitive.begin(), sensitive.end(), code) != sensitive.end()) return 0;
  }
  return status;
}

namespace {

std::mutex& codesMutex() {
  // A local static is made at first use, so a call during the start-up of another file's statics
  // finds it ready. The accessors below work the same way.
  static std::mutex mutex;
  return mutex;
}

// Bumped by every change of the process-wide lists: a request's list made
// from older settings no longer counts.
uint64_t& codesGeneration() {
  static uint64_t generation = 0;
  return generation;
}

std::vector<uint32_t>& sensitiveCodes() {
  static std::vector<uint32_t> codes;
  return codes;
}

std::vector<uint32_t>& workingCodes() {
  static std::vector<uint32_t> codes;
  return codes;
}

// A request's own list counts only while `set` is true and `generation` equals the process-wide
// counter.
struct RequestCodes {
  bool set = false;
  uint64_t generation = 0;
  std::vector<uint32_t> codes;
};

RequestCodes& requestCodes() {
  // One per thread: a request's list is seen only by the thread that set it, and work handed to
  // another thread gets the process-wide list.
  thread_local RequestCodes codes;
  return codes;
}

}  // namespace

// Even a caller that only reads makes the request lists of all threads stale, because the counter
// moves. Use the snapshot function for reading.
std::vector<uint32_t>& ChipStatusSensitiveCodes() {
  std::lock_guard<std::mutex> lock(codesMutex());
  ++codesGeneration();  // the caller may change the list
  return sensitiveCodes();
}

std::vector<uint32_t>& ChipStatusWorkingCodes() {
  std::lock_guard<std::mutex> lock(codesMutex());
  ++codesGeneration();
  return workingCodes();
}

std::vector<uint32_t> ChipStatusSensitiveCodesSnapshot() {
  const RequestCodes& request = requestCodes();
  std::lock_guard<std::mutex> lock(codesMutex());
  // The returned copy is made before the lock is released, so a setter running at the same time
  // cannot change it halfway.
  if (request.set && request.generation == codesGeneration()) return request.codes;
  return sensitiveCodes();
}

std::vector<uint32_t> ChipStatusWorkingCodesSnapshot() {
  std::lock_guard<std::mutex> lock(codesMutex());
  return workingCodes();
}

void setChipStatusSensitiveCodes(const std::vector<uint32_t>& codes) {
  std::lock_guard<std::mutex> lock(codesMutex());
  sensitiveCodes() = codes;
  ++codesGeneration();
}

// Both lists change under one lock and with one step of the counter, so no holder of the lock
// finds one new and the other old.
void setChipStatusCodes(const std::vector<uint32_t>& working, const std::vector<uint32_t>& effective) {
  std::lock_guard<std::mutex> lock(codesMutex());
  workingCodes() = working;
  sensitiveCodes() = effective;
  ++codesGeneration();
}

void setRequestChipStatusSensitiveCodes(const std::vector<uint32_t>& codes) {
  RequestCodes& request = requestCodes();
  std::lock_guard<std::mutex> lock(codesMutex());
  request.codes = codes;
  // Stamped under the lock with the current counter. Any later change of the process-wide lists
  // makes the stamp differ, and the snapshot goes back to those lists.
  request.generation = codesGeneration();
  request.set = true;
}

void clearRequestChipStatusSensitiveCodes() {
  // No lock is needed, as the object belongs to the calling thread.
  RequestCodes& request = requestCodes();
  request.codes.clear();
  request.set = false;
}

// --- The chip verdicts of a session ---

namespace {

constexpr uint32_t kNoError = 1;
constexpr uint32_t kNotPerformed = 0x83000000u;
constexpr uint32_t kNotAvailable = 0x80010002u;
constexpr uint32_t kFileAccessDenied = 0x83080000u;
constexpr uint32_t kCantConnectCard = 0x80020002u;
constexpr uint32_t kFailedSCard = 0x80020006u;
constexpr int32_t kCommandReprocessingState = 12117;
constexpr int32_t kCommandReprocessingKeys = 12120;

// Combines verdicts by the worst of them: any 0 gives 0, else any 1 gives 1,
// else 2.
int32_t Worst(std::initializer_list<int32_t> values) {
  int32_t r = 2;
  for (int32_t v : values) {
    if (v == 0) return 0;
    if (v == 1) r = 1;
  }
  return r;
}

// A missing list and one without an item array both count as empty, so loops bounded by this need
// no null check of the list.
uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

// Items hold record addresses as integers. The index must be below CountOf(list), the caller must
// name the type the list really holds, and the result may be null.
template <typename Record>
const Record* ItemOf(const RFIDList* list, uint32_t index) {
  return reinterpret_cast<const Record*>(static_cast<uintptr_t>(list->Items[index]));
}

const TRFIDAccessControlInfo* FirstAccessControl(const TRFID_Session_Access* session, uint32_t type) {
  if (session == nullptr) return nullptr;
  const RFIDList* controls = session->AccessControls;
  for (uint32_t i = 0; i < CountOf(controls); ++i) {
    const auto* control = ItemOf<TRFIDAccessControlInfo>(controls, i);
    // The first control of the type decides, and later ones of the same type are not looked at.
    if (control != nullptr && control->Type == type) return control;
  }
  return nullptr;
}

const TRFIDDataFile* FindFile(const RFIDList* files, uint32_t type) {
  for (uint32_t i = 0; i < CountOf(files); ++i) {
    const auto* file = ItemOf<TRFIDDataFile>(files, i);
    if (file != nullptr && file->Type == type) return file;
  }
  return nullptr;
}

// BAC and PACE: passed, not done (not available or not performed) or failed.
int32_t ProcedureStatus(const TRFIDAccessControlInfo* control) {
  // A control that is not in the session counts as not done. A status such as 0x80020006 is
  // neither passed nor one of the two "not done" codes and gives 0.
  if (control == nullptr) return 2;
  const uint32_t status = control->Status;
  if (status == kNoError) return 1;
  return status == kNotAvailable || status == kNotPerformed ? 2 : 0;
}

// A text member of a parsed module answer, empty when missing.
std::string TextAt(const Json::Value& root, std::initializer_list<const char*> path) {
  // Walking by a const pointer keeps operator[] from adding members to the parsed answer.
  const Json::Value* v = &root;
  for (const char* key : path) {
    if (!v->isObject() || !v->isMember(key)) return {};
    v = &(*v)[key];
  }
  return v->isString() ? v->asString() : std::string();
}

// The answer text of a processing-manager command (no input), parsed; false
// without a text, when `mustSucceed` and the command did not answer 0, or
// when the text does not parse.
bool ParseModuleText(int32_t command, bool mustSucceed, Json::Value& root) {
  char* text = nullptr;
  // A query with no input: it hands on nothing.
  const int result =
      common::modularity::ModuleOrchestrator::Instance().CallWithOwnData(command, nullptr, nullptr, nullptr, &text);
  // Without `mustSucceed`, a text is parsed even when the command answered with an error.
  if ((mustSucceed && result != 0) || text == nullptr) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  const size_t length = std::strlen(text);
  return reader->parse(text, text + length, &root, &errors);
}

}  // namespace

const TRFIDApplication* getActiveApplication(const TRFID_Session_Access* session) {
  if (session == nullptr) return nullptr;
  const RFIDList* applications = session->Applications;
  const uint32_t count = CountOf(applications);
  if (count == 0) return nullptr;
  const int32_t index = session->CurrentApplication;
  // An index of -1 means that no application is chosen, and the first one with status 1 is taken.
  // Another index outside the list gives null and does not fall back to that search.
  if (index != -1) return index >= 0 && static_cast<uint32_t>(index) < count ? ItemOf<TRFIDApplication>(applications, index) : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* application = ItemOf<TRFIDApplication>(applications, i);
    if (application != nullptr && application->Status == kNoError) return application;
  }
  return nullptr;
}

// A fixed set that no configured list can switch off. The codes start with 0x9, so
// IsChipStatusClean alone would let them through whenever they are not listed as sensitive.
bool IsTrustFailure(uint32_t code) {
  switch (code) {
    case 0x90000116u:  // ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted
    case 0x90000117u:  // ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA
    case 0x90000118u:  // ntfLDS_Auth_SignerInfo_Certificate_Revoked
    case 0x90000119u:  // ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid
    case 0x9000010Du:  // ntfLDS_ASN_SignerInfo_MessageDigestAttr_Missing
    case 0x9000010Eu:  // ntfLDS_ASN_SignerInfo_MessageDigestAttr_Data
    case 0x9000010Fu:  // ntfLDS_ASN_SignerInfo_MessageDigestAttr_Value
      return true;
    default: return false;
  }
}

bool HasTrustFailure(const RFIDList* notifications) {
  for (uint32_t i = 0; i < CountOf(notifications); ++i)
    if (IsTrustFailure(static_cast<uint32_t>(notifications->Items[i] & 0xFFFFFFFFu))) return true;
  return false;
}

namespace {

// Verdicts of passive authentication combined: a failure decides, then
// anything left unchecked; passed only when everything was checked.
struct PassiveVerdict {
  bool failed = false;
  bool unchecked = false;
  bool checked = false;
  void Fail() { failed = true; }
  void Unchecked() { unchecked = true; }
  void Passed() { checked = true; }
  void Take(int32_t v) {
    if (v == 0) Fail();
    else if (v == 1) Passed();
    else Unchecked();
  }
  int32_t Value() const { return failed ? 0 : unchecked || !checked ? 2 : 1; }
};

// Files whose content no security object hashes: the security objects
// themselves, EF.COM, the CVCA file, the DTC's signed groups, the root
// files and the user-defined ones.
bool IsHashedDataGroup(uint32_t type) {
  switch (type) {
    case 21: case 22: case 23: case 57: case 58: case 64: case 150: case 165: case 167:
    case 200: case 201: case 202:
      return false;
    default: return type < 300;
  }
}

// One signer info: its signature checked and holding, its chain found and
// trusted, nothing spoiling it.
int32_t SignerVerdict(const RFIDSignerInfoEx& signer, const TRFIDSecurityObject& object,
                      const std::vector<uint32_t>& sensitive) {
  // Tested before the trust codes, so a signer that was not checked gives 2 even if it carries one
  // of them.
  if (signer.PA_Status == kNotPerformed) return 2;
  if (signer.PA_Status != kNoError) return 0;
  if (HasTrustFailure(signer.Notifications) || HasTrustFailure(object.Notifications)) return 0;
  const RFIDList* chain = signer.CertificateChain;
  if (CountOf(chain) == 0) return 0;  // no certificate: nothing to chain to a CSCA
  // Starts from passed, and the notifications of the signer, each certificate and the security
  // object can only bring it down to 0.
  int32_t c = IsChipStatusClean(1, signer.Notifications, sensitive);
  for (uint32_t k = 0; k < CountOf(chain); ++k) {
    const auto* certificate = ItemOf<RFIDCertificateEx>(chain, k);
    if (certificate == nullptr) continue;
    const uint32_t pa = certificate->PA_Status;
    // A certificate marked as not performed does not fail the chain by itself; its notifications
    // are still looked at.
    if (pa != kNoError && pa != kNotPerformed) return 0;
    if (HasTrustFailure(certificate->Notifications)) return 0;
    c = IsChipStatusClean(c, certificate->Notifications, sensitive);
  }
  return IsChipStatusClean(c, object.Notifications, sensitive);
}

}  // namespace

// Stricter than folding every object's codes through the sensitive list: a
// signer whose chain is missing, unchecked or untrusted fails whatever the
// configured lists ignore, and "passed" needs every hashed data group read
// with its hash checked (one left unchecked gives 2). A code list is there
// to quieten notifications, and must never turn a forged or untrusted
// document signer, or an unverified data group, into a pass.
int32_t getPassiveAuthStatus(const TRFID_Session_Access* session, const std::vector<uint32_t>& sensitive) {
  if (session == nullptr || session->Applications == nullptr) return 2;
  PassiveVerdict verdict;
  const RFIDList* objects = session->SecurityObjects;
  // In virtual mode a list that is present but empty fails at once. A null list goes on to the
  // file checks.
  if (session->VirtualMode != 0 && objects != nullptr && CountOf(objects) == 0) return 0;
  // Every security object read must verify: one failing signer fails the
  // verdict whatever the others say.
  for (uint32_t i = 0; i < CountOf(objects); ++i) {
    const auto* object = ItemOf<TRFIDSecurityObject>(objects, i);
    // An object without signer infos has nothing that could vouch for it and counts as failed, not
    // as unchecked.
    if (object == nullptr || CountOf(object->SignerInfos) == 0) {
      verdict.Fail();
      continue;
    }
    const RFIDList* signers = object->SignerInfos;
    for (uint32_t j = 0; j < CountOf(signers); ++j) {
      const auto* signer = ItemOf<RFIDSignerInfoEx>(signers, j);
      if (signer != nullptr) verdict.Take(SignerVerdict(*signer, *object, sensitive));
    }
  }
  // Every data group read of the active application must have its hash
  // checked and equal; one without a hash (or read without EF.SOD) leaves
  // the verdict not checked.
  const TRFIDApplication* application = getActiveApplication(session);
  // Without an active application the file loop does nothing and the verdict rests on the security
  // objects.
  const RFIDList* files = application != nullptr ? application->Files : nullptr;
  for (uint32_t i = 0; i < CountOf(files); ++i) {
    const auto* file = ItemOf<TRFIDDataFile>(files, i);
    if (file == nullptr || file->Type >= 300) continue;
    const uint32_t pa = file->PA_Status, reading = file->ReadingStatus;
    if (pa != kNoError && pa != kNotPerformed && pa != kNotAvailable) return 0;
    if (reading != kNoError && reading != kNotAvailable && reading != kFileAccessDenied) return 0;
    // Done before the read and hash filter below, so the notifications of a file that was not
    // read, or that has no hash to compare, can still fail the verdict.
    if (IsChipStatusClean(1, file->Notifications, sensitive) == 0 ||
        IsChipStatusClean(1, file->ParsingNotifications, sensitive) == 0)
      return 0;
    // A file that was unavailable or denied is left out and does not make the verdict unchecked. A
    // hashed group that was read with hash status 0x83000000 does: with a passed signer the result
    // is then 2.
    if (reading != kNoError || !IsHashedDataGroup(file->Type)) continue;
    if (pa == kNoError)
      verdict.Passed();
    else
      verdict.Unchecked();
  }
  return verdict.Value();
}

// Works in two stages. The control's own status decides when it gives 1 or 0. When it gives 2, the
// files are searched for the one belonging to this control type, and from there the answer is 2 or
// 0, never 1. The code list is fixed here and does not depend on the configured ones.
int32_t getAccessControlStatus(const TRFID_Session_Access* session, uint32_t type) {
  static const std::vector<uint32_t> kCodes = {0x91000005, 0x91000006, 0x91000004, 0x9100000D,
                                               0x9100000E, 0x9100000C, 0x83080000, 0x80006A82,
                                               0x80006282, 0x80006B00, 0x91000007};
  const TRFIDAccessControlInfo* control = FirstAccessControl(session, type);
  if (control != nullptr) {
    const uint32_t status = control->Status;
    const int32_t a = status == kNoError ? 1 : (status == kNotAvailable || status == kNotPerformed ? 2 : 0);
    const int32_t v = IsChipStatusClean(a, control->Notifications, kCodes);
    if (v != 2) return v;
  }
  const TRFIDApplication* application = getActiveApplication(session);
  if (application == nullptr) return 2;
  uint32_t fileType = 0;
  const uint32_t applicationType = application->Type;
  // The file to look for depends on the application: for application type 1, control types 3, 4
  // and 5 map to files 14, 22 and 15; for type 4 they map to 164, 167 and 163. Other pairs end
  // with 2.
  if (applicationType == 1) fileType = type == 3 ? 14 : type == 4 ? 22 : type == 5 ? 15 : 0;
  if (applicationType == 4) fileType = type == 3 ? 164 : type == 4 ? 167 : type == 5 ? 163 : 0;
  if (fileType == 0) return 2;
  const TRFIDDataFile* file = FindFile(session->RootFiles, fileType);
  if (file == nullptr) file = FindFile(application->Files, fileType);
  if (file == nullptr) return 2;
  // A passed or failed control has returned above, so the status caught here is 0x80010002: the
  // control was reported as not available although its file is there, which gives 0.
  if (control != nullptr && control->Status != kNoError && control->Status != kNotPerformed) return 0;
  return IsChipStatusClean(IsChipStatusClean(2, file->Notifications, kCodes), file->ParsingNotifications, kCodes);
}

// Lowers a given status to 0 for a bad or untrusted certificate and otherwise hands it back. An
// empty chain leaves it unchanged, where SignerVerdict fails one.
int32_t applyCertificateChainRule(int32_t status, const RFIDList* chain, const std::vector<uint32_t>& sensitive) {
  for (uint32_t k = 0; k < CountOf(chain); ++k) {
    const auto* certificate = ItemOf<RFIDCertificateEx>(chain, k);
    if (certificate == nullptr) continue;
    if (certificate->PA_Status != kNoError && certificate->PA_Status != kNotPerformed) return 0;
    if (HasTrustFailure(certificate->Notifications)) return 0;
    status = IsChipStatusClean(status, certificate->Notifications, sensitive);
  }
  return status;
}

void applyReprocessingKeyCheck(const TRFID_Session_Access* session, TRFIDStatus* status) {
  const TRFIDApplication* application = getActiveApplication(session);
  if (status == nullptr || application == nullptr) return;
  auto done = [&](uint32_t type) {
    const TRFIDAccessControlInfo* control = FirstAccessControl(session, type);
    // A control that failed also counts as done; only a missing, unperformed or unavailable one
    // does not.
    return control != nullptr && control->Status != kNotPerformed && control->Status != kNotAvailable;
  };
  const bool caDone = done(3), aaDone = done(5);
  bool caKeys = false, aaChallenge = false;
  Json::Value keys;
  // When the command fails or its text does not parse, both flags stay false, and a CA or AA that
  // was done is set to 0 below.
  if (ParseModuleText(kCommandReprocessingKeys, true, keys)) {
    // Both halves of the key pair are needed; one alone counts as no keys.
    caKeys = !TextAt(keys, {"CA_Keys", "CA_PublicKey"}).empty() && !TextAt(keys, {"CA_Keys", "CA_PrivateKey"}).empty();
    aaChallenge = !TextAt(keys, {"AA_Challenge"}).empty();
  }
  const bool postCa = FindFile(application->Files, 710) != nullptr;
  if (caDone) {
    // With file 710 and the keys present, the CA value worked out earlier stays, so a failure is
    // not turned into a pass here.
    if (!(postCa && caKeys)) status->CA = 0;
  } else {
    // CA that was not done stays at 2 only for session procedure 2 without keys; in other cases it
    // is 0.
    status->CA = session->Session_procedure == 2 && !caKeys ? 2 : 0;
  }
  if (aaDone) {
    if (!aaChallenge) status->AA = 0;
  } else {
    // A challenge without an AA that was done gives 0; with neither of them AA is simply not done.
    status->AA = aaChallenge ? 0 : 2;
  }
}

// The single verdicts come first, then the key check that may rewrite CA and AA, and the overall
// status last, because it is built from the final values. A null session gives 2 for each verdict
// and for the overall status.
void RfidStatusGenerator(const TRFID_Session_Access* session, TRFIDStatus* status) {
  if (status == nullptr) return;
  *status = TRFIDStatus{};
  // The snapshot is taken once, so a change of the lists in the middle of the work cannot mix two
  // settings in one verdict.
  status->PA = getPassiveAuthStatus(session, ChipStatusSensitiveCodesSnapshot());
  status->CA = getAccessControlStatus(session, 3);
  status->AA = getAccessControlStatus(session, 5);
  status->TA = getAccessControlStatus(session, 4);
  status->BAC = ProcedureStatus(FirstAccessControl(session, 1));
  status->PACE = ProcedureStatus(FirstAccessControl(session, 2));

  // The MRZ data check: the MRZ notifications of the parsed files.
  static const std::vector<uint32_t> kMrzCodes = {0x22008, 0x22009, 0x2200A, 0x2200D, 0x2200E, 0x2200F,
                                                  0x22010, 0x22011, 0x22012, 0x22013, 0x22014, 0x22015,
                                                  0x22016, 0x22017, 0x22018};
  // Starts at 2 and can only fall to 0, so the MRZ check can fail the overall status but never
  // counts as passed. A code such as 0x2200B, which is not in the list, is ignored.
  int32_t mrz = 2;
  const TRFIDApplication* active = getActiveApplication(session);
  const RFIDList* activeFiles = active != nullptr ? active->Files : nullptr;
  for (uint32_t i = 0; i < CountOf(activeFiles); ++i) {
    const auto* file = ItemOf<TRFIDDataFile>(activeFiles, i);
    if (file != nullptr && IsChipStatusClean(mrz, file->ParsingNotifications, kMrzCodes) == 0) {
      mrz = 0;
      break;
    }
  }

  Json::Value state;
  // The key check runs only when the module's answer holds a real boolean true; a missing text, a
  // parse failure or another type skips it.
  if (session != nullptr && ParseModuleText(kCommandReprocessingState, false, state) && state.isObject() &&
      state.isMember("rfidReprocCheck") && std::as_const(state)["rfidReprocCheck"].isBool() &&
      std::as_const(state)["rfidReprocCheck"].asBool())
    applyReprocessingKeyCheck(session, status);

  bool readingOk = true;
  if (session != nullptr) {
    const RFIDList* roots = session->RootFiles;
    for (uint32_t i = 0; i < CountOf(roots) && readingOk; ++i) {
      const auto* file = ItemOf<TRFIDDataFile>(roots, i);
      if (file == nullptr) continue;
      const uint32_t reading = file->ReadingStatus;
      // A root file may be unavailable or denied without harm. The application files below are
      // held to another pair: read, or not performed.
      readingOk = reading == kNoError || reading == kNotAvailable || reading == kFileAccessDenied;
    }
    const RFIDList* applications = session->Applications;
    for (uint32_t i = 0; i < CountOf(applications) && readingOk; ++i) {
      const auto* application = ItemOf<TRFIDApplication>(applications, i);
      if (application == nullptr || (application->Type != 1 && application->Type != 4)) continue;
      const RFIDList* files = application->Files;
      for (uint32_t j = 0; j < CountOf(files) && readingOk; ++j) {
        const auto* file = ItemOf<TRFIDDataFile>(files, j);
        if (file == nullptr) continue;
        const uint32_t type = file->Type;
        // These file types do not affect the reading result, whatever their status.
        if (type >= 600 || type == 3 || type == 4 || type == 157 || type == 158 || type == 159) continue;
        readingOk = file->ReadingStatus == kNoError || file->ReadingStatus == kNotPerformed;
      }
    }
    // A lost or missing card connection fails the reading even when each file looks fine.
    readingOk = readingOk && session->Status != kFailedSCard && session->Status != kCantConnectCard;
  }

  if (!readingOk || Worst({status->PA, status->AA, status->CA, status->TA, status->BAC, status->PACE, mrz}) == 0) {
    status->overallStatus = 0;
  } else {
    const bool allNotDone = status->PA == 2 && status->AA == 2 && status->CA == 2 && status->TA == 2 &&
                            status->BAC == 2 && status->PACE == 2 && mrz == 2;
    // Nothing has failed at this point, so passive authentication decides: PA 2 with BAC 1 gives
    // 2, while PA 1 with the others at 2 gives 1.
    status->overallStatus = allNotDone || status->PA == 2 ? 2 : 1;
  }
}

void RFIDSessionStatus_Build(const TRFID_Session_Access* session, TRFIDStatus* status) {
  RfidStatusGenerator(session, status);
}
