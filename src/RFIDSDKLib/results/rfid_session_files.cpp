// Data files, applications, security objects and the session record.
#include "RFIDSDKLib/results/rfid_session_files.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kAppDirectory = 700;
constexpr uint32_t kChipProperties = 703;
constexpr uint32_t kDtcDG17 = 57;
constexpr uint32_t kDtcDG22 = 62;
constexpr uint32_t kDtcDG24 = 64;
constexpr char kCardSecurityContentType[] = "0.4.0.127.0.7.3.2.1";
constexpr char kDtcSecurityObject[] = "DTC_SecurityObject";

using Node = TTavrinXMLNode2;

std::string U8(const std::u16string& text) { return RFIDUtils::ToUtf8String(text); }

std::u16string Hex(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return {};
  return RFIDUtils::BytesToHexText(bytes, length);
}

std::string Format(const char* format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Set(Node node, const char* name, const std::u16string& text) { node.SetChildText(name, text.c_str()); }
void Set(Node node, const char* name, const std::string& text) { node.SetChildText(name, text.c_str()); }
void SetInt(Node node, const char* name, uint32_t value) { node.SetChildInt(name, static_cast<int32_t>(value)); }
void SetBool(Node node, const char* name, uint32_t value) { node.SetChildText(name, value != 0 ? "true" : "false"); }

// A code the table does not hold is shown as the bracketed code alone.
std::u16string ShortCodeText(uint32_t code) {
  const std::u16string name = RFIDUtils::CodeToName(code);
  if (name.empty() || name == u"<Unknown>") return RFIDUtils::ToWString(Format("[0x%08X]", code));
  return RFIDResultCodeText(code);
}

// The bytes of a text block up to their terminating zero.
std::string BlockText(const RFIDBinaryData& block) {
  if (block.Data == nullptr || block.Length == 0) return {};
  const char* text = reinterpret_cast<const char*>(block.Data);
  return std::string(text, strnlen(text, block.Length));
}

uint32_t CodeAt(const RFIDList* list, uint32_t index) {
  return static_cast<uint32_t>(*RFIDList_SlotAt(const_cast<RFIDList*>(list), index));
}

template <typename Record>
Record* ItemAt(const RFIDList* list, uint32_t index) {
  return reinterpret_cast<Record*>(*RFIDList_SlotAt(const_cast<RFIDList*>(list), index));
}

void WriteShortCodes(const RFIDList* list, Node element) {
  for (uint32_t i = 0; i < list->Count; ++i) {
    Node item = element.AddChild("Item", true);
    item.Element->SetText(U8(ShortCodeText(CodeAt(list, i))).c_str());
  }
}

std::u16string TextFieldName(uint32_t fieldType) {
  const std::string name = RFIDUtils::FieldTypeIdentifier(fieldType);
  if (name.empty()) return RFIDNameUnknown;
  return RFIDUtils::ToWString(name);
}

template <typename Array, typename NameOf>
void WriteFields(const Array* array, Node file, const char* name, NameOf nameOf) {
  if (array == nullptr || array->Count == 0) return;
  if (array->Fields == nullptr) throw RFIDListOutOfBounds();
  Node list = file.AddChild(name, true);
  for (uint32_t i = 0; i < array->Count; ++i) {
    Node field = list.AddChild("Field", true);
    field.Element->SetText(U8(nameOf(array->Fields[i])).c_str());
  }
}

void FreeFieldArrays(TRFIDDataFile* file) {
  // The file owns its text fields with their values and masks.
  if (file->DocFields_Text != nullptr && file->DocFields_Text->Fields != nullptr) {
    for (uint32_t i = 0; i < file->DocFields_Text->Count; ++i) file->DocFields_Text->Fields[i].Clear();
    delete[] reinterpret_cast<uint8_t*>(file->DocFields_Text->Fields);
  }
  if (file->DocFields_Graphics != nullptr && file->DocFields_Graphics->Fields != nullptr) {
    for (uint32_t i = 0; i < file->DocFields_Graphics->Count; ++i)
      FreeRawImageBlocks(file->DocFields_Graphics->Fields[i].image);
    delete[] reinterpret_cast<uint8_t*>(file->DocFields_Graphics->Fields);
  }
  if (file->DocFields_Originals != nullptr) {
    for (uint32_t i = 0; file->DocFields_Originals->Fields != nullptr && i < file->DocFields_Originals->Count; ++i)
      delete[] file->DocFields_Originals->Fields[i].Buffer;
    delete[] file->DocFields_Originals->Fields;
  }
  delete file->DocFields_Text;
  delete file->DocFields_Graphics;
  delete file->DocFields_Originals;
}

}  // namespace

