// Seal and text data-group results: release, XML, log dump and flat form.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

using tinyxml2::XMLElement;

namespace {

// A small XML document whose root element is wrapped in the node that the writers take. The
// document owns the root, so the node is usable only while this object lives. The member order
// matters: the root is created by the document, and the node is built from the root.
struct DataGroupDoc {
  tinyxml2::XMLDocument doc;
  XMLElement* root;
  TTavrinXMLNode2 node;
  DataGroupDoc() : root(doc.NewElement("Root")), node(root) { doc.InsertEndChild(root); }
  std::string Text() const {
    tinyxml2::XMLPrinter p(nullptr, true);
    doc.Print(&p);
    return p.CStr();
  }
  std::vector<std::string> ChildNames(const XMLElement* e = nullptr) const {
    std::vector<std::string> out;
    // Walks direct children only, from the given element or from the root if none is given, and
    // keeps document order, so tests can compare whole layouts.
    for (const XMLElement* c = (e ? e : root)->FirstChildElement(); c; c = c->NextSiblingElement())
      out.push_back(c->Name());
    return out;
  }
  int Count(const char* name, const XMLElement* e = nullptr) const {
    int n = 0;
    for (const XMLElement* c = (e ? e : root)->FirstChildElement(name); c; c = c->NextSiblingElement(name))
      ++n;
    return n;
  }
  std::string ChildText(const char* name) const {
    const XMLElement* c = root->FirstChildElement(name);
    // A missing element and one without text both give an empty string. Tests that care about the
    // difference check the names or the count as well.
    return c && c->GetText() ? c->GetText() : "";
  }
};

// Heap copies, as the parsers make them.
void SetText(RFIDStringData& f, const std::string& bytes) {
  f.Type = 3;
  f.Status = 1;
  f.Length = static_cast<uint32_t>(bytes.size());
  // The copy has no closing zero, so the length alone marks its end. The record owns the array
  // afterwards, and whichever function releases or clears the record must free it.
  f.Data = new char[bytes.size()];
  std::memcpy(f.Data, bytes.data(), bytes.size());
}
void SetBytes(RFIDBinaryData& f, const std::vector<uint8_t>& bytes) {
  f.Type = 5;
  f.Status = 1;
  f.Length = static_cast<uint32_t>(bytes.size());
  f.Data = new uint8_t[bytes.size()];
  std::memcpy(f.Data, bytes.data(), bytes.size());
}
// Text fields point at test-owned bytes.
RFIDStringData View(std::string& bytes) {
  // The result borrows the caller's string. Such a record must not go to a release function, and
  // the string has to outlive it. Taking a non-const reference keeps temporaries out.
  RFIDStringData f{};
  f.Status = 1;
  f.Length = static_cast<uint32_t>(bytes.size());
  f.Data = bytes.data();
  return f;
}
// Returning the pointer by value lets the test macros compare it without binding a reference to
// the record's own member.
const char* DataOf(const RFIDStringData& f) { return f.Data; }
const uint8_t* DataOf(const RFIDBinaryData& f) { return f.Data; }
using rfidtest::Val;

}  // namespace

// --- Seals ---

TEST(SealResults, ClearedSealNcReportsNotPerformedAndNoLists) {
  RFIDVisibleSealNC seal{};
  SetText(seal.Type, "icao.test");
  SetText(seal.Message, "{\"a\":1}");
  SetBytes(seal.Signature, {1, 2, 3});
  seal.Notifications = RFIDList_New();
  seal.CertificateChain = RFIDList_New();
  // Clearing frees the three values and both lists and leaves the record in a state that can still
  // be written out, which the rest of the test relies on.
  RFIDVisibleSealNC_Clear(&seal);
  EXPECT_EQ(DataOf(seal.Message), nullptr);
  EXPECT_EQ(Val(seal.Notifications), nullptr);
  DataGroupDoc d;
  RFIDVisibleSealNC_WriteXml(&seal, d.node);
  EXPECT_EQ(d.ChildNames(), (std::vector<std::string>{"Type", "Version", "IssuingCountry", "Message", "SignatureAlg",
                                                       "Certificate", "Signature", "FullData", "ToSign"}));
  // The attribute is read as a signed number: status 0x83000000 is 2197815296, less 4294967296
  // gives -2097152000. A cleared field thus reports a status of its own and not 0. The two lists,
  // by contrast, vanish from the XML altogether.
  EXPECT_EQ(d.root->FirstChildElement("Signature")->IntAttribute("Status"), -2097152000);
  EXPECT_EQ(d.Count("Notifications"), 0);
  EXPECT_EQ(d.Count("CertificateChain"), 0);
}

