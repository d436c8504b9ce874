// The whole-document commands that build the session steps themselves:
// parsing chip files the host holds (a virtual session with passive
// authentication) and reading a MIFARE card.
#include "RFIDSDKLib/session/rfid_whole_document.h"

#include <cstring>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_session_setup.h"
#include "dochelpers/der/der_node.h"

namespace {

constexpr uint32_t kSignatureCheckFailed = 0x8000005Au;  // errLDS_Auth_SignatureCheckFailed

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kEidAid[] = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};
const uint8_t kESignAid[] = {0xA0, 0x00, 0x00, 0x01, 0x67, 0x45, 0x53, 0x49, 0x47, 0x4E};
const uint8_t kEdlAid[] = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};

bool AidOfParsedType(int32_t type, TRFIDApplicationId& aid) {
  switch (type) {
    case 1: case 8: aid = {sizeof kPassportAid, kPassportAid}; return true;
    case 2: aid = {sizeof kEidAid, kEidAid}; return true;
    case 3: aid = {sizeof kESignAid, kESignAid}; return true;
    case 4: aid = {sizeof kEdlAid, kEdlAid}; return true;
    default: return false;
  }
}

template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return static_cast<T*>(RFIDList_At(list, index));
}
uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

bool SignedFamily(uint32_t type) {
  return type == 21 || type == 165 || type == 201 || type == 202 || (type >= 601 && type <= 604);
}

const TRFIDFileDescriptor* RowOfTag(uint32_t applicationType, uint32_t tag) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; rows != nullptr && i < count; ++i)
    if (rows[i].ApplicationType == applicationType && rows[i].Tag == tag) return &rows[i];
  return nullptr;
}

void PutPointer(intptr_t cell, const void* pointer) {
  std::memcpy(reinterpret_cast<void*>(cell), &pointer, sizeof pointer);
}

}  // namespace

uint32_t RFIDParseRawData(intptr_t parameter, intptr_t result) {
  if (parameter == 0 || result == 0) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  TRFIDApplicationId aid{};
  const int32_t customType = chip.parsedCustomDataType;
  if (!AidOfParsedType(customType, aid)) return RFID_Error_NotAvailable;
  if (!chip.session) return RFID_Error_Failed;
  TRFIDThread& session = *chip.session;
  TRFIDLogScope scope(u"ParseRawData()");
  TRFIDRawFileList list;
  std::memcpy(&list, reinterpret_cast<const void*>(parameter), sizeof list);

  intptr_t cell = 0;
  session.Session_Open(chip.parsedCustomFlag ? 3u : 2u, &cell);
  TRFID_Session_Access& r = chip.liveRecord;
  r.SDKVersion = kRFIDSessionFormatVersion;
  if (r.Applications == nullptr) return r.Status;

  auto* app = TRFIDApplication_Create(new TRFIDApplication{}, &aid);
  if (customType == 8) app->Type = 8;
  r.CurrentApplication = RFIDList_Add(r.Applications, app);
  session.SendUserNotification(0x00070000u + app->Type, 1);

  for (uint32_t i = 0; list.files != nullptr && i < list.count; ++i) {
    TRFIDRawFile file;
    std::memcpy(&file, &list.files[i], sizeof file);
    if (file.bytes == nullptr || file.length == 0) continue;
    ASN_DER_Node node{};
    const uint16_t status = ASN_DER_Node_Init(&node, file.bytes, file.length);
    const uint32_t tag = file.bytes[0];
    ASN_DER_Node_Free(&node);
    if (status != 1) continue;
    const TRFIDFileDescriptor* row = RowOfTag(static_cast<uint32_t>(customType), tag);
    if (row == nullptr || row->FileId == nullptr) continue;
    const TRFIDFileIdentifier id{row->FileId->Data, row->FileId->Length, static_cast<int32_t>(row->FileType), 0,
                                 file.length};
    session.Session_ReadFile(&id, file.bytes, file.length, &r);
  }

  // The signed objects: the first signer of each.
  for (uint32_t i = 0; i < CountOf(r.SecurityObjects); ++i) {
    const auto* object = Item<TRFIDSecurityObject>(r.SecurityObjects, i);
    const TRFIDDataFile* file = object != nullptr ? object->FileReference : nullptr;
    if (file == nullptr) continue;
    auto* signedData = SignedFamily(file->Type) ? static_cast<TASN_SignedData*>(file->ParsedData) : nullptr;
    const bool signedObject =
        signedData != nullptr && signedData->signerInfos && !signedData->signerInfos->signerInfos.empty();
    const bool dtc = file->Type == 57 || file->Type == 64;
    if (!signedObject && !dtc) continue;
    uint8_t request[48] = {};
    std::memcpy(request, &i, 4);
    if (session.Session_PA_CheckSO(request, &r) == 1) continue;
    if (signedData != nullptr) signedData->status = kSignatureCheckFailed;
    // The DTC groups' signed object: DG24 itself, the signer info inside
    // DG17's content info.
    TASN_DTCSignerInfo* dtcSigner = nullptr;
    if (file->Type == 64) dtcSigner = static_cast<TASN_DTCSignerInfo*>(file->ParsedData);
    if (file->Type == 57 && file->ParsedData != nullptr)
      dtcSigner = static_cast<TASN_DTCContentInfo*>(file->ParsedData)->signerInfo.get();
    if (dtcSigner != nullptr) dtcSigner->status = static_cast<int32_t>(kSignatureCheckFailed);
  }

  for (uint32_t a = 0; a < CountOf(r.Applications); ++a) {
    const auto* application = Item<TRFIDApplication>(r.Applications, a);
    if (application == nullptr) continue;
    for (uint32_t f = 0; f < CountOf(application->Files); ++f) {
      TRFIDDataFile* file = Item<TRFIDDataFile>(application->Files, f);
      if (file == nullptr) continue;
      const uint32_t type = file->Type;
      if (type == 57 || type == 58 || type == 64 || (type == 21 && application->Type == 1)) continue;
      if (type == 21 || RFID_IsKnownFileType(type)) session.Session_PA_CheckFile(file, &r);
    }
  }
  session.Session_PA_GroupCrossCheck(&r);
  session.Session_Close(&r);
  RFIDResultContainer_SetData(5, &r, static_cast<uint32_t>(kRFIDSessionAccessPublicSize));
  PutPointer(result, RFIDResultContainerList());
  return 1;
}