bool RFIDIsSignedObjectFileType(uint32_t type) {
  return type == 21 || type == 165 || type == 201 || type == 202 || (type >= 601 && type <= 604);
}

// --- Data files ---

TRFIDDataFile* TRFIDDataFile_New(uint32_t type, TRFIDApplication* application) {
  auto* file = new TRFIDDataFile{};
  file->Type = type;
  file->Application = application;
  file->ReadingStatus = kRFIDStatusNotPerformed;
  file->PA_Status = kRFIDStatusNotPerformed;
  file->Notifications = RFIDList_New();
  return file;
}

bool RFIDIsBiometricGroupFileType(uint32_t type) { return (type >= 2 && type <= 4) || (type >= 156 && type <= 158); }

bool RFIDIsImageGroupFileType(uint32_t type) { return (type >= 5 && type <= 10) || type == 154 || type == 155; }

void TRFIDDataFile_ReleaseParsed(TRFIDDataFile* file) {
  if (file == nullptr) return;
  if (file->ParsedData != nullptr) {
    if (file->Type == kAppDirectory)
      RFIDList_Delete(static_cast<RFIDList*>(file->ParsedData));
    else if (file->Type == kChipProperties)
      delete static_cast<TRFIDCardProperties2*>(file->ParsedData);
    else if (RFIDIsSignedObjectFileType(file->Type))
      delete static_cast<TASN_SignedData*>(file->ParsedData);
    else if (file->Type == 14 || file->Type == 164 || file->Type == 200)
      delete static_cast<TASN_SecurityInfos*>(file->ParsedData);
    else if (file->Type == kDtcDG22)  // the DTC identity holds its SecurityInfos
      delete static_cast<TASN_DTCSecurityInfo*>(file->ParsedData);
    else if (file->Type == 22 || file->Type == 167)
      delete static_cast<TRFIDStringListA*>(file->ParsedData);
    else if (file->Type == kDtcDG24)
      delete static_cast<TASN_DTCSignerInfo*>(file->ParsedData);
    else if (file->Type == 15 || file->Type == 163)
      delete static_cast<TASN_SubjectPublicKeyInfo*>(file->ParsedData);
    else if (file->Type == 57)
      delete static_cast<TASN_DTCContentInfo*>(file->ParsedData);
    else if (file->Type == 58)
      delete static_cast<TASN_DataGroupHashList*>(file->ParsedData);
    else if (RFIDIsBiometricGroupFileType(file->Type)) {
      auto* group = static_cast<RFIDDataGroupList*>(file->ParsedData);
      RFIDTemplateList_Free(group);
      delete group;
    } else if (RFIDIsImageGroupFileType(file->Type)) {
      auto* group = static_cast<RFIDDataGroupList*>(file->ParsedData);
      RFIDBinaryList_Free(group);
      delete group;
    } else
      RFIDDataGroupRecord_Free(file->Type, file->ParsedData);
    file->ParsedData = nullptr;
  }
}

void TRFIDDataFile_Free(TRFIDDataFile* file) {
  if (file == nullptr) return;
  RFIDBinaryData_Clear(&file->FileID);
  RFIDBinaryData_Clear(&file->FileData);
  TRFIDDataFile_ReleaseParsed(file);
  RFIDList_Delete(file->ParsingNotifications);
  RFIDList_Delete(file->Notifications);
  FreeFieldArrays(file);
  delete file;
}

