// CRFIDJson: the JSON of whole chip result containers, the portrait images,
// and the writer seen through the result model's container writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_image_list.h"
#include "RFIDSDKLib/results/ChipJsonFixture.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_register.h"
#include "imaging/ImageHelper.h"
#include "results/json/container_json.h"
#include "results/json/json_bytes.h"
#include "results/record_memory.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using namespace chipjson;

namespace {

// Wraps the caller's buffer without a copy, so the record must outlive the container. The length
// is given for raw byte buffers; record structures carry their own counts and leave it 0.
TResultContainer Container(uint32_t type, void* buffer, uint32_t length = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = length;
  return c;
}

// Writes with a new writer per call and checks on the way that the text is valid JSON. Parsing
// goes event by event, so repeated member names survive the round trip. An empty result is
// returned as it is, since an empty text is not JSON.
std::string Json(const TResultContainer& c, uint32_t flags = 1) {
  CRFIDJson writer;
  const std::string text = writer.ToJsonString(&c, flags);
  if (!text.empty()) {
    EXPECT_EQ(ReadBack(text), text);
  }
  return text;
}

TDocBinaryField BinaryField(uint32_t type, void* buffer, uint32_t length = 0) {
  TDocBinaryField f{};
  f.FieldType = type;
  f.Buffer = static_cast<uint8_t*>(buffer);
  f.Buf_Length = length;
  return f;
}

TEST(ChipJsonContainer, RawDataAndEmptyLists) {
  static uint8_t bytes[] = {'f', 'o', 'o'};
  // The second type shows the widening: 0xFFFFFFFF is taken as the signed number -1, extended to
  // 64 bits and printed unsigned, which gives 2^64 - 1 or 18446744073709551615. Its null buffer
  // gives a null "Data", not a missing member.
  TDocBinaryField fields[2] = {BinaryField(1, bytes, 3), BinaryField(0xFFFFFFFFu, nullptr)};
  TDocBinaryInfo info{2, fields};
  EXPECT_EQ(Json(Container(101, &info)),
            R"({"RFID_RAW_DATA":[{"FieldType":1,"Data":"Zm9v"},{"FieldType":18446744073709551615,"Data":null}]})");
  // The array pointer stays set; the count alone makes the list empty.
  info.nFields = 0;
  EXPECT_EQ(Json(Container(101, &info)), R"({"RFID_RAW_DATA":[]})");
  TDocVisualExtendedInfo texts{};
  EXPECT_EQ(Json(Container(102, &texts)), R"({"RFID_TEXT_DATA":[]})");
}

TEST(ChipJsonContainer, TextFields) {
  TDocVisualExtendedField fields[2] = {};
  fields[0].wFieldType = 25;
  fields[0].wLCID = 0x409;
  // The -1 is printed as an unsigned 64-bit number, while the Validity of -1 below stays signed.
  // The tag 0x5F1F is written in decimal as 24351.
  fields[0].Origin = {-1, 0x5F1F, 0, 0};
  fields[0].Validity = -1;
  fields[1].wFieldType = 2;
  fields[1].Buf_Text = const_cast<char*>("ANNA");
  // Null and empty text differ: the first field has null pointers and gets neither "Buf_Text" nor
  // "FieldMask", while this empty mask is written as "".
  fields[1].FieldMask = const_cast<char*>("");
  fields[1].Validity = 1;
  TDocVisualExtendedInfo info{};
  info.nFields = 2;
  info.pArrayFields = fields;
  EXPECT_EQ(Json(Container(102, &info)),
            R"({"RFID_TEXT_DATA":[{"FieldType":25,"OriginDG":18446744073709551615,"OriginDGTag":24351,)"
            R"("OriginTagEntry":0,"OriginEntryView":0,"Validity":-1},{"FieldType":2,"OriginDG":0,"OriginDGTag":0,)"
            R"("OriginTagEntry":0,"OriginEntryView":0,"Buf_Text":"ANNA","FieldMask":"","Validity":1}]})");
  info.pArrayFields = nullptr;  // the record keeps its capacity apart
}

TEST(ChipJsonContainer, BinaryDataByFileType) {
  // The buffers only need to be non-null here. For these types the expected object is empty, so
  // the int is never taken for a record; a type such as 23, which is read as RFIDComData, must not
  // be given it.
  int dummy = 0;
  // Members follow the order of the fields, not of their types, as 15 after 300 shows. In the
  // second case, types without a member name and a field with a null buffer are skipped, which
  // leaves an empty object.
  struct Case {
    std::vector<TDocBinaryField> fields;
    const char* expected;
  } cases[] = {
      {{BinaryField(14, &dummy), BinaryField(21, &dummy)}, R"({"RFID_BINARY_DATA":{"RFID_DG14":{},"RFID_EF_SOD":{}}})"},
      {{BinaryField(22, &dummy), BinaryField(704, &dummy), BinaryField(1, nullptr)}, R"({"RFID_BINARY_DATA":{}})"},
      {{BinaryField(159, &dummy), BinaryField(165, &dummy), BinaryField(300, &dummy), BinaryField(15, &dummy)},
       R"({"RFID_BINARY_DATA":{"eDL_DG9":{},"eDL_SOD":{},"RFID_MIFARE_Data":{},"RFID_DG15":{}}})"},
  };
  // The reference is not const because the record takes a mutable pointer to the fields of the
  // case.
  for (auto& c : cases) {
    TDocBinaryInfo info{static_cast<uint32_t>(c.fields.size()), c.fields.data()};
    EXPECT_EQ(Json(Container(104, &info)), c.expected);
  }
}

TEST(ChipJsonContainer, BinaryDataGroupsRepeatAndDirectory) {
  RFIDComData com{};
  std::memcpy(com.LDSVersion, "0107", 4);
  // The third entry needs more than 32 bits: 0x100000017 is 4294967296 + 23, so 4294967319 in the
  // text proves that the slots are not cut to 32 bits.
  uint64_t entries[] = {1, 2, 0x100000017ull};
  RFIDList directory = List(entries);
  RFIDPersonToNotify person{Str("D"), Str("N"), Str("P"), Str("A")};
  void* persons[] = {&person, nullptr};
  RFIDDataGroupList dg16{};
  dg16.Type = 0x70;
  dg16.ItemCount = 2;
  dg16.Items = persons;
  RFIDDataGroupText eid{};
  eid.Type = 0x61;
  // The same record is passed twice under type 101, so one JSON object gets two members named
  // "eID_DG1". A lookup by name would find just one of them, which is why this test compares text.
  TDocBinaryField fields[] = {BinaryField(23, &com), BinaryField(150, &com), BinaryField(700, &directory),
                              BinaryField(16, &dg16), BinaryField(101, &eid), BinaryField(101, &eid)};
  TDocBinaryInfo info{6, fields};
  const std::string text = Json(Container(104, &info));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // What follows "PersonItem" is left open here.
  EXPECT_EQ(text.rfind(R"({"RFID_BINARY_DATA":{"RFID_EF_COM":{"LDSVersion":"0107","UnicodeVersion":"","DataGroups":[]},)"
                       R"("eDL_COM":{"LDSVersion":"0107","UnicodeVersion":"","DataGroups":[]},)"
                       R"("RFID_ePassp_Directory":[1,2,4294967319],"RFID_DG16":{"Type":112,"Persons":{"PersonItem":{)",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(R"("eID_DG1":{"Type":97,"Contents":{"Status":0,"Type":0}},"eID_DG1":{"Type":97,)"),
            std::string::npos);
}

TEST(ChipJsonContainer, SessionHeaderFlagAndStatus) {
  static const char kKey[] = "L898902C<369080619406236";
  // List items are 64-bit integers that hold addresses. The records, the slots and the list must
  // all live until the JSON has been written.
  uint64_t controlSlots[2];
  TRFIDAccessControlInfo bac{}, pace{};
  bac.Type = acptBAC;
  bac.Status = kRFIDStatusNoError;
  pace.Type = acptPACE;
  pace.Status = 0x80020001u;  // failed
  controlSlots[0] = Slot(&bac);
  controlSlots[1] = Slot(&pace);
  RFIDList controls = List(controlSlots);
  TRFID_Session_Access session{};
  session.Session_key.AccessType = acptBAC;
  session.Session_key.KeyType = 1;
  // The key is put into the session so that the test can search the output for it; it must not
  // appear there.
  session.Session_key.AccessKey = BinText(kKey);
  session.AccessControls = &controls;
  TDocBinaryField fields[] = {BinaryField(701, &session)};
  TDocBinaryInfo info{1, fields};
  const std::string with = Json(Container(104, &info), 1);
  const std::string without = Json(Container(104, &info), 0x100);  // only the low byte counts
  // These members depend on the flags: 1 writes them, while 0x100 has a low byte of 0 and leaves
  // them out.
  for (const char* member : {"\"VirtualMode\"", "\"SDKVersion\"", "\"DriverVersion\"", "\"FirmwareVersion\"",
                             "\"RFControlMode\""}) {
    EXPECT_NE(with.find(member), std::string::npos) << member;
    EXPECT_EQ(without.find(member), std::string::npos) << member;
  }
  EXPECT_EQ(with.find(kKey), std::string::npos);
  // In the status, 1 stands for the BAC entry without an error, 0 for the failed PACE entry and 2
  // for the checks without an entry in AccessControls. One failure is enough to make the overall
  // status 0. The closing braces pin the block as the last member.
  EXPECT_NE(with.find(R"(,"RFID_Session_Data_Status":{"PA":2,"CA":2,"AA":2,"TA":2,"BAC":1,"PACE":0,"overallStatus":0}}})"),
            std::string::npos)
      << with;
}

TEST(ChipJsonContainer, FileImageOriginalsAndDtc) {
  static uint8_t bytes[] = {'f', 'o', 'o'};
  TResultContainer file = Container(2, bytes, 3);
  // For this container type XML_buffer carries the file format as text, which comes back as
  // "Format". The casts only adapt the type of a literal, so nothing may write through the
  // pointer.
  file.XML_buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(".jp2"));
  EXPECT_EQ(Json(file), R"({"RFID_Graphic_Field_File_Image":{"Length":3,"Format":".jp2","Data":"Zm9v"}})");

  TOriginalRFIDGraphicsField originals[1] = {};
  originals[0].FieldType = 201;
  originals[0].GraphicsType = 3;
  originals[0].RFID_OriginDG = 2;
  originals[0].Buf_Length = 3;
  originals[0].Buffer = bytes;
  TOriginalRFIDGraphicsInfo info{1, originals};
  EXPECT_EQ(Json(Container(105, &info)),
            R"({"RFID_ORIGINAL_GRAPH_DATA":[{"FieldType":201,"OriginDG":2,"OriginDGTag":0,"OriginTagEntry":0,)"
            R"("OriginEntryView":0,"GraphicsType":3,"File_Image":{"Length":3,"Data":"Zm9v"}}]})");

  // A length of 0 gives null even though the buffer is valid. With length 2, at the end of this
  // test, only "fo" is encoded, as "Zm8=".
  EXPECT_EQ(Json(Container(109, bytes, 0)), R"({"RFID_DTC_VC":{"ByteArray":null}})");
  {
    // ToJsonValue is called directly because the buffer variant gives nothing for a container
    // without a buffer, whereas the value variant writes an empty image for type 2.
    CRFIDJson writer;
    // Declared before the value, and so destroyed after it: a rapidjson value refers to memory of
    // its allocator.
    RFIDJsonAllocator a;
    Value value;
    TResultContainer empty = Container(2, nullptr, 0);
    writer.ToJsonValue(value, &empty, a, 1);
    EXPECT_EQ(Text(value), R"({"RFID_Graphic_Field_File_Image":{"Length":0,"Format":"","Data":null}})");
    // The value still holds the image from the call before, so "{}" also shows that ToJsonValue
    // starts from an empty object instead of adding to the old one.
    empty.result_type = 104;
    writer.ToJsonValue(value, &empty, a, 1);
    EXPECT_EQ(Text(value), "{}");
  }
  EXPECT_EQ(Json(Container(109, bytes, 2)), R"({"RFID_DTC_VC":{"ByteArray":"Zm8="}})");
}

TEST(ChipJsonContainer, NothingForNullOrUnknown) {
  CRFIDJson writer;
  // 77 is a marker: it must still be there after the calls that return null, which shows that they
  // leave the length alone.
  uint32_t length = 77;
  EXPECT_EQ(writer.ToJsonBuffer(nullptr, &length, 1), nullptr);
  TResultContainer noBuffer = Container(101, nullptr);
  EXPECT_EQ(writer.ToJsonBuffer(&noBuffer, &length, 1), nullptr);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(writer.ToJsonString(nullptr, 1), "");
  int dummy = 0;
  // A buffer of an unknown type is another case than no buffer: the result is a real, terminated,
  // empty text with length 0, which the caller has to delete.
  TResultContainer unknown = Container(22, &dummy);
  std::unique_ptr<char[]> text(writer.ToJsonBuffer(&unknown, &length, 1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(writer.ToJsonString(&unknown, 1), "");
}

// --- Portraits ---

struct Portrait {
  // The header is allocated with calloc and has no owner in this struct, so each test frees it
  // with std::free after the JSON has been written.
  BITMAPINFO* header;
  std::vector<uint8_t> pixels;
};

Portrait MakePortrait(int32_t width, int32_t height, int32_t bits) {
  Portrait p{static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO))), {}};
  // Rows are padded to four bytes. At 24 bits, a width of 5 needs 120 bits: (120 + 31) / 32 is 4
  // words, or 16 bytes for 15 bytes of pixels. A width of 64 gives 192 bytes, so 48 rows take
  // 9216.
  const uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  p.header->bmiHeader.biSize = 40;
  p.header->bmiHeader.biWidth = width;
  p.header->bmiHeader.biHeight = height;
  p.header->bmiHeader.biPlanes = 1;
  p.header->bmiHeader.biBitCount = static_cast<WORD>(bits);
  p.header->bmiHeader.biSizeImage = stride * static_cast<uint32_t>(height);
  // A grey palette, so that images of 8 bits have defined colours; the deeper ones do not index
  // it.
  for (int i = 0; i < 256; ++i) p.header->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  p.pixels.resize(p.header->bmiHeader.biSizeImage);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7);
  return p;
}

