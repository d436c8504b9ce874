// The electronic, seal and combined checks of the version-4 report.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "dochelpers/codecs/base64_text.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV4Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/main_document_records.h"
#include "results/records/status_records.h"
#include "results/records/verified_field_records.h"

namespace reports::v4 {

namespace {

std::string secondsText(int64_t milliseconds) {
  const bool negative = milliseconds < 0;
  const int64_t value = negative ? -milliseconds : milliseconds;
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%.3lld", negative ? "-" : "", static_cast<long long>(value / 1000),
                static_cast<long long>(value % 1000));
  return text;
}

int64_t readingTimeOf(const RFIDList* files) {
  int64_t sum = 0;
  if (files == nullptr || files->Items == nullptr) return 0;
  for (uint32_t i = 0; i < files->Count; ++i)
    if (const auto* f = reinterpret_cast<const TRFIDDataFile*>(files->Items[i])) sum += f->ReadingTime;
  return sum;
}

}  // namespace

void writeElectronicCheck(Context& c, XMLElement* documentCheck) {
  XMLDocument* doc = c.doc;
  const TRFID_Session_Access& s = *c.chip;
  XMLElement* check = nullptr;
  xmlAddElement(doc, "dce:ElectronicCheck", nullptr, documentCheck, &check);
  xmlSetAttribute(doc, "xmlns:dce", ns::kElectronicCheck, check);
  xmlSetAttribute(doc, "schemaVersion", c.minorBelow3() ? "1" : "3", check);
  xmlAddGuidElement(doc, "dce:TransactionID", check);
  char text[64];
  XMLElement* software = nullptr;
  xmlAddElement(doc, "dce:ElectronicCheckSoftware", "", check, &software);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", software);
  xmlAddTextElement(doc, "dc:Name", "Pellamy", software);
  std::snprintf(text, sizeof text, "%u.%u", s.SDKVersion >> 16, s.SDKVersion & 0xFFFFu);
  xmlAddTextElement(doc, "dc:Version", text, software);
  XMLElement* reader = nullptr;
  xmlAddElement(doc, "dce:ElectronicCheckReader", nullptr, check, &reader);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", reader);
  xmlAddTextElement(doc, "dc:Name", "Tavrin Selvant", reader);
  // The driver version's most significant byte is stored last.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", s.DriverVersion[3], s.DriverVersion[2], s.DriverVersion[1],
                s.DriverVersion[0]);
  xmlAddTextElement(doc, "dc:Version", text, reader);
  std::snprintf(text, sizeof text, "%u.%u", (s.FirmwareVersion >> 8) & 0xFFu, s.FirmwareVersion & 0xFFu);
  xmlAddTextElement(doc, "dc:FirmwareVersion", text, reader);
  xmlAddTextElement(doc, "dce:StartTime", c.startTime, check);
  xmlAddTextElement(doc, "dce:EndTime",
                    ticksToIsoTime(c.host->startTime() + static_cast<int64_t>(s.ProcessTime) * 10000), check);
  int64_t reading = readingTimeOf(s.RootFiles);
  if (s.Applications != nullptr && s.Applications->Items != nullptr)
    for (uint32_t i = 0; i < s.Applications->Count; ++i)
      if (const auto* app = reinterpret_cast<const TRFIDApplication*>(s.Applications->Items[i]))
        reading += readingTimeOf(app->Files);
  xmlAddTextElement(doc, "dce:ChipReadingDuration", secondsText(reading), check);
  xmlAddTextElement(doc, "dce:ElectronicCheckDuration", secondsText(static_cast<int64_t>(s.ProcessTime) - reading),
                    check);
}

namespace {

void statusBlock(XMLDocument* doc, XMLNode* parent, const std::string& result, const std::string& defects,
                 bool withDefects = true) {
  XMLElement* status = nullptr;
  xmlAddElement(doc, "dcs:Status", nullptr, parent, &status);
  xmlAddTextElement(doc, "dcs:Result", result, status);
  if (withDefects) xmlAddTextElement(doc, "dcs:RelatedDefects", defects, status);
}

const TStatusResult* firstStatus(const TResultContainerPointersList* list) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer* c = list->List[i];
    if (c != nullptr && c->result_type == 33) return reinterpret_cast<const TStatusResult*>(c->buffer);
  }
  return nullptr;
}

double durationSeconds(int64_t from, int64_t to) { return static_cast<double>((to - from) / 10) / 1000000.0; }

