// Document type candidates, the chosen candidate, the list of documents and
// the document types the database knows, in the result XML.
#include <cmath>
#include <cstring>
#include <limits>

#include "results/records/candidate_records.h"
#include "results/xml/main_document_xml.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"
#include "results/xml/xml_serializer.h"

namespace results::xml {

namespace {

// The probability truncated toward zero; a value no integer can hold gives
// the nearest one (0 for not-a-number).
int32_t ProbabilityAsInt(double p) {
  if (std::isnan(p)) return 0;
  if (p <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (p >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(p);
}

void WriteZelmIdList(XMLDocument& doc, const TZelmIDList& ids, XMLNode* parent) {
  XMLElement* element = AddElement(doc, "ZID", parent);
  AddFixedTextElement(doc, "ICAOCode", ids.ICAOCode, element);
  for (uint32_t i = 0; ids.List != nullptr && i < ids.Count; ++i)
    AddIntElement(doc, "ID", static_cast<int32_t>(ids.List[i]), element);
  if (ids.List != nullptr) {
    XMLElement* list = AddElement(doc, "List", element);
    SetCountAttribute(list, "Count", ids.Count);
    for (uint32_t i = 0; i < ids.Count; ++i)
      AddIntElement(doc, "list", static_cast<int32_t>(ids.List[i]), list);
  }
  AddIntElement(doc, "Type", static_cast<int32_t>(ids.dType), element);
  AddIntElement(doc, "Format", static_cast<int32_t>(ids.dFormat), element);
  AddIntElement(doc, "MRZ", ids.dMRZ != 0 ? 1 : 0, element);
  AddIntElement(doc, "Deprecated", ids.isDeprecated != 0 ? 1 : 0, element);
  AddTextElement(doc, "Description", ids.dDescription, element);
  AddTextElement(doc, "Year", ids.dYear, element);
  AddTextElement(doc, "CountryName", ids.dCountryName, element);
  AddTextElement(doc, "StateCode", ids.dStateCode, element);
  AddTextElement(doc, "StateName", ids.dStateName, element);
}

// The candidate's own elements; "OVIExp" only in the document list.
void WriteCandidateElements(XMLDocument& doc, const TOneCandidate& candidate, bool withOviExp,
                            XMLNode* parent) {
  AddTextElement(doc, "DocumentName", candidate.DocumentName, parent);
  AddIntElement(doc, "ID", candidate.ID, parent);
  AddIntElement(doc, "P", ProbabilityAsInt(candidate.P), parent);
  AddIntElement(doc, "Rotated180", candidate.Rotated180, parent);
  AddIntElement(doc, "RotationAngle", candidate.RotationAngle, parent);
  AddIntElement(doc, "NecessaryLights", static_cast<int32_t>(candidate.NecessaryLights), parent);
  AddIntElement(doc, "RFID_Presence", static_cast<int32_t>(candidate.RFID_Presence), parent);
  AddIntElement(doc, "CheckAuthenticity", static_cast<int32_t>(candidate.CheckAuthenticity), parent);
  AddIntElement(doc, "UVExp", candidate.UVExp, parent);
  if (withOviExp) AddIntElement(doc, "OVIExp", candidate.OVIExp, parent);
  if (candidate.ZelmIDList != nullptr) WriteZelmIdList(doc, *candidate.ZelmIDList, parent);
}

void WritePreview(const XmlSerializerInternal& serializer, XMLDocument& doc,
                  const TOneCandidate& candidate, const char* fileName, XMLElement* parent) {
  if (!serializer.writePreviews()) return;
  serializer.SaveXMLImage(doc, candidate.preview, fileName, "PreviewHeader", "PreviewData", parent);
}

void WriteCandidatesListBody(const XmlSerializerInternal& serializer, const TCandidatesList& list,
                             XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* element = AddElement(doc, "Document_Candidates_List", &section);
  AddIntElement(doc, "RecResult", static_cast<int32_t>(list.RecResult), element);
  XMLElement* candidates = AddElement(doc, "Candidates", element);
  SetCountAttribute(candidates, "Count", list.Count);
  for (uint32_t i = 0; list.Candidates != nullptr && i < list.Count; ++i) {
    XMLElement* one = AddElement(doc, "OneCandidate", candidates);
    WriteCandidateElements(doc, list.Candidates[i], false, one);
    WritePreview(serializer, doc, list.Candidates[i], "Preview_File_Image", one);
  }
}

void WriteChosenCandidateBody(const XmlSerializerInternal& serializer, const TOneCandidate& candidate,
                              XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* element = AddElement(doc, "Document_Candidate", &section);
  WriteCandidateElements(doc, candidate, false, element);
  if (const TMainDocumentInfo* info = serializer.mainDocumentInfo())
    AddChildDocuments(doc, *info, AddElement(doc, "ChildDocuments", element));
  WritePreview(serializer, doc, candidate, "File_Image", element);
}

// The buffer is a bare array of candidates; a trailing partial record is not
// read.
void WriteDocumentListBody(const XmlSerializerInternal& serializer, const XmlPayload& payload,
                           XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  const uint32_t count = payload.length / static_cast<uint32_t>(sizeof(TOneCandidate));
  XMLElement* documents = AddElement(doc, "Documents", &section);
  SetCountAttribute(documents, "Count", count);
  for (uint32_t i = 0; i < count; ++i) {
    TOneCandidate candidate;
    std::memcpy(&candidate, payload.buffer + i * sizeof(TOneCandidate), sizeof(TOneCandidate));
    XMLElement* one = AddElement(doc, "OneCandidate", documents);
    WriteCandidateElements(doc, candidate, true, one);
    WritePreview(serializer, doc, candidate, "Preview_File_Image", one);
  }
}

void WriteDocsInfoBody(const XmlSerializerInternal&, const TListDocsInfo& list, XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  for (uint32_t i = 0; list.ArrayOfDocs != nullptr && i < list.Count; ++i) {
    const TDocInfoEntry& entry = list.ArrayOfDocs[i];
    XMLElement* element = AddElement(doc, "Document_Document_Info", &section);
    AddFixedTextElement(doc, "DocName", entry.DocName, element);
    AddIntElement(doc, "DocID", static_cast<int32_t>(entry.DocID), element);
    AddFixedTextElement(doc, "DocTxtID", entry.DocTxtID, element);
    AddIntElement(doc, "DocFormat", static_cast<int32_t>(entry.DocFormat), element);
    AddIntElement(doc, "NecessaryLights", static_cast<int32_t>(entry.NecessaryLights), element);
    AddIntElement(doc, "nFields", static_cast<int32_t>(entry.nFields), element);
    AddIntElement(doc, "RFID_Presence", static_cast<int32_t>(entry.RFID_Presence), element);
  }
}

}  // namespace

void RegisterCandidatesXml(XmlSectionTable& table) {
  table.Add(RecordSectionRow<TCandidatesList, WriteCandidatesListBody>(8, "DOC_DOCUMENT_TYPE_DATA"));
  table.Add(RecordSectionRow<TOneCandidate, WriteChosenCandidateBody>(9, "DOC_DOCUMENT_TYPE_DATA"));
  table.Add(RecordSectionRow<TListDocsInfo, WriteDocsInfoBody>(10, "DOC_DOCUMENT_INFO_LIST_DATA"));
  table.Add(XmlSectionRow{89, "DOCS_LIST", &WriteDocumentListBody, true});
}

}  // namespace results::xml
