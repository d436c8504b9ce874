// Host images: the document sizes of ISO/IEC 7810 and ISO 216, the switch
// that turns resizing off, the resolution rule and the conversion of one
// image into a scanned-image record.
#include "mainproc/HostImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/images/dib.h"

namespace {

constexpr int32_t kPpm300 = 11811;  // 300 dots per inch

struct Image {
  TDib dib;
  TRawImageContainer raw{};
  TResultContainer container{};
  Image(int32_t w, int32_t h, int32_t bits, int32_t ppm = kPpm300, uint32_t light = 6) {
    dib.Create(w, h, bits);
    std::memset(dib.bits, 90, dib.Header().biSizeImage);
    dib.SetResolution(ppm, ppm);
    raw = TRawImageContainer{dib.header, dib.bits};
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof(raw);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
};

int32_t Pixels(double mm) { return static_cast<int32_t>(std::lround(mm * kPpm300 / 1000.0)); }

TEST(HostImagesTest, StandardDocumentSizes) {
  struct Case {
    double w, h;
    bool standard;
  };
  const Case cases[] = {
      {85.60, 53.98, true},   {53.98, 85.60, true},   // ID-1, both ways
      {85.60 * 1.045, 53.98, true}, {85.60 * 1.06, 53.98, false},
      {105, 74, true},        {125, 88, true},        {88, 125, true},
      {125, 176, true},       {297, 210, true},       {210, 297, true},
      {297 * 0.94, 210, false}, {100, 100, false},    {60, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Image image(Pixels(c.w), Pixels(c.h), 8);
    EXPECT_EQ(lumtar::IsStandardDocumentSize(&image.raw), c.standard);
  }
  // Without resolution, pixels or header nothing can be said against it.
  Image unknown(1000, 1000, 8, 0);
  EXPECT_TRUE(lumtar::IsStandardDocumentSize(&unknown.raw));
  TRawImageContainer empty{nullptr, nullptr};
  EXPECT_TRUE(lumtar::IsStandardDocumentSize(&empty));
  EXPECT_TRUE(lumtar::IsStandardDocumentSize(nullptr));
}

TEST(HostImagesTest, ResizeSwitchOfTheRequest) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"not json", false},
      {R"({"processParam":{"disableResizeByResolution":true}})", true},
      {R"({"processParam":{"disableResizeByResolution":false}})", false},
      {R"({"processParam":{"disableResizeByResolution":1}})", false},
      {R"({"disableResizeByResolution":true})", false},
  };
  for (const auto& [text, disabled] : cases) EXPECT_EQ(lumtar::IsResizeByResolutionDisabled(text), disabled) << text;
}

TEST(HostImagesTest, ResolutionRule) {
  Image id1(Pixels(85.6), Pixels(53.98), 24);
  EXPECT_EQ(lumtar::HostImageResolution(&id1.raw, false, 0x10), kPpm300);
  // The same pixels declared at 150 dots per inch: too coarse to be believed.
  Image coarse(Pixels(85.6), Pixels(53.98), 24, kPpm300 / 2);
  EXPECT_EQ(lumtar::HostImageResolution(&coarse.raw, false, 0x10), 0);
  EXPECT_EQ(lumtar::HostImageResolution(&coarse.raw, true, 0x10), 0);
  // A 400 x 400 mm sheet is no document: unknown under location unless trusted.
  Image sheet(Pixels(400), Pixels(400), 8);
  EXPECT_EQ(lumtar::HostImageResolution(&sheet.raw, false, 0x10), 0);
  EXPECT_EQ(lumtar::HostImageResolution(&sheet.raw, false, 0x40), kPpm300);
  EXPECT_EQ(lumtar::HostImageResolution(&sheet.raw, true, 0x10), kPpm300);
  // The smaller of the two values counts.
  Image mixed(1000, 700, 8);
  mixed.dib.SetResolution(kPpm300, 9000);
  EXPECT_EQ(lumtar::HostImageResolution(&mixed.raw, true, 0), 9000);
}

TEST(HostImagesTest, LargeImagesAreScaledDownUnlessSwitchedOff) {
  Image big(6000, 4000, 8);
  std::string why;
  lumtar::HostImageConversion how;
  how.turnPortrait = false;
  auto record = lumtar::ConvertHostImage(big.container, kPpm300, how, why);
  ASSERT_NE(record, nullptr) << why;
  const double f = std::sqrt(15728640.0 / (6000.0 * 4000.0));
  EXPECT_NEAR(f, 0.81, 0.005);
  EXPECT_NEAR(record->image.Width(), 6000 * f, 2);
  EXPECT_NEAR(record->image.Height(), 4000 * f, 2);
  EXPECT_LE(static_cast<int64_t>(record->image.Width()) * record->image.Height(), lumtar::kMaxHostImagePixels);
  // The resolution follows the scale.
  EXPECT_NEAR(record->image.Header().biXPelsPerMeter, kPpm300 * f, 20);

  how.resizeDisabled = true;
  record = lumtar::ConvertHostImage(big.container, kPpm300, how, why);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->image.Width(), 6000);
  // Lights marked to keep their size are not scaled either.
  how.resizeDisabled = false;
  big.container.light = 6 | lumtar::kKeepSizeLight;
  record = lumtar::ConvertHostImage(big.container, kPpm300, how, why);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->image.Width(), 6000);
}

