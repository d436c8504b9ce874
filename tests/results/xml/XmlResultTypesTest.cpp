// The XML of every result type that has a section: one table of generated
// records, each rendered with MakeXml, judged well-formed by libxml2's
// parser and checked against the element layout of its family.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XmlRecordBuilders.h"
#include "results/codecs/base64.h"

using namespace xml_test;
using tinyxml2::XMLElement;

namespace {

using Names = std::vector<std::string>;

// An absent element and an element without text both come back as an empty string, because GetText
// returns null for the latter. A comparison with expected bytes therefore fails in either case
// unless those bytes are empty too, so callers that must tell the two apart test the pointer
// first.
std::string Decoded(const XMLElement* element) {
  if (element == nullptr || element->GetText() == nullptr) return {};
  Base64Decoder decoder(element->GetText());
  return decoder.Result();
}

// The length is passed explicitly so that zero bytes inside binary data are kept; building the
// string from the pointer alone would stop at the first one.
std::string Bytes(const void* data, size_t length) {
  return std::string(static_cast<const char*>(data), length);
}

// Widening to 64 bits keeps the sign the argument arrives with. Callers cast a field to int32_t
// first where the document shows it as signed: 0xFFFFFFB3 would print as 4294967219, but after the
// cast it prints as -77.
std::string Str(int64_t value) { return std::to_string(value); }

// One row of the table. The type number also goes into the generator's seed and labels failures.
// The null-record test uses only the type and the section name and never calls make or check.
struct TypeCase {
  uint32_t resultType;
  const char* section;
  // Builds the record from the generator it is given. The tests keep that generator's arena in
  // scope until they have finished with the returned container.
  std::function<TResultContainer(Gen&)> make;
  // Checks the section of the default serialiser's document.
  std::function<void(const XMLElement& section, const TResultContainer& container)> check;
};

// -- checks by family -------------------------------------------------------

void CheckRawImage(const XMLElement& s, const TResultContainer& c) {
  // Expected values are read back from the very record that was serialised, so the check follows
  // whatever the generator produced. The cast is valid only for containers whose buffer really
  // holds this structure, which the pairing of make and check in AllCases ensures.
  const auto& image = *reinterpret_cast<const TRawImageContainer*>(c.buffer);
  const XMLElement* raw = At(&s, "Document_Raw_Image");
  // ASSERT leaves this function at once, which protects the dereferences below. It does not end
  // the calling test, whose loop goes on with the next type.
  ASSERT_NE(raw, nullptr);
  // Two name lists are equal only if names, number and order all agree, so this and the similar
  // checks below fix the element order as well as its presence.
  EXPECT_EQ(ChildNames(raw), (Names{"ImageHeader", "ImageData"}));
  // A bitmap info header takes 40 bytes. With 8 bits per pixel a palette of 256 entries of 4 bytes
  // follows it, which gives 40 + 1024 = 1064. Other depths are expected to write the bare header.
  const uint32_t headerLength = image.bmi->bmiHeader.biBitCount == 8 ? 1064 : 40;
  EXPECT_EQ(raw->FirstChildElement("ImageHeader")->Int64Attribute("Length"), headerLength);
  EXPECT_EQ(Decoded(raw->FirstChildElement("ImageHeader")), Bytes(image.bmi, headerLength));
  EXPECT_EQ(raw->FirstChildElement("ImageData")->Int64Attribute("Length"), image.bmi->bmiHeader.biSizeImage);
  EXPECT_EQ(Decoded(raw->FirstChildElement("ImageData")), Bytes(image.bits, image.bmi->bmiHeader.biSizeImage));
}

// The whole buffer is the image here, so the length and the decoded bytes are compared with the
// container's own fields and no structure is overlaid. Types 2 and 23 share this check, and both
// must report the ".bmp" format.
void CheckFileImage(const XMLElement& s, const TResultContainer& c) {
  const XMLElement* image = At(&s, "Document_File_Image/Image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Int64Attribute("Length"), c.buf_length);
  EXPECT_STREQ(image->Attribute("Format"), ".bmp");
  EXPECT_EQ(Decoded(image), Bytes(c.buffer, c.buf_length));
}

// The element name comes first so that the lambdas in AllCases can supply it and still fit the
// check signature. Length sits on the outer element, while the bytes are in its "Data" child.
void CheckBlock(const char* inner, const XMLElement& s, const TResultContainer& c) {
  const XMLElement* block = At(&s, inner);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ChildNames(block), (Names{"Data"}));
  EXPECT_EQ(block->Int64Attribute("Length"), c.buf_length);
  EXPECT_EQ(Decoded(block->FirstChildElement("Data")), Bytes(c.buffer, c.buf_length));
}

// Serves types 3, 17, 18 and 26, which differ in section name but share one record structure. The
// fixed counts below must change together with the record that TextFields builds.
void CheckTextFields(const XMLElement& s, const TResultContainer& c) {
  const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
  ASSERT_EQ(CountChildren(&s, "Document_Text_Data_Field"), 2);
  const XMLElement* field = s.FirstChildElement("Document_Text_Data_Field");
  EXPECT_EQ(ChildNames(field),
            (Names{"FieldType", "FieldRectLeft", "FieldRectRight", "FieldRectTop", "FieldRectBottom", "FieldName",
                   "Buf_Text", "Buf_Length", "FieldMask", "LCID", "Validity", "InComparison", "Reserved2",
                   "Reserved3", "Strings"}));
  const TDocVisualExtendedField& first = info.pArrayFields[0];
  EXPECT_EQ(TextAt(field, "FieldType"), Str(first.wFieldType));
  EXPECT_EQ(TextAt(field, "LCID"), Str(first.wLCID));
  EXPECT_EQ(TextAt(field, "FieldRectRight"), Str(first.FieldRect.right));
  // Unary plus yields a plain pointer value, so the comparison with std::string reads the
  // characters up to the terminating zero.
  EXPECT_EQ(TextAt(field, "Buf_Text"), +first.Buf_Text);
  // The document shows this value as a signed 32-bit number, so it is cast before it is widened;
  // without the cast a value with the top bit set would print as a large positive number.
  EXPECT_EQ(TextAt(field, "Reserved2"), Str(static_cast<int32_t>(first.Reserved2)));
  EXPECT_EQ(field->FirstChildElement("Strings")->Int64Attribute("Count"), 2);
  // Moves on to the second line on purpose: matching it with StringsResult[1] below proves that
  // lines are written in array order, which a look at the first line alone would not show.
  const XMLElement* line = At(field, "Strings/OneString")->NextSiblingElement("OneString");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Int64Attribute("SymbolsCount"), 2);
  const XMLElement* symbol = line->FirstChildElement("OneSymbol");
  EXPECT_EQ(ChildNames(symbol), (Names{"SymbolRectLeft", "SymbolRectRight", "SymbolRectTop", "SymbolRectBottom",
                                       "BaseLineTop", "BaseLineBottom", "Candidates"}));
  const TSymbolResult& source = first.StringsResult[1].StringResult[0];
  EXPECT_EQ(TextAt(symbol, "BaseLineTop"), Str(source.BaseLineTop));
  // The count says 6; the symbol holds 4.
  EXPECT_EQ(symbol->FirstChildElement("Candidates")->Int64Attribute("Count"), 6);
  EXPECT_EQ(CountChildren(symbol->FirstChildElement("Candidates"), "OneCandidate"), 4);
  // A path such as this one leads to the first match at each level, which is why it is compared
  // with entry 0 of the candidate array.
  EXPECT_EQ(TextAt(symbol, "Candidates/OneCandidate/SymbolCode"),
            Str(static_cast<int32_t>(source.ListOfCandidates[0].SymbolCode)));
  // A field without lines and without a mask.
  const XMLElement* second = field->NextSiblingElement();
  // An empty list still gets its "Strings" element, with a count of 0 and no children, so a reader
  // of the document can rely on the element being there.
  EXPECT_EQ(second->FirstChildElement("Strings")->Int64Attribute("Count"), 0);
  EXPECT_EQ(second->FirstChildElement("Strings")->FirstChildElement(), nullptr);
  EXPECT_EQ(TextAt(second, "FieldMask"), "");
}

