// The MRZ print-quality test in the result XML: the tests of the whole zone,
// then per line its checks, its fields and its symbol estimations.
#include <string>

#include "results/records/mrz_quality_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteField(XMLDocument& doc, const TMRZQualityField& field, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "OneField", parent);
  AddIntElement(doc, "TEST_RESULT", field.TEST_RESULT, element);
  AddIntElement(doc, "FieldType", field.FieldType, element);
  AddIntElement(doc, "FieldPos", field.FieldPos, element);
  AddIntElement(doc, "FieldLength", field.FieldLength, element);
  AddIntElement(doc, "ValidCheckSum", field.ValidCheckSum, element);
}

void WriteSymbol(XMLDocument& doc, const TMRZQualitySymbol& symbol, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "OneSymbol", parent);
  // An unset symbol (code 0) gives an empty text.
  const std::string character =
      symbol.CharSymbol != 0 ? std::string(1, symbol.CharSymbol) : std::string();
  AddTextElement(doc, "CharSymbol", character, element);
  AddRectLRTB(doc, "Bounds", symbol.SymbolBounds, element);
  AddIntElement(doc, "SYMBOL_PARAM", symbol.SYMBOL_PARAM, element);
  AddIntElement(doc, "EMPTINESS", symbol.EMPTINESS, element);
  AddIntElement(doc, "EDGE", symbol.EDGE, element);
  AddIntElement(doc, "STAIN", symbol.STAIN, element);
  AddIntElement(doc, "CONTRAST_PRINT", symbol.CONTRAST_PRINT, element);
  AddIntElement(doc, "CONTRAST_SYMBOL", symbol.CONTRAST_SYMBOL, element);
  AddIntElement(doc, "ALIGNMENT_NEAREST_SYMBOLS", symbol.ALIGNMENT_NEAREST_SYMBOLS, element);
  AddFloatElement(doc, "SizeErrorAlignWithPrev", symbol.SizeErrorAlignWithPrev, element);
  AddFloatElement(doc, "SizeErrorAlignWithNext", symbol.SizeErrorAlignWithNext, element);
  AddIntElement(doc, "SYMBOLS_INTERVAL", symbol.SYMBOLS_INTERVAL, element);
  AddFloatElement(doc, "SizeErrorIntervWithPrev", symbol.SizeErrorIntervWithPrev, element);
  AddFloatElement(doc, "SizeErrorIntervWithNext", symbol.SizeErrorIntervWithNext, element);
  AddIntElement(doc, "SYMBOL_SIZE", symbol.SYMBOL_SIZE, element);
  AddFloatElement(doc, "SizeErrorSymbolHeight", symbol.SizeErrorSymbolHeight, element);
  AddFloatElement(doc, "SizeErrorSymbolWidth", symbol.SizeErrorSymbolWidth, element);
}

void WriteString(XMLDocument& doc, const TMRZQualityString& line, int index, XMLNode* parent) {
  XMLElement* element = AddElement(doc, ("String" + std::to_string(index)).c_str(), parent);
  AddFloatElement(doc, "StringAngle", line.StringAngle, element);
  AddRectLRTB(doc, "StringBorders", line.StringBorders, element);
  AddIntElement(doc, "STRING_POSITION", line.STRING_POSITION, element);
  AddFloatElement(doc, "ErrorPOSITIONLeft", line.ErrorPOSITION.Left, element);
  AddFloatElement(doc, "ErrorPOSITIONRight", line.ErrorPOSITION.Right, element);
  AddFloatElement(doc, "ErrorPOSITIONTop", line.ErrorPOSITION.Top, element);
  AddFloatElement(doc, "ErrorPOSITIONBottom", line.ErrorPOSITION.Bottom, element);
  AddIntElement(doc, "STRINGS_DISTANCE", line.STRINGS_DISTANCE, element);
  AddFloatElement(doc, "SizeError_DISTANCE", line.SizeError_DISTANCE, element);
  AddIntElement(doc, "STRINGS_INTERVAL", line.STRINGS_INTERVAL, element);
  AddFloatElement(doc, "SizeError_INTERVAL", line.SizeError_INTERVAL, element);
  AddIntElement(doc, "ALIGNMENT_SYMBOLS_IN_STRING", line.ALIGNMENT_SYMBOLS_IN_STRING, element);
  AddFloatElement(doc, "SizeError_ALIGNMENT", line.SizeError_ALIGNMENT, element);
  AddIntElement(doc, "SYMBOLS_PARAM", line.SYMBOLS_PARAM, element);
  AddIntElement(doc, "STRING_FILLING", line.STRING_FILLING, element);
  AddIntElement(doc, "CHECK_SUMS", line.CHECK_SUMS, element);
  XMLElement* fields = AddElement(doc, "Fields", element);
  SetCountAttribute(fields, "Count", line.FieldCount);
  for (int32_t i = 0; i < line.FieldCount && i < TMRZQualityString::kMaxFields; ++i)
    WriteField(doc, line.Fields[i], fields);
  XMLElement* symbols = AddElement(doc, "SymbolEstimations", element);
  SetCountAttribute(symbols, "Count", line.SymbolsCount);
  for (int32_t i = 0; i < line.SymbolsCount && i < TMRZQualityString::kMaxSymbols; ++i)
    WriteSymbol(doc, line.SymbolsEstimations[i], symbols);
}

void WriteMrzQualityBody(const XmlSerializerInternal&, const TDocMRZTestQuality& quality,
                         XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* element = AddElement(doc, "Document_MRZ_Quality", &section);
  AddIntElement(doc, "DOC_FORMAT", quality.DOC_FORMAT, element);
  AddIntElement(doc, "MRZ_FORMAT", quality.MRZ_FORMAT, element);
  AddIntElement(doc, "TEXTUAL_FILLING", quality.TEXTUAL_FILLING, element);
  AddIntElement(doc, "CHECK_SUMS", quality.CHECK_SUMS, element);
  AddIntElement(doc, "CONTRAST_PRINT", quality.CONTRAST_PRINT, element);
  AddIntElement(doc, "STAIN_MRZ", quality.STAIN_MRZ, element);
  AddIntElement(doc, "PRINT_POSITION", quality.PRINT_POSITION, element);
  AddIntElement(doc, "SYMBOLS_PARAM", quality.SYMBOLS_PARAM, element);
  for (int32_t i = 0; i < quality.StrCount && i < TDocMRZTestQuality::kMaxStrings; ++i)
    WriteString(doc, quality.Strings[i], i, element);
}

}  // namespace

void RegisterMrzQualityXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TDocMRZTestQuality, WriteMrzQualityBody>(7, "DOC_MRZ_QUALITY_DATA"));
}

}  // namespace results::xml
