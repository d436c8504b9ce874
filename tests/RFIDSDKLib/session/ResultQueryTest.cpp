// The result queries: containers as they are, as XML into their text field,
// a file or the clipboard; the records of text, image and original-image
// containers one at a time.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "platform/clipboard.h"
#include "results/records/chip_data_records.h"

namespace {

// The container and image layouts as the host sees them (4-byte packing).
#pragma pack(push, 4)
struct QueryView {
  uint32_t result_type, light, buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx, page_idx;
};
struct Header {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPels, yPels;
  uint32_t clrUsed, clrImportant;
};
struct Info {
  Header header;
  uint32_t palette[256];
};
struct Image {
  Info* bmi;
  uint8_t* bits;
};
struct GraphicField {
  int32_t FieldType;
  int32_t rect[4];
  char FieldName[256];
  Image image;
};
// A text-field record: type, area, name, lines, value.
struct TextField {
  uint32_t FieldType;
  int32_t rect[4];
  char FieldName[256];
  int32_t StringsCount;
  void* StringsResult;
  int32_t Buf_Length;
  char* Buf_Text;
  char* FieldMask;
  int32_t rest[4];
};
template <typename Record>
struct Array {
  uint32_t count;
  Record* records;
};
#pragma pack(pop)
static_assert(sizeof(QueryView) == 40);
static_assert(sizeof(GraphicField) == 292);
static_assert(sizeof(TextField) == 324);
static_assert(offsetof(TextField, Buf_Text) == 292);

QueryView* ViewOf(intptr_t container) { return reinterpret_cast<QueryView*>(container); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ResultQuery : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    std::filesystem::create_directories(dir_ / "run");
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ChipFixture::TearDown();
  }
  // A binary data container with one item: a seal's record.
  void FillBinaryContainer() {
    const uint8_t seal[] = {0xDC, 0x03, 0x6D, 0x32};
    TRFIDHostDataBlock block{seal, sizeof seal};
    const void* output = nullptr;
    Run(RFID_Command_CheckVDSData, reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(&output));
  }
  std::string PathText(const char* name) const { return (dir_ / name).string(); }
  static intptr_t P(const std::string& text) { return reinterpret_cast<intptr_t>(text.c_str()); }
};

