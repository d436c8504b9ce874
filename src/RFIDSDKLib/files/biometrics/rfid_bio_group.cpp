// The biometric information template group: the template records, the
// header templates with their checks against the group, and the hand-over
// of each data block to the parser of its record kind.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"
#include "RFIDSDKLib/asn_der_objects.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/rfid_log.h"

namespace {

constexpr uint32_t kNtfFormatOwnerMissing = 0x90010000u;
constexpr uint32_t kNtfFormatOwnerIncorrect = 0x90020000u;
constexpr uint32_t kNtfFormatTypeMissing = 0x90030000u;
constexpr uint32_t kNtfFormatTypeIncorrect = 0x90040000u;
constexpr uint32_t kNtfTypeIncorrect = 0x90050000u;
constexpr uint32_t kNtfSubTypeMissing = 0x90060000u;
constexpr uint32_t kNtfSubTypeIncorrect = 0x90070000u;
constexpr uint32_t kErrUnexpectedData = 0x80000003u;

constexpr uint8_t kGroupFace = 0x75;
constexpr uint8_t kGroupFinger = 0x63;
constexpr uint8_t kGroupIris = 0x76;

void Add(ASN_DER_Buffer* record, uint32_t code) {
  if (record != nullptr) record->AddNotification(code, true);
}

void InitTemplate(RFIDBiometricTemplate* t) {
  std::memset(t, 0, sizeof *t);
  RFIDIntegerData* items[] = {&t->Security, &t->Integrity, &t->Version, &t->Type, &t->SubType,
                              &t->ProductID, &t->FormatOwner, &t->FormatType, &t->BDBType};
  for (RFIDIntegerData* item : items) item->Status = 1;
  t->CreateDate.Status = 1;
  t->ValidityPeriod.Status = 1;
  t->BDBFormatId.Status = 1;
  t->BDBVersion.Status = 1;
  t->BDB.Status = 1;
}

void SetBytes(RFIDBinaryData& target, const uint8_t* bytes, uint32_t length) {
  RFIDBinaryData source{};
  source.Status = target.Status;
  source.Length = length;
  source.Data = const_cast<uint8_t*>(bytes);
  const uint32_t status = target.Status;
  RFIDBinaryData_Assign(&target, &source);
  target.Status = status;
  target.Type = 0;
}

// BCD bytes to digits; a pair whose number has three digits keeps two.
void SetBcdText(RFIDStringData& target, uint32_t fieldType, const char* mask, const uint8_t* bytes, uint32_t n) {
  std::string digits;
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned number = (bytes[i] >> 4) * 10u + (bytes[i] & 0x0Fu);
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02u", number);
    digits.append(pair, 2);
  }
  delete[] target.Data;
  target.Data = new char[digits.size() + 1];
  std::memcpy(target.Data, digits.c_str(), digits.size() + 1);
  target.Length = static_cast<uint32_t>(digits.size());
  target.Type = fieldType;
  std::memset(target.Format, 0, sizeof target.Format);
  std::strncpy(target.Format, mask, sizeof target.Format - 1);
}