// Width and height of the BMP in the first "File_Image" of the text, as the
// imaging library reads it; {0, 0} without one.
std::pair<uint32_t, uint32_t> EncodedSize(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  const Value& fields = document["RFID_IMAGE_DATA"];
  // The order of the checks matters: the first element may be accessed only once the value is
  // known to be a non-empty array.
  if (!fields.IsArray() || fields.Empty() || !fields[0].HasMember("File_Image")) return {0, 0};
  const Value& file = fields[0]["File_Image"];
  EXPECT_STREQ(file["Format"].GetString(), ".bmp");
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // The decoder allocates the bytes and returns them through the reference; DeleteBytes below is
  // the matching release.
  EXPECT_TRUE(JsonBase64ToBytes(file["Data"], bytes, length));
  EXPECT_EQ(length, file["Length"].GetUint());
  imaging::CImageHelperLib helper;
  imaging::ImageInfo info{};
  // The size is taken from the encoded file itself, so the scaling is checked on the real image
  // and not on a number in the JSON.
  EXPECT_EQ(helper.MemoryInfo(bytes, length, info), 0);
  results::DeleteBytes(bytes);
  return {info.width, info.height};
}

class ChipJsonPortrait : public ::testing::Test {
 protected:
  // The height is a global setting that outlives a test. Setting it back to 0, which means no
  // scaling, keeps it from changing the images of later tests.
  void TearDown() override { RFIDSetCheckResultHeight(0); }
};

