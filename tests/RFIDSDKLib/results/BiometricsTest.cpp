// Biometric results: templates, their parsed blocks and item lists as XML,
// initial state and release.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

using tinyxml2::XMLElement;

namespace {

// Members are initialised in declaration order, which matters here: the root element is allocated
// from doc, and node wraps that element. The document owns its elements, so a pointer taken from
// root is valid just as long as this object lives.
struct BiometricsDoc {
  tinyxml2::XMLDocument doc;
  XMLElement* root;
  TTavrinXMLNode2 node;
  // NewElement leaves the element unlinked; InsertEndChild makes it the document's root, and
  // tinyxml2 takes only nodes that were created by the same document.
  BiometricsDoc() : root(doc.NewElement("Root")), node(root) { doc.InsertEndChild(root); }
};

// Gives the names of direct children in document order, repeats included, so comparing the result
// with a list pins both the set of elements and their order. Grandchildren do not appear.
std::vector<std::string> BiometricsNames(const XMLElement* e) {
  std::vector<std::string> out;
  for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) out.push_back(c->Name());
  return out;
}
// Counts direct children only. The element must not be null, so a lookup that may find nothing is
// best asserted before this call.
int BiometricsCount(const XMLElement* e, const char* name) {
  int n = 0;
  for (const XMLElement* c = e->FirstChildElement(name); c; c = c->NextSiblingElement(name)) ++n;
  return n;
}
using rfidtest::Val;

// The caller owns the returned new[] array. The tests hang it into a record and delete nothing
// themselves; the Release or Free call at their end takes care of it.
uint8_t* HeapBytes(std::initializer_list<uint8_t> b) {
  auto* p = new uint8_t[b.size()];
  std::copy(b.begin(), b.end(), p);
  return p;
}

// A face template as the parser leaves it: two records, the first with a
// failed gender and one feature point, the second without points.
RFIDBiometricTemplate* FaceTemplate(uint16_t records) {
  // The empty braces value-initialise the template, so fields that are not set below hold no
  // leftover heap content.
  auto* t = new RFIDBiometricTemplate{};
  // The type and the structure behind ParsedBDB belong together. This pair is expected back as
  // "FacialBDB"; other tests pair 40 with the finger block, 513 with minutiae, and 44 and 4096
  // with the two iris structures.
  t->BDB.Type = 8;
  t->BDB.Length = 3;
  t->BDB.Data = HeapBytes({1, 2, 3});
  t->BDBFormatId.Length = 2;
  t->BDBFormatId.Data = HeapBytes({0, 8});
  auto* bdb = new RFIDFacialBDB{};
  bdb->RecordCount = records;
  // With zero records the pointer stays null, the loop below does not run and the branch is
  // skipped, which gives the template whose "FacialBDB" must come out empty.
  bdb->Records = records ? new RFIDFacialRecord[records] : nullptr;
  // The array is created without an initialiser, so each record goes through Init before single
  // fields are overridden.
  for (uint16_t i = 0; i < records; ++i) RFIDFacialRecord_Init(&bdb->Records[i]);
  if (records > 0) {
    RFIDFacialRecord& r = bdb->Records[0];
    // The braces hold type, status and value in this order: the XML test reads Type 0, the status
    // as a signed number and the text "7" from this line.
    r.Gender = {0, 0x90100000u, 7};
    // 65535 shows that the value is written unsigned; passed through a signed 16-bit number it
    // would come out as -1.
    r.Width = {0, 1, 65535};
    r.FeaturePointCount = 1;
    r.FeaturePoints = new RFIDFeaturePoint[1];
    RFIDFeaturePoint_Init(r.FeaturePoints);
    r.FeaturePoints[0].X.Value = 100;
    // The length must match the array below. These four bytes become six base64 digits and two
    // padding signs, the "/9j/4A==" that the XML test expects.
    r.ImageLength = 4;
    r.ImageData = HeapBytes({0xFF, 0xD8, 0xFF, 0xE0});
  }
  t->ParsedBDB = bdb;
  return t;
}

}  // namespace