void ReadHeader(RFIDBiometricTemplate* t, const ASN_DER_Node& header, uint8_t groupTag, ASN_DER_Buffer* record) {
  BioLog(" Biometric Header Template -----------------------------");
  for (uint64_t i = 0; i < header.childCount; ++i) {
    const ASN_DER_Node& e = header.children[i];
    const uint32_t tag = RFIDFiles_TagOf(&e);
    const uint64_t n = e.value != nullptr ? e.valueLength : 0;
    switch (tag) {
      case 0x80: BHT_ReadIntItem(&e, 304, &t->Version); break;
      case 0x81: BHT_ReadIntItem(&e, 306, &t->Type); break;
      case 0x82: BHT_ReadIntItem(&e, 307, &t->SubType); break;
      case 0x86: BHT_ReadIntItem(&e, 308, &t->ProductID); break;
      case 0x87: BHT_ReadIntItem(&e, 309, &t->FormatOwner); break;
      case 0x88: BHT_ReadIntItem(&e, 310, &t->FormatType); break;
      case 0x83:
        if (n == 7) SetBcdText(t->CreateDate, 302, "YYYYMMDDhhmmss", e.value, 7);
        break;
      case 0x84: case 0x85:
        if (n == 8) SetBcdText(t->ValidityPeriod, 303, "YYYYMMDDYYYYMMDD", e.value, 8);
        break;
      case 0x92:
        // Both option bytes are needed; a shorter element leaves the items absent.
        if (n >= 2) {
          t->Security.Value = e.value[0];
          t->Security.Type = 300;
          t->Integrity.Value = e.value[1];
          t->Integrity.Type = 301;
        } else {
          Add(record, kNtfBioDataLengthIncorrect);
        }
        break;
      default:
        break;
    }
  }
  if (RFIDLog_IsOn()) {
    if (t->Version.Type != 0) BioLog("   Version               :  %d", static_cast<int>(t->Version.Value));
    if (t->Type.Type != 0) BioLog("   Type                  :  %08X", t->Type.Value);
    if (t->SubType.Type != 0) BioLog("   Subtype               :  %08X", t->SubType.Value);
    if (t->CreateDate.Data != nullptr) BioLog("   Creation Date         :  %s", t->CreateDate.Data);
    if (t->ValidityPeriod.Data != nullptr) BioLog("   Validity Period       :  %s", t->ValidityPeriod.Data);
    if (t->ProductID.Type != 0) BioLog("   Product ID            :  %d", static_cast<int>(t->ProductID.Value));
    if (t->FormatOwner.Type != 0) BioLog("   Format Owner          :  %04X", t->FormatOwner.Value);
    if (t->FormatType.Type != 0) BioLog("   Format Type           :  %04X", t->FormatType.Value);
  }
  auto flag = [&](RFIDIntegerData& item, uint32_t code) {
    item.Status = code;
    Add(record, code);
  };
  if (t->FormatOwner.Type == 0)
    flag(t->FormatOwner, kNtfFormatOwnerMissing);
  else if (t->FormatOwner.Value != 0x0101)
    flag(t->FormatOwner, kNtfFormatOwnerIncorrect);
  if (t->FormatType.Type == 0) {
    flag(t->FormatType, kNtfFormatTypeMissing);
  } else {
    const uint32_t v = t->FormatType.Value;
    bool ok = true;
    if (groupTag == kGroupFace) ok = v == 0x0008 || v == 0x0501 || v == 0x002A;
    if (groupTag == kGroupFinger) ok = v == 0x0007 || v == 0x0401 || v == 0x0028;
    if (groupTag == kGroupIris) ok = v == 0x0009 || v == 0x000B || v == 0x002C || v == 0x0601 || v == 0x0602;
    if (!ok) flag(t->FormatType, kNtfFormatTypeIncorrect);
  }
  if (t->Type.Type != 0) {
    const uint32_t v = t->Type.Value;
    if ((groupTag == kGroupFace && v != 2) || (groupTag == kGroupFinger && v != 8) ||
        (groupTag == kGroupIris && v != 16))
      flag(t->Type, kNtfTypeIncorrect);
  }
  if (groupTag == kGroupFinger || groupTag == kGroupIris) {
    if (t->SubType.Type == 0) {
      flag(t->SubType, kNtfSubTypeMissing);
    } else {
      const uint32_t v = t->SubType.Value;
      const bool bad = groupTag == kGroupFinger ? ((v & 3u) == 3u || (v & 0x1Cu) > 0x14u) : v > 2;
      if (bad) flag(t->SubType, kNtfSubTypeIncorrect);
    }
  }
}

bool KindSuitsGroup(uint32_t kind, uint8_t groupTag) {
  switch (kind) {
    case kBdbKindFace: case kBdbKindFaceBlock: return groupTag == kGroupFace;
    case kBdbKindFingerImage: case kBdbKindFingerBlock: case kBdbKindMinutiae: return groupTag == kGroupFinger;
    case kBdbKindIris: case kBdbKindIris2011: case kBdbKindIrisBlock: return groupTag == kGroupIris;
    default: return true;
  }
}

// The instance count: a universal primitive INTEGER of at most 4 bytes.
bool InstanceCount(const ASN_DER_Node& node, uint32_t& count) {
  if (node.identifierLength != 1 || node.start[0] != 0x02 || node.value == nullptr) return false;
  const uint8_t* p = node.value;
  uint64_t n = node.valueLength;
  if (n >= 2 && p[0] == 0 && (p[1] & 0x80) != 0) {
    ++p;
    --n;
  }
  if (n < 1 || n > 4) return false;
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  count = v;
  return true;
}

}  // namespace

