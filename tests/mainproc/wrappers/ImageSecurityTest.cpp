// The image security module reads the device mark back from images: plain
// bitmaps, and bitmaps that went through PNG and JPEG.
#include "mainproc/wrappers/ImageSecurity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/images/dib.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingTypes.h"
#include "mainproc/DeviceMarkStamp.h"

namespace {

using imageSecurity::CImageSecurity;

using marktest::StampMark;

// Builds page images in memory, stamps device marks into their pixels and checks what the module
// reads back. A Page holds the bitmap and a container that borrows it: container.buffer points at
// raw, and raw.bits at the pixels of dib. A mark stamped after construction is therefore seen by
// the module, while a copied Page would still point into its source. Ask passes the containers to
// process, and FirstRecord takes the single record out of the answer.
struct Page {
  TDib dib;
  TRawImageContainer raw{};
  TResultContainer container{};

  Page(int32_t w, int32_t h, int32_t bits, uint8_t background = 200, uint32_t page = 0) {
    dib.Create(w, h, bits);
    std::memset(dib.bits, background, dib.Header().biSizeImage);
    raw.bmi = dib.header;
    raw.bits = dib.bits;
    container.result_type = 1;
    container.light = 6;
    container.page_idx = page;
    container.buf_length = sizeof(TRawImageContainer);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
};

struct Answer {
  int code = -1;
  TResultContainerList* list = nullptr;
  char* text = nullptr;
};

// The containers are copied, but only shallowly: the Page objects behind them must live until the
// call returns. The input list itself lives no longer than this function.
Answer Ask(CImageSecurity& module, std::vector<TResultContainer> containers) {
  Answer a;
  TResultContainerList input{static_cast<uint32_t>(containers.size()), containers.data()};
  a.code = module.process(imageSecurity::kCommandGetDeviceTypes, &input, nullptr, &a.list, &a.text);
  return a;
}

// Null stands for a missing list as well as for a list without exactly one record, so a null here
// does not tell the two apart.
const TDeviceTypeInfo* FirstRecord(const Answer& a) {
  if (!a.list || a.list->Count != 1) return nullptr;
  return reinterpret_cast<const TDeviceTypeInfo*>(a.list->List[0].buffer);
}

TEST(ImageSecurityTest, ReadsTheMarkOfColourAndGreyImages) {
  for (int32_t bits : {24, 8}) {
    SCOPED_TRACE(bits);
    Page page(640, 1000, bits, 180, 3);
    marktest::Stamp(page.dib, 0x10000005u, 0x00C0FFEEu);
    CImageSecurity module;
    const Answer a = Ask(module, {page.container});
    EXPECT_EQ(a.code, 0);
    const TDeviceTypeInfo* r = FirstRecord(a);
    ASSERT_NE(r, nullptr);
    const TDeviceTypeInfo record = *r;
    EXPECT_EQ(record.devType, 0x10000005u);
    EXPECT_EQ(record.devId, 0x00C0FFEEu);
    EXPECT_EQ(a.list->List[0].result_type, 82u);
    EXPECT_EQ(a.list->List[0].page_idx, 3u);
    EXPECT_EQ(a.list->List[0].buf_length, 72u);
    ASSERT_NE(a.text, nullptr);
    // The text gives the type in decimal: 0x10000005 is 268435456 + 5.
    EXPECT_STREQ(a.text, "{\"deviceType\": 268435461}");
  }
}

TEST(ImageSecurityTest, OptionBitsOfTheDeviceType) {
  struct Case {
    uint32_t v0;
    uint32_t type;
    uint8_t smartUv;
    uint8_t calibration;
  };
  // Bit 0x80000000 is taken off the type and reported as uvBackgroundCompensated. Bit 0x20000000
  // depends on the rest: 0x30000005 gives type 0x10000005 with colorCalibrated 1, while 0x20000001
  // and 0x3000000A keep the bit as part of the type. The last value gives type 0, yet still a
  // record with its serial number.
  const Case cases[] = {
      {0x80000000u | 0x10000005u, 0x10000005u, 1, 0},
      {0x20000000u | 0x10000005u, 0x10000005u, 0, 1},
      {0x20000001u, 0x20000001u, 0, 0},
      {0x80000000u | 0x3000000Au, 0x3000000Au, 1, 0},
      {0x0C000123u, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v0);
    Page page(300, 600, 24);
    StampMark(page.dib, c.v0, 77);
    CImageSecurity module;
    const Answer a = Ask(module, {page.container});
    const TDeviceTypeInfo* r = FirstRecord(a);
    ASSERT_NE(r, nullptr);
    const TDeviceTypeInfo record = *r;
    EXPECT_EQ(record.devType, c.type);
    EXPECT_EQ(record.uvBackgroundCompensated, c.smartUv);
    EXPECT_EQ(record.colorCalibrated, c.calibration);
    EXPECT_EQ(record.devId, 77u);
  }
}

TEST(ImageSecurityTest, ImagesWithoutAReadableMark) {
  CImageSecurity module;
  {
    // 20 + 192 rows are needed for a bit period of 3.
    Page page(200, 20 + 191, 24);
    // The page has 211 rows, one short of the 212 needed, so a valid mark is stamped but cannot be
    // read.
    StampMark(page.dib, 0x10000005u, 9);
    EXPECT_EQ(FirstRecord(Ask(module, {page.container})), nullptr);
  }
  {
    // A plain image, and one whose serial number is 0.
    Page plain(400, 800, 24);
    EXPECT_EQ(Ask(module, {plain.container}).list->Count, 0u);
    Page zero(400, 800, 24);
    // The type is a valid one, so it is the zero serial number alone that makes this count as no
    // mark.
    StampMark(zero.dib, 0x10000005u, 0);
    EXPECT_EQ(Ask(module, {zero.container}).list->Count, 0u);
  }
  {
    // A mark of another device type in column 2 is not taken ...
    Page page(400, 800, 24);
    StampMark(page.dib, 0x10000005u, 5, 2, false);
    EXPECT_EQ(Ask(module, {page.container}).list->Count, 0u);
    // ... one of the 0x0C series is.
    Page series(400, 800, 24);
    // Column, serial number and page size are the same as in the case before, so the device type
    // alone decides.
    StampMark(series.dib, 0x0C000001u, 5, 2, false);
    EXPECT_EQ(Ask(module, {series.container}).list->Count, 1u);
  }
  {
    // Column 0 whose mirrored copy disagrees ends the column pass: the
    // series mark of column 3 is not looked at.
    Page page(400, 800, 24);
    StampMark(page.dib, 0x10000005u, 5, 0, false);
    StampMark(page.dib, 0x0C000001u, 5, 3, false);
    EXPECT_EQ(Ask(module, {page.container}).list->Count, 0u);
  }
}

TEST(ImageSecurityTest, ListsOfImages) {
  CImageSecurity module;
  Page a(300, 700, 24, 200, 0), b(300, 700, 24, 200, 1), c(300, 700, 24, 200, 2);
  marktest::Stamp(a.dib, 0x10000005u, 41);
  StampMark(b.dib, 0x10000005u, 41);
  StampMark(c.dib, 0x10000005u, 42);
  // Images that agree share one record; there is not one for each image.
  EXPECT_EQ(Ask(module, {a.container, b.container}).list->Count, 1u);
  // Different serial numbers: no answer, though the text names the last type.
  const Answer mixed = Ask(module, {a.container, c.container});
  EXPECT_EQ(mixed.list->Count, 0u);
  ASSERT_NE(mixed.text, nullptr);
  // One image without a mark: no answer.
  Page plain(300, 700, 24, 200, 3);
  EXPECT_EQ(Ask(module, {a.container, plain.container}).list->Count, 0u);
  // No image containers at all: an empty list and no text.
  TResultContainer other{};
  other.result_type = 3;
  // The list is there even when nothing was looked at, so Count can be read after code 0; the text
  // has to be checked for null.
  const Answer none = Ask(module, {other});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.list->Count, 0u);
  EXPECT_EQ(none.text, nullptr);
}

TEST(ImageSecurityTest, CommandsAndArguments) {
  CImageSecurity module;
  for (int command : {205, 206, 13800}) EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(13802, nullptr, nullptr, nullptr, nullptr), 1);
  TResultContainerList empty{0, nullptr};
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(13801, nullptr, nullptr, &out, nullptr), 2);
  EXPECT_EQ(module.process(13801, &empty, nullptr, nullptr, nullptr), 2);
  TResultContainerList preset{};
  // A result pointer that already holds a list is refused with 2, so a caller has to clear it
  // before asking again with the same variable.
  out = &preset;
  EXPECT_EQ(module.process(13801, &empty, nullptr, &out, nullptr), 2);
}

