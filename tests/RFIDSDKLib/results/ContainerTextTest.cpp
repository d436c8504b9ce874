// The XML text of chip result containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RFIDSDKLib/results/rfid_container_text.h"
#include "RFIDSDKLib/rfid_result_height.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_graphic_file.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/field_type_names.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace {

// Wraps one record in a container and returns its XML. The buffer is untyped, and the result type
// alone decides which record it is read as, so the two must match. A null answer becomes the text
// "<null>", and the returned flag, if passed, tells it from real output.
std::string BufferText(uint32_t type, void* buffer, uint32_t bufLength = 0, bool* returned = nullptr) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = bufLength;
  // Seeded with a number no text here has, so a conversion that forgets to set the length fails
  // the comparison below.
  uint32_t length = 12345;
  // The text comes back as a new char array owned by the caller, so it has to be released with
  // delete[].
  std::unique_ptr<char[]> text(RFIDXml_ContainerToText(&c, &length, true));
  if (returned != nullptr) *returned = text != nullptr;
  if (!text) return "<null>";
  EXPECT_EQ(length, std::strlen(text.get()));
  return std::string(text.get(), length);
}

}  // namespace

TEST(ContainerText, NullAndUnknownContainers) {
  uint32_t length = 7;
  EXPECT_EQ(RFIDXml_ContainerToText(nullptr, &length, true), nullptr);
  TResultContainer c{};
  // 101 is a type the converter does handle, as a later test shows, but here it has no buffer. The
  // answer is null, and the length stays at the caller's 7 instead of becoming 0.
  c.result_type = 101;
  EXPECT_EQ(RFIDXml_ContainerToText(&c, &length, true), nullptr);
  EXPECT_EQ(length, 7u);
  uint8_t byte = 0;
  // This is the opposite case: there is a buffer, but the type has no text form.
  EXPECT_EQ(BufferText(17, &byte), "<null>");
}

TEST(ContainerText, TravelCredentialAndFileImage) {
  uint8_t bytes[3] = {1, 2, 3};
  // The length decides and not the pointer: with 0 bytes the element is written empty, although
  // the buffer is not null.
  EXPECT_EQ(BufferText(109, bytes, 0), "<RFID_DTC_VC/>");
  EXPECT_EQ(BufferText(109, bytes, 3), "<RFID_DTC_VC><ByteArray>AQID</ByteArray></RFID_DTC_VC>");
  TResultContainer c{};
  c.result_type = 2;
  c.buffer = bytes;
  c.buf_length = 3;
  char format[] = "jp2";
  // For a file image this member carries the name of the picture format, not XML, and it ends up
  // in the "Format" element.
  c.XML_buffer = reinterpret_cast<uint8_t*>(format);
  uint32_t length = 0;
  std::unique_ptr<char[]> text(RFIDXml_ContainerToText(&c, &length, true));
  EXPECT_EQ(std::string(text.get()),
            "<RFID_FILE_IMAGE_DATA><RFID_Graphic_Field_File_Image><Length>3</Length><Format>jp2</Format>"
            "<Data><![CDATA[AQID]]></Data></RFID_Graphic_Field_File_Image></RFID_FILE_IMAGE_DATA>");
}

