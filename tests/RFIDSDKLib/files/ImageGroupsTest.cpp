// Image groups and image extraction of the chip files: displayed images,
// counted item groups, the biometric groups' images with their decoders'
// pixels, raw bitmaps and the empty biometric placeholder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BiometricRecords.h"
#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"
#include "RFIDSDKLib/files/biometrics/rfid_image_groups.h"
#include <rapidjson/document.h>
#include <tinyxml2.h>

#include "RFIDSDKLib/rfid_image_list.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "imaging/ImageHelper.h"
#include "results/json/json_bytes.h"
#include "results/record_memory.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"

using namespace chipfiles;

namespace {

// Reads a whole sample file as raw bytes. A file that cannot be opened gives a recorded failure
// naming the path, and the test goes on with empty bytes: the function returns a value, so the
// ASSERT macros, which return nothing, cannot be used in it.
Bytes DataFile(const std::string& name) {
  const auto path = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "chip" / "biometrics" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM: width, height and RGB rows top-down.
struct Ppm {
  int width = 0, height = 0;
  Bytes rgb;
};
// Takes the four header tokens in turn, the magic number, width, height and maximum value, then
// treats everything after the last one as pixel data. Both the position and the bytes are shared
// with the lambda by reference, so each call to token() goes on where the one before it stopped.
Ppm ReadPpm(const Bytes& bytes) {
  Ppm ppm;
  size_t at = 0;
  auto token = [&] {
    std::string t;
    while (at < bytes.size()) {
      const char c = static_cast<char>(bytes[at]);
      // A comment is skipped up to its newline but not past it; the newline is then handled as
      // ordinary whitespace by the branch below.
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at;
        // Returns after exactly one whitespace byte behind the token. After "255" the position is
        // therefore on the first pixel byte, even if that byte has the value of a space or a '#'.
        // Skipping more whitespace here would eat pixel data.
        if (!t.empty()) return t;
      } else {
        t += c;
        ++at;
      }
    }
    return t;
  };
  EXPECT_EQ(token(), "P6");
  // A truncated header gives an empty token, on which std::stoi throws, so the test fails here
  // instead of comparing against a 0 x 0 picture.
  ppm.width = std::stoi(token());
  ppm.height = std::stoi(token());
  EXPECT_EQ(token(), "255");
  ppm.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  // Three bytes per pixel: a 24 x 16 picture has 1152. ExpectSamePixels indexes the rows by width
  // and height and relies on this size.
  EXPECT_EQ(ppm.rgb.size(), static_cast<size_t>(ppm.width * ppm.height * 3));
  return ppm;
}

// Copies the records of one of the file's field arrays into a vector. The offset must be that of a
// member holding a TRFIDFieldArray<T> pointer for the same T, since nothing here can check it. The
// tests keep the file alive while they follow image pointers in the copies.
template <typename T>
std::vector<T> FieldsAt(const TRFIDDataFile* file, size_t offset) {
  TRFIDFieldArray<T>* array = nullptr;
  // Copied bytewise for the same reason as in ParsedOf: the member may be unaligned in the packed
  // record, so it must not be read through a typed pointer.
  std::memcpy(&array, reinterpret_cast<const uint8_t*>(file) + offset, sizeof array);
  // A file that never got an array and one whose array has no storage both come back as an empty
  // vector, so callers can test size() or empty() without a null check.
  if (array == nullptr || array->Fields == nullptr) return {};
  return std::vector<T>(array->Fields, array->Fields + array->Count);
}
std::vector<TDocGraphicField> Graphics(const TRFIDDataFile* file) {
  return FieldsAt<TDocGraphicField>(file, offsetof(TRFIDDataFile, DocFields_Graphics));
}
std::vector<TOriginalRFIDGraphicsField> Originals(const TRFIDDataFile* file) {
  return FieldsAt<TOriginalRFIDGraphicsField>(file, offsetof(TRFIDDataFile, DocFields_Originals));
}

// The bitmap's pixel (bottom-up rows, blue-green-red) against the RGB rows.
void ExpectSamePixels(const TDocGraphicField& field, const Ppm& ppm) {
  // The ASSERT lines below leave only this helper, not the calling test. They keep the pixel loop
  // from running with sizes or a depth that its index arithmetic does not fit.
  const BITMAPINFOHEADER& h = field.image.bmi->bmiHeader;
  ASSERT_EQ(h.biWidth, ppm.width);
  // The sign of biHeight gives the row order, positive for bottom-up and negative for top-down, so
  // only its magnitude is compared.
  ASSERT_EQ(std::abs(h.biHeight), ppm.height);
  ASSERT_EQ(h.biBitCount, 24);
  // Bitmap rows are padded to a multiple of 4 bytes. For 545 pixels: 13080 bits, (13080 + 31) / 32
  // = 409 words, 1636 bytes, one more than the 1635 bytes of pixels.
  const int stride = (ppm.width * 24 + 31) / 32 * 4;
  // Mismatches are counted and reported once at the end; an expectation per pixel would flood the
  // output for a wrong image.
  int differences = 0;
  for (int y = 0; y < ppm.height; ++y) {
    // In a bottom-up bitmap 16 rows high, picture row 0 is stored as row 15 and picture row 15 as
    // row 0.
    const int row = h.biHeight > 0 ? ppm.height - 1 - y : y;
    for (int x = 0; x < ppm.width; ++x) {
      const uint8_t* bgr = field.image.bits + row * stride + 3 * x;
      const uint8_t* rgb = ppm.rgb.data() + (y * ppm.width + x) * 3;
      if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) ++differences;
    }
  }
  EXPECT_EQ(differences, 0);
}

