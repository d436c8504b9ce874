// Stored session data: save, load and load-with-reparse.
#include "RFIDSDKLib/session/rfid_session_data.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_block.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "common/files/PrivateFolders.h"
#include "common/files/SlashPath.h"

namespace {

constexpr uint32_t kInvalidDirectory = 0x80010008u;
constexpr uint32_t kFileIOError = 0x8001000Au;

// A copy of a session block, 8-byte aligned. It may hold the block's access
// keys, so its bytes are wiped when it is freed.
struct WipeBlock {
  size_t bytes = 0;
  void operator()(uint64_t* words) const {
    if (words == nullptr) return;
    OPENSSL_cleanse(words, bytes);
    delete[] words;
  }
};
using BlockCopy = std::unique_ptr<uint64_t[], WipeBlock>;
BlockCopy NewBlockCopy(uint64_t bytes) {
  const uint64_t words = (bytes + 7) / 8;
  return BlockCopy(new uint64_t[words](), WipeBlock{static_cast<size_t>(words * 8)});
}

// The library's copy of the last loaded block.
BlockCopy gLoaded;
// The records the active-authentication checks of the last reparse ran on,
// with their procedures (the virtual record's results only point at them).
std::vector<std::unique_ptr<RFIDAccessControlInfo>> gChecks;

// The host's block descriptor: {pointer, 32-bit size} as the host lays it
// out (the size right after the pointer).
struct HostBlock {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};
HostBlock ReadDescriptor(intptr_t parameter) {
  HostBlock block;
  const auto* p = reinterpret_cast<const uint8_t*>(parameter);
  std::memcpy(&block.data, p, sizeof block.data);
  std::memcpy(&block.size, p + sizeof block.data, sizeof block.size);
  return block;
}

template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return static_cast<T*>(RFIDList_At(list, index));
}
uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

void CopyBlock(RFIDBinaryData* target, const RFIDBinaryData& source) {
  const uint32_t type = source.Type;
  *target = RFIDBinaryData{};
  RFIDBinaryData_SetBytes(target, source.Data, source.Data != nullptr ? source.Length : 0);
  target->Type = type;
}

// Step 1 of the reparse: the plain fields of the loaded record, own copies
// of what it points to, new empty lists.
void StartVirtualRecord(TRFID_Session_Access& v, const TRFID_Session_Access& loaded) {
  if (&v != &loaded) v.Clear();
  std::memcpy(static_cast<void*>(&v), &loaded, sizeof v);
  v.Session_key.AccessKey = RFIDBinaryData{};
  TRFIDAccessKey_Set(&v.Session_key, loaded.Session_key.AccessKey.Data,
                     loaded.Session_key.AccessKey.Data != nullptr ? loaded.Session_key.AccessKey.Length : 0);
  v.Session_eSignPIN.AccessKey = RFIDBinaryData{};
  TRFIDAccessKey_Set(&v.Session_eSignPIN, loaded.Session_eSignPIN.AccessKey.Data,
                     loaded.Session_eSignPIN.AccessKey.Data != nullptr ? loaded.Session_eSignPIN.AccessKey.Length : 0);
  CopyBlock(&v.Session_terminal.Certificate, loaded.Session_terminal.Certificate);
  v.Session_terminal.CertificateFile = nullptr;
  if (const char* file = loaded.Session_terminal.CertificateFile) {
    const size_t n = std::strlen(file);
    v.Session_terminal.CertificateFile = new char[n + 1];
    std::memcpy(v.Session_terminal.CertificateFile, file, n + 1);
  }
  CopyBlock(&v.DateOfExpiry, loaded.DateOfExpiry);
  CopyBlock(&v.DateOfBirth, loaded.DateOfBirth);
  CopyBlock(&v.CommunityID, loaded.CommunityID);
  v.RootFiles = RFIDList_New();
  v.Applications = RFIDList_New();
  v.AccessControls = RFIDList_New();
  v.SecurityObjects = RFIDList_New();
  v.CurrentApplication = -1;
  v.VirtualMode = 1;
}