TEST_F(ChipJsonPortrait, ScaledToTheCheckResultHeight) {
  // Scaling keeps the aspect ratio: 640 * 320 / 480 is 426.67, rounded to 427. It applies to field
  // type 201 at 8, 24 and 32 bits; 16 bits, field type 204 and the option 0 keep 640 x 480.
  struct Case {
    int32_t bits;
    int32_t option;
    int32_t fieldType;
    std::pair<uint32_t, uint32_t> size;
  } cases[] = {
      {8, 320, 201, {427, 320}},  {24, 320, 201, {427, 320}}, {32, 320, 201, {427, 320}},
      {24, 0, 201, {640, 480}},   {16, 320, 201, {640, 480}}, {24, 320, 204, {640, 480}},
      // A height whose scaled image would not fit a 32-bit image size: the
      // portrait is written at its own size.
      {24, 1 << 30, 201, {640, 480}},
  };
  for (const Case& c : cases) {
    RFIDSetCheckResultHeight(c.option);
    Portrait p = MakePortrait(640, 480, c.bits);
    TDocGraphicField field{};
    field.FieldType = c.fieldType;
    field.image.bmi = p.header;
    field.image.bits = p.pixels.data();
    TDocGraphicsInfo info{1, &field};
    const std::string text = Json(Container(103, &info));
    EXPECT_EQ(EncodedSize(text), c.size) << c.bits << " bits, option " << c.option;
    EXPECT_EQ(p.header->bmiHeader.biHeight, 480);  // the record is never changed
    std::free(p.header);
  }
}

