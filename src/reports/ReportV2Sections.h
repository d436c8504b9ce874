// What the sections of the version-2 report share within one call: the
// document, the container list, the values prepared once and the error
// flags the sections raise.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "reports/ReportHost.h"
#include "reports/ReportXml.h"

struct TListVerifiedFields;

namespace reports::v2 {

// The chip procedures whose definite result the transaction error code
// looks for.
enum Procedure { kBac, kPace, kChipAuthentication, kTerminalAuthentication, kActiveAuthentication, kProcedures };

struct Context {
  XMLDocument* doc = nullptr;
  const TResultContainerPointersList* list = nullptr;
  ReportHost* host = nullptr;
  uint32_t flags = 0;

  std::string transactionId;
  std::string datePattern;
  std::string softwareVersion;
  int64_t start = 0;
  int64_t end = 0;
  ReaderIdentity reader;
  uint32_t chipNotifications[64] = {};

  const TListVerifiedFields* lexical = nullptr;
  const TRFID_Session_Access* chip = nullptr;

  // 0 or 1: set by a section's failing checks, written as its error code.
  int32_t sectionError = 0;
  // 0 or 1: raised whenever a section closes with its flag set.
  int32_t transactionError = 0;
  bool procedures[kProcedures] = {};
  // The chosen candidate's chip presence, -1 without a candidate.
  int32_t rfidPresence = -1;

  // Writes the section flag as `name` under the parent, raises the
  // transaction flag when it is set and clears it.
  void closeSection(const char* name, XMLNode* parent);
  bool isChipStructureCode(uint32_t code) const;
};

// An element operation answered a negative status: the report is dropped.
struct WriterStop : std::runtime_error {
  WriterStop() : std::runtime_error("an element could not be made") {}
};
// Throws WriterStop for a negative status.
void check(int32_t status);
// Element helpers over the XML operations, each checked.
XMLElement* addElement(Context& c, const char* name, XMLNode* parent);
XMLElement* addText(Context& c, const char* name, const std::string& text, XMLNode* parent);
void setAttribute(Context& c, const char* name, const std::string& text, XMLElement* element);

// Chip records: list items (null entries skipped), the first file of a type
// of an application, texts and dates.
template <typename T>
std::vector<const T*> listItems(const RFIDList* list) {
  std::vector<const T*> out;
  if (list == nullptr || list->Items == nullptr) return out;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->Items[i] != 0) out.push_back(reinterpret_cast<const T*>(list->Items[i]));
  return out;
}
std::vector<uint32_t> listCodes(const RFIDList* list);
bool holdsCode(const RFIDList* list, uint32_t code);
const TRFIDDataFile* firstFileOfType(const TRFIDApplication* app, uint32_t type);
// The text of a chip string (its length bounds it), empty when unset.
std::string chipText(const RFIDStringData& s);
// YYMMDD or day-month-year to "YYYY-MM-DD", empty when it does not read. A
// date of birth that would lie after the current year belongs to the last
// century.
std::string chipDate(const std::string& value, bool birth);

// Text reductions: the first two characters of a text of 3 or more; "<"
// removed, "DEUTSCH" as "D", at most three characters.
std::string twoLetterType(const std::string& text);
std::string threeLetterState(const std::string& text);

// dc:DocumentInformation.
void writeDocumentInformation(Context& c, XMLElement* documentCheck);
// dco:OpticalCheckInformation.
void writeOpticalChecks(Context& c, XMLElement* documentCheck);
// dce:ElectronicCheckInformation (only with a chip session).
void writeElectronicChecks(Context& c, XMLElement* documentCheck);
// dcc:CombinedCheckInformation (only with a chip session and a lexical
// result).
void writeCombinedChecks(Context& c, XMLElement* documentCheck);

}  // namespace reports::v2
