// The overall status of a document in the result XML.
#include "results/records/status_records.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

namespace results::xml {

namespace {

void WriteStatusBody(const XmlSerializerInternal&, const TStatusResult& status, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* element = AddElement(doc, "Status", &section);
  AddIntElement(doc, "overallStatus", status.overallStatus, element);
  AddIntElement(doc, "optical", status.optical, element);
  const TOpticalStatus& optical = status.detailsOptical;
  XMLElement* details = AddElement(doc, "detailsOptical", element);
  AddIntElement(doc, "overallStatus", optical.overallStatus, details);
  AddIntElement(doc, "mrz", optical.mrz, details);
  AddIntElement(doc, "text", optical.text, details);
  AddIntElement(doc, "docType", optical.docType, details);
  AddIntElement(doc, "security", optical.security, details);
  AddIntElement(doc, "imageQA", optical.imageQA, details);
  AddIntElement(doc, "expiry", optical.expiry, details);
  AddIntElement(doc, "vds", optical.vds, details);
  AddIntElement(doc, "pagesCount", static_cast<int32_t>(optical.pagesCount), details);
  AddIntElement(doc, "rfid", status.rfid, element);
  const TRFIDStatus& rfid = status.detailsRFID;
  XMLElement* chip = AddElement(doc, "detailsRFID", element);
  AddIntElement(doc, "overallStatus", rfid.overallStatus, chip);
  AddIntElement(doc, "PA", rfid.PA, chip);
  AddIntElement(doc, "AA", rfid.AA, chip);
  AddIntElement(doc, "CA", rfid.CA, chip);
  AddIntElement(doc, "TA", rfid.TA, chip);
  AddIntElement(doc, "BAC", rfid.BAC, chip);
  AddIntElement(doc, "PACE", rfid.PACE, chip);
  AddIntElement(doc, "portrait", status.portrait, element);
  AddIntElement(doc, "stopList", status.stopList, element);
}

}  // namespace

void RegisterStatusXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TStatusResult, WriteStatusBody>(33, "DOC_STATUS_DATA"));
}

}  // namespace results::xml