TEST(ContainerText, TextFieldsWithLanguageWordsAndUnknownTypes) {
  const int32_t known = 25;
  ASSERT_EQ(FieldTypeName(known).rfind("ft_", 0), 0u);
  TDocVisualExtendedField fields[3]{};
  // The low 16 bits hold the field type and the high 16 bits the language. 25 with language 0x0419
  // makes 0x04190019, or 68747289. The XML prints that whole number as a signed value, while the
  // name is looked up from the low half, 25.
  fields[0].FieldType = static_cast<uint32_t>(known) | (0x0419u << 16);
  // The first two origin members are the file type and the tag: 1 is written with the name
  // dftPassport_DG1, and 0x5F1F appears in decimal as 24351.
  fields[0].Origin = {1, 0x5F1F, 0, 0};
  char value[] = "ANNA";
  fields[0].Buf_Text = value;
  char empty[] = "";
  // An empty string counts as absent, the same as null, so no FieldMask element may appear.
  fields[0].FieldMask = empty;
  fields[0].Validity = 1;
  fields[1].FieldType = 65000;
  // A type only the chip's data carries is named as the data-file XML names it.
  fields[2].FieldType = 256u | (0x0419u << 16);
  TDocVisualExtendedInfo info{};
  info.nFields = 3;
  info.pArrayFields = fields;
  const std::string text = BufferText(102, &info);
  const std::string expectedType = "<FieldType Text=\"" + FieldTypeName(known) + "\">" +
                                   std::to_string(static_cast<int32_t>(fields[0].FieldType)) + "</FieldType>";
  EXPECT_NE(text.find(expectedType), std::string::npos) << text;
  // The placeholder for an unknown type contains angle brackets, so it has to be escaped inside
  // the attribute.
  EXPECT_NE(text.find("<FieldType Text=\"&lt;неизвестно&gt;\">65000</FieldType>"), std::string::npos) << text;
  const std::string chipOnlyType = "<FieldType Text=\"ft_Address_Country\">" +
                                   std::to_string(static_cast<int32_t>(fields[2].FieldType)) + "</FieldType>";
  EXPECT_NE(text.find(chipOnlyType), std::string::npos) << text;
  EXPECT_NE(text.find("<OriginDG Text=\"dftPassport_DG1\">1</OriginDG><OriginDGTag>24351</OriginDGTag>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<Buf_Text>ANNA</Buf_Text>"), std::string::npos);
  EXPECT_EQ(text.find("FieldMask"), std::string::npos);
  // The search starts at the second field's number and runs to the end of the text, so it covers
  // the third field too; neither of them has a value.
  EXPECT_EQ(text.find("<Buf_Text>", text.find("65000")), std::string::npos);  // no value, no element
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("<RFID_TEXT_DATA><RFID_Text_Field>", 0), 0u);
  fields[0].FieldMask = nullptr;
}

// A graphic field with an image carries its BMP file; a portrait is scaled
// to the check-result height when that is set; a field whose stated image
// size is too small for its pixels carries none.
TEST(ContainerText, GraphicFieldsCarryTheirBmpFile) {
  BITMAPINFO header{};
  header.bmiHeader.biSize = 40;
  header.bmiHeader.biWidth = 40;
  header.bmiHeader.biHeight = 30;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  // A row is 40 pixels of 3 bytes, 120 in all and already a multiple of four, so 30 rows take 3600
  // bytes with no padding.
  header.bmiHeader.biSizeImage = 120 * 30;
  std::vector<uint8_t> pixels(header.bmiHeader.biSizeImage);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
  TDocGraphicField graphic{};
  graphic.image.bmi = &header;
  graphic.image.bits = pixels.data();
  TDocGraphicsInfo graphics{1, &graphic};
  // Width and height of the BMP in "File_Image", {0, 0} without one.
  auto encoded = [&](int32_t fieldType) -> std::pair<int32_t, int32_t> {
    // The lambda changes the shared graphic record and leaves this type in place, so each call has
    // to name the field type it wants.
    graphic.FieldType = fieldType;
    const std::string g = BufferText(103, &graphics);
    const size_t at = g.find("<File_Image><Length>");
    if (at == std::string::npos) return {0, 0};
    // The 20 skips "<File_Image><Length>", which is 12 plus 8 characters, and stoul stops at the
    // next bracket.
    const uint32_t length = static_cast<uint32_t>(std::stoul(g.substr(at + 20)));
    EXPECT_NE(g.find("</Length><Format>.bmp</Format><Data><![CDATA[", at), std::string::npos) << g;
    const size_t data = g.find("CDATA[", at) + 6;
    std::vector<uint8_t> bmp(length + 4);
    // The size goes in as the room available and comes back as the number of bytes decoded. The
    // four spare bytes leave room for an output longer than stated, which the next check would
    // report.
    uint32_t size = static_cast<uint32_t>(bmp.size());
    EXPECT_TRUE(RFIDUtils::Base64DecodeStd(g.substr(data, g.find("]]>", data) - data), bmp.data(), &size));
    EXPECT_EQ(size, length);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    int32_t width = 0, height = 0;
    // In a BMP file the 14-byte file header is followed by the info header, whose width and height
    // start 4 and 8 bytes in, at offsets 18 and 22. A negative height means the rows run from top
    // to bottom, so only its size is compared.
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    return {width, height < 0 ? -height : height};
  };
  EXPECT_EQ(encoded(201), std::make_pair(40, 30));
  // The height limit is a global setting that outlasts the call. It has to go back to 0 before the
  // test ends, or portraits in later tests would be scaled too. With 15 the width follows the
  // height: 40 * 15 / 30 = 20.
  RFIDSetCheckResultHeight(15);
  EXPECT_EQ(encoded(201), std::make_pair(20, 15));
  EXPECT_EQ(encoded(204), std::make_pair(40, 30));  // only the portrait is scaled
  RFIDSetCheckResultHeight(0);
  EXPECT_EQ(header.bmiHeader.biHeight, 30);  // the record is never changed
  // The pixels need 3600 bytes, so a stated 100 is too few, and the File_Image element is left out
  // instead of the copy reading past the stated size.
  header.bmiHeader.biSizeImage = 100;
  EXPECT_EQ(encoded(201), std::make_pair(0, 0));
  header.bmiHeader.biSizeImage = 0;  // nothing known of the bytes: not copied
  EXPECT_EQ(encoded(201), std::make_pair(0, 0));
}

