// The located document in the result XML.
#include "results/records/document_position_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteDocumentPositionBody(const XmlSerializerInternal&, const TDocumentPosition& position,
                               XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddIntElement(doc, "docFormat", position.docFormat, &section);
  AddIntElement(doc, "Width", position.Width, &section);
  AddIntElement(doc, "Height", position.Height, &section);
  AddPointElement(doc, "Center", position.Center, &section);
  AddFloatElement(doc, "Angle", position.Angle, &section);
  AddPointElement(doc, "LeftTop", position.LeftTop, &section);
  AddPointElement(doc, "LeftBottom", position.LeftBottom, &section);
  AddPointElement(doc, "RightTop", position.RightTop, &section);
  AddPointElement(doc, "RightBottom", position.RightBottom, &section);
  AddIntElement(doc, "Inverse", position.Inverse, &section);
  AddIntElement(doc, "PerspectiveTr", position.PerspectiveTr, &section);
  AddIntElement(doc, "ResultStatus", position.ResultStatus, &section);
  AddIntElement(doc, "ObjArea", position.ObjArea, &section);
  AddIntElement(doc, "ObjIntAngleDev", position.ObjIntAngleDev, &section);
  AddIntElement(doc, "Dpi", position.Dpi, &section);
}

}  // namespace

void RegisterDocumentPositionXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TDocumentPosition, WriteDocumentPositionBody>(85, "DOC_POSITION"));
}

}  // namespace results::xml
