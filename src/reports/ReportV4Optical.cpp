// dco:OpticalCheck of the version-4 report: software and reader, the
// identification of the document series, the MRZ check digits, the
// authenticity checks of the page, the specimen defect, the scanned page
// images and the error code.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <json/value.h>

#include "reports/CheckResultWriters.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV4Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/visual_field_records.h"

namespace reports::v4 {

namespace {

// The status can only grow, so the order in which results arrive does not matter. This relies on
// the numeric order of the status codes, with 0 as the lowest here.
void raise(int32_t& status, int32_t by) {
  if (by > status) status = by;
}

// Two sources are used: the result attribute depends on the container of type 9 in the list, while
// the candidate details come from the host's store. The two are judged separately.
void writeSeriesIdentification(Context& c, XMLElement* optical) {
  XMLDocument* doc = c.doc;
  XMLElement* series = nullptr;
  xmlAddElement(doc, "dco:DocumentSeriesIdentification", nullptr, optical, &series);
  void* chosen = nullptr;
  findContainerBuffer(c.list, 9, -1, chosen);
  std::string result;
  if (chosen != nullptr) {
    const char* name = static_cast<const TOneCandidate*>(chosen)->DocumentName;
    // A container alone is not success: a null or empty document name counts as failed.
    result = name != nullptr && name[0] != 0 ? "successful" : "failed";
  } else {
    // Without a container, flag 0x20 separates a failed identification from one that is
    // undetermined.
    result = (c.flags & 0x20u) != 0 ? "failed" : "undetermined";
  }
  xmlSetAttribute(doc, "result", result, series);
  xmlSetAttribute(doc, "runMode", runModeText(kMandatory), series);

  const auto* candidate = static_cast<const TOneCandidate*>(storeFindBuffer(*c.host, 9));
  // With no stored candidate the series element ends here, carrying only its two attributes.
  if (candidate == nullptr) return;
  XMLElement* node = nullptr;
  xmlAddElement(doc, "dco:Candidate", nullptr, series, &node);
  xmlSetAttribute(doc, "detected", "true", node);
  XMLElement* document = nullptr;
  xmlAddElement(doc, "dco:Document", nullptr, node, &document);
  const TZelmIDList* zelm = candidate->ZelmIDList;
  if (zelm != nullptr && zelm->dYear != nullptr) {
    // Reads the leading digits only, so "2017 A" gives 2017. A text without a leading number gives
    // 0, and the attribute is then left out.
    const long year = std::strtol(zelm->dYear, nullptr, 10);
    if (year > 0) xmlSetIntAttribute(doc, "year", static_cast<int32_t>(year), document);
  }
  std::string country;
  if (zelm != nullptr && zelm->ICAOCode[0] != 0) {
    // The code sits in a fixed array that may be filled to its end without a zero byte, so the
    // scan is limited to the array size.
    country.assign(zelm->ICAOCode, strnlen(zelm->ICAOCode, sizeof zelm->ICAOCode));
  } else {
    const char* visual = nullptr;
    const char* mrz = nullptr;
    const uint8_t* matrix = nullptr;
    // The call fills three outputs, but only the visual value is used. If it stays null the
    // country becomes "XXX".
    findVerifiedField(c.lexical, 1, visual, mrz, matrix);
    country = visual != nullptr ? visual : "XXX";
  }
  // Applies to both sources of the country. Fillers are removed before the cut to three
  // characters, so "D<<" gives "D".
  country = removeCharText(country, '<');
  if (country.size() > 3) country.resize(3);
  xmlSetAttribute(doc, "country", country, document);
  void* textBuffer = nullptr;
  findContainerBuffer(c.list, 3, 17, textBuffer);
  std::string docType;
  // "XX" stands in when the document type cannot be read, so the attribute is always present.
  if (!textFieldValue(static_cast<const TDocVisualExtendedInfo*>(textBuffer), 0, docType)) docType = "XX";
  if (docType.size() > 2) docType.resize(2);
  xmlSetAttribute(doc, "docType", docType, document);
  const auto id = static_cast<uint32_t>(candidate->ID);
  xmlSetAttribute(doc, "generation", std::to_string(documentGeneration(id)), document);
  char uuid[64];
  // The identifier fills the last eight hex digits and all the rest is zero: 0x12345678 gives
  // 00000000-0000-0000-0000-000012345678. That is 36 characters plus the terminator, well within
  // the buffer.
  std::snprintf(uuid, sizeof uuid, "%.8X-%.4X-%.4X-%.4X-%.4X%.8X", 0u, 0u, 0u, 0u, 0u, id);
  xmlSetAttribute(doc, "uuid", uuid, document);

  XMLElement* identified = nullptr;
  xmlAddElement(doc, "dco:IdentifiedBy", nullptr, node, &identified);
  // A document type set by hand excludes the automatic ways below, so the function returns after
  // this one element. Both the type and the custom mode must be set.
  if (!c.host->currentDocumentType().empty() && c.host->customDocTypeMode()) {
    xmlAddElement(doc, "dco:ManualIdentification", nullptr, identified, nullptr);
    return;
  }
  if (storeHasType(*c.host, 3)) xmlAddElement(doc, "dco:MRZBasedIdentification", nullptr, identified, nullptr);
  // The last item is always added, which is why the optional ones bring their own comma. With only
  // type 85 stored the text is "document bounds result, pattern analysis".
  std::string assistance;
  if (storeHasType(*c.host, 85)) assistance += "document bounds result, ";
  if (storeHasType(*c.host, 97)) assistance += "face detection, ";
  assistance += "pattern analysis";
  xmlAddTextElement(doc, "dco:OtherAssistance", assistance, identified);
}

// True if the type is listed in the evaluation settings, whose checks then run in evaluation mode
// instead of mandatory mode. The shape of the JSON is tested step by step; a missing or
// differently shaped list means false.
bool evaluationType(int32_t type) {
  const Json::Value& checks = currentEvaluationChecks();
  if (!checks.isObject() || !checks.isMember("types") || !checks["types"].isArray()) return false;
  // The type goes through uint32_t before it is widened, so a type with the top bit set compares
  // as a positive number, 2147483648 rather than -2147483648.
  for (const Json::Value& t : checks["types"])
    if (t.isIntegral() && t.asInt64() == static_cast<int64_t>(static_cast<uint32_t>(type))) return true;
  return false;
}

// The first pass: the writer of each check type. Two types carry other
// element records in this system than the table of writers assumes (the
// letter screen holds image elements, the encrypted photo security-text
// elements); they are written by the writer of the records they hold.
void writeCheck(Context& c, const TAuthenticityCheckResult* check, XMLElement* parent, int32_t runMode,
                int32_t& status) {
  XMLDocument* doc = c.doc;
  const int32_t m = c.minor;
  // The whole value is compared, not single bits: a type of 3 would reach the default case
  // although 1 and 2 both have their own. The writers receive status by reference, so one variable
  // gathers the results of the whole pass.
  switch (static_cast<uint32_t>(check->Type)) {
    case 1: writeSecurityFeatureCheckGroup(check, doc, parent, "uv-cropped", m, runMode, status); break;
    case 2: writeSecurityFeatureCheckGroup(check, doc, parent, "ir-cropped", m, runMode, status); break;
    case 4: writeIdentCheckGroup(check, doc, parent, true, runMode, 2, m, status); break;
    case 8: writeSecurityFeatureCheckGroup(check, doc, parent, "vi-cropped", m, runMode, status); break;
    case 16: writeFibresCheckGroup(check, doc, parent, "uv-cropped", m, runMode, status); break;
    case 32: writeIdentCheckGroup(check, doc, parent, true, runMode, 3, m, status); break;
    case 64: writeSecurityTextCheckGroup(check, doc, parent, "uv-cropped", m, runMode, status); break;
    case 128: writePhotoIdentCheckGroup(check, doc, parent, "vi-cropped", m, runMode, status); break;
    case 256: writePhotoIdentCheckGroup(check, doc, parent, "ir-cropped", m, runMode, status); break;
    case 1024: writeIdentCheckGroup(check, doc, parent, true, runMode, 1, m, status); break;
    case 2048: writeIdentCheckGroup(check, doc, parent, true, runMode, 3, m, status); break;
    case 4096:
    case 8192:
    case 0x10000: writeSecurityFeatureCheckGroup(check, doc, parent, "vi-cropped", m, runMode, status); break;
    case 0x40000: writeIdentCheckGroup(check, doc, parent, true, runMode, 1, m, status); break;
    // Differs from the case above only in the boolean, which is also false for this type in
    // writeComposites. Keep the two switches in step.
    case 0x8000: writeIdentCheckGroup(check, doc, parent, false, runMode, 1, m, status); break;
    case 0x80000: writeIdentCheckGroup(check, doc, parent, true, runMode, 3, m, status); break;
    case 0x1000000: writeSecurityTextCheckGroup(check, doc, parent, "vi-cropped", m, runMode, status); break;
    // Types without a group writer still get a single result, so no check is silently dropped from
    // this pass.
    default: writeSingleCheckResult(check, doc, parent, m, runMode, status); break;
  }
}

// The second pass below minor version 3: the composite results.
void writeComposites(Context& c, const TAuthenticityCheckResult* check, XMLElement* parent, int32_t runMode,
                     int32_t& status) {
  XMLDocument* doc = c.doc;
  // Only the types listed here have a composite; others add nothing in this pass. The same status
  // is handed on from the first pass.
  switch (static_cast<uint32_t>(check->Type)) {
    case 1:
      writeSecurityFeatureCompositeResult(doc, check, parent, false, runMode, status);
      // The first argument is true when the check does not run in mandatory mode. The feature and
      // fibre composites are followed by this call, while the ident composites get status only
      // through their writer.
      raiseOverallResult(runMode != kMandatory, check->Result, status);
      break;
    case 8:
    case 4096:
    case 8192:
    case 0x10000:
      writeSecurityFeatureCompositeResult(doc, check, parent, true, runMode, status);
      raiseOverallResult(runMode != kMandatory, check->Result, status);
      break;
    case 16:
      writeFibresCompositeResult(doc, check, parent, runMode, status);
      raiseOverallResult(runMode != kMandatory, check->Result, status);
      break;
    case 4:
    case 32:
    case 1024:
    case 2048:
    case 0x40000:
    case 0x80000: writeIdentCompositeResult(doc, check, parent, true, runMode, status); break;
    case 0x8000: writeIdentCompositeResult(doc, check, parent, false, runMode, status); break;
    default: break;
  }
}

// The result attributes of the enclosing elements are set after their children have been worked
// out, because they sum them up. The page status is raised only at the very end.
void writeChecks(Context& c, XMLElement* optical, int32_t& pageStatus) {
  XMLDocument* doc = c.doc;
  XMLElement* checks = nullptr;
  xmlAddElement(doc, "dco:Checks", nullptr, optical, &checks);

  struct Digit {
    const char* name;
    uint32_t type;
    // The order of the table is the order of the elements in the report. A status of 0 means that
    // no result was found for the digit.
    int32_t status;
  } digits[] = {{"dco:MRZCheckDigitComposite", 84, 0},
                {"dco:MRZCheckDigitDocumentNumber", 80, 0},
                {"dco:MRZCheckDigitDateOfExpiry", 82, 0},
                {"dco:MRZCheckDigitDateOfBirth", 81, 0},
                {"dco:MRZCheckDigitOptionalData", 195, 0}};
  int32_t consistency = 0;
  if (c.lexical != nullptr) {
    bool anyFailed = false, anySet = false;
    for (Digit& d : digits) {
      // Required by the call but not used afterwards; only the returned status counts here.
      int32_t failed = 0;
      d.status = verifiedFieldMatrixStatus(c.lexical, d.type, 0, failed);
      anyFailed = anyFailed || d.status == kFailed;
      anySet = anySet || d.status != 0;
    }
    // One failed digit outweighs any number of successful ones. If every status is 0, or there is
    // no lexical result, the consistency stays 0.
    consistency = anyFailed ? kFailed : anySet ? kSuccessful : 0;
  }
  // Starts from the consistency and may be raised by the infrared readability below. It is kept
  // apart because the consistency element must show the check digits alone.
  int32_t compliance = consistency;

  const auto* auth = static_cast<const TAuthenticityCheckList*>(storeFindBuffer(*c.host, 20));
  XMLElement* consistencyCheck = nullptr;
  XMLElement* complianceCheck = nullptr;
  // Below minor version 3 the consistency check hangs directly under dco:Checks. From 3 on it is
  // nested in the compliance check, so consistencyCheck is set either way.
  if (c.minorBelow3()) {
    xmlAddElement(doc, "dco:MRZConsistencyCheck", nullptr, checks, &consistencyCheck);
  } else {
    xmlAddElement(doc, "dco:MRZComplianceCheck", nullptr, checks, &complianceCheck);
    xmlAddElement(doc, "dco:MRZConsistencyCheck", nullptr, complianceCheck, &consistencyCheck);
    for (int32_t i = 0; auth != nullptr && auth->List != nullptr && i < auth->Count; ++i) {
      const TAuthenticityCheckResult* check = auth->List[i];
      // Only the results 0 and 1 are reported, as failed and successful. Any other value leaves no
      // readability element and does not touch the compliance.
      if (check == nullptr || check->Type != 2 || (check->Result != 0 && check->Result != 1)) continue;
      const int32_t status = check->Result == 0 ? kFailed : kSuccessful;
      raise(compliance, status);
      XMLElement* readability = nullptr;
      xmlAddElement(doc, "dco:MRZIRReadabilityCheck", nullptr, complianceCheck, &readability);
      xmlSetAttribute(doc, "result", checkResultText(status), readability);
      xmlSetAttribute(doc, "runMode", runModeText(kMandatory), readability);
    }
  }
  xmlSetAttribute(doc, "result", checkResultText(consistency), consistencyCheck);
  xmlSetAttribute(doc, "runMode", runModeText(kMandatory), consistencyCheck);
  // The pointer is set only in the newer layout, so this test stands for the version test.
  if (complianceCheck != nullptr) {
    xmlSetAttribute(doc, "result", checkResultText(compliance), complianceCheck);
    xmlSetAttribute(doc, "runMode", runModeText(kMandatory), complianceCheck);
  }
  // All five digits are listed, even those with status 0, so the set of elements does not depend
  // on the document.
  for (const Digit& d : digits) {
    XMLElement* e = nullptr;
    xmlAddElement(doc, d.name, nullptr, consistencyCheck, &e);
    xmlSetAttribute(doc, "result", checkResultText(d.status), e);
  }

  int32_t verification = 0;
  // Without an authenticity list the whole section is left out and verification stays 0. A list
  // object with a null array still gives the section, without children.
  if (auth != nullptr) {
    XMLElement* sv = nullptr;
    xmlAddElement(doc, "dco:SpectrallySelectiveVerification", nullptr, checks, &sv);
    for (int32_t i = 0; auth->List != nullptr && i < auth->Count; ++i)
      if (const TAuthenticityCheckResult* check = auth->List[i])
        writeCheck(c, check, sv, evaluationType(check->Type) ? kEvaluation : kMandatory, verification);
    // The composites run as a separate loop, so they follow all the single checks in the section
    // instead of being mixed with them.
    if (c.minorBelow3())
      for (int32_t i = 0; auth->List != nullptr && i < auth->Count; ++i)
        if (const TAuthenticityCheckResult* check = auth->List[i])
          writeComposites(c, check, sv, evaluationType(check->Type) ? kEvaluation : kMandatory, verification);
    // Can be set only now, since both passes may have changed the verification status.
    xmlSetAttribute(doc, "result", checkResultText(verification), sv);
    xmlSetAttribute(doc, "runMode", runModeText(kMandatory), sv);
  }

  // The compliance is not part of this maximum. The checks of type 2 behind it are passed to
  // writeCheck together with verification, like all other entries.
  const int32_t opticalStatus = std::max(consistency, verification);
  // A matrix value of 2 in any one of the fields 8, 9 or 2 is enough, and more than one still
  // gives a single defect. The defect does not change the status.
  if (c.lexical != nullptr && (verifiedFieldMatrixValue(c.lexical, 8) == 2 || verifiedFieldMatrixValue(c.lexical, 9) == 2 ||
                               verifiedFieldMatrixValue(c.lexical, 2) == 2)) {
    XMLElement* defects = nullptr;
    XMLElement* defect = nullptr;
    xmlAddElement(doc, "dco:Defects", nullptr, checks, &defects);
    xmlAddElement(doc, "dco:Defect", nullptr, defects, &defect);
    xmlSetAttribute(doc, "type", defectTypeText(), defect);
  }
  xmlSetAttribute(doc, "result", checkResultText(opticalStatus), checks);
  // Raised rather than assigned, so a higher status the caller already holds is kept.
  raise(pageStatus, opticalStatus);
}

void writeScannedImages(Context& c, XMLElement* optical) {
  // This lookup only tells whether any container of type 2 exists; its buffer is not read. It
  // prevents an empty dco:ScannedImages element.
  void* any = nullptr;
  findContainerBuffer(c.list, 2, -1, any);
  if (any == nullptr) return;
  XMLElement* images = nullptr;
  xmlAddElement(c.doc, "dco:ScannedImages", nullptr, optical, &images);
  const std::string format = imageFormatName();
  // Each row is one call with its own list of light values. Combined values stand before their
  // single bits, as 6 before 2 and 4, 24 before 8 and 16, and 3072 before 1024 and 2048. The label
  // "other" is repeated because its rows are separate calls.
  const struct {
    const char* label;
    std::vector<uint32_t> lights;
  } groups[] = {{"vi", {6, 0x800000, 2, 4}}, {"ir", {24, 0x1000000, 64, 8, 16}}, {"uv", {128}},
                {"other", {1}},             {"other", {256}},                   {"other", {3072, 512, 1024, 2048}}};
  for (const auto& g : groups) writeScannedImageOfLights(c.doc, images, c.list, g.lights, format, g.label);
}

void writeErrorCode(Context& c, XMLElement* optical) {
  const TResultContainer* position = storeFindByType(*c.host, 85);
  int32_t code = 0;
  // The null tests come first so that the position is read only from an existing buffer. Code 1
  // has priority: a missing MRZ result, code 7, is looked at only when the position is present and
  // its format is not 3.
  if (position == nullptr || position->buffer == nullptr ||
      readDocumentPosition(position->buffer, position->buf_length).docFormat == 3)
    code = 1;
  else if (!storeHasType(*c.host, 3))
    code = 7;
  // Code 0 means nothing to report, and then no element is written.
  if (code != 0) xmlAddIntElement(c.doc, "dco:ErrorCode", code, optical, nullptr);
}

}  // namespace

// Writes the parts in the order in which they appear in the report. Of the four helpers at the end
// only writeChecks receives pageStatus; a failed series identification or an error code does not
// raise it.
void writeOpticalCheck(Context& c, XMLElement* documentCheck, int32_t& pageStatus) {
  XMLDocument* doc = c.doc;
  XMLElement* optical = nullptr;
  xmlAddElement(doc, "dco:OpticalCheck", nullptr, documentCheck, &optical);
  // The prefix must be declared on this element, because its own name and those of its children
  // use it.
  xmlSetAttribute(doc, "xmlns:dco", ns::kOpticalCheck, optical);
  xmlSetAttribute(doc, "schemaVersion", c.schemaVersion(), optical);
  xmlAddGuidElement(doc, "dco:TransactionID", optical);
  XMLElement* software = nullptr;
  xmlAddElement(doc, "dco:OpticalCheckSoftware", nullptr, optical, &software);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", software);
  xmlAddTextElement(doc, "dc:Name", "Orvessa", software);
  // Empty software and database versions are left out, whereas the reader fields below are written
  // even if they are empty.
  if (!c.softwareVersion.empty()) xmlAddTextElement(doc, "dc:Version", c.softwareVersion, software);
  if (!c.databaseVersion.empty()) xmlAddTextElement(doc, "dc:DatabaseVersion", c.databaseVersion, software);
  XMLElement* reader = nullptr;
  xmlAddElement(doc, "dco:OpticalCheckReader", nullptr, optical, &reader);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin", reader);
  xmlAddTextElement(doc, "dc:Name", "Marlune", reader);
  xmlAddTextElement(doc, "dc:Version", c.reader.modelName, reader);
  xmlAddTextElement(doc, "dc:DeviceID", c.deviceId, reader);
  xmlAddTextElement(doc, "dco:StartTime", c.startTime, optical);
  xmlAddTextElement(doc, "dco:EndTime", c.endTime, optical);
  xmlAddTextElement(doc, "dco:OpticalCheckDuration", c.opticalDuration, optical);
  writeSeriesIdentification(c, optical);
  writeChecks(c, optical, pageStatus);
  writeScannedImages(c, optical);
  writeErrorCode(c, optical);
}

}  // namespace reports::v4
