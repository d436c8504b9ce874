// The chip data-file object: clearing, the parse by file type and the
// parsers of EF.COM, EF.CVCA, SecurityInfos files, the public-key group, the
// raw groups and the community identifier.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/files/rfid_group_results.h"
#include "RFIDSDKLib/files/rfid_text_groups.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "dochelpers/der/der_buffer.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kNtfComLdsVersionIncorrect = 0x90000020u;
constexpr uint32_t kNtfComLdsVersionMissing = 0x90000021u;
constexpr uint32_t kNtfComUnicodeIncorrect = 0x90000022u;
constexpr uint32_t kNtfComUnicodeMissing = 0x90000023u;
constexpr uint32_t kNtfComDGPMIncorrect = 0x90000024u;
constexpr uint32_t kNtfComDGPMMissing = 0x90000025u;
constexpr uint32_t kNtfComDGPMUnexpected = 0x90000026u;

std::mutex gAmendmentsLock;
std::vector<std::string> gAmendments;

template <typename Array>
void EmptyFieldArray(Array* array) {
  if (array == nullptr) return;
  delete[] reinterpret_cast<uint8_t*>(array->Fields);
  array->Fields = nullptr;
  array->Count = 0;
}

void EmptyCodes(RFIDList* list) {
  if (list != nullptr) RFIDList_Clear(list);
}

std::string Utf8(const std::u16string& text) { return RFIDUtils::ToUtf8String(text); }

// The display name of the file: its table row's, else the type's.
std::u16string FileDisplayName(const TRFIDFileDescriptor* row, uint32_t type) {
  if (row != nullptr && row->Name[0] != 0) return RFIDUtils::ToWString(row->Name);
  return RFIDUtils::DataFileTypeName(type, true, false);
}

bool SetVersion(RFIDBinaryData& target, const char* text, uint32_t length) {
  if (target.Length != 0 && target.Data != nullptr) return false;
  RFIDBinaryData source{};
  source.Status = 1;
  source.Length = length;
  source.Data = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  RFIDBinaryData_Assign(&target, &source);
  return true;
}

void MergeRecordCodes(TRFIDDataFile* file, const ASN_DER_Buffer& record) {
  if (record.status != 1) RFIDFiles_AddError(file, static_cast<uint32_t>(record.status), false);
  for (uint32_t i = 0; i < record.notificationCount; ++i)
    RFIDFiles_AddFinding(file, record.notifications[i], true);
}

}  // namespace

// --- Shared helpers ---

void RFIDFiles_SetAmendments(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(gAmendmentsLock);
  gAmendments = names;
}

bool RFIDFiles_HasAmendment(const char* name) {
  std::lock_guard<std::mutex> lock(gAmendmentsLock);
  return name != nullptr && std::find(gAmendments.begin(), gAmendments.end(), name) != gAmendments.end();
}

uint32_t RFIDFiles_TagOf(const ASN_DER_Node* node) {
  if (node == nullptr || node->start == nullptr || node->identifierLength == 0 || node->identifierLength > 4)
    return 0;
  uint32_t tag = 0;
  for (uint8_t i = 0; i < node->identifierLength; ++i) tag = (tag << 8) | node->start[i];
  return tag;
}

bool RFIDFiles_HasCode(const RFIDList* list, uint32_t code) {
  if (list == nullptr || list->Items == nullptr) return false;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (static_cast<uint32_t>(list->Items[i]) == code) return true;
  return false;
}

namespace {
// The list pointers sit unaligned in the packed record: copied in and out.
void AddCodeAt(TRFIDDataFile* file, size_t offset, uint32_t code, bool unique) {
  auto* slot = reinterpret_cast<uint8_t*>(file) + offset;
  RFIDList* list = nullptr;
  std::memcpy(&list, slot, sizeof list);
  if (list == nullptr) {
    list = RFIDList_New();
    std::memcpy(slot, &list, sizeof list);
  }
  if (unique && RFIDFiles_HasCode(list, code)) return;
  RFIDCodeList_Add(list, code, true);
}
}  // namespace

void RFIDFiles_AddError(TRFIDDataFile* file, uint32_t code, bool unique) {
  AddCodeAt(file, offsetof(TRFIDDataFile, Notifications), code, unique);
}

void RFIDFiles_AddFinding(TRFIDDataFile* file, uint32_t code, bool unique) {
  AddCodeAt(file, offsetof(TRFIDDataFile, ParsingNotifications), code, unique);
}