// The notifier is a plain function pointer with no context argument, so Record has to collect into
// a global. A test that uses it clears the list first.
std::vector<std::pair<uint32_t, uint64_t>> gNotes;
void Record(uint32_t code, uint64_t value) { gNotes.emplace_back(code, value); }

// Wraps the image bytes from the inside out: a face entry, a face record, a biometric template
// with an empty header, and the group with tag 0x75.
Bytes Dg2Fac(const Bytes& jpeg) {
  FaceImage face;
  face.image = jpeg;
  return Group(0x75, {Bit({HeaderTemplate({}), BinaryBdb(FaceRecord({FaceEntry(face)}))})});
}

}  // namespace

// Checks both encodings of the face group, a binary record with a JPEG and a tagged block with a
// JPEG 2000 image. Decoded pixels must equal the stored reference pictures exactly, with no
// tolerance, so a decoder that rounds differently fails here.
TEST(ImageExtraction, PortraitsDecodeLikeTheReferenceDecoders) {
  {
    FileFixture f(2, 1);
    f.Parse(Dg2Fac(DataFile("portrait.jpg")));
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{});
    const auto graphics = Graphics(f.file);
    const auto originals = Originals(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    ASSERT_EQ(originals.size(), 1u);
    EXPECT_EQ(graphics[0].FieldType, 201);
    EXPECT_STREQ(graphics[0].FieldName, "gf_Portrait");
    EXPECT_EQ(originals[0].GraphicsType, 2);
    EXPECT_EQ(originals[0].RFID_OriginDG, 2);
    // The original has the length of the complete JPEG file, while the graphic field holds the
    // decoded bitmap.
    EXPECT_EQ(originals[0].Buf_Length, DataFile("portrait.jpg").size());
    ExpectSamePixels(graphics[0], ReadPpm(DataFile("portrait_djpeg.ppm")));
  }
  {
    FileFixture f(2, 1);
    f.Parse(DataFile("dg2_39794_5.bin"));
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{});
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    // Has to stop the test when it fails, since Items[0] is read below.
    ASSERT_EQ(group->ItemCount, 1);
    EXPECT_EQ(group->Type, 0x75);
    EXPECT_EQ(static_cast<const RFIDBiometricTemplate*>(group->Items[0])->BDB.Type, kBdbKindFaceBlock);
    const auto graphics = Graphics(f.file);
    const auto originals = Originals(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    ASSERT_EQ(originals.size(), 1u);
    EXPECT_EQ(graphics[0].FieldType, 201);
    EXPECT_EQ(originals[0].GraphicsType, 3);
    ExpectSamePixels(graphics[0], ReadPpm(DataFile("portrait_opj.ppm")));
  }
}

