// dc:Document of the version-4 report: the optical reading, a visa seal,
// the chip's MRZ data group, the portrait and the fingerprints.
#include <cstdlib>
#include <cstring>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "reports/ReportLookups.h"
#include "reports/ReportV4Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/barcode_records.h"
#include "results/records/graphic_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace reports::v4 {

namespace {

// Works on its own copy, so the caller's text stays as it was. A text of n characters or fewer,
// the empty one included, comes back unchanged.
std::string cut(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// The order matters. Fillers go first, so "D<<" becomes "D". The long form is mapped before the
// cut, because cutting "DEUTSCH" first would give "DEU" and the comparison would never match.
std::string countryText(const std::string& text) {
  std::string out = removeCharText(text, '<');
  if (out == "DEUTSCH") out = "D";
  return cut(out, 3);
}

// The first entry of a type wins when there are duplicates. The result points into the list's own
// array, so it is valid only as long as that list is.
const TVerifiedFieldMap* entryOf(const TListVerifiedFields* fields, uint32_t type) {
  if (fields == nullptr || fields->pFieldMaps == nullptr) return nullptr;
  for (uint32_t i = 0; i < fields->Count; ++i)
    if (fields->pFieldMaps[i].FieldType == type) return &fields->pFieldMaps[i];
  return nullptr;
}

// A missing list, a missing entry and a null barcode text all end as the empty string, so callers
// have a single test to make. An entry with an empty text looks the same as no entry.
std::string barcodeText(const TListVerifiedFields* fields, uint32_t type) {
  const TVerifiedFieldMap* e = entryOf(fields, type);
  return e != nullptr && e->Field_Barcode != nullptr ? e->Field_Barcode : "";
}

// A lexical date with the birth-year correction for the date of birth.
std::string lexicalDate(const Context& c, uint32_t type) { return lexicalDateText(c.lexical, type, c.datePattern); }

// The value is built by the caller before the flag is looked at, so it has to be computable even
// when nothing will be written, as with cut of an empty date.
void addIfSet(XMLDocument* doc, const char* name, bool set, const std::string& value, XMLNode* parent) {
  if (set) xmlAddTextElement(doc, name, value, parent);
}

void writeOpticalDocument(Context& c, XMLElement* document) {
  XMLDocument* doc = c.doc;
  void* textBuffer = nullptr;
  findContainerBuffer(c.list, 3, 17, textBuffer);
  // The lookup yields an untyped pointer. The cast holds only while containers of type 3 carry
  // this structure, so the type number and the cast must change together.
  const auto* text = static_cast<const TDocVisualExtendedInfo*>(textBuffer);
  void* mrzBuffer = nullptr;
  findContainerBuffer(c.list, 3, -1, mrzBuffer);
  const auto* mrz = static_cast<const TDocVisualExtendedInfo*>(mrzBuffer);

  XMLElement* optical = nullptr;
  xmlAddElement(doc, "dc:OpticalDocument", nullptr, document, &optical);
  // One string serves all the lookups below. It is read only after a call returned true, so the
  // value left by an earlier field is not written under a later name.
  std::string v;
  if (textFieldValue(text, 0, v)) xmlAddTextElement(doc, "dc:DocumentType", cut(v, 2), optical);
  if (textFieldValue(text, 1, v)) xmlAddTextElement(doc, "dc:IssuingState", cut(removeCharText(v, '<'), 3), optical);
  const std::string expiry = lexicalDate(c, 3);
  addIfSet(doc, "dc:DateOfExpiry", !expiry.empty(), expiry, optical);
  if (textFieldValue(text, 12, v)) xmlAddTextElement(doc, "dc:Gender", sexText(v.c_str()), optical);
  const std::string birth = lexicalDate(c, 5);
  // Keeps the first four characters, which is the year only if the date text starts with it:
  // "1985-03-12" gives "1985".
  addIfSet(doc, "dc:YearOfBirth", !birth.empty(), cut(birth, 4), optical);
  // Field 26 has priority. Field 11 is asked only if 26 gives nothing, and v then holds the value
  // of whichever call succeeded.
  if (textFieldValue(text, 26, v) || textFieldValue(text, 11, v))
    xmlAddTextElement(doc, "dc:Nationality", countryText(v), optical);

  XMLElement* details = nullptr;
  xmlAddElement(doc, "dc:DocumentDetails", nullptr, optical, &details);
  if (textFieldValue(text, 2, v)) xmlAddTextElement(doc, "dc:DocumentNumber", v, details);
  if (textFieldValue(text, 8, v)) xmlAddTextElement(doc, "dc:Surname", v, details);
  if (textFieldValue(text, 9, v)) xmlAddTextElement(doc, "dc:GivenNames", v, details);
  // The birth date of the second text buffer is preferred and written as it stands. If that field
  // is missing or empty, the lexical date already used for the year takes its place.
  std::string dateOfBirth;
  if (!textFieldValue(mrz, 5, dateOfBirth) || dateOfBirth.empty()) dateOfBirth = birth;
  addIfSet(doc, "dc:DateOfBirth", !dateOfBirth.empty(), dateOfBirth, details);
  if (textFieldValue(text, 36, v)) {
    // The emptiness test has to follow the removal: a field of fillers only, such as "<<<<",
    // counts as found but leaves nothing to write.
    const std::string optional = removeCharText(v, '<');
    addIfSet(doc, "dc:OptionalData", !optional.empty(), optional, details);
  }
  // Only the carets are dropped. The '<' fillers stay here, unlike in the single fields, because
  // they are part of the MRZ itself.
  if (textFieldValue(text, 51, v)) xmlAddTextElement(doc, "dc:MRZ", removeCharText(v, '^'), details);
}

// The first barcode container of the list whose seal is of kind "VDS".
const TResultContainer* findVdsBarcode(const TResultContainerPointersList* list) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer* c = list->List[i];
    // The type and null tests must come before the cast, since getVdsKind reads the buffer as
    // barcode data. The first match ends the search, so later seals are not considered.
    if (c != nullptr && c->result_type == 5 && c->buffer != nullptr &&
        rclhelp::getVdsKind(reinterpret_cast<const TDocBarCodeInfo*>(c->buffer)) == "VDS")
      return c;
  }
  return nullptr;
}