// The record has two entries: the first has all optional parts, the second covers an absent mask
// and an empty module. Both the number of elements and the sibling steps below depend on that.
void CheckBarcodes(const XMLElement& s, const TResultContainer& c) {
  const auto& info = *reinterpret_cast<const TDocBarCodeInfo*>(c.buffer);
  ASSERT_EQ(CountChildren(&s, "Document_Barcode"), 2);
  const XMLElement* first = s.FirstChildElement("Document_Barcode");
  EXPECT_EQ(ChildNames(first),
            (Names{"bcCodeResult", "bcType_DETECT", "FieldRectLeft", "FieldRectRight", "FieldRectTop",
                   "FieldRectBottom", "bcAngle_DETECT", "PDF417_INFO_bcColumn", "PDF417_INFO_bcRow",
                   "PDF417_INFO_bcErrorLevel", "PDF417_INFO_minX", "PDF417_INFO_minY", "PDF417_INFO_Angle",
                   "bcTextFieldType", "bcTextDecoderTypes", "bcType_DECODE", "bcFieldMask", "Modules"}));
  // Floats pass through decimal text, so they are compared with gtest's tolerance of a few units
  // in the last place, not for exact equality.
  EXPECT_FLOAT_EQ(first->FirstChildElement("bcAngle_DETECT")->FloatText(), info.pArrayFields[0].bcAngle_DETECT);
  EXPECT_FLOAT_EQ(first->FirstChildElement("PDF417_INFO_minY")->FloatText(), info.pArrayFields[0].bcPDF417INFO.minY);
  // Index 1 corresponds to the second "Module" element reached in the next step; the two must be
  // changed together.
  const TBarCodeModule& module = info.pArrayFields[0].bcDataModule[1];
  const XMLElement* element = At(first, "Modules/Module")->NextSiblingElement("Module");
  EXPECT_EQ(element->Int64Attribute("Length"), module.mLength);
  EXPECT_EQ(TextAt(element, "mType"), Str(module.mType));
  // The cast to size_t needs a non-negative mLength, since a negative one would turn into a huge
  // size and read far past the module's data.
  EXPECT_EQ(Decoded(element->FirstChildElement("Data")), Bytes(module.mData, static_cast<size_t>(module.mLength)));
  // No mask; a module of length 0 has an empty "Data".
  const XMLElement* second = first->NextSiblingElement();
  // The mask must be left out altogether here, not written as an empty element, so the test is for
  // a null pointer and not for an empty text.
  EXPECT_EQ(At(second, "bcFieldMask"), nullptr);
  const XMLElement* empty = At(second, "Modules/Module")->NextSiblingElement("Module");
  EXPECT_EQ(empty->Int64Attribute("Length"), 0);
  EXPECT_EQ(TextAt(empty, "Data"), "");
}

// Shared by types 6, 19, 32, 35 and 38. A field with pixels has the two image elements after its
// descriptive values, and one without pixels ends after "FieldName".
void CheckGraphics(const XMLElement& s, const TResultContainer& c) {
  const auto& info = *reinterpret_cast<const TDocGraphicsInfo*>(c.buffer);
  ASSERT_EQ(CountChildren(&s, "Document_Image"), 2);
  const XMLElement* first = s.FirstChildElement("Document_Image");
  const Names values{"FieldType", "FieldRectLeft", "FieldRectRight", "FieldRectTop", "FieldRectBottom", "FieldName"};
  // The longer list is built from the shorter one, so a change to the common elements has to be
  // made only once.
  Names withImage = values;
  withImage.insert(withImage.end(), {"ImageHeader", "ImageData"});
  EXPECT_EQ(ChildNames(first), withImage);
  EXPECT_EQ(TextAt(first, "FieldName"), info.pArrayFields[0].FieldName);
  EXPECT_EQ(TextAt(first, "FieldRectTop"), Str(info.pArrayFields[0].FieldRect.top));
  // The second field's image has no pixels.
  EXPECT_EQ(ChildNames(first->NextSiblingElement()), values);
}