bool holdsSeal(const TDocBarCodeInfo* barcodes, const uint8_t** payload = nullptr, size_t* length = nullptr) {
  if (barcodes == nullptr) return false;
  const uint8_t* p = nullptr;
  size_t n = 0;
  const bool found = rclhelp::findVdsBarcodeField(barcodes, p, n) != nullptr;
  if (payload != nullptr) *payload = p;
  if (length != nullptr) *length = n;
  return found;
}

}  // namespace

void writeSealCheck(Context& c, XMLElement* documentCheck) {
  const TStatusResult* status = firstStatus(c.list);
  if (status == nullptr || status->detailsOptical.vds == 2) return;
  XMLDocument* doc = c.doc;
  const std::string sealText = status->detailsOptical.vds == 1 ? "successful" : "failed";
  XMLElement* seal = nullptr;
  xmlAddElement(doc, "dcs:SealCheck", nullptr, documentCheck, &seal);
  xmlSetAttribute(doc, "xmlns:dcs", ns::kSealCheck, seal);
  xmlSetAttribute(doc, "schemaVersion", c.schemaVersion(), seal);

  XMLElement* environment = nullptr;
  XMLElement* reader = nullptr;
  xmlAddElement(doc, "dcs:Environment", nullptr, seal, &environment);
  xmlAddElement(doc, "dcs:Reader", nullptr, environment, &reader);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", reader);
  xmlAddTextElement(doc, "dc:Name", "Marlune", reader);
  xmlAddTextElement(doc, "dc:Version", c.reader.modelName, reader);
  xmlAddTextElement(doc, "dc:DeviceID", c.deviceId, reader);

  const SealTimes times = c.host->sealTimes();
  XMLElement* performance = nullptr;
  xmlAddElement(doc, "dcs:Performance", nullptr, seal, &performance);
  xmlAddTextElement(doc, "dcs:StartTime", ticksToIsoTime(times.start), performance);
  xmlAddTextElement(doc, "dcs:EndTime", ticksToIsoTime(times.checked), performance);
  xmlAddDoubleElement(doc, "dcs:DetectionDuration", durationSeconds(times.start, times.detected), performance);
  xmlAddDoubleElement(doc, "dcs:CheckDuration", durationSeconds(times.detected, times.checked), performance);

  XMLElement* checks = nullptr;
  xmlAddElement(doc, "dcs:Checks", nullptr, seal, &checks);
  statusBlock(doc, checks, sealText, "");
  XMLElement* authenticity = nullptr;
  xmlAddElement(doc, "dcs:AuthenticityCheck", nullptr, checks, &authenticity);
  statusBlock(doc, authenticity, sealText, "");
  XMLElement* signature = nullptr;
  xmlAddElement(doc, "dcs:SignatureCheck", nullptr, authenticity, &signature);
  statusBlock(doc, signature, sealText, "");

  // The MRZ check digits of the seal.
  std::string mrzDigits;
  if (c.lexical != nullptr && c.lexical->pFieldMaps != nullptr)
    for (uint32_t i = 0; i < c.lexical->Count; ++i) {
      const TVerifiedFieldMap& e = c.lexical->pFieldMaps[i];
      if (e.FieldType != 51) continue;
      if (e.Field_Barcode != nullptr) mrzDigits = e.Matrix[3] == 1 ? "successful" : e.Matrix[3] == 2 ? "failed" : "";
      break;
    }

  // The pages: where the seal is, whether one is expected.
  common::container::RclHolder holder;
  holder.addReferencesFromPointersList(c.list);
  std::string presence;
  std::string defect;
  const TDocBarCodeInfo* sealBarcodes = nullptr;
  const TAuthenticityCheckResult* formatCheck = nullptr;
  std::vector<int32_t> expected;
  bool vdsExpected = false;
  for (const std::shared_ptr<common::container::RclHolder>& page : splitRclByPagesOfList(holder)) {
    if (!page->hasType(1) && !page->hasType(5)) continue;
    expected = rclhelp::getPdf417Codecs(*page);
    vdsExpected = std::find(expected.begin(), expected.end(), 173) != expected.end() ||
                  std::find(expected.begin(), expected.end(), 190) != expected.end();
    const std::vector<TResultContainer*> barcodes = page->findByType(5);
    const auto* pageBarcodes =
        barcodes.empty() ? nullptr : reinterpret_cast<const TDocBarCodeInfo*>(barcodes.front()->buffer);
    const bool pageHasSeal = holdsSeal(pageBarcodes);
    if (pageHasSeal && sealBarcodes == nullptr && presence.empty()) {
      presence = "successful";
      sealBarcodes = pageBarcodes;
      formatCheck = rclhelp::findAuthenticityCheck(&page->list(), 0x10000);
      continue;
    }
    if (pageHasSeal) {
      presence = "failed";
      defect = "VDS is already present";
      sealBarcodes = nullptr;
      break;
    }
    if (vdsExpected) {
      presence = "failed";
      defect = "VDS must be present";
      break;
    }
  }

  if (formatCheck != nullptr) {
    const std::string structure =
        formatCheck->Result == 1 ? "successful" : formatCheck->Result == 0 ? "failed" : "";
    std::string integrity;
    if (structure == "failed" || mrzDigits == "failed")
      integrity = "failed";
    else if (!structure.empty() || !mrzDigits.empty())
      integrity = "successful";
    if (!integrity.empty()) {
      XMLElement* node = nullptr;
      xmlAddElement(doc, "dcs:IntegrityCheck", nullptr, checks, &node);
      statusBlock(doc, node, integrity, "");
      const struct {
        const char* name;
        const std::string& text;
      } parts[] = {{"dcs:StructureCheck", structure},
                   {"dcs:SemanticCheck", structure},
                   {"dcs:MRZCheckDigitValidityCheck", mrzDigits}};
      for (const auto& p : parts) {
        XMLElement* part = nullptr;
        xmlAddElement(doc, p.name, nullptr, node, &part);
        statusBlock(doc, part, p.text, "");
      }
    }
  }

  if (!presence.empty()) {
    std::string technology;
    if (vdsExpected && sealBarcodes != nullptr) {
      const int32_t kind = rclhelp::vdsKindCode(rclhelp::getVdsKind(sealBarcodes));
      if (kind != 0)
        technology = std::find(expected.begin(), expected.end(), kind) != expected.end() ? "successful" : "failed";
    }
    const std::string readability = presence == "failed" || technology == "failed" ? "failed" : "successful";
    XMLElement* node = nullptr;
    xmlAddElement(doc, "dcs:Readability", nullptr, checks, &node);
    statusBlock(doc, node, readability, defect);
    XMLElement* detection = nullptr;
    xmlAddElement(doc, "dcs:PresenceDetection", nullptr, node, &detection);
    statusBlock(doc, detection, presence, defect);
    if (!technology.empty()) {
      XMLElement* conformance = nullptr;
      xmlAddElement(doc, "dcs:TechnologyTypeConformance", nullptr, node, &conformance);
      statusBlock(doc, conformance, technology, "", false);
    }
  }

  const uint8_t* payload = nullptr;
  size_t length = 0;
  if (sealBarcodes != nullptr && holdsSeal(sealBarcodes, &payload, &length) && payload != nullptr) {
    XMLElement* content = nullptr;
    xmlAddElement(doc, "dcs:Content", nullptr, seal, &content);
    xmlAddTextElement(doc, "dcs:Data", EncodeBase64(payload, static_cast<int32_t>(length)), content);
  }
}

