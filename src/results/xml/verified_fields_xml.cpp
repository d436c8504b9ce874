// The lexical-analysis comparison (one entry per field type with its reading
// from every source) in the result XML.
#include <string>

#include "common/dates/DateUtils.h"
#include "results/records/verified_field_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

// Chip, MRZ and barcode readings separate name parts with "^"; the XML shows
// them as spaces.
XMLElement* AddReadingElement(XMLDocument& doc, const char* name, const char* text, XMLNode* parent) {
  if (text == nullptr) return AddElement(doc, name, parent);
  std::string reading(text);
  for (char& c : reading)
    if (c == '^') c = ' ';
  return AddTextElement(doc, name, reading, parent);
}

void WriteVerifiedFieldsBody(const XmlSerializerInternal&, const TListVerifiedFields& list,
                             XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  // The user's format, not the record's own.
  const std::string dateFormat = dateutils::GetSystemShortDateFormat();
  if (!dateFormat.empty()) AddTextElement(doc, "DateFormat", dateFormat, &section);
  for (uint32_t i = 0; list.pFieldMaps != nullptr && i < list.Count; ++i) {
    const TVerifiedFieldMap& map = list.pFieldMaps[i];
    XMLElement* element = AddElement(doc, "Document_Field_Analysis_Info", &section);
    AddIntElement(doc, "FieldType", static_cast<int32_t>(map.FieldType), element);
    AddIntElement(doc, "Type", map.wFieldType, element);
    AddIntElement(doc, "LCID", map.wLCID, element);
    AddReadingElement(doc, "Field_MRZ", map.Field_MRZ, element);
    AddReadingElement(doc, "Field_RFID", map.Field_RFID, element);
    AddReadingElement(doc, "Field_Barcode", map.Field_Barcode, element);
    AddTextElement(doc, "Field_Visual", map.Field_Visual, element);
    for (int k = 0; k < 10; ++k)
      AddIntElement(doc, ("Matrix" + std::to_string(k + 1)).c_str(), map.Matrix[k], element);
  }
}

}  // namespace

void RegisterVerifiedFieldsXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TListVerifiedFields, WriteVerifiedFieldsBody>(
      15, "DOC_OCR_LEXICAL_ANALYSIS_DATA"));
  table.Add(RecordSectionRow<TListVerifiedFields, WriteVerifiedFieldsBody>(
      22, "DOC_OCR_LEXICAL_ANALYSIS_DATA"));
}

}  // namespace results::xml
