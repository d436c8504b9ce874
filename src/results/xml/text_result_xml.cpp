// The combined text result (every document field with its value from every
// source, validity and comparisons) in the result XML.
#include "results/records/text_result_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteTextFieldValue(XMLDocument& doc, const TTextFieldValue& value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "TTextFieldValue", parent);
  AddTextElement(doc, "value", value.value, element);
  AddTextElement(doc, "originalValue", value.originalValue, element);
  AddUIntElement(doc, "originalValidity", value.originalValidity, element);
  AddTextElement(doc, "source", value.source, element);
  AddUIntElement(doc, "containerType", value.containerType, element);
  AddUIntElement(doc, "pageIndex", value.pageIndex, element);
  AddRectIfSet(doc, "fieldRect", value.fieldRect, element);
  AddRfidOriginIfSet(doc, "rfidOrigin", value.rfidOrigin, element);
  AddUIntElement(doc, "probability", value.probability, element);
  if (value.originalSymbols == nullptr) return;
  XMLElement* symbols = AddElement(doc, "originalSymbols", element);
  SetCountAttribute(symbols, "originalSymbolsCount", value.originalSymbolsCount);
  for (uint32_t i = 0; i < value.originalSymbolsCount; ++i) {
    const TTextSymbol& symbol = value.originalSymbols[i];
    XMLElement* item = AddElement(doc, "TTextSymbol", symbols);
    AddUIntElement(doc, "code", symbol.code, item);
    AddRectElement(doc, "rect", symbol.rect, item);
    AddUIntElement(doc, "probability", symbol.probability, item);
  }
}

void WriteTextField(XMLDocument& doc, const TTextField& field, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "TTextField", parent);
  AddUIntElement(doc, "fieldType", field.fieldType, element);
  AddTextElement(doc, "fieldName", field.fieldName, element);
  AddUIntElement(doc, "lcid", field.lcid, element);
  AddTextElement(doc, "lcidName", field.lcidName, element);
  AddUIntElement(doc, "status", field.status, element);
  AddTextElement(doc, "value", field.value, element);
  if (field.valueList != nullptr) {
    XMLElement* values = AddElement(doc, "valueList", element);
    SetCountAttribute(values, "valueCount", field.valueCount);
    for (uint32_t i = 0; i < field.valueCount; ++i) WriteTextFieldValue(doc, field.valueList[i], values);
  }
  AddUIntElement(doc, "validityStatus", field.validityStatus, element);
  if (field.validityList != nullptr) {
    XMLElement* validities = AddElement(doc, "validityList", element);
    SetCountAttribute(validities, "validityCount", field.validityCount);
    for (uint32_t i = 0; i < field.validityCount; ++i) {
      XMLElement* item = AddElement(doc, "TTextValidity", validities);
      AddTextElement(doc, "source", field.validityList[i].source, item);
      AddUIntElement(doc, "status", field.validityList[i].status, item);
    }
  }
  AddUIntElement(doc, "comparisonStatus", field.comparisonStatus, element);
  if (field.comparisonList != nullptr) {
    XMLElement* comparisons = AddElement(doc, "comparisonList", element);
    SetCountAttribute(comparisons, "comparisonCount", field.comparisonCount);
    for (uint32_t i = 0; i < field.comparisonCount; ++i) {
      XMLElement* item = AddElement(doc, "TTextComparison", comparisons);
      AddTextElement(doc, "sourceLeft", field.comparisonList[i].sourceLeft, item);
      AddTextElement(doc, "sourceRight", field.comparisonList[i].sourceRight, item);
      AddUIntElement(doc, "status", field.comparisonList[i].status, item);
    }
  }
}

void WriteTextResultBody(const XmlSerializerInternal&, const TTextResult& result, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddUIntElement(doc, "status", result.status, &section);
  AddUIntElement(doc, "validityStatus", result.validityStatus, &section);
  AddUIntElement(doc, "comparisonStatus", result.comparisonStatus, &section);
  AddTextElement(doc, "dateFormat", result.dateFormat, &section);
  if (result.fieldList != nullptr) {
    XMLElement* fields = AddElement(doc, "fieldList", &section);
    SetCountAttribute(fields, "fieldCount", result.fieldCount);
    for (uint32_t i = 0; i < result.fieldCount; ++i) WriteTextField(doc, result.fieldList[i], fields);
  }
  if (result.availableSourceList != nullptr) {
    XMLElement* sources = AddElement(doc, "availableSourceList", &section);
    SetCountAttribute(sources, "availableSourceCount", result.availableSourceCount);
    for (uint32_t i = 0; i < result.availableSourceCount; ++i) {
      const TTextSource& source = result.availableSourceList[i];
      XMLElement* item = AddElement(doc, "TTextSource", sources);
      AddTextElement(doc, "source", source.source, item);
      AddUIntElement(doc, "containerType", source.containerType, item);
      AddUIntElement(doc, "validityStatus", source.validityStatus, item);
    }
  }
}

}  // namespace

void RegisterTextResultXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TTextResult, WriteTextResultBody>(36, "TTextResult"));
}

}  // namespace results::xml