// The marked image saved through the imaging library as PNG and as JPEG and
// decoded again keeps a readable mark.
TEST(ImageSecurityTest, MarkSurvivesPngAndJpeg) {
  // PNG keeps the pixels exactly, but JPEG changes them, so the second pass needs a reader that
  // tolerates altered values.
  for (int32_t format : {imaging::kFormatPng, imaging::kFormatJpeg}) {
    SCOPED_TRACE(format);
    Page page(827, 1169, 24, 230);
    marktest::Stamp(page.dib, 0x10000005u | 0x80000000u, 0x1234u);
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    imaging::ImageSaveRequest save{format, 90, &page.container, nullptr, &encoded, &length};
    imaging::ImagingParamBlock block{&save, nullptr};
    ASSERT_EQ(imaging::ExecuteCommand(imaging::kCommandEncode, &block), 0);
    ASSERT_NE(encoded, nullptr);
    // The bytes are copied before the next command runs, so the decoder's input does not depend on
    // the buffer behind encoded.
    const std::vector<uint8_t> bytes(encoded, encoded + length);
    imaging::ImageDecodeRequest decode{bytes.data(), bytes.size(), 6};
    TResultContainer* decoded = nullptr;
    imaging::ImagingParamBlock decodeBlock{&decode, &decoded};
    ASSERT_EQ(imaging::ExecuteCommand(imaging::kCommandDecode, &decodeBlock), 0);
    ASSERT_NE(decoded, nullptr);
    CImageSecurity module;
    const Answer a = Ask(module, {*decoded});
    const TDeviceTypeInfo* r = FirstRecord(a);
    ASSERT_NE(r, nullptr);
    const TDeviceTypeInfo record = *r;
    EXPECT_EQ(record.devType, 0x10000005u);
    EXPECT_EQ(record.uvBackgroundCompensated, 1);
    EXPECT_EQ(record.devId, 0x1234u);
    // The release comes last because a and the decoded container are used up to here; it runs once
    // for each format, before the next encode.
    imaging::ImagingParamBlock release{nullptr, nullptr};
    imaging::ExecuteCommand(imaging::kCommandRelease, &release);
  }
}