void TRFIDDataFile_WriteXml(const TRFIDDataFile* file, const TTavrinXMLNode2& parent) {
  if (file == nullptr || parent.IsEmpty()) return;
  Node node = Node(parent).AddChild("RFID_DataFile", true);
  Set(node, "Type", RFIDUtils::DataFileTypeName(file->Type, false, true));
  if (file->FileData.Data != nullptr) {
    const char* name = file->Type == 500 ? "PK_Data_Object" : file->Type == 501 ? "Signature" : "FileData";
    RFIDBinaryData_WriteXml(&file->FileData, name, node.Element, false);
  }
  Set(node, "ReadingStatus", ShortCodeText(file->ReadingStatus));
  if (file->Type == kAppDirectory && file->ParsedData != nullptr) {
    const auto* groups = static_cast<const RFIDList*>(file->ParsedData);
    for (uint32_t i = 0; i < groups->Count; ++i) {
      const uint32_t type = CodeAt(groups, i);
      Node group = node.AddChild("DataGroup", true);
      group.Element->SetText(U8(RFIDUtils::DataFileTypeName(type, false, true)).c_str());
    }
  }
  if (file->ReadingStatus == kRFIDStatusNotAvailable) return;
  Set(node, "FileID", Hex(file->FileID.Data, file->FileID.Length));
  SetInt(node, "ReadingTime", file->ReadingTime);
  const RFIDList* parsing = file->ParsingNotifications;
  const bool hasParsingCodes = parsing != nullptr && parsing->Count != 0;
  if (file->ParsedData != nullptr || hasParsingCodes) {
    Node parsed = node.AddChild("ParsedData", true);
    if (hasParsingCodes) WriteShortCodes(parsing, parsed.AddChild("ParsingNotifications", true));
  }
  if (file->Notifications != nullptr) WriteShortCodes(file->Notifications, node.AddChild("Notifications", true));
  Set(node, "PA_Status", RFIDResultCodeText(file->PA_Status));
  WriteFields(file->DocFields_Text, node, "DocFields_Text", [](const TDocVisualExtendedField& field) {
    uint16_t type;
    std::memcpy(&type, &field, sizeof type);  // the first member: the 16-bit field type
    return TextFieldName(type);
  });
  WriteFields(file->DocFields_Graphics, node, "DocFields_Graphics", [](const TDocGraphicField& field) {
    int32_t type;
    std::memcpy(&type, &field, sizeof type);
    return RFIDUtils::GraphicFieldTypeName(static_cast<uint32_t>(type));
  });
  WriteFields(file->DocFields_Originals, node, "DocFields_Originals", [](const TOriginalRFIDGraphicsField& field) {
    int32_t type;
    std::memcpy(&type, &field.FieldType, sizeof type);
    return RFIDUtils::GraphicFieldTypeName(static_cast<uint32_t>(type));
  });
  if (RFIDIsSignedObjectFileType(file->Type) && file->ParsedData != nullptr) {
    const auto* signedData = static_cast<const TASN_SignedData*>(file->ParsedData);
    if (!signedData->certificates.empty()) {
      Node set = node.AddChild("SecurityObject_Certificates", true);
      for (const auto& certificate : signedData->certificates) {
        if (certificate == nullptr) continue;
        Node data = set.AddChild("Certificate_Data", true);
        data.SetAttribute("Length", static_cast<int32_t>(certificate->length));
        if (certificate->data != nullptr && certificate->length != 0)
          data.AddCData(RFIDUtils::Base64Encode(certificate->data, certificate->length).c_str());
      }
    }
  }
}

// --- Applications ---

TRFIDApplication* TRFIDApplication_Create(TRFIDApplication* application, const TRFIDApplicationId* aid) {
  if (application == nullptr) return nullptr;
  std::memset(application, 0, sizeof *application);
  application->Files = RFIDList_New();
  if (aid != nullptr) {
    RFIDBinaryData_SetBytes(&application->ApplicationID, aid->Data, aid->Length);
    application->ApplicationID.Length = aid->Length;
    if (const TRFIDApplicationDescriptor* known = RFID_FindApplicationByAID(aid))
      application->Type = known->ApplicationType;
  }
  return application;
}

int32_t TRFIDApplication::IndexOfFile(const uint8_t* fileId, uint32_t length) const {
  if (Files == nullptr || Files->Items == nullptr) return -1;
  for (uint32_t i = 0; i < Files->Count; ++i) {
    const auto* file = reinterpret_cast<const TRFIDDataFile*>(Files->Items[i]);
    if (file == nullptr || file->FileID.Data == nullptr) continue;
    if (file->FileID.Length == length && (length == 0 || std::memcmp(file->FileID.Data, fileId, length) == 0))
      return static_cast<int32_t>(i);
  }
  return -1;
}