void TRFIDTextItem::Set(uint32_t type, const char* formatText, const uint8_t* bytes, size_t length) {
  fieldType = type;
  flag = 1;
  format = formatText;
  value.assign(reinterpret_cast<const char*>(bytes), length);
  present = true;
}

std::string RFIDFiles_FieldTypeName(uint32_t fieldType) {
  const std::string name = RFIDUtils::FieldTypeIdentifier(fieldType);
  return name.empty() ? Utf8(RFIDNameUnknown) : name;
}

TDocVisualExtendedField* RFIDFiles_AppendTextField(TRFIDDataFile* file) {
  if (file->DocFields_Text == nullptr) file->DocFields_Text = new TRFIDFieldArray<TDocVisualExtendedField>{0, nullptr};
  auto* array = file->DocFields_Text;
  constexpr size_t kSize = sizeof(TDocVisualExtendedField);
  auto* bytes = new uint8_t[(array->Count + 1) * kSize]();
  if (array->Fields != nullptr) std::memcpy(bytes, array->Fields, array->Count * kSize);
  delete[] reinterpret_cast<uint8_t*>(array->Fields);
  array->Fields = reinterpret_cast<TDocVisualExtendedField*>(bytes);
  return &array->Fields[array->Count++];
}

void RFIDFiles_AddTextItems(TRFIDDataFile* file, const std::vector<const TRFIDTextItem*>& items, int32_t inComparison) {
  for (const TRFIDTextItem* item : items) {
    if (item == nullptr || !item->present || item->value.empty()) continue;
    TDocVisualExtendedField* field = RFIDFiles_AppendTextField(file);
    field->wFieldType = static_cast<uint16_t>(item->fieldType);
    field->wLCID = 0;
    const std::string name = RFIDFiles_FieldTypeName(item->fieldType);
    std::strncpy(field->FieldName, name.c_str(), sizeof field->FieldName - 1);
    field->Buf_Text = results::NewText(std::string_view(item->value));
    field->Buf_Length = static_cast<int32_t>(item->value.size() + 1);
    field->FieldMask = results::NewText(std::string_view(item->format));
    field->Origin.OriginDG = static_cast<int32_t>(file->Type);
    field->InComparison = inComparison;
  }
}

// --- The data-file object ---

uint32_t TRFIDDataFile::ApplicationType() const { return Application != nullptr ? Application->Type : 0; }

TRFIDDataFile* TRFIDDataFile::Create(const TRFIDFileIdentifier* id, uint32_t type, TRFIDApplication* application,
                                     const uint8_t* bytes, uint32_t count, uint32_t readingStatus,
                                     uint32_t parseFlag) {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  Notifications = RFIDList_New();
  ParsingNotifications = RFIDList_New();
  ReadingStatus = readingStatus;
  Type = type;
  Application = application;
  if (id != nullptr && id->Id != nullptr && id->IdLength != 0) RFIDBinaryData_SetBytes(&FileID, id->Id, id->IdLength);
  PA_Status = kRFIDStatusNotPerformed;
  Parse(bytes, count, parseFlag);
  return this;
}

void TRFIDDataFile::Release(TRFIDDataFile* file) {
  if (file == nullptr) return;
  file->Clear();
  TRFIDDataFile_Free(file);
}

void TRFIDDataFile::Clear() {
  TRFIDDataFile_ReleaseParsed(this);
  RFIDBinaryData_Clear(&FileData);
  EmptyCodes(ParsingNotifications);
  EmptyCodes(Notifications);
  if (DocFields_Text != nullptr && DocFields_Text->Fields != nullptr)
    for (uint32_t i = 0; i < DocFields_Text->Count; ++i) DocFields_Text->Fields[i].Clear();
  EmptyFieldArray(DocFields_Text);
  if (DocFields_Graphics != nullptr && DocFields_Graphics->Fields != nullptr)
    for (uint32_t i = 0; i < DocFields_Graphics->Count; ++i) FreeRawImageBlocks(DocFields_Graphics->Fields[i].image);
  EmptyFieldArray(DocFields_Graphics);
  if (DocFields_Originals != nullptr && DocFields_Originals->Fields != nullptr)
    for (uint32_t i = 0; i < DocFields_Originals->Count; ++i) delete[] DocFields_Originals->Fields[i].Buffer;
  if (DocFields_Originals != nullptr) {
    delete[] DocFields_Originals->Fields;
    DocFields_Originals->Fields = nullptr;
    DocFields_Originals->Count = 0;
  }
}

void RFIDFiles_Install() { TRFIDDataFile_SetParser(&RFIDFiles_ParseDataFile); }