TEST(ImageExtraction, WsqFingersGiveTheirFingerTypes) {
  const Bytes wsq = DataFile("sample.wsq");
  FingerHeader h;
  // Matches the two views joined into the record below; change both together.
  h.fingers = 2;
  h.compression = 2;
  const Bytes record = FingerRecord(h, Cat({FingerView(1, 1, 0, 545, 622, wsq), FingerView(7, 1, 0, 545, 622, wsq)}));
  FileFixture f(3, 1);
  f.Parse(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}), BinaryBdb(record)})}));
  EXPECT_EQ(f.Findings(), std::vector<uint32_t>{});
  const auto graphics = Graphics(f.file);
  const auto originals = Originals(f.file);
  ASSERT_EQ(graphics.size(), 2u);
  EXPECT_EQ(graphics[0].FieldType, 305);  // right thumb
  // The field type follows the finger position of the view, not its order in the record: position
  // 1 gives 305 and position 7 gives 301.
  EXPECT_EQ(graphics[1].FieldType, 301);  // left index
  EXPECT_EQ(graphics[0].image.bmi->bmiHeader.biWidth, 545);
  // 500 pixels per inch in pixels per metre: 500 / 0.0254 = 19685.04, kept as a whole number.
  EXPECT_EQ(graphics[0].image.bmi->bmiHeader.biXPelsPerMeter, 19685);
  ASSERT_EQ(originals.size(), 2u);
  EXPECT_EQ(originals[1].GraphicsType, 5);
  // Both views sit in one template, so the entry number tells the images of a group apart,
  // counting from 0.
  EXPECT_EQ(originals[1].RFID_OriginTagEntry, 1);
}

TEST(ImageExtraction, RawFingerAndIrisBitmaps) {
  {
    // 8-bit raw finger of 3 x 2 at 500 pixels per inch.
    FingerHeader h;
    h.compression = 0;
    // Two top-down rows, 1 2 3 and 4 5 6, with different values so that a swapped row or a wrong
    // padding shows.
    const Bytes pixels{1, 2, 3, 4, 5, 6};
    FileFixture f(3, 1);
    f.Parse(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}),
                              BinaryBdb(FingerRecord(h, FingerView(2, 1, 0, 3, 2, pixels)))})}));
    const auto graphics = Graphics(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    const BITMAPINFOHEADER& bh = graphics[0].image.bmi->bmiHeader;
    EXPECT_EQ(bh.biXPelsPerMeter, 19685);
    EXPECT_EQ(bh.biYPelsPerMeter, 19685);
    EXPECT_EQ(bh.biBitCount, 8);
    EXPECT_EQ(graphics[0].FieldType, 306);
    // Bottom-up, rows padded to 4 bytes.
    const Bytes bits(graphics[0].image.bits, graphics[0].image.bits + 8);
    // The lower row 4 5 6 comes first, and each row of 3 bytes gets one zero byte to reach 4.
    EXPECT_EQ(bits, (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
    // An 8-bit bitmap needs a palette; here entry 200 has the level 200, as in a plain grey ramp.
    EXPECT_EQ(graphics[0].image.bmi->bmiColors[200].rgbGreen, 200);
    EXPECT_EQ(Originals(f.file)[0].GraphicsType, 1);
  }
  {
    // 24-bit raw iris of 2 x 1.
    const Bytes rgb{10, 20, 30, 40, 50, 60};
    FileFixture f(4, 1);
    f.Parse(Group(0x76, {Bit({HeaderTemplate({0x0101, 0x0009, 16, 1}),
                              BinaryBdb(IrisRecord2005(1, 4, 2, 1, Cat({IrisEye(1, {rgb}), Bytes(20, 0)}), 0))})}));
    const auto graphics = Graphics(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].FieldType, 203);
    const Bytes bits(graphics[0].image.bits, graphics[0].image.bits + 8);
    // The source is red-green-blue and the bitmap blue-green-red, so 10 20 30 becomes 30 20 10.
    // The 6 bytes of the row are padded to 8.
    EXPECT_EQ(bits, (Bytes{30, 20, 10, 60, 50, 40, 0, 0}));
  }
  {
    // Raw data shorter than its size: the length finding, no image.
    FingerHeader h;
    FileFixture f(3, 1);
    // 30 x 20 pixels at 8 bits need 600 bytes, but the view carries 10.
    f.Parse(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}),
                              BinaryBdb(FingerRecord(h, FingerView(2, 1, 0, 30, 20, Bytes(10, 1))))})}));
    EXPECT_TRUE(Graphics(f.file).empty());
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{0x900B0003});
  }
}

