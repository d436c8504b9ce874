// XML text of a chip result container.
#include "RFIDSDKLib/results/rfid_container_text.h"

#include <cstring>
#include <exception>
#include <string>

#include "RFIDSDKLib/results/rfid_authentication_info.h"
#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_graphic_file.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_chip_records.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "procmgr/chip_status.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/status_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace {

using Node = TTavrinXMLNode2;

const char* RootName(uint32_t type) {
  switch (type) {
    case 2: return "RFID_FILE_IMAGE_DATA";
    case 101: return "RFID_RAW_DATA";
    case 102: return "RFID_TEXT_DATA";
    case 103: return "RFID_IMAGE_DATA";
    case 104: return "RFID_BINARY_DATA";
    case 105: return "RFID_ORIGINAL_GRAPH_DATA";
    case 109: return "RFID_DTC_VC";
    default: return nullptr;
  }
}

void Data(Node& parent, const uint8_t* bytes, uint32_t length) {
  Node data = parent.AddChild("Data", true);
  data.AddCData(bytes != nullptr && length != 0 ? RFIDUtils::Base64Encode(bytes, length).c_str() : "");
}

Node Typed(Node& parent, const char* name, int32_t value, const std::u16string& text) {
  Node e = parent.AddChild(name, true);
  e.SetText(value);
  e.SetAttribute(u"Text", text.c_str());
  return e;
}

std::u16string FileTypeText(uint32_t type) { return RFIDUtils::DataFileTypeName(type, true, true); }

// The field type's name without its language word, as the data-file XML
// names text fields.
std::u16string VisualFieldText(uint32_t type) {
  const std::string name = RFIDUtils::FieldTypeIdentifier(type & 0xFFFFu);
  return name.empty() ? std::u16string(RFIDNameUnknown) : RFIDUtils::ToWString(name);
}

std::u16string OriginalGraphicText(uint32_t type) {
  static const char16_t* const kNames[] = {u"ogtUndefined", u"ogtUncompressed", u"ogtJPEG",
                                           u"ogtJPEG2000",  u"ogtPNG",          u"ogtWSQ"};
  return type < 6 ? kNames[type] : u"";
}

void Origin(Node& e, int32_t dg, int32_t tag, int32_t entry, int32_t view) {
  Typed(e, "OriginDG", dg, FileTypeText(static_cast<uint32_t>(dg)));
  e.SetChildInt("OriginDGTag", tag);
  e.SetChildInt("OriginTagEntry", entry);
  e.SetChildInt("OriginEntryView", view);
}

// The element name of a parsed data file, or null for a type without one.
std::string ParsedElementName(uint32_t type) {
  if (type >= 1 && type <= 16) return "RFID_DG" + std::to_string(type);
  if (type >= 101 && type <= 121) return "eID_DG" + std::to_string(type - 100);
  if (type >= 151 && type <= 164) return "eDL_DG" + std::to_string(type - 150);
  switch (type) {
    case 21: return "RFID_EF_SOD";
    case 23: return "RFID_EF_COM";
    case 150: return "eDL_COM";
    case 165: return "eDL_SOD";
    case 300: return "RFID_MIFARE_Data";
    case 301: return "RFID_MIFARE_Data_Validity";
    case 302: return "RFID_Authentication_Info";
    case 701: return "RFID_Session_Data";
    case 704: return "DTC_Info";
    case 900: return "Visible_Digital_Seal";
    case 901: return "Visible_Digital_Seal_NC";
    default: return {};
  }
}

