// Host images: the document sizes of ISO/IEC 7810 and ISO 216, the switch
// that turns resizing off, the resolution rule and the conversion of one
// image into a scanned-image record.
#include "mainproc/HostImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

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
  // The smaller of the two values is tested; the horizontal one is given.
  Image mixed(1000, 700, 8);
  mixed.dib.SetResolution(kPpm300, 9000);
  EXPECT_EQ(lumtar::HostImageResolution(&mixed.raw, true, 0), kPpm300);
  Image taller(1000, 700, 8);
  taller.dib.SetResolution(9000, kPpm300);
  EXPECT_EQ(lumtar::HostImageResolution(&taller.raw, true, 0), 9000);
  mixed.dib.SetResolution(kPpm300, 7000);  // below the least believed
  EXPECT_EQ(lumtar::HostImageResolution(&mixed.raw, true, 0), 0);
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

TEST(HostImagesTest, ColourPagesAndTheirGreyAreThoseOfTheCopyTurnedAndBordered) {
  // Colour pages, page and landscape, turned when asked, with and
  // without the border, with rows stored bottom-up and top-down: the
  // record's bitmap and its 8-bit companion (bits, header, palette) are
  // those of the page copied, turned, bordered and made grey one step after
  // another.
  std::string why;
  cv::RNG rng(79);
  for (const auto& size :
       std::vector<std::pair<int32_t, int32_t>>{{301, 403}, {64, 96}, {5, 333}, {403, 301}, {333, 5}, {77, 77}})
    for (bool turn : {true, false})
      for (bool border : {false, true})
        for (bool topDown : {false, true}) {
          Image page(size.first, size.second, 24);
          cv::Mat pixels(size.second, size.first, CV_8UC3, page.dib.bits, static_cast<size_t>(page.dib.stride));
          rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
          BITMAPINFO hostHeader = *page.dib.header;
          if (topDown) hostHeader.bmiHeader.biHeight = -hostHeader.bmiHeader.biHeight;
          page.raw.bmi = &hostHeader;
          lumtar::HostImageConversion how;
          how.turnPortrait = turn;
          how.border = border;
          auto r = lumtar::ConvertHostImage(page.container, kPpm300, how, why);
          ASSERT_NE(r, nullptr) << why;
          TDib expected, expectedGrey;
          ASSERT_EQ(expected.Assign(&page.dib), S_OK);
          if (turn && size.first < size.second) ASSERT_TRUE(RotateDib(&expected, 900));
          if (border)
            ASSERT_TRUE(SetDibCanvasSize(&expected, expected.Width() + 2 * static_cast<int32_t>(0.1 * expected.Width()),
                                         expected.Height() + 2 * static_cast<int32_t>(0.1 * expected.Height()), true));
          ASSERT_EQ(expectedGrey.Create(expected.Width(), expected.Height(), 8), S_OK);
          ASSERT_TRUE(ConvertDibToGray(expected.header, expected.bits, expectedGrey.header, expectedGrey.bits));
          expectedGrey.SetResolution(expected.Header().biXPelsPerMeter, expected.Header().biYPelsPerMeter);
          const auto what = [&] {
            return testing::Message() << size.first << "x" << size.second << " turn " << turn << " border " << border
                                      << " top-down " << topDown;
          };
          EXPECT_EQ(0, std::memcmp(&r->image.Header(), &expected.Header(), sizeof(BITMAPINFOHEADER))) << what();
          EXPECT_EQ(0, std::memcmp(r->image.bits, expected.bits, expected.Header().biSizeImage)) << what();
          ASSERT_EQ(r->image8.BitCount(), 8) << what();
          EXPECT_EQ(0, std::memcmp(r->image8.header, expectedGrey.header, DibHeaderBytesForDepth(8))) << what();
          EXPECT_EQ(0, std::memcmp(r->image8.bits, expectedGrey.bits, expectedGrey.Header().biSizeImage)) << what();
        }
}

}  // namespace