void TRFIDApplication_AddFile(TRFIDApplication* application, TRFIDDataFile* file) {
  if (application == nullptr || file == nullptr) return;
  if (application->Files == nullptr) application->Files = RFIDList_New();
  file->Application = application;
  const uint32_t before = application->Files->Count;
  RFIDList_Add(application->Files, file);
  if (application->Files->Count == before) TRFIDDataFile_Free(file);  // the list could not grow
}

void TRFIDApplication_Release(TRFIDApplication* application) {
  if (application == nullptr) return;
  RFIDBinaryData_Clear(&application->ApplicationID);
  RFIDBinaryData_Clear(&application->Version);
  RFIDBinaryData_Clear(&application->UnicodeVersion);
  RFIDBinaryData_Clear(&application->DataHashAlgorithm);
  if (RFIDList* files = application->Files) {
    for (uint32_t i = 0; files->Items != nullptr && i < files->Count; ++i)
      TRFIDDataFile_Free(reinterpret_cast<TRFIDDataFile*>(files->Items[i]));
    RFIDList_Delete(files);
  }
  std::memset(application, 0, sizeof *application);
}

void TRFIDApplication_WriteXml(const TRFIDApplication* application, const TTavrinXMLNode2& parent) {
  if (application == nullptr || parent.IsEmpty()) return;
  Node node = Node(parent).AddChild("RFID_Application", true);
  Set(node, "Type", RFIDUtils::ApplicationTypeName(application->Type, true));
  Set(node, "ApplicationID", Hex(application->ApplicationID.Data, application->ApplicationID.Length));
  Set(node, "Status", RFIDResultCodeText(application->Status));
  Set(node, "Version", RFIDXml_BlockText(application->Version));
  Set(node, "UnicodeVersion", RFIDXml_BlockText(application->UnicodeVersion));
  const std::string oid = BlockText(application->DataHashAlgorithm);
  Set(node, "DataHashAlgorithm", oid.empty() ? std::u16string() : RFIDUtils::OidDisplayText(oid.c_str()));
  if (application->Files == nullptr) return;
  Node files = node.AddChild("Files", true);
  for (uint32_t i = 0; i < application->Files->Count; ++i)
    TRFIDDataFile_WriteXml(ItemAt<TRFIDDataFile>(application->Files, i), files);
}

// --- Security objects ---

TRFIDSecurityObject* TRFIDSecurityObject_Create(TRFIDSecurityObject* object, TRFIDDataFile* file) {
  if (object == nullptr) return nullptr;
  std::memset(object, 0, sizeof *object);
  object->Notifications = RFIDList_New();
  object->SignerInfos = RFIDList_New();
  object->FileReference = file;
  if (file == nullptr || file->ParsedData == nullptr) return object;
  auto setType = [object](const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    RFIDBinaryData_SetBytes(&object->ObjectType, reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1);
  };
  if (RFIDIsSignedObjectFileType(file->Type)) {
    const auto* signedData = static_cast<const TASN_SignedData*>(file->ParsedData);
    if (file->Type == 21 || file->Type == 165) {
      const TASN_LDSSecurityObject* lds = signedData->ldsSecurityObject.get();
      if (lds != nullptr && lds->contentType != nullptr) {
        object->Version = lds->version != nullptr ? lds->version->GetInt32() : 0xFFFFFFFFu;
        setType(lds->contentType->OidText());
      }
    } else if (file->Type == 201 || file->Type == 202) {
      if (signedData->encapContent != nullptr) {
        const ASN_DER_Value* content = signedData->recordedContentType.get();
        if (content == nullptr && signedData->ldsSecurityObject != nullptr)
          content = signedData->ldsSecurityObject->contentType.get();
        const char* oid = content != nullptr ? content->OidText() : nullptr;
        setType(oid != nullptr ? oid : kCardSecurityContentType);
      }
    }
    if (signedData->signerInfos != nullptr) {
      for (const auto& signerInfo : signedData->signerInfos->signerInfos) {
        if (signerInfo == nullptr) continue;
        auto* record = new RFIDSignerInfoEx{};
        try {
          RFIDSignerInfoEx_FromSignerInfo(record, signerInfo.get());
        } catch (...) {
          RFIDSignerInfoEx_Release(record);
          delete record;
          throw;
        }
        RFIDList_Add(object->SignerInfos, record);
      }
    }
    RFIDCodeList_AddParsed(object->Notifications, signedData->status, signedData->notificationCount,
                           signedData->notifications);
  } else if (file->Type == kDtcDG24 || file->Type == kDtcDG17) {
    // DG24 is the DTC signer info itself; DG17 (a DTC content info) carries
    // its signer info inside.
    const ASN_DER_Buffer* block = nullptr;
    auto* record = new RFIDSignerInfoEx{};
    try {
      const TASN_DTCSignerInfo* signer =
          file->Type == kDtcDG24 ? static_cast<const TASN_DTCSignerInfo*>(file->ParsedData)
                                 : static_cast<const TASN_DTCContentInfo*>(file->ParsedData)->signerInfo.get();
      if (signer != nullptr) {
        RFIDSignerInfoEx_FromDtcSignature(record, signer);
        block = signer;
      }
    } catch (...) {
      RFIDSignerInfoEx_Release(record);
      delete record;
      throw;
    }
    if (block == nullptr) {  // a DG17 without signer info
      RFIDSignerInfoEx_Release(record);
      delete record;
      return object;
    }
    RFIDList_Add(object->SignerInfos, record);
    setType(kDtcSecurityObject);
    RFIDCodeList_AddParsed(object->Notifications, block->status, block->notificationCount, block->notifications);
  }
  return object;
}