// The lines are told apart by numbered names, "String0" to "String2", and not as repeated
// siblings, so each is looked up by its own name.
void CheckMrzQuality(const XMLElement& s, const TResultContainer& c) {
  const auto& quality = *reinterpret_cast<const TDocMRZTestQuality*>(c.buffer);
  const XMLElement* body = At(&s, "Document_MRZ_Quality");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ChildNames(body), (Names{"DOC_FORMAT", "MRZ_FORMAT", "TEXTUAL_FILLING", "CHECK_SUMS", "CONTRAST_PRINT",
                                     "STAIN_MRZ", "PRINT_POSITION", "SYMBOLS_PARAM", "String0", "String1", "String2"}));
  const XMLElement* line = body->FirstChildElement("String0");
  EXPECT_EQ(TextAt(line, "StringBordersBottom"), Str(quality.Strings[0].StringBorders.bottom));
  EXPECT_FLOAT_EQ(line->FirstChildElement("ErrorPOSITIONTop")->FloatText(), quality.Strings[0].ErrorPOSITION.Top);
  // The attribute repeats the count stored in the record, while the number of children is bounded.
  // With a stored count of 15 only 12 "OneField" elements appear; in the same way 50 symbol
  // estimations give 44 elements. "Count" can therefore exceed what is actually listed.
  EXPECT_EQ(line->FirstChildElement("Fields")->Int64Attribute("Count"), 15);
  EXPECT_EQ(CountChildren(line->FirstChildElement("Fields"), "OneField"), 12);
  EXPECT_EQ(ChildNames(At(line, "Fields/OneField")),
            (Names{"TEST_RESULT", "FieldType", "FieldPos", "FieldLength", "ValidCheckSum"}));
  EXPECT_EQ(line->FirstChildElement("SymbolEstimations")->Int64Attribute("Count"), 50);
  EXPECT_EQ(CountChildren(line->FirstChildElement("SymbolEstimations"), "OneSymbol"), 44);
  // The single character is wrapped in a string of length one, because the document must show the
  // character itself and not its numeric code.
  EXPECT_EQ(TextAt(line, "SymbolEstimations/OneSymbol/CharSymbol"),
            std::string(1, quality.Strings[0].SymbolsEstimations[0].CharSymbol));
  EXPECT_EQ(TextAt(line, "SymbolEstimations/OneSymbol/BoundsRight"),
            Str(quality.Strings[0].SymbolsEstimations[0].SymbolBounds.right));
  // The second line stays below the limit: its 3 fields give exactly 3 elements, so the list is
  // not padded to its full size.
  EXPECT_EQ(CountChildren(body->FirstChildElement("String1")->FirstChildElement("Fields"), "OneField"), 3);
}

// Common to the candidate list, the chosen candidate and the document list. The base layout grows
// at its end: "OVIExp" only if the caller asks for it, then "ZID" only if the candidate has an
// identifier list. The pushes must keep that order, since the comparison is ordered.
void CheckCandidateElements(const XMLElement* element, const TOneCandidate& candidate, bool withOvi) {
  Names expected{"DocumentName", "ID", "P", "Rotated180", "RotationAngle", "NecessaryLights", "RFID_Presence",
                 "CheckAuthenticity", "UVExp"};
  if (withOvi) expected.push_back("OVIExp");
  if (candidate.ZelmIDList != nullptr) expected.push_back("ZID");
  EXPECT_EQ(ChildNames(element), expected);
  // The conversion drops the fraction and rounds towards zero, so 0.93 becomes "0". Reading "P"
  // from the document thus loses everything after the decimal point.
  EXPECT_EQ(TextAt(element, "P"), Str(static_cast<int32_t>(candidate.P)));
  // From here on all checks read the identifier list, so a candidate without one ends here. Its
  // missing "ZID" was already confirmed by the name comparison.
  if (candidate.ZelmIDList == nullptr) return;
  const TZelmIDList& ids = *candidate.ZelmIDList;
  const XMLElement* zid = element->FirstChildElement("ZID");
  // "ID" occurs twice directly in "ZID", and "List" then holds two "list" children. The first "ID"
  // and the first "list" carry the same value, List[0].
  EXPECT_EQ(ChildNames(zid), (Names{"ICAOCode", "ID", "ID", "List", "Type", "Format", "MRZ", "Deprecated",
                                    "Description", "Year", "CountryName", "StateCode", "StateName"}));
  EXPECT_EQ(TextAt(zid, "ICAOCode"), "UTO");
  EXPECT_EQ(TextAt(zid, "ID"), Str(ids.List[0]));
  EXPECT_EQ(zid->FirstChildElement("List")->Int64Attribute("Count"), 2);
  EXPECT_EQ(ChildNames(zid->FirstChildElement("List")), (Names{"list", "list"}));
  EXPECT_EQ(TextAt(zid, "List/list"), Str(ids.List[0]));
  EXPECT_EQ(TextAt(zid, "MRZ"), "1");
  EXPECT_EQ(TextAt(zid, "Year"), "");
}

// The two candidates cover both signs of "P": a fraction that is cut to "0" and a negative number
// that has to keep its minus sign.
void CheckCandidates(const XMLElement& s, const TResultContainer& c) {
  const auto& list = *reinterpret_cast<const TCandidatesList*>(c.buffer);
  const XMLElement* body = At(&s, "Document_Candidates_List");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ChildNames(body), (Names{"RecResult", "Candidates"}));
  EXPECT_EQ(body->FirstChildElement("Candidates")->Int64Attribute("Count"), 2);
  const XMLElement* first = At(body, "Candidates/OneCandidate");
  CheckCandidateElements(first, list.Candidates[0], false);
  EXPECT_EQ(TextAt(first, "P"), "0");  // 0.93
  CheckCandidateElements(first->NextSiblingElement(), list.Candidates[1], false);
  EXPECT_EQ(TextAt(first->NextSiblingElement(), "P"), "-77");
}

// The buffer is a single candidate with no list around it, so there is no count to check and the
// shared helper does all the work.
void CheckChosenCandidate(const XMLElement& s, const TResultContainer& c) {
  CheckCandidateElements(At(&s, "Document_Candidate"), *reinterpret_cast<const TOneCandidate*>(c.buffer), false);
}

