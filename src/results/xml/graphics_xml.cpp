// Graphic fields (portraits, signatures, barcode images, fingerprints) in the
// result XML.
#include "results/records/graphic_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"
#include "results/xml/xml_serializer.h"

namespace results::xml {

namespace {

// Graphic images are written whatever the preview setting says.
void WriteGraphicsBody(const XmlSerializerInternal& serializer, const TDocGraphicsInfo& info,
                       XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  for (uint32_t i = 0; info.pArrayFields != nullptr && i < info.nFields; ++i) {
    const TDocGraphicField& field = info.pArrayFields[i];
    XMLElement* element = AddElement(doc, "Document_Image", &section);
    AddIntElement(doc, "FieldType", field.FieldType, element);
    AddRectLRTB(doc, "FieldRect", field.FieldRect, element);
    AddFixedTextElement(doc, "FieldName", field.FieldName, element);
    serializer.SaveXMLImage(doc, &field.image, "File_Image", "ImageHeader", "ImageData", element);
  }
}

}  // namespace

void RegisterGraphicsXml(XmlSectionTable& table) {
  const auto row = [](uint32_t type, const char* section) {
    return RecordSectionRow<TDocGraphicsInfo, WriteGraphicsBody>(type, section);
  };
  table.Add(row(6, "DOC_VISUAL_GRAPH_DATA"));
  table.Add(row(19, "DOC_BARCODE_GRAPH_DATA"));
  table.Add(row(32, "DOC_LIVE_PORTRAIT_GRAPH_DATA"));
  table.Add(row(35, "DOC_EXT_PORTRAIT_GRAPH_DATA"));
  table.Add(row(38, "DOC_FINGERPRINTS_GRAPH_DATA"));
}

}  // namespace results::xml
