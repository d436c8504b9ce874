// The main document and its child documents in the result XML.
#include "results/xml/main_document_xml.h"

#include "results/xml/xml_section_table.h"

namespace results::xml {

void AddChildDocuments(XMLDocument& doc, const TMainDocumentInfo& info, XMLNode* parent) {
  AddIntElement(doc, "ChildCount", static_cast<int32_t>(info.ChildCount), parent);
  for (uint32_t i = 0; info.ChildDocumentsList != nullptr && i < info.ChildCount; ++i) {
    const TChildDocument& child = info.ChildDocumentsList[i];
    XMLElement* element = AddElement(doc, "ChildDocInfo", parent);
    AddIntElement(doc, "ChildID", static_cast<int32_t>(child.ID), element);
    AddIntElement(doc, "ChildProcessed", static_cast<int32_t>(child.Processed), element);
  }
}

namespace {

void WriteMainDocumentBody(const XmlSerializerInternal&, const TMainDocumentInfo& info,
                           XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddIntElement(doc, "ID", static_cast<int32_t>(info.ID), &section);
  AddChildDocuments(doc, info, &section);
}

}  // namespace

void RegisterMainDocumentXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TMainDocumentInfo, WriteMainDocumentBody>(98, "DOC_MAIN_INFO"));
}

}  // namespace results::xml