// The buffer is read as a bare array of candidates, without a leading structure that would hold a
// count. Only this family passes true for the extra "OVIExp" element.
void CheckDocumentList(const XMLElement& s, const TResultContainer& c) {
  const auto* candidates = reinterpret_cast<const TOneCandidate*>(c.buffer);
  const XMLElement* documents = At(&s, "Documents");
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(documents->Int64Attribute("Count"), 2);
  ASSERT_EQ(CountChildren(documents, "OneCandidate"), 2);
  CheckCandidateElements(documents->FirstChildElement(), candidates[0], true);
  CheckCandidateElements(documents->FirstChildElement()->NextSiblingElement(), candidates[1], true);
}

// The entries are direct children of the section, next to "PageIndex", with no enclosing list
// element; this is why they are counted by name.
void CheckDocsInfo(const XMLElement& s, const TResultContainer& c) {
  const auto& list = *reinterpret_cast<const TListDocsInfo*>(c.buffer);
  ASSERT_EQ(CountChildren(&s, "Document_Document_Info"), 2);
  const XMLElement* entry = s.FirstChildElement("Document_Document_Info");
  EXPECT_EQ(ChildNames(entry),
            (Names{"DocName", "DocID", "DocTxtID", "DocFormat", "NecessaryLights", "nFields", "RFID_Presence"}));
  EXPECT_EQ(TextAt(entry, "DocTxtID"), list.ArrayOfDocs[0].DocTxtID);
  EXPECT_EQ(TextAt(entry, "nFields"), Str(static_cast<int32_t>(list.ArrayOfDocs[0].nFields)));
}

void CheckVerifiedFields(const XMLElement& s, const TResultContainer& c) {
  const auto& list = *reinterpret_cast<const TListVerifiedFields*>(c.buffer);
  ASSERT_EQ(CountChildren(&s, "Document_Field_Analysis_Info"), 2);
  const XMLElement* first = s.FirstChildElement("Document_Field_Analysis_Info");
  Names expected{"FieldType", "Type", "LCID", "Field_MRZ", "Field_RFID", "Field_Barcode", "Field_Visual"};
  // Element names count from 1 while the array counts from 0, so "Matrix10" further down is
  // compared with Matrix[9].
  for (int i = 1; i <= 10; ++i) expected.push_back("Matrix" + Str(i));
  EXPECT_EQ(ChildNames(first), expected);
  // "FieldType" carries both numbers in one: the language id in the upper 16 bits and the type in
  // the lower 16. With 0x419 = 1049 and type 25 this gives 1049 * 65536 + 25 = 68747289. "Type"
  // and "LCID" then repeat the two halves separately.
  EXPECT_EQ(TextAt(first, "FieldType"), Str((0x419 << 16) | 25));
  EXPECT_EQ(TextAt(first, "Type"), "25");
  EXPECT_EQ(TextAt(first, "LCID"), "1049");
  // The three expected texts differ only in the separator: two spaces, one space and a caret. Each
  // source has to keep its own form, so neither merging spaces nor replacing the caret would pass.
  EXPECT_EQ(TextAt(first, "Field_MRZ"), "IVANOV  IVAN");
  EXPECT_EQ(TextAt(first, "Field_RFID"), "IVANOV IVAN");
  EXPECT_EQ(TextAt(first, "Field_Visual"), "IVANOV^IVAN");
  EXPECT_EQ(TextAt(first, "Matrix10"), Str(list.pFieldMaps[0].Matrix[9]));
  const XMLElement* second = first->NextSiblingElement();
  EXPECT_EQ(TextAt(second, "Field_RFID"), "");
  EXPECT_EQ(TextAt(second, "Field_Barcode"), "");
  // The record's own date format is not the one written.
  EXPECT_NE(TextAt(&s, "DateFormat"), +list.pDateFormat);
}

// The values are direct children of the section, with no inner element around them. Names begin in
// lower case, and lists carry counts with names of their own.
void CheckTextResult(const XMLElement& s, const TResultContainer& c) {
  const auto& result = *reinterpret_cast<const TTextResult*>(c.buffer);
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "status", "validityStatus", "comparisonStatus", "dateFormat",
                                   "fieldList", "availableSourceList"}));
  const XMLElement* fields = s.FirstChildElement("fieldList");
  EXPECT_EQ(fields->Int64Attribute("fieldCount"), 2);
  // This list uses "fieldCount", so the "Count" attribute used by other families has to be absent.
  EXPECT_EQ(fields->Attribute("Count"), nullptr);
  const XMLElement* field = fields->FirstChildElement("TTextField");
  EXPECT_EQ(ChildNames(field), (Names{"fieldType", "fieldName", "lcid", "lcidName", "status", "value", "valueList",
                                      "validityStatus", "validityList", "comparisonStatus", "comparisonList"}));
  EXPECT_EQ(field->FirstChildElement("comparisonList")->Int64Attribute("comparisonCount"), 2);
  // The first value comes from a page and the second from a chip. The page value has a rectangle
  // and original symbols but no "rfidOrigin"; the chip value has the origin and lacks the other
  // two. Absent parts are left out, not written empty.
  const XMLElement* onPage = At(field, "valueList/TTextFieldValue");
  EXPECT_EQ(ChildNames(onPage), (Names{"value", "originalValue", "originalValidity", "source", "containerType",
                                       "pageIndex", "fieldRect", "probability", "originalSymbols"}));
  EXPECT_EQ(TextAt(onPage, "fieldRect/bottom"), Str(result.fieldList[0].valueList[0].fieldRect.bottom));
  const XMLElement* inChip = onPage->NextSiblingElement();
  EXPECT_EQ(ChildNames(inChip), (Names{"value", "originalValue", "originalValidity", "source", "containerType",
                                       "pageIndex", "rfidOrigin", "probability"}));
  EXPECT_EQ(ChildNames(inChip->FirstChildElement("rfidOrigin")), (Names{"dg", "dgTag", "tagEntry", "entryView"}));
  // The second field has no validity or comparison arrays.
  EXPECT_EQ(ChildNames(field->NextSiblingElement()),
            (Names{"fieldType", "fieldName", "lcid", "lcidName", "status", "value", "valueList", "validityStatus",
                   "comparisonStatus"}));
}