// The integer at the start of the first piece naming the unit.
int32_t durationPart(const std::string& text, const char* unit) {
  // Example for the text "10 days, 2 months" and the unit "months": the piece "10 days" does not
  // match, the piece " 2 months" does, its leading blank is skipped and 2 is returned.
  size_t start = 0;
  // With <= an empty text or an empty last piece is still examined once. After the last piece
  // start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece.find(unit) != std::string::npos) {
      size_t i = 0;
      while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
      // The bound is tested before each multiplication. The largest value that can still grow is
      // 99999999, giving at most 999999999, which fits in 32 bits; further digits are ignored. A
      // matching piece without a leading number gives 0.
      int32_t value = 0;
      while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9' && value < 100000000) value = value * 10 + (piece[i++] - '0');
      return value;
    }
    start = end + 1;
  }
  return 0;
}

// Needs both the seal and the lexical result. The seal decides whether the section exists and
// which page counts, while the field values come from the barcode column of the lexical result.
void writeSealDocument(Context& c, XMLElement* document) {
  const TResultContainer* seal = findVdsBarcode(c.list);
  if (seal == nullptr || c.lexical == nullptr) return;
  XMLDocument* doc = c.doc;
  const TListVerifiedFields* lex = c.lexical;
  // A std::string must not be built from a null pointer, so a missing date format becomes an empty
  // pattern.
  const std::string pattern = lex->pDateFormat != nullptr ? lex->pDateFormat : "";
  auto sealDate = [&](const std::string& value) { return reformatToIsoDate(value, pattern); };

  XMLElement* sealDocument = nullptr;
  XMLElement* visa = nullptr;
  xmlAddElement(doc, "dc:SealDocument", nullptr, document, &sealDocument);
  xmlAddElement(doc, "dc:Visa", nullptr, sealDocument, &visa);
  // For fields written exactly as the barcode holds them; an empty value creates no element.
  // Dates, gender, nationality and the MRZ need a conversion or a fallback and are handled
  // separately.
  auto plain = [&](const char* name, uint32_t type, XMLNode* parent) {
    const std::string v = barcodeText(lex, type);
    if (!v.empty()) xmlAddTextElement(doc, name, v, parent);
  };
  plain("dc:DocumentType", 0, visa);
  plain("dc:IssuingState", 1, visa);
  std::string v = barcodeText(lex, 3);
  if (!v.empty()) xmlAddTextElement(doc, "dc:DateOfExpiry", sealDate(v), visa);
  v = barcodeText(lex, 12);
  if (!v.empty()) xmlAddTextElement(doc, "dc:Gender", sexText(v.c_str()), visa);
  v = barcodeText(lex, 5);
  if (!v.empty()) {
    const std::string year = sealDate(v);
    // The year is taken only from a converted date longer than four characters: "1985-03-12" gives
    // "1985", while an empty conversion result gives no element.
    if (year.size() > 4) xmlAddTextElement(doc, "dc:YearOfBirth", year.substr(0, 4), visa);
  }
  v = barcodeText(lex, 26);
  if (v.empty()) v = barcodeText(lex, 11);
  if (!v.empty()) xmlAddTextElement(doc, "dc:Nationality", v, visa);
  plain("dc:MRZCheckDigitDocumentNumber", 80, visa);
  plain("dc:MRZCheckDigitDateOfExpiry", 82, visa);
  plain("dc:MRZCheckDigitDateOfBirth", 81, visa);
  plain("dc:NumberOfEntries", 104, visa);
  // The barcode text of field 103 only decides whether a duration is written. The numbers are
  // parsed from the text container found below.
  if (!barcodeText(lex, 103).empty() && c.list != nullptr && c.list->List != nullptr) {
    const TDocVisualExtendedInfo* texts = nullptr;
    // The search stops at the first hit because the loop condition also tests texts.
    for (uint32_t i = 0; i < c.list->Count && texts == nullptr; ++i) {
      const TResultContainer* t = c.list->List[i];
      // The page must be that of the seal, otherwise the stay of another page could be reported
      // for this visa.
      if (t != nullptr && t->result_type == 18 && t->buffer != nullptr && t->page_idx == seal->page_idx)
        texts = reinterpret_cast<const TDocVisualExtendedInfo*>(t->buffer);
    }
    std::string stay;
    if (textFieldValue(texts, 103, stay)) {
      XMLElement* duration = nullptr;
      xmlAddElement(doc, "dc:DurationOfStay", nullptr, visa, &duration);
      // All three units are written whenever the text is found, and one that is not named counts
      // as 0: "90 days" gives 90 days, 0 months and 0 years.
      xmlAddIntElement(doc, "dc:NumberOfDays", durationPart(stay, "days"), duration, nullptr);
      xmlAddIntElement(doc, "dc:NumberOfMonths", durationPart(stay, "months"), duration, nullptr);
      xmlAddIntElement(doc, "dc:NumberOfYears", durationPart(stay, "years"), duration, nullptr);
    }
  }
  plain("dc:VisaType", 100, visa);

  XMLElement* details = nullptr;
  xmlAddElement(doc, "dc:Details", nullptr, visa, &details);
  XMLElement* passport = nullptr;
  v = barcodeText(lex, 27);
  // Unlike the other fields, this element is written even when empty. The present attribute tells
  // a reader of the report which case applies, so both lines must use the same v.
  xmlAddTextElement(doc, "dc:PassportNumber", v, details, &passport);
  xmlSetAttribute(doc, "present", v.empty() ? "false" : "true", passport);
  plain("dc:DocumentNumber", 2, details);
  plain("dc:Surname", 8, details);
  plain("dc:GivenNames", 9, details);
  v = barcodeText(lex, 5);
  if (!v.empty()) xmlAddTextElement(doc, "dc:DateOfBirth", sealDate(v), details);
  v = barcodeText(lex, 51);
  if (!v.empty()) xmlAddTextElement(doc, "dc:MRZ", removeCharText(v, '^'), details);
}