void WriteParsed(Node& e, uint32_t type, const void* p, bool includeDeviceInfo) {
  switch (type) {
    case 1: RFIDMrzData_WriteXml(static_cast<const RFIDMrzData*>(p), e); break;
    case 2: case 3: case 4: case 156: case 157: case 158:
      RFIDTemplateList_WriteXml(static_cast<const RFIDDataGroupList*>(p), e);
      break;
    case 5: case 6: case 7: case 154: case 155:
      RFIDImageList_WriteXml(static_cast<const RFIDDataGroupList*>(p), e);
      break;
    case 8: case 9: case 10: RFIDRecordList_WriteXml(static_cast<const RFIDDataGroupList*>(p), e); break;
    case 11: RFIDPersonalDetails_WriteXml(static_cast<const RFIDPersonalDetails*>(p), e); break;
    case 12: RFIDDocumentDetails_WriteXml(static_cast<const RFIDDocumentDetails*>(p), e); break;
    case 13: case 113: case 114: case 115: case 116: case 118:
      RFIDContents_WriteXml(static_cast<const RFIDDataGroupContents*>(p), e);
      break;
    case 16: RFIDPersonList_WriteXml(static_cast<const RFIDDataGroupList*>(p), e); break;
    case 23: case 150: RFIDComData_WriteXml(static_cast<const RFIDComData*>(p), e); break;
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111:
      RFIDDataGroupText_WriteXml(static_cast<const RFIDDataGroupText*>(p), e);
      break;
    case 109: case 117: RFIDPlaceData_WriteXml(static_cast<const RFIDPlaceData*>(p), e); break;
    case 112: case 121: RFIDOptionalDataList_WriteXml(static_cast<const RFIDDataGroupList*>(p), e); break;
    case 119: case 120: RFIDResidencePermitData_WriteXml(static_cast<const RFIDResidencePermitData*>(p), e); break;
    case 151: RFIDeDLDemographicData_WriteXml(static_cast<const RFIDeDLDemographicData*>(p), e); break;
    case 152: RFIDeDLPersonalData_WriteXml(static_cast<const RFIDeDLPersonalData*>(p), e); break;
    case 153: RFIDeDLIssuerData_WriteXml(static_cast<const RFIDeDLIssuerData*>(p), e); break;
    case 302: RFIDAuthenticationInfo_WriteXml(static_cast<const RFIDAuthenticationInfo*>(p), e); break;
    case 701:
      TRFID_Session_Access_WriteXml(static_cast<const TRFID_Session_Access*>(p), e, includeDeviceInfo);
      break;
    case 704: RFIDDTCInfo_WriteXml(static_cast<const RFIDDTCInfo*>(p), e); break;
    case 900: RFIDVisibleSeal_WriteXml(static_cast<const RFIDVisibleSeal*>(p), e); break;
    case 901: RFIDVisibleSealNC_WriteXml(static_cast<const RFIDVisibleSealNC*>(p), e); break;
    default: break;  // 14, 15, EF.SOD, eDL 9-14 and SOD, MIFARE data: the element stays empty
  }
}

}  // namespace

void RFIDResultContainer_WriteXml(const TResultContainer* container, const TTavrinXMLNode2& root,
                                  bool includeDeviceInfo);

