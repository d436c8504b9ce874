// The section table and its one-time construction from the family list.
#include "results/xml/xml_section_table.h"

#include <stdexcept>
#include <string>

namespace results::xml {

// Expands the family list twice with two meanings of one macro: here each line declares a
// registration function, and in SectionXmlTable it calls that function on the table being built.
// Add fills slots indexed by result type, and Find reads them.
#define TAVRIN_XML_SECTION_FAMILY(registerFamily) void registerFamily(XmlSectionTable& table);
#include "results/xml/xml_section_families.inc"
#undef TAVRIN_XML_SECTION_FAMILY

void XmlSectionTable::Add(const XmlSectionRow& row) {
  if (row.resultType > kLastResultType)
    throw std::logic_error("XML section row for result type " + std::to_string(row.resultType) +
                           " beyond the last one");
  if (present_[row.resultType])
    throw std::logic_error("XML section row for result type " + std::to_string(row.resultType) +
                           " registered twice");
  rows_[row.resultType] = row;
  present_[row.resultType] = true;
}

const XmlSectionRow* XmlSectionTable::Find(uint32_t resultType) const {
  // The range test comes first because type 128 would index past the end of present_.
  if (resultType > kLastResultType || !present_[resultType]) return nullptr;
  return &rows_[resultType];
}

const XmlSectionTable& SectionXmlTable() {
  // The language runs this initialiser once even with several threads; if a registration throws,
  // the next call builds the table again.
  static const XmlSectionTable table = [] {
    XmlSectionTable built;
#define TAVRIN_XML_SECTION_FAMILY(registerFamily) registerFamily(built);
#include "results/xml/xml_section_families.inc"
#undef TAVRIN_XML_SECTION_FAMILY
    return built;
  }();
  return table;
}

}  // namespace results::xml