TEST_F(ChipJsonPortrait, InconsistentImagesGetNoFileImage) {
  // The header is checked against width, height and depth before any copy:
  // a header that does not describe its pixel block gives a record without
  // "File_Image", never a read past the pixels.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They get the header
    // and the image, so a case can falsify a header field or drop one of the two pointers.
    void (*spoil)(BITMAPINFOHEADER& h, TRawImageContainer& image);
  } cases[] = {
      {"stated size below the pixels", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biSizeImage = 100; }},
      {"no stated size", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biSizeImage = 0; }},
      {"zero width", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biWidth = -64; }},
      {"zero height", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biHeight = 0; }},
      {"zero depth", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biBitCount = 0; }},
      {"no bitmap depth", [](BITMAPINFOHEADER& h, TRawImageContainer&) { h.biBitCount = 7; }},
      {"size overflowing 32 bits",  // 2^30 x 2^30 x 4 bytes is 0 in 32 bits
       [](BITMAPINFOHEADER& h, TRawImageContainer&) {
         // The stated size is the largest that 32 bits can hold, so a need that wrapped around to
         // 0 would seem to fit. The case passes only if the need is computed in a wider type or
         // limited beforehand.
         h.biWidth = 1 << 30;
         h.biHeight = 1 << 30;
         h.biBitCount = 32;
         h.biSizeImage = 0xFFFFFFFFu;
       }},
      {"huge image", [](BITMAPINFOHEADER& h, TRawImageContainer&) {
         // At 24 bits a row takes 210000 bytes, and 70000 rows take 14.7 billion, more than the
         // stated maximum of 4294967295.
         h.biWidth = 70000;
         h.biHeight = 70000;
         h.biSizeImage = 0xFFFFFFFFu;
       }},
      {"no header", [](BITMAPINFOHEADER&, TRawImageContainer& image) { image.bmi = nullptr; }},
      {"no pixels", [](BITMAPINFOHEADER&, TRawImageContainer& image) { image.bits = nullptr; }},
  };
  for (const Case& c : cases) {
    Portrait p = MakePortrait(64, 48, 24);
    TDocGraphicField field{};
    field.FieldType = 201;
    // The rectangle doubles as the origin of the field: its four numbers come out in order as
    // OriginDG, OriginDGTag, OriginTagEntry and OriginEntryView.
    field.FieldRect = {1, 2, 3, 4};
    field.image.bmi = p.header;
    field.image.bits = p.pixels.data();
    // This must come after the image pointers are set, or they would overwrite a null placed by
    // the case. The portrait keeps its own header pointer, so the memory can still be freed.
    c.spoil(p.header->bmiHeader, field.image);
    TDocGraphicsInfo info{1, &field};
    EXPECT_EQ(Json(Container(103, &info)), R"({"RFID_IMAGE_DATA":[{"FieldType":201,"OriginDG":1,"OriginDGTag":2,)"
                                           R"("OriginTagEntry":3,"OriginEntryView":4}]})")
        << c.name;
    std::free(p.header);
  }
  // A stated size above the pixels' need is taken as it is; a top-down
  // image is encoded.
  for (int32_t height : {48, -48}) {
    Portrait p = MakePortrait(64, 48, 24);
    p.header->bmiHeader.biHeight = height;
    p.header->bmiHeader.biSizeImage += 16;
    // The pixel block grows along with the stated size, 9216 to 9232 bytes, so the header stays
    // true. Resizing may move the block, so its address is taken only afterwards.
    p.pixels.resize(p.pixels.size() + 16);
    TDocGraphicField field{};
    field.FieldType = 201;
    field.image.bmi = p.header;
    field.image.bits = p.pixels.data();
    TDocGraphicsInfo info{1, &field};
    // Both signs of the height must give 48: a negative height marks a top-down image and is not
    // part of its size.
    EXPECT_EQ(EncodedSize(Json(Container(103, &info))), (std::pair<uint32_t, uint32_t>{64, 48})) << height;
    std::free(p.header);
  }
}

