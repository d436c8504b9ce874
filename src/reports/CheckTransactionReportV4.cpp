/*
 * Builds the version 4 report: a header for the transaction, then one document check for each page
 * of the host's store. Values shared by all pages are gathered once in the Context before the tree
 * is started. The page loop moves the host's current page along, since the store lookups depend on
 * it, and a guard puts the old index back. A page's overall result is settled only when the next
 * page begins or, for the last page, after the seal and combined checks.
 */
#include "reports/CheckTransactionReportV4.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "common/log/function_scope.h"
#include "common/system/SystemInfo.h"
#include "reports/CheckResultWriters.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV4Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/chip_data_records.h"
#include "results/text_values.h"

namespace reports {

namespace v4 {

// A minor version of 2 gives "1", and 3 gives "2".
const char* Context::schemaVersion() const { return minorBelow3() ? "1" : "2"; }
bool Context::minorBelow3() const { return isMinorBelow3(minor); }

}  // namespace v4

namespace {

// Puts the host's page index back however the call ends.
class PageRestore {
 public:
  // Reads the index at construction, so the guard must be created before the first setCurrentPage
  // of the call.
  explicit PageRestore(ReportHost& host) : host_(host), saved_(host.currentPage()) {}
  ~PageRestore() {
    try {
      // A destructor may run while another exception unwinds, and one that leaves it would end the
      // program, so a failure to restore is swallowed.
      host_.setCurrentPage(saved_);
    } catch (...) {
    }
  }
  PageRestore(const PageRestore&) = delete;
  PageRestore& operator=(const PageRestore&) = delete;

