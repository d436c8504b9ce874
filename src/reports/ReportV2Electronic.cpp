// dce:ElectronicCheckInformation and dcc:CombinedCheckInformation of the
// version-2 report: the chip session's software, reader and times, the
// document signer, the chip checks (access control, chip and terminal
// authentication, signatures, issuer certificates, integrity, issuing
// country), the chip files, and the MRZ compared with the chip's DG1.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/dates/DateUtils.h"
#include "dochelpers/codecs/base64_text.h"
#include "reports/ReportLookups.h"
#include "reports/ReportNamespaces.h"
#include "reports/ReportV2Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/verified_field_records.h"

namespace reports::v2 {

namespace {

// The chip-check state of one dce:CheckResults.
struct ChipChecks {
  // The report state is held by reference, so the checks that receive a ChipChecks still write to
  // the one shared Context.
  Context& c;
  // Goes from 0 to 1 and is never set back, so a single failed check decides the overallResult of
  // the whole dce:CheckResults, whatever later checks return.
  int32_t failed = 0;

  // The status word of a chip result code; a failure sets the flag.
  std::string status(uint32_t code) {
    // A local flag takes the outcome of this one code, so that a later successful code cannot
    // clear an earlier failure.
    int32_t f = 0;
    std::string text = chipResultText(code, f);
    if (f != 0) failed = 1;
    return text;
  }
  // For failures found by comparing values or notification codes, which never pass through
  // status().
  void fail() { failed = 1; }
};

void setResult(Context& c, XMLElement* node, const std::string& result) {
  setAttribute(c, "overallResult", result, node);
  setAttribute(c, "runMode", runModeText(kMandatory), node);
}

// 0, 1, 2 for the signed files EF.SOD, EF.CardSecurity, EF.ChipSecurity.
int32_t signedFileIndex(const TRFIDSecurityObject* object) {
  // An index of 0 or more also proves that FileReference is set. Callers rely on this and
  // dereference it after testing the index alone.
  if (object == nullptr || object->FileReference == nullptr) return -1;
  switch (object->FileReference->Type) {
    case 21: return 0;
    case 201: return 1;
    case 202: return 2;
    default: return -1;
  }
}
// Indexed by signedFileIndex, so the order here must follow the values returned there.
const char* const kSignedFileNames[3] = {"ef_sod", "ef_card_security", "ef_chip_security"};

// The object returned has a non-null FileReference, since signedFileIndex gave 0 for it. It still
// belongs to the chip session.
const TRFIDSecurityObject* firstSodObject(const TRFID_Session_Access& s) {
  for (const TRFIDSecurityObject* object : listItems<TRFIDSecurityObject>(s.SecurityObjects))
    if (signedFileIndex(object) == 0) return object;
  return nullptr;
}

std::string bytesText(const RFIDBinaryData& d) {
  if (d.Data == nullptr) return "";
  // Ends at the first zero byte or at Length, whichever comes first, so the data needs no
  // terminator and padding zeros do not reach the report.
  return std::string(reinterpret_cast<const char*>(d.Data), strnlen(reinterpret_cast<const char*>(d.Data), d.Length));
}

// The date at the positions its pattern gives (the year, month and day
// letters; times in the pattern after them are passed over): ASN.1 times
// such as "YYMMDDhhmmssZ" have no separators to read by. Empty when the
// digits are not there or out of range.
std::string fixedPositionDate(const std::string& text, const std::string& pattern) {
  // Lower case lets "YYMMDD" and "yymmdd" be read alike. It also makes month and minute letters
  // the same, and find() takes the first pair, so the month has to stand before the minutes:
  // "YYMMDDhhmmssZ" gives year at 0, month at 2, day at 4.
  std::string lower(pattern);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The long form is searched first because "yy" would also match inside "yyyy" and cut the year
  // to two digits.
  size_t year = lower.find("yyyy");
  size_t yearLength = 4;
  if (year == std::string::npos) {
    year = lower.find("yy");
    yearLength = 2;
  }
  const size_t month = lower.find("mm");
  const size_t day = lower.find("dd");
  if (year == std::string::npos || month == std::string::npos || day == std::string::npos) return "";
  auto digits = [&](size_t at, size_t n, int& out) {
    // The text may be shorter than its pattern; this keeps the reads inside it and turns a short
    // text into an empty date.
    if (at + n > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!digits(year, yearLength, y) || !digits(month, 2, m) || !digits(day, 2, d)) return "";
  // Two-digit years from 00 to 48 become 2000 to 2048, and 49 to 99 become 1949 to 1999. With the
  // pattern "YYMMDDhhmmssZ", "250314120000Z" gives "2025-03-14".
  if (yearLength == 2) y += y > 48 ? 1900 : 2000;
  if (m < 1 || m > 12 || d < 1 || d > 31) return "";
  char out[16];
  std::snprintf(out, sizeof out, "%.4d-%.2d-%.2d", y, m, d);
  return out;
}

std::string validityDate(const RFIDStringData& date) {
  const std::string text = chipText(date);
  if (text.empty()) return "";
  // strnlen stops at the size of the Format field, so a pattern that fills it completely, without
  // a terminator, is still read within bounds.
  const std::string pattern(date.Format, strnlen(date.Format, sizeof date.Format));
  // Three readings, from the strictest to the loosest, each tried only when the one before gave
  // nothing: the pattern as a date format, the digits at the pattern's positions, and last
  // chipDate, which gets no pattern at all.
  std::string out = dateutils::ReformatDate(text, pattern, false);
  if (out.empty()) out = fixedPositionDate(text, pattern);
  if (out.empty()) out = chipDate(text, false);
  return out;
}

template <typename F>
void leftOutOnFailure(F&& write) {
  // Like guarded in the document section, but without a log entry: a value that cannot be read is
  // left out, while WriterStop still ends the report.
  try {
    write();
  } catch (const WriterStop&) {
    throw;
  } catch (const std::exception&) {
  }
}

void writeDocumentSigner(Context& c, XMLElement* basic) {
  // Created before the lookup, so the report has this element, if only an empty one, even when the
  // chip gave no EF.SOD.
  XMLElement* signer = addElement(c, "dce:DocumentSignerInformation", basic);
  const TRFIDSecurityObject* sod = firstSodObject(*c.chip);
  if (sod == nullptr) return;
  // Every signer info with a signer certificate adds its values to the same element, one set after
  // the other.
  for (const RFIDSignerInfoEx* info : listItems<RFIDSignerInfoEx>(sod->SignerInfos)) {
    const RFIDCertificateEx* ds = nullptr;
    // Takes the first certificate of type 3 in the chain as the document signer; a signer info
    // without one contributes nothing.
    for (const RFIDCertificateEx* certificate : listItems<RFIDCertificateEx>(info->CertificateChain))
      if (certificate->Type == 3) {
        ds = certificate;
        break;
      }
    if (ds == nullptr) continue;
    leftOutOnFailure([&] {
      if (ds->Issuer != nullptr) addText(c, "dce:DSIssuer", chipText(ds->Issuer->FriendlyName), signer);
    });
    leftOutOnFailure([&] {
      std::string serial;
      const RFIDBinaryData number = ds->SerialNumber;
      if (number.Data != nullptr && number.Length > 0) {
        // Little-endian, of the bytes present when fewer than four.
        uint32_t value = 0;
        // The first byte is the lowest: bytes 01 02 give 0x0201, written as "513". The Length test
        // in the condition keeps a shorter number from being read past its end.
        for (uint32_t i = 0; i < 4 && i < number.Length; ++i) value |= static_cast<uint32_t>(number.Data[i]) << (8 * i);
        serial = std::to_string(static_cast<int32_t>(value));
      }
      // Written even when the certificate holds no serial number, then with an empty text, unlike
      // the issuer and subject, which are left out when absent.
      addText(c, "dce:DSSerial", serial, signer);
    });
    leftOutOnFailure([&] {
      if (ds->Subject != nullptr) addText(c, "dce:DSSubject", chipText(ds->Subject->FriendlyName), signer);
    });
    if (ds->Validity != nullptr) {
      const std::string from = validityDate(ds->Validity->NotBefore);
      const std::string to = validityDate(ds->Validity->NotAfter);
      if (!from.empty()) addText(c, "dce:DSStartOfValidity", from, signer);
      if (!to.empty()) addText(c, "dce:DSEndOfValidity", to, signer);
    }
  }
}

// The first access-control record of each procedure type 1-5.
struct AccessRecords {
  // Indexed by the record's own type, so slot 0 stays null. The checks below read types 1 and 2
  // for chip access, 5 and 3 for chip authenticity, and 4 for terminal authentication.
  const TRFIDAccessControlInfo* byType[6] = {};
  explicit AccessRecords(const TRFID_Session_Access& s) {
    // The null test keeps the first record of a type; later ones of the same type are ignored. The
    // range test protects the array from other type values.
    for (const TRFIDAccessControlInfo* r : listItems<TRFIDAccessControlInfo>(s.AccessControls))
      if (r->Type >= 1 && r->Type <= 5 && byType[r->Type] == nullptr) byType[r->Type] = r;
  }
};

// The option the procedure used, null when the index is outside the list.
const TRFIDAccessControlOption* activeOption(const TRFIDAccessControlInfo* r) {
  if (r == nullptr || r->AccessControlOptions == nullptr || r->AccessControlOptions->Items == nullptr) return nullptr;
  // The index comes from the record and is not tied to the list's length, so an index equal to
  // Count is already outside.
  if (r->ActiveOptionIdx >= r->AccessControlOptions->Count) return nullptr;
  return reinterpret_cast<const TRFIDAccessControlOption*>(r->AccessControlOptions->Items[r->ActiveOptionIdx]);
}

// Tells only that options were recorded, not that the active index is valid. Callers that need the
// option's values therefore also test the result of activeOption.
bool hasOptions(const TRFIDAccessControlInfo* r) {
  return r != nullptr && !listItems<TRFIDAccessControlOption>(r->AccessControlOptions).empty();
}

std::string pairResult(const std::string& a, const std::string& b) {
  // The order of the tests matters. A failure on either side wins; then come the pairs in which
  // nothing was decided. What is left has at least one side with an outcome, so "successful" with
  // "undetermined" gives "successful": one procedure is enough.
  if (a == "failed" || b == "failed") return "failed";
  if (a == "undetermined" && b == "undetermined") return "undetermined";
  if (a == "not_supported" && b == "not_supported") return "not_supported";
  if ((a == "not_supported" && b == "undetermined") || (a == "undetermined" && b == "not_supported"))
    return "undetermined";
  return "successful";
}

struct PairPart {
  // Used directly as index into AccessRecords::byType, so it has to lie between 1 and 5.
  uint32_t type;
  const char* name;
  const char* versionName;  // null: no version element
  // The slot of c.procedures that is set when this procedure came to a result.
  Procedure procedure;
};

// Two procedures of one check: the found ones first, then the missing ones
// as "undetermined".
void writePair(ChipChecks& k, const AccessRecords& records, XMLElement* results, const char* name,
               const PairPart (&parts)[2]) {
  Context& c = k.c;
  XMLElement* node = addElement(c, name, results);
  // A procedure without a record keeps this value, which goes into pairResult as well as into the
  // element written for it by the second loop.
  std::string texts[2] = {"undetermined", "undetermined"};
  for (int i = 0; i < 2; ++i) {
    const TRFIDAccessControlInfo* r = records.byType[parts[i].type];
    if (r == nullptr) continue;
    // Going through status() also marks the whole chip check as failed when this code is a
    // failure.
    texts[i] = k.status(r->Status);
    addText(c, parts[i].name, texts[i], node);
    if (parts[i].versionName != nullptr && hasOptions(r))
      if (const TRFIDAccessControlOption* option = activeOption(r))
        check(xmlAddIntElement(c.doc, parts[i].versionName, static_cast<int32_t>(option->Version), node, nullptr));
    // Marks the procedure as carried out only for a definite outcome; "undetermined" and
    // "not_supported" leave the Context untouched.
    if (texts[i] == "successful" || texts[i] == "failed") c.procedures[parts[i].procedure] = true;
  }
  // A second pass, so that missing procedures come after the found ones. With only a PACE record
  // the node holds dce:PACE, its version if an option is active, and then dce:BAC as
  // "undetermined".
  for (int i = 0; i < 2; ++i)
    if (records.byType[parts[i].type] == nullptr) addText(c, parts[i].name, "undetermined", node);
  setResult(c, node, pairResult(texts[0], texts[1]));
}

// Takes the Context rather than the ChipChecks, so its result appears on its own node but never
// changes the failed flag.
void writeTerminalAuthenticity(Context& c, const AccessRecords& records, XMLElement* results) {
  XMLElement* node = addElement(c, "dce:TerminalAuthenticityCheck", results);
  const TRFIDAccessControlInfo* r = records.byType[4];
  std::string result = "undetermined";
  if (hasOptions(r)) {
    if (const TRFIDAccessControlOption* option = activeOption(r)) {
      check(xmlAddIntElement(c.doc, "dce:TAVersion", static_cast<int32_t>(option->Version), node, nullptr));
      const std::string car = bytesText(option->Data2);
      if (!car.empty()) addText(c, "dce:ChipCAR", car, node);
    }
    result = "successful";
    c.procedures[kTerminalAuthentication] = true;
  }
  setResult(c, node, result);
}

// "failed" when any is, else "successful" when any is not "undetermined",
// else "undetermined".
std::string overallOf(const std::vector<std::string>& texts) {
  bool decided = false;
  for (const std::string& t : texts) {
    if (t == "failed") return "failed";
    // Any word other than "undetermined" counts as decided, so "not_supported" beside
    // "undetermined" gives "successful". An empty list gives "undetermined".
    decided = decided || t != "undetermined";
  }
  return decided ? "successful" : "undetermined";
}

void writeChipSignatures(ChipChecks& k, XMLElement* results) {
  Context& c = k.c;
  XMLElement* node = addElement(c, "dce:ChipSignatureCheck", results);
  // Two slots for each signed file at 2 * index and 2 * index + 1: EF.SOD uses 0 and 1,
  // EF.CardSecurity 2 and 3, EF.ChipSecurity 4 and 5. Files the chip did not give stay
  // "undetermined" and so do not affect the overall result.
  std::vector<std::string> last(6, "undetermined");  // digest and signature of each signed file
  for (const TRFIDSecurityObject* object : listItems<TRFIDSecurityObject>(c.chip->SecurityObjects)) {
    const int32_t index = signedFileIndex(object);
    if (index < 0) continue;
    XMLElement* file = addElement(c, "dce:SecurityFile", node);
    setAttribute(c, "type", kSignedFileNames[index], file);
    const std::string digest = k.status(object->FileReference->PA_Status);
    const std::vector<const RFIDSignerInfoEx*> signers = listItems<RFIDSignerInfoEx>(object->SignerInfos);
    // The first signer info stands for the file's signature; a file without signer infos has no
    // code to translate and must not call front() on the empty list.
    const std::string signature = signers.empty() ? "undetermined" : k.status(signers.front()->PA_Status);
    addText(c, "dce:DigestCheck", digest, file);
    addText(c, "dce:SignatureCheck", signature, file);
    std::string result = "successful";
    if (digest == "failed" || signature == "failed")
      result = "failed";
    else if (digest == "undetermined" && signature == "undetermined")
      result = "undetermined";
    setAttribute(c, "overallResult", result, file);
    // A further object of the same signed file gets its own dce:SecurityFile element but replaces
    // these two values for the overall result.
    last[2 * index] = digest;
    last[2 * index + 1] = signature;
  }
  setResult(c, node, overallOf(last));
}

void writeIssuerCertificates(ChipChecks& k, XMLElement* results) {
  Context& c = k.c;
  XMLElement* node = addElement(c, "dce:IssuerCertificatesCheck", results);
  // Signature, DS validity and CS validity of each signed file.
  std::string statuses[3][3];
  for (auto& row : statuses)
    for (std::string& s : row) s = "undetermined";
  for (const TRFIDSecurityObject* object : listItems<TRFIDSecurityObject>(c.chip->SecurityObjects)) {
    const int32_t index = signedFileIndex(object);
    if (index < 0) continue;
    // A reference to the row, not a copy, so what is stored below is still there when the overall
    // result is formed from all rows.
    std::string(&status)[3] = statuses[index];
    XMLElement* lastFile = nullptr;
    for (const RFIDSignerInfoEx* info : listItems<RFIDSignerInfoEx>(object->SignerInfos)) {
      for (const RFIDCertificateEx* certificate : listItems<RFIDCertificateEx>(info->CertificateChain)) {
        if (certificate->Type != 3) continue;
        XMLElement* file = addElement(c, "dce:SecurityFile", node);
        lastFile = file;
        setAttribute(c, "type", kSignedFileNames[index], file);
        const std::string signature = k.status(certificate->PA_Status);
        // Tested before anything is stored, since an undetermined signature is reported as
        // "failed" here and the validity periods are then not judged at all.
        if (signature == "undetermined") {
          // An unchecked document signer is not trusted.
          addText(c, "dce:DSSignatureCheck", "failed", file);
          addText(c, "dce:DSValidityPeriodCheck", "undetermined", file);
          addText(c, "dce:CSValidityPeriodCheck", "undetermined", file);
          addText(c, "dce:DSTrustStatus", "not_trusted", file);
          status[0] = "failed";
          // Needed because status() sets the flag only for failing codes, and this one was merely
          // undetermined.
          k.fail();
          // Leaves the certificate loop only. The overallResult below is still set for the element
          // just written, and the next signer info is still visited.
          break;
        }
        status[0] = signature;
        // A validity period counts as passed unless its notification code is present, so this is
        // decided only after the signature itself gave a result.
        status[1] = holdsCode(certificate->Notifications, 0x90000115) ? "failed" : "successful";
        status[2] = holdsCode(certificate->Notifications, 0x90000117) ? "failed" : "successful";
        if (status[1] == "failed" || status[2] == "failed") k.fail();
        addText(c, "dce:DSSignatureCheck", signature, file);
        addText(c, "dce:DSValidityPeriodCheck", status[1], file);
        addText(c, "dce:CSValidityPeriodCheck", status[2], file);
        addText(c, "dce:DSTrustStatus", holdsCode(certificate->Notifications, 0x90000116) ? "not_trusted" : "trusted",
                file);
      }
      if (lastFile != nullptr) {
        std::string result = "successful";
        if (status[0] == "failed" || status[1] == "failed" || status[2] == "failed")
          result = "failed";
        else if (status[0] == "undetermined" && status[1] == "undetermined" && status[2] == "undetermined")
          result = "undetermined";
        setAttribute(c, "overallResult", result, lastFile);
      }
    }
  }
  std::vector<std::string> all;
  // Nine values in all, three for each signed file. Rows of files the chip did not give hold
  // "undetermined" and leave the result to the others.
  for (auto& row : statuses)
    for (std::string& s : row) all.push_back(s);
  setResult(c, node, overallOf(all));
}

void writeIntegrity(ChipChecks& k, XMLElement* results) {
  Context& c = k.c;
  XMLElement* node = addElement(c, "dce:IntegrityCheck", results);
  std::string sodVersusCom = "undetermined";
  if (const TRFIDSecurityObject* sod = firstSodObject(*c.chip)) {
    // No null test on FileReference is needed, because firstSodObject returns only objects that
    // have one.
    const RFIDList* notes = sod->FileReference->ParsingNotifications;
    // The conditional binds more loosely than ||, so either of the two codes alone gives "failed".
    // Without an EF.SOD there are no notes to look at, and the value stays "undetermined".
    sodVersusCom = holdsCode(notes, 0x90000106) || holdsCode(notes, 0x90000107) ? "failed" : "successful";
  }
  addText(c, "dce:EFSODvsEFCOMCheck", sodVersusCom, node);
  XMLElement* groups = addElement(c, "dce:DataGroupIntegrityCheck", node);
  bool notIdentical = false;
  bool present = false;
  // Writes one dce:DG element for each of the 16 data groups, whether the chip has it or not; the
  // presence text carries the difference.
  for (int32_t group = 1; group <= 16; ++group) {
    // Declared inside the loop so that each group starts empty: lookups write their out-values
    // only where they find something, and a value from the previous group would otherwise show up
    // under this one.
    std::string number, presence, result;
    int32_t found = 0;
    dataGroupPresence(c.chip->Applications, group, number, presence, result, found);
    XMLElement* dg = addText(c, "dce:DG", presence, groups);
    setAttribute(c, "no", number, dg);
    notIdentical = notIdentical || presence == "not_identical";
    present = present || found != 0;
  }
  // One group that is not identical outweighs all the others. Without such a group, a single group
  // found is enough for "successful", and none found gives "undetermined".
  const std::string groupResult = notIdentical ? "failed" : present ? "successful" : "undetermined";
  setAttribute(c, "overallResult", groupResult, groups);
  // The two results were formed here without status(), so the failure has to be passed on by hand.
  if (sodVersusCom == "failed" || groupResult == "failed") k.fail();
  std::string result = "successful";
  if (sodVersusCom == "failed" || groupResult == "failed")
    result = "failed";
  else if (sodVersusCom == "undetermined" && groupResult == "undetermined")
    result = "undetermined";
  setResult(c, node, result);
}

// The last non-empty text of the field type in the lexical result.
std::string lastLexicalText(const TListVerifiedFields* lexical, uint32_t type, bool chip) {
  std::string out;
  // Runs to the end instead of stopping at a match, which is how a later entry with text replaces
  // an earlier one. A null result or a null array gives an empty string.
  for (uint32_t i = 0; lexical != nullptr && lexical->pFieldMaps != nullptr && i < lexical->Count; ++i) {
    const TVerifiedFieldMap& e = lexical->pFieldMaps[i];
    const char* text = chip ? e.Field_RFID : e.Field_MRZ;
    if (e.FieldType == type && text != nullptr && text[0] != 0) out = text;
  }
  return out;
}

void writeIssuingCountry(ChipChecks& k, XMLElement* results) {
  Context& c = k.c;
  const std::string chipIssuer = lastLexicalText(c.lexical, 327, true);
  const std::string mrzNationality = lastLexicalText(c.lexical, 26, false);
  std::string result = "undetermined";
  // With either text missing there is nothing to compare: the result stays "undetermined" and the
  // failed flag is not touched.
  if (!chipIssuer.empty() && !mrzNationality.empty()) {
    result = chipIssuer == mrzNationality ? "successful" : "failed";
    if (result == "failed") k.fail();
  }
  setResult(c, addElement(c, "dce:IssuingCountryComparison", results), result);
}

const char* chipFileName(uint32_t type) {
  static const char* const kGroups[16] = {"dg1", "dg2",  "dg3",  "dg4",  "dg5",  "dg6",  "dg7",  "dg8",
                                          "dg9", "dg10", "dg11", "dg12", "dg13", "dg14", "dg15", "dg16"};
  // Data groups come under two number ranges that share the same names: 1 and 101 both give "dg1",
  // 16 and 116 both give "dg16".
  if (type >= 1 && type <= 16) return kGroups[type - 1];
  if (type >= 101 && type <= 116) return kGroups[type - 101];
  switch (type) {
    case 21: return "ef_sod";
    case 22: return "ef_cvca";
    case 23: return "ef_com";
    case 200: return "ef_card_access";
    case 201: return "ef_card_security";
    case 202: return "ef_chip_security";
    default: return nullptr;
  }
}

void writeChipFiles(Context& c, XMLElement* extended) {
  const std::vector<const TRFIDApplication*> apps = listItems<TRFIDApplication>(c.chip->Applications);
  if (apps.empty()) return;
  XMLElement* files = addElement(c, "dce:ChipFiles", extended);
  for (const TRFIDApplication* app : apps)
    for (const TRFIDDataFile* f : listItems<TRFIDDataFile>(app->Files)) {
      const char* name = chipFileName(f->Type);
      // Files whose type has no name in the report are skipped without a trace, so a new file type
      // needs an entry in chipFileName to appear.
      if (name == nullptr) continue;
      const RFIDBinaryData data = f->FileData;
      // The length is handed on as a signed 32-bit number. Null data or a length above 0x7FFFFFFF
      // becomes 0, so no negative length reaches the encoder; the file's element and its name are
      // written all the same.
      const int32_t length = data.Data != nullptr && data.Length <= 0x7FFFFFFFu ? static_cast<int32_t>(data.Length) : 0;
      XMLElement* file = addText(c, "dce:ChipFile", EncodeBase64(data.Data, length), files);
      setAttribute(c, "file", name, file);
    }
}

int64_t readingTimeOf(const RFIDList* files) {
  // Summed in 64 bits, so that many long readings cannot overflow the total.
  int64_t sum = 0;
  for (const TRFIDDataFile* f : listItems<TRFIDDataFile>(files)) sum += f->ReadingTime;
  return sum;
}

// The chip structure check: a signer info not verified, or a structure
// notification of a signer info or of the security object.
void checkChipStructure(Context& c) {
  // Writes nothing to the report; it only raises c.sectionError, and never lowers it.
  for (const TRFIDSecurityObject* object : listItems<TRFIDSecurityObject>(c.chip->SecurityObjects)) {
    for (const RFIDSignerInfoEx* info : listItems<RFIDSignerInfoEx>(object->SignerInfos)) {
      // The break ends the walk over this object's signer infos, as the error is already set. The
      // object's own notifications and the remaining objects are still looked at.
      if (info->PA_Status != 1) {
        c.sectionError = 1;
        break;
      }
      for (uint32_t code : listCodes(info->Notifications))
        if (c.isChipStructureCode(code)) c.sectionError = 1;
    }
    for (uint32_t code : listCodes(object->Notifications))
      if (c.isChipStructureCode(code)) c.sectionError = 1;
  }
}

}  // namespace

void writeElectronicChecks(Context& c, XMLElement* documentCheck) {
  // The chip session is dereferenced without a test, so the caller has to make sure that c.chip is
  // set.
  const TRFID_Session_Access& s = *c.chip;
  // Has to run before closeSection for the basic half, which comes after the section's error state
  // has been settled by this walk and by the checks below.
  checkChipStructure(c);
  XMLElement* electronic = addElement(c, "dce:ElectronicCheckInformation", documentCheck);
  setAttribute(c, "schemaVersion", "1", electronic);
  setAttribute(c, "xmlns:dce", ns::kElectronicCheckV2, electronic);

  XMLElement* basic = addElement(c, "dce:BasicElectronicCheckInformation", electronic);
  addText(c, "dce:TransactionID", c.transactionId, basic);
  char text[64];
  XMLElement* software = addElement(c, "dce:ElectronicCheckSoftware", basic);
  addText(c, "dc:Vendor", "Tavrin", software);
  addText(c, "dc:Name", "Pellamy", software);
  // The upper 16 bits hold the first number and the lower 16 the second: 0x00030005 gives "3.5".
  std::snprintf(text, sizeof text, "%u.%u", s.SDKVersion >> 16, s.SDKVersion & 0xFFFFu);
  addText(c, "dc:Version", text, software);
  XMLElement* reader = addElement(c, "dce:ElectronicCheckReader", basic);
  addText(c, "dc:Vendor", "Tavrin", reader);
  addText(c, "dc:Name", "Tavrin Selvant", reader);
  // The record keeps the driver version's most significant byte last.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", s.DriverVersion[3], s.DriverVersion[2], s.DriverVersion[1],
                s.DriverVersion[0]);
  addText(c, "dc:Version", text, reader);
  // Only the two lowest bytes are used: 0x0104 gives "1.4".
  std::snprintf(text, sizeof text, "%u.%u", (s.FirmwareVersion >> 8) & 0xFFu, s.FirmwareVersion & 0xFFu);
  addText(c, "dc:FirmwareVersion", text, reader);
  // Widened to 64 bits before the multiplication by 10000 below, whose product would leave a
  // signed 32-bit range from 214749 upwards.
  const int64_t processTime = s.ProcessTime;
  addText(c, "dce:StartTime", ticksToIsoTime(c.start), basic);
  // The factor 10000 brings the process time to the ticks in which the start is kept: 2500 adds
  // 25000000 ticks.
  addText(c, "dce:EndTime", ticksToIsoTime(c.start + processTime * 10000), basic);
  int64_t reading = readingTimeOf(s.RootFiles);
  // Files outside any application and the files of every application count together as reading
  // time.
  for (const TRFIDApplication* app : listItems<TRFIDApplication>(s.Applications)) reading += readingTimeOf(app->Files);
  addText(c, "dce:ChipReadingDuration", std::to_string(reading), basic);
  // What remains of the process time after reading: 9000 in total with 6500 spent reading gives
  // 2500.
  addText(c, "dce:ElectronicCheckDuration", std::to_string(processTime - reading), basic);
  writeDocumentSigner(c, basic);

