// dco:OpticalCheckInformation of the version-2 report: who checked and
// when, the eight optical checks with their fixed run modes, and their
// details: ultraviolet elements, MRZ against visual zone, image patterns
// and the scanned page images.
#include <cstdio>
#include <ctime>

#include "common/log/function_scope.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV2Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/verified_field_records.h"

namespace reports::v2 {

namespace {

void setResult(Context& c, XMLElement* node, const std::string& result, int32_t runMode) {
  setAttribute(c, "overallResult", result, node);
  setAttribute(c, "runMode", runModeText(runMode), node);
}

void writeSoftwareAndReader(Context& c, XMLElement* basic) {
  XMLElement* software = addElement(c, "dco:OpticalCheckSoftware", basic);
  addText(c, "dc:Vendor", "Tavrin", software);
  addText(c, "dc:Name", "Orvessa", software);
  if (!c.softwareVersion.empty()) addText(c, "dc:Version", c.softwareVersion, software);
  XMLElement* reader = addElement(c, "dco:OpticalCheckReader", basic);
  addText(c, "dc:Vendor", "Tavrin", reader);
  addText(c, "dc:Name", "Marlune", reader);
  addText(c, "dc:Version", c.reader.modelName, reader);
}

void writeMrzConsistency(Context& c, XMLElement* results) {
  const struct {
    const char* name;
    uint32_t type;
  } digits[] = {{"dco:MRZCheckDigitComposite", 84},
                {"dco:MRZCheckDigitDocumentNumber", 80},
                {"dco:MRZCheckDigitDateOfExpiry", 82},
                {"dco:MRZCheckDigitDateOfBirth", 81},
                {"dco:MRZCheckDigitOptionalData", 195}};
  XMLElement* node = addElement(c, "dco:MRZConsistencyCheck", results);
  bool failed = false;
  bool allUndetermined = true;
  for (const auto& d : digits) {
    int32_t digitFailed = 0;
    const std::string status = verifiedFieldStatusText(c.lexical, d.type, digitFailed);
    failed = failed || status == "failed";
    allUndetermined = allUndetermined && status == "undetermined";
    addText(c, d.name, status, node);
  }
  if (failed) c.sectionError = 1;
  setResult(c, node, failed ? "failed" : allUndetermined ? "undetermined" : "successful", kMandatory);
}

// The whole days from now to 00:00 local standard time of the ISO date.
int64_t daysUntil(const std::string& iso) {
  int year = 0, month = 0, day = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &year, &month, &day) != 3) throw std::invalid_argument("not a date");
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_isdst = 0;
  const time_t expiry = std::mktime(&t);
  if (expiry == static_cast<time_t>(-1)) throw std::out_of_range("the date has no local time");
  return static_cast<int64_t>(expiry - std::time(nullptr)) / 86400;
}

void writeDateOfExpiry(Context& c, XMLElement* results) {
  std::string result = "undetermined";
  bool counted = false;
  int64_t days = 0;
  const char* visual = nullptr;
  const char* mrz = nullptr;
  const uint8_t* matrix = nullptr;
  findVerifiedField(c.lexical, 3, visual, mrz, matrix);
  if (mrz != nullptr && mrz[0] != 0) {
    try {
      // The lexical analysis names the layout of its dates; the user's
      // short date pattern is the second choice, since on its own it reads
      // no date on a system whose pattern differs from the document's.
      std::string iso;
      if (c.lexical->pDateFormat != nullptr) iso = reformatToIsoDate(mrz, c.lexical->pDateFormat);
      if (iso.empty() && !c.datePattern.empty()) iso = reformatToIsoDate(mrz, c.datePattern);
      if (iso.empty()) {
        result = "failed";
        counted = true;
      } else {
        days = daysUntil(iso);
        counted = true;
        result = days < 1 ? "failed" : "successful";
        if (days < 1) c.sectionError = 1;
      }
    } catch (const std::exception& e) {
      common::log::function_scope scope("writeOpticalChecks");
      scope.log(common::log::level::Warning, "the date of expiry could not be read: {}", e.what());
      result = "undetermined";
      counted = false;
    }
  }
  XMLElement* node = addElement(c, "dco:DateOfExpiryCheck", results);
  setResult(c, node, result, kMandatory);
  if (counted) addText(c, "dco:daysStillValid", std::to_string(days), node);
}