TEST(ImageExtraction, EmptyPlaceholderSendsItsNotification) {
  gNotes.clear();
  // Set before Parse, because the notification is sent while the group is being parsed.
  RFIDFiles_SetUserNotifier(&Record);
  FileFixture f(3, 1);
  f.Parse(Tlv(0x63, Cat({Tlv(0x7F61, Int(0)), Tlv(0x53, {})})));
  // Taken out before the assertions: a failing ASSERT_EQ returns at once and would leave Record
  // installed for the tests that follow.
  RFIDFiles_SetUserNotifier(nullptr);
  ASSERT_EQ(gNotes.size(), 1u);
  EXPECT_EQ(gNotes[0].first, 0x000F0003u);
  EXPECT_EQ(gNotes[0].second, 0u);
  EXPECT_TRUE(Graphics(f.file).empty());
  EXPECT_EQ(f.Errors(), std::vector<uint32_t>{});
}

// Runs the displayed-image groups of several application types through one table, then looks
// closer at the parsed lists of some of its cases. The count element and the images are checked
// separately: a count of 2 with one image is accepted, while a count of 1 with nothing behind it
// is an error.
TEST(ImageExtraction, DisplayedImageGroups) {
  const Bytes jpeg = DataFile("portrait.jpg");
  struct Case {
    const char* name;
    uint32_t type, app;
    Bytes file;
    std::vector<int32_t> fieldTypes;
    std::vector<int32_t> formats;
    std::vector<uint32_t> errors;
  };
  // Later blocks pick cases 0, 6 and 8 by index, so a new case belongs at the end. In the eDL DG4
  // cases only the byte in tag 0x89 differs: 3 gives the JPEG format 2, and 7 gives format 0
  // although the image still decodes.
  const std::vector<Case> cases = {
      {"DG5 count 2, one image", 5, 1, Tlv(0x65, Cat({Int(2), Tlv(0x5F40, jpeg)})), {201}, {2}, {}},
      {"DG7 signature and a non-image", 7, 1, Tlv(0x67, Cat({Int(2), Tlv(0x04, {1}), Tlv(0x5F43, jpeg)})), {204}, {2}, {}},
      {"DG5 count 0", 5, 1, Tlv(0x65, Int(0)), {}, {}, {}},
      {"DG5 count 1, nothing", 5, 1, Tlv(0x65, Int(1)), {}, {}, {0x80000071}},
      {"DG5 first not an integer", 5, 1, Tlv(0x65, Tlv(0x5F40, jpeg)), {}, {}, {0x80000071}},
      {"eDTC DG5: no images", 5, 8, Tlv(0x65, Cat({Int(1), Tlv(0x5F40, jpeg)})), {}, {}, {}},
      {"eDL DG4 format byte 7", 154, 4,
       Tlv(0x65, Cat({Tlv(0x02, {1}), Tlv(0xA2, Cat({Tlv(0x88, {1}), Tlv(0x89, {7}), Tlv(0x5F40, jpeg)}))})), {201}, {0}, {}},
      {"eDL DG4 format byte 3", 154, 4,
       Tlv(0x65, Cat({Tlv(0x02, {1}), Tlv(0xA2, Cat({Tlv(0x88, {1}), Tlv(0x89, {3}), Tlv(0x5F40, jpeg)}))})), {201}, {2}, {}},
      {"eDL DG5 signature", 155, 4, Tlv(0x67, Cat({Tlv(0x89, {3}), Tlv(0x5F43, jpeg)})), {204}, {2}, {}},
  };
  for (const Case& c : cases) {
    FileFixture f(c.type, c.app);
    f.Parse(c.file);
    // Whole vectors are compared, so an extra, missing or reordered code fails as well as a wrong
    // one.
    EXPECT_EQ(f.Errors(), c.errors) << c.name;
    std::vector<int32_t> types, formats;
    for (const auto& g : Graphics(f.file)) types.push_back(g.FieldType);
    for (const auto& o : Originals(f.file)) formats.push_back(o.GraphicsType);
    EXPECT_EQ(types, c.fieldTypes) << c.name;
    EXPECT_EQ(formats, c.formats) << c.name;
  }
  {
    FileFixture f(5, 1);
    f.Parse(cases[0].file);
    const auto graphics = Graphics(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    ExpectSamePixels(graphics[0], ReadPpm(DataFile("portrait_djpeg.ppm")));
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Type, 0x65);
    // The list has the length the count element declares, not the number of images found. The
    // second slot exists but stays null, so code walking Items must check each entry.
    ASSERT_EQ(group->ItemCount, 2);
    EXPECT_NE(group->Items[0], nullptr);
    EXPECT_EQ(group->Items[1], nullptr);
  }
  {
    FileFixture f(154, 4);
    f.Parse(cases[6].file);
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ItemCount, 1);
    // The item keeps the format byte 7 from the chip, even though the original image of the same
    // case is reported with format 0.
    EXPECT_EQ(static_cast<const RFIDBinaryData*>(group->Items[0])->Type, 7u);
  }
  {
    FileFixture f(155, 4);
    f.Parse(cases[8].file);
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    // Here Type equals the byte in tag 0x89 of the case, not the group tag 0x67; in the DG5 of
    // application type 1 above it is the tag.
    EXPECT_EQ(group->Type, 3);
  }
  // An undecodable image: the unsupported-format finding.
  FileFixture bad(5, 1);
  // The group itself is well formed, with one item declared and one present, so the problem is
  // reported under Findings and not under Errors.
  bad.Parse(Tlv(0x65, Cat({Int(1), Tlv(0x5F40, Bytes{1, 2, 3, 4})})));
  EXPECT_EQ(bad.Findings(), std::vector<uint32_t>{0x9000011A});
  EXPECT_TRUE(Graphics(bad.file).empty());
}