TEST(BiometricResults, InitialStateHasStatusOneEverywhere) {
  RFIDFacialRecord r;
  // Filling the record with a non-zero pattern first exposes a field that Init leaves out: it
  // would still read as 0xAB bytes instead of the expected 1, 0 or null.
  std::memset(&r, 0xAB, sizeof r);
  RFIDFacialRecord_Init(&r);
  EXPECT_EQ(Val(r.Gender.Status), 1u);
  EXPECT_EQ(Val(r.RollUncertainty.Status), 1u);
  EXPECT_EQ(Val(r.Quality.Status), 1u);
  EXPECT_EQ(Val(r.Quality.Value), 0u);
  EXPECT_EQ(Val(r.FeaturePoints), nullptr);
  EXPECT_EQ(Val(r.ImageLength), 0u);
  RFIDIrisImage_v2 v;
  std::memset(&v, 0xAB, sizeof v);
  RFIDIrisImage_v2_Init(&v);
  EXPECT_EQ(Val(v.DeviceTypeID.Status), 1u);
  EXPECT_EQ(Val(v.IrisDiameterMax.Status), 1u);
  EXPECT_EQ(Val(v.QualityBlocks), nullptr);
  EXPECT_EQ(Val(v.QualityBlockCount), 0);
}

TEST(BiometricResults, FaceTemplateXml) {
  RFIDDataGroupList list{};
  list.Type = 2;
  list.ItemCount = 3;
  // The null slot between two templates must be skipped, so an ItemCount of 3 gives two "BIT"
  // elements. The template without records stands last, where LastChildElement finds it below.
  list.Items = new void*[3]{FaceTemplate(2), nullptr, FaceTemplate(0)};
  BiometricsDoc d;
  RFIDTemplateList_WriteXml(&list, d.node);
  const XMLElement* templates = d.root->FirstChildElement("BiometricTemplates");
  ASSERT_NE(templates, nullptr);
  ASSERT_EQ(BiometricsCount(templates, "BIT"), 2);
  const XMLElement* bit = templates->FirstChildElement("BIT");
  // The comparison is exact: a child that is added, dropped or moved fails here. The parsed block
  // follows the header fields as the last child.
  EXPECT_EQ(BiometricsNames(bit),
            (std::vector<std::string>{"Security", "Integrity", "Version", "Type", "SubType", "CreateDate",
                                      "ValidityPeriod", "ProductID", "FormatOwner", "FormatType", "BDBType",
                                      "BDBFormatId", "BDBVersion", "FacialBDB"}));
  const XMLElement* face = bit->FirstChildElement("FacialBDB");
  ASSERT_EQ(BiometricsCount(face, "FacialRecord"), 2);
  const XMLElement* info = face->FirstChildElement("FacialRecord")->FirstChildElement("FacialInfo");
  const XMLElement* gender = info->FirstChildElement("Gender");
  // IntAttribute reads a signed int, and the status is written signed too: 0x90100000 is
  // 2416967680, and minus 4294967296 that gives -1877999616.
  EXPECT_EQ(gender->IntAttribute("Status"), -1877999616);
  EXPECT_EQ(gender->IntAttribute("Type"), 0);
  // Attribute order is part of the expected output as well, and the status comes before the type.
  EXPECT_STREQ(gender->FirstAttribute()->Name(), "Status");
  EXPECT_STREQ(gender->GetText(), "7");
  EXPECT_EQ(BiometricsNames(info),
            (std::vector<std::string>{"Gender", "EyeColor", "HairColor", "FeatureMask", "Expression", "PoseAngle",
                                      "PoseAngleUncertainty", "FeaturePoints"}));
  EXPECT_EQ(BiometricsNames(info->FirstChildElement("FeaturePoints")->FirstChildElement("FeaturePoint")),
            (std::vector<std::string>{"Type", "Point", "X", "Y"}));
  const XMLElement* image = face->FirstChildElement("FacialRecord")->FirstChildElement("ImageInfo");
  EXPECT_STREQ(image->FirstChildElement("Width")->GetText(), "65535");
  EXPECT_STREQ(image->FirstChildElement("Data")->GetText(), "/9j/4A==");
  // The attribute counts the raw bytes, not the eight base64 characters of the text.
  EXPECT_EQ(image->FirstChildElement("Data")->IntAttribute("Length"), 4);
  // The second record: an empty "FeaturePoints" and no image data element.
  const XMLElement* second = face->LastChildElement("FacialRecord");
  EXPECT_EQ(second->FirstChildElement("FacialInfo")->FirstChildElement("FeaturePoints")->FirstChildElement(), nullptr);
  EXPECT_EQ(second->FirstChildElement("ImageInfo")->FirstChildElement("Data"), nullptr);
  // A block without records: an empty "FacialBDB".
  const XMLElement* empty = templates->LastChildElement("BIT")->FirstChildElement("FacialBDB");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->FirstChildElement(), nullptr);
  RFIDTemplateList_Free(&list);
  // The list must not keep a pointer to the released items.
  EXPECT_EQ(Val(list.Items), nullptr);
}

