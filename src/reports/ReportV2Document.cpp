// dc:DocumentInformation of the version-2 report: the basic half with the
// values reduced for privacy (types, states, years, sizes) and the extended
// half with the identifying values and the images, each from the optical
// reading and from the chip's data groups 1 and 3.
#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "common/log/function_scope.h"
#include "reports/ReportLookups.h"
#include "reports/ReportV2Sections.h"
#include "reports/ReportVocabulary.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace reports::v2 {

namespace {

// What both halves read.
struct Sources {
  const TDocVisualExtendedInfo* text = nullptr;
  const TOneCandidate* candidate = nullptr;
  const TDocGraphicsInfo* graphics = nullptr;
  // Set together with portraitRect or not at all, and only for an image that passed hasPixels, so
  // a writer that finds portrait non-null may read its bitmap header and the rectangle without
  // further tests.
  const TRawImageContainer* portrait = nullptr;
  const TRect* portraitRect = nullptr;
  // Stays empty when there is no chip session, which is what turns the loops over applications in
  // the chip writers into no-ops.
  std::vector<const TRFIDApplication*> applications;
};

// Guards every later read of bmi->bmiHeader: an image with a header but no bits, or the reverse,
// counts as no image.
bool hasPixels(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr;
}

// Collects pointers into the containers and the chip session, so the result must not outlive the
// Context's data. A missing container leaves its member null, and the writers decide element by
// element what to do about that.
Sources readSources(const Context& c) {
  Sources s;
  void* buffer = nullptr;
  findContainerBuffer(c.list, 3, 17, buffer);
  s.text = static_cast<const TDocVisualExtendedInfo*>(buffer);
  // The lookup writes only when it finds something. Without this reset, a missing type 9 container
  // would leave the text result's address here, to be cast to TOneCandidate.
  buffer = nullptr;
  findContainerBuffer(c.list, 9, -1, buffer);
  s.candidate = static_cast<const TOneCandidate*>(buffer);
  buffer = nullptr;
  findContainerBuffer(c.list, 6, -1, buffer);
  s.graphics = static_cast<const TDocGraphicsInfo*>(buffer);
  // Looked up into locals first, so that an image without pixels or without a rectangle never
  // reaches Sources half filled.
  const TRawImageContainer* image = nullptr;
  const TRect* rect = nullptr;
  findGraphicField(s.graphics, kGraphicFieldPortrait, image, rect);
  if (hasPixels(image) && rect != nullptr) {
    s.portrait = image;
    s.portraitRect = rect;
  }
  if (c.chip != nullptr) s.applications = listItems<TRFIDApplication>(c.chip->Applications);
  return s;
}

// Writes one chip value; a failure while reading or writing it leaves the
// element out and the walk goes on. A refused element still ends the report.
template <typename F>
void guarded(F&& write) {
  // The callbacks compute the text as an argument of addText, so a conversion that throws does so
  // before the element is created and no empty element stays behind. Each value gets its own call,
  // which keeps one bad value from taking its neighbours with it.
  try {
    write();
  } catch (const WriterStop&) {
    // This handler has to come before the one for std::exception, or a WriterStop deriving from it
    // would be logged as a lost value and the report would carry on.
    throw;
  } catch (const std::exception& e) {
    common::log::function_scope scope("writeDocumentInformation");
    scope.log(common::log::level::Warning, "a chip value was left out: {}", e.what());
  }
}

void addIfNotEmpty(Context& c, const char* name, const std::string& text, XMLNode* parent) {
  if (!text.empty()) addText(c, name, text, parent);
}

// Works on the YYYY-MM-DD text of lexicalDateText: "2031-07-15" becomes "2031". An empty date
// stays empty, and addIfNotEmpty then drops the element.
std::string yearOf(std::string date) {
  if (date.size() > 4) date.resize(4);
  return date;
}

// Wraps the chip file's field array in the structure the optical graphics use, so the same image
// code serves both. Only the count and the pointer are taken over; the fields stay owned by the
// file, and a file without graphics gives zero fields and a null array.
TDocGraphicsInfo graphicsOf(const TRFIDDataFile* file) {
  TDocGraphicsInfo info{};
  if (file->DocFields_Graphics != nullptr && file->DocFields_Graphics->Fields != nullptr) {
    info.nFields = file->DocFields_Graphics->Count;
    info.pArrayFields = file->DocFields_Graphics->Fields;
  }
  return info;
}

void writeBasicOptical(Context& c, const Sources& s, XMLElement* basic) {
  XMLElement* optical = addElement(c, "dc:OpticalDocumentInformation", basic);
  std::string v;
  // The document type is the one element here that is written even when its text is missing, with
  // "XX" in its place.
  addText(c, "dc:DocumentType", textFieldValue(s.text, 0, v) ? twoLetterType(v) : "XX", optical);
  if (textFieldValue(s.text, 1, v)) addText(c, "dc:IssuingState", threeLetterState(v), optical);
  if (s.candidate != nullptr) {
    const char* name = s.candidate->DocumentName;
    if (name != nullptr && name[0] != 0) addText(c, "dc:DocumentSeries", name, optical);
    // Besides writing elements, this passes the candidate's chip presence on to the Context. It
    // happens even when the document name is empty, and without a candidate the Context keeps its
    // earlier value.
    c.rfidPresence = static_cast<int32_t>(s.candidate->RFID_Presence);
  }
  addIfNotEmpty(c, "dc:DateOfExpiry", yearOf(lexicalDateText(c.lexical, 3, c.datePattern)), optical);
  if (textFieldValue(s.text, 12, v)) addText(c, "dc:Gender", sexText(v.c_str()), optical);
  addIfNotEmpty(c, "dc:YearOfBirth", yearOf(lexicalDateText(c.lexical, 5, c.datePattern)), optical);
  // Type 26 is preferred and 11 is read only when 26 has no text; the short circuit leaves v
  // holding whichever text was found.
  if (textFieldValue(s.text, 26, v) || textFieldValue(s.text, 11, v))
    addText(c, "dc:Nationality", threeLetterState(v), optical);
}

void writeBasicElectronic(Context& c, const Sources& s, XMLElement* basic) {
  if (s.applications.empty()) return;
  // One element takes the values of all applications, so two applications with a data group 1 put
  // their values side by side in it. The extended half creates one element per application
  // instead.
  XMLElement* electronic = addElement(c, "dc:ElectronicDocumentInformation", basic);
  for (const TRFIDApplication* app : s.applications) {
    const TRFIDDataFile* file = firstFileOfType(app, 1);
    if (file == nullptr || file->ParsedData == nullptr) continue;
    const auto* dg1 = static_cast<const RFIDMrzData*>(file->ParsedData);
    guarded([&] {
      if (dg1->DocumentType.Data != nullptr)
        addText(c, "dc:DocumentType", twoLetterType(removeCharText(chipText(dg1->DocumentType), '<')), electronic);
    });
    guarded([&] {
      if (dg1->State.Data != nullptr) addText(c, "dc:IssuingState", threeLetterState(chipText(dg1->State)), electronic);
    });
    guarded([&] { addIfNotEmpty(c, "dc:DateOfExpiry", chipDate(chipText(dg1->ExpiryDate), false), electronic); });
    guarded([&] {
      if (dg1->Sex.Data != nullptr) addText(c, "dc:Gender", sexText(chipText(dg1->Sex).c_str()), electronic);
    });
    guarded([&] {
      std::string year = chipDate(chipText(dg1->Birthday), true);
      // Cuts month and day off a full date, "1985-04-12" to "1985". The length test matters
      // because erase throws when its start lies beyond the end of a shorter text.
      if (year.size() > 4) year.erase(4, 6);
      addIfNotEmpty(c, "dc:YearOfBirth", year, electronic);
    });
    guarded([&] {
      if (dg1->Nationality.Data != nullptr)
        addText(c, "dc:Nationality", threeLetterState(chipText(dg1->Nationality)), electronic);
    });
  }
}

void writeBasicPortrait(Context& c, const Sources& s, XMLElement* basic) {
  if (s.portrait == nullptr) return;
  XMLElement* face = addElement(c, "dc:FacialImageInformation", basic);
  const TRect& r = *s.portraitRect;
  check(xmlAddIntElement(c.doc, "dc:ImageSize", static_cast<int32_t>(s.portrait->bmi->bmiHeader.biSizeImage), face,
                         nullptr));
  // Width and height come from the portrait's rectangle in the graphics result, not from the
  // bitmap header: left 40 and right 440 give 400.
  check(xmlAddIntElement(c.doc, "dc:ImageWidth", r.right - r.left, face, nullptr));
  check(xmlAddIntElement(c.doc, "dc:ImageHeight", r.bottom - r.top, face, nullptr));
  addText(c, "dc:ImageFormat", imageFormatName(), face);
  addText(c, "dc:ImageType", "full_frontal", face);
}

// The finger blocks of a data group 3: templates of a finger format with
// their parsed block.
std::vector<const RFIDFingerBDB*> fingerBlocks(const RFIDDataGroupList& group) {
  std::vector<const RFIDFingerBDB*> out;
  // The test for a null Items array sits in the loop condition, so an empty group simply yields no
  // blocks. The returned pointers lead into the group and are valid only as long as it is.
  for (uint32_t i = 0; group.Items != nullptr && i < group.ItemCount; ++i) {
    const auto* t = static_cast<const RFIDBiometricTemplate*>(group.Items[i]);
    if (t == nullptr || (t->BDB.Type != 1025 && t->BDB.Type != 7) || t->ParsedBDB == nullptr) continue;
    out.push_back(static_cast<const RFIDFingerBDB*>(t->ParsedBDB));
  }
  return out;
}

void writeBasicFingerprints(Context& c, const Sources& s, XMLElement* basic) {
  for (const TRFIDApplication* app : s.applications) {
    const TRFIDDataFile* file = firstFileOfType(app, 3);
    if (file == nullptr || file->ParsedData == nullptr) continue;
    const auto& group = *static_cast<const RFIDDataGroupList*>(file->ParsedData);
    const std::vector<const RFIDFingerBDB*> blocks = fingerBlocks(group);
    XMLElement* info = addElement(c, "dc:FingerprintsInformation", basic);
    // Counts every template of the group, including those fingerBlocks passes over, while
    // FingerprintCount adds up the records of the finger blocks alone. Three templates, of which
    // two are finger blocks with 1 and 2 records, give 3 and 3; with 1 record each they give 3 and
    // 2.
    check(xmlAddIntElement(c.doc, "dc:ContainerCount", group.ItemCount, info, nullptr));
    int32_t views = 0;
    for (const RFIDFingerBDB* b : blocks) views += b->RecordCount;
    check(xmlAddIntElement(c.doc, "dc:FingerprintCount", views, info, nullptr));
    const TDocGraphicsInfo graphics = graphicsOf(file);
    XMLElement* details = addElement(c, "dc:FingerprintDetails", info);
    for (const RFIDFingerBDB* b : blocks)
      for (uint32_t v = 0; b->Records != nullptr && v < b->RecordCount; ++v) {
        const int32_t position = static_cast<int32_t>(b->Records[v].Position.Value);
        XMLElement* detail = addElement(c, "dc:FingerprintDetail", details);
        setAttribute(c, "subtype", fingerPositionName(position), detail);
        const TRawImageContainer* image = nullptr;
        // Finds the image belonging to this record by finger position. There is no break, so the
        // last matching field wins, and position 0 is never matched. The pointer leads into the
        // chip file's own field array, not into the local wrapper.
        for (uint32_t k = 0; graphics.pArrayFields != nullptr && k < graphics.nFields; ++k) {
          const TDocGraphicField& field = graphics.pArrayFields[k];
          if (fingerPositionOfField(field.FieldType) == position && position != 0 && hasPixels(&field.image))
            image = &field.image;
        }
        // A record without an image keeps its detail element and its subtype; only the size
        // attribute is missing.
        if (image != nullptr)
          check(xmlSetIntAttribute(c.doc, "imageSize", static_cast<int32_t>(image->bmi->bmiHeader.biSizeImage), detail));
      }
  }
}

void writeExtendedOptical(Context& c, const Sources& s, XMLElement* extended) {
  XMLElement* optical = addElement(c, "dc:OpticalDocumentInformation", extended);
  std::string v;
  if (textFieldValue(s.text, 2, v)) addText(c, "dc:DocumentNumber", v, optical);
  if (textFieldValue(s.text, 8, v)) addText(c, "dc:Surname", v, optical);
  if (textFieldValue(s.text, 9, v)) addText(c, "dc:GivenNames", v, optical);
  addIfNotEmpty(c, "dc:DateOfBirth", lexicalDateText(c.lexical, 5, c.datePattern), optical);
  // Written even without a text, then as an empty element. The chip counterpart in
  // writeExtendedElectronic leaves the element out instead.
  addText(c, "dc:OptionalData", textFieldValue(s.text, 36, v) ? removeCharText(v, '<') : "", optical);
  if (textFieldValue(s.text, 51, v)) addText(c, "dc:MRZ", removeCharText(v, '^'), optical);
}

void writeExtendedElectronic(Context& c, const Sources& s, XMLElement* extended) {
  for (const TRFIDApplication* app : s.applications) {
    const TRFIDDataFile* file = firstFileOfType(app, 1);
    if (file == nullptr) continue;
    XMLElement* electronic = addElement(c, "dc:ElectronicDocumentInformation", extended);
    // May be null here, unlike in the basic half, which skips such files: surname, given names and
    // MRZ come from the file's text fields and do not need the parsed data. Each callback that
    // reads dg1 therefore tests it first.
    const auto* dg1 = static_cast<const RFIDMrzData*>(file->ParsedData);
    guarded([&] {
      if (dg1 != nullptr && dg1->DocumentNumber.Data != nullptr)
        addText(c, "dc:DocumentNumber", chipText(dg1->DocumentNumber), electronic);
    });
    std::string v;
    if (chipTextField(file, 8, v)) addText(c, "dc:Surname", v, electronic);
    if (chipTextField(file, 9, v)) addText(c, "dc:GivenNames", v, electronic);
    guarded([&] {
      if (dg1 != nullptr) addIfNotEmpty(c, "dc:DateOfBirth", chipDate(chipText(dg1->Birthday), true), electronic);
    });
    guarded([&] {
      if (dg1 != nullptr)
        addIfNotEmpty(c, "dc:OptionalData", removeCharText(chipText(dg1->OptionalData), '<'), electronic);
    });
    guarded([&] {
      if (chipTextField(file, 51, v)) addText(c, "dc:MRZ", removeCharText(v, '^'), electronic);
    });
  }
}

void writeExtendedImages(Context& c, const Sources& s, XMLElement* extended) {
  if (s.portrait != nullptr) {
    XMLElement* face = addElement(c, "dc:FacialImageInformation", extended);
    check(xmlAddFormattedImageElement(c.doc, s.portrait, "dc:Image", face, nullptr));
  }
  for (const TRFIDApplication* app : s.applications) {
    const TRFIDDataFile* file = firstFileOfType(app, 3);
    if (file == nullptr) continue;
    XMLElement* info = addElement(c, "dc:FingerprintsInformation", extended);
    const TDocGraphicsInfo graphics = graphicsOf(file);
    // Tries the ten finger field types in ascending order, which fixes the order of the images in
    // the report. The status starts at 0 for each type and is checked right away, so a failed
    // write is noticed before the next image is attempted.
    for (int32_t type = 300; type <= 309; ++type) {
      int32_t status = 0;
      writeGraphicFieldImage(c.doc, info, &graphics, status, type, fingerFieldName(type));
      check(status);
    }
  }
}

}  // namespace

// Reads the sources once and writes both halves from them. Each half is closed with its own error
// code element after its last writer, so a new writer belongs before the closeSection call of its
// half. The basic half must also run for its side effect: writeBasicOptical stores the chip
// presence in the Context.
void writeDocumentInformation(Context& c, XMLElement* documentCheck) {
  const Sources s = readSources(c);
  XMLElement* information = addElement(c, "dc:DocumentInformation", documentCheck);
  XMLElement* basic = addElement(c, "dc:BasicDocumentInformation", information);
  writeBasicOptical(c, s, basic);
  writeBasicElectronic(c, s, basic);
  writeBasicPortrait(c, s, basic);
  writeBasicFingerprints(c, s, basic);
  c.closeSection("dc:ErrorCode", basic);

  XMLElement* extended = addElement(c, "dc:ExtendedDocumentInformation", information);
  writeExtendedOptical(c, s, extended);
  writeExtendedElectronic(c, s, extended);
  writeExtendedImages(c, s, extended);
  c.closeSection("dc:ErrorCode", extended);
}

}  // namespace reports::v2
