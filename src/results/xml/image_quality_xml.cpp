// The input image quality checks in the result XML.
#include "results/records/image_quality_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

// The areas of a check: one "RECT" per rectangle, then the points of the
// first point list only (an empty area list has no first list to read).
void WriteAreas(XMLDocument& doc, const TAreaArray& areas, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "areas", parent);
  SetCountAttribute(element, "Count", areas.Count);
  for (int32_t i = 0; areas.List != nullptr && i < areas.Count; ++i)
    AddRectElement(doc, "RECT", areas.List[i], element);
  if (areas.Points == nullptr || areas.Count <= 0) return;
  const TPointArray& first = areas.Points[0];
  XMLElement* points = AddElement(doc, "Points", element);
  SetCountAttribute(points, "PointCount", first.PointCount);
  for (int32_t i = 0; first.PointsList != nullptr && i < first.PointCount; ++i)
    AddPointElement(doc, "POINT", first.PointsList[i], points);
}

void WriteImageQualityBody(const XmlSerializerInternal&, const TImageQualityCheckList& list,
                           XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddIntElement(doc, "result", list.result, &section);
  AddIntElement(doc, "Count", static_cast<int32_t>(list.Count), &section);
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i) {
    const TImageQualityCheck* check = list.List[i];
    if (check == nullptr) continue;
    XMLElement* element = AddElement(doc, "Image_Quality_Check", &section);
    AddIntElement(doc, "type", static_cast<int32_t>(check->type), element);
    AddIntElement(doc, "result", check->result, element);
    AddIntElement(doc, "featureType", static_cast<int32_t>(check->featureType), element);
    if (check->areas != nullptr) WriteAreas(doc, *check->areas, element);
    AddFloatElement(doc, "mean", check->mean, element);
    AddFloatElement(doc, "std_dev", check->std_dev, element);
    AddIntElement(doc, "probability", check->probability, element);
  }
}

}  // namespace

void RegisterImageQualityXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TImageQualityCheckList, WriteImageQualityBody>(30, "DOC_IMAGE_QUALITY"));
}

}  // namespace results::xml