TEST_F(ResultQuery, RequestsThatAreRefused) {
  const std::string path = PathText("out.bin");
  const std::string empty;
  struct Case {
    const char* name;
    uint32_t type, output;
    intptr_t destination;
    intptr_t expected;
  } cases[] = {
      {"unknown type", 110, 0, 0, -3},
      {"type 0 container is not queried", 0, 0, 0, -3},
      {"output 1", 101, 1, 0, -3},
      {"output 2", 101, 2, 0, -3},
      {"output 14", 101, 14, 0, -3},
      {"raw bytes of another type", 104, 13, P(path), -3},
      {"raw bytes without path", 109, 13, 0, -3},
      {"XML file with empty path", 101, 4, P(empty), -3},
      {"raw bytes of an empty DTC-VC", 109, 13, P(path), -4},
      {"JSON file with empty path", 101, 7, P(empty), -3},
      {"JSON of an empty container", 105, 8, 0, -4},
  };
  FillBinaryContainer();
  for (const Case& c : cases) {
    EXPECT_EQ(rfid::CheckResult(c.type, c.output, c.destination), c.expected) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ResultQuery, ContainerAsItIs) {
  const intptr_t raw = rfid::CheckResult(101, 0, 0);
  ASSERT_EQ(raw, reinterpret_cast<intptr_t>(RFIDResultContainer(0)));
  EXPECT_EQ(ViewOf(raw)->result_type, 101u);
  EXPECT_EQ(ViewOf(rfid::CheckResult(109, 0, 0))->result_type, 109u);
  rfid::Free();
  EXPECT_EQ(rfid::CheckResult(101, 0, 0), 0) << "not initialised";
}

TEST_F(ResultQuery, XmlIntoTheContainerFileAndClipboard) {
  FillBinaryContainer();
  const intptr_t container = rfid::CheckResult(104, 5, 0);
  ASSERT_EQ(container, reinterpret_cast<intptr_t>(RFIDResultContainer(1)));
  const QueryView* view = ViewOf(container);
  ASSERT_NE(view->XML_buffer, nullptr);
  const std::string text(reinterpret_cast<const char*>(view->XML_buffer), view->XML_length);
  EXPECT_NE(text.find("<"), std::string::npos);
  EXPECT_FALSE(platform::clipboard::GetData(platform::clipboard::CF_TEXT).has_value()) << "output 5 touches nothing else";

  const std::string path = PathText("binary.xml");
  EXPECT_EQ(rfid::CheckResult(104, 4, P(path)), container);
  EXPECT_EQ(ReadFile(path), text);

  EXPECT_EQ(rfid::CheckResult(104, 3, 0), container);
  const auto clip = platform::clipboard::GetData(platform::clipboard::CF_TEXT);
  ASSERT_TRUE(clip.has_value());
  ASSERT_EQ(clip->size(), text.size() + 1) << "plain text with its zero byte";
  EXPECT_EQ(std::string(clip->begin(), clip->end() - 1), text);

  ASSERT_TRUE(platform::clipboard::Open());
  EXPECT_EQ(rfid::CheckResult(104, 3, 0), -4) << "a clipboard held elsewhere";
  platform::clipboard::Close();
}

TEST_F(ResultQuery, JsonIntoTheContainerFileAndClipboard) {
  FillBinaryContainer();
  struct Case {
    uint32_t output;
    bool detail;
    const char* file;  // null: no file
    bool clipboard;
  } cases[] = {
      {8, true, nullptr, false}, {12, false, nullptr, false}, {7, true, "detail.json", false},
      {10, false, "plain.json", false}, {6, true, nullptr, true},
  };
  std::string detailed, plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    platform::clipboard::Open();
    platform::clipboard::Empty();
    platform::clipboard::Close();
    const std::string path = c.file != nullptr ? PathText(c.file) : std::string();
    const intptr_t container = rfid::CheckResult(104, c.output, c.file != nullptr ? P(path) : 0);
    ASSERT_EQ(container, reinterpret_cast<intptr_t>(RFIDResultContainer(1)));
    const QueryView* view = ViewOf(container);
    ASSERT_NE(view->XML_buffer, nullptr);
    const std::string text(reinterpret_cast<const char*>(view->XML_buffer), view->XML_length);
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << text;
    EXPECT_TRUE(parsed.contains("RFID_BINARY_DATA")) << text;
    (c.detail ? detailed : plain) = text;
    if (c.file != nullptr) EXPECT_EQ(ReadFile(path), text);
    const auto clip = platform::clipboard::GetData(platform::clipboard::CF_TEXT);
    EXPECT_EQ(clip.has_value() && clip->size() == text.size() + 1, c.clipboard);
  }
  EXPECT_FALSE(detailed.empty());
  EXPECT_FALSE(plain.empty());
}

TEST_F(ResultQuery, DtcVcBytesToAFile) {
  const uint8_t bytes[] = {0x71, 0x02, 0xAA, 0xBB};
  RFIDResultContainer_SetData(6, bytes, sizeof bytes);
  const std::string path = PathText("vc.bin");
  EXPECT_EQ(rfid::CheckResult(109, 13, P(path)), reinterpret_cast<intptr_t>(RFIDResultContainer(6)));
  EXPECT_EQ(ReadFile(path), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  RFIDResultContainer_SetData(6, nullptr, 0);
}

TEST_F(ResultQuery, TextRecordsOneAtATime) {
  char first[] = "SMITH";
  char second[] = "JOHN";
  TextField fields[3] = {};
  fields[0].FieldType = 0x00000008;
  fields[0].Buf_Text = first;
  fields[0].Buf_Length = 6;
  fields[1].FieldType = 0x00000009;
  fields[1].Buf_Text = second;
  fields[1].Buf_Length = 5;
  fields[2].FieldType = 0x0000000A;  // no value
  Array<TextField> list{3, fields};
  TResultContainer* container = RFIDResultContainer(3);
  RFIDResultContainer_SetData(3, &list, 12);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), 8);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), 9);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -4) << "a record without value";
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -2);
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0;
  EXPECT_EQ(rfid::CheckResultFromList(container, 2, 0), 8);
  const auto clip = platform::clipboard::GetData(platform::clipboard::CF_TEXT);
  ASSERT_TRUE(clip.has_value());
  EXPECT_STREQ(reinterpret_cast<const char*>(clip->data()), "SMITH");
  // A clipboard that cannot be taken: the host hears of it, the query answers -4.
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0;
  ASSERT_TRUE(platform::clipboard::Open());
  notes().clear();
  EXPECT_EQ(rfid::CheckResultFromList(container, 2, 0), -4);
  platform::clipboard::Close();
  EXPECT_EQ(notes(), (std::vector<std::pair<uint32_t, intptr_t>>{{0x00010000u, RFID_Error_NotEnoughMemory}}));
  EXPECT_EQ(rfid::CheckResultFromList(container, 4, P(PathText("t.txt"))), -1) << "no files for text";
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0xFFFFFFFFu;
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -3) << "a negative index";
  EXPECT_EQ(rfid::CheckResultFromList(nullptr, 0, 0), -3);
  RFIDResultContainer_SetData(3, nullptr, 0);
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0;
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -3) << "no list";
  EXPECT_EQ(rfid::CheckResultFromList(RFIDResultContainer(0), 0, 0), -3);
}

