// Barcodes (detection, PDF417 layout and decoded data modules) in the result
// XML.
#include "results/records/barcode_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteModules(XMLDocument& doc, const TDocBarCodeField& field, XMLNode* parent) {
  XMLElement* modules = AddElement(doc, "Modules", parent);
  SetCountAttribute(modules, "Count", field.bcCountModule);
  for (int32_t i = 0; field.bcDataModule != nullptr && i < field.bcCountModule; ++i) {
    const TBarCodeModule& module = field.bcDataModule[i];
    XMLElement* element = AddElement(doc, "Module", modules);
    SetCountAttribute(element, "Length", module.mLength);
    AddIntElement(doc, "mType", module.mType, element);
    const size_t length = module.mLength > 0 ? static_cast<size_t>(module.mLength) : 0;
    AddBase64Element(doc, "Data", module.mData, length, false, element);
  }
}

void WriteBarcodesBody(const XmlSerializerInternal&, const TDocBarCodeInfo& info, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  for (uint32_t i = 0; info.pArrayFields != nullptr && i < info.nFields; ++i) {
    const TDocBarCodeField& field = info.pArrayFields[i];
    XMLElement* element = AddElement(doc, "Document_Barcode", &section);
    AddIntElement(doc, "bcCodeResult", field.bcCodeResult, element);
    AddIntElement(doc, "bcType_DETECT", field.bcType_DETECT, element);
    AddRectLRTB(doc, "FieldRect", field.bcROI_DETECT, element);
    AddFloatElement(doc, "bcAngle_DETECT", field.bcAngle_DETECT, element);
    const TPDF417Info& pdf417 = field.bcPDF417INFO;
    AddIntElement(doc, "PDF417_INFO_bcColumn", pdf417.bcColumn, element);
    AddIntElement(doc, "PDF417_INFO_bcRow", pdf417.bcRow, element);
    AddIntElement(doc, "PDF417_INFO_bcErrorLevel", pdf417.bcErrorLevel, element);
    AddFloatElement(doc, "PDF417_INFO_minX", pdf417.minX, element);
    AddFloatElement(doc, "PDF417_INFO_minY", pdf417.minY, element);
    AddFloatElement(doc, "PDF417_INFO_Angle", pdf417.Angle, element);
    AddIntElement(doc, "bcTextFieldType", field.bcTextFieldType, element);
    AddIntElement(doc, "bcTextDecoderTypes", field.bcTextDecoderTypes, element);
    AddIntElement(doc, "bcType_DECODE", field.bcType_DECODE, element);
    if (field.bcFieldMask != nullptr) AddTextElement(doc, "bcFieldMask", field.bcFieldMask, element);
    WriteModules(doc, field, element);
  }
}

}  // namespace

void RegisterBarcodeXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TDocBarCodeInfo, WriteBarcodesBody>(5, "DOC_BARCODE_DATA"));
}

}  // namespace results::xml