// The container is unnamed because the expected values are literals; the parameter stays so that
// the function fits TypeCase::check.
void CheckImagesResult(const XMLElement& s, const TResultContainer&) {
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "fieldList"}));
  const XMLElement* value = At(&s, "fieldList/TImageField/valueList/TImageFieldValue");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(ChildNames(value), (Names{"value", "originalValue", "source", "containerType", "pageIndex",
                                      "lightIndex", "originalPageIndex"}));
  // The second value has both a rectangle and an origin, which shows their order relative to each
  // other: both follow "lightIndex" and precede "originalPageIndex".
  EXPECT_EQ(ChildNames(value->NextSiblingElement()),
            (Names{"value", "originalValue", "source", "containerType", "pageIndex", "lightIndex", "fieldRect",
                   "rfidOrigin", "originalPageIndex"}));
  EXPECT_EQ(TextAt(value->NextSiblingElement(), "rfidOrigin/dg"), "1");
  EXPECT_EQ(TextAt(value->NextSiblingElement(), "rfidOrigin/entryView"), "0");
}

// Walks through the groups of one record that holds many kinds of check. Element layouts differ
// from group to group even where names overlap, so each has its own list. Types 20, 34 and 39 use
// the same record shape and share this function.
void CheckAuthenticity(const XMLElement& s, const TResultContainer&) {
  const XMLElement* body = At(&s, "Document_Authenticity");
  ASSERT_NE(body, nullptr);
  // The null entry and the types without a group are skipped; type 2 writes
  // its items directly.
  EXPECT_EQ(ChildNames(body), (Names{"UV_Luminescence", "IR_B900", "IR_B900", "ImagePattern", "AxialProtection",
                                     "UV_Fibers", "IR_Visibility", "OCRSecurityText", "IPI", "PHOTO_EMBED_TYPE",
                                     "UV_Background", "MRZ"}));
  // "IR_B900" occurs twice in the body and FirstChildElement picks the first. Its values stand
  // directly in the group, without the "Elements" level that other groups have.
  EXPECT_EQ(ChildNames(body->FirstChildElement("IR_B900")),
            (Names{"Result", "ElementDiagnose", "Area_Left", "Area_Right", "Area_Top", "Area_Bottom", "CriticalFlag"}));
  EXPECT_EQ(ChildNames(At(body, "UV_Luminescence/Elements/OneElement")),
            (Names{"Visibility", "CheckResult", "ElementDiagnose", "ElementType", "Field_Left", "Field_Right",
                   "Field_Top", "Field_Bottom", "CriticalFlag"}));
  // Here the count and the contents are both two, unlike the image group below, where a null entry
  // is dropped from the children.
  EXPECT_EQ(At(body, "UV_Luminescence/Elements")->Int64Attribute("Count"), 2);
  // One of the two image elements is null; previews are off.
  EXPECT_EQ(CountChildren(At(body, "ImagePattern/Elements"), "OneElement"), 1);
  EXPECT_EQ(ChildNames(At(body, "ImagePattern/Elements/OneElement")),
            (Names{"Result", "ElementDiagnose", "LightIndex", "Area_Left", "Area_Right", "Area_Top", "Area_Bottom",
                   "PercentValue", "ElementType", "ElementID"}));
  EXPECT_EQ(ChildNames(At(body, "AxialProtection/Elements/OneElement")),
            (Names{"Area", "CurRect_Left", "CurRect_Right", "CurRect_Top", "CurRect_Bottom", "CriticalFlag"}));
  const XMLElement* fibre = At(body, "UV_Fibers/Fibers/OneFiber");
  ASSERT_NE(fibre, nullptr);
  EXPECT_EQ(TextAt(fibre, "ColorValues_1"), "250");
  EXPECT_EQ(fibre->FirstChildElement("Areas")->Int64Attribute("Count"), 2);
  EXPECT_EQ(ChildNames(At(fibre, "Areas/OneArea")), (Names{"Rect_Left", "Rect_Right", "Rect_Top", "Rect_Bottom"}));
  EXPECT_EQ(ChildNames(At(body, "IR_Visibility/Elements/OneElement")),
            (Names{"Visibility", "CheckResult", "ElementDiagnose", "ElementType", "ElementID", "Field_Left",
                   "Field_Right", "Field_Top", "Field_Bottom"}));
  const XMLElement* text = At(body, "OCRSecurityText/ResultList/OneResult");
  ASSERT_NE(text, nullptr);
  // "CriticalFlag" is written twice in one result, the second time as the last child. A lookup by
  // name finds only the first, so the pair is checked by counting and by looking at the end of the
  // list.
  EXPECT_EQ(CountChildren(text, "CriticalFlag"), 2);
  EXPECT_EQ(ChildNames(text).back(), "CriticalFlag");
  // The parser has already resolved the entities, so the text is compared in its original form. In
  // the document itself the "<" and "&" have to be escaped, or parsing would have failed earlier.
  EXPECT_EQ(TextAt(text, "SecurityTextResultOCR"), "P<UTO & <ERIKSSON>");
  EXPECT_EQ(ChildNames(At(body, "IPI/Elements/OneElement")),
            (Names{"Result", "ElementDiagnose", "LightIndex", "Area_Left", "Area_Right", "Area_Top", "Area_Bottom",
                   "Step", "Angle", "FieldTypes"}));
  EXPECT_EQ(ChildNames(At(body, "PHOTO_EMBED_TYPE/Elements/OneElement")),
            (Names{"Result", "ElementType", "ElementDiagnose", "CriticalFlag"}));
  EXPECT_EQ(ChildNames(At(body, "UV_Background")), (Names{"Result"}));
  EXPECT_EQ(ChildNames(At(body, "MRZ/Elements/OneElement")),
            (Names{"Result", "ElementDiagnose", "Area_Left", "Area_Right", "Area_Top", "Area_Bottom", "CriticalFlag",
                   "AreaList"}));
}