void TRFIDSecurityObject_Free(TRFIDSecurityObject* object) {
  if (object == nullptr) return;
  RFIDList_Delete(object->Notifications);
  if (RFIDList* infos = object->SignerInfos) {
    for (uint32_t i = 0; infos->Items != nullptr && i < infos->Count; ++i) {
      auto* record = reinterpret_cast<RFIDSignerInfoEx*>(infos->Items[i]);
      RFIDSignerInfoEx_Release(record);
      delete record;
    }
    RFIDList_Delete(infos);
  }
  RFIDBinaryData_Clear(&object->ObjectType);
  std::memset(object, 0, sizeof *object);
}

void TRFIDSecurityObject_WriteXml(const TRFIDSecurityObject* object, const TTavrinXMLNode2& parent) {
  if (object == nullptr || parent.IsEmpty()) return;
  Node node = Node(parent).AddChild("RFID_SecurityObject", true);
  SetInt(node, "Version", object->Version);
  const std::string type = BlockText(object->ObjectType);
  // The DTC marker is no OID: it is shown as it stands.
  if (type == kDtcSecurityObject)
    Set(node, "ObjectType", type);
  else
    Set(node, "ObjectType", type.empty() ? std::u16string() : RFIDUtils::OidDisplayText(type.c_str()));
  Set(node, "FileReference", object->FileReference != nullptr
                                 ? RFIDUtils::DataFileTypeName(object->FileReference->Type, false, true)
                                 : std::u16string());
  if (object->SignerInfos != nullptr) {
    Node infos = node.AddChild("SignerInfos", true);
    for (uint32_t i = 0; i < object->SignerInfos->Count; ++i)
      RFIDSignerInfoEx_WriteXml(ItemAt<RFIDSignerInfoEx>(object->SignerInfos, i), infos);
  }
  if (object->Notifications != nullptr) {
    Node list = node.AddChild("Notifications", true);
    for (uint32_t i = 0; i < object->Notifications->Count; ++i) {
      Node item = list.AddChild("Item", true);
      item.Element->SetText(U8(RFIDResultCodeText(CodeAt(object->Notifications, i))).c_str());
    }
  }
}

// --- Session ---

void TRFIDAccessKey_Wipe(TRFIDAccessKey* key) {
  if (key == nullptr) return;
  if (key->AccessKey.Data != nullptr) {
    OPENSSL_cleanse(key->AccessKey.Data, key->AccessKey.Length);
    delete[] key->AccessKey.Data;
  }
  key->AccessKey.Data = nullptr;
  key->AccessKey.Length = 0;
}

void TRFIDAccessKey_Set(TRFIDAccessKey* key, const uint8_t* bytes, uint32_t length) {
  if (key == nullptr) return;
  TRFIDAccessKey_Wipe(key);
  if (bytes == nullptr || length == 0) return;
  auto* block = new uint8_t[static_cast<size_t>(length) + 1];
  std::memcpy(block, bytes, length);
  block[length] = 0;
  key->AccessKey.Data = block;
  key->AccessKey.Length = length;
}