namespace {

void Fill(Node& root, const TResultContainer& c, bool includeDeviceInfo) {
  switch (c.result_type) {
    case 2: {
      Node e = root.AddChild("RFID_Graphic_Field_File_Image", true);
      e.SetChildInt("Length", static_cast<int32_t>(c.buf_length));
      e.SetChildText("Format", c.XML_buffer != nullptr ? reinterpret_cast<const char*>(c.XML_buffer) : "");
      Data(e, c.buffer, c.buf_length);
      break;
    }
    case 101: {
      const auto* list = reinterpret_cast<const TDocBinaryInfo*>(c.buffer);
      for (uint32_t i = 0; list->pArrayFields != nullptr && i < list->nFields; ++i) {
        const TDocBinaryField& f = list->pArrayFields[i];
        Node e = root.AddChild("RFID_RawData_Field", true);
        Typed(e, "FieldType", static_cast<int32_t>(f.FieldType), FileTypeText(f.FieldType));
        Data(e, f.Buffer, f.Buf_Length);
      }
      break;
    }
    case 102: {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
        const TDocVisualExtendedField& f = info->pArrayFields[i];
        Node e = root.AddChild("RFID_Text_Field", true);
        Typed(e, "FieldType", static_cast<int32_t>(f.FieldType), VisualFieldText(f.FieldType));
        Origin(e, f.Origin.OriginDG, f.Origin.OriginDGTag, f.Origin.OriginTagEntry, f.Origin.OriginEntryView);
        if (f.Buf_Text != nullptr) e.SetChildText("Buf_Text", f.Buf_Text);
        if (f.FieldMask != nullptr && f.FieldMask[0] != '\0') e.SetChildText("FieldMask", f.FieldMask);
        e.SetChildInt("Validity", f.Validity);
      }
      break;
    }
    case 103: {
      const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c.buffer);
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
        const TDocGraphicField& f = info->pArrayFields[i];
        int32_t origin[4];
        std::memcpy(origin, &f.FieldRect, sizeof origin);
        Node e = root.AddChild("RFID_Graphic_Field", true);
        Typed(e, "FieldType", f.FieldType, RFIDUtils::GraphicFieldTypeName(static_cast<uint32_t>(f.FieldType)));
        Origin(e, origin[0], origin[1], origin[2], origin[3]);
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        if (RFIDGraphicField_EncodeBmp(f, &bytes, &size)) {
          Node image = e.AddChild("File_Image", true);
          image.SetChildInt("Length", static_cast<int32_t>(size));
          image.SetChildText("Format", ".bmp");
          Data(image, bytes, size);
        }
        delete[] bytes;
      }
      break;
    }
    case 104: RFIDResultContainer_WriteXml(&c, root, includeDeviceInfo); break;
    case 105: {
      const auto* info = reinterpret_cast<const TOriginalRFIDGraphicsInfo*>(c.buffer);
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
        const TOriginalRFIDGraphicsField& f = info->pArrayFields[i];
        Node e = root.AddChild("RFID_OriginalGraphic_Field", true);
        Typed(e, "FieldType", f.FieldType, RFIDUtils::GraphicFieldTypeName(static_cast<uint32_t>(f.FieldType)));
        Origin(e, f.RFID_OriginDG, f.RFID_OriginDGTag, f.RFID_OriginTagEntry, f.RFID_OriginEntryView);
        Typed(e, "GraphicsType", f.GraphicsType, OriginalGraphicText(static_cast<uint32_t>(f.GraphicsType)));
        Node image = e.AddChild("File_Image", true);
        image.SetChildInt("Length", static_cast<int32_t>(f.Buf_Length));
        Data(image, f.Buffer, f.Buf_Length);
      }
      break;
    }
    case 109:
      if (c.buf_length != 0) root.SetChildText("ByteArray", RFIDUtils::Base64Encode(c.buffer, c.buf_length).c_str());
      break;
    default: break;
  }
}

}  // namespace

void RFIDResultContainer_WriteXml(const TResultContainer* container, const TTavrinXMLNode2& root,
                                  bool includeDeviceInfo) {
  if (container == nullptr || container->result_type != 104 || container->buffer == nullptr || root.IsEmpty()) return;
  Node parent(root);
  const auto* list = reinterpret_cast<const TDocBinaryInfo*>(container->buffer);
  for (uint32_t i = 0; list->pArrayFields != nullptr && i < list->nFields; ++i) {
    const TDocBinaryField& f = list->pArrayFields[i];
    if (f.Buffer == nullptr) continue;
    const std::string name = ParsedElementName(f.FieldType);
    if (name.empty()) continue;
    Node e = parent.AddChild(name.c_str(), true);
    WriteParsed(e, f.FieldType, f.Buffer, includeDeviceInfo);
    if (f.FieldType == 701) {
      // The session's summary status follows its data, under the root.
      TRFIDStatus status{};
      RFIDSessionStatus_Build(reinterpret_cast<const TRFID_Session_Access*>(f.Buffer), &status);
      const RFID_Session_Data_Status summary{status.overallStatus, status.PA,  status.AA,  status.CA,
                                             status.TA,            status.BAC, status.PACE};
      Node node = parent.AddChild("RFID_Session_Data_Status", true);
      WriteSessionDataStatus(&summary, node);
    }
  }
}

char* RFIDXml_ContainerToText(const TResultContainer* container, uint32_t* length, bool includeDeviceInfo) {
  if (container == nullptr || container->buffer == nullptr || length == nullptr) return nullptr;
  const char* rootName = RootName(container->result_type);
  if (rootName == nullptr) return nullptr;
  TTavrinXMLDocument2 document(u"", RFIDUtils::ToWString(rootName));
  try {
    Fill(document.Root, *container, includeDeviceInfo);
  } catch (const std::exception&) {
    // What was written so far is returned.
  }
  std::string text;
  document.SaveToString(text, false);
  auto* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  *length = static_cast<uint32_t>(text.size());
  return out;
}