TEST(SealResults, BinarySealXmlSkipsNullFeaturesAndCutsTextAtZero) {
  RFIDVisibleSeal seal{};
  seal.Type = 0xDC;
  seal.Version = 3;
  // The explicit length of 6 keeps the zero and the two letters after it in the field; without it
  // the string would already end at "UTO" and the cut made by the writer would not be tested.
  SetText(seal.IssuingCountry, std::string("UTO\0XY", 6));
  seal.FeatureRef = 0x5D;
  seal.DocType = 1;
  seal.FeatureCount = 3;
  // The seal owns the array of pointers and the features in it. The null in the middle must
  // neither be written nor upset the clean-up.
  seal.Features = new RFIDSealFeature*[3]{new RFIDSealFeature{}, nullptr, new RFIDSealFeature{}};
  seal.Features[0]->Type = 2;
  SetBytes(seal.Features[0]->Data, {0xAA, 0xBB});
  seal.Features[2]->Type = 4;  // no data
  seal.Notifications = RFIDList_New();
  const uint64_t code = 0x8001001Bu;
  RFIDValueList_Add(seal.Notifications, &code, true);
  SetBytes(seal.Signature, {9});

  DataGroupDoc d;
  RFIDVisibleSeal_WriteXml(&seal, d.node);
  EXPECT_EQ(d.ChildNames(),
            (std::vector<std::string>{"Type", "Version", "IssuingCountry", "Signer", "Certificate", "DocIssueDate",
                                      "SignatureDate", "FeatureRef", "DocType", "DocFeatures", "Notifications",
                                      "Signature", "FullData", "ToSign"}));
  EXPECT_EQ(d.ChildText("Type"), "220");
  EXPECT_EQ(d.ChildText("IssuingCountry"), "UTO");
  EXPECT_EQ(d.ChildText("FeatureRef"), "93");
  const XMLElement* features = d.root->FirstChildElement("DocFeatures");
  ASSERT_EQ(d.Count("Feature", features), 2);
  const XMLElement* second = features->FirstChildElement("Feature")->NextSiblingElement("Feature");
  EXPECT_STREQ(second->FirstChildElement("Type")->GetText(), "4");
  // A feature without data still gets its Data element, with length 0 and no text, so readers can
  // count on finding it.
  EXPECT_EQ(second->FirstChildElement("Data")->GetText(), nullptr);
  EXPECT_EQ(second->FirstChildElement("Data")->IntAttribute("Length"), 0);
  EXPECT_EQ(d.Count("Item", d.root->FirstChildElement("Notifications")), 1);

  // Writing again into the same element reuses the named children.
  RFIDVisibleSeal_WriteXml(&seal, d.node);
  EXPECT_EQ(d.Count("Type"), 1);
  // Single values are found by name and overwritten, but the feature list is added anew on each
  // call. Writing twice into one element therefore gives one Type and two DocFeatures.
  EXPECT_EQ(d.Count("DocFeatures"), 2);

  // This frees the features together with their array and sets the count to 0, so the pointer and
  // the count stay in step.
  RFIDVisibleSeal_Clear(&seal);
  EXPECT_EQ(Val(seal.Features), nullptr);
  EXPECT_EQ(Val(seal.FeatureCount), 0);

  // Without a feature array no "DocFeatures", whatever the count says.
  seal.FeatureCount = 5;
  DataGroupDoc e;
  RFIDVisibleSeal_WriteXml(&seal, e.node);
  EXPECT_EQ(e.Count("DocFeatures"), 0);
  RFIDVisibleSeal_WriteXml(&seal, TTavrinXMLNode2());  // no element: nothing
}

