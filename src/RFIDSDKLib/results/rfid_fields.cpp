// Field records of the chip results and their XML form.
#include "RFIDSDKLib/results/rfid_fields.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

tinyxml2::XMLElement* Append(tinyxml2::XMLElement* parent, const char* name) {
  if (parent == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  tinyxml2::XMLElement* element = parent->GetDocument()->NewElement(name);
  parent->InsertEndChild(element);
  return element;
}

void SetNumber(tinyxml2::XMLElement* element, const char* attribute, uint32_t value) {
  element->SetAttribute(attribute, static_cast<int>(static_cast<int32_t>(value)));
}

void Child(tinyxml2::XMLElement* element, const char* name, int value) {
  tinyxml2::XMLElement* child = element->GetDocument()->NewElement(name);
  element->InsertEndChild(child);
  child->SetText(value);
}

// Leading one bits of a byte: the length of the UTF-8 sequence it starts.
size_t LeadingOnes(uint8_t b) {
  size_t n = 0;
  while (n < 8 && (b & (0x80u >> n)) != 0) ++n;
  return n;
}

}  // namespace

std::string RFIDStringData_ToUtf8(const RFIDStringData* field) {
  if (field == nullptr) return {};
  const char* data = field->Data;
  const uint32_t length = field->Length;
  if (data == nullptr || length == 0) return {};
  const std::string raw(data, length);
  std::u16string text;
  try {
    text = RFIDUtils::ToWString(raw);
  } catch (const std::exception&) {
    text.clear();
    for (char c : raw) text.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  }
  size_t byte = 0;
  for (size_t ch = 0; ch < text.size() && byte < raw.size(); ++ch) {
    const uint8_t b = static_cast<uint8_t>(raw[byte]);
    if (b == 0x00 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7E)) {
      ++byte;
    } else if (b < 0x20) {
      text[ch] = static_cast<char16_t>(0x100 + b);
      ++byte;
    } else if (byte + 1 >= raw.size() || static_cast<uint8_t>(raw[byte + 1]) <= 0x7E) {
      text[ch] = static_cast<char16_t>(b);
      ++byte;
    } else {
      // A multi-byte sequence: skip its bytes, never past the end (a lead
      // byte of 0xFF, or a sequence cut by the length).
      const size_t skip = LeadingOnes(b);
      byte += std::min(skip, raw.size() - byte);
    }
  }
  return RFIDUtils::ToUtf8String(text);
}

void RFIDStringData_WriteXml(const RFIDStringData* field, const char* name, tinyxml2::XMLElement* parent,
                             bool noAttributes) {
  if (field == nullptr) return;
  tinyxml2::XMLElement* element = Append(parent, name);
  if (element == nullptr) return;
  if (!noAttributes) {
    char format[sizeof(field->Format) + 1] = {0};
    std::memcpy(format, field->Format, sizeof(field->Format));
    if (format[0] != '\0') element->SetAttribute("Format", format);
    SetNumber(element, "Status", field->Status);
    SetNumber(element, "Type", field->Type);
  }
  element->SetText(RFIDStringData_ToUtf8(field).c_str());
}

void RFIDDateTimeData_WriteXml(const RFIDDateTimeData* field, const char* name, tinyxml2::XMLElement* parent) {
  if (field == nullptr) return;
  tinyxml2::XMLElement* element = Append(parent, name);
  if (element == nullptr) return;
  SetNumber(element, "Status", field->Status);
  SetNumber(element, "Type", field->Type);
  Child(element, "Year", field->Year);
  Child(element, "Month", field->Month);
  Child(element, "Day", field->Day);
  Child(element, "Hour", field->Hour);
  Child(element, "Minutes", field->Minute);
  Child(element, "Seconds", field->Second);
  Child(element, "Milliseconds", field->Milliseconds);
}

void RFIDIntegerData_WriteXml(const RFIDIntegerData* field, const char* name, tinyxml2::XMLElement* parent) {
  if (field == nullptr) return;
  tinyxml2::XMLElement* element = Append(parent, name);
  if (element == nullptr) return;
  SetNumber(element, "Status", field->Status);
  SetNumber(element, "Type", field->Type);
  element->SetText(static_cast<int>(static_cast<int32_t>(field->Value)));
}

void RFIDStringData_WriteXml(const RFIDStringData* field, const std::u16string& name, const TTavrinXMLNode2& parent,
                             bool noAttributes) {
  RFIDStringData_WriteXml(field, RFIDUtils::ToUtf8String(name).c_str(), parent.Element, noAttributes);
}
void RFIDBinaryData_WriteXml(const RFIDBinaryData* field, const std::u16string& name, const TTavrinXMLNode2& parent,
                             bool noAttributes) {
  RFIDBinaryData_WriteXml(field, RFIDUtils::ToUtf8String(name).c_str(), parent.Element, noAttributes);
}
void RFIDDateTimeData_WriteXml(const RFIDDateTimeData* field, const std::u16string& name,
                               const TTavrinXMLNode2& parent) {
  RFIDDateTimeData_WriteXml(field, RFIDUtils::ToUtf8String(name).c_str(), parent.Element);
}
void RFIDIntegerData_WriteXml(const RFIDIntegerData* field, const std::u16string& name, const TTavrinXMLNode2& parent) {
  RFIDIntegerData_WriteXml(field, RFIDUtils::ToUtf8String(name).c_str(), parent.Element);
}

std::u16string RFIDResultCodeText(uint32_t code) {
  std::u16string name = RFIDUtils::CodeToName(code);
  if (name.empty() || name == u"<Unknown>") name = u"<неизвестно>";
  char hex[16];
  std::snprintf(hex, sizeof hex, " [0x%08X]", code);
  for (const char* p = hex; *p != '\0'; ++p) name.push_back(static_cast<char16_t>(*p));
  if (name.size() > 127) name.resize(127);  // the text fits 128 wide characters with its end
  return name;
}

void RFIDBinaryData_Init(RFIDBinaryData* field) {
  if (field == nullptr) return;
  std::memset(field, 0, sizeof(*field));
  field->Status = 1;
}

void RFIDBinaryData_Clear(RFIDBinaryData* field) {
  if (field == nullptr) return;
  delete[] field->Data;
  std::memset(field, 0, sizeof(*field));
}

void RFIDBinaryData_Assign(RFIDBinaryData* target, const RFIDBinaryData* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  delete[] target->Data;
  target->Data = nullptr;
  target->Type = source->Type;
  target->Status = source->Status;
  const uint32_t length = source->Length;
  const uint8_t* bytes = source->Data;
  if (length != 0 && bytes != nullptr) {
    auto* copy = new uint8_t[length];
    std::memcpy(copy, bytes, length);
    target->Data = copy;
    target->Length = length;
  } else {
    target->Length = 0;
  }
}