void TRFID_Session_Access_FreeLists(TRFID_Session_Access* session) {
  if (session == nullptr) return;
  if (RFIDList* files = session->RootFiles) {
    for (uint32_t i = 0; files->Items != nullptr && i < files->Count; ++i)
      TRFIDDataFile_Free(reinterpret_cast<TRFIDDataFile*>(files->Items[i]));
    RFIDList_Delete(files);
  }
  if (RFIDList* applications = session->Applications) {
    for (uint32_t i = 0; applications->Items != nullptr && i < applications->Count; ++i) {
      auto* application = reinterpret_cast<TRFIDApplication*>(applications->Items[i]);
      TRFIDApplication_Release(application);
      delete application;
    }
    RFIDList_Delete(applications);
  }
  if (RFIDList* controls = session->AccessControls) {
    for (uint32_t i = 0; controls->Items != nullptr && i < controls->Count; ++i) {
      auto* info = reinterpret_cast<TRFIDAccessControlInfo*>(controls->Items[i]);
      TRFIDAccessControlInfo_Destroy(info);
      delete info;
    }
    RFIDList_Delete(controls);
  }
  if (RFIDList* objects = session->SecurityObjects) {
    for (uint32_t i = 0; objects->Items != nullptr && i < objects->Count; ++i) {
      auto* object = reinterpret_cast<TRFIDSecurityObject*>(objects->Items[i]);
      TRFIDSecurityObject_Free(object);
      delete object;
    }
    RFIDList_Delete(objects);
  }
  session->RootFiles = nullptr;
  session->Applications = nullptr;
  session->AccessControls = nullptr;
  session->SecurityObjects = nullptr;
}

void TRFID_Session_Access::Clear() {
  TRFIDLogScope scope(u"TRFID_Session_Access::Clear()");
  TRFID_Session_Access* session = this;
  const uint32_t virtualMode = session->VirtualMode != 0 ? 1u : 0u;
  const uint8_t preserved0 = session->Preserved[0];
  const uint8_t preserved1 = session->Preserved[1];
  TRFID_Session_Access_FreeLists(session);
  TRFIDAccessKey_Wipe(&session->Session_key);
  TRFIDAccessKey_Wipe(&session->Session_eSignPIN);
  RFIDBinaryData_Clear(&session->Session_terminal.Certificate);
  delete[] session->Session_terminal.CertificateFile;
  RFIDBinaryData_Clear(&session->DateOfExpiry);
  RFIDBinaryData_Clear(&session->DateOfBirth);
  RFIDBinaryData_Clear(&session->CommunityID);
  std::memset(static_cast<void*>(session), 0, sizeof *session);
  session->VirtualMode = virtualMode;
  session->Preserved[0] = preserved0;
  session->Preserved[1] = preserved1;
  session->CurrentApplication = -1;
  session->Status = kRFIDStatusNotPerformed;
  // The extended-length outcome also reads "not performed" until tested,
  // rather than 0, so a cleared record never claims a test result.
  session->ExtLeSupport = kRFIDStatusNotPerformed;
  session->DateOfExpiry.Type = kRFIDStatusNotPerformed;
  session->DateOfBirth.Type = kRFIDStatusNotPerformed;
  session->CommunityID.Type = kRFIDStatusNotPerformed;
}

