// The answers of database look-ups in the result XML. The JSON and XML texts
// of the matching records are element text (escaped), not nested markup.
#include "results/records/database_check_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteDatabaseCheckBody(const XmlSerializerInternal&, const TDatabaseCheckResult& result,
                            XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  AddIntElement(doc, "recordsCount", static_cast<int32_t>(result.recordsCount), &section);
  AddTextElement(doc, "recordsJson", result.recordsJson, &section);
  AddTextElement(doc, "sqlRequest", result.sqlRequest, &section);
  AddTextElement(doc, "recordsXml", result.recordsXml, &section);
}

}  // namespace

void RegisterDatabaseCheckXml(XmlSectionTable& table) {
  const auto row = [](uint32_t type, const char* section) {
    return RecordSectionRow<TDatabaseCheckResult, WriteDatabaseCheckBody>(type, section);
  };
  table.Add(row(28, "DATABASE_CHECK_DATA"));
  table.Add(row(40, "FACE_DATABASE_CHECK_DATA"));
  table.Add(row(41, "FINGERPRINT_DATABASE_CHECK_DATA"));
}

}  // namespace results::xml