TEST(ImageExtraction, ItemGroupsKeepEveryElement) {
  FileFixture f(9, 1);
  // Three items are declared and two follow, the second with no content.
  f.Parse(Tlv(0x69, Cat({Int(3), Tlv(0x04, {1, 2}), Tlv(0x30, {})})));
  EXPECT_EQ(f.Errors(), std::vector<uint32_t>{});
  const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Type, 0x69);
  ASSERT_EQ(group->ItemCount, 3);
  const auto* first = static_cast<const RFIDBinaryData*>(group->Items[0]);
  const auto* second = static_cast<const RFIDBinaryData*>(group->Items[1]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Bytes(first->Data, first->Data + first->Length), (Bytes{1, 2}));
  EXPECT_EQ(first->Status, 1u);
  // An element that is present but empty gets a record of length 0; only the missing third item is
  // a null pointer.
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Length, 0u);
  EXPECT_EQ(group->Items[2], nullptr);
}

TEST(ImageExtraction, RawImageSizesAreComputedWithoutOverflow) {
  FileFixture f(3, 1);
  const Bytes few(16, 1);
  // 0x10000 x 0x10000 pixels at 3 bytes are 3 * 2^32 bytes, which is 0 in 32-bit arithmetic. A
  // size computed that way would seem to fit in the 16 bytes given.
  EXPECT_FALSE(f.file->AddRawImage(few.data(), 16, 24, 0x10000, 0x10000, 202, 3, 0, 0, 0, 0, 0));
  EXPECT_FALSE(f.file->AddRawImage(nullptr, 16, 8, 4, 4, 202, 3, 0, 0, 0, 0, 0));
  EXPECT_FALSE(f.file->AddRawImage(few.data(), 16, 8, 0, 4, 202, 3, 0, 0, 0, 0, 0));
  // 4 x 4 pixels at 8 bits need exactly the 16 bytes given, so the limit itself is accepted.
  EXPECT_TRUE(f.file->AddRawImage(few.data(), 16, 8, 4, 4, 202, 3, 0, 0, 0, 0, 0));
  // The empty image returns 1 and adds no graphic: the count below is still the one from the raw
  // image.
  EXPECT_EQ(f.file->AddImage(nullptr, 0, 201, 3, 0, 0, 0, 0, 0, 2), 1);
  EXPECT_EQ(Graphics(f.file).size(), 1u);
}