// Reads the loaded files again from their stored bytes into the virtual
// record (its current application or its root files); files this adds take
// the reading status and time of the loaded file of the same type.
void RereadFiles(TRFIDThread& session, TRFID_Session_Access& v, const RFIDList* files, RFIDList* const* target) {
  for (uint32_t i = 0; i < CountOf(files); ++i) {
    const TRFIDDataFile* file = Item<TRFIDDataFile>(files, i);
    if (file == nullptr) continue;
    const uint32_t before = CountOf(*target);
    const TRFIDFileIdentifier id{file->FileID.Data, file->FileID.Data != nullptr ? file->FileID.Length : 0,
                                 static_cast<int32_t>(file->Type), 0,
                                 file->FileData.Data != nullptr ? file->FileData.Length : 0};
    session.Session_ReadFile(&id, file->FileData.Data, id.ReadLength, &v);
    for (uint32_t k = before; k < CountOf(*target); ++k) {
      TRFIDDataFile* added = Item<TRFIDDataFile>(*target, k);
      if (added == nullptr || added->Type != file->Type) continue;
      added->ReadingStatus = file->ReadingStatus;
      added->ReadingTime = file->ReadingTime;
    }
  }
}

TRFIDApplication* ApplicationOfKind(const TRFID_Session_Access& v, uint32_t kind) {
  const int32_t index = v.IndexOfApplication(static_cast<int32_t>(kind));
  return index < 0 ? nullptr : Item<TRFIDApplication>(v.Applications, static_cast<uint32_t>(index));
}

TRFIDDataFile* FileOfType(const RFIDList* files, uint32_t type) {
  for (uint32_t i = 0; i < CountOf(files); ++i)
    if (auto* f = Item<TRFIDDataFile>(files, i); f != nullptr && f->Type == type) return f;
  return nullptr;
}

// The virtual record's file of the type: in the applications of the kind
// the type belongs to first (another application may hold a file of the
// same type), then among the root files.
TRFIDDataFile* FindFile(const TRFID_Session_Access& v, uint32_t type) {
  const uint32_t kind = RFIDUtils::ApplicationTypeOfFile(type);
  for (uint32_t a = 0; a < CountOf(v.Applications); ++a)
    if (const auto* app = Item<TRFIDApplication>(v.Applications, a); app != nullptr && app->Type == kind)
      if (TRFIDDataFile* f = FileOfType(app->Files, type)) return f;
  return FileOfType(v.RootFiles, type);
}

// Active authentication verified again over the challenge and signature
// stored with the record, with the key of each application's DG15 (the
// licence's DG13): the record takes the procedure and its answer.
void RecheckActiveAuthentication(TRFIDThread& session, const TRFID_Session_Access& v, TRFIDAccessControlInfo& record) {
  if (record.Data1.Data == nullptr || record.Data1.Length == 0) return;
  for (uint32_t kind : {1u, 4u, 8u}) {
    const TRFIDApplication* app = ApplicationOfKind(v, kind);
    const TRFIDDataFile* file = app != nullptr ? FileOfType(app->Files, kind == 1 ? 15u : 163u) : nullptr;
    if (file == nullptr || file->ParsedData == nullptr) continue;
    auto check = std::make_unique<RFIDAccessControlInfo>();
    check->Type = acptAA;
    check->Status = RFID_Error_NotPerformed;
    check->Challenge.assign(record.Data1.Data, record.Data1.Data + record.Data1.Length);
    if (record.Data2.Data != nullptr)
      check->Signature.assign(record.Data2.Data, record.Data2.Data + record.Data2.Length);
    const auto* key = static_cast<const TASN_SubjectPublicKeyInfo*>(file->ParsedData);
    check->Procedure = new TRFID_AccessControl_AA(check.get(), &session, key);
    record.Procedure = check->Procedure;
    record.Status = check->Procedure->Perform(nullptr, nullptr);
    if (record.Notifications != nullptr)
      for (uint64_t code : check->Notifications)
        RFIDCodeList_Add(record.Notifications, static_cast<uint32_t>(code), false);
    gChecks.push_back(std::move(check));
  }
}

bool PACheckedType(uint32_t type) {
  return type == 21 || (type >= 1 && type <= 16) || (type >= 62 && type <= 63) || (type >= 101 && type <= 121) ||
         (type >= 151 && type <= 164);
}

