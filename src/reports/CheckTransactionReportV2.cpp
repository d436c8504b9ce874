/*
 * Builds the version 2 report as an XML tree and prints it into a new text. The entry point fills
 * one Context with the host's data and the lexical and chip records found in the list, then passes
 * it through the tree writers and the section writers. Each element or attribute made here has its
 * status tested by check, which throws WriterStop on a negative one; the entry point turns that
 * into a false return. Errors gather in the Context as sections close, so the transaction's error
 * code is written last.
 */
#include "reports/CheckTransactionReportV2.h"

#include <cstring>
#include <memory>

#include "common/log/function_scope.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV2Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/verified_field_records.h"
#include "results/text_values.h"

namespace reports {

namespace v2 {

// Writes the section's error flag as an element, carries it into transactionError, and clears it
// so the next section starts at 0. Flags of 0, 1 and 0 over three sections give those three
// elements and leave transactionError at 1.
void Context::closeSection(const char* name, XMLNode* parent) {
  check(xmlAddIntElement(doc, name, sectionError, parent, nullptr));
  if (sectionError != 0) transactionError = 1;
  sectionError = 0;
}

bool Context::isChipStructureCode(uint32_t code) const {
  for (uint32_t known : chipNotifications)
    if (known == code) return true;
  return false;
}

// Turns a negative status into WriterStop, which unwinds the nested writers without a return code
// at each level. Zero and positive values pass.
void check(int32_t status) {
  if (status < 0) throw WriterStop();
}

XMLElement* addElement(Context& c, const char* name, XMLNode* parent) {
  XMLElement* element = nullptr;
  check(xmlAddElement(c.doc, name, nullptr, parent, &element));
  return element;
}

XMLElement* addText(Context& c, const char* name, const std::string& text, XMLNode* parent) {
  XMLElement* element = nullptr;
  check(xmlAddTextElement(c.doc, name, text, parent, &element));
  return element;
}

void setAttribute(Context& c, const char* name, const std::string& text, XMLElement* element) {
  check(xmlSetAttribute(c.doc, name, text, element));
}

// Reads each slot of the list as a code in itself, narrowed to 32 bits; other lists keep record
// addresses in the same slots and must not be read this way. A null list or null Items gives an
// empty vector, so holdsCode answers false for them.
std::vector<uint32_t> listCodes(const RFIDList* list) {
  std::vector<uint32_t> out;
  if (list == nullptr || list->Items == nullptr) return out;
  for (uint32_t i = 0; i < list->Count; ++i) out.push_back(static_cast<uint32_t>(list->Items[i]));
  return out;
}

bool holdsCode(const RFIDList* list, uint32_t code) {
  for (uint32_t held : listCodes(list))
    if (held == code) return true;
  return false;
}

// Returns the first match in list order, borrowed from the application record; null for a null
// application or when no file has the type.
const TRFIDDataFile* firstFileOfType(const TRFIDApplication* app, uint32_t type) {
  if (app == nullptr) return nullptr;
  for (const TRFIDDataFile* f : listItems<TRFIDDataFile>(app->Files))
    if (f->Type == type) return f;
  return nullptr;
}

// The chip's text may fill its buffer without a terminating NUL, so strnlen bounds the read:
// Length 10 holding "ABC" and a NUL gives "ABC", while ten characters without a NUL give all ten.
std::string chipText(const RFIDStringData& s) {
  if (s.Data == nullptr) return "";
  return std::string(s.Data, strnlen(s.Data, s.Length));
}

// Six characters are taken as YYMMDD, where the date kind tells the converter whether it is a
// birth date. Other lengths go through the day-month-year converter, and the birth century is
// corrected afterwards only if that conversion returned 0.
std::string chipDate(const std::string& value, bool birth) {
  std::string out;
  if (value.size() == 6)
    convertYymmddDate(value, out, birth ? DateKind::Birth : DateKind::Other);
  else if (convertDmyDate(value, out) == 0 && birth)
    correctBirthCentury(out);
  return out;
}

std::string twoLetterType(const std::string& text) { return text.size() < 3 ? text : text.substr(0, 2); }

// The filler is removed and "DEUTSCH" tested before the cut to three letters; cut first, it would
// become "DEU" and miss the test. "UTOPIA" becomes "UTO", and "D" stays as it is.
std::string threeLetterState(const std::string& text) {
  std::string out = removeCharText(text, '<');
  if (out == "DEUTSCH") return "D";
  if (out.size() > 3) out.resize(3);
  return out;
}

}  // namespace v2

namespace {

// The authenticity check types whose failure fails the transaction.
bool failsTransaction(int32_t type) {
  // Types not listed leave the transaction's code alone even when they fail: 64 counts, 32 and
  // 1024 do not.
  switch (static_cast<uint32_t>(type)) {
    case 8: case 16: case 64: case 128: case 256: case 512: case 2048: case 4096: case 8192:
    case 0x8000: case 0x10000: case 0x40000: case 0x80000: case 0x1000000: return true;
    default: return false;
  }
}

// Starts from the error the closed sections left and can only raise it to 1, never clear it. The
// three further sources are the comparison matrices, the authenticity checks and an absent chip
// procedure.
int32_t transactionErrorCode(const v2::Context& c) {
  int32_t code = c.transactionError;
  const TListVerifiedFields* lexical = c.lexical;
  for (uint32_t i = 0; lexical != nullptr && lexical->pFieldMaps != nullptr && i < lexical->Count; ++i) {
    const TVerifiedFieldMap& e = lexical->pFieldMaps[i];
    // The MRZ against the chip, the barcode and the other sources; the MRZ
    // against the visual zone counts in the optical section.
    for (int position : {4, 6, 7, 8, 9})
      if (e.Matrix[position] == 4) code = 1;
  }
  void* buffer = nullptr;
  // The buffer has to start as null, because the lookup leaves a pointer that is already set
  // untouched; -1 means no fallback type.
  findContainerBuffer(c.list, 20, -1, buffer);
  if (const auto* checks = static_cast<const TAuthenticityCheckList*>(buffer); checks != nullptr && checks->List != nullptr)
    for (int32_t i = 0; i < checks->Count; ++i) {
      const TAuthenticityCheckResult* check = checks->List[i];
      // A Result of 0 is the failure here; other values do not raise the code.
      if (check != nullptr && check->Result == 0 && failsTransaction(check->Type)) code = 1;
    }
  bool anyProcedure = false;
  for (bool p : c.procedures) anyProcedure = anyProcedure || p;
  // The document type promises a chip, but no chip procedure gave a result.
  if (c.rfidPresence >= 1 && !anyProcedure) code = 1;
  return code;
}

void writeDocumentCheck(v2::Context& c, XMLElement* documentChecks) {
  XMLElement* check = v2::addElement(c, "dc:DocumentCheck", documentChecks);
  v2::setAttribute(c, "xmlns:dc", ns::kDocumentCheckV2, check);
  v2::setAttribute(c, "schemaVersion", "1", check);
  v2::addText(c, "dc:TransactionID", c.transactionId, check);
  XMLElement* software = v2::addElement(c, "dc:DocumentCheckSoftware", check);
  v2::addText(c, "dc:Vendor", "Tavrin Ltd.", software);
  v2::addText(c, "dc:Name", "Orvessa", software);
  if (!c.softwareVersion.empty()) v2::addText(c, "dc:Version", c.softwareVersion, software);
  v2::writeDocumentInformation(c, check);
  v2::writeOpticalChecks(c, check);
  // Electronic checks need a chip session. Combined checks need the verified fields as well, so a
  // document without a chip gets the optical part alone.
  if (c.chip != nullptr) v2::writeElectronicChecks(c, check);
  if (c.chip != nullptr && c.lexical != nullptr) v2::writeCombinedChecks(c, check);
}

// The whole tree under the detached root.
void writeTree(v2::Context& c, XMLElement* root) {
  XMLElement* transaction = v2::addElement(c, "ct:CheckTransaction", root);
  v2::addText(c, "ct:TransactionID", c.transactionId, transaction);
  std::string today;
  currentLocalDate(today);
  v2::addText(c, "ct:Date", today, transaction);
  for (const char* name : {"ct:Location", "ct:OperationalEnvironment", "ct:HostName"})
    v2::check(xmlAddWideTextElement(c.doc, name, nullptr, transaction, nullptr));
  XMLElement* documentChecks = v2::addElement(c, "ct:DocumentChecks", transaction);
  writeDocumentCheck(c, documentChecks);
  // transactionError is raised while sections close, so the code is worked out after
  // writeDocumentCheck has returned.
  v2::check(xmlAddIntElement(c.doc, "ct:ErrorCode", transactionErrorCode(c), transaction, nullptr));
}

}  // namespace

bool writeCheckTransactionReportV2(ReportHost& host, const TResultContainerList* list, char** out, uint32_t flags) {
  common::log::function_scope scope("writeCheckTransactionReportV2");
  // This platform has no component object model to bracket the call with.
  if (out == nullptr) return false;
  *out = nullptr;
  v2::Context c;
  if (!host.reader(c.reader)) {
    scope.log(common::log::level::Warning, "no reader is connected: no report");
    return false;
  }
  // Makes the host current for this thread until the function is left, by return or by exception.
  ScopedReportHost current(&host);

  // The lookups read a list of pointers: one over the caller's records.
  std::vector<TResultContainer*> pointers;
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i)
    pointers.push_back(&list->List[i]);
  // The view borrows the pointer vector, and c.list borrows the view, so both must live until the
  // tree is written. The entries point into the caller's own records; none is copied.
  const TResultContainerPointersList view{static_cast<uint32_t>(pointers.size()),
                                          pointers.empty() ? nullptr : pointers.data(), 1};
  c.list = &view;
  c.host = &host;
  c.flags = flags;
  uint8_t id[16];
  host.transactionId(id);
  c.transactionId = guidToString(id);
  fillChipStructureNotifications(c.chipNotifications);
  c.datePattern = localeShortDateFormat();
  c.softwareVersion = host.versionText();
  c.start = host.startTime();
  c.end = host.endTime();
  void* lexical = nullptr;
  findContainerBuffer(c.list, 15, -1, lexical);
  c.lexical = static_cast<const TListVerifiedFields*>(lexical);
  void* chip = nullptr;
  findContainerBuffer(c.list, 104, -1, chip);
  // c.chip is set only when the record holds a session, and this is what later switches on the
  // electronic and combined checks.
  findChipSessionRecord(static_cast<const TDocBinaryInfo*>(chip), c.chip);

  auto doc = std::make_unique<XMLDocument>();
  c.doc = doc.get();
  doc->InsertEndChild(doc->NewDeclaration());
  // Built detached and appended once complete.
  XMLElement* root = doc->NewElement("ct:CheckTransactions");
  // The root is not linked into the document yet, so both handlers delete it themselves.
  // WriterStop becomes a false return with `*out` still null; any other exception is passed on
  // after the same clean-up.
  try {
    v2::setAttribute(c, "xmlns:ct", ns::kCheckTransactionV2, root);
    v2::setAttribute(c, "xmlns:xsi", ns::kSchemaInstance, root);
    v2::setAttribute(c, "schemaVersion", "1", root);
    writeTree(c, root);
  } catch (const v2::WriterStop&) {
    scope.log(common::log::level::Error, "an element could not be made: no report");
    doc->DeleteNode(root);
    return false;
  } catch (...) {
    doc->DeleteNode(root);
    throw;
  }
  doc->InsertEndChild(root);

  *out = xmlPrintToNewText(*doc);
  return true;
}

}  // namespace reports