// The list stores addresses as integers, hence the cast. Nothing checks T, so the caller must name
// the type the list really holds. Zero entries are dropped and a null list gives an empty vector,
// which lets callers loop and dereference without tests.
template <typename T>
std::vector<const T*> listItems(const RFIDList* list) {
  std::vector<const T*> out;
  if (list == nullptr || list->Items == nullptr) return out;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->Items[i] != 0) out.push_back(reinterpret_cast<const T*>(list->Items[i]));
  return out;
}

// The application must not be null, which holds for pointers taken from listItems. The first file
// of the type is returned even if it has no parsed data, so callers test ParsedData themselves.
const TRFIDDataFile* firstFileOfType(const TRFIDApplication* app, uint32_t type) {
  for (const TRFIDDataFile* f : listItems<TRFIDDataFile>(app->Files))
    if (f->Type == type) return f;
  return nullptr;
}

// The chip text need not end with a zero byte, so Length limits the scan. A zero byte before that
// limit ends the text early.
std::string chipText(const RFIDStringData& s) {
  if (s.Data == nullptr) return "";
  return std::string(s.Data, strnlen(s.Data, s.Length));
}

// Six characters, as in "850312", are read as year, month and day with a two-digit year, and only
// there is the kind of date passed on. Other lengths go to the day-first converter. An empty
// result means no date to the callers.
std::string chipDate(const std::string& value, DateKind kind) {
  std::string out;
  if (value.size() == 6)
    convertYymmddDate(value, out, kind);
  else
    convertDmyDate(value, out);
  return out;
}