uint32_t Reparse(TRFIDThread& session, const TRFID_Session_Access& loaded, TRFID_Session_Access** out) {
  TRFIDLogScope scope(u"Session_LoadData - reparse");
  TRFID_Session_Access& v = RFIDChip().virtualRecord;
  StartVirtualRecord(v, loaded);

  for (uint32_t i = 0; i < CountOf(loaded.AccessControls); ++i) {
    const auto* source = Item<TRFIDAccessControlInfo>(loaded.AccessControls, i);
    if (source == nullptr) continue;
    auto* copy = new TRFIDAccessControlInfo{};
    TRFIDAccessControlInfo_Copy(copy, source);
    RFIDList_Add(v.AccessControls, copy);
  }

  v.CurrentApplication = -1;
  RereadFiles(session, v, loaded.RootFiles, &v.RootFiles);

  for (uint32_t a = 0; a < CountOf(loaded.Applications); ++a) {
    const auto* source = Item<TRFIDApplication>(loaded.Applications, a);
    if (source == nullptr) continue;
    int32_t index = v.IndexOfApplication(static_cast<int32_t>(source->Type));
    if (index < 0) {
      auto* app = new TRFIDApplication{};
      app->Type = source->Type;
      app->Status = source->Status;
      CopyBlock(&app->ApplicationID, source->ApplicationID);
      CopyBlock(&app->Version, source->Version);
      app->Files = RFIDList_New();
      index = RFIDList_Add(v.Applications, app);
    }
    v.CurrentApplication = index;
    TRFIDApplication* app = Item<TRFIDApplication>(v.Applications, static_cast<uint32_t>(index));
    session.SendUserNotification(0x00070000u + source->Type, 2);
    RereadFiles(session, v, source->Files, &app->Files);
  }
  v.CurrentApplication = -1;

  // Chip authentication: the key-agreement evidence stored with the files;
  // active authentication: the stored challenge and signature.
  for (uint32_t i = 0; i < CountOf(v.AccessControls); ++i) {
    auto* record = Item<TRFIDAccessControlInfo>(v.AccessControls, i);
    if (record != nullptr && record->Type == acptAA) RecheckActiveAuthentication(session, v, *record);
    if (record == nullptr || record->Type != acptCA) continue;
    for (uint32_t kind : {1u, 4u, 8u}) {
      TRFIDApplication* app = ApplicationOfKind(v, kind);
      if (app == nullptr) continue;
      TRFID_AccessControl_CA check(nullptr, &session);
      const uint32_t rc = check.CheckKeyAgreementKeys(app);
      if (rc != RFID_Error_NotAvailable) record->Status = rc;
    }
  }

  // Security objects: the signer infos of every object whose file came back.
  for (uint32_t i = 0; i < CountOf(loaded.SecurityObjects); ++i) {
    const auto* object = Item<TRFIDSecurityObject>(loaded.SecurityObjects, i);
    if (object == nullptr || object->FileReference == nullptr) continue;
    TRFIDDataFile* file = FindFile(v, object->FileReference->Type);
    if (file == nullptr || file->ParsedData == nullptr) continue;
    for (uint32_t s = 0; s < CountOf(v.SecurityObjects); ++s) {
      const auto* rebuilt = Item<TRFIDSecurityObject>(v.SecurityObjects, s);
      if (rebuilt == nullptr || rebuilt->FileReference != file) continue;
      for (uint32_t signer = 0; signer < CountOf(rebuilt->SignerInfos); ++signer) {
        uint8_t request[48] = {};
        std::memcpy(request, &s, 4);
        std::memcpy(request + 4, &signer, 4);
        session.Session_PA_CheckSO(request, &v);
      }
    }
  }

  for (uint32_t a = 0; a < CountOf(v.Applications); ++a) {
    TRFIDApplication* app = Item<TRFIDApplication>(v.Applications, a);
    if (app == nullptr) continue;
    session.SendUserNotification(0x00070000u + app->Type, 2);
    for (uint32_t f = 0; f < CountOf(app->Files); ++f) {
      TRFIDDataFile* file = Item<TRFIDDataFile>(app->Files, f);
      if (file == nullptr) continue;
      const uint32_t type = file->Type;
      if (type == 57 || type == 58 || type == 64 || (type == 21 && app->Type == 1)) continue;
      if (PACheckedType(type)) session.Session_PA_CheckFile(file, &v);
    }
  }
  session.Session_PA_GroupCrossCheck(&v);
  session.Session_Close(&v);
  *out = &v;
  return 1;
}

}  // namespace

uint32_t RFIDSessionData_Save(intptr_t parameter, intptr_t result) {
  if (parameter == 0 || result == 0) return RFID_Error_InvalidParameter;
  const HostBlock block = ReadDescriptor(parameter);
  RFIDSessionOutput output{block.data, block.size};
  const uint32_t answer = RFIDSession_SaveData(&output, reinterpret_cast<const TRFID_Session_Access*>(result));
  std::memcpy(reinterpret_cast<uint8_t*>(parameter) + sizeof(uint8_t*), &output.Size, sizeof output.Size);
  return answer;
}