  // One instance is shared by the checks below so that their failures add up. Its flag has its
  // final value only after the last of them, and overallResult must not be set earlier.
  ChipChecks k{c};
  XMLElement* results = addElement(c, "dce:CheckResults", basic);
  const AccessRecords records(s);
  // The order of the two parts is the order of their elements when both were found, and again when
  // both are missing.
  writePair(k, records, results, "dce:ChipAccessCheck",
            {{1, "dce:BAC", nullptr, kBac}, {2, "dce:PACE", "dce:PACEVersion", kPace}});
  writePair(k, records, results, "dce:ChipAuthenticityCheck",
            {{5, "dce:AA", "dce:AAVersion", kActiveAuthentication}, {3, "dce:CA", "dce:CAVersion", kChipAuthentication}});
  writeTerminalAuthenticity(c, records, results);
  writeChipSignatures(k, results);
  writeIssuerCertificates(k, results);
  writeIntegrity(k, results);
  writeIssuingCountry(k, results);
  // Knows two outcomes only: checks that stayed undetermined do not keep the whole from being
  // "successful".
  setAttribute(c, "overallResult", k.failed != 0 ? "failed" : "successful", results);
  // Placed before closeSection, so that a failed check is part of the error state when the basic
  // half is closed.
  if (k.failed != 0) c.sectionError = 1;
  c.closeSection("dce:ErrorCode", basic);