// Types 28, 40 and 41 share this layout under three section names. The record's texts are compared
// as they stand in the structure, with nothing reformatted.
void CheckDatabase(const XMLElement& s, const TResultContainer& c) {
  const auto& result = *reinterpret_cast<const TDatabaseCheckResult*>(c.buffer);
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "recordsCount", "recordsJson", "sqlRequest", "recordsXml"}));
  EXPECT_EQ(TextAt(&s, "recordsJson"), +result.recordsJson);
  EXPECT_EQ(TextAt(&s, "recordsXml"), +result.recordsXml);  // text, not markup
  // No child element may exist, which proves that the XML held in the record was escaped and not
  // merged into the document's own tree.
  EXPECT_EQ(s.FirstChildElement("recordsXml")->FirstChildElement(), nullptr);
}

// "Count" is the number stored in the record and not the number of elements written: it says 3
// here although only two "Image_Quality_Check" elements follow.
void CheckImageQuality(const XMLElement& s, const TResultContainer& c) {
  const auto& list = *reinterpret_cast<const TImageQualityCheckList*>(c.buffer);
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "result", "Count", "Image_Quality_Check", "Image_Quality_Check"}));
  EXPECT_EQ(TextAt(&s, "result"), "-1");
  EXPECT_EQ(TextAt(&s, "Count"), "3");
  const XMLElement* first = s.FirstChildElement("Image_Quality_Check");
  EXPECT_EQ(ChildNames(first), (Names{"type", "result", "featureType", "areas", "mean", "std_dev", "probability"}));
  const XMLElement* areas = first->FirstChildElement("areas");
  // The attribute counts rectangles, not children: two "RECT" elements plus one "Points" make
  // three children under a count of 2.
  EXPECT_EQ(areas->Int64Attribute("Count"), 2);
  EXPECT_EQ(ChildNames(areas), (Names{"RECT", "RECT", "Points"}));
  EXPECT_EQ(areas->FirstChildElement("Points")->Int64Attribute("PointCount"), 3);
  EXPECT_EQ(CountChildren(areas->FirstChildElement("Points"), "POINT"), 3);
  EXPECT_EQ(TextAt(areas, "Points/POINT/y"), Str(list.List[0]->areas->Points[0].PointsList[0].y));
  // Without areas the "areas" element disappears and the others keep their order.
  EXPECT_EQ(ChildNames(first->NextSiblingElement()),
            (Names{"type", "result", "featureType", "mean", "std_dev", "probability"}));
}

void CheckDeviceInfo(const XMLElement& s, const TResultContainer&) {
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "DeviceType", "Lights", "SerialNumber", "Features", "DeviceCtrl",
                                   "DirectShowName", "SystemUID", "Name", "AvailableVideoModes", "LabelSerialNumber",
                                   "LabelSerialNumberStr", "CameraSerialNumber", "CameraGuid", "WillConnect"}));
  // This is the largest unsigned 64-bit value; handled as signed it would come out as -1. The next
  // value is 2 to the power of 40, which would become 0 if it were cut to 32 bits.
  EXPECT_EQ(TextAt(&s, "LabelSerialNumber"), "18446744073709551615");
  EXPECT_EQ(TextAt(&s, "CameraSerialNumber"), "1099511627776");
  EXPECT_EQ(TextAt(&s, "CameraGuid"), "01234567-89ab-cdef-0001-0203040506ff");
  EXPECT_EQ(TextAt(&s, "WillConnect"), "1");
}

// The values here are literals, so a change to what Status puts into the record must be repeated
// in this function. They cover negative, zero and positive states.
void CheckStatus(const XMLElement& s, const TResultContainer&) {
  const XMLElement* status = At(&s, "Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(ChildNames(status), (Names{"overallStatus", "optical", "detailsOptical", "rfid", "detailsRFID",
                                       "portrait", "stopList"}));
  EXPECT_EQ(ChildNames(status->FirstChildElement("detailsOptical")),
            (Names{"overallStatus", "mrz", "text", "docType", "security", "imageQA", "expiry", "vds", "pagesCount"}));
  EXPECT_EQ(ChildNames(status->FirstChildElement("detailsRFID")),
            (Names{"overallStatus", "PA", "AA", "CA", "TA", "BAC", "PACE"}));
  EXPECT_EQ(TextAt(status, "detailsOptical/pagesCount"), "7");
  EXPECT_EQ(TextAt(status, "detailsOptical/vds"), "1");
  EXPECT_EQ(TextAt(status, "rfid"), "-1");
  EXPECT_EQ(TextAt(status, "detailsRFID/AA"), "0");
}

// Points are written as elements with "x" and "y" children, in contrast to the flat "Left",
// "Right", "Top", "Bottom" names that other families use for rectangles.
void CheckDocumentPosition(const XMLElement& s, const TResultContainer& c) {
  const auto& position = *reinterpret_cast<const TDocumentPosition*>(c.buffer);
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "docFormat", "Width", "Height", "Center", "Angle", "LeftTop",
                                   "LeftBottom", "RightTop", "RightBottom", "Inverse", "PerspectiveTr",
                                   "ResultStatus", "ObjArea", "ObjIntAngleDev", "Dpi"}));
  EXPECT_EQ(TextAt(&s, "Center/x"), Str(position.Center.x));
  EXPECT_EQ(TextAt(&s, "RightBottom/y"), Str(position.RightBottom.y));
  // The value must appear as an unsigned number, neither as -1 nor as a raw character.
  EXPECT_EQ(TextAt(&s, "PerspectiveTr"), "255");
  EXPECT_FLOAT_EQ(s.FirstChildElement("Angle")->FloatText(), position.Angle);
}

// "ChildDocInfo" is repeated directly in the section after "ChildCount", with no list element
// around the entries.
void CheckMainDocument(const XMLElement& s, const TResultContainer& c) {
  const auto& info = *reinterpret_cast<const TMainDocumentInfo*>(c.buffer);
  EXPECT_EQ(ChildNames(&s), (Names{"PageIndex", "ID", "ChildCount", "ChildDocInfo", "ChildDocInfo"}));
  EXPECT_EQ(TextAt(&s, "ID"), Str(static_cast<int32_t>(info.ID)));
  EXPECT_EQ(ChildNames(s.FirstChildElement("ChildDocInfo")), (Names{"ChildID", "ChildProcessed"}));
  EXPECT_EQ(TextAt(&s, "ChildDocInfo/ChildProcessed"), "1");
}

