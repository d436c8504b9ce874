// The XML dispatch by result type: which section element a container's
// document holds and which function writes its body.
//
// The serialiser appends the section element, writes its head and hands the
// payload to the row that the payload's record family registered for the
// container's result type. A result type without a row gives a document with
// the declaration and the comment only.
//
// How a record family plugs in
// ----------------------------
// 1. In the family's own file (for example results/xml/status_xml.cpp),
//    write the body writer and one registration function that adds a row per
//    result type the family carries:
//
//      void RegisterStatusXml(XmlSectionTable& table) {
//        table.Add(RecordSectionRow<TStatusResult, WriteStatusBody>(33, "DOC_STATUS_DATA"));
//      }
//
//    RecordSectionRow covers a payload that is one record behind the
//    container's buffer; a family with other needs (byte blocks, arrays)
//    fills an XmlSectionRow with a writer of its own.
// 2. Add one line `TAVRIN_XML_SECTION_FAMILY(RegisterStatusXml)` to
//    results/xml/xml_section_families.inc, and the family's source file to
//    the tavrin_results list in src/results/CMakeLists.txt.
//
// The table is built once, on first use. A second row for the same result
// type is a programming error and throws std::logic_error at that first use.
#pragma once

#include <array>
#include <cstdint>

#include <tinyxml2.h>

class XmlSerializerInternal;

namespace results::xml {

// What a body writer reads: the container's buffer, its length and type.
struct XmlPayload {
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t resultType = 0;
};

// Appends the body of a section after its head.
using XmlBodyWriter = void (*)(const XmlSerializerInternal& serializer, const XmlPayload& payload,
                               tinyxml2::XMLElement& section);

struct XmlSectionRow {
  uint32_t resultType = 0;
  // The section element's name (constant text).
  const char* section = nullptr;
  XmlBodyWriter write = nullptr;
  // The buffer is read as a record: a container whose buffer is null gets no
  // section at all.
  bool needsRecord = true;
};

class XmlSectionTable {
 public:
  static constexpr uint32_t kLastResultType = 127;

  // Registers the row of its result type; throws std::logic_error for a type
  // above kLastResultType or one already registered.
  void Add(const XmlSectionRow& row);
  // The row of a result type, or null.
  const XmlSectionRow* Find(uint32_t resultType) const;

 private:
  std::array<XmlSectionRow, kLastResultType + 1> rows_{};
  std::array<bool, kLastResultType + 1> present_{};
};

// The process-wide table, built on first use from xml_section_families.inc.
const XmlSectionTable& SectionXmlTable();

template <class Record, void (*Write)(const XmlSerializerInternal&, const Record&, tinyxml2::XMLElement&)>
void WriteRecordBody(const XmlSerializerInternal& serializer, const XmlPayload& payload,
                     tinyxml2::XMLElement& section) {
  Write(serializer, *reinterpret_cast<const Record*>(payload.buffer), section);
}

// A row whose payload is one `Record` behind the buffer.
template <class Record, void (*Write)(const XmlSerializerInternal&, const Record&, tinyxml2::XMLElement&)>
XmlSectionRow RecordSectionRow(uint32_t resultType, const char* section) {
  return XmlSectionRow{resultType, section, &WriteRecordBody<Record, Write>, true};
}

}  // namespace results::xml
