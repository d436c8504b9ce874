// Text field lists (MRZ, visual zone, barcode and magnetic-stripe text) in
// the result XML: every field with its lines, symbols and candidates.
#include "common/log/logger.h"
#include "results/records/visual_field_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

// A symbol holds at most four candidates, whatever its count says.
constexpr uint32_t kMaxCandidates = 4;

void WriteSymbol(XMLDocument& doc, const TSymbolResult& symbol, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "OneSymbol", parent);
  AddRectLRTB(doc, "SymbolRect", symbol.SymbolRect, element);
  AddIntElement(doc, "BaseLineTop", symbol.BaseLineTop, element);
  AddIntElement(doc, "BaseLineBottom", symbol.BaseLineBottom, element);
  XMLElement* candidates = AddElement(doc, "Candidates", element);
  SetCountAttribute(candidates, "Count", symbol.CandidatesCount);
  for (uint32_t i = 0; i < symbol.CandidatesCount && i < kMaxCandidates; ++i) {
    XMLElement* candidate = AddElement(doc, "OneCandidate", candidates);
    AddIntElement(doc, "SymbolCode", static_cast<int32_t>(symbol.ListOfCandidates[i].SymbolCode),
                  candidate);
    AddIntElement(doc, "SymbolProbability",
                  static_cast<int32_t>(symbol.ListOfCandidates[i].SymbolProbability), candidate);
  }
}

void WriteField(XMLDocument& doc, const TDocVisualExtendedField& field, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "Document_Text_Data_Field", parent);
  AddIntElement(doc, "FieldType", field.wFieldType, element);
  AddRectLRTB(doc, "FieldRect", field.FieldRect, element);
  AddFixedTextElement(doc, "FieldName", field.FieldName, element);
  AddTextElement(doc, "Buf_Text", field.Buf_Text, element);
  AddIntElement(doc, "Buf_Length", field.Buf_Length, element);
  AddTextElement(doc, "FieldMask", field.FieldMask, element);
  AddIntElement(doc, "LCID", field.wLCID, element);
  AddIntElement(doc, "Validity", field.Validity, element);
  AddIntElement(doc, "InComparison", field.InComparison, element);
  AddIntElement(doc, "Reserved2", static_cast<int32_t>(field.Reserved2), element);
  AddIntElement(doc, "Reserved3", static_cast<int32_t>(field.Reserved3), element);
  XMLElement* strings = AddElement(doc, "Strings", element);
  SetCountAttribute(strings, "Count", field.StringsCount);
  for (int32_t i = 0; field.StringsResult != nullptr && i < field.StringsCount; ++i) {
    const TStringResultSDK& line = field.StringsResult[i];
    XMLElement* string = AddElement(doc, "OneString", strings);
    SetCountAttribute(string, "SymbolsCount", line.SymbolsCount);
    for (uint32_t k = 0; line.StringResult != nullptr && k < line.SymbolsCount; ++k)
      WriteSymbol(doc, line.StringResult[k], string);
  }
}

void WriteVisualFieldsBody(const XmlSerializerInternal&, const TDocVisualExtendedInfo& info,
                           XMLElement& section) {
  auto logger = common::log::get_logger();
  logger->log("MakeXML", common::log::level::Debug, "MakeXML(): starting for TDocVisualExtendedInfo...");
  XMLDocument& doc = *section.GetDocument();
  for (uint32_t i = 0; info.pArrayFields != nullptr && i < info.nFields; ++i)
    WriteField(doc, info.pArrayFields[i], &section);
  logger->log("MakeXML", common::log::level::Debug, "MakeXML(): done for TDocVisualExtendedInfo.");
}

}  // namespace

void RegisterVisualFieldsXml(XmlSectionTable& table) {
  const auto row = [](uint32_t type, const char* section) {
    return RecordSectionRow<TDocVisualExtendedInfo, WriteVisualFieldsBody>(type, section);
  };
  table.Add(row(3, "DOC_MRZ_OCR_DATA"));
  table.Add(row(17, "DOC_VISUAL_OCR_DATA"));
  table.Add(row(18, "DOC_BARCODE_TEXT_DATA"));
  table.Add(row(26, "DOC_MAGSTRIPE_TEXT_DATA"));
}

}  // namespace results::xml