void writeDocumentSeries(Context& c, XMLElement* results) {
  void* buffer = nullptr;
  findContainerBuffer(c.list, 9, -1, buffer);
  std::string result;
  if (const auto* candidate = static_cast<const TOneCandidate*>(buffer)) {
    const char* name = candidate->DocumentName;
    result = name != nullptr && name[0] != 0 ? "successful" : "failed";
  } else {
    result = (c.flags & 0x20u) != 0 ? "failed" : "undetermined";
  }
  if (result == "failed") c.sectionError = 1;
  setResult(c, addElement(c, "dco:DocumentSeriesIdentification", results), result, kMandatory);
}

void writeAuthenticity(Context& c, XMLElement* results, const char* name, int32_t checkType, bool orNotPerformed,
                       int32_t runMode) {
  int32_t failed = 0;
  const std::string status = orNotPerformed ? authenticityStatusOrNotPerformed(c.list, checkType, failed)
                                            : authenticityStatus(c.list, checkType, failed);
  if (failed != 0) c.sectionError = 1;
  setResult(c, addElement(c, name, results), status, runMode);
}

bool isSet(const char* text) { return text != nullptr && text[0] != 0; }

std::string mrzVersusVisual(Context& c) {
  if (c.lexical == nullptr || c.lexical->pFieldMaps == nullptr) return "not_performed";
  bool different = false;
  bool compared = false;
  for (uint32_t i = 0; i < c.lexical->Count; ++i) {
    const TVerifiedFieldMap& e = c.lexical->pFieldMaps[i];
    if (!isSet(e.Field_MRZ) || !isSet(e.Field_Visual)) continue;
    const uint8_t value = e.Matrix[5];
    different = different || value == 4;
    compared = compared || value != 0;
  }
  if (different) {
    c.sectionError = 1;
    return "failed";
  }
  return compared ? "successful" : "not_performed";
}

const TAuthenticityCheckList* authenticityChecks(const Context& c) {
  void* buffer = nullptr;
  findContainerBuffer(c.list, 20, -1, buffer);
  return static_cast<const TAuthenticityCheckList*>(buffer);
}

void setRectAttributes(Context& c, const TRect& r, XMLElement* element) {
  check(xmlSetIntAttribute(c.doc, "y2", r.bottom, element));
  check(xmlSetIntAttribute(c.doc, "x2", r.right, element));
  check(xmlSetIntAttribute(c.doc, "y1", r.top, element));
  check(xmlSetIntAttribute(c.doc, "x1", r.left, element));
}

void writeUltravioletElements(Context& c, XMLElement* extended) {
  std::vector<void*> elements;
  authenticityElementsOfType(authenticityChecks(c), 1, elements);
  if (elements.empty()) return;
  XMLElement* checks = addElement(c, "dco:UVBrightnessChecks", extended);
  for (void* item : elements) {
    if (item == nullptr) continue;
    const auto* e = static_cast<const TAuthenticityElement*>(item);
    std::string result;
    elementResultText(e->ElementResult, e->ElementDiagnose, result);
    XMLElement* node = addElement(c, "dco:UVBrightnessCheck", checks);
    setRectAttributes(c, e->ElementRect, node);
    setAttribute(c, "value", result == "failed" ? "0" : "100", node);
    setAttribute(c, "result", result, node);
    if (result == "failed") c.sectionError = 1;
  }
}

// The list element is opened by the first compared field that has a tag, so
// a leading untagged field neither hides the later ones nor leaves them
// without a parent.
void writeMrzVersusVisualDetails(Context& c, XMLElement* extended) {
  XMLElement* checks = nullptr;
  for (uint32_t i = 0; c.lexical->pFieldMaps != nullptr && i < c.lexical->Count; ++i) {
    const TVerifiedFieldMap& e = c.lexical->pFieldMaps[i];
    const uint8_t value = e.Matrix[5];
    if (value != 3 && value != 4) continue;
    const std::string tag = fieldTypeTag(static_cast<int32_t>(e.FieldType));
    if (tag.empty()) continue;
    if (checks == nullptr) checks = addElement(c, "dco:MRZvsVIZChecks", extended);
    XMLElement* node = addElement(c, "dco:MRZvsVIZCheck", checks);
    setAttribute(c, "result", value == 3 ? "successful" : "failed", node);
    setAttribute(c, "id", tag, node);
    addText(c, "dco:MRZValue", e.Field_MRZ != nullptr ? e.Field_MRZ : "", node);
    addText(c, "dco:VIZValue", e.Field_Visual != nullptr ? e.Field_Visual : "", node);
    if (value == 4) c.sectionError = 1;
  }
}

