// Page images and image files in the result XML.
#include "results/result_container.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"
#include "results/xml/xml_serializer.h"

namespace results::xml {

namespace {

// A page image always travels in the bitmap form, whatever the serialiser's
// image setting says.
void WriteRawImageBody(const XmlSerializerInternal& serializer, const TRawImageContainer& image,
                       XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* raw = AddElement(doc, "Document_Raw_Image", &section);
  serializer.WriteDibImage(doc, &image, "ImageHeader", "ImageData", raw);
}

// The file's bytes as they are; "Format" names the serialiser's output
// format, whatever format the bytes are in.
void WriteFileImageBody(const XmlSerializerInternal& serializer, const XmlPayload& payload,
                        XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* file = AddElement(doc, "Document_File_Image", &section);
  XMLElement* image = AddBase64Element(doc, "Image", payload.buffer, payload.length, true, file);
  SetCountAttribute(image, "Length", payload.length);
  image->SetAttribute("Format", serializer.FormatExtension().c_str());
}

}  // namespace

void RegisterImagePayloadsXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TRawImageContainer, WriteRawImageBody>(1, "DOC_RAW_IMAGE_DATA"));
  table.Add(XmlSectionRow{2, "DOC_FILE_IMAGE_DATA", &WriteFileImageBody, false});
  table.Add(XmlSectionRow{23, "DOC_FILE_IMAGE_DATA", &WriteFileImageBody, false});
}

}  // namespace results::xml