namespace {

// One DER element at `at` inside [at, end): its tag, value start and
// length; false when it does not fit.
bool NextElement(const uint8_t* bytes, size_t end, size_t& at, uint8_t& tag, size_t& value, size_t& length) {
  if (at + 2 > end) return false;
  tag = bytes[at];
  size_t pos = at + 1;
  const uint8_t first = bytes[pos++];
  if (first < 0x80) {
    length = first;
  } else {
    const size_t count = first & 0x7F;
    if (count == 0 || count > 4 || pos + count > end) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | bytes[pos++];
  }
  if (length > end - pos) return false;
  value = pos;
  at = pos + length;
  return true;
}

}  // namespace

// The virtual component comes in two forms. Data that starts with tag 0x71
// is already an eDTC DG17: it is parsed as it is, as the one file of an
// eDTC application, and the reading of DG17 puts the files it embeds into
// the travel document application. Any other data is the package that
// session close writes from the document application's files (DG17's
// content without its tag). Rather than wrapping it as a DG17, its files
// are read back directly as the document application's, so they keep the
// kind and the security object they were read with. On both roads the
// host's parsed-data-type setting is left as it was. A missing output is
// allowed: the chip module reparses a DTC-VC container without one.
uint32_t RFIDParseDTC_VC(intptr_t parameter, intptr_t result) {
  if (parameter == 0) return RFID_Error_InvalidParameter;
  TRFIDRawFile block;
  std::memcpy(&block, reinterpret_cast<const void*>(parameter), sizeof block);
  if (block.bytes == nullptr || block.length == 0) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  intptr_t cell = 0;
  const intptr_t output = result != 0 ? result : reinterpret_cast<intptr_t>(&cell);
  if (block.bytes[0] == 0x71) {
    const int32_t kept = chip.parsedCustomDataType;
    chip.parsedCustomDataType = 8;
    const TRFIDRawFileList list{1, &block};
    const uint32_t answer = RFIDParseRawData(reinterpret_cast<intptr_t>(&list), output);
    chip.parsedCustomDataType = kept;
    return answer;
  }
  // SEQUENCE { INTEGER 1, SEQUENCE { [n] file ... } }: [0] the security
  // object, [1]-[16] the data groups, each holding the whole file.
  const uint8_t* b = block.bytes;
  size_t at = 0, value = 0, length = 0;
  uint8_t tag = 0;
  if (!NextElement(b, block.length, at, tag, value, length) || tag != 0x30) return RFID_Error_InvalidParameter;
  size_t inner = value;
  const size_t outerEnd = value + length;
  if (!NextElement(b, outerEnd, inner, tag, value, length) || tag != 0x02 || length != 1 || b[value] != 1)
    return RFID_Error_InvalidParameter;
  if (!NextElement(b, outerEnd, inner, tag, value, length) || tag != 0x30) return RFID_Error_InvalidParameter;
  std::vector<TRFIDRawFile> files;
  size_t file = value;
  const size_t filesEnd = value + length;
  while (file < filesEnd) {
    if (!NextElement(b, filesEnd, file, tag, value, length)) return RFID_Error_InvalidParameter;
    if (tag >= 0x80 && tag <= 0x90 && length != 0) files.push_back({b + value, static_cast<uint32_t>(length)});
  }
  // The files are those of the travel document application.
  const int32_t kept = chip.parsedCustomDataType;
  chip.parsedCustomDataType = 1;
  const TRFIDRawFileList list{static_cast<uint32_t>(files.size()), files.data()};
  const uint32_t answer = RFIDParseRawData(reinterpret_cast<intptr_t>(&list), output);
  chip.parsedCustomDataType = kept;
  return answer;
}

uint32_t RFIDReadProtocol3(intptr_t result) {
  RFIDChipState& chip = RFIDChip();
  if (!chip.session) return RFID_Error_Failed;
  TRFIDThread& session = *chip.session;
  TRFIDLogScope scope(u"ReadProtocol3() - reading MIFARE data");
  intptr_t cell = 0;
  session.Session_Open(1, &cell);
  TRFIDTerminalTypeRequest terminal{};
  terminal.TermType = 1;
  terminal.AuthReq = 3;
  uint32_t answer = Session_SetTerminalType(chip.liveRecord, &terminal);
  if (answer == 1) answer = session.Session_ReadMifare();
  RFIDSessionResults& results = chip.results;
  results.rawInfo.nFields = static_cast<uint32_t>(results.rawData.size());
  results.rawInfo.pArrayFields = results.rawData.data();
  RFIDResultContainer_SetData(0, &results.rawInfo, sizeof(TDocBinaryInfo));
  if (result != 0) PutPointer(result, RFIDResultContainerList());
  session.Session_Close(&chip.liveRecord);
  return answer;
}
