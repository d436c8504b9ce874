// The image-field result (every document image with its value from every
// source) in the result XML.
#include "results/records/image_result_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteImageFieldValue(XMLDocument& doc, const TImageFieldValue& value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "TImageFieldValue", parent);
  AddTextElement(doc, "value", value.value, element);
  AddTextElement(doc, "originalValue", value.originalValue, element);
  AddTextElement(doc, "source", value.source, element);
  AddUIntElement(doc, "containerType", value.containerType, element);
  AddUIntElement(doc, "pageIndex", value.pageIndex, element);
  AddUIntElement(doc, "lightIndex", value.lightIndex, element);
  AddRectIfSet(doc, "fieldRect", value.fieldRect, element);
  AddRfidOriginIfSet(doc, "rfidOrigin", value.rfidOrigin, element);
  AddUIntElement(doc, "originalPageIndex", value.originalPageIndex, element);
}

void WriteImageField(XMLDocument& doc, const TImageField& field, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "TImageField", parent);
  AddUIntElement(doc, "fieldType", field.fieldType, element);
  AddTextElement(doc, "fieldName", field.fieldName, element);
  if (field.valueList == nullptr) return;
  XMLElement* values = AddElement(doc, "valueList", element);
  SetCountAttribute(values, "valueCount", field.valueCount);
  for (uint32_t i = 0; i < field.valueCount; ++i) WriteImageFieldValue(doc, field.valueList[i], values);
}

void WriteImagesResultBody(const XmlSerializerInternal&, const TImagesResult& result,
                           XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  if (result.fieldList != nullptr) {
    XMLElement* fields = AddElement(doc, "fieldList", &section);
    SetCountAttribute(fields, "fieldCount", result.fieldCount);
    for (uint32_t i = 0; i < result.fieldCount; ++i) WriteImageField(doc, result.fieldList[i], fields);
  }
  if (result.availableSourceList != nullptr) {
    XMLElement* sources = AddElement(doc, "availableSourceList", &section);
    SetCountAttribute(sources, "availableSourceCount", result.availableSourceCount);
    for (uint32_t i = 0; i < result.availableSourceCount; ++i) {
      const TImageSource& source = result.availableSourceList[i];
      XMLElement* element = AddElement(doc, "TImageSource", sources);
      AddTextElement(doc, "source", source.source, element);
      AddUIntElement(doc, "containerType", source.containerType, element);
    }
  }
}

}  // namespace

void RegisterImagesResultXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TImagesResult, WriteImagesResultBody>(37, "TImagesResult"));
}

}  // namespace results::xml