namespace {

const char* mismatchComponent(uint32_t fieldType) {
  switch (fieldType) {
    case 0: return "documentCode";
    case 1:
    case 276: return "issuingStateOrOrganization";
    case 8:
    case 9:
    case 25: return "name";
    case 2: return "passportNumber";
    case 80: return "checkDigitPassportNumber";
    case 11: return "nationality";
    case 5: return "dateOfBirth";
    case 81: return "checkDigitDateOfBirth";
    case 12: return "sex";
    // The spelling of the component list as this report has always written it.
    case 3: return "dateOfExiry";
    case 82: return "checkDigitDateOfExpiry";
    case 36: return "optionalData";
    case 195: return "checkDigitOptionalData";
    case 84: return "compositeCheckDigit";
    default: return nullptr;
  }
}

bool isSet(const char* text) { return text != nullptr && text[0] != 0; }

// The MRZ compared with another source: `other` picks the source text (the
// records are packed: read by field, not through a member pointer),
// `position` the Matrix byte of the comparison.
using SourcePick = const char* (*)(const TVerifiedFieldMap&);
int32_t writeComparison(Context& c, XMLElement* checks, const char* name, SourcePick other, int32_t position) {
  XMLDocument* doc = c.doc;
  XMLElement* node = nullptr;
  xmlAddElement(doc, name, nullptr, checks, &node);
  int32_t status = 0;
  for (uint32_t i = 0; c.lexical->pFieldMaps != nullptr && i < c.lexical->Count; ++i) {
    const TVerifiedFieldMap& e = c.lexical->pFieldMaps[i];
    const char* otherText = other(e);
    if (isSet(e.Field_MRZ) && isSet(otherText)) status = std::max(status, kSuccessful);
    const char* component = mismatchComponent(e.FieldType);
    if (e.Matrix[position] != 4 || component == nullptr) continue;
    XMLElement* mismatch = nullptr;
    xmlAddElement(doc, "dcc:Mismatch", nullptr, node, &mismatch);
    xmlSetAttribute(doc, "component", component, mismatch);
    xmlAddElement(doc, "dcc:MRZ", e.Field_MRZ, mismatch, nullptr);
    xmlAddElement(doc, "dcc:Other", otherText, mismatch, nullptr);
    status = kFailed;
  }
  if (status == 0)
    xmlRemoveChild(doc, checks, node);
  else
    xmlSetAttribute(doc, "result", checkResultText(status), node);
  return status;
}

bool isTwoSidedIdDocument(const Context& c) {
  const ReportHost& host = *c.host;
  if (storeCountType(host, 85) != 2) return false;
  for (uint32_t n = 0; n < 2; ++n) {
    const TResultContainer* p = storeFindByTypeAndIndex(host, 85, n);
    if (p != nullptr && p->buffer != nullptr && readDocumentPosition(p->buffer, p->buf_length).docFormat != 0)
      return false;
  }
  const TMainDocumentInfo* main = nullptr;
  uint32_t mains = 0;
  for (uint32_t n = 0; const TResultContainer* m = storeFindByTypeAndIndex(host, 98, n); ++n)
    if (m->buffer != nullptr) {
      ++mains;
      main = reinterpret_cast<const TMainDocumentInfo*>(m->buffer);
    }
  if (mains != 1 || main->ChildDocumentsList == nullptr) return false;
  for (uint32_t n = 0; n < 2; ++n) {
    const TResultContainer* candidate = storeFindByTypeAndIndex(host, 9, n);
    if (candidate == nullptr || candidate->buffer == nullptr) continue;
    const auto id = static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(candidate->buffer)->ID);
    for (uint32_t k = 0; k < main->ChildCount; ++k)
      if (main->ChildDocumentsList[k].ID == id) return true;
  }
  return false;
}

}  // namespace