namespace {

std::u16string CardTypeName(uint32_t type) {
  switch (type) {
    case 0: return u"rftTypeUnknown";
    case 1: return u"rftTypeA";
    case 2: return u"rftTypeB";
    default: return {};
  }
}

std::u16string ChipTypeName(uint32_t type) {
  static const char16_t* const kNames[] = {u"rfacUnknown",          u"rfacMifare1K",      u"rfacMifare4K",
                                           u"rfacMifareUltralight", u"rfacMifareDESFire", u"rfacMifareProX"};
  return type < 6 ? kNames[type] : std::u16string();
}

std::u16string LimitedHex(const uint8_t* bytes, uint32_t length, uint32_t capacity) {
  return Hex(bytes, length < capacity ? length : capacity);
}

void WriteCardProperties(const TRFIDCardProperties& card, Node root) {
  Node node = root.AddChild("CardProperties", true);
  Set(node, "RFID_Type", CardTypeName(card.RFID_Type));
  Set(node, "Baudrate1", Format("0x%08X", card.Baudrate1));
  Set(node, "Baudrate2", Format("0x%08X", card.Baudrate2));
  SetBool(node, "Support_4", card.Support_4);
  Set(node, "ChipType_A", ChipTypeName(card.ChipType_A));
  SetBool(node, "Support_Mifare", card.Support_Mifare);
  SetInt(node, "MifareMemory", card.MifareMemory);
  Set(node, "UID", LimitedHex(card.UID, card.UIDLength, sizeof card.UID));
  Set(node, "ATQ_A", Format("0x%04X", card.ATQ_A));
  Set(node, "SAK", Format("0x%02X", card.SAK));
  Set(node, "ATQ_B", Hex(card.ATQ_B, 12));
  Set(node, "BitRateS", Format("0x%02X", card.BitRateS));
  Set(node, "BitRateR", Format("0x%02X", card.BitRateR));
  Set(node, "ATR", LimitedHex(card.ATR, card.ATRLength, sizeof card.ATR));
}

void WriteCardProperties2(const uint8_t* block, Node root) {
  TRFIDCardProperties2 card;
  std::memcpy(&card, block, kRFIDCardProperties2Size);
  Node node = root.AddChild("CardProperties2", true);
  Set(node, "Type", CardTypeName(card.Type));
  SetBool(node, "Support_4", card.Support_4);
  Set(node, "Support_DS", Format("0x%02X", card.Support_DS));
  Set(node, "Support_DR", Format("0x%02X", card.Support_DR));
  Set(node, "Actual_DS", Format("0x%02X", card.Actual_DS));
  Set(node, "Actual_DR", Format("0x%02X", card.Actual_DR));
  SetInt(node, "FSC", card.FSC);
  Set(node, "SFGI", Format("0x%02X", card.SFGI));
  SetBool(node, "NAD", card.NAD);
  SetBool(node, "CID", card.CID);
  Set(node, "FWI", Format("0x%02X", card.FWI));
  SetInt(node, "MBL", card.MBL);
  Set(node, "UID", LimitedHex(card.UID, card.UIDLength, sizeof card.UID));
  Set(node, "HBytes", LimitedHex(card.HBytes, card.HBytesLength, sizeof card.HBytes));
  Set(node, "ATR", LimitedHex(card.ATR, card.ATRLength, sizeof card.ATR));
  SetBool(node, "Support_Mifare", card.Flags & 0x01u);
  SetBool(node, "Support_SAM", card.Flags & 0x02u);
  Set(node, "SAK", Format("0x%02X", card.SAK));
}

// The chip-properties block: the parsed data of the first root file of type
// 703 (none when that file has none, whatever later files hold).
const uint8_t* ChipPropertiesBlock(const RFIDList* rootFiles) {
  if (rootFiles == nullptr) return nullptr;
  for (uint32_t i = 0; i < rootFiles->Count; ++i) {
    const auto* file = ItemAt<const TRFIDDataFile>(rootFiles, i);
    if (file == nullptr || file->Type != kChipProperties) continue;
    return static_cast<const uint8_t*>(file->ParsedData);
  }
  return nullptr;
}

}  // namespace

