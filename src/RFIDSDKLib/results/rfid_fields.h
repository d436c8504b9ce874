// The four field records of the chip results (text, bytes, integer, date and
// time) as XML elements, the cleaned text of a text field, the text of a
// result code and the small operations on byte fields.
//
// Numbers written as attribute values or element texts are the decimal text
// of the value taken as a signed 32-bit integer, so the status 0x83000000
// reads -2097152000. Every writer appends a new element, even when one of
// that name exists; a null parent or an empty name writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "RFIDSDKLib/rfid_records.h"

namespace tinyxml2 {
class XMLElement;
}
class TTavrinXMLNode2;

// The text of a text field made fit for XML: control bytes other than NUL,
// LF and CR become U+0100 plus the byte, a lone byte of 0x7F and above that
// is no part of a multi-byte sequence stands for the character of the same
// code. Empty when the field or its data is absent.
std::string RFIDStringData_ToUtf8(const RFIDStringData* field);

// Attributes "Format" (when not empty), "Status", "Type" unless
// `noAttributes`; the cleaned text as the element's text.
void RFIDStringData_WriteXml(const RFIDStringData* field, const char* name, tinyxml2::XMLElement* parent,
                             bool noAttributes);
// Attributes "Status", "Type", then the children "Year", "Month", "Day",
// "Hour", "Minutes", "Seconds" and "Milliseconds".
void RFIDDateTimeData_WriteXml(const RFIDDateTimeData* field, const char* name, tinyxml2::XMLElement* parent);
// Attributes "Status", "Type" and the value as the element's text.
void RFIDIntegerData_WriteXml(const RFIDIntegerData* field, const char* name, tinyxml2::XMLElement* parent);

// The same writers on an element wrapper with a wide element name (converted
// to UTF-8); an empty wrapper or name writes nothing.
void RFIDStringData_WriteXml(const RFIDStringData* field, const std::u16string& name, const TTavrinXMLNode2& parent,
                             bool noAttributes);
void RFIDBinaryData_WriteXml(const RFIDBinaryData* field, const std::u16string& name, const TTavrinXMLNode2& parent,
                             bool noAttributes);
void RFIDDateTimeData_WriteXml(const RFIDDateTimeData* field, const std::u16string& name,
                               const TTavrinXMLNode2& parent);
void RFIDIntegerData_WriteXml(const RFIDIntegerData* field, const std::u16string& name, const TTavrinXMLNode2& parent);

// "<name> [0x%08X]": the name of the code in the chip library's code table,
// "<неизвестно>" when it has none.
std::u16string RFIDResultCodeText(uint32_t code);

// All fields zero, Status 1.
void RFIDBinaryData_Init(RFIDBinaryData* field);
// Releases the bytes (new[]) and zeroes every field, Status included.
void RFIDBinaryData_Clear(RFIDBinaryData* field);
// Copies Type, Status and Length and gives the target its own copy of the
// bytes; Length 0 and no bytes when the source has none. Nothing when both
// are the same record.
void RFIDBinaryData_Assign(RFIDBinaryData* target, const RFIDBinaryData* source);