// Gives the log tests private settings and data directories, so they neither read nor change those
// of the user running them. The logger itself is not created here, because the test also needs a
// stretch with logging off.
class SealDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number in the name keeps test processes running side by side apart, and an old
    // directory of the same name is removed before use.
    dir_ = fs::temp_directory_path() / ("sealdump-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    // Indentation is global state and part of each log line, so a leftover from another test would
    // break the exact text comparisons.
    RFIDLogIndentLevel = 0;
    RFIDLogIndent[0] = 0;
  }
  void TearDown() override {
    // The logger goes first, while its directories still exist, and the pointer is reset so that
    // later tests find logging off again.
    delete RFIDLogger;
    RFIDLogger = nullptr;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }
  void LogOn() {
    // The Debug value is stored before the logger is created, and the check after it confirms that
    // logging really is on.
    ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug",
                                           1),
              0);
    RFIDLogger = new TTavrinLogger(u"SealDump");
    ASSERT_TRUE(RFIDLog_IsOn());
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < s->count; ++i) out.push_back(RFIDUtils::ToUtf8String(s->strings[i]));
    return out;
  }
  fs::path dir_;
};

TEST_F(SealDump, FeaturesKeepTheirPositionNumbers) {
  RFIDVisibleSeal seal{};
  RFIDSealFeature one{}, three{}, empty{};
  std::vector<uint8_t> a{1}, c{3};
  one.Type = 1;
  one.Data = {0, 1, 1, a.data()};
  three.Type = 3;
  three.Data = {0, 1, 1, c.data()};
  // Everything here lives on the stack, features and bytes alike, so this seal must not be passed
  // to RFIDVisibleSeal_Clear, which would free it.
  RFIDSealFeature* features[4] = {&one, nullptr, &three, &empty};
  seal.Features = features;
  seal.FeatureCount = 4;
  seal.FeatureRef = 0x5D;
  std::string signer = std::string("DETS\0zz", 7);
  seal.Signer = View(signer);

  RFIDVisibleSeal_Dump(&seal);  // log off: nothing, no crash
  LogOn();
  // The section may already hold lines when the dump starts. Remembering their number and erasing
  // them lets the checks count from the dump's first line.
  const uint32_t before = RFIDLogger->CurrentSection()->count;
  RFIDVisibleSeal_Dump(&seal);
  std::vector<std::string> lines = Lines();
  lines.erase(lines.begin(), lines.begin() + before);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0], "   FullData                   :");
  EXPECT_EQ(lines[5], "   Signer Identifier          :  DETS");
  EXPECT_EQ(lines[9], "   Doc Feature Definition Ref :  0x5D (93)");
  EXPECT_EQ(lines[11].rfind("   ---  Feature #1  ", 0), 0u);
  // Numbers follow the position in the array, not the count of features printed: the null second
  // slot gives no heading, and the third feature is still called #3.
  EXPECT_EQ(lines[14].rfind("   ---  Feature #3  ", 0), 0u);
  EXPECT_EQ(lines[15], "      Type              :  0x03");
  EXPECT_EQ(lines[18], "   Signature                  :");
}

// --- Text data groups ---

TEST(DataGroupResults, ComListsDataGroupsWithAttributesInOrder) {
  RFIDComData com{};
  std::memcpy(com.LDSVersion, "0107", 4);
  std::memcpy(com.UnicodeVersion, "040000", 6);
  com.DataGroupCount = 3;
  // The tags come out in decimal and in stored order, with no sorting by data group: 0x61, 0x75
  // and 0x6B become 97, 117 and 107.
  com.Tags[0] = 0x61;
  com.Tags[1] = 0x75;
  com.Tags[2] = 0x6B;
  DataGroupDoc d;
  RFIDComData_WriteXml(&com, d.node);
  EXPECT_EQ(d.ChildText("LDSVersion"), "0107");
  EXPECT_EQ(d.ChildText("UnicodeVersion"), "040000");
  ASSERT_EQ(d.Count("DataGroup"), 3);
  EXPECT_NE(d.Text().find("<DataGroup Time=\"0\" Size=\"0\" Tag=\"97\"/><DataGroup Time=\"0\" Size=\"0\" "
                          "Tag=\"117\"/><DataGroup Time=\"0\" Size=\"0\" Tag=\"107\"/>"),
            std::string::npos)
      << d.Text();
  // A count past the array is host data: clamped.
  com.DataGroupCount = 200;
  DataGroupDoc e;
  RFIDComData_WriteXml(&com, e.node);
  EXPECT_EQ(e.Count("DataGroup"), 20);
}