TEST(ImageExtraction, TextGroupImages) {
  const Bytes jpeg = DataFile("portrait.jpg");
  struct Case {
    const char* name;
    uint32_t type, app;
    Bytes file;
    std::vector<int32_t> fieldTypes;
    std::vector<uint32_t> findings;
  };
  // The same DG12 tag gives an image in application type 1 and none in type 8. An undecodable rear
  // image adds its finding without losing the front image before it.
  const std::vector<Case> cases = {
      {"DG11 proof of citizenship", 11, 1, Tlv(0x6B, Cat({Tlv(0x5F0E, Text("A<<B")), Tlv(0x5F16, jpeg)})), {206}, {}},
      {"DG12 front and rear", 12, 1, Tlv(0x6C, Cat({Tlv(0x5F1D, jpeg), Tlv(0x5F1E, jpeg)})), {207, 208}, {}},
      {"DG12 of an eDTC", 12, 8, Tlv(0x6C, Cat({Tlv(0x5F1D, jpeg)})), {}, {}},
      {"DG12 undecodable rear", 12, 1, Tlv(0x6C, Cat({Tlv(0x5F1D, jpeg), Tlv(0x5F1E, {9, 9})})), {207}, {0x9000011A}},
  };
  for (const Case& c : cases) {
    FileFixture f(c.type, c.app);
    f.Parse(c.file);
    std::vector<int32_t> types;
    for (const auto& g : Graphics(f.file)) types.push_back(g.FieldType);
    EXPECT_EQ(types, c.fieldTypes) << c.name;
    EXPECT_EQ(f.Findings(), c.findings) << c.name;
    for (const auto& o : Originals(f.file)) EXPECT_EQ(o.GraphicsType, 2) << c.name;
  }
}

TEST(ImageExtraction, TaggedFingerAndIrisGroups) {
  {
    FileFixture f(3, 1);
    f.Parse(DataFile("dg3_39794_4.bin"));
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{});
    EXPECT_EQ(f.Errors(), std::vector<uint32_t>{});
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ItemCount, 1);
    const auto* t = static_cast<const RFIDBiometricTemplate*>(group->Items[0]);
    EXPECT_EQ(t->BDB.Type, kBdbKindFingerBlock);
    // ParsedBDB is cast without any check of its own; the RFIDFingerBDB layout goes with the
    // finger block kind expected above.
    const auto* bdb = static_cast<const RFIDFingerBDB*>(t->ParsedBDB);
    ASSERT_NE(bdb, nullptr);
    // The same value the binary finger records in these tests carry for WSQ.
    EXPECT_EQ(bdb->ImageCompressionAlgorithm.Value, 2u);
    EXPECT_EQ(bdb->ScaleUnits.Value, 1u);
    const auto graphics = Graphics(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].FieldType, 305);
    EXPECT_EQ(graphics[0].image.bmi->bmiHeader.biWidth, 545);
    EXPECT_EQ(graphics[0].image.bmi->bmiHeader.biXPelsPerMeter, 19685);
    EXPECT_EQ(Originals(f.file)[0].GraphicsType, 5);
  }
  {
    FileFixture f(4, 1);
    f.Parse(DataFile("dg4_39794_6.bin"));
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{});
    const auto* group = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ItemCount, 1);
    EXPECT_EQ(static_cast<const RFIDBiometricTemplate*>(group->Items[0])->BDB.Type, kBdbKindIrisBlock);
    const auto graphics = Graphics(f.file);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].FieldType, 203);
    EXPECT_EQ(Originals(f.file)[0].GraphicsType, 3);
    // The iris sample holds the same JPEG 2000 image as the face sample, so one reference picture
    // serves both.
    ExpectSamePixels(graphics[0], ReadPpm(DataFile("portrait_opj.ppm")));
  }
}