// Writes one chip-derived element; a failure while preparing its value
// leaves it out.
template <typename F>
void guarded(F&& write) {
  // Each lambda prepares its value before it adds the element, so a failure there leaves no
  // half-written element and the next field is still tried. Exceptions not derived from
  // std::exception pass through.
  try {
    write();
  } catch (const std::exception& e) {
    common::log::function_scope scope("writeElectronicDocument");
    scope.log(common::log::level::Warning, "a chip value was left out: {}", e.what());
  }
}

void writeElectronicDocument(Context& c, XMLElement* document) {
  if (c.chip == nullptr) return;
  const std::vector<const TRFIDApplication*> apps = listItems<TRFIDApplication>(c.chip->Applications);
  if (apps.empty()) return;
  XMLDocument* doc = c.doc;
  XMLElement* electronic = nullptr;
  // Created once there is an application, even if none of them has usable data. Every application
  // with a parsed file of type 1 writes into this same element.
  xmlAddElement(doc, "dc:ElectronicDocument", nullptr, document, &electronic);
  for (const TRFIDApplication* app : apps) {
    const TRFIDDataFile* file = firstFileOfType(app, 1);
    if (file == nullptr || file->ParsedData == nullptr) continue;
    const auto* dg1 = static_cast<const RFIDMrzData*>(file->ParsedData);
    guarded([&] {
      const std::string v = chipText(dg1->DocumentType);
      // The test is on the data pointer, not on the text, so a field that is present but blank
      // gives an empty element. Fillers go before the cut: "P<" becomes "P".
      if (dg1->DocumentType.Data) xmlAddTextElement(doc, "dc:DocumentType", cut(removeCharText(v, '<'), 2), electronic);
    });
    guarded([&] {
      if (dg1->State.Data) xmlAddTextElement(doc, "dc:IssuingState", countryText(chipText(dg1->State)), electronic);
    });
    guarded([&] {
      const std::string d = chipDate(chipText(dg1->ExpiryDate), DateKind::Other);
      if (!d.empty()) xmlAddTextElement(doc, "dc:DateOfExpiry", d, electronic);
    });
    guarded([&] {
      if (dg1->Sex.Data) xmlAddTextElement(doc, "dc:Gender", sexText(chipText(dg1->Sex).c_str()), electronic);
    });
    guarded([&] {
      std::string year = chipDate(chipText(dg1->Birthday), DateKind::Birth);
      // Removes six characters from index 4, which turns "1985-03-12" into "1985". A text of four
      // characters or fewer is kept whole.
      if (year.size() > 4) year.erase(4, 6);
      if (!year.empty()) xmlAddTextElement(doc, "dc:YearOfBirth", year, electronic);
    });
    guarded([&] {
      if (dg1->Nationality.Data)
        xmlAddTextElement(doc, "dc:Nationality", countryText(chipText(dg1->Nationality)), electronic);
    });
    XMLElement* details = nullptr;
    xmlAddElement(doc, "dc:DocumentDetails", "", electronic, &details);
    guarded([&] {
      if (dg1->DocumentNumber.Data) xmlAddTextElement(doc, "dc:DocumentNumber", chipText(dg1->DocumentNumber), details);
    });
    std::string v;
    // The names and the MRZ are fetched from the file by field number rather than from the dg1
    // structure, and v is valid only when the call returns true.
    if (chipTextField(file, 8, v)) xmlAddTextElement(doc, "dc:Surname", v, details);
    if (chipTextField(file, 9, v)) xmlAddTextElement(doc, "dc:GivenNames", v, details);
    guarded([&] {
      const std::string d = chipDate(chipText(dg1->Birthday), DateKind::Birth);
      if (!d.empty()) xmlAddTextElement(doc, "dc:DateOfBirth", d, details);
    });
    guarded([&] {
      const std::string o = removeCharText(chipText(dg1->OptionalData), '<');
      if (!o.empty()) xmlAddTextElement(doc, "dc:OptionalData", o, details);
    });
    if (chipTextField(file, 51, v)) xmlAddTextElement(doc, "dc:MRZ", removeCharText(v, '^'), details);
  }
}