TEST(ImageSecurityTest, StripDecodingEdges) {
  // Too short a strip, or no strip at all.
  uint8_t payload[8] = {};
  std::vector<uint8_t> flat(500, 0);
  EXPECT_FALSE(imageSecurity::DecodeMarkStrip(flat.data(), flat.size(), payload, 8));
  EXPECT_FALSE(imageSecurity::DecodeMarkStrip(flat.data(), 0, payload, 8));
  EXPECT_EQ(imageSecurity::SumBytes(flat.data(), 0), 0u);
  // Fewer than five edges cannot give a period.
  double t = 0;
  // These edges lie exactly 7 apart and the guess is 7.0, so only their number, four, can be the
  // reason for the refusal.
  EXPECT_FALSE(imageSecurity::EstimateMarkPeriod({3, 10, 17, 24}, 7.0, t));
  // The gaps are 7, 14, 14, 7 and 14, that is 1, 2, 2, 1 and 2 periods: 56 over 8 gives 7.0.
  // Handing back the guess of 7.3 unchanged would miss the tolerance of 0.2.
  EXPECT_TRUE(imageSecurity::EstimateMarkPeriod({6, 13, 27, 41, 48, 62}, 7.3, t));
  EXPECT_NEAR(t, 7.0, 0.2);
}

}  // namespace