uint32_t RFIDSessionData_Load(intptr_t parameter, intptr_t result, bool reparse) {
  if (parameter == 0 || result == 0) return RFID_Error_InvalidParameter;
  TRFID_Session_Access* none = nullptr;
  std::memcpy(reinterpret_cast<void*>(result), &none, sizeof none);
  const HostBlock block = ReadDescriptor(parameter);
  if (block.data == nullptr || block.size <= kRFIDSessionBlockHeaderSize) return RFID_Error_Session_IncorrectData;

  // The host's bytes are copied first; only the copy is checked and relinked.
  BlockCopy copy = NewBlockCopy(block.size);
  std::memcpy(copy.get(), block.data, block.size);
  RFIDSessionInput input{reinterpret_cast<uint8_t*>(copy.get()), block.size};
  TRFID_Session_Access* loaded = nullptr;
  const uint32_t rc = RFIDSession_LoadBlock(&input, &loaded);
  if (rc != RFID_Error_NoError || loaded == nullptr) return RFID_Error_Session_IncorrectData;

  // The packed records lie at any byte offset: the records used from here
  // on are a copy in which each starts at an 8-byte boundary. The copy keeps
  // the block's access keys, so the session handed back holds them.
  const uint64_t alignedSize = RFIDSession_AlignedSize(loaded);
  if (alignedSize == 0) return RFID_Error_Session_IncorrectData;
  BlockCopy aligned = NewBlockCopy(alignedSize);
  if (!RFIDSession_PackAligned(loaded, reinterpret_cast<uint8_t*>(aligned.get())))
    return RFID_Error_Session_IncorrectData;
  copy = std::move(aligned);
  loaded = reinterpret_cast<TRFID_Session_Access*>(copy.get());

  RFIDChipState& chip = RFIDChip();
  if (!chip.session) return RFID_Error_Failed;
  TRFIDThread& session = *chip.session;
  try {
    // The results of the previous document may point into the previous
    // copy: they go before it does.
    rfidsession::StartNewDocument(session);
    chip.virtualRecord.Clear();
    gChecks.clear();
    gLoaded = std::move(copy);
    TRFID_Session_Access* out = nullptr;
    if (!reparse) {
      session.Session_Close(loaded);
      out = loaded;
    } else {
      Reparse(session, *loaded, &out);
    }
    std::memcpy(reinterpret_cast<void*>(result), &out, sizeof out);
    return 1;
  } catch (const std::exception&) {
    return RFID_Error_Session_IncorrectData;
  }
}

void RFIDSessionData_Free() {
  RFIDChip().virtualRecord.Clear();
  gChecks.clear();
  gLoaded.reset();
}

uint32_t RFIDSessionData_WriteFile(const std::string& folder, const TRFID_Session_Access* session) {
  if (folder.empty() || session == nullptr) return RFID_Error_InvalidParameter;
  RFIDSessionOutput output{nullptr, 0};
  uint32_t rc = RFIDSession_SaveData(&output, session);
  if (rc != RFID_Error_NoError) return rc;
  std::vector<uint8_t> bytes(output.Size);
  output.Buffer = bytes.data();
  rc = RFIDSession_SaveData(&output, session);
  if (rc != RFID_Error_NoError) return rc;
  return RFIDSessionData_WriteBytes(folder, bytes);
}

uint32_t RFIDSessionData_WriteBytes(const std::string& folder, const std::vector<uint8_t>& bytes) {
  if (folder.empty()) return RFID_Error_InvalidParameter;
  // The whole chip's data: only into a session folder below the private
  // debug root (the one the processing manager made), never through a link,
  // as a new file of the owner's alone.
  std::string error;
  const std::filesystem::path real =
      common::files::makePrivateFolders(common::files::privateDebugRoot(), SlashPath(folder).ToNativePath(), error);
  if (real.empty()) {
    RFIDLog_Printf(0, nullptr, 0, "%sSession data folder refused: %s", RFIDLog_IndentText().c_str(), error.c_str());
    return kInvalidDirectory;
  }
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!common::files::writePrivateFile(real, kRFIDSessionFileName, data, common::files::PrivateWrite::Replace,
                                       error)) {
    RFIDLog_Printf(0, nullptr, 0, "%sSession data could not be written: %s", RFIDLog_IndentText().c_str(),
                   error.c_str());
    return kFileIOError;
  }
  return 1;
}