TEST(DataGroupResults, MrzOfTd3SpecimenInLayoutOrder) {
  // The texts are named variables because the record only borrows them; they have to last until
  // the final pack below.
  std::string type = "P<", state = "UTO", holder = "ERIKSSON<<ANNA<MARIA", number = "L898902C3", nat = "UTO",
              birth = "740812", sex = "F", expiry = "120415", optional = "ZE184226B<<<<<";
  RFIDMrzData mrz{};
  mrz.Type = 1;
  mrz.DocumentID = 2;
  mrz.DocumentType = View(type);
  mrz.State = View(state);
  mrz.Holder = View(holder);
  mrz.DocumentNumber = View(number);
  mrz.CheckDigitDocumentNumber = 6;
  mrz.Nationality = View(nat);
  mrz.Birthday = View(birth);
  mrz.CheckDigitBirthday = 2;
  mrz.Sex = View(sex);
  mrz.ExpiryDate = View(expiry);
  mrz.CheckDigitExpiryDate = 9;
  mrz.OptionalData = View(optional);
  mrz.CheckDigitOptionalData = 1;
  mrz.CheckDigitComposite = 0;
  mrz.Sex.Data = nullptr;  // absent: still written, empty
  DataGroupDoc d;
  RFIDMrzData_WriteXml(&mrz, d.node);
  EXPECT_EQ(d.ChildNames(),
            (std::vector<std::string>{"Type", "DocumentID", "DocumentType", "State", "Holder", "DocumentNumber",
                                      "CheckDigitDocumentNumber", "Nationality", "Birthday", "CheckDigitBirthday", "Sex",
                                      "ExpiryDate", "CheckDigitExpiryDate", "OptionalData", "CheckDigitOptionalData",
                                      "CheckDigitComposite"}));
  EXPECT_EQ(d.ChildText("DocumentID"), "2");
  EXPECT_EQ(d.ChildText("Holder"), "ERIKSSON<<ANNA<MARIA");
  EXPECT_EQ(d.ChildText("Sex"), "");
  // Texts of this record are written bare. Other data groups put attributes such as Type on their
  // text elements, as the next test checks.
  EXPECT_EQ(d.root->FirstChildElement("Holder")->FirstAttribute(), nullptr);

  // Flat: the record, then the present texts in layout order.
  const size_t size = RFIDMrzData_PackedSize(&mrz);
  // The texts add 63 bytes to the record. Sex has a length of 1 but no data, so it counts for
  // nothing: the pointer decides and not the length.
  EXPECT_EQ(size, sizeof(RFIDMrzData) + 2 + 3 + 20 + 9 + 3 + 6 + 6 + 14);
  std::vector<uint8_t> block(size);
  uint8_t* cursor = block.data();
  RFIDMrzData_Pack(&mrz, &cursor);
  // Packing moves the cursor by exactly the size announced, so several records can be packed one
  // after another into a block sized by adding up their parts.
  EXPECT_EQ(cursor, block.data() + size);
  RFIDMrzData copy;
  std::memcpy(&copy, block.data(), sizeof copy);
  // The packed record holds full addresses into the block, not offsets. The first text begins
  // right behind the record, and an absent one stays null.
  EXPECT_EQ(DataOf(copy.DocumentType), reinterpret_cast<char*>(block.data()) + sizeof copy);
  EXPECT_EQ(DataOf(copy.Sex), nullptr);
  EXPECT_EQ(std::string(DataOf(copy.OptionalData), 14), optional);
  uint8_t* none = nullptr;
  RFIDMrzData_Pack(&mrz, &none);  // no block: nothing
  EXPECT_EQ(none, nullptr);
}