TEST(ImageExtraction, ParsedGroupsWriteAsTheirResultRecords) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("Root");
  doc.InsertEndChild(root);
  FileFixture face(2, 1);
  face.Parse(Dg2Fac(DataFile("portrait.jpg")));
  // The writer is handed the list the parser built, which belongs to the fixture; face must stay
  // alive during the call.
  RFIDTemplateList_WriteXml(static_cast<const RFIDDataGroupList*>(ParsedOf(face.file)), TTavrinXMLNode2(root));
  const tinyxml2::XMLElement* templates = root->FirstChildElement("BiometricTemplates");
  ASSERT_NE(templates, nullptr);
  const tinyxml2::XMLElement* bit = templates->FirstChildElement("BIT");
  ASSERT_NE(bit, nullptr);
  ASSERT_NE(bit->FirstChildElement("FacialBDB"), nullptr);
  EXPECT_NE(bit->FirstChildElement("FacialBDB")->FirstChildElement("FacialRecord"), nullptr);

  tinyxml2::XMLElement* second = doc.NewElement("Images");
  doc.InsertEndChild(second);
  FileFixture images(5, 1);
  images.Parse(Tlv(0x65, Cat({Int(1), Tlv(0x5F40, DataFile("portrait.jpg"))})));
  RFIDImageList_WriteXml(static_cast<const RFIDDataGroupList*>(ParsedOf(images.file)), TTavrinXMLNode2(second));
  // The writer adds its own Images element below the node it is given, so the name occurs at two
  // levels.
  const tinyxml2::XMLElement* list = second->FirstChildElement("Images");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->FirstChildElement("ImageRecord"), nullptr);
}

TEST(ImageExtraction, TestBuilderWritesTheBlocksThatPyasn1Decoded) {
  // The tagged groups of the sample script were decoded back with pyasn1
  // against the element numbers of the data blocks; the builder the tests
  // use writes the same elements to the same bytes, so its blocks are held
  // to that check too.
  const Bytes jp2 = DataFile("portrait.jp2");
  const Bytes wsq = DataFile("sample.wsq");
  // 24 and 16 are the width and height of the portrait, the size the JSON test below scales from.
  const Bytes imageInfo = Cat({C(0, {P(0, Bytes{3})}), Coded(1, 0), C(7, {PI(0, 24), PI(1, 16)})});
  const Bytes face = DataBlock(0x05, {Seq({PI(0, 1), C(1, {C(0, {C(0, {P(0, jp2), C(1, {imageInfo})})})}),
                                           C(8, {Coded(0, 2)})})});
  Header faceHeader;
  faceHeader.formatType = 0x002A;
  // The comparison covers the complete file, tags and lengths included, so a change to the builder
  // or to a sample has to be made in both.
  EXPECT_EQ(Group(0x75, {Bit({HeaderTemplate(faceHeader), DerBdb(face)})}), DataFile("dg2_39794_5.bin"));

  // The 500 here is the resolution that appears as 19685 pixels per metre when the sample is
  // parsed.
  const Bytes finger = DataBlock(0x04, {Seq({Code0(0, 1), Code0(1, 0), Code0(2, 1), P(3, wsq),
                                             C(7, {PI(0, 500), PI(1, 0)})})});
  EXPECT_EQ(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0028, 8, 1}), DerBdb(finger)})}), DataFile("dg3_39794_4.bin"));

  const Bytes iris = DataBlock(0x06, {Seq({PI(0, 1), Code0(1, 3), PI(2, 8), Code0(3, 3), PI(4, 0), PI(5, 0), PI(6, 1),
                                           C(7, {PI(0, 2024), PI(1, 5), PI(2, 6)}), P(8, jp2)})});
  EXPECT_EQ(Group(0x76, {Bit({HeaderTemplate({0x0101, 0x002C, 16, 1}), DerBdb(iris)})}), DataFile("dg4_39794_6.bin"));
}