  XMLElement* extended = addElement(c, "dce:ExtendedElectronicCheckInformation", electronic);
  writeChipFiles(c, extended);
}

namespace {

// The component of a field type in an MRZ-against-DG1 mismatch, null for
// types the comparison does not name.
const char* mismatchComponent(uint32_t fieldType) {
  switch (fieldType) {
    case 0: return "documentCode";
    case 1:
    // Two field types share this component, so a document in which both differ lists it twice.
    case 276: return "issuingStateOrOrganization";
    case 8: return "name";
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
    default: return nullptr;
  }
}

}  // namespace

// Goes over the lexical result twice: first to list the names of the differing components in the
// basic half, then, only if there were any, to add both texts of each in the extended half.
// c.lexical is dereferenced without a test and must be set by the caller.
void writeCombinedChecks(Context& c, XMLElement* documentCheck) {
  XMLElement* combined = addElement(c, "dcc:CombinedCheckInformation", documentCheck);
  setAttribute(c, "schemaVersion", "1", combined);
  setAttribute(c, "xmlns:dcc", ns::kCombinedCheckV2, combined);
  XMLElement* basic = addElement(c, "dcc:BasicCombinedCheckInformation", combined);
  addText(c, "dcc:TransactionID", c.transactionId, basic);
  XMLElement* software = addElement(c, "dcc:CombinedCheckSoftware", basic);
  addText(c, "dc:Vendor", "Tavrin", software);
  addText(c, "dc:Name", "Orvessa", software);
  if (!c.softwareVersion.empty()) addText(c, "dc:Version", c.softwareVersion, software);
  XMLElement* results = addElement(c, "dcc:CheckResults", basic);
  XMLElement* node = addElement(c, "dcc:MRZvsDG1Check", results);

  // Points into the lexical result's own array, which has to stay unchanged until the second pass
  // is done.
  std::vector<const TVerifiedFieldMap*> mismatches;
  for (uint32_t i = 0; c.lexical->pFieldMaps != nullptr && i < c.lexical->Count; ++i) {
    const TVerifiedFieldMap& e = c.lexical->pFieldMaps[i];
    const char* component = mismatchComponent(e.FieldType);
    // An entry counts only when its Matrix byte at position 4 equals 4 and its type has a
    // component name. A difference in an unnamed type therefore does not turn the result to
    // "failed".
    if (e.Matrix[4] != 4 || component == nullptr) continue;
    mismatches.push_back(&e);
    setAttribute(c, "component", component, addElement(c, "dcc:Mismatch", node));
  }
  const std::string result = mismatches.empty() ? "successful" : "failed";
  setAttribute(c, "overallResult", result, node);
  setAttribute(c, "runMode", runModeText(kMandatory), node);
  // Without mismatches the report carries no extended part at all, rather than an empty one.
  if (mismatches.empty()) return;

  XMLElement* extended = addElement(c, "dcc:ExtendedCombinedCheckInformation", combined);
  XMLElement* details = addElement(c, "dcc:MRZvsDG1CheckDetails", extended);
  for (const TVerifiedFieldMap* e : mismatches) {
    XMLElement* mismatch = addElement(c, "dcc:Mismatch", details);
    // Cannot be null here, since entries without a component name were kept out of the list above.
    setAttribute(c, "component", mismatchComponent(e->FieldType), mismatch);
    // A null text is replaced by an empty one, because building a std::string from a null pointer
    // is undefined. The element is written either way, which shows the side that had no value.
    addText(c, "dcc:MRZ", e->Field_MRZ != nullptr ? e->Field_MRZ : "", mismatch);
    addText(c, "dcc:DG1", e->Field_RFID != nullptr ? e->Field_RFID : "", mismatch);
  }
}

}  // namespace reports::v2