namespace {
// The templates made, handed to the group's item array as they grow.
void SetTemplates(RFIDDataGroupList* group, const std::vector<RFIDBiometricTemplate*>& made) {
  delete[] group->Items;
  group->Items = nullptr;
  group->ItemCount = static_cast<uint8_t>(made.size());
  if (made.empty()) return;
  group->Items = new void*[made.size()];
  for (size_t i = 0; i < made.size(); ++i) group->Items[i] = made[i];
}
}  // namespace

int32_t ParseBiometricGroup(ASN_DER_Buffer* record, RFIDDataGroupList* group) {
  if (record == nullptr || group == nullptr) return static_cast<int32_t>(kErrDGUnexpectedData);
  const ASN_DER_Node* root = record->tree;
  if (root == nullptr || root->childCount == 0) return static_cast<int32_t>(kErrDGUnexpectedData);
  const ASN_DER_Node& bigt = root->children[0];
  if (RFIDFiles_TagOf(&bigt) != 0x7F61 || bigt.childCount == 0) return static_cast<int32_t>(kErrDGUnexpectedData);
  group->Type = static_cast<uint8_t>(RFIDFiles_TagOf(root) & 0xFF);
  uint32_t instances = 0;
  if (!InstanceCount(bigt.children[0], instances)) return static_cast<int32_t>(kErrDGUnexpectedData);
  SetTemplates(group, {});
  if (instances == 0) return 1;
  const uint8_t groupTag = group->Type;
  std::vector<RFIDBiometricTemplate*> made;

  int32_t result = 1;
  BioLog(" Number of Biometric instances :  %d", static_cast<int>(instances));
  for (uint64_t j = 1; j <= instances && j < bigt.childCount; ++j) {
    BioLog(" Biometric Information Template #%d -----------------------------", static_cast<int>(j));
    const ASN_DER_Node& bit = bigt.children[j];
    if (RFIDFiles_TagOf(&bit) != 0x7F60 || bit.childCount < 2) {
      Add(record, kNtfBioImageMissing);
      continue;
    }
    if (made.size() == 255) break;  // the count is one byte
    auto* t = new RFIDBiometricTemplate;
    InitTemplate(t);
    made.push_back(t);
    SetTemplates(group, made);
    for (uint64_t k = 0; k < bit.childCount; ++k) {
      const ASN_DER_Node& child = bit.children[k];
      const uint32_t tag = RFIDFiles_TagOf(&child);
      if (tag >= 0xA1 && tag <= 0xA9) {
        ReadHeader(t, child, groupTag, record);
      } else if (tag == 0x5F2E || tag == 0x7F2E) {
        BioLog(" Biometric Data Block ----------------------------------");
        t->BDBType.Value = tag;
        if (child.value != nullptr && child.valueLength != 0)
          SetBytes(t->BDB, child.value, static_cast<uint32_t>(child.valueLength));
        if (tag == 0x5F2E)
          result = ParseBinaryDataBlock(t, record, &child);
        else
          ParseDerDataBlock(t, record, &child);
        const uint32_t kind = t->BDB.Type;
        if (kind != 0 && !KindSuitsGroup(kind, groupTag)) {
          t->BDBFormatId.Status = kNtfBioFormatIdIncorrect;
          Add(record, kNtfBioFormatIdIncorrect);
        }
        if ((kind == kBdbKindFace || kind == kBdbKindFaceBlock) && t->ParsedBDB != nullptr) DumpFaceRecord(t);
      }
    }
    if (t->ParsedBDB == nullptr && record->notificationCount == 0) Add(record, kNtfBioImageMissing);
    BioLog(" ---------------------------------------------------------------");
  }
  return result;
}