// The biometric groups as the chip files give them, written as JSON: each
// template gets the block member of the format the parser found, holding
// the image bytes of the file; the portrait the face group gives is written
// at the check-result height.
TEST(ImageExtraction, ParsedBiometricGroupsAsJson) {
  const Bytes jpeg = DataFile("portrait.jpg");
  const Bytes jp2 = DataFile("portrait.jp2");
  const Bytes wsq = DataFile("sample.wsq");
  FaceImage face;
  face.image = jpeg;
  FingerHeader fingers;
  fingers.fingers = 1;
  fingers.compression = 2;
  const Bytes fingerRecord = FingerRecord(fingers, FingerView(1, 1, 0, 545, 622, wsq));
  struct Case {
    const char* name;
    uint32_t type;
    Bytes file;
    const char* block;
    // Points to one of the local image buffers above, which must outlive the table.
    const Bytes* image;
  } cases[] = {
      {"binary face record", 2, Dg2Fac(jpeg), "FacialBDB", &jpeg},
      {"tagged face block", 2, DataFile("dg2_39794_5.bin"), "FacialBDB", &jp2},
      {"binary finger record", 3, Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}), BinaryBdb(fingerRecord)})}),
       "FingerBDB", &wsq},
      {"tagged finger block", 3, DataFile("dg3_39794_4.bin"), "FingerBDB", &wsq},
      {"tagged iris block", 4, DataFile("dg4_39794_6.bin"), "IrisBDB", &jp2},
  };
  CRFIDJson writer;
  for (const Case& c : cases) {
    FileFixture f(c.type, 1);
    f.Parse(c.file);
    ASSERT_NE(ParsedOf(f.file), nullptr) << c.name;
    TDocBinaryField entry{};
    entry.FieldType = c.type;
    // The entry carries the parsed list itself, not the bytes of the file. Entry, info and
    // container only point to one another and into the fixture, so all of them must live until
    // ToJsonString returns.
    entry.Buffer = static_cast<uint8_t*>(ParsedOf(f.file));
    TDocBinaryInfo info{1, &entry};
    TResultContainer container{};
    // Type 104 is written under RFID_BINARY_DATA, and type 103, used for the portrait below, under
    // RFID_IMAGE_DATA.
    container.result_type = 104;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
    const std::string text = writer.ToJsonString(&container, 1);
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    ASSERT_FALSE(document.HasParseError()) << c.name;
    const std::string group = "RFID_DG" + std::to_string(c.type);
    const rapidjson::Value& templates = document["RFID_BINARY_DATA"][group.c_str()]["BiometricTemplates"];
    // Guards templates[0], which must not be indexed on an empty or non-array value.
    ASSERT_TRUE(templates.IsArray() && templates.Size() == 1) << c.name;
    // The text holds the whole image in Base64, so the failure message shows only its beginning.
    EXPECT_TRUE(templates[0].HasMember(c.block)) << c.name << ": " << text.substr(0, 600);
    const std::string image = RFIDUtils::Base64Encode(c.image->data(), c.image->size());
    // With the quotes in the search, the image must be a complete JSON string; a longer value that
    // merely contains it does not match.
    EXPECT_NE(text.find("\"" + image + "\""), std::string::npos) << c.name;
  }

  // The face group's portrait, through the image container at height 320.
  FileFixture f(2, 1);
  f.Parse(DataFile("dg2_39794_5.bin"));
  std::vector<TDocGraphicField> graphics = Graphics(f.file);
  ASSERT_EQ(graphics.size(), 1u);
  TDocGraphicsInfo info{1, graphics.data()};
  TResultContainer container{};
  container.result_type = 103;
  container.buffer = reinterpret_cast<uint8_t*>(&info);
  // The height is a global setting: it is set just before the portrait is written and put back to
  // 0 right after, ahead of the assertions, so that a failure cannot carry it into other tests.
  RFIDSetCheckResultHeight(320);
  const std::string text = writer.ToJsonString(&container, 1);
  RFIDSetCheckResultHeight(0);
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  ASSERT_FALSE(document.HasParseError());
  const rapidjson::Value& file = document["RFID_IMAGE_DATA"][0]["File_Image"];
  EXPECT_STREQ(file["Format"].GetString(), ".bmp");
  uint8_t* bmp = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(JsonBase64ToBytes(file["Data"], bmp, length));
  imaging::CImageHelperLib helper;
  imaging::ImageInfo decoded{};
  EXPECT_EQ(helper.MemoryInfo(bmp, length, decoded), 0);
  // The decoded buffer belongs to the test and is released here; the checks below need only the
  // sizes already stored in decoded.
  results::DeleteBytes(bmp);
  EXPECT_EQ(decoded.height, 320u);
  EXPECT_EQ(decoded.width, 480u);  // 24 x 16 in proportion
}