TEST(BiometricResults, FingerViewsAndZeroLengthData) {
  auto* bdb = new RFIDFingerBDB{};
  bdb->RecordCount = 1;
  bdb->Records = new RFIDFingerRecord[1]{};
  RFIDFingerRecord& r = bdb->Records[0];
  // The three views are three cases: two bytes, a null pointer with a stated length of 5, and a
  // valid pointer with length 0. The null view is left out whatever its length says, the empty one
  // is written, so two "ViewData" elements remain.
  r.ViewCount = 3;
  r.ViewLengths = new uint32_t[3]{2, 5, 0};
  r.ViewData = new uint8_t*[3]{HeapBytes({1, 2}), nullptr, new uint8_t[1]};
  RFIDBiometricTemplate t{};
  t.BDB.Type = 40;  // written and released like 7
  t.ParsedBDB = bdb;
  BiometricsDoc d;
  RFIDBiometricTemplate_WriteXml(&t, d.node);
  const XMLElement* finger = d.root->FirstChildElement("BIT")->FirstChildElement("FingerBDB");
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(BiometricsNames(finger).size(), 10u);
  const XMLElement* views = finger->FirstChildElement("FingerRecord")->FirstChildElement("Views");
  ASSERT_EQ(BiometricsCount(views, "ViewData"), 2);
  EXPECT_STREQ(views->FirstChildElement("ViewData")->GetText(), "AQI=");
  const XMLElement* zero = views->LastChildElement("ViewData");
  // The default of -1 tells a missing attribute from a written 0.
  EXPECT_EQ(zero->IntAttribute("Length", -1), 0);
  EXPECT_EQ(zero->GetText(), nullptr);
  // The template itself lives on the stack and is read again below, so Release may free what it
  // points to but not the object.
  RFIDBiometricTemplate_Release(&t);
  EXPECT_EQ(Val(t.ParsedBDB), nullptr);
}