 private:
  ReportHost& host_;
  int32_t saved_;
};

std::string databaseVersionText(uint32_t version) {
  if (version == 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(version >> 24), static_cast<int>((version >> 16) & 0xFF),
                static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
  return text;
}

// The serial number is printed as eight hexadecimal digits, padded with zeros: 0x1A2B without a
// camera label gives "00001A2B_NULL". A label too long for the buffer is cut by snprintf.
std::string deviceIdText(const ReaderIdentity& reader) {
  char text[300];
  std::snprintf(text, sizeof text, "%.8X_%s", reader.serialNumber,
                reader.hasCameraLabel ? reader.cameraLabel.c_str() : "NULL");
  return text;
}

// Needs the Context's host, list and reader to be set already. The lexical pointer is null when
// its container is absent, and the chip pointer is changed only when a session record is found.
void prepare(v4::Context& c) {
  const int64_t start = c.host->startTime();
  const int64_t end = c.host->endTime();
  c.startTime = ticksToIsoTime(start);
  c.endTime = ticksToIsoTime(end);
  char duration[64];
  // Ticks are 100 ns, so dividing by 10000000 gives seconds: a difference of 25000000 prints as
  // "2.500000".
  std::snprintf(duration, sizeof duration, "%f", static_cast<double>(static_cast<float>(end - start) / 10000000.0f));
  c.opticalDuration = duration;
  c.databaseVersion = databaseVersionText(c.host->databaseVersion());
  c.deviceId = deviceIdText(c.reader);
  c.softwareVersion = c.host->versionText();
  c.datePattern = localeShortDateFormat();

  void* lexical = nullptr;
  findContainerBuffer(c.list, 15, -1, lexical);
  c.lexical = static_cast<const TListVerifiedFields*>(lexical);
  void* chip = nullptr;
  findContainerBuffer(c.list, 104, -1, chip);
  findChipSessionRecord(static_cast<const TDocBinaryInfo*>(chip), c.chip);
}

// Fills the part that precedes the pages and hands back the still empty ct:DocumentChecks, under
// which the page loop hangs its document checks.
void writeHeader(v4::Context& c, XMLElement* root, XMLElement*& documentChecks) {
  XMLDocument* doc = c.doc;
  uint8_t id[16];
  c.host->transactionId(id);
  xmlAddTextElement(doc, "ct:TransactionID", guidToString(id), root);
  xmlAddTextElement(doc, "ct:Host", GetComputerNameUtf8(), root);
  std::string today;
  currentLocalDate(today);
  xmlAddTextElement(doc, "ct:Date", today, root);
  xmlAddTextElement(doc, "ct:StartTime", c.startTime, root);
  xmlAddTextElement(doc, "ct:EndTime", c.endTime, root);
  XMLElement* system = nullptr;
  xmlAddElement(doc, "ct:SystemInformation", nullptr, root, &system);
  xmlAddTextElement(doc, "ct:Vendor", "Tavrin Ltd.", system);
  xmlAddTextElement(doc, "ct:Name", "Orvessa", system);
  if (!c.softwareVersion.empty()) xmlAddTextElement(doc, "ct:Version", c.softwareVersion, system);
  // A result code of 0 writes no element, so its absence stands for no error code.
  const int32_t code = c.host->resultCode();
  if (code != 0) xmlAddIntElement(doc, "ct:ErrorCode", code, root, nullptr);
  XMLElement* checks = nullptr;
  xmlAddElement(doc, "ct:Checks", nullptr, root, &checks);
  xmlAddElement(doc, "ct:DocumentChecks", nullptr, checks, &documentChecks);
}

// One dc:DocumentCheck up to its optical and electronic checks; `dcCheck`
// receives the page's dc:Check (null below minor version 3).
XMLElement* writeDocumentCheck(v4::Context& c, XMLElement* documentChecks, XMLElement*& dcCheck,
                               int32_t& pageStatus) {
  XMLDocument* doc = c.doc;
  XMLElement* check = nullptr;
  xmlAddElement(doc, "dc:DocumentCheck", nullptr, documentChecks, &check);
  xmlSetAttribute(doc, "xmlns:dc", ns::kDocumentCheck, check);
  xmlSetAttribute(doc, "schemaVersion", c.schemaVersion(), check);
  xmlAddGuidElement(doc, "dc:TransactionID", check);
  XMLElement* software = nullptr;
  xmlAddElement(doc, "dc:DocumentCheckSoftware", nullptr, check, &software);
  xmlAddTextElement(doc, "dc:Vendor", "Tavrin Ltd.", software);
  xmlAddTextElement(doc, "dc:Name", "Orvessa", software);
  if (!c.softwareVersion.empty()) xmlAddTextElement(doc, "dc:Version", c.softwareVersion, software);
  if (!c.databaseVersion.empty()) xmlAddTextElement(doc, "dc:DatabaseVersion", c.databaseVersion, software);
  xmlAddTextElement(doc, "dc:DeviceID", c.deviceId, software);
  xmlAddTextElement(doc, "dc:StartTime", c.startTime, check);
  xmlAddTextElement(doc, "dc:EndTime", c.endTime, check);
  v4::writeDocument(c, check);
  // Cleared for each page, so that below minor version 3 the caller gets null and not the element
  // of an earlier page.
  dcCheck = nullptr;
  // Created before the optical check to take its place ahead of it, although the result it
  // receives is known only later.
  if (!c.minorBelow3()) xmlAddElement(doc, "dc:Check", nullptr, check, &dcCheck);
  v4::writeOpticalCheck(c, check, pageStatus);
  if (c.chip != nullptr) v4::writeElectronicCheck(c, check);
  return check;
}

}  // namespace

bool writeCheckTransactionReportV4(ReportHost& host, const TResultContainerPointersList* list, char** out,
                                   uint32_t flags, int32_t minor) {
  common::log::function_scope scope("writeCheckTransactionReportV4");
  // This platform has no component object model to bracket the call with;
  // the transaction identifiers come from the platform's GUID generator.
  if (out == nullptr) return false;
  *out = nullptr;
  v4::Context c;
  if (!host.reader(c.reader)) {
    scope.log(common::log::level::Warning, "no reader is connected: no report");
    return false;
  }
  // Declared before the page is first moved, so the early return above has nothing to restore and
  // every later exit does.
  PageRestore restore(host);
  ScopedReportHost current(&host);
  host.setCurrentPage(0);

  c.list = list;
  c.host = &host;
  c.flags = flags;
  c.minor = minor;
  // Runs after the host, list and reader are in the Context, because it reads all three.
  prepare(c);

  auto doc = std::make_unique<XMLDocument>();
  c.doc = doc.get();
  doc->InsertEndChild(doc->NewDeclaration());
  XMLElement* root = doc->NewElement("ct:CheckTransaction");
  xmlSetAttribute(c.doc, "xmlns:ct", ns::kCheckTransaction, root);
  xmlSetAttribute(c.doc, "xmlns:xsi", ns::kSchemaInstance, root);
  xmlSetAttribute(c.doc, "schemaVersion", "1", root);
  XMLElement* documentChecks = nullptr;
  writeHeader(c, root, documentChecks);

  XMLElement* lastCheck = nullptr;
  XMLElement* dcCheck = nullptr;
  int32_t pageStatus = 0;
  const TResultContainerPointersList& store = host.store();
  // Pages are taken from 0 up to the first index that no container has: with containers on pages
  // 0, 1 and 3, the loop ends at 2 and page 3 gets no document check. An empty store gives none at
  // all.
  for (int32_t page = 0; store.Count > 0 && storeHasPage(host, page); ++page) {
    // Settles the previous page before its pointers are overwritten. With two pages, page 0 is
    // closed here on the second pass and page 1 after the loop.
    if (lastCheck != nullptr) setResultOrRemove(c.doc, lastCheck, dcCheck, pageStatus);
    host.setCurrentPage(page);
    lastCheck = writeDocumentCheck(c, documentChecks, dcCheck, pageStatus);
  }
  // The seal and combined checks belong to the transaction as a whole and are added to the last
  // page's document check alone. The combined check receives pageStatus as well, so the result is
  // set after it.
  if (lastCheck != nullptr) {
    v4::writeSealCheck(c, lastCheck);
    v4::writeCombinedCheck(c, lastCheck, pageStatus);
    setResultOrRemove(c.doc, lastCheck, dcCheck, pageStatus);
  }

  doc->InsertEndChild(root);
  *out = xmlPrintToNewText(*doc);
  return true;
}

}  // namespace reports
