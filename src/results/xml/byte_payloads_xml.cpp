// Binary blocks in the result XML: the magnetic stripe and fingerprint
// templates.
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

// The inner element of a block: "Length" and the bytes as plain Base64 text.
template <const char* Inner>
void WriteBlockBody(const XmlSerializerInternal&, const XmlPayload& payload, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* block = AddElement(doc, Inner, &section);
  SetCountAttribute(block, "Length", payload.length);
  AddBase64Element(doc, "Data", payload.buffer, payload.length, false, block);
}

constexpr char kMagneticStripe[] = "Document_MagneticStripe";
constexpr char kFingerprintTemplate[] = "Document_FingerprintTemplateISO";

}  // namespace

void RegisterBytePayloadsXml(XmlSectionTable& table) {
  table.Add(XmlSectionRow{25, "DOC_MAGSTRIPE_DATA", &WriteBlockBody<kMagneticStripe>, false});
  table.Add(XmlSectionRow{29, "DOC_FINGERPRINTTEMPLATEISO_DATA",
                          &WriteBlockBody<kFingerprintTemplate>, false});
}

}  // namespace results::xml