TEST(DataGroupResults, PersonalDetailsNamesXmlReleaseAndFlatChecks) {
  RFIDPersonalDetails dg11{};
  dg11.Type = 11;
  SetText(dg11.FullName, "ERIKSSON<<ANNA<MARIA");
  SetText(dg11.BirthdayPlace, "ZENITH");
  SetBytes(dg11.ProofOfCitizenship, {0xFF, 0xD8});
  {
    DataGroupDoc d;
    RFIDPersonalDetails_WriteXml(&dg11, d.node);
    EXPECT_EQ(d.Count("AdditionalNames"), 0);
    // With a name count of 0 the AdditionalNames element is left out, while the other 13 elements
    // are written whether or not they have a value.
    EXPECT_EQ(d.ChildNames().size(), 13u);
    EXPECT_EQ(d.root->FirstChildElement("FullName")->IntAttribute("Type"), 3);
  }
  dg11.AdditionalNameCount = 3;
  SetText(dg11.AdditionalNames[0], "ONE");
  SetText(dg11.AdditionalNames[1], "TWO");
  SetText(dg11.AdditionalNames[2], "THREE");
  {
    DataGroupDoc d;
    RFIDPersonalDetails_WriteXml(&dg11, d.node);
    const XMLElement* names = d.root->FirstChildElement("AdditionalNames");
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(d.Count("Name", names), 3);
    EXPECT_STREQ(names->LastChildElement("Name")->GetText(), "THREE");
  }

  // Flat form, its check and relinking at another address.
  const size_t size = RFIDPersonalDetails_PackedSize(&dg11);
  // The record takes 1432 bytes and the six values 39, which makes 1471. The three names come
  // last, behind the proof of citizenship.
  EXPECT_EQ(size, 1432u + 20 + 6 + 2 + 3 + 3 + 5);
  std::vector<uint8_t> block(size + 3);
  // The block starts one byte in, so the record has an odd address. Pack, check and relink must
  // all manage without alignment, and the tests copy records out before reading them.
  uint8_t* cursor = block.data() + 1;  // any address
  RFIDPersonalDetails_Pack(&dg11, &cursor);
  EXPECT_EQ(cursor, block.data() + 1 + size);
  // The check accepts the exact size and refuses one byte less, as well as 100, which does not
  // even cover the record. On success it has moved the position to the end and brought the
  // remainder to 0.
  for (uint64_t remaining : {uint64_t(size), uint64_t(size - 1), uint64_t(100)}) {
    const uint8_t* at = block.data() + 1;
    uint64_t left = remaining;
    const bool ok =
        RFIDPersonalDetails_CheckFlat(reinterpret_cast<const RFIDPersonalDetails*>(block.data() + 1), &at, &left);
    EXPECT_EQ(ok, remaining == size) << remaining;
    if (ok) {
      EXPECT_EQ(left, 0u);
      EXPECT_EQ(at, block.data() + 1 + size);
    }
  }
  std::vector<uint8_t> moved(block.begin() + 1, block.begin() + 1 + size);
  uint8_t* end = nullptr;
  // The moved copy still points into the old block. Relinking works out the addresses again from
  // the stored lengths and the new place, and reports where the data ends, so a following record
  // can be handled next.
  RFIDPersonalDetails_Relink(reinterpret_cast<RFIDPersonalDetails*>(moved.data()), &end);
  EXPECT_EQ(end, moved.data() + size);
  RFIDPersonalDetails relinked;
  std::memcpy(&relinked, moved.data(), sizeof relinked);
  EXPECT_EQ(DataOf(relinked.FullName), reinterpret_cast<char*>(moved.data()) + 1432);
  EXPECT_EQ(std::string(DataOf(relinked.AdditionalNames[2]), 5), "THREE");
  RFIDPersonalDetails source;
  std::memcpy(&source, block.data() + 1, sizeof source);
  EXPECT_EQ(DataOf(source.FullName), reinterpret_cast<char*>(block.data()) + 1 + 1432);  // source unchanged

  // A name count past the array is refused.
  moved[offsetof(RFIDPersonalDetails, AdditionalNameCount)] = 17;
  const uint8_t* at = moved.data();
  uint64_t left = size;
  EXPECT_FALSE(RFIDPersonalDetails_CheckFlat(reinterpret_cast<const RFIDPersonalDetails*>(moved.data()), &at, &left));

  RFIDPersonalDetails_Release(&dg11);
  // Only the values are freed and their pointers set to null. Type and count keep their numbers,
  // so a count of 3 after release does not mean that there are names to read.
  EXPECT_EQ(Val(dg11.Type), 11);
  EXPECT_EQ(Val(dg11.AdditionalNameCount), 3);
  EXPECT_EQ(DataOf(dg11.FullName), nullptr);
  EXPECT_EQ(DataOf(dg11.AdditionalNames[2]), nullptr);
  EXPECT_EQ(DataOf(dg11.ProofOfCitizenship), nullptr);
  RFIDPersonalDetails_Release(&dg11);  // twice is harmless
}