// Texts that are not UTF-8 are copied byte for byte: the whole document is
// written and reads back.
TEST(ChipJsonContainer, TextsThatAreNotUtf8) {
  TDocVisualExtendedField fields[1] = {};
  fields[0].wFieldType = 25;
  // A hex escape runs on for as long as hex digits follow. The L after \x28 is not one, so the
  // literal needs no split there.
  fields[0].Buf_Text = const_cast<char*>("M\xDC\xC3\x28LLER");  // Latin-1 and a cut UTF-8 sequence
  TDocVisualExtendedInfo texts{};
  texts.nFields = 1;
  texts.pArrayFields = fields;
  const std::string text = Json(Container(102, &texts));
  // The search includes the closing brackets, which shows that the text did not end at the first
  // invalid byte.
  EXPECT_NE(text.find("\"Buf_Text\":\"M\xDC\xC3\x28LLER\",\"Validity\":0}]}"), std::string::npos) << text;

  RFIDMrzData dg1{};
  dg1.Holder = Str("\xC4\xFF<<ANNA");
  RFIDPersonalDetails dg11{};
  // 0xE9 opens a sequence of three bytes in UTF-8 and only two are given, so the text ends in the
  // middle of a character.
  dg11.FullName = Str("\xE9\x80");
  TDocBinaryField entries[] = {BinaryField(1, &dg1), BinaryField(11, &dg11)};
  TDocBinaryInfo binary{2, entries};
  const std::string groups = Json(Container(104, &binary));
  EXPECT_NE(groups.find("\"Holder\":\"\xC4\xFF<<ANNA\""), std::string::npos) << groups;
  EXPECT_NE(groups.find("\"FullName\":{\"Status\":1,\"Type\":0,\"Data\":\"\xE9\x80\"}"), std::string::npos);
  EXPECT_EQ(groups.substr(groups.size() - 3), "}}}");

  // The same through the result model's container writer.
  RFIDJson_Register();
  RFIDJsonAllocator a;
  const Value value = ContainerToJson(Container(104, &binary), a);
  ASSERT_TRUE(value.HasMember("TDocBinaryInfo"));
  // The embedded value must equal the text that the direct call gave, invalid bytes included.
  EXPECT_EQ(Text(value["TDocBinaryInfo"]), groups);
  // Registration is global, so the writer is taken out again for the tests that follow.
  RegisterChipResultsJsonWriter(nullptr);
}