int32_t RFIDFiles_ParseDataFile(TRFIDDataFile* file, const uint8_t* bytes, size_t length, uint32_t flags) {
  return file != nullptr ? file->ParseByType(bytes, length, flags) : 1;
}

int32_t TRFIDDataFile::ParseByType(const uint8_t* bytes, size_t length, uint32_t flags) {
  const uint32_t type = Type;
  const TRFIDFileDescriptor* row = ChipFileTable_Find(ApplicationType(), type);
  Clear();
  if (bytes == nullptr || length == 0) return 1;
  RFIDBinaryData source{};
  source.Status = 1;
  source.Length = static_cast<uint32_t>(length);
  source.Data = const_cast<uint8_t*>(bytes);
  RFIDBinaryData_Assign(&FileData, &source);
  if (ReadingStatus != 1 || flags == 0) return 1;

  std::unique_ptr<TRFIDLogScope> scope;
  if (RFIDLog_IsOn()) {
    const std::u16string name = FileDisplayName(row, type);
    RFIDLog_Printf(0, nullptr, 0, "Parsing %s...", Utf8(name).c_str());
    scope = std::make_unique<TRFIDLogScope>(name.c_str());
  }

  ASN_DER_Buffer buffer;
  buffer.InitFromBytes(FileData.Data, FileData.Length, false);
  if (buffer.status != 1) {
    if (RFIDLog_IsOn()) {
      const uint16_t nodeStatus = buffer.tree != nullptr ? buffer.tree->status : 0;
      RFIDLog_Printf(0, nullptr, 0, "%s    Error: Can't parse ASN.1 data (%s)", RFIDLog_IndentText().c_str(),
                     Utf8(RFIDUtils::CodeToName(nodeStatus, 0)).c_str());
    }
    RFIDFiles_AddError(this, static_cast<uint32_t>(buffer.status), false);
    buffer.Free();
    return 1;
  }
  if (row != nullptr && row->Tag != 0) {
    const ASN_DER_Node* root = buffer.tree;
    if (RFIDFiles_TagOf(root) != row->Tag) {
      RFIDFiles_AddError(this, kErrDGWrongTag, false);
      return 1;
    }
    const uint64_t children = root->childCount;
    const bool broken = (row->ReadClass > 0 && children != static_cast<uint64_t>(row->ReadClass)) ||
                        (row->ReadClass < 0 && (children < 1 || children > static_cast<uint64_t>(-row->ReadClass)));
    if (broken) {
      RFIDFiles_AddError(this, kErrDGUnexpectedData, false);
      return 1;
    }
  }

  switch (type) {
    case 1:
      ParsedData = ParseDG1(&buffer);
      break;
    case 13: case 113: case 114: case 115: case 116: case 161:
      ParsedData = ParseRawGroup(&buffer);
      break;
    case 14: case 164: case 200:
      ParsedData = ParseSecurityInfos(&buffer);
      break;
    case 15: case 163:
      ParsedData = ParsePublicKey(&buffer);
      break;
    case 21: case 165: case 201: case 202: case 601: case 602: case 603: case 604:
      ParsedData = ParseSecurityObject(&buffer);
      break;
    case 22: case 167:
      ParsedData = ParseCVCA(&buffer);
      break;
    case 23: case 150:
      ParsedData = ParseCOM(&buffer);
      break;
    case 118:
      ParsedData = ParseCommunityID(&buffer);
      break;
    case 57:
      ParsedData = ParseDTCContentInfo(&buffer);
      break;
    case 58:
      ParsedData = ParseDTCHashList(&buffer);
      break;
    case 62:
      ParsedData = ParseDTCIdentity(&buffer);
      break;
    case 64:
      ParsedData = ParseDTCSignedAttributes(&buffer);
      break;
    case 2: case 3: case 4: case 156: case 157: case 158:
      ParsedData = ParseBiometricGroup(&buffer);
      break;
    case 5: case 6: case 7: case 154: case 155:
      ParsedData = ParseDisplayedImages(&buffer);
      break;
    case 8: case 9: case 10:
      ParsedData = ParseItemGroup(&buffer);
      break;
    case 11:
      ParsedData = ParseDG11(&buffer);
      break;
    case 12:
      ParsedData = ParseDG12(&buffer);
      break;
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111:
      ParsedData = ParseEIDText(&buffer);
      break;
    case 16: case 109: case 112: case 117: case 119: case 120: case 121: case 151: case 152: case 153:
      ParsedData = RFIDFiles_ParseTextGroup(this, &buffer);
      break;
    default:
      break;
  }
  if (buffer.status != 1) RFIDFiles_AddError(this, static_cast<uint32_t>(buffer.status), false);
  for (uint32_t i = 0; i < buffer.notificationCount; ++i) {
    uint32_t code = buffer.notifications[i];
    if ((code & 0xFFFFu) == 0) code += type;
    RFIDFiles_AddFinding(this, code, false);
  }
  buffer.Free();
  return 1;
}