TEST(DataGroupResults, DocumentDetailsXmlAndPackWithoutFrontImage) {
  RFIDDocumentDetails dg12{};
  dg12.Type = 12;
  SetText(dg12.Authority, "UTOPIA");
  SetText(dg12.Tax, "TAX");
  SetBytes(dg12.ImageRear, {1, 2, 3, 4});
  dg12.PersonCount = 1;
  SetText(dg12.Persons[0], "CHILD");
  DataGroupDoc d;
  RFIDDocumentDetails_WriteXml(&dg12, d.node);
  // ImageFront was never set but still appears, because the fixed fields are always written. Only
  // the list of persons depends on its count.
  EXPECT_EQ(d.ChildNames(),
            (std::vector<std::string>{"Type", "Authority", "IssueDate", "Observation", "Tax", "ImageFront",
                                      "ImageRear", "Personalization", "SerialNumber", "Persons"}));
  EXPECT_EQ(d.Count("Name", d.root->FirstChildElement("Persons")), 1);

  const size_t size = RFIDDocumentDetails_PackedSize(&dg12);
  ASSERT_EQ(size, 1192u + 6 + 3 + 4 + 5);
  std::vector<uint8_t> block(size);
  uint8_t* cursor = block.data();
  RFIDDocumentDetails_Pack(&dg12, &cursor);
  RFIDDocumentDetails copy;
  std::memcpy(&copy, block.data(), sizeof copy);
  EXPECT_EQ(DataOf(copy.ImageFront), nullptr);
  // The missing front image takes no room, so the rear image follows the two texts directly, at
  // 1192 + 6 + 3 = 1201.
  EXPECT_EQ(DataOf(copy.ImageRear), block.data() + 1192 + 6 + 3);
  EXPECT_EQ(std::memcmp(block.data() + 1192 + 6, "TAX\x01\x02\x03\x04", 7), 0);
  RFIDDocumentDetails_Release(&dg12);
  EXPECT_EQ(DataOf(dg12.Persons[0]), nullptr);
}

TEST(DataGroupResults, ContentsAndPersonList) {
  RFIDDataGroupContents dg13{};
  dg13.Type = 13;
  dg13.Contents = {0, 1, 2, nullptr};
  std::vector<uint8_t> bytes{0x4D, 0x61};
  // The bytes belong to the test, so this record is written but never released. The two bytes 4D
  // 61 appear as "TWE=" in Base64.
  dg13.Contents.Data = bytes.data();
  DataGroupDoc c;
  RFIDContents_WriteXml(&dg13, c.node);
  EXPECT_EQ(c.ChildNames(), (std::vector<std::string>{"Type", "Contents"}));
  EXPECT_STREQ(c.root->FirstChildElement("Contents")->GetText(), "TWE=");

  RFIDDataGroupList dg16{};
  dg16.Type = 16;
  dg16.ItemCount = 2;
  DataGroupDoc none;
  // The count says 2, but there is no array. The writer must look at the pointer as well, and it
  // leaves out the Persons element entirely.
  RFIDPersonList_WriteXml(&dg16, none.node);  // no items: only Type
  EXPECT_EQ(none.ChildNames(), std::vector<std::string>{"Type"});

  auto* person = new RFIDPersonToNotify{};
  SetText(person->Name, "BROTHER");
  SetText(person->Phone, "+1 555");
  // The first slot is null and is passed over, so the list of two gives a single PersonItem.
  dg16.Items = new void*[2]{nullptr, person};
  DataGroupDoc d;
  RFIDPersonList_WriteXml(&dg16, d.node);
  const XMLElement* persons = d.root->FirstChildElement("Persons");
  ASSERT_EQ(d.Count("PersonItem", persons), 1);
  EXPECT_EQ(d.ChildNames(persons->FirstChildElement("PersonItem")),
            (std::vector<std::string>{"RecordDate", "Name", "Phone", "Address"}));
  EXPECT_EQ(RFIDPersonToNotify_PackedSize(person), 208u + 7 + 6);
  // This frees the persons, their texts and the array, then clears the whole record including
  // Type, unlike the Release functions above. The record itself is on the stack and stays.
  RFIDPersonList_Free(&dg16);
  EXPECT_EQ(Val(dg16.Items), nullptr);
  EXPECT_EQ(Val(dg16.Type), 0);
}