// --- Through the result model ---

TEST(ChipJsonContainer, ContainerWriterEmbedsOnceRegistered) {
  static uint8_t bytes[] = {'f'};
  TDocBinaryField fields[] = {BinaryField(1, bytes, 1)};
  TDocBinaryInfo info{1, fields};
  TResultContainer c = Container(101, &info);
  // Clearing the writer first makes the negative check below independent of which tests ran
  // before.
  RegisterChipResultsJsonWriter(nullptr);
  RFIDJsonAllocator a;
  EXPECT_FALSE(ContainerToJson(c, a).HasMember("TDocBinaryInfo"));
  RFIDJson_Register();
  EXPECT_EQ(ChipResultsJsonWriter(), RFIDJson_Instance());
  // The same container gains the member once the writer is registered, so the lookup takes place
  // at each call and not when the container is built.
  const Value value = ContainerToJson(c, a);
  ASSERT_TRUE(value.HasMember("TDocBinaryInfo"));
  EXPECT_EQ(Text(value["TDocBinaryInfo"]), R"({"RFID_RAW_DATA":[{"FieldType":1,"Data":"Zg=="}]})");

  int dummy = 0;
  TDocBinaryField parsed[] = {BinaryField(14, &dummy)};
  TDocBinaryInfo binary{1, parsed};
  const Value binaryValue = ContainerToJson(Container(104, &binary), a);
  ASSERT_TRUE(binaryValue.HasMember("TDocBinaryInfo"));
  EXPECT_EQ(Text(binaryValue["TDocBinaryInfo"]), R"({"RFID_BINARY_DATA":{"RFID_DG14":{}}})");

  // A zeroed field still gives a complete entry, with a "File_Image" of length 0 and null data.
  // This container type is embedded under its own member name, not under "TDocBinaryInfo".
  TOriginalRFIDGraphicsField originals[1] = {};
  TOriginalRFIDGraphicsInfo graphics{1, originals};
  const Value graphicsValue = ContainerToJson(Container(105, &graphics), a);
  ASSERT_TRUE(graphicsValue.HasMember("TOriginalRFIDGraphicsInfo"));
  EXPECT_EQ(Text(graphicsValue["TOriginalRFIDGraphicsInfo"]),
            R"({"RFID_ORIGINAL_GRAPH_DATA":[{"FieldType":0,"OriginDG":0,"OriginDGTag":0,"OriginTagEntry":0,)"
            R"("OriginEntryView":0,"GraphicsType":0,"File_Image":{"Length":0,"Data":null}}]})");
  // Taking the writer out again must bring back the first state, in which the member is missing.
  RegisterChipResultsJsonWriter(nullptr);
  EXPECT_FALSE(ContainerToJson(Container(104, &binary), a).HasMember("TDocBinaryInfo"));
}

}  // namespace