// The one table behind three of the tests: a type added here is at once checked for layout, for
// well-formedness and for its behaviour with a null buffer. The table is rebuilt on each call, so
// tests share no state through it.
std::vector<TypeCase> AllCases() {
  std::vector<TypeCase> cases;
  cases.push_back({1, "DOC_RAW_IMAGE_DATA", [](Gen& g) { return RawImage(g); }, CheckRawImage});
  // The lambda captures the type by value because it is called long after the loop variable has
  // gone; a reference would dangle.
  for (uint32_t type : {2u, 23u})
    cases.push_back({type, "DOC_FILE_IMAGE_DATA", [type](Gen& g) { return ByteBlock(g, type); }, CheckFileImage});
  cases.push_back({25, "DOC_MAGSTRIPE_DATA", [](Gen& g) { return ByteBlock(g, 25); },
                   [](const XMLElement& s, const TResultContainer& c) { CheckBlock("Document_MagneticStripe", s, c); }});
  cases.push_back({29, "DOC_FINGERPRINTTEMPLATEISO_DATA", [](Gen& g) { return ByteBlock(g, 29); },
                   [](const XMLElement& s, const TResultContainer& c) {
                     CheckBlock("Document_FingerprintTemplateISO", s, c);
                   }});
  struct Named {
    uint32_t type;
    const char* section;
  };
  // Only the first entry names its type. The compiler deduces the element type of the list from
  // it, and the remaining braces are then converted; without that name the loop would not compile.
  for (Named n : {Named{3, "DOC_MRZ_OCR_DATA"}, {17, "DOC_VISUAL_OCR_DATA"}, {18, "DOC_BARCODE_TEXT_DATA"},
                  {26, "DOC_MAGSTRIPE_TEXT_DATA"}})
    cases.push_back({n.type, n.section, [n](Gen& g) { return TextFields(g, n.type); }, CheckTextFields});
  cases.push_back({5, "DOC_BARCODE_DATA", Barcodes, CheckBarcodes});
  for (Named n : {Named{6, "DOC_VISUAL_GRAPH_DATA"}, {19, "DOC_BARCODE_GRAPH_DATA"},
                  {32, "DOC_LIVE_PORTRAIT_GRAPH_DATA"}, {35, "DOC_EXT_PORTRAIT_GRAPH_DATA"},
                  {38, "DOC_FINGERPRINTS_GRAPH_DATA"}})
    cases.push_back({n.type, n.section, [n](Gen& g) { return Graphics(g, n.type); }, CheckGraphics});
  cases.push_back({7, "DOC_MRZ_QUALITY_DATA", MrzQuality, CheckMrzQuality});
  // Types 8 and 9 share a section name but not a layout: the first wraps a list of candidates, the
  // second writes a single one. The section name alone does not tell a reader which to expect.
  cases.push_back({8, "DOC_DOCUMENT_TYPE_DATA", Candidates, CheckCandidates});
  cases.push_back({9, "DOC_DOCUMENT_TYPE_DATA", ChosenCandidate, CheckChosenCandidate});
  cases.push_back({10, "DOC_DOCUMENT_INFO_LIST_DATA", DocsInfo, CheckDocsInfo});
  for (uint32_t type : {15u, 22u})
    cases.push_back({type, "DOC_OCR_LEXICAL_ANALYSIS_DATA", [type](Gen& g) { return VerifiedFields(g, type); },
                     CheckVerifiedFields});
  for (uint32_t type : {20u, 34u, 39u})
    cases.push_back({type, "DOC_AUTHENTICITY_DATA", [type](Gen& g) { return Authenticity(g, type); },
                     CheckAuthenticity});
  for (Named n : {Named{28, "DATABASE_CHECK_DATA"}, {40, "FACE_DATABASE_CHECK_DATA"},
                  {41, "FINGERPRINT_DATABASE_CHECK_DATA"}})
    cases.push_back({n.type, n.section, [n](Gen& g) { return DatabaseCheck(g, n.type); }, CheckDatabase});
  cases.push_back({30, "DOC_IMAGE_QUALITY", ImageQuality, CheckImageQuality});
  // Type 31 appears twice, first with the full device record and then with the optional parts left
  // out. Both rows get the same seed, since it depends on the type alone.
  cases.push_back({31, "DEVICE_INFO", [](Gen& g) { return DeviceInfo(g, true); }, CheckDeviceInfo});
  cases.push_back({31, "DEVICE_INFO", [](Gen& g) { return DeviceInfo(g, false); },
                   [](const XMLElement& s, const TResultContainer&) {
                     // An absent identifier drops its element, while absent texts must read as
                     // empty.
                     EXPECT_EQ(At(&s, "CameraGuid"), nullptr);
                     EXPECT_EQ(TextAt(&s, "Name"), "");
                     EXPECT_EQ(TextAt(&s, "SystemUID"), "");
                   }});
  cases.push_back({33, "DOC_STATUS_DATA", Status, CheckStatus});
  cases.push_back({36, "TTextResult", TextResult, CheckTextResult});
  cases.push_back({37, "TImagesResult", ImagesResult, CheckImagesResult});
  cases.push_back({85, "DOC_POSITION", DocumentPosition, CheckDocumentPosition});
  cases.push_back({89, "DOCS_LIST", DocumentList, CheckDocumentList});
  cases.push_back({98, "DOC_MAIN_INFO", MainDocument, CheckMainDocument});
  return cases;
}

