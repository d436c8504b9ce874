// CRFIDJson: one chip result container as JSON, and the status summary of a
// session.
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_register.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "RFIDSDKLib/rfid_image_list.h"
#include "RFIDSDKLib/results/rfid_graphic_file.h"
#include "RFIDSDKLib/results/json/rfid_json_util.h"
#include "common/images/image_formats.h"
#include "procmgr/chip_status.h"
#include "results/json/status_json.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using rapidjson::Value;
using rfidjson::Load;

namespace {

Value Widened(int32_t value) { return RFIDJson_Widened(value); }

}  // namespace

namespace {

// --- Result types ---

Value RawFields(const TDocBinaryInfo* info, RFIDJsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  const TDocBinaryInfo list = Load(info);
  for (uint32_t i = 0; list.pArrayFields != nullptr && i < list.nFields; ++i) {
    const TDocBinaryField f = Load(&list.pArrayFields[i]);
    Value o(rapidjson::kObjectType);
    o.AddMember("FieldType", Widened(static_cast<int32_t>(f.FieldType)), allocator);
    const int32_t length = static_cast<int32_t>(f.Buf_Length);
    o.AddMember("Data", RFIDJson_Base64(f.Buffer, length > 0 ? static_cast<uint32_t>(length) : 0, allocator), allocator);
    array.PushBack(o, allocator);
  }
  return array;
}

void AddOrigin(Value& o, const int32_t origin[4], RFIDJsonAllocator& allocator) {
  o.AddMember("OriginDG", Widened(origin[0]), allocator);
  o.AddMember("OriginDGTag", Widened(origin[1]), allocator);
  o.AddMember("OriginTagEntry", Widened(origin[2]), allocator);
  o.AddMember("OriginEntryView", Widened(origin[3]), allocator);
}

Value TextFields(const TDocVisualExtendedInfo* info, RFIDJsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  uint32_t count;
  TDocVisualExtendedField* fields;
  std::memcpy(&count, &info->nFields, sizeof count);
  std::memcpy(&fields, &info->pArrayFields, sizeof fields);
  for (uint32_t i = 0; fields != nullptr && i < count; ++i) {
    const TDocVisualExtendedField& f = fields[i];
    uint16_t type;
    std::memcpy(&type, &f, sizeof type);
    int32_t origin[4];
    std::memcpy(origin, &f.Origin, sizeof origin);
    Value o(rapidjson::kObjectType);
    o.AddMember("FieldType", Value(static_cast<unsigned>(type)), allocator);
    AddOrigin(o, origin, allocator);
    if (f.Buf_Text != nullptr) o.AddMember("Buf_Text", RFIDJson_Text(f.Buf_Text, allocator), allocator);
    if (f.FieldMask != nullptr) o.AddMember("FieldMask", RFIDJson_Text(f.FieldMask, allocator), allocator);
    o.AddMember("Validity", Value(f.Validity), allocator);
    array.PushBack(o, allocator);
  }
  return array;
}

Value GraphicFields(const TDocGraphicsInfo* info, RFIDJsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  const TDocGraphicsInfo list = Load(info);
  for (uint32_t i = 0; list.pArrayFields != nullptr && i < list.nFields; ++i) {
    const TDocGraphicField& f = list.pArrayFields[i];
    int32_t type;
    int32_t origin[4];
    std::memcpy(&type, &f.FieldType, sizeof type);
    std::memcpy(origin, &f.FieldRect, sizeof origin);
    Value o(rapidjson::kObjectType);
    o.AddMember("FieldType", Widened(type), allocator);
    AddOrigin(o, origin, allocator);
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (RFIDGraphicField_EncodeBmp(f, &bytes, &size)) {
      Value file(rapidjson::kObjectType);
      file.AddMember("Length", Value(size), allocator);
      file.AddMember("Format", ".bmp", allocator);
      file.AddMember("Data", RFIDJson_Base64(bytes, size, allocator), allocator);
      o.AddMember("File_Image", file, allocator);
    }
    delete[] bytes;
    array.PushBack(o, allocator);
  }
  return array;
}

Value OriginalGraphics(const TOriginalRFIDGraphicsInfo* info, RFIDJsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  const TOriginalRFIDGraphicsInfo list = Load(info);
  for (uint32_t i = 0; list.pArrayFields != nullptr && i < list.nFields; ++i) {
    const TOriginalRFIDGraphicsField f = Load(&list.pArrayFields[i]);
    Value o(rapidjson::kObjectType);
    o.AddMember("FieldType", Widened(f.FieldType), allocator);
    const int32_t origin[4] = {f.RFID_OriginDG, f.RFID_OriginDGTag, f.RFID_OriginTagEntry, f.RFID_OriginEntryView};
    AddOrigin(o, origin, allocator);
    o.AddMember("GraphicsType", Widened(f.GraphicsType), allocator);
    Value file(rapidjson::kObjectType);
    const int32_t length = static_cast<int32_t>(f.Buf_Length);
    file.AddMember("Length", Widened(length), allocator);
    file.AddMember("Data", RFIDJson_Base64(f.Buffer, length > 0 ? static_cast<uint32_t>(length) : 0, allocator),
                   allocator);
    o.AddMember("File_Image", file, allocator);
    array.PushBack(o, allocator);
  }
  return array;
}

// The key of a parsed data file, or null for a type that is not written.
const char* BinaryKey(uint32_t type) {
  static const char* const kPassport[] = {nullptr,    "RFID_DG1",  "RFID_DG2",  "RFID_DG3",  "RFID_DG4",
                                          "RFID_DG5", "RFID_DG6",  "RFID_DG7",  "RFID_DG8",  "RFID_DG9",
                                          "RFID_DG10", "RFID_DG11", "RFID_DG12", "RFID_DG13", "RFID_DG14",
                                          "RFID_DG15", "RFID_DG16"};
  static const char* const kEid[] = {nullptr,     "eID_DG1",  "eID_DG2",  "eID_DG3",  "eID_DG4",  "eID_DG5",
                                     "eID_DG6",   "eID_DG7",  "eID_DG8",  "eID_DG9",  "eID_DG10", "eID_DG11",
                                     "eID_DG12",  "eID_DG13", "eID_DG14", "eID_DG15", "eID_DG16", "eID_DG17",
                                     "eID_DG18",  "eID_DG19", "eID_DG20", "eID_DG21"};
  static const char* const kDl[] = {"eDL_COM", "eDL_DG1", "eDL_DG2",  "eDL_DG3",  "eDL_DG4",  "eDL_DG5",
                                    "eDL_DG6", "eDL_DG7", "eDL_DG8",  "eDL_DG9",  "eDL_DG10", "eDL_DG11",
                                    "eDL_DG12", "eDL_DG13", "eDL_DG14", "eDL_SOD"};
  if (type >= 1 && type <= 16) return kPassport[type];
  if (type >= 101 && type <= 121) return kEid[type - 100];
  if (type >= 150 && type <= 165) return kDl[type - 150];
  switch (type) {
    case 21: return "RFID_EF_SOD";
    case 23: return "RFID_EF_COM";
    case 300: return "RFID_MIFARE_Data";
    case 301: return "RFID_MIFARE_Data_Validity";
    case 302: return "RFID_Authentication_Info";
    case 700: return "RFID_ePassp_Directory";
    case 701: return "RFID_Session_Data";
    case 900: return "dftVDS";
    case 901: return "dftVDS_NC";
    default: return nullptr;
  }
}

// Fills the group object of a parsed data file by its type.
void WriteGroup(uint32_t type, const void* p, Value& o, RFIDJsonAllocator& allocator, bool includeDeviceInfo) {
  switch (type) {
    case 1: RFIDJson_WriteDG1(static_cast<const RFIDMrzData*>(p), o, allocator); break;
    case 2: case 3: case 4: case 156: case 157: case 158:
      RFIDJson_WriteBiometricGroup(static_cast<const RFIDDataGroupList*>(p), o, allocator);
      break;
    case 5: case 6: case 7: case 154: case 155:
      RFIDJson_WriteImageGroup(static_cast<const RFIDDataGroupList*>(p), o, allocator);
      break;
    case 8: case 9: case 10: RFIDJson_WriteContentsGroup(static_cast<const RFIDDataGroupList*>(p), o, allocator); break;
    case 11: RFIDJson_WriteDG11(static_cast<const RFIDPersonalDetails*>(p), o, allocator); break;
    case 12: RFIDJson_WriteDG12(static_cast<const RFIDDocumentDetails*>(p), o, allocator); break;
    case 13: case 113: case 114: case 115: case 116: case 118:
      RFIDJson_WriteBinaryGroup(static_cast<const RFIDDataGroupContents*>(p), o, allocator);
      break;
    case 16: {
      const RFIDDataGroupList g = Load(static_cast<const RFIDDataGroupList*>(p));
      o.AddMember("Type", Value(static_cast<unsigned>(g.Type)), allocator);
      if (g.Items != nullptr) {
        Value persons(rapidjson::kObjectType);
        for (uint32_t i = 0; i < g.ItemCount; ++i) {
          const auto* person = static_cast<const RFIDPersonToNotify*>(rfidjson::PointerAt(g.Items, i));
          if (person != nullptr) RFIDJson_WritePersonItem(person, persons, allocator);
        }
        o.AddMember("Persons", persons, allocator);
      }
      break;
    }
    case 23: case 150: RFIDJson_WriteCOM(static_cast<const RFIDComData*>(p), o, allocator); break;
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111:
      RFIDJson_WriteTextGroup(static_cast<const RFIDDataGroupText*>(p), o, allocator);
      break;
    case 109: case 117: RFIDJson_WritePlaceGroup(static_cast<const RFIDPlaceData*>(p), o, allocator); break;
    case 112: case 121: RFIDJson_WriteOptionalDataGroup(static_cast<const RFIDDataGroupList*>(p), o, allocator); break;
    case 119: case 120:
      RFIDJson_WriteCompressibleTextGroup(static_cast<const RFIDResidencePermitData*>(p), o, allocator);
      break;
    case 151: RFIDJson_WriteDLDG1(static_cast<const RFIDeDLDemographicData*>(p), o, allocator); break;
    case 152: RFIDJson_WriteDLDG2(static_cast<const RFIDeDLPersonalData*>(p), o, allocator); break;
    case 153: RFIDJson_WriteDLDG3(static_cast<const RFIDeDLIssuerData*>(p), o, allocator); break;
    case 302: RFIDJson_WriteAuthenticationInfo(static_cast<const RFIDAuthenticationInfo*>(p), o, allocator); break;
    case 701:
      RFIDJson_WriteSessionData(static_cast<const TRFID_Session_Access*>(p), o, allocator, includeDeviceInfo);
      break;
    case 900: RFIDJson_WriteVDS(static_cast<const RFIDVisibleSeal*>(p), o, allocator); break;
    case 901: RFIDJson_WriteVDSNC(static_cast<const RFIDVisibleSealNC*>(p), o, allocator); break;
    default: break;  // 14, 15, EF.SOD, eDL 9-14 and SOD, MIFARE data: written empty
  }
}

Value BinaryData(const TDocBinaryInfo* info, RFIDJsonAllocator& allocator, bool includeDeviceInfo) {
  Value object(rapidjson::kObjectType);
  const TDocBinaryInfo list = Load(info);
  for (uint32_t i = 0; list.pArrayFields != nullptr && i < list.nFields; ++i) {
    const TDocBinaryField f = Load(&list.pArrayFields[i]);
    if (f.Buffer == nullptr) continue;
    const char* key = BinaryKey(f.FieldType);
    if (key == nullptr) continue;
    if (f.FieldType == 700) {
      // The directory: a counted list of 64-bit entries, each written whole.
      const RFIDList directory = Load(reinterpret_cast<const RFIDList*>(f.Buffer));
      Value entries(rapidjson::kArrayType);
      for (uint32_t j = 0; directory.Items != nullptr && j < directory.Count; ++j) {
        uint64_t entry;
        std::memcpy(&entry, &directory.Items[j], sizeof entry);
        entries.PushBack(Value(entry), allocator);
      }
      object.AddMember(rapidjson::StringRef(key), entries, allocator);
      continue;
    }
    Value group(rapidjson::kObjectType);
    WriteGroup(f.FieldType, f.Buffer, group, allocator, includeDeviceInfo);
    object.AddMember(rapidjson::StringRef(key), group, allocator);
    if (f.FieldType == 701) {
      TRFIDStatus status;
      RFIDSessionStatus_Build(reinterpret_cast<const TRFID_Session_Access*>(f.Buffer), &status);
      object.AddMember("RFID_Session_Data_Status", RFIDStatusToJson(status, allocator), allocator);
    }
  }
  return object;
}

}  // namespace