TEST(BiometricResults, MinutiaeExtendedData) {
  auto* bdb = new RFIDFingerMinutiaeBDB{};
  bdb->ViewCount = 1;
  bdb->Views = new RFIDFingerMinutiaeRecord[1]{};
  RFIDFingerMinutiaeRecord& v = bdb->Views[0];
  v.FingerPosition = -1;
  v.MinutiaCount = 1;
  v.Minutiae = new RFIDMinutia[1]{{1, -5, 20, 30, 40}};
  // Each block holds an untyped pointer, and its data type tells which structure is behind it: 2
  // for cores and deltas, 1 for ridge counts, and 0x0100 for plain binary data.
  v.ExtDataCount = 4;
  v.ExtData = new RFIDMinutiaeExtData[4]{};
  auto* cd = new RFIDCoreAndDeltaData{};
  cd->CoreInfo = 64;
  cd->CoreCount = 2;
  cd->Cores = new RFIDCoreItem[2]{{1, 2, 3, 0}, {4, 5, 6, 0}};
  cd->DeltaCount = 1;
  cd->Deltas = new RFIDDeltaItem[1]{{7, 8, 9, 10, 11, 0}};
  v.ExtData[0] = {2, {}, cd};
  // Deltas without cores: "CoreData" must then be missing altogether, unlike "FeaturePoints" of a
  // face record, which is written even when empty.
  auto* deltasOnly = new RFIDCoreAndDeltaData{};
  deltasOnly->DeltaCount = 3;
  deltasOnly->Deltas = new RFIDDeltaItem[3]{};
  v.ExtData[1] = {2, {}, deltasOnly};
  auto* raw = new RFIDBinaryData{0, 1, 2, HeapBytes({0xAB, 0xCD})};
  v.ExtData[2] = {0x0100, {}, raw};
  auto* ridge = new RFIDRidgeCountData{1, 1, new RFIDRidgeCountItem[1]{{0, 1, 2}}};
  v.ExtData[3] = {1, {}, ridge};
  RFIDBiometricTemplate t{};
  t.BDB.Type = 513;
  t.ParsedBDB = bdb;
  BiometricsDoc d;
  RFIDBiometricTemplate_WriteXml(&t, d.node);
  const XMLElement* view =
      d.root->FirstChildElement("BIT")->FirstChildElement("FingerMinutiaeBDB")->FirstChildElement("FingerMinutiaeRecord");
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->FirstChildElement("FingerPosition")->GetText(), "-1");
  EXPECT_STREQ(view->FirstChildElement("Minutiae")->FirstChildElement("Minutia")->FirstChildElement("XPos")->GetText(),
               "-5");
  const XMLElement* ext = view->FirstChildElement("ExtendedData")->FirstChildElement("MinutiaeExtData");
  const XMLElement* core = ext->FirstChildElement("CoreAndDeltaData");
  // The element name differs from the field: this is the CoreInfo value set above, written
  // unchanged.
  EXPECT_STREQ(core->FirstChildElement("CoreAngleIsSpecified")->GetText(), "64");
  EXPECT_EQ(BiometricsCount(core->FirstChildElement("CoreData"), "CoreDataItem"), 2);
  EXPECT_EQ(BiometricsCount(core->FirstChildElement("DeltaData"), "DeltaDataItem"), 1);
  // The elements follow the order of the ExtData array, so each step to the next sibling moves on
  // by one array entry.
  ext = ext->NextSiblingElement();
  EXPECT_EQ(ext->FirstChildElement("CoreAndDeltaData")->FirstChildElement("CoreData"), nullptr);
  EXPECT_EQ(
      BiometricsCount(ext->FirstChildElement("CoreAndDeltaData")->FirstChildElement("DeltaData"), "DeltaDataItem"), 3);
  ext = ext->NextSiblingElement();
  // The type is written in decimal, so 0x0100 reads as 256.
  EXPECT_STREQ(ext->FirstChildElement("DataType")->GetText(), "256");
  const XMLElement* data = ext->FirstChildElement("Data");
  EXPECT_EQ(data->IntAttribute("Length"), 2);
  EXPECT_EQ(data->IntAttribute("Status"), 1);
  EXPECT_EQ(data->IntAttribute("Type", -1), 0);
  EXPECT_STREQ(data->GetText(), "q80=");
  ext = ext->NextSiblingElement();
  EXPECT_EQ(BiometricsCount(ext->FirstChildElement("MinutiaeRidgeCountData")->FirstChildElement("RidgeCountData"),
                  "RidgeCountDataItem"),
            1);
  RFIDBiometricTemplate_Release(&t);
}

