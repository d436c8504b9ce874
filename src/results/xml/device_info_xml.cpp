// The description of the connected reader in the result XML.
#include <cstdint>

#include "results/records/device_info_records.h"
#include "results/text_values.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

// The GUID's 16 bytes in standard order: the 32-bit and the two 16-bit parts
// most significant byte first, then the eight single bytes.
void GuidBytes(const GUID& guid, uint8_t bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

void WriteDeviceInfoBody(const XmlSerializerInternal&, const TDeviceInfo& info, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddUIntElement(doc, "DeviceType", info.DeviceType, &section);
  AddUIntElement(doc, "Lights", info.Lights, &section);
  AddUIntElement(doc, "SerialNumber", info.SerialNumber, &section);
  AddUIntElement(doc, "Features", info.Features, &section);
  AddUIntElement(doc, "DeviceCtrl", info.DeviceCtrl, &section);
  AddTextElement(doc, "DirectShowName", info.DirectShowName, &section);
  AddTextElement(doc, "SystemUID", info.SystemUID, &section);
  AddTextElement(doc, "Name", info.Name, &section);
  AddUIntElement(doc, "AvailableVideoModes", info.AvailableVideoModes, &section);
  AddUInt64Element(doc, "LabelSerialNumber", info.LabelSerialNumber, &section);
  AddTextElement(doc, "LabelSerialNumberStr", info.LabelSerialNumberStr, &section);
  AddUInt64Element(doc, "CameraSerialNumber", info.CameraSerialNumber, &section);
  uint8_t bytes[16];
  GuidBytes(info.CameraGuid, bytes);
  bool zero = true;
  for (uint8_t b : bytes) zero = zero && b == 0;
  if (!zero) AddTextElement(doc, "CameraGuid", guidToString(bytes), &section);
  AddIntElement(doc, "WillConnect", info.WillConnect, &section);
}

}  // namespace

void RegisterDeviceInfoXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TDeviceInfo, WriteDeviceInfoBody>(31, "DEVICE_INFO"));
}

}  // namespace results::xml