TEST(ContainerText, GraphicsRawDataAndOriginals) {
  TDocGraphicField graphic{};
  graphic.FieldType = 201;
  TDocGraphicsInfo graphics{1, &graphic};
  const std::string g = BufferText(103, &graphics);
  EXPECT_NE(g.find("<FieldType Text=\"gf_Portrait\">201</FieldType>"), std::string::npos) << g;
  // Without an image the field is still listed with its type, and only the File_Image element is
  // missing.
  EXPECT_EQ(g.find("File_Image"), std::string::npos);

  uint8_t bytes[2] = {0x60, 0x16};
  TDocBinaryField raw{};
  raw.FieldType = 23;
  raw.Buf_Length = 2;
  raw.Buffer = bytes;
  TDocBinaryInfo rawList{1, &raw};
  EXPECT_NE(BufferText(101, &rawList).find("<Data><![CDATA[YBY=]]></Data>"), std::string::npos);

  TOriginalRFIDGraphicsField originals[2]{};
  originals[0].FieldType = 201;
  originals[0].GraphicsType = 3;
  originals[0].Buf_Length = 2;
  originals[0].Buffer = bytes;
  // An unknown graphics type loses its name but not its number, so the attribute is empty and 9 is
  // still written.
  originals[1].GraphicsType = 9;
  TOriginalRFIDGraphicsInfo originalList{2, originals};
  const std::string o = BufferText(105, &originalList);
  EXPECT_NE(o.find("<GraphicsType Text=\"ogtJPEG2000\">3</GraphicsType><File_Image><Length>2</Length><Data>"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("<GraphicsType Text=\"\">9</GraphicsType>"), std::string::npos) << o;
  EXPECT_EQ(o.find("Format"), std::string::npos);
}

TEST(ContainerText, ParsedDataGroups) {
  RFIDComData com{};
  // The version fields are fixed arrays without a closing zero: four characters are copied into
  // the four bytes, and the untouched UnicodeVersion comes out as an empty element.
  std::memcpy(com.LDSVersion, "0107", 4);
  int dummy = 0;
  TDocBinaryField entries[4]{};
  entries[0].FieldType = 14;
  // A plain integer stands in for the parsed records of types 14 and 17. The expected text has
  // just an empty RFID_DG14 for the first and nothing for the second.
  entries[0].Buffer = reinterpret_cast<uint8_t*>(&dummy);
  entries[1].FieldType = 17;
  entries[1].Buffer = reinterpret_cast<uint8_t*>(&dummy);
  entries[2].FieldType = 23;
  entries[2].Buffer = reinterpret_cast<uint8_t*>(&com);
  entries[3].FieldType = 1;  // no parsed structure: nothing
  TDocBinaryInfo list{4, entries};
  EXPECT_EQ(BufferText(104, &list),
            "<RFID_BINARY_DATA><RFID_DG14/><RFID_EF_COM><LDSVersion>0107</LDSVersion><UnicodeVersion>"
            "</UnicodeVersion></RFID_EF_COM></RFID_BINARY_DATA>");

  // The session result is written by the session writer into its element.
  TRFID_Session_Access session{};
  session.CurrentApplication = -1;
  TDocBinaryField sessionEntry{};
  sessionEntry.FieldType = 701;
  sessionEntry.Buffer = reinterpret_cast<uint8_t*>(&session);
  TDocBinaryInfo sessionList{1, &sessionEntry};
  const std::string text = BufferText(104, &sessionList);
  // Only the beginning is compared and the tag is left open, so attributes and contents of the
  // session element are free to vary.
  EXPECT_EQ(text.rfind("<RFID_BINARY_DATA><RFID_Session_Data", 0), 0u) << text;
}

// The session data is followed, under the root, by the session's summary
// status: BAC passed, PACE failed, nothing else done.
TEST(ContainerText, SessionDataIsFollowedByItsStatus) {
  TRFIDAccessControlInfo controls[2]{};
  controls[0].Type = 1;
  controls[0].Status = 1;
  controls[1].Type = 2;
  // The high bit marks a failure code, which the summary reports as 0. The status 1 of the other
  // control is reported as 1.
  controls[1].Status = 0x80000001u;
  TRFIDAccessControlInfo* items[2] = {&controls[0], &controls[1]};
  // The list stores its pointers as 64-bit slots, so the array of record pointers is passed under
  // that type. The list borrows both the array and the records, which live on the stack here.
  RFIDList list{2, reinterpret_cast<uint64_t*>(items)};
  TRFID_Session_Access session{};
  session.CurrentApplication = -1;
  session.AccessControls = &list;
  TDocBinaryField entries[2]{};
  entries[0].FieldType = 701;
  entries[0].Buffer = reinterpret_cast<uint8_t*>(&session);
  RFIDComData com{};
  entries[1].FieldType = 23;
  entries[1].Buffer = reinterpret_cast<uint8_t*>(&com);
  TDocBinaryInfo parsed{2, entries};
  const std::string text = BufferText(104, &parsed);
  const size_t data = text.find("<RFID_Session_Data>");
  // The closing and opening tags are searched as one string, which proves that nothing stands
  // between the session data and its status. The check further down puts the status before the
  // next entry, so it is not held back to the end of the list.
  const size_t status = text.find("</RFID_Session_Data><RFID_Session_Data_Status>");
  const size_t com_at = text.find("<RFID_EF_COM>");
  ASSERT_NE(data, std::string::npos) << text;
  ASSERT_NE(status, std::string::npos) << text;
  EXPECT_LT(status, com_at);
  // The summary uses 2 for steps that were not done, 1 for passed and 0 for failed. One failed
  // step is enough to make the overall status 0, even though BAC passed.
  EXPECT_NE(text.find("<RFID_Session_Data_Status><PA>2</PA><CA>2</CA><AA>2</AA><TA>2</TA><BAC>1</BAC>"
                      "<PACE>0</PACE><overallStatus>0</overallStatus></RFID_Session_Data_Status>"),
            std::string::npos)
      << text;
  // Only the session entry carries a status.
  TDocBinaryInfo comOnly{1, &entries[1]};
  EXPECT_EQ(BufferText(104, &comOnly).find("RFID_Session_Data_Status"), std::string::npos);
}

// Portraits of every depth a chip image comes in are carried as BMP files
// of their size (scaled to the check-result height when that is set, which
// leaves 16-bit images as they are); the codecs take 8-bit grey and 24-bit
// colour as they are and widen the other depths to 24 bits. A 24-bit image
// keeps its pixel rows byte for byte.
TEST(ContainerText, PortraitsOfEveryDepthBecomeBmpFiles) {
  struct Case {
    uint16_t bits;
    uint16_t bmpBits;
  };
  for (const Case& c : {Case{8, 8}, Case{16, 24}, Case{24, 24}, Case{32, 24}}) {
    const int32_t width = 33, height = 21;
    // Rows are padded to whole groups of 32 bits. The width of 33 makes this matter at 8 and 24
    // bits: 33 * 24 = 792 bits round up to 25 groups, or 100 bytes, where the bare pixels take 99.
    const uint32_t stride = ((width * c.bits + 31) / 32) * 4;
    BITMAPINFO header{};
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = c.bits;
    header.bmiHeader.biSizeImage = stride * height;
    if (c.bits == 8) {
      // An 8-bit image needs a palette, and equal red, green and blue parts in rising order make
      // it a grey one.
      header.bmiHeader.biClrUsed = 256;
      for (int i = 0; i < 256; ++i) header.bmiColors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    std::vector<uint8_t> pixels(header.bmiHeader.biSizeImage);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    TDocGraphicField graphic{};
    graphic.FieldType = 201;
    graphic.image.bmi = &header;
    graphic.image.bits = pixels.data();
    for (uint32_t resultHeight : {0u, 14u}) {
      RFIDSetCheckResultHeight(resultHeight);
      uint8_t* bytes = nullptr;
      uint32_t size = 0;
      // On success the encoder hands over a new array, which the unique_ptr releases. The size
      // must exceed 54 because the file header of 14 bytes and the info header of 40 come before
      // any pixels.
      ASSERT_TRUE(RFIDGraphicField_EncodeBmp(graphic, &bytes, &size)) << c.bits << " " << resultHeight;
      std::unique_ptr<uint8_t[]> bmp(bytes);
      ASSERT_GT(size, 54u);
      EXPECT_EQ(bmp[0], 'B');
      EXPECT_EQ(bmp[1], 'M');
      int32_t w = 0, h = 0;
      uint16_t bits = 0;
      uint32_t offset = 0, fileSize = 0;
      // The header fields are copied out by their fixed offsets: file size at 2, start of the
      // pixels at 10, width at 18, height at 22 and bit depth at 28. Copying avoids reading
      // numbers at odd addresses.
      std::memcpy(&fileSize, &bmp[2], 4);
      std::memcpy(&offset, &bmp[10], 4);
      std::memcpy(&w, &bmp[18], 4);
      std::memcpy(&h, &bmp[22], 4);
      std::memcpy(&bits, &bmp[28], 2);
      const bool scaled = resultHeight != 0 && c.bits != 16;
      const int32_t expectedHeight = scaled ? static_cast<int32_t>(resultHeight) : height;
      // With a limit of 14 the width becomes 33 * 14 / 21 = 22. 16-bit images keep 33 by 21 even
      // when a limit is set.
      const int32_t expectedWidth = scaled ? width * static_cast<int32_t>(resultHeight) / height : width;
      EXPECT_EQ(fileSize, size) << c.bits;
      EXPECT_EQ(w, expectedWidth) << c.bits << " " << resultHeight;
      EXPECT_EQ(h < 0 ? -h : h, expectedHeight) << c.bits << " " << resultHeight;
      EXPECT_EQ(bits, c.bmpBits) << c.bits;
      const uint64_t rowBytes = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
      EXPECT_GE(uint64_t{size}, offset + rowBytes * expectedHeight) << c.bits;
      if (c.bits == 24 && resultHeight == 0) {
        // 21 rows of 100 bytes make 2100, so the file must hold exactly the source bytes after its
        // headers, padding included.
        ASSERT_EQ(size - offset, pixels.size());
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), bmp.get() + offset));
      }
    }
    // The global limit is cleared on every pass, so neither the next depth nor a later test
    // inherits it.
    RFIDSetCheckResultHeight(0);
    EXPECT_EQ(header.bmiHeader.biHeight, height);  // the record is never changed
  }
}