// --- CRFIDJson ---

std::string CRFIDJson::ToJsonString(const TResultContainer* container, uint32_t flags) {
  if (container == nullptr || container->buffer == nullptr) return {};
  uint32_t length = 0;
  char* text = ToJsonBuffer(container, &length, flags);
  if (text == nullptr) return {};
  std::string result(text, length);
  delete[] text;
  return result;
}

char* CRFIDJson::ToJsonBuffer(const TResultContainer* container, uint32_t* length, uint32_t flags) {
  if (container == nullptr || container->buffer == nullptr) return nullptr;
  const std::string text = ToJsonText(container, static_cast<uint8_t>(flags & 0xFFu));
  auto* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  if (length != nullptr) *length = static_cast<uint32_t>(text.size());
  return out;
}

std::string CRFIDJson::ToJsonText(const TResultContainer* container, uint8_t flag) {
  RFIDJsonAllocator pool(kPoolChunk);
  Value value(rapidjson::kObjectType);
  ToJsonValue(value, container, pool, flag);
  if (value.MemberCount() == 0) return {};
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void CRFIDJson::ToJsonValue(Value& output, const TResultContainer* container, RFIDJsonAllocator& allocator,
                            uint8_t flag) {
  output.SetObject();
  if (container == nullptr) return;
  const TResultContainer& c = *container;
  // The list types render a record the buffer points to; a file image or a
  // DTC object without bytes gets null data.
  if (c.buffer == nullptr && c.result_type >= 101 && c.result_type <= 105) return;
  switch (c.result_type) {
    case 2: {
      Value file(rapidjson::kObjectType);
      file.AddMember("Length", Value(c.buf_length), allocator);
      file.AddMember("Format", RFIDJson_Text(reinterpret_cast<const char*>(c.XML_buffer), allocator), allocator);
      file.AddMember("Data", RFIDJson_Base64(c.buffer, c.buf_length, allocator), allocator);
      output.AddMember("RFID_Graphic_Field_File_Image", file, allocator);
      break;
    }
    case 101:
      output.AddMember("RFID_RAW_DATA", RawFields(reinterpret_cast<const TDocBinaryInfo*>(c.buffer), allocator),
                       allocator);
      break;
    case 102:
      output.AddMember("RFID_TEXT_DATA",
                       TextFields(reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer), allocator), allocator);
      break;
    case 103:
      output.AddMember("RFID_IMAGE_DATA", GraphicFields(reinterpret_cast<const TDocGraphicsInfo*>(c.buffer), allocator),
                       allocator);
      break;
    case 104:
      output.AddMember("RFID_BINARY_DATA",
                       BinaryData(reinterpret_cast<const TDocBinaryInfo*>(c.buffer), allocator, flag != 0), allocator);
      break;
    case 105:
      output.AddMember("RFID_ORIGINAL_GRAPH_DATA",
                       OriginalGraphics(reinterpret_cast<const TOriginalRFIDGraphicsInfo*>(c.buffer), allocator),
                       allocator);
      break;
    case 109: {
      Value vc(rapidjson::kObjectType);
      vc.AddMember("ByteArray", RFIDJson_Base64(c.buffer, c.buf_length, allocator), allocator);
      output.AddMember("RFID_DTC_VC", vc, allocator);
      break;
    }
    default: break;
  }
}

CRFIDJson* RFIDJson_Instance() {
  static const std::shared_ptr<CRFIDJson> instance = std::make_shared<CRFIDJson>();
  return instance.get();
}

void RFIDJson_Register() { RegisterChipResultsJsonWriter(RFIDJson_Instance()); }
void RFIDJson_Withdraw() { RegisterChipResultsJsonWriter(nullptr); }
bool RFIDJson_IsRegistered() { return ChipResultsJsonWriter() == RFIDJson_Instance(); }