int32_t ParseBinaryDataBlock(RFIDBiometricTemplate* t, ASN_DER_Buffer* record, const ASN_DER_Node* block) {
  const uint8_t* v = block != nullptr ? block->value : nullptr;
  const uint64_t n = v != nullptr ? block->valueLength : 0;
  if (n < 8) {
    // Too short for the format identifier and the version: nothing is read.
    Add(record, kNtfBioDataLengthIncorrect);
    return static_cast<int32_t>(kErrUnexpectedData);
  }
  SetBytes(t->BDBFormatId, v, 4);
  SetBytes(t->BDBVersion, v + 4, 4);
  int version = 0;
  if (std::memcmp(v + 4, "010\0", 4) == 0) version = 1;
  if (std::memcmp(v + 4, "020\0", 4) == 0) version = 2;
  uint32_t kind = 0;
  bool known = true;
  if (std::memcmp(v, "FAC", 3) == 0) {
    if (version == 1) kind = kBdbKindFace;
  } else if (std::memcmp(v, "FIR", 3) == 0) {
    if (version == 1) kind = kBdbKindFingerImage;
  } else if (std::memcmp(v, "IIR", 3) == 0) {
    if (version == 1) kind = kBdbKindIris;
    if (version == 2) kind = kBdbKindIris2011;
  } else if (std::memcmp(v, "FMR", 3) == 0) {
    if (version == 2 || std::memcmp(v + 4, " 20\0", 4) == 0) kind = kBdbKindMinutiae;
  } else {
    known = false;
  }
  if (!known) {
    t->BDBFormatId.Status = kNtfBioFormatIdIncorrect;
    Add(record, kNtfBioFormatIdIncorrect);
    return static_cast<int32_t>(kErrUnexpectedData);
  }
  if (kind == 0) {
    t->BDBVersion.Status = kNtfBioVersionIncorrect;
    Add(record, kNtfBioVersionIncorrect);
    return static_cast<int32_t>(kErrUnexpectedData);
  }
  t->BDB.Type = kind;
  switch (kind) {
    case kBdbKindFace: return ParseFaceRecord19794(t, block, record);
    case kBdbKindFingerImage: return ParseFingerImageRecord(t, record, block);
    case kBdbKindIris: case kBdbKindIris2011: return ParseIrisImageRecord(t, record, block);
    default: return ParseFingerMinutiaeRecord19794(t, block, record);
  }
}

void ParseDerDataBlock(RFIDBiometricTemplate* t, ASN_DER_Buffer* record, const ASN_DER_Node* block) {
  if (block == nullptr || block->childCount == 0 || RFIDFiles_TagOf(&block->children[0]) != 0xA1 ||
      block->children[0].childCount == 0) {
    Add(record, kNtfBioDataIncorrect);
    return;
  }
  const ASN_DER_Node& proper = block->children[0].children[0];
  const uint8_t tag = proper.identifierLength == 1 ? proper.start[0] : 0;
  SetBytes(t->BDBFormatId, &tag, 1);
  const ASN_DER_ImageDataBlock object(proper);

  if (const ASN_DER_Object* version = FindChildOrNull(object, 0)) {
    for (const ASN_DER_Object& c : version->children) {
      if (BioTagNumber(c) == ASN_DER_Object::NoTagNumber)
        Add(record, 0x92050001u);
      else if (BioTagNumber(c) >= 2)
        Add(record, 0x92050002u);
    }
    const ASN_DER_Object* generation = FindChildOrNull(*version, 0);
    const ASN_DER_Object* year = FindChildOrNull(*version, 1);
    if (generation != nullptr)
      SetBytes(t->BDBVersion, reinterpret_cast<const uint8_t*>(generation->value.data()),
               static_cast<uint32_t>(generation->value.size()));
    else
      Add(record, 0x92050003u);
    if (year == nullptr) Add(record, 0x92050004u);
    if (generation != nullptr && year != nullptr && (BioIntValue(*generation) != 3 || BioIntValue(*year) != 2019)) {
      t->BDBVersion.Status = kNtfBioVersionIncorrect;
      Add(record, kNtfBioVersionIncorrect);
    }
  } else {
    Add(record, 0x92050000u);
  }
  if (const ASN_DER_Object* representations = FindChildOrNull(object, 1)) {
    if (representations->children.size() != 1) {
      Add(record, 0x92050006u);
      return;
    }
  } else {
    Add(record, 0x92050005u);
  }
  switch (tag) {
    case 0x64:
      t->BDB.Type = kBdbKindFingerBlock;
      ParseFingerImageDataBlock(t, object, record);
      break;
    case 0x65:
      t->BDB.Type = kBdbKindFaceBlock;
      ParseFaceDataBlock39794(t, object, record);
      break;
    case 0x66:
      t->BDB.Type = kBdbKindIrisBlock;
      ParseIrisImageDataBlock(t, object, record);
      break;
    default:
      t->BDBFormatId.Status = kNtfBioFormatIdIncorrect;
      Add(record, kNtfBioFormatIdIncorrect);
      break;
  }
}