TEST(BiometricResults, IrisOfBothGenerations) {
  auto* iris = new RFIDIrisBDB{};
  iris->EyeRecordCount = 1;
  iris->EyeRecords = new RFIDEyeRecord[1]{};
  // Only the first image gets data. Both are expected in the XML, so an image without bytes still
  // has its element.
  iris->EyeRecords[0].ImageCount = 2;
  iris->EyeRecords[0].Images = new RFIDIrisImage[2]{};
  iris->EyeRecords[0].Images[0].ImageLength = 1;
  iris->EyeRecords[0].Images[0].ImageData = HeapBytes({7});
  RFIDBiometricTemplate t{};
  t.BDB.Type = 44;
  t.ParsedBDB = iris;
  BiometricsDoc d;
  RFIDBiometricTemplate_WriteXml(&t, d.node);
  const XMLElement* e = d.root->FirstChildElement("BIT")->FirstChildElement("IrisBDB");
  ASSERT_NE(e, nullptr);
  // DUID is never set; its zero bytes are still encoded in full rather than left out.
  EXPECT_STREQ(e->FirstChildElement("DUID")->GetText(), "AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_EQ(BiometricsCount(e->FirstChildElement("EyeRecord"), "IrisImage"), 2);
  RFIDBiometricTemplate_Release(&t);

  auto* v2 = new RFIDIrisBDB_v2{};
  v2->RepresentationCount = 1;
  v2->Representations = new RFIDIrisImage_v2[1];
  RFIDIrisImage_v2_Init(v2->Representations);
  v2->Representations[0].QualityBlockCount = 1;
  v2->Representations[0].QualityBlocks = new RFIDQualityBlock[1]{{90, 0, 0x1234, 2}};
  v2->Representations[0].ImageLength = 1;
  v2->Representations[0].ImageData = HeapBytes({1});
  // The template is used again after Release, so type and pointer are both set anew to match the
  // second structure.
  t.BDB.Type = 4096;
  t.ParsedBDB = v2;
  // A fresh document keeps the lookup of the first "BIT" from finding the element written for the
  // earlier structure.
  BiometricsDoc d2;
  RFIDBiometricTemplate_WriteXml(&t, d2.node);
  const XMLElement* rep =
      d2.root->FirstChildElement("BIT")->FirstChildElement("IrisBDB_v2")->FirstChildElement("IrisRepresentations")
          ->FirstChildElement("IrisImage_v2");
  ASSERT_NE(rep, nullptr);
  const std::vector<std::string> names = BiometricsNames(rep);
  // This must be an assertion that stops the test, because names[21] below would be out of range
  // in a shorter list. With 23 names, index 21 is the last but one.
  ASSERT_EQ(names.size(), 23u);
  EXPECT_EQ(names.front(), "CaptureDateTime");
  EXPECT_EQ(names[21], "Quality");
  EXPECT_EQ(names.back(), "Image");
  EXPECT_STREQ(rep->FirstChildElement("Quality")->FirstChildElement("QualityBlock")->FirstChildElement(
                       "AlgorithmVendorID")->GetText(),
               "4660");
  RFIDBiometricTemplate_Release(&t);
}

TEST(BiometricResults, ImageAndRecordListsWithoutItems) {
  RFIDDataGroupList list{};
  list.Type = 5;
  BiometricsDoc images;
  RFIDImageList_WriteXml(&list, images.node);
  // Without items the two writers differ: the image list still gets an empty "Images", while the
  // record list below gets no "Contents".
  EXPECT_EQ(BiometricsNames(images.root), (std::vector<std::string>{"Type", "Images"}));
  BiometricsDoc records;
  RFIDRecordList_WriteXml(&list, records.node);
  EXPECT_EQ(BiometricsNames(records.root), std::vector<std::string>{"Type"});

  list.ItemCount = 2;
  list.Items = new void*[2]{new RFIDBinaryData{0, 1, 1, HeapBytes({1})}, nullptr};
  BiometricsDoc withItems;
  RFIDRecordList_WriteXml(&list, withItems.node);
  EXPECT_EQ(BiometricsCount(withItems.root->FirstChildElement("Contents"), "Record"), 1);
  RFIDBinaryList_Free(&list);
  EXPECT_EQ(Val(list.Items), nullptr);
  // Free also resets the type, which was 5 until here.
  EXPECT_EQ(Val(list.Type), 0);
}