TEST(HostImagesTest, DepthsTurnsAndBorders) {
  std::string why;
  lumtar::HostImageConversion how;
  {
    // 32 bits become 24; the record keeps the light and the host's page.
    Image colour(400, 300, 32);
    colour.container.page_idx = 4;
    auto r = lumtar::ConvertHostImage(colour.container, kPpm300, how, why);
    ASSERT_NE(r, nullptr) << why;
    EXPECT_EQ(r->image.BitCount(), 24);
    EXPECT_EQ(r->listIndex, 4);
    EXPECT_EQ(r->light, 6u);
    EXPECT_EQ(r->image.Header().biXPelsPerMeter, kPpm300);
    EXPECT_EQ(r->image8.BitCount(), 8);
  }
  {
    // An infrared image is kept as grey.
    Image infrared(400, 300, 24, kPpm300, 24);
    auto r = lumtar::ConvertHostImage(infrared.container, kPpm300, how, why);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->image.BitCount(), 8);
  }
  {
    // Portrait pages are turned when asked; the border widens by 10 % a side.
    Image portrait(300, 400, 8);
    how.turnPortrait = true;
    auto r = lumtar::ConvertHostImage(portrait.container, kPpm300, how, why);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->image.Width(), 400);
    EXPECT_EQ(r->image.Height(), 300);
    how.turnPortrait = false;
    how.border = true;
    r = lumtar::ConvertHostImage(portrait.container, kPpm300, how, why);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->image.Width(), 300 + 2 * 30);
    EXPECT_EQ(r->image.Height(), 400 + 2 * 40);
  }
  {
    TResultContainer nothing{};
    nothing.result_type = 1;
    EXPECT_EQ(lumtar::ConvertHostImage(nothing, 0, how, why), nullptr);
  }
}

// A colour page: the record's image is the host's rows (turned, bordered or
// made grey as asked) and its grey companion the grey conversion of that
// image, for pages with and without row padding, of a few rows or many;
// compared with the same steps made by hand on the host's bitmap.
TEST(HostImagesTest, ColourPagesKeepTheHostsRowsAndTheirGrey) {
  struct Case {
    int32_t w, h;
    bool turn, border;
    uint32_t light;
  };
  const Case cases[] = {{403, 37, true, false, 6},  {400, 300, true, false, 6}, {1201, 799, false, false, 6},
                        {1, 1, true, false, 6},     {300, 400, false, false, 6}, {410, 301, true, true, 6},
                        {300, 400, true, false, 6}, {37, 403, true, false, 6},  {611, 1203, true, false, 6},
                        {1, 2, true, false, 6},     {300, 401, true, true, 6},  {403, 37, true, false, 24},
                        {37, 403, true, false, 24}};
  uint32_t seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.turn ? " turn" : "") +
                 (c.border ? " border" : "") + " light " + std::to_string(c.light));
    Image host(c.w, c.h, 24, kPpm300, c.light);
    for (uint32_t i = 0; i < host.dib.Header().biSizeImage; ++i)
      host.dib.bits[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    lumtar::HostImageConversion how;
    how.turnPortrait = c.turn;
    how.border = c.border;
    std::string why;
    auto r = lumtar::ConvertHostImage(host.container, 9000, how, why);
    ASSERT_NE(r, nullptr) << why;
    // What the record is made of, step by step.
    TDib page;
    ASSERT_EQ(page.Assign(&host.dib), S_OK);
    page.SetResolution(9000, 9000);
    if (c.light == 24) {
      TDib grey;
      grey.Create(page.Width(), page.Height(), 8);
      ConvertDibToGray(page.header, page.bits, grey.header, grey.bits);
      grey.SetResolution(9000, 9000);
      page.Assign(&grey);
    }
    if (c.turn && page.Width() < page.Height()) {
      ASSERT_TRUE(RotateDib(&page, 900));
    }
    if (c.border) {
      const int32_t w = page.Width(), h = page.Height();
      SetDibCanvasSize(&page, w + 2 * static_cast<int32_t>(0.1 * w), h + 2 * static_cast<int32_t>(0.1 * h), true);
    }
    ASSERT_EQ(r->image.Width(), page.Width());
    ASSERT_EQ(r->image.Height(), page.Height());
    ASSERT_EQ(r->image.BitCount(), page.BitCount());
    EXPECT_EQ(0, std::memcmp(r->image.bits, page.bits, page.Header().biSizeImage));
    EXPECT_EQ(r->image.Header().biXPelsPerMeter, 9000);
    TDib grey;
    ASSERT_EQ(grey.Create(page.Width(), page.Height(), 8), S_OK);
    if (page.BitCount() == 8)
      grey.Assign(&page);
    else
      ASSERT_TRUE(ConvertDibToGray(page.header, page.bits, grey.header, grey.bits));
    grey.SetResolution(page.Header().biXPelsPerMeter, page.Header().biYPelsPerMeter);
    ASSERT_EQ(r->image8.BitCount(), 8);
    EXPECT_EQ(0, std::memcmp(r->image8.header, grey.header, sizeof(BITMAPINFO)));
    EXPECT_EQ(0, std::memcmp(r->image8.bits, grey.bits, grey.Header().biSizeImage));
  }
}

}  // namespace