// --- EF.COM ---

void* TRFIDDataFile::ParseCOM(ASN_DER_Buffer* buffer) {
  TRFIDComRecord working;
  TRFIDComRecord* record = &working;
  const uint32_t app = ApplicationType();
  const ASN_DER_Node* root = buffer->tree;
  bool haveLds = false, haveUnicode = false, haveTags = false;
  for (uint64_t i = 0; root != nullptr && i < root->childCount; ++i) {
    const ASN_DER_Node& child = root->children[i];
    const uint32_t tag = RFIDFiles_TagOf(&child);
    const uint8_t* value = child.value;
    const uint64_t length = value != nullptr ? child.valueLength : 0;
    if (tag == 0x5F01) {
      if (app == 1) {
        if (length == 4)
          std::memcpy(record->ldsVersion, value, 4);
        else
          RFIDFiles_AddFinding(this, kNtfComLdsVersionIncorrect, false);
      } else if (app == 4) {
        if (length == 2) {
          // One character '0' + nibble per half, high half first.
          record->ldsVersion[0] = static_cast<char>('0' + (value[0] >> 4));
          record->ldsVersion[1] = static_cast<char>('0' + (value[0] & 0x0F));
          record->ldsVersion[2] = static_cast<char>('0' + (value[1] >> 4));
          record->ldsVersion[3] = static_cast<char>('0' + (value[1] & 0x0F));
        } else {
          RFIDFiles_AddFinding(this, kNtfComLdsVersionIncorrect, false);
        }
      }
      haveLds = true;
    } else if (tag == 0x5F36) {
      if (length == 6)
        std::memcpy(record->unicodeVersion, value, 6);
      else
        RFIDFiles_AddFinding(this, kNtfComUnicodeIncorrect, false);
      haveUnicode = true;
    } else if (tag == 0x5C) {
      haveTags = true;
      if (length > 20) {
        RFIDFiles_AddFinding(this, kNtfComDGPMIncorrect, false);
        continue;
      }
      record->tagCount = static_cast<uint8_t>(length);
      if (length != 0) std::memcpy(record->tags, value, length);
      const uint8_t* first = record->tags;
      const uint8_t* last = record->tags + record->tagCount;
      auto listed = [&](uint8_t t) { return std::find(first, last, t) != last; };
      if ((app == 1 && (!listed(0x61) || !listed(0x75))) || (app == 4 && !listed(0x61)))
        RFIDFiles_AddFinding(this, kNtfComDGPMIncorrect, false);
      const int32_t maxGroup = app == 1 ? 16 : app == 8 ? 24 : app == 4 ? 14 : 0;
      if (maxGroup == 0) continue;
      for (uint8_t k = 0; k < record->tagCount; ++k) {
        const int32_t group = RFIDUtils::DataGroupFromTag(record->tags[k], app);
        if (group >= 1 && group <= maxGroup) continue;
        if (app == 1 && (record->tags[k] == 0x60 || record->tags[k] == 0x77) &&
            RFIDFiles_HasAmendment("AllowCOMSODInDGPM"))
          continue;
        RFIDFiles_AddFinding(this, kNtfComDGPMUnexpected, false);
        break;
      }
    }
  }
  if (haveLds && Application != nullptr) SetVersion(Application->Version, record->ldsVersion, 4);
  if (!haveLds) RFIDFiles_AddFinding(this, kNtfComLdsVersionMissing, false);
  if (haveUnicode && Application != nullptr) SetVersion(Application->UnicodeVersion, record->unicodeVersion, 6);
  if (!haveUnicode && app == 1) RFIDFiles_AddFinding(this, kNtfComUnicodeMissing, false);
  if (!haveTags) RFIDFiles_AddFinding(this, kNtfComDGPMMissing, false);

  if (RFIDLog_IsOn()) {
    const std::string indent = RFIDLog_IndentText();
    const std::string rule(87, '-');
    RFIDLog_Printf(0, nullptr, 0, "%s%s", indent.c_str(), rule.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%sLDS Version            : %.4s", indent.c_str(), record->ldsVersion);
    if (app == 1) RFIDLog_Printf(0, nullptr, 0, "%sUnicode Version        : %.6s", indent.c_str(), record->unicodeVersion);
    for (uint8_t k = 0; k < record->tagCount; ++k) {
      const uint32_t fileType = RFIDUtils::DataGroupIndexFromTag(app, record->tags[k]);
      const std::string name = Utf8(RFIDUtils::DataFileTypeName(fileType, true, false));
      RFIDLog_Printf(0, nullptr, 0, k == 0 ? "%sData Group(s) located  : %s" : "%s                         %s",
                     indent.c_str(), name.c_str());
    }
    RFIDLog_Printf(0, nullptr, 0, "%s%s", indent.c_str(), rule.c_str());
  }
  return RFIDComRecord_ToResult(working);
}

// --- EF.CVCA ---

void* TRFIDDataFile::ParseCVCA(ASN_DER_Buffer* /*buffer*/) {
  auto* names = new TRFIDStringListA(4);
  const uint8_t* at = FileData.Data;
  uint64_t left = FileData.Length;
  bool first = true;
  while (at != nullptr && left != 0) {
    ASN_DER_Node node{};
    if (ASN_DER_Node_Init(&node, at, left) != 1) {
      RFIDFiles_AddError(this, kErrAsnIncorrectData, false);
      ASN_DER_Node_Free(&node);
      break;
    }
    const uint32_t tag = RFIDFiles_TagOf(&node);
    const uint64_t length = node.value != nullptr ? node.valueLength : 0;
    const uint64_t total = node.totalSize;
    if (tag != 0x42) {
      if (first) RFIDFiles_AddError(this, kErrAsnUnexpectedData, false);
      ASN_DER_Node_Free(&node);
      break;
    }
    if (length < 1 || length > 16 || node.value[0] == 0) {
      RFIDFiles_AddError(this, kErrAsnUnexpectedData, false);
      ASN_DER_Node_Free(&node);
      break;
    }
    const std::string car(reinterpret_cast<const char*>(node.value), length);
    ASN_DER_Node_Free(&node);
    bool known = false;
    for (uint32_t i = 0; i < names->count; ++i) known = known || names->strings[i] == car;
    if (!known) names->Add(car);
    first = false;
    if (total == 0 || total > left) break;
    at += total;
    left -= total;
  }
  return names;
}

// --- SecurityInfos, public key, raw groups, community identifier ---

void* TRFIDDataFile::ParseSecurityInfos(ASN_DER_Buffer* buffer) {
  const ASN_DER_Node* root = buffer->tree;
  const ASN_DER_Node* node = Type == 200 ? root : (root != nullptr && root->childCount != 0 ? &root->children[0] : nullptr);
  auto* set = new TASN_SecurityInfos();
  set->Init(static_cast<int32_t>(Type), node, false);
  MergeRecordCodes(this, *set);
  set->DumpAll();
  return set;
}

void* TRFIDDataFile::ParsePublicKey(ASN_DER_Buffer* buffer) {
  const ASN_DER_Node* root = buffer->tree;
  auto* key = new TASN_SubjectPublicKeyInfo();
  key->Parse(root != nullptr && root->childCount != 0 ? &root->children[0] : nullptr, false);
  MergeRecordCodes(this, *key);
  key->Dump();
  return key;
}

void* TRFIDDataFile::ParseRawGroup(ASN_DER_Buffer* buffer) {
  TRFIDRawGroup record;
  const ASN_DER_Node* root = buffer->tree;
  record.tag = static_cast<uint8_t>(RFIDFiles_TagOf(root));
  if (root != nullptr && root->value != nullptr) {
    record.length = static_cast<uint32_t>(root->valueLength);
    record.data.assign(root->value, root->value + root->valueLength);
  }
  buffer->status = 1;
  return RFIDRawGroup_ToResult(record);
}

void* TRFIDDataFile::ParseCommunityID(ASN_DER_Buffer* buffer) {
  TRFIDRawGroup record;
  const ASN_DER_Node* root = buffer->tree;
  const bool good = root != nullptr && ASN_DER_Node_GetClass(root) == 6 && root->childCount == 1 &&
                    ASN_DER_Node_GetType(&root->children[0]) == 4;
  if (!good) {
    buffer->status = static_cast<int32_t>(kErrDGUnexpectedData);
    return RFIDRawGroup_ToResult(record);
  }
  const ASN_DER_Node& child = root->children[0];
  record.tag = root->start[0];
  record.length = static_cast<uint32_t>(child.value != nullptr ? child.valueLength : 0);
  if (child.value != nullptr) record.data.assign(child.value, child.value + child.valueLength);
  return RFIDRawGroup_ToResult(record);
}