TEST_F(ResultQuery, OriginalImagesToFilesAndMemory) {
  uint8_t jp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50};
  uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  TOriginalRFIDGraphicsField fields[4] = {};
  fields[0] = {201, 3, 2, 0x5F2E, 1, 1, sizeof jp2, jp2};
  fields[1] = {201, 9, 2, 0x5F2E, 1, 1, sizeof jpeg, jpeg};
  fields[2] = {202, 2, 7, 0x5F43, 1, 1, sizeof jpeg, jpeg};
  fields[3] = {202, 2, 7, 0x5F43, 1, 1, 0, nullptr};
  Array<TOriginalRFIDGraphicsField> list{4, fields};
  RFIDResultContainer_SetData(4, &list, 12);
  TResultContainer* container = RFIDResultContainer(4);
  const std::string png = PathText("face.png");
  EXPECT_EQ(rfid::CheckResultFromList(container, 4, P(png)), 201);
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_EQ(ReadFile(PathText("face.jp2")), std::string(reinterpret_cast<char*>(jp2), sizeof jp2))
      << "the extension of the image's format";
  EXPECT_EQ(rfid::CheckResultFromList(container, 4, P(png)), -1) << "format 9 has no extension";
  QueryView target{};
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x20000, reinterpret_cast<intptr_t>(&target)), -3)
      << "in-memory output needs a name";
  static char name[] = "sig.jpg";
  target.XML_buffer = reinterpret_cast<uint8_t*>(name);
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 2;
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x20000, reinterpret_cast<intptr_t>(&target)), 202);
  EXPECT_EQ(target.result_type, 2u);
  EXPECT_EQ(target.buf_length, sizeof jpeg);
  const uint8_t* buffer = target.buffer;  // a packed field
  EXPECT_EQ(buffer, jpeg);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -4) << "a record without bytes";
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -2);
  RFIDResultContainer_SetData(4, nullptr, 0);
}

