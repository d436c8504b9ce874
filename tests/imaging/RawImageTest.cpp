/*
 * Checks the raw bitmap helpers by building small images and comparing headers, palettes and pixel
 * bytes with values worked out by hand. The normalising tests wrap an image in a result container,
 * run the conversion, then fetch the image from the container again, because the conversion may
 * put a new record there and release the old one. The light value stored with the image helps
 * decide the result: the same bilevel picture becomes 8-bit grey under one light and 24-bit under
 * another.
 */
#include "imaging/RawImage.h"

#include <cstring>

#include "ImagingTestSupport.h"

namespace imaging {
namespace {

using test::ImagingTest;
using test::MakePattern;
using test::RawOf;

// Value-initialises the container first, so fields that neither the attach call nor the light
// assignment sets stay zero.
TResultContainer Container(TRawImageContainer* image, uint32_t light) {
  TResultContainer c{};
  AttachRawImage(&c, image);
  c.light = light;
  return c;
}

// A 1-bit black-and-white 10x2 image: alternating columns.
TRawImageContainer* MakeBilevel() {
  // Ten 1-bit pixels need two bytes, but rows are padded to four, so the second row starts at byte
  // 4.
  TRawImageContainer* image = CreateRawImage(1, 10, 2, DibStride(10, 1) * 2, 0, 0);
  image->bmi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  image->bmi->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  // 0xAA is 10101010, so columns 0 to 7 alternate white and black. The top bits of 0x80 continue
  // this with column 8 white and column 9 black. Both rows are equal, so row order does not
  // matter.
  image->bits[0] = image->bits[4] = 0xAA;
  image->bits[1] = image->bits[5] = 0x80;
  return image;
}

TEST_F(ImagingTest, CreateRawImageWritesHeaderAndGreyPaletteForEveryDepth) {
  TRawImageContainer* image = CreateRawImage(24, 5, 3, DibStride(5, 24) * 3, 11811, 2834);
  ASSERT_NE(image, nullptr);
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biSizeImage, 48u);  // 5-pixel 24-bit rows take 16 bytes
  EXPECT_EQ(h.biXPelsPerMeter, 11811);
  EXPECT_EQ(h.biYPelsPerMeter, 2834);
  // The grey ramp is written even though a 24-bit image does not look its pixels up in it.
  EXPECT_EQ(image->bmi->bmiColors[200].rgbRed, 200);
  EXPECT_EQ(image->bmi->bmiColors[200].rgbBlue, 200);
  EXPECT_TRUE(IsAllocationRegistered(image));
  EXPECT_TRUE(IsAllocationRegistered(image->bmi));
  EXPECT_TRUE(IsAllocationRegistered(image->bits));
}

TEST_F(ImagingTest, ResolutionConversionsTruncate) {
  // 72 dpi is 2834.6 pixels per metre and 96 dpi is 3779.5, so rounding would give 2835 and 3780
  // instead.
  EXPECT_EQ(DpiToPixelsPerMetre(300), 11811);
  EXPECT_EQ(DpiToPixelsPerMetre(72), 2834);
  EXPECT_EQ(DpiToPixelsPerMetre(96), 3779);
  // 11811 times 0.0254 is 299.9994, so truncating both ways loses one dpi on a round trip from
  // 300.
  EXPECT_EQ(PixelsPerMetreToDpi(11811), 299);
  EXPECT_EQ(PixelsPerMetreToDpi(2834), 71);
}

TEST_F(ImagingTest, ConvertToGray8OfA555RedPixel) {
  TRawImageContainer* image = CreateRawImage(16, 1, 1, 4, 0, 0);
  const uint32_t masks[2] = {0x7C00, 0x3E0};
  std::memcpy(image->bmi->bmiColors, masks, sizeof(masks));
  image->bits[0] = 0x00;
  // The two bytes form the little-endian word 0x7C00, which is red 31 with green and blue 0.
  image->bits[1] = 0x7C;
  TRawImageContainer* grey = CreateRawImage(8, 1, 1, 4, 0, 0);
  ASSERT_TRUE(ConvertToGray8(image->bmi, image->bits, grey->bmi, grey->bits));
  // Red 31 is shifted up to 248, not stretched to 255. The weighted sum 74152 plus 500 for
  // rounding, divided by 1000, gives 74.
  EXPECT_EQ(grey->bits[0], (248 * 299 + 500) / 1000);
  EXPECT_FALSE(ConvertToGray8(nullptr, image->bits, grey->bmi, grey->bits));
}

TEST_F(ImagingTest, NormalizeKeepsGreyAnd24BitImages) {
  TResultContainer grey = Container(MakePattern(8, 4, 4), 6);
  TRawImageContainer* before = RawOf(grey);
  EXPECT_EQ(NormalizeContainerImage(&grey), 0);
  // An equal pointer shows that the image was left in place, not replaced by an identical copy.
  EXPECT_EQ(RawOf(grey), before);
  TResultContainer colour = Container(MakePattern(24, 4, 4), 0x18);
  before = RawOf(colour);
  EXPECT_EQ(NormalizeContainerImage(&colour), 0);
  EXPECT_EQ(RawOf(colour), before);
}

TEST_F(ImagingTest, NormalizeMakesColourPaletteImages24Bit) {
  TRawImageContainer* image = MakePattern(8, 3, 2);
  // RGBQUAD lists blue, green, red, the same order as the bytes of a 24-bit pixel, so 10, 20, 30
  // must come out unchanged.
  image->bmi->bmiColors[7] = RGBQUAD{10, 20, 30, 0};
  image->bits[0] = 7;
  TResultContainer c = Container(image, 0x8);
  EXPECT_EQ(NormalizeContainerImage(&c), 0);
  const uint8_t* p = test::PixelAt(RawOf(c), 0, 0);
  EXPECT_EQ(RawOf(c)->bmi->bmiHeader.biBitCount, 24);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  EXPECT_FALSE(IsAllocationRegistered(image));  // the old record was released
}

TEST_F(ImagingTest, NormalizeBilevelByLight) {
  TResultContainer ir = Container(MakeBilevel(), 0x8);
  EXPECT_EQ(NormalizeContainerImage(&ir), 0);
  ASSERT_EQ(RawOf(ir)->bmi->bmiHeader.biBitCount, 8);
  EXPECT_EQ(test::PixelAt(RawOf(ir), 0, 0)[0], 255);
  EXPECT_EQ(test::PixelAt(RawOf(ir), 1, 0)[0], 0);
  EXPECT_EQ(test::PixelAt(RawOf(ir), 8, 1)[0], 255);

  TResultContainer white = Container(MakeBilevel(), 6);
  EXPECT_EQ(NormalizeContainerImage(&white), 0);
  EXPECT_EQ(RawOf(white)->bmi->bmiHeader.biBitCount, 24);
}

TEST_F(ImagingTest, Normalize32BitDropsTheFourthByte) {
  TRawImageContainer* image = MakePattern(32, 3, 3);
  // Copied before normalising, because the source record may be gone afterwards.
  const uint8_t b = test::PixelAt(image, 2, 1)[0], g = test::PixelAt(image, 2, 1)[1], r = test::PixelAt(image, 2, 1)[2];
  TResultContainer c = Container(image, 6);
  EXPECT_EQ(NormalizeContainerImage(&c), 0);
  ASSERT_EQ(RawOf(c)->bmi->bmiHeader.biBitCount, 24);
  const uint8_t* p = test::PixelAt(RawOf(c), 2, 1);
  EXPECT_EQ(p[0], b);
  EXPECT_EQ(p[1], g);
  EXPECT_EQ(p[2], r);
}

TEST_F(ImagingTest, NormalizeRefusesFileImages) {
  uint8_t bytes[4] = {};
  TResultContainer c{};
  c.result_type = kResultFileImage;
  c.buffer = bytes;
  c.buf_length = 4;
  EXPECT_EQ(NormalizeContainerImage(&c), 5);
  EXPECT_EQ(+c.buffer, bytes);
  // The two converters answer 1 for an unsuitable or null container, where normalising a file
  // image answers 5.
  EXPECT_EQ(ConvertContainerToGray8(&c), 1);
  EXPECT_EQ(ConvertContainerTo24Bit(nullptr), 1);
}

TEST_F(ImagingTest, SwapRedBlueExchangesFirstAndThirdBytes) {
  TRawImageContainer* image = MakePattern(24, 2, 2);
  const uint8_t before0 = image->bits[0], before2 = image->bits[2];
  SwapRedBlue(image->bits, 2, 2, 24);
  EXPECT_EQ(image->bits[0], before2);
  EXPECT_EQ(image->bits[2], before0);
  SwapRedBlue(image->bits, 2, 2, 16);  // other depths untouched
  EXPECT_EQ(image->bits[0], before2);
}

}  // namespace
}  // namespace imaging