TEST(DataGroupResults, RecordFreeByFileTypeReleasesEveryKind) {
  // Records with heap values, as the file parsers make them; the leak check
  // of the sanitised build sees anything left behind.
  auto* mrz = new RFIDMrzData{};
  SetText(mrz->Holder, "ERIKSSON<<ANNA");
  auto* details = new RFIDPersonalDetails{};
  SetText(details->FullName, "ERIKSSON<<ANNA");
  SetBytes(details->ProofOfCitizenship, {1, 2});
  details->AdditionalNameCount = 1;
  SetText(details->AdditionalNames[0], "NAME0");
  auto* document = new RFIDDocumentDetails{};
  SetBytes(document->ImageRear, {3});
  // The last slot is filled while the person count stays at 0. To free this text, the release has
  // to go through the whole array and not stop at the count.
  SetText(document->Persons[15], "LAST");
  auto* contents = new RFIDDataGroupContents{};
  SetBytes(contents->Contents, {0x61});
  auto* persons = new RFIDDataGroupList{};
  persons->ItemCount = 2;
  persons->Items = new void*[2]{new RFIDPersonToNotify{}, nullptr};
  SetText(static_cast<RFIDPersonToNotify*>(persons->Items[0])->Address, "1 MAIN ST");
  auto* text = new RFIDDataGroupText{};
  SetText(text->Contents, "ID");
  auto* place = new RFIDPlaceData{};
  place->PlaceKind = 2;
  // Both the free text and a street are filled in, whatever the kind says, so the release may not
  // choose between them by PlaceKind.
  SetText(place->NoPlaceInfo, "none");
  SetText(place->Street, "HEIDESTRASSE");
  auto* permit = new RFIDResidencePermitData{};
  permit->Kind = 1;
  SetBytes(permit->Compressed, {0x78, 0x9C});
  auto* optional = new RFIDDataGroupList{};
  optional->ItemCount = 1;
  auto* item = new RFIDOptionalDataItem{};
  SetText(item->TypeID, "1.2.3");
  SetBytes(item->Data, {0x0C});
  optional->Items = new void*[1]{item};
  auto* licence = new RFIDeDLDemographicData{};
  SetText(licence->Surname, "SMITH");
  licence->VRCCount = 1;
  // There are three layers to free here: the bytes, the record that holds them and the array of
  // pointers.
  licence->VRCRecords = new RFIDBinaryData*[1]{new RFIDBinaryData{}};
  SetBytes(*licence->VRCRecords[0], {'B', 0});
  auto* personal = new RFIDeDLPersonalData{};
  SetText(personal->Height, "180");
  auto* issuer = new RFIDeDLIssuerData{};
  SetText(issuer->ISO_ID_Number, "345678");
  auto* dtc = new RFIDDTCInfo{};
  SetText(dtc->Identifier, "DTC1");
  struct Case {
    uint32_t type;
    void* record;
  };
  const Case cases[] = {{1, mrz},       {11, details},  {12, document}, {118, contents}, {16, persons},
                        {23, new RFIDComData{}}, {105, text}, {117, place}, {120, permit}, {121, optional},
                        {151, licence}, {152, personal}, {153, issuer}, {704, dtc}};
  // The type number alone tells the function which record the untyped pointer leads to, so a wrong
  // pairing would free the wrong members. The record itself is freed too, which is why nothing in
  // this test deletes it.
  for (const Case& c : cases) EXPECT_TRUE(RFIDDataGroupRecord_Free(c.type, c.record)) << c.type;
  // Types whose parsed content is no result record are left alone.
  int untouched = 7;
  // False means that ownership stays with the caller. The pointer leads to a variable on the
  // stack, so an attempt to free it would also show up.
  for (uint32_t type : {2u, 14u, 21u, 700u, 703u}) EXPECT_FALSE(RFIDDataGroupRecord_Free(type, &untouched)) << type;
  EXPECT_EQ(untouched, 7);
}