// The first entry of the type decides. If its image is not usable the result is null, and later
// entries of that type are not tried. Callers read image.bmi without a test of their own and rely
// on this check.
const TDocGraphicField* graphicField(const TDocGraphicField* fields, uint32_t count, int32_t type) {
  if (fields == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (fields[i].FieldType == type) return isUsableImage(&fields[i].image) ? &fields[i] : nullptr;
  return nullptr;
}

void writeFingerprint(Context& c, XMLElement* fingerprints, const TDocGraphicField& field) {
  XMLElement* finger = nullptr;
  xmlAddElement(c.doc, "dc:Fingerprint", nullptr, fingerprints, &finger);
  xmlSetIntAttribute(c.doc, "subtype", fingerPositionOfField(field.FieldType), finger);
  // The size is copied from the bitmap header, so the field must have come through graphicField,
  // where the image was checked.
  xmlSetIntAttribute(c.doc, "imageSize", static_cast<int32_t>(field.image.bmi->bmiHeader.biSizeImage), finger);
  xmlAddFormattedImageElement(c.doc, &field.image, "dc:Image", finger, nullptr);
}

void writeImages(Context& c, XMLElement* document) {
  XMLDocument* doc = c.doc;
  void* graphicsBuffer = nullptr;
  findContainerBuffer(c.list, 6, -1, graphicsBuffer);
  const auto* graphics = static_cast<const TDocGraphicsInfo*>(graphicsBuffer);
  const TDocGraphicField* portrait =
      graphics != nullptr ? graphicField(graphics->pArrayFields, graphics->nFields, 201) : nullptr;
  if (portrait != nullptr) {
    const BITMAPINFOHEADER& h = portrait->image.bmi->bmiHeader;
    XMLElement* face = nullptr;
    xmlAddElement(doc, "dc:FacialImage", nullptr, document, &face);
    xmlSetIntAttribute(doc, "imageFormat", imageFormatCode(), face);
    xmlSetAttribute(doc, "imageType", "1", face);
    xmlSetIntAttribute(doc, "imageSize", static_cast<int32_t>(h.biSizeImage), face);
    xmlSetIntAttribute(doc, "imageWidth", h.biWidth, face);
    xmlSetIntAttribute(doc, "imageHeight", h.biHeight, face);
    xmlAddFormattedImageElement(doc, &portrait->image, "dc:Image", face, nullptr);
  }

  // Set only when a finger was really written. A chip file without a usable image leaves it false,
  // and the optical images are then used.
  bool fromChip = false;
  if (c.chip != nullptr) {
    for (const TRFIDApplication* app : listItems<TRFIDApplication>(c.chip->Applications)) {
      const TRFIDDataFile* file = firstFileOfType(app, 3);
      if (file == nullptr || file->ParsedData == nullptr) continue;
      XMLElement* fingerprints = nullptr;
      // Created before the fields are looked at, so a parsed file of type 3 leaves this element
      // even if it holds no finger images.
      xmlAddElement(doc, "dc:Fingerprints", nullptr, document, &fingerprints);
      const TRFIDFieldArray<TDocGraphicField>* fields = file->DocFields_Graphics;
      if (fields == nullptr) continue;
      for (int32_t type = 300; type <= 309; ++type)
        if (const TDocGraphicField* f = graphicField(fields->Fields, fields->Count, type)) {
          writeFingerprint(c, fingerprints, *f);
          fromChip = true;
        }
    }
  }
  // Optical fingerprints are only a substitute: one finger written from the chip is enough to skip
  // them all.
  if (fromChip || graphics == nullptr) return;
  std::vector<const TDocGraphicField*> fingers;
  // The fingers are collected first so that no empty dc:Fingerprints is created here. Type 202
  // leads the list and the numbered fingers follow in ascending order.
  for (int32_t type : {202, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309})
    if (const TDocGraphicField* f = graphicField(graphics->pArrayFields, graphics->nFields, type)) fingers.push_back(f);
  if (fingers.empty()) return;
  XMLElement* fingerprints = nullptr;
  xmlAddElement(doc, "dc:Fingerprints", nullptr, document, &fingerprints);
  for (const TDocGraphicField* f : fingers) writeFingerprint(c, fingerprints, *f);
}

}  // namespace

// The parent element has to exist before the four sections are written into it. The optical
// section always leaves its element; the others may add nothing if their source is missing.
void writeDocument(Context& c, XMLElement* documentCheck) {
  XMLElement* document = nullptr;
  xmlAddElement(c.doc, "dc:Document", nullptr, documentCheck, &document);
  writeOpticalDocument(c, document);
  writeSealDocument(c, document);
  writeElectronicDocument(c, document);
  writeImages(c, document);
}

}  // namespace reports::v4