void TRFID_Session_Access_WriteXml(const TRFID_Session_Access* session, const TTavrinXMLNode2& root, bool writeHeader) {
  if (session == nullptr || root.IsEmpty()) return;
  Node node = root;
  const uint8_t* chipProperties = ChipPropertiesBlock(session->RootFiles);
  if (writeHeader) {
    SetBool(node, "VirtualMode", session->VirtualMode);
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(session->SDKVersion >> 16),
                  static_cast<int>(session->SDKVersion & 0xFFFF));
    Set(node, "SDKVersion", std::string(text));
    const uint8_t* d = session->DriverVersion;
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", d[3], d[2], d[1], d[0]);
    Set(node, "DriverVersion", std::string(text));
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>((session->FirmwareVersion >> 8) & 0xFF),
                  static_cast<int>(session->FirmwareVersion & 0xFF));
    Set(node, "FirmwareVersion", std::string(text));
    Set(node, "RFControlMode", Format("0x%08X", session->RFControlMode));
  }
  WriteCardProperties(session->CardProperties, node);
  if (chipProperties != nullptr) WriteCardProperties2(chipProperties, node);
  Set(node, "ExtLeSupport", RFIDResultCodeText(session->ExtLeSupport));
  SetInt(node, "TotalBytesSent", session->TotalBytesSent);
  SetInt(node, "TotalBytesReceived", session->TotalBytesReceived);
  SetInt(node, "ProcessTime", session->ProcessTime);
  if (session->Session_key.AccessKey.Data != nullptr) {
    Node key = node.AddChild("Session_key", true);
    Set(key, "AccessType", RFIDUtils::AccessControlTypeName(session->Session_key.AccessType));
    Set(key, "KeyType", RFIDUtils::PasswordTypeName(session->Session_key.KeyType, true));
    SetBool(key, "CheckFullKeyMatching", session->CheckFullKeyMatching);
  }
  const TRFIDSessionTerminal& terminal = session->Session_terminal;
  Node terminalNode = node.AddChild("Session_terminal", true);
  Set(terminalNode, "TermType", RFIDUtils::TerminalTypeName(terminal.TermType, true));
  Set(terminalNode, "AuthReq", Format("0x%08X", terminal.AuthReq));
  Set(terminalNode, "AuthReq2", Format("0x%08X", terminal.AuthReq2));
  // The terminal's text is the file its certificate came from (the same
  // text the JSON writes); the certificate's own bytes are binary and stay
  // out of the XML.
  if (terminal.CertificateFile != nullptr) {
    RFIDStringData text{};
    text.Data = terminal.CertificateFile;
    text.Length = static_cast<uint32_t>(std::strlen(terminal.CertificateFile));
    Set(terminalNode, "AuthReq2", RFIDStringData_ToUtf8(&text));
  }
  Set(node, "Session_procedure", RFIDUtils::ProcedureTypeName(session->Session_procedure));
  if (session->Session_eSignPIN.AccessKey.Data != nullptr) {
    Node pin = node.AddChild("Session_eSignPIN", true);
    Set(pin, "AccessType", RFIDUtils::AccessControlTypeName(session->Session_eSignPIN.AccessType));
    Set(pin, "KeyType", RFIDUtils::PasswordTypeName(session->Session_eSignPIN.KeyType, true));
    SetInt(pin, "eSignPIN_Index", session->eSignPIN_Index);
  }
  const bool expiry = session->DateOfExpiry.Data != nullptr;
  const bool birth = session->DateOfBirth.Data != nullptr;
  const bool community = session->CommunityID.Data != nullptr;
  if (expiry || birth || community) {
    Node verified = node.AddChild("VerifiedData", true);
    auto writeValue = [&verified](const char* name, const RFIDBinaryData& value, bool asBytes) {
      Node item = verified.AddChild(name, true);
      if (asBytes)
        Set(item, "Value", Hex(value.Data, value.Length));
      else
        Set(item, "Value", RFIDXml_BlockText(value));
      Set(item, "Status", RFIDResultCodeText(value.Type));
    };
    if (expiry) writeValue("DateOfExpiry", session->DateOfExpiry, false);
    if (birth) writeValue("DateOfBirth", session->DateOfBirth, false);
    if (community) writeValue("CommunityID", session->CommunityID, true);
  }
  if (const RFIDList* files = session->RootFiles) {
    Node list = node.AddChild("RootFiles", true);
    for (uint32_t i = 0; i < files->Count; ++i) TRFIDDataFile_WriteXml(ItemAt<TRFIDDataFile>(files, i), list);
  }
  if (const RFIDList* applications = session->Applications) {
    Node list = node.AddChild("Applications", true);
    for (uint32_t i = 0; i < applications->Count; ++i)
      TRFIDApplication_WriteXml(ItemAt<TRFIDApplication>(applications, i), list);
  }
  if (const RFIDList* controls = session->AccessControls) {
    Node list = node.AddChild("AccessControls", true);
    for (uint32_t i = 0; i < controls->Count; ++i)
      TRFIDAccessControlInfo_WriteXml(ItemAt<TRFIDAccessControlInfo>(controls, i), list);
  }
  if (const RFIDList* objects = session->SecurityObjects) {
    Node list = node.AddChild("SecurityObjects", true);
    for (uint32_t i = 0; i < objects->Count; ++i)
      TRFIDSecurityObject_WriteXml(ItemAt<TRFIDSecurityObject>(objects, i), list);
  }
  Set(node, "Status", RFIDResultCodeText(session->Status));
}