void writeCombinedCheck(Context& c, XMLElement* documentCheck, int32_t& pageStatus) {
  if (c.lexical == nullptr) return;
  XMLDocument* doc = c.doc;
  XMLElement* combined = nullptr;
  xmlAddElement(doc, "dcc:CombinedCheck", nullptr, documentCheck, &combined);
  xmlSetAttribute(doc, "xmlns:dcc", ns::kCombinedCheck, combined);
  xmlSetAttribute(doc, "schemaVersion", c.schemaVersion(), combined);
  xmlAddGuidElement(doc, "dcc:TransactionID", combined);
  XMLElement* software = nullptr;
  xmlAddElement(doc, "dcc:CombinedCheckSoftware", nullptr, combined, &software);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", software);
  xmlAddTextElement(doc, "dc:Name", "Orvessa", software);
  if (!c.softwareVersion.empty()) xmlAddTextElement(doc, "dc:Version", c.softwareVersion, software);
  xmlAddTextElement(doc, "dcc:StartTime", c.startTime, combined);
  xmlAddTextElement(doc, "dcc:EndTime", c.endTime, combined);
  XMLElement* checks = nullptr;
  xmlAddElement(doc, "dcc:Checks", nullptr, combined, &checks);

  int32_t dateStatus = 0;
  int32_t decided = kUndetermined;
  for (int32_t position : {0, 2, 1, 3}) {
    int32_t failed = 0;
    decided = verifiedFieldMatrixStatus(c.lexical, 3, position, failed);
    if (decided != kUndetermined) break;
  }
  if (decided != 0 && decided != kUndetermined) {
    XMLElement* expiry = nullptr;
    xmlAddElement(doc, "dcc:DateOfExpiryCheck", nullptr, checks, &expiry);
    xmlSetAttribute(doc, "result", checkResultText(decided), expiry);
    dateStatus = decided;
  }
  const int32_t chipStatus = writeComparison(
      c, checks, "dcc:MRZDG1Check", [](const TVerifiedFieldMap& e) -> const char* { return e.Field_RFID; }, 4);
  const int32_t visualStatus = writeComparison(
      c, checks, isTwoSidedIdDocument(c) ? "dcc:TwoSidedIDDocumentCheck" : "dcc:MRZvsVIZCheck",
      [](const TVerifiedFieldMap& e) -> const char* { return e.Field_Visual; }, 5);
  const int32_t status = std::max({chipStatus, dateStatus, visualStatus});
  xmlSetAttribute(doc, "result", checkResultText(status), checks);
  pageStatus = std::max(pageStatus, status);
}

}  // namespace reports::v4