// Everything that precedes a section, and the entire document when there is none. Tests compare it
// byte for byte, so it has no line break between the declaration and the comment.
constexpr char kFrame[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--Tavrin Reader result file-->";

TEST(XmlResultTypes, EveryTypeHasItsSectionAndFamilyLayout) {
  for (const TypeCase& item : AllCases()) {
    SCOPED_TRACE("result type " + Str(item.resultType));
    Arena arena;
    // The seed depends only on the type, so a failure can be repeated and differs from the data of
    // other types; type 1, for example, uses 7920.
    Gen gen(arena, 7919 + item.resultType);
    const TResultContainer container = item.make(gen);
    // A new serialiser for each row guarantees default settings and rules out anything left over
    // from the previous record.
    XmlSerializerInternal serializer;
    const std::string text = XmlOf(serializer, container);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the text.
    ASSERT_EQ(text.rfind(kFrame, 0), 0u) << text;
    // The element pointers used below belong to the parsed document, so this result has to stay in
    // scope until the check has returned.
    const auto parsed = Parse(text);
    ASSERT_TRUE(parsed->ok) << text;
    ASSERT_NE(parsed->section, nullptr);
    EXPECT_STREQ(parsed->section->Name(), item.section);
    // Each container must yield exactly one section, so nothing may follow the one found.
    EXPECT_EQ(parsed->section->NextSiblingElement(), nullptr);
    ASSERT_NE(parsed->section->FirstChildElement(), nullptr);
    EXPECT_STREQ(parsed->section->FirstChildElement()->Name(), "PageIndex");
    EXPECT_EQ(TextAt(parsed->section, "PageIndex"), Str(container.page_idx));
    item.check(*parsed->section, container);
  }
}

// libxml2 judges every document: plain, with the "Info" head, with previews
// and encoded images, and with texts no XML can carry as they are.
TEST(XmlResultTypes, EveryDocumentIsWellFormedForAnIndependentParser) {
  std::vector<std::pair<std::string, std::string>> documents;
  // Unlike in the layout test, both serialisers are reused for the whole table, so documents
  // written after earlier ones are judged too.
  XmlSerializerInternal plain;
  XmlSerializerInternal rich;
  TMainDocumentInfo children{5, 1, nullptr};
  // Turns on the optional output in one chain. The transaction id and device type contain "<" and
  // "&" on purpose: written unescaped in the head, they would make each rich document malformed.
  rich.SetWriteInfo(true)
      .SetWritePreviews(true)
      .SetEncodeImages(true)
      .SetMainDocumentInfo(&children)
      .SetTransactionId("0f1e2d3c-<&>")
      .SetDeviceType(u"Reader \"A\" & <B>")
      .SetDeviceNumber("0x0000002A")
      .SetSdkVersion(u"7.1")
      .SetImageFormat(common::images::ImageFormatList::FromId(2));
  for (const TypeCase& item : AllCases()) {
    Arena arena;
    // A different base from the layout test's gives this test other generated values for the same
    // types.
    Gen gen(arena, 104729 + item.resultType);
    const TResultContainer container = item.make(gen);
    // Each row adds two documents, so half the current size is the row's index: with 4 documents
    // stored, the next row is case 2. The index keeps the names unique where a type occurs twice,
    // as 31 does.
    const std::string name = "case" + Str(static_cast<int64_t>(documents.size() / 2)) + "-type" + Str(item.resultType);
    documents.emplace_back(name + "-plain", XmlOf(plain, container));
    documents.emplace_back(name + "-rich", XmlOf(rich, container));
    ASSERT_FALSE(documents.back().second.empty()) << name;
    // Confirms that the head was really written; otherwise the rich document could equal the plain
    // one and the test would still pass without covering it.
    ASSERT_NE(documents.back().second.find("<Info>"), std::string::npos) << name;
  }
  // Control characters and broken UTF-8 in record texts.
  Arena arena;
  Gen gen(arena, 1);
  TResultContainer container = DatabaseCheck(gen, 28);
  // Patches one text of an otherwise valid record, so the bad characters are the only unusual
  // thing in it.
  auto* result = reinterpret_cast<TDatabaseCheckResult*>(container.buffer);
  // The literal is split after "\x1e" because a hex escape swallows all hex digits that follow,
  // including the "A". The text mixes control characters, the "]]>" sequence, a lead byte without
  // its continuation, an encoded surrogate and U+FFFF, with a valid two-byte character at the end.
  result->recordsJson = arena.Text("DL\x1e" "ANSI \x0c\x01 ]]> \xC3\x28 \xED\xA0\x80 \xEF\xBF\xBF ok \xC3\xA9");
  documents.emplace_back("hostile-text", XmlOf(plain, container));

  // All documents go through in a single call. The output must be empty as well as the status
  // zero, so that a mere warning also fails the test.
  const CommandResult lint = XmlLint(documents);
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

// A record whose buffer is missing cannot be read: no section, only the
// frame. Byte blocks without bytes still get their (empty) section.
TEST(XmlResultTypes, NullRecordsGiveTheFrameOnly) {
  XmlSerializerInternal serializer;
  for (const TypeCase& item : AllCases()) {
    SCOPED_TRACE("result type " + Str(item.resultType));
    // The length stays at 16 although the pointer is null, so a serialiser that trusted the length
    // alone would read through a null pointer.
    const TResultContainer container = Container(item.resultType, nullptr, 16);
    const std::string text = XmlOf(serializer, container);
    // These are the types whose rows use ByteBlock. A new row of that kind must be added here too,
    // or the test would expect the bare frame for it.
    const bool byteBlock = item.resultType == 2 || item.resultType == 23 || item.resultType == 25 ||
                           item.resultType == 29;
    if (byteBlock) {
      EXPECT_NE(text.find(item.section), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, kFrame);
    }
  }
}

// The first group passes a real buffer, so an absent section is due to the type and not to missing
// data; it includes 0 and the largest 32-bit value. The second group puts the number 3 in the
// pointer field, which must not be followed as an address.
TEST(XmlResultTypes, TypesWithoutSectionGiveTheFrameOnly) {
  XmlSerializerInternal serializer;
  uint8_t bytes[16] = {1, 2, 3};
  for (uint32_t type : {16u, 82u, 101u, 0u, 200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE("result type " + Str(type));
    EXPECT_EQ(XmlOf(serializer, Container(type, bytes, sizeof(bytes))), kFrame);
  }
  // Types that carry their value in the pointer field need no length.
  for (uint32_t type : {75u, 94u, 95u})
    EXPECT_EQ(XmlOf(serializer, Container(type, reinterpret_cast<void*>(uintptr_t{3}), 0)), kFrame);
}

}  // namespace
