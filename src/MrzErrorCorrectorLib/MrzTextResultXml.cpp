// The MRZ text result as a short XML text of its fields.
#include <tinyxml2.h>

#include <cstring>
#include <string>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"

namespace mrz_error_corrector {
namespace {

void addChild(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
  tinyxml2::XMLElement* child = doc.NewElement(name);
  child->SetText(text.c_str());
  parent->InsertEndChild(child);
}

}  // namespace

std::string writeMrzTextResultXml(const TDocVisualExtendedInfo* result) {
  tinyxml2::XMLDocument doc;
  doc.InsertFirstChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
  doc.InsertEndChild(doc.NewComment("Tavrin Reader result file"));
  tinyxml2::XMLElement* root = doc.NewElement("DOC_MRZ_OCR_DATA");
  doc.InsertEndChild(root);
  for (uint32_t i = 0; result != nullptr && i < result->nFields && result->pArrayFields != nullptr; ++i) {
    const TDocVisualExtendedField& f = result->pArrayFields[i];
    tinyxml2::XMLElement* field = doc.NewElement("Document_Text_Data_Field");
    root->InsertEndChild(field);
    addChild(doc, field, "FieldType", std::to_string(static_cast<int32_t>(f.FieldType)));
    addChild(doc, field, "wFieldType", std::to_string(f.wFieldType));
    addChild(doc, field, "wLCID", std::to_string(f.wLCID));
    addChild(doc, field, "FieldName", std::string(f.FieldName, strnlen(f.FieldName, sizeof f.FieldName)));
    std::string value;
    if (f.Buf_Text != nullptr && f.Buf_Length > 0)
      value.assign(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)));
    addChild(doc, field, "Buf_Text", value);
    addChild(doc, field, "Validity", std::to_string(f.Validity));
    addChild(doc, field, "Reserved2", std::to_string(static_cast<int32_t>(f.Reserved2)));
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  return printer.CStr();
}

}  // namespace mrz_error_corrector