void writePatternElements(Context& c, XMLElement* extended) {
  std::vector<void*> elements;
  authenticityElementsOfType(authenticityChecks(c), 4, elements);
  if (elements.empty()) return;
  XMLElement* checks = addElement(c, "dco:PatternChecks", extended);
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == nullptr) continue;
    try {
      const auto* e = static_cast<const TAuthenticityImageElement*>(elements[i]);
      std::string result;
      elementResultText(e->ElementResult, e->ElementDiagnose, result);
      XMLElement* node = addElement(c, "dco:PatternCheck", checks);
      setRectAttributes(c, e->Area, node);
      check(xmlSetIntAttribute(c.doc, "value", static_cast<int32_t>(e->PercentValue), node));
      setAttribute(c, "result", result, node);
      check(xmlSetIntAttribute(c.doc, "id", static_cast<int32_t>(i + 1), node));
      if (result == "failed") c.sectionError = 1;
      const TRawImageContainer scanned = e->Image;
      const TRawImageContainer reference = e->EtalonImage;
      check(xmlAddImageElement(c.doc, &scanned, "dco:ScannedArea", node));
      check(xmlAddImageElement(c.doc, &reference, "dco:ReferenceArea", node));
    } catch (const WriterStop&) {
      throw;
    } catch (const std::exception& e) {
      common::log::function_scope scope("writeOpticalChecks");
      scope.log(common::log::level::Warning, "a pattern element was left out: {}", e.what());
    }
  }
}

void writeScannedImages(Context& c, XMLElement* extended) {
  void* any = nullptr;
  findContainerBuffer(c.list, 2, -1, any);
  if (any == nullptr) return;
  XMLElement* images = addElement(c, "dco:ScannedImages", extended);
  const struct {
    const char* type;
    std::vector<uint32_t> lights;
  } rows[] = {{"viz", {6, 2, 4, 0x800000}}, {"ir", {24, 0x1000000, 64, 8, 16}}, {"uv", {128}},
              {"other", {1}},              {"other", {256}},                   {"other", {3072, 512, 1024, 2048}}};
  for (const auto& row : rows)
    for (uint32_t light : row.lights) {
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      findFileImage(c.list, light, 0, bytes, length);
      if (bytes == nullptr || length == 0) continue;
      writeScannedImageData(c.doc, images, bytes, length, row.type);
      break;
    }
}

}  // namespace

void writeOpticalChecks(Context& c, XMLElement* documentCheck) {
  c.sectionError = 0;
  XMLElement* optical = addElement(c, "dco:OpticalCheckInformation", documentCheck);
  setAttribute(c, "schemaVersion", "1", optical);
  setAttribute(c, "xmlns:dco", ns::kOpticalCheckV2, optical);

  XMLElement* basic = addElement(c, "dco:BasicOpticalCheckInformation", optical);
  addText(c, "dco:TransactionID", c.transactionId, basic);
  writeSoftwareAndReader(c, basic);
  addText(c, "dco:StartTime", ticksToIsoTime(c.start), basic);
  addText(c, "dco:EndTime", ticksToIsoTime(c.end), basic);
  char duration[64];
  std::snprintf(duration, sizeof duration, "%.3lf", static_cast<double>(c.end - c.start) / 10000000.0);
  addText(c, "dco:OpticalCheckDuration", duration, basic);

  XMLElement* results = addElement(c, "dco:CheckResults", basic);
  writeMrzConsistency(c, results);
  writeDateOfExpiry(c, results);
  writeDocumentSeries(c, results);
  writeAuthenticity(c, results, "dco:MRZIRReadabilityCheck", 2, false, kMandatory);
  writeAuthenticity(c, results, "dco:VIZIRReadabilityCheck", 32, true, kOptional);
  writeAuthenticity(c, results, "dco:UVBrightnessCheck", 1, false, kMandatory);
  const std::string versus = mrzVersusVisual(c);
  setResult(c, addElement(c, "dco:MRZvsVIZCheck", results), versus, kOptional);
  writeAuthenticity(c, results, "dco:PatternChecks", 4, true, kOptional);
  const bool failed = c.sectionError != 0;
  c.closeSection("dco:ErrorCode", basic);
  setAttribute(c, "overallResult", failed ? "failed" : "successful", results);

  XMLElement* extended = addElement(c, "dco:ExtendedOpticalCheckInformation", optical);
  writeUltravioletElements(c, extended);
  if (versus != "not_performed") writeMrzVersusVisualDetails(c, extended);
  writePatternElements(c, extended);
  writeScannedImages(c, extended);
  c.closeSection("dco:ErrorCode", extended);
}

}  // namespace reports::v2