TEST_F(ResultQuery, ImageRecordsAsBitmaps) {
  Info info{};
  info.header = {40, 4, 2, 1, 8, 0, 0, 0, 0, 256, 0};
  for (uint32_t i = 0; i < 256; ++i) info.palette[i] = i * 0x010101u;
  uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  GraphicField fields[2] = {};
  fields[0].FieldType = 201;
  fields[0].image = {&info, pixels};
  fields[1].FieldType = 204;  // no bitmap
  Array<GraphicField> list{2, fields};
  RFIDResultContainer_SetData(2, &list, 12);
  TResultContainer* container = RFIDResultContainer(2);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), 201);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0, 0), -4);
  ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0;
  EXPECT_EQ(rfid::CheckResultFromList(container, 2, 0), 201);
  const auto dib = platform::clipboard::GetData(platform::clipboard::CF_DIB);
  ASSERT_TRUE(dib.has_value());
  ASSERT_EQ(dib->size(), 40u + 1024u + 8u) << "header, palette, pixels";
  EXPECT_EQ(std::memcmp(dib->data() + 40, info.palette, 1024), 0);
  EXPECT_EQ(std::memcmp(dib->data() + 1064, pixels, 8), 0);
  auto rewind = [&] { ViewOf(reinterpret_cast<intptr_t>(container))->list_idx = 0; };
  rewind();
  const std::string bmp = PathText("face.bmp");
  EXPECT_EQ(rfid::CheckResultFromList(container, 4, P(bmp)), 201);
  EXPECT_EQ(ReadFile(bmp).substr(0, 2), "BM") << "format 0 from the extension";
  rewind();
  notes().clear();
  EXPECT_EQ(rfid::CheckResultFromList(container, 4, P(PathText("face.xyz"))), -4)
      << "format 255: the encoder refuses";
  EXPECT_TRUE(notes().empty()) << "a failed encoding is not notified";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "face.xyz"));
  rewind();
  QueryView target{};
  static char name[] = "face.png";
  target.XML_buffer = reinterpret_cast<uint8_t*>(name);
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x20000, reinterpret_cast<intptr_t>(&target)), 201);
  EXPECT_EQ(target.result_type, 2u);
  ASSERT_GT(target.buf_length, 8u);
  EXPECT_EQ(target.buffer[1], 'P') << "a PNG in the library's output buffer";
  rewind();
  const std::string wrapped = PathText("face.jpg");
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x10004, P(wrapped)), 201);
  EXPECT_FALSE(std::filesystem::exists(wrapped));
  EXPECT_NE(ReadFile(PathText("face.xml")).find("<"), std::string::npos) << "wrapped as XML, extension .xml";
  EXPECT_NE(ReadFile(PathText("face.xml")).find("<Format>jpg</Format>"), std::string::npos)
      << "the image file's extension names its format";
  rewind();
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x80004, P(wrapped)), 201);
  EXPECT_FALSE(std::filesystem::exists(wrapped));
  const nlohmann::json json = nlohmann::json::parse(ReadFile(PathText("face.json")), nullptr, false);
  ASSERT_TRUE(json.contains("RFID_Graphic_Field_File_Image")) << "wrapped as JSON, extension .json";
  const auto& file = json["RFID_Graphic_Field_File_Image"];
  EXPECT_EQ(file["Format"], "jpg") << "the image file's extension names its format";
  EXPECT_GT(file["Length"].get<uint32_t>(), 100u);
  EXPECT_TRUE(file["Data"].is_string());
  rewind();
  platform::clipboard::Open();
  platform::clipboard::Empty();
  platform::clipboard::Close();
  EXPECT_EQ(rfid::CheckResultFromList(container, 0x80006, P(wrapped)), 201);
  const auto clip = platform::clipboard::GetData(platform::clipboard::CF_TEXT);
  ASSERT_TRUE(clip.has_value());
  EXPECT_NE(std::string(clip->begin(), clip->end()).find("RFID_Graphic_Field_File_Image"), std::string::npos);
  rewind();
  EXPECT_EQ(rfid::CheckResultFromList(container, 8, 0), -1);
  RFIDResultContainer_SetData(2, nullptr, 0);
}

TEST_F(ResultQuery, PortraitsScaleToTheCheckResultHeight) {
  Info info{};
  info.header = {40, 240, 300, 1, 24, 0, 0, 0, 0, 0, 0};
  const uint32_t stride = 240 * 3;
  std::vector<uint8_t> pixels(stride * 300);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  GraphicField fields[2] = {};
  fields[0].FieldType = 201;
  fields[0].image = {&info, pixels.data()};
  fields[1].FieldType = 204;  // a signature keeps its size
  fields[1].image = {&info, pixels.data()};
  Array<GraphicField> list{2, fields};
  RFIDResultContainer_SetData(2, &list, 12);
  TResultContainer* container = RFIDResultContainer(2);
  ASSERT_EQ(Run(RFID_Command_Set_CheckResultHeight, 320), 1u);
  struct Case {
    int32_t type;
    int32_t width, height;
  } cases[] = {{201, 256, 320}, {204, 240, 300}};
  for (const Case& c : cases) {
    EXPECT_EQ(rfid::CheckResultFromList(container, 2, 0), c.type);
    const auto dib = platform::clipboard::GetData(platform::clipboard::CF_DIB);
    ASSERT_TRUE(dib.has_value());
    Header header;
    std::memcpy(&header, dib->data(), sizeof header);
    EXPECT_EQ(header.width, c.width) << c.type;
    EXPECT_EQ(header.height, c.height) << c.type;
    const uint32_t rowBytes = ((static_cast<uint32_t>(c.width) * 24 + 31) / 32) * 4;
    EXPECT_EQ(dib->size(), 40u + rowBytes * static_cast<uint32_t>(c.height));
  }
  EXPECT_EQ(info.header.width, 240) << "the record itself is left alone";
  RFIDResultContainer_SetData(2, nullptr, 0);
}

}  // namespace
