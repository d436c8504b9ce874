// Bitmaps as raw-image records: stride rules, the header filled from the
// bitmap, the grey ramp of 8-bit images, copied and referenced pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "common/images/dib.h"
#include "quorzel/bitmap_records.h"
#include "quorzel/record_memory.h"

namespace quorzel {
namespace {

struct StrideCase {
  int32_t width, height, bits, stride;
};

TEST(BitmapRecords, StrideFromTheRowsOrComputedForOneRow) {
  const StrideCase cases[] = {
      {5, 3, 8, 8}, {5, 1, 8, 8}, {3, 1, 24, 12}, {3, 2, 32, 12}, {33, 1, 1, 8}, {7, 1, 4, 0},
  };
  for (const auto& c : cases) {
    TDib dib;
    ASSERT_EQ(dib.Create(c.width, c.height, c.bits), S_OK);
    int32_t stride = -1;
    uint8_t* bits = BitmapBitsAndStride(&dib, stride);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
    EXPECT_EQ(stride, c.stride);
    EXPECT_EQ(bits, dib.bits);
  }
  TDib empty;
  int32_t stride = -1;
  EXPECT_EQ(BitmapBitsAndStride(&empty, stride), nullptr);
  EXPECT_EQ(stride, 0);
  EXPECT_EQ(BitmapBitsAndStride(nullptr, stride), nullptr);
}

TEST(BitmapRecords, HeaderFromTheBitmapAndUntouchedForAnEmptyOne) {
  TDib dib;
  ASSERT_EQ(dib.Create(5, 3, 24), S_OK);
  BITMAPINFOHEADER header{};
  FillBitmapInfoHeader(&dib, header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 5);
  EXPECT_EQ(header.biHeight, 3);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biSizeImage, 16u * 3u);
  EXPECT_EQ(header.biXPelsPerMeter, 0);
  EXPECT_EQ(header.biClrUsed, 0u);

  BITMAPINFOHEADER kept{};
  kept.biWidth = 77;
  TDib empty;
  FillBitmapInfoHeader(&empty, kept);
  FillBitmapInfoHeader(nullptr, kept);
  EXPECT_EQ(kept.biWidth, 77);
}

TEST(BitmapRecords, CopiedImageOwnsItsRowsAndCarriesTheGreyRamp) {
  TDib dib;
  ASSERT_EQ(dib.Create(5, 3, 8), S_OK);
  for (int i = 0; i < 24; ++i) dib.bits[i] = static_cast<uint8_t>(10 + i);
  TRawImageContainer image{};
  ASSERT_TRUE(BitmapToRawImage(&dib, &image));
  ASSERT_NE(image.bmi, nullptr);
  ASSERT_NE(image.bits, nullptr);
  EXPECT_NE(image.bits, dib.bits);
  EXPECT_EQ(std::memcmp(image.bits, dib.bits, 24), 0);
  EXPECT_EQ(image.bmi->bmiHeader.biClrUsed, 256u);
  EXPECT_EQ(image.bmi->bmiHeader.biClrImportant, 256u);
  const auto* palette = reinterpret_cast<const uint8_t*>(image.bmi) + 40;
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(palette[4 * i], i);
    EXPECT_EQ(palette[4 * i + 1], i);
    EXPECT_EQ(palette[4 * i + 2], i);
    EXPECT_EQ(palette[4 * i + 3], 0);
  }
  dib.bits[0] = 0;  // the copy does not follow the bitmap
  EXPECT_EQ(image.bits[0], 10);
  EXPECT_EQ(FreeRawImage(&image), 1);
}

TEST(BitmapRecords, ReferencedImagePointsIntoTheBitmap) {
  TDib dib;
  ASSERT_EQ(dib.Create(3, 2, 24), S_OK);
  TRawImageContainer image{};
  ASSERT_TRUE(BitmapToRawImageRef(&dib, &image));
  EXPECT_EQ(image.bits, dib.bits);
  EXPECT_EQ(image.bmi->bmiHeader.biClrUsed, 0u);  // no palette for 24 bits
  EXPECT_EQ(image.bmi->bmiHeader.biSizeImage, 2u * 12u);
  image.bits = nullptr;  // not ours
  FreeHeader(image.bmi);
}

TEST(BitmapRecords, EmptyOrMissingBitmapGivesFalseAndNoPixels) {
  TDib empty;
  TRawImageContainer image{};
  EXPECT_FALSE(BitmapToRawImage(&empty, &image));
  EXPECT_FALSE(BitmapToRawImageRef(nullptr, &image));
  EXPECT_FALSE(RawImageHeaderFromBitmap(&image, &empty));
  EXPECT_EQ(image.bmi, nullptr);
  EXPECT_EQ(image.bits, nullptr);
  TDib dib;
  ASSERT_EQ(dib.Create(2, 2, 8), S_OK);
  EXPECT_FALSE(BitmapToRawImage(&dib, nullptr));
}

}  // namespace
}  // namespace quorzel
