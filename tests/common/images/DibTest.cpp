// TDib: allocation, copying, conversions, turns, mirrors and size changes.
#include "common/images/dib.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/dib_mat.h"

namespace {

// A bitmap whose byte at (memory row y, column byte x) is a function of both,
// so moved rows and columns can be recognised.
void FillPattern(TDib& dib) {
  const int rowBytes = dib.Width() * dib.BitCount() / 8;
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < rowBytes; ++x) dib.bits[y * dib.stride + x] = static_cast<uint8_t>(y * 7 + x);
}

uint8_t Px8(const TDib& dib, int x, int memory_row) { return dib.bits[memory_row * dib.stride + x]; }

}  // namespace

TEST(Dib, ConstructionGivesGreyPaletteAndNoBits) {
  TDib dib;
  EXPECT_EQ(dib.Header().biSize, 40u);
  EXPECT_EQ(dib.Header().biPlanes, 1);
  EXPECT_EQ(dib.Header().biCompression, BI_RGB);
  EXPECT_EQ(dib.bits, nullptr);
  EXPECT_EQ(dib.header->bmiColors[200].rgbRed, 200);
  EXPECT_EQ(dib.header->bmiColors[200].rgbReserved, 0);
}

TEST(Dib, StrideOfRowsIsPaddedToFourBytes) {
  struct Case { int w, bpp, stride; };
  for (const Case& c : {Case{5, 24, 16}, Case{33, 1, 8}, Case{50, 8, 52}, Case{3, 32, 12}, Case{7, 4, 4}}) {
    TDib dib;
    ASSERT_EQ(dib.Create(c.w, 3, c.bpp), S_OK);
    EXPECT_EQ(dib.stride, c.stride) << c.w << "x" << c.bpp;
    EXPECT_EQ(dib.Header().biSizeImage, static_cast<DWORD>(c.stride * 3));
  }
}

TEST(Dib, CreateRefusesNonPositiveArgumentsAndSetsMasksFor16Bit) {
  TDib dib;
  ASSERT_EQ(dib.Create(4, 4, 8), S_OK);
  dib.file_name = u"kept";
  EXPECT_EQ(dib.Create(0, 4, 8), E_INVALIDARG);
  EXPECT_EQ(dib.Create(4, -1, 8), E_INVALIDARG);
  EXPECT_EQ(dib.Width(), 4);
  EXPECT_EQ(dib.file_name, u"kept");
  ASSERT_EQ(dib.Create(4, 4, 16), S_OK);
  EXPECT_TRUE(dib.file_name.empty());
  EXPECT_EQ(dib.Header().biCompression, BI_BITFIELDS);
  DWORD masks[3];
  std::memcpy(masks, dib.header->bmiColors, sizeof(masks));
  EXPECT_EQ(masks[0], 0x7C00u);
  EXPECT_EQ(masks[1], 0x03E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
}

TEST(Dib, AssignCopiesTheHeaderBytesOfTheDepth) {
  TDib grey, colour, target;
  grey.Create(3, 2, 8);
  grey.header->bmiColors[255] = RGBQUAD{1, 2, 3, 0};
  FillPattern(grey);
  target.header->bmiColors[255] = RGBQUAD{9, 9, 9, 0};
  ASSERT_EQ(target.Assign(&grey), S_OK);
  EXPECT_EQ(target.header->bmiColors[255].rgbGreen, 2);  // 1064 bytes copied
  EXPECT_EQ(0, std::memcmp(target.bits, grey.bits, grey.Header().biSizeImage));

  colour.Create(3, 2, 24);
  colour.header->bmiColors[0] = RGBQUAD{5, 5, 5, 5};
  target.header->bmiColors[0] = RGBQUAD{7, 7, 7, 7};
  ASSERT_EQ(target.Assign(&colour), S_OK);
  EXPECT_EQ(target.header->bmiColors[0].rgbBlue, 7);  // only the 40-byte header
  EXPECT_EQ(target.Header().biBitCount, 24);
  EXPECT_EQ(target.Assign(nullptr), E_INVALIDARG);
  EXPECT_EQ(target.Assign(&target), S_OK);
  EXPECT_NE(target.bits, nullptr);
}

TEST(Dib, GreyConversionOfPaletteAnd16BitImages) {
  TDib onebit, grey;
  onebit.Create(9, 1, 1);
  onebit.header->bmiColors[0] = RGBQUAD{10, 200, 30, 0};  // ignored: ramp wins
  onebit.header->bmiColors[1] = RGBQUAD{40, 50, 60, 0};
  onebit.bits[0] = 0xA0;  // pixels 0 and 2 set
  onebit.bits[1] = 0x80;  // pixel 8 set
  grey.Create(9, 1, 8);
  ASSERT_TRUE(ConvertDibToGray(onebit.header, onebit.bits, grey.header, grey.bits));
  const uint8_t expected1[] = {255, 0, 255, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(0, std::memcmp(grey.bits, expected1, 9));

  TDib four;
  four.Create(2, 1, 4);
  four.bits[0] = 0x1F;  // left pixel 1, right pixel 15
  TDib g2;
  g2.Create(2, 1, 8);
  ASSERT_TRUE(ConvertDibToGray(four.header, four.bits, g2.header, g2.bits));
  EXPECT_EQ(g2.bits[0], 17);
  EXPECT_EQ(g2.bits[1], 255);

  TDib c16, g3;
  c16.Create(1, 1, 16);
  const uint16_t red555 = 0x7C00;
  std::memcpy(c16.bits, &red555, 2);
  g3.Create(1, 1, 8);
  ASSERT_TRUE(ConvertDibToGray(c16.header, c16.bits, g3.header, g3.bits));
  EXPECT_EQ(g3.bits[0], (299 * 248 + 500) / 1000);
  EXPECT_FALSE(ConvertDibToGray(nullptr, c16.bits, g3.header, g3.bits));
}

TEST(Dib, GreyConversionOf24And32BitImagesMatchesLuma) {
  TDib c24, g;
  c24.Create(2, 1, 24);
  const uint8_t px[] = {0, 0, 255, 255, 255, 255};  // red, white
  std::memcpy(c24.bits, px, sizeof(px));
  g.Create(2, 1, 8);
  ASSERT_TRUE(ConvertDibToGray(c24.header, c24.bits, g.header, g.bits));
  EXPECT_EQ(g.bits[0], 76);
  EXPECT_EQ(g.bits[1], 255);
}

TEST(Dib, TwentyFourBitConversionDecodesEveryDepth) {
  TDib pal, out;
  pal.Create(2, 1, 8);
  pal.header->bmiColors[3] = RGBQUAD{1, 2, 3, 0};
  pal.bits[1] = 3;
  out.Create(2, 1, 24);
  ASSERT_TRUE(ConvertDibTo24Bit(pal.header, pal.bits, out.header, out.bits));
  EXPECT_EQ(out.bits[3], 1);
  EXPECT_EQ(out.bits[4], 2);
  EXPECT_EQ(out.bits[5], 3);

  TDib c565;
  c565.Create(1, 1, 16);
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(c565.header->bmiColors, masks, sizeof(masks));
  const uint16_t green = 0x07E0;
  std::memcpy(c565.bits, &green, 2);
  TDib o2;
  o2.Create(1, 1, 24);
  ASSERT_TRUE(ConvertDibTo24Bit(c565.header, c565.bits, o2.header, o2.bits));
  EXPECT_EQ(o2.bits[0], 0);
  EXPECT_EQ(o2.bits[1], 0xFC);
  EXPECT_EQ(o2.bits[2], 0);
}

TEST(Dib, RotateSwapsSizeForQuarterTurnsOnly) {
  TDib dib;
  dib.Create(300, 200, 24);
  dib.SetResolution(11811, 11811);
  ASSERT_TRUE(RotateDib(&dib, 900));
  EXPECT_EQ(dib.Width(), 200);
  EXPECT_EQ(dib.Height(), 300);
  EXPECT_EQ(dib.Header().biXPelsPerMeter, 11811);
  ASSERT_TRUE(RotateDib(&dib, 1800));
  EXPECT_EQ(dib.Width(), 200);
  EXPECT_EQ(dib.Height(), 300);
}

TEST(Dib, QuarterTurnsMoveStoredPixelsAsDocumented) {
  // 3 x 2, 8 bits; stored rows: [a b c] / [d e f].
  TDib src, dst;
  src.Create(3, 2, 8);
  const uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int y = 0; y < 2; ++y) std::memcpy(src.bits + y * src.stride, rows[y], 3);
  dst.Create(2, 3, 8);
  // 90: transpose, then mirror left-right.
  ASSERT_TRUE(RotateDibData(src.header, dst.header, src.bits, dst.bits, 900));
  EXPECT_EQ(Px8(dst, 0, 0), 4);
  EXPECT_EQ(Px8(dst, 1, 0), 1);
  EXPECT_EQ(Px8(dst, 0, 2), 6);
  // 270: transpose, then mirror top-bottom.
  ASSERT_TRUE(RotateDibData(src.header, dst.header, src.bits, dst.bits, 2700));
  EXPECT_EQ(Px8(dst, 0, 0), 3);
  EXPECT_EQ(Px8(dst, 1, 0), 6);
  EXPECT_EQ(Px8(dst, 0, 2), 1);
  // A destination of the wrong shape or depth is refused.
  TDib wrong;
  wrong.Create(3, 2, 8);
  EXPECT_FALSE(RotateDibData(src.header, wrong.header, src.bits, wrong.bits, 900));
  TDib deep;
  deep.Create(2, 3, 24);
  EXPECT_FALSE(RotateDibData(src.header, deep.header, src.bits, deep.bits, 900));
}

TEST(Dib, RotateByAnUnsupportedAngleKeepsTheImage) {
  TDib dib;
  dib.Create(4, 3, 8);
  FillPattern(dib);
  std::vector<uint8_t> before(dib.bits, dib.bits + dib.Header().biSizeImage);
  ASSERT_TRUE(RotateDib(&dib, 450));
  EXPECT_EQ(0, std::memcmp(before.data(), dib.bits, before.size()));
  ASSERT_TRUE(RotateDib(&dib, -900));
  EXPECT_EQ(dib.Width(), 3);
  EXPECT_EQ(dib.Height(), 4);
}

TEST(Dib, FlipKindsAndHalfTurn) {
  TDib dib;
  dib.Create(3, 2, 8);
  FillPattern(dib);  // row0: 0 1 2, row1: 7 8 9
  ASSERT_TRUE(FlipDibData(dib.header, dib.bits, 1));
  EXPECT_EQ(Px8(dib, 0, 0), 2);
  ASSERT_TRUE(FlipDibData(dib.header, dib.bits, 2));
  EXPECT_EQ(Px8(dib, 0, 0), 9);
  ASSERT_TRUE(FlipDibData(dib.header, dib.bits, 7));
  EXPECT_EQ(Px8(dib, 0, 0), 9);
  ASSERT_TRUE(RotateDibBits180(dib.header, dib.bits));
  EXPECT_EQ(Px8(dib, 0, 0), 0);
  dib.Header().biSizeImage += 4;
  EXPECT_FALSE(RotateDibBits180(dib.header, dib.bits));
  EXPECT_FALSE(FlipDibData(dib.header, nullptr, 1));
}

// Upside down is a swap of whole rows at every depth, bits below a byte
// included; left-right moves pixels and so needs whole bytes a pixel.
TEST(Dib, FlipUpsideDownAtEveryDepth) {
  const struct {
    int bits;
    bool leftRight;
  } rows[] = {{1, false}, {4, false}, {8, true}, {16, true}, {24, true}, {32, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bits);
    TDib dib;
    ASSERT_EQ(dib.Create(5, 3, row.bits), S_OK);
    for (int r = 0; r < 3; ++r) std::memset(dib.bits + r * dib.stride, 0x11 * (r + 1), dib.stride);
    ASSERT_TRUE(FlipDibData(dib.header, dib.bits, 2));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(dib.bits[r * dib.stride], 0x11 * (3 - r)) << "row " << r;
    EXPECT_EQ(FlipDibData(dib.header, dib.bits, 1), row.leftRight);
  }
}

TEST(Dib, ShiftMovesTheWholeBuffer) {
  TDib dib;
  dib.Create(4, 2, 8);
  FillPattern(dib);  // 0 1 2 3 7 8 9 10
  ASSERT_TRUE(ShiftDibBits(dib.header, &dib.bits, 2));
  const uint8_t right[] = {0, 0, 0, 1, 2, 3, 7, 8};
  EXPECT_EQ(0, std::memcmp(dib.bits, right, 8));
  ASSERT_TRUE(ShiftDibBits(dib.header, &dib.bits, -3));
  const uint8_t left[] = {1, 2, 3, 7, 8, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(dib.bits, left, 8));
  ASSERT_TRUE(ShiftDibBits(dib.header, &dib.bits, 100));  // past the end: all black
  EXPECT_EQ(0, std::memcmp(dib.bits, std::vector<uint8_t>(8, 0).data(), 8));
}

TEST(Dib, QuickCropKeepsTheTopRowsInTheSameBuffer) {
  TDib dib;
  dib.Create(10, 100, 8);
  FillPattern(dib);
  uint8_t* buffer = dib.bits;
  RECT r{0, 0, 10, 50};
  ASSERT_TRUE(CropImage(&dib, &r, false));
  EXPECT_EQ(dib.bits, buffer);
  EXPECT_EQ(dib.Height(), 50);
  EXPECT_EQ(dib.Header().biSizeImage, 12u * 50);
  EXPECT_EQ(Px8(dib, 0, 0), static_cast<uint8_t>(50 * 7));  // memory row 50 moved to 0
  RECT tall{0, 0, 10, 500};
  ASSERT_TRUE(CropImage(&dib, &tall, false));
  EXPECT_EQ(tall.bottom, 50);
}

TEST(Dib, CropFromTheTopLeftCorner) {
  TDib dib;
  dib.Create(10, 10, 8);
  FillPattern(dib);
  dib.SetResolution(100, 200);
  RECT r{2, 1, 5, 4};  // picture rows 1..3 = memory rows 6..8
  ASSERT_TRUE(CropImage(&dib, &r, false));
  EXPECT_EQ(dib.Width(), 3);
  EXPECT_EQ(dib.Height(), 3);
  EXPECT_EQ(dib.Header().biYPelsPerMeter, 200);
  EXPECT_EQ(Px8(dib, 0, 0), static_cast<uint8_t>(6 * 7 + 2));
  EXPECT_EQ(Px8(dib, 2, 2), static_cast<uint8_t>(8 * 7 + 4));
}

TEST(Dib, CropWiderThanTheImage) {
  TDib dib;
  dib.Create(4, 2, 8);
  std::memset(dib.bits, 200, dib.Header().biSizeImage);
  RECT clipped{0, 1, 10, 2};
  ASSERT_TRUE(CropImage(&dib, &clipped, false));
  EXPECT_EQ(dib.Width(), 4);

  TDib wide;
  wide.Create(4, 2, 8);
  std::memset(wide.bits, 200, wide.Header().biSizeImage);
  RECT outside{-2, 0, 6, 2};
  ASSERT_TRUE(CropImage(&wide, &outside, true));
  ASSERT_EQ(wide.Width(), 8);
  const uint8_t row[] = {0, 0, 200, 200, 200, 200, 0, 0};
  EXPECT_EQ(0, std::memcmp(wide.bits, row, 8));
  EXPECT_EQ(0, std::memcmp(wide.bits + wide.stride, row, 8));
}

TEST(Dib, CanvasCentresAndClipsRows) {
  TDib dib;
  dib.Create(2, 2, 8);
  std::memset(dib.bits, 9, dib.Header().biSizeImage);
  ASSERT_TRUE(SetDibCanvasSize(&dib, 6, 4, true));
  EXPECT_EQ(dib.Width(), 6);
  EXPECT_EQ(Px8(dib, 2, 1), 9);
  EXPECT_EQ(Px8(dib, 1, 1), 0);
  EXPECT_EQ(Px8(dib, 2, 0), 0);
  TDib deep;
  deep.Create(2, 2, 32);
  EXPECT_FALSE(SetDibCanvasSize(&deep, 4, 4, true));
  EXPECT_FALSE(SetDibCanvasSize(&dib, 0, 4, true));
  ASSERT_TRUE(SetDibCanvasSize(&dib, 1, 1, false));
  EXPECT_EQ(dib.Width(), 1);
}

TEST(Dib, ResizeScalesResolution) {
  TDib dib;
  dib.Create(100, 50, 24);
  dib.SetResolution(11811, 11811);
  ASSERT_TRUE(ResizeImage(&dib, 50, 25));
  EXPECT_EQ(dib.Width(), 50);
  EXPECT_EQ(dib.Header().biXPelsPerMeter, 5905);
  EXPECT_FALSE(ResizeImage(&dib, 0, 10));
  TDib pal;
  pal.Create(10, 10, 4);
  EXPECT_FALSE(ResizeImage(&pal, 5, 5));
}

TEST(Dib, ResizeToResolution) {
  TDib dib;
  dib.Create(1000, 10, 8);
  dib.SetResolution(23622, 23622);
  ASSERT_TRUE(ResizeImageToResolution(&dib, 11811));
  EXPECT_EQ(dib.Width(), 501);
  EXPECT_EQ(dib.Header().biXPelsPerMeter, 11811);
  TDib none;
  none.Create(10, 10, 8);
  ASSERT_TRUE(ResizeImageToResolution(&none, 11811));  // no resolution: nothing
  EXPECT_EQ(none.Width(), 10);
}

TEST(Dib, FitCentresOnABlackCanvas) {
  TDib dib;
  dib.Create(400, 100, 8);
  std::memset(dib.bits, 255, dib.Header().biSizeImage);
  dib.SetResolution(4000, 4000);
  ASSERT_TRUE(FitImageToSize(&dib, 200, 200));
  ASSERT_EQ(dib.Width(), 200);
  ASSERT_EQ(dib.Height(), 200);
  EXPECT_EQ(dib.Header().biXPelsPerMeter, 2000);
  EXPECT_EQ(Px8(dib, 100, 74), 0);
  EXPECT_EQ(Px8(dib, 100, 75), 255);
  EXPECT_EQ(Px8(dib, 100, 124), 255);
  EXPECT_EQ(Px8(dib, 100, 125), 0);
  TDib pal;
  pal.Create(10, 10, 4);
  EXPECT_FALSE(FitImageToSize(&pal, 5, 5));
}

TEST(Dib, QuarterTurnsOfLargeImagesMatchOpenCvForEveryDepth) {
  // Sizes that are no multiple of the turn's tiles, with padded rows.
  for (int bpp : {8, 24, 32})
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{131, 67}, {67, 131}, {1, 5}, {257, 129}}) {
      TDib src;
      ASSERT_EQ(src.Create(w, h, bpp), S_OK);
      FillPattern(src);
      const int type = bpp == 8 ? CV_8UC1 : bpp == 24 ? CV_8UC3 : CV_8UC4;
      const cv::Mat view(h, w, type, src.bits, static_cast<size_t>(src.stride));
      for (const auto& [angle, code] : {std::make_pair(900, cv::ROTATE_90_CLOCKWISE),
                                         std::make_pair(2700, cv::ROTATE_90_COUNTERCLOCKWISE)}) {
        cv::Mat expected;
        cv::rotate(view, expected, code);
        TDib turned;
        ASSERT_EQ(turned.Create(h, w, bpp), S_OK);
        ASSERT_TRUE(RotateDibData(src.header, turned.header, src.bits, turned.bits, angle));
        const cv::Mat got(w, h, type, turned.bits, static_cast<size_t>(turned.stride));
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << bpp << " " << w << "x" << h << " " << angle;
        // RotateDib gives the same bitmap, row padding zero.
        TDib whole;
        ASSERT_EQ(whole.Create(w, h, bpp), S_OK);
        FillPattern(whole);
        ASSERT_TRUE(RotateDib(&whole, angle));
        ASSERT_EQ(whole.Header().biSizeImage, turned.Header().biSizeImage);
        EXPECT_EQ(0, std::memcmp(whole.bits, turned.bits, turned.Header().biSizeImage)) << bpp << " " << angle;
      }
    }
}

TEST(Dib, QuarterTurnsOfMatricesAreOpenCvsToTheByteAndWriteOnlyTheirTarget) {
  // Sizes below, at and past the turn's vector blocks (16 x 16 pixels, 4 x 4
  // for four bytes) and its 64-pixel tiles, odd ones, single pixels, rows
  // and columns; sources and targets as views into larger matrices (row
  // steps that are no multiple of the row) or whole ones; sources of several
  // tiles each way, whose next tiles' bytes are asked for ahead. Around a
  // target view every byte keeps its mark. Three-byte pixels are turned both
  // with the processor's byte shuffles (where it has them) and with the
  // plain vector blocks.
  const std::vector<std::pair<int, int>> sizes{{1, 1},    {1, 7},    {7, 1},     {1, 40},    {40, 1},
                                               {3, 5},    {15, 17},  {16, 16},   {17, 16},   {16, 33},
                                               {33, 65},  {64, 64},  {65, 129},  {131, 67},  {200, 37},
                                               {80, 81},  {97, 96},  {300, 150}, {150, 301}, {257, 259}};
  cv::RNG rng(67);
  const bool haveShuffles = common::images::UseShuffleTurnsForTesting(true);
  if (!haveShuffles) std::cout << "no byte shuffles on this processor: plain blocks only\n";
  for (bool shuffles : {true, false})
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4})
      for (const auto& size : sizes)
        for (bool views : {false, true})
          for (bool clockwise : {true, false}) {
            if (shuffles && !haveShuffles) continue;
            EXPECT_EQ(common::images::UseShuffleTurnsForTesting(shuffles), shuffles);
            const int rows = size.first, cols = size.second;
            const auto what = [&] {
              return testing::Message() << CV_MAT_CN(type) << " bytes " << rows << "x" << cols
                                        << (views ? " views " : " whole ") << (clockwise ? "cw" : "ccw")
                                        << (shuffles ? " shuffles" : " plain");
            };
            cv::Mat srcFull(rows + (views ? 5 : 0), cols + (views ? 9 : 0), type);
            rng.fill(srcFull, cv::RNG::UNIFORM, 0, 256);
            const cv::Mat src = views ? srcFull(cv::Rect(2, 3, cols, rows)) : srcFull;
            cv::Mat expected;
            cv::rotate(src, expected, clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
            cv::Mat dstFull(cols + (views ? 4 : 0), rows + (views ? 7 : 0), type, cv::Scalar::all(0xA5));
            const cv::Rect target = views ? cv::Rect(5, 1, rows, cols) : cv::Rect(0, 0, rows, cols);
            cv::Mat dst = dstFull(target);
            ASSERT_TRUE(common::images::QuarterTurnInto(src, dst, clockwise)) << what();
            ASSERT_EQ(dst.data, dstFull(target).data) << what();
            EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0) << what();
            cv::Mat outside = dstFull.clone();
            outside(target).setTo(cv::Scalar::all(0xA5));
            std::vector<cv::Mat> planes;
            cv::split(outside, planes);
            for (const cv::Mat& plane : planes)
              EXPECT_EQ(cv::countNonZero(plane != 0xA5), 0) << what();
          }
  common::images::UseShuffleTurnsForTesting(true);
  // Refused, nothing written: two bytes a pixel, a target of the wrong
  // shape or type, and a target over the source's own bytes.
  cv::Mat two(4, 6, CV_8UC2, cv::Scalar::all(1)), twoTurned(6, 4, CV_8UC2, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnInto(two, twoTurned, true));
  EXPECT_EQ(cv::countNonZero(twoTurned.reshape(1)), 0);
  cv::Mat grey(4, 6, CV_8UC1, cv::Scalar::all(1)), notTurned(4, 6, CV_8UC1, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnInto(grey, notTurned, true));
  cv::Mat colour(6, 4, CV_8UC3, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnInto(grey, colour, false));
  EXPECT_EQ(cv::countNonZero(notTurned), 0);
  cv::Mat shared(12, 12, CV_8UC1, cv::Scalar::all(1));
  cv::Mat inside = shared(cv::Rect(0, 0, 4, 6)), over = shared(cv::Rect(2, 2, 6, 4));
  EXPECT_FALSE(common::images::QuarterTurnInto(inside, over, true));
  EXPECT_EQ(cv::countNonZero(shared != 1), 0);
}

TEST(Dib, QuarterTurnsWithGreyGiveTheTurnAndOpenCvsGreyOfItToTheByte) {
  // The same sizes and views as the plain turns above, both ways, with the
  // byte shuffles and with the plain blocks: the turned matrix is
  // cv::rotate's and the grey cv::cvtColor's of it; around the target views
  // every byte keeps its mark.
  const std::vector<std::pair<int, int>> sizes{{1, 1},   {1, 7},   {7, 1},    {3, 5},     {15, 17},  {16, 16},
                                               {17, 16}, {16, 33}, {33, 65},  {64, 64},   {65, 129}, {131, 67},
                                               {200, 37}, {97, 96}, {300, 150}, {150, 301}, {257, 259}};
  cv::RNG rng(71);
  const bool haveShuffles = common::images::UseShuffleTurnsForTesting(true);
  for (bool shuffles : {true, false})
    for (const auto& size : sizes)
      for (bool views : {false, true})
        for (bool clockwise : {true, false}) {
          if (shuffles && !haveShuffles) continue;
          EXPECT_EQ(common::images::UseShuffleTurnsForTesting(shuffles), shuffles);
          const int rows = size.first, cols = size.second;
          const auto what = [&] {
            return testing::Message() << rows << "x" << cols << (views ? " views " : " whole ")
                                      << (clockwise ? "cw" : "ccw") << (shuffles ? " shuffles" : " plain");
          };
          cv::Mat srcFull(rows + (views ? 5 : 0), cols + (views ? 9 : 0), CV_8UC3);
          rng.fill(srcFull, cv::RNG::UNIFORM, 0, 256);
          const cv::Mat src = views ? srcFull(cv::Rect(2, 3, cols, rows)) : srcFull;
          cv::Mat expected, expectedGrey;
          cv::rotate(src, expected, clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
          cv::cvtColor(expected, expectedGrey, cv::COLOR_BGR2GRAY);
          cv::Mat dstFull(cols + (views ? 4 : 0), rows + (views ? 7 : 0), CV_8UC3, cv::Scalar::all(0xA5));
          cv::Mat greyFull(cols + (views ? 3 : 0), rows + (views ? 11 : 0), CV_8UC1, cv::Scalar::all(0x5A));
          const cv::Rect target = views ? cv::Rect(5, 1, rows, cols) : cv::Rect(0, 0, rows, cols);
          const cv::Rect greyTarget = views ? cv::Rect(3, 2, rows, cols) : cv::Rect(0, 0, rows, cols);
          cv::Mat dst = dstFull(target), grey = greyFull(greyTarget);
          ASSERT_TRUE(common::images::QuarterTurnWithGreyInto(src, dst, grey, clockwise)) << what();
          EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0) << what();
          EXPECT_EQ(cv::norm(grey, expectedGrey, cv::NORM_INF), 0) << what();
          cv::Mat outside = dstFull.clone();
          outside(target).setTo(cv::Scalar::all(0xA5));
          EXPECT_EQ(cv::countNonZero(outside.reshape(1) != 0xA5), 0) << what();
          cv::Mat greyOutside = greyFull.clone();
          greyOutside(greyTarget).setTo(0x5A);
          EXPECT_EQ(cv::countNonZero(greyOutside != 0x5A), 0) << what();
        }
  // Every colour once: a picture of all 2^24 of them, turned with its grey
  // both ways.
  cv::Mat all(4096, 4096, CV_8UC3);
  for (int y = 0; y < all.rows; ++y)
    for (int x = 0; x < all.cols; ++x) {
      const uint32_t v = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
      all.at<cv::Vec3b>(y, x) = cv::Vec3b(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
  for (bool shuffles : {true, false}) {
    if (shuffles && !haveShuffles) continue;
    common::images::UseShuffleTurnsForTesting(shuffles);
    cv::Mat turned(all.cols, all.rows, CV_8UC3), grey(all.cols, all.rows, CV_8UC1), expectedGrey;
    ASSERT_TRUE(common::images::QuarterTurnWithGreyInto(all, turned, grey, true));
    cv::cvtColor(turned, expectedGrey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(grey, expectedGrey, cv::NORM_INF), 0) << (shuffles ? "shuffles" : "plain");
  }
  common::images::UseShuffleTurnsForTesting(true);
  // Refused, nothing written: one or four bytes a pixel, a grey of the
  // wrong shape or depth, and a grey over the source's or the target's
  // bytes.
  cv::Mat colour(4, 6, CV_8UC3, cv::Scalar::all(1)), turned(6, 4, CV_8UC3, cv::Scalar::all(0));
  cv::Mat grey(6, 4, CV_8UC1, cv::Scalar::all(0));
  cv::Mat one(4, 6, CV_8UC1, cv::Scalar::all(1)), oneTurned(6, 4, CV_8UC1, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(one, oneTurned, grey, true));
  cv::Mat four(4, 6, CV_8UC4, cv::Scalar::all(1)), fourTurned(6, 4, CV_8UC4, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(four, fourTurned, grey, true));
  cv::Mat wideGrey(4, 6, CV_8UC1, cv::Scalar::all(0)), colourGrey(6, 4, CV_8UC3, cv::Scalar::all(0));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(colour, turned, wideGrey, true));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(colour, turned, colourGrey, true));
  // Rows of 40 bytes: a turned matrix of 6 x 4 colour pixels in the first
  // 12 bytes of each, a grey matrix over its last four bytes; a source of
  // 4 x 6 colour pixels in the first 18 bytes, a grey over bytes 10 to 13.
  cv::Mat shared(6, 40, CV_8UC1, cv::Scalar::all(0));
  cv::Mat sharedTurned(6, 4, CV_8UC3, shared.data, shared.step), greyOverTurned = shared(cv::Rect(8, 0, 4, 6));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(colour, sharedTurned, greyOverTurned, true));
  EXPECT_EQ(cv::countNonZero(shared), 0);
  cv::Mat sourceRows(6, 40, CV_8UC1, cv::Scalar::all(1));
  cv::Mat sharedSource(4, 6, CV_8UC3, sourceRows.data, sourceRows.step);
  cv::Mat greyOverSource = sourceRows(cv::Rect(10, 0, 4, 6));
  EXPECT_FALSE(common::images::QuarterTurnWithGreyInto(sharedSource, turned, greyOverSource, true));
  EXPECT_EQ(cv::countNonZero(sourceRows != 1), 0);
  EXPECT_EQ(cv::countNonZero(turned.reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(grey), 0);
  EXPECT_EQ(cv::countNonZero(wideGrey), 0);
}

TEST(Dib, QuarterTurnsOfColourBitmapsWithTheirGreyAreTheTurnAndItsGreyConversion) {
  // A 24-bit bitmap turned both ways with its grey: the same bits and
  // header as RotateDibData's turn, the same bits, palette and header as
  // ConvertDibToGray's grey of it; other angles and depths are refused.
  cv::RNG rng(73);
  for (const auto& size : std::vector<std::pair<int, int>>{{37, 53}, {64, 48}, {130, 67}, {1, 9}})
    for (int32_t angle : {900, 2700, -900}) {
      TDib src;
      ASSERT_EQ(src.Create(size.first, size.second, 24), S_OK);
      src.SetResolution(11811, 9000);
      cv::Mat pixels = common::images::WrapDib(src.header, src.bits);
      rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
      TDib expected, expectedGrey, turned, grey;
      ASSERT_EQ(expected.Create(size.second, size.first, 24), S_OK);
      ASSERT_EQ(expectedGrey.Create(size.second, size.first, 8), S_OK);
      ASSERT_EQ(turned.CreateForOverwrite(size.second, size.first, 24), S_OK);
      ASSERT_EQ(grey.CreateForOverwrite(size.second, size.first, 8), S_OK);
      std::memset(grey.header->bmiColors, 0x33, 256 * sizeof(RGBQUAD));
      ASSERT_TRUE(RotateDibData(src.header, expected.header, src.bits, expected.bits, angle));
      ASSERT_TRUE(ConvertDibToGray(expected.header, expected.bits, expectedGrey.header, expectedGrey.bits));
      ASSERT_TRUE(RotateDibDataWithGray(src.header, turned.header, src.bits, turned.bits, grey.header, grey.bits, angle))
          << angle;
      EXPECT_EQ(0, std::memcmp(&turned.Header(), &expected.Header(), sizeof(BITMAPINFOHEADER))) << angle;
      EXPECT_EQ(0, std::memcmp(turned.bits, expected.bits, expected.Header().biSizeImage)) << angle;
      EXPECT_EQ(0, std::memcmp(grey.header, expectedGrey.header, DibHeaderBytesForDepth(8))) << angle;
      EXPECT_EQ(0, std::memcmp(grey.bits, expectedGrey.bits, expectedGrey.Header().biSizeImage)) << angle;
    }
  TDib src, turned, grey, same, grey8;
  ASSERT_EQ(src.Create(6, 4, 24), S_OK);
  ASSERT_EQ(turned.Create(4, 6, 24), S_OK);
  ASSERT_EQ(grey.Create(4, 6, 8), S_OK);
  ASSERT_EQ(same.Create(6, 4, 24), S_OK);
  ASSERT_EQ(grey8.Create(6, 4, 8), S_OK);
  EXPECT_FALSE(RotateDibDataWithGray(src.header, same.header, src.bits, same.bits, grey8.header, grey8.bits, 1800));
  EXPECT_FALSE(RotateDibDataWithGray(src.header, same.header, src.bits, same.bits, grey8.header, grey8.bits, 0));
  EXPECT_FALSE(RotateDibDataWithGray(src.header, turned.header, src.bits, turned.bits, grey8.header, grey8.bits, 900));
  EXPECT_FALSE(RotateDibDataWithGray(src.header, turned.header, src.bits, turned.bits, turned.header, turned.bits, 900));
  TDib one, oneTurned;
  ASSERT_EQ(one.Create(6, 4, 8), S_OK);
  ASSERT_EQ(oneTurned.Create(4, 6, 8), S_OK);
  EXPECT_FALSE(RotateDibDataWithGray(one.header, oneTurned.header, one.bits, oneTurned.bits, grey.header, grey.bits, 900));
  EXPECT_FALSE(RotateDibDataWithGray(src.header, turned.header, src.bits, turned.bits, grey.header, nullptr, 900));
}

TEST(Dib, ColourCopiesWithTheirGreyAreTheCopyAndItsGreyConversion) {
  // Sizes of one band of rows and of several (bands of about 128 KB, the
  // last one short): the copy's bits are the source's, the grey's bits,
  // palette and header ConvertDibToGray's of it. Other depths, sizes and
  // overlapping buffers are refused, nothing written.
  cv::RNG rng(83);
  for (const auto& size : std::vector<std::pair<int, int>>{{1, 1}, {37, 53}, {2000, 67}, {1501, 91}, {9, 4000}}) {
    TDib src, copy, grey, expectedGrey;
    ASSERT_EQ(src.Create(size.first, size.second, 24), S_OK);
    cv::Mat pixels = common::images::WrapDib(src.header, src.bits);
    rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
    ASSERT_EQ(copy.CreateForOverwrite(size.first, size.second, 24), S_OK);
    ASSERT_EQ(grey.CreateForOverwrite(size.first, size.second, 8), S_OK);
    ASSERT_EQ(expectedGrey.Create(size.first, size.second, 8), S_OK);
    std::memset(grey.header->bmiColors, 0x33, 256 * sizeof(RGBQUAD));
    ASSERT_TRUE(ConvertDibToGray(src.header, src.bits, expectedGrey.header, expectedGrey.bits));
    ASSERT_TRUE(CopyDibWithGray(src.header, src.bits, copy.header, copy.bits, grey.header, grey.bits));
    EXPECT_EQ(0, std::memcmp(copy.bits, src.bits, src.Header().biSizeImage)) << size.first << "x" << size.second;
    EXPECT_EQ(0, std::memcmp(grey.header, expectedGrey.header, DibHeaderBytesForDepth(8)));
    EXPECT_EQ(0, std::memcmp(grey.bits, expectedGrey.bits, expectedGrey.Header().biSizeImage))
        << size.first << "x" << size.second;
  }
  TDib src, copy, grey, narrow, one, oneCopy;
  ASSERT_EQ(src.Create(6, 4, 24), S_OK);
  std::memset(src.bits, 7, src.Header().biSizeImage);
  ASSERT_EQ(copy.Create(6, 4, 24), S_OK);
  ASSERT_EQ(grey.Create(6, 4, 8), S_OK);
  ASSERT_EQ(narrow.Create(5, 4, 8), S_OK);
  ASSERT_EQ(one.Create(6, 4, 8), S_OK);
  ASSERT_EQ(oneCopy.Create(6, 4, 8), S_OK);
  EXPECT_FALSE(CopyDibWithGray(src.header, src.bits, copy.header, copy.bits, narrow.header, narrow.bits));
  EXPECT_FALSE(CopyDibWithGray(one.header, one.bits, oneCopy.header, oneCopy.bits, grey.header, grey.bits));
  EXPECT_FALSE(CopyDibWithGray(src.header, src.bits, copy.header, copy.bits, grey.header, nullptr));
  // The grey over the copy's own bytes, the copy over the source's.
  EXPECT_FALSE(CopyDibWithGray(src.header, src.bits, copy.header, copy.bits, grey.header, copy.bits + 8));
  EXPECT_FALSE(CopyDibWithGray(src.header, src.bits, copy.header, src.bits + 4, grey.header, grey.bits));
  const auto zero = [](const TDib& d) {
    return std::all_of(d.bits, d.bits + d.Header().biSizeImage, [](uint8_t b) { return b == 0; });
  };
  EXPECT_TRUE(zero(copy));
  EXPECT_TRUE(zero(grey));
  EXPECT_TRUE(zero(narrow));
  EXPECT_TRUE(zero(oneCopy));
  EXPECT_TRUE(std::all_of(src.bits, src.bits + src.Header().biSizeImage, [](uint8_t b) { return b == 7; }));
}

TEST(Dib, BitmapsForOverwritingHaveZeroPaddingAndTakeOverMovesTheBits) {
  TDib dib;
  ASSERT_EQ(dib.CreateForOverwrite(5, 3, 24), S_OK);
  EXPECT_EQ(dib.stride, 16);
  EXPECT_EQ(dib.Header().biSizeImage, 48u);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(dib.bits[y * dib.stride + 15], 0) << y;
  EXPECT_EQ(dib.CreateForOverwrite(0, 3, 24), E_INVALIDARG);
  // TakeOver makes what Assign makes, without copying the bits.
  TDib source;
  ASSERT_EQ(source.Create(4, 3, 8), S_OK);
  FillPattern(source);
  source.SetResolution(11811, 11811);
  source.header->bmiColors[7] = RGBQUAD{1, 2, 3, 0};
  TDib assigned, taken;
  assigned.Create(9, 9, 24);
  taken.Create(9, 9, 24);
  ASSERT_EQ(assigned.Assign(&source), S_OK);
  const uint8_t* bits = source.bits;
  TDib copy;
  copy.Assign(&source);
  ASSERT_EQ(taken.TakeOver(&copy), S_OK);
  EXPECT_EQ(copy.bits, nullptr);
  EXPECT_EQ(0, std::memcmp(assigned.header, taken.header, sizeof(BITMAPINFO)));
  EXPECT_EQ(assigned.stride, taken.stride);
  EXPECT_EQ(0, std::memcmp(assigned.bits, taken.bits, assigned.Header().biSizeImage));
  EXPECT_EQ(source.bits, bits);
  // Assign from a bitmap with fewer bits than its header: the rest zero.
  TDib shortBits;
  shortBits.Create(4, 3, 8);
  FillPattern(shortBits);
  shortBits.Header().biSizeImage = 5;
  TDib target;
  ASSERT_EQ(target.Assign(&shortBits), S_OK);
  EXPECT_EQ(0, std::memcmp(target.bits, shortBits.bits, 5));
  for (uint32_t i = 5; i < target.Header().biSizeImage; ++i) EXPECT_EQ(target.bits[i], 0) << i;
}

TEST(Dib, PageSizedBitsFreedAndMadeAgainAreZeroedOrOverwrittenAsAsked) {
  // Bitmaps of a page's size (above a megabyte) made, filled and freed in
  // turn, as a page's copies and turns are: a zeroed bitmap made after a
  // dirty one of the same size, or of a larger one (up to twice and past
  // it), has only zeros, and a turn written into a bitmap made for
  // overwriting is the turn of the source, whatever the memory held before.
  struct Round {
    int dirtyW, dirtyH, w, h;
  };
  const Round rounds[] = {{1203, 611, 1203, 611}, {1203, 611, 1203, 611}, {1203, 611, 1203, 611},
                          {1203, 611, 1001, 523}, {1203, 611, 851, 611},  {1203, 611, 602, 611},
                          {1203, 611, 1203, 305}, {2101, 1500, 1203, 611}, {1203, 611, 1203, 611}};
  for (int round = 0; round < static_cast<int>(std::size(rounds)); ++round) {
    const int w = rounds[round].w, h = rounds[round].h;
    TDib dirty;
    ASSERT_EQ(dirty.CreateForOverwrite(rounds[round].dirtyW, rounds[round].dirtyH, 24), S_OK);
    std::memset(dirty.bits, 0xA5, dirty.Header().biSizeImage);
    dirty.FreeBits();
    TDib clean;
    ASSERT_EQ(clean.Create(w, h, 24), S_OK);
    const size_t size = clean.Header().biSizeImage;
    EXPECT_EQ(std::count(clean.bits, clean.bits + size, 0), static_cast<std::ptrdiff_t>(size)) << round;
    FillPattern(clean);
    const cv::Mat view(h, w, CV_8UC3, clean.bits, static_cast<size_t>(clean.stride));
    cv::Mat expected;
    cv::rotate(view, expected, cv::ROTATE_90_CLOCKWISE);
    ASSERT_TRUE(RotateDib(&clean, 900));
    const cv::Mat got(w, h, CV_8UC3, clean.bits, static_cast<size_t>(clean.stride));
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << round;
    // The padding of the turned rows is zero although the block was dirty.
    const int64_t used = 3 * static_cast<int64_t>(h);
    for (int y = 0; y < w; ++y)
      for (int64_t x = used; x < clean.stride; ++x) ASSERT_EQ(clean.bits[y * clean.stride + x], 0) << y;
  }
}

TEST(Dib, GreyWithItsCopyIsTheGreyConversionAndWhatAssigningItGives) {
  // Colour bitmaps of 24 and 32 bits, one band of rows and several (bands of
  // about 128 KB of the source, the last one short), rows with and without
  // padding, made one after another from larger to smaller so that the bits
  // come from kept dirty blocks: the grey's bits, palette and header are
  // ConvertDibToGray's, and the copy holds the bytes, padding included, that
  // a bitmap assigned from the grey holds.
  struct Case {
    int w, h, bits;
  };
  const Case cases[] = {{2001, 1500, 24}, {1203, 611, 24}, {1203, 611, 32}, {1001, 523, 24}, {37, 53, 32},
                        {9, 4000, 24},    {16, 3, 32},     {1, 1, 24}};
  cv::RNG rng(89);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.bits);
    TDib src, grey, expectedGrey, assigned;
    ASSERT_EQ(src.Create(c.w, c.h, c.bits), S_OK);
    rng.fill(common::images::WrapDib(src.header, src.bits), cv::RNG::UNIFORM, 0, 256);
    ASSERT_EQ(expectedGrey.CreateForOverwrite(c.w, c.h, 8), S_OK);
    ASSERT_TRUE(ConvertDibToGray(src.header, src.bits, expectedGrey.header, expectedGrey.bits));
    ASSERT_EQ(assigned.Assign(&expectedGrey), S_OK);
    // A kept block of the copy's size, left dirty.
    {
      TDib dirty;
      ASSERT_EQ(dirty.CreateForOverwrite(c.w, c.h, 8), S_OK);
      std::memset(dirty.bits, 0x5A, dirty.Header().biSizeImage);
    }
    TDib copy;
    ASSERT_EQ(grey.CreateForOverwrite(c.w, c.h, 8), S_OK);
    ASSERT_EQ(copy.CreateForOverwrite(c.w, c.h, 8), S_OK);
    std::memset(grey.header->bmiColors, 0x33, 256 * sizeof(RGBQUAD));
    ASSERT_TRUE(ConvertDibToGrayWithCopy(src.header, src.bits, grey.header, grey.bits, copy.bits));
    const size_t bytes = expectedGrey.Header().biSizeImage;
    EXPECT_EQ(0, std::memcmp(grey.header, expectedGrey.header, DibHeaderBytesForDepth(8)));
    EXPECT_EQ(0, std::memcmp(grey.bits, expectedGrey.bits, bytes));
    ASSERT_EQ(assigned.Header().biSizeImage, bytes);
    EXPECT_EQ(0, std::memcmp(copy.bits, assigned.bits, bytes));
  }
  // Other depths, sizes and overlapping buffers are refused, nothing written.
  TDib src, grey, copy, narrow, eight;
  ASSERT_EQ(src.Create(6, 4, 24), S_OK);
  std::memset(src.bits, 7, src.Header().biSizeImage);
  ASSERT_EQ(grey.Create(6, 4, 8), S_OK);
  ASSERT_EQ(copy.Create(6, 4, 8), S_OK);
  ASSERT_EQ(narrow.Create(5, 4, 8), S_OK);
  ASSERT_EQ(eight.Create(6, 4, 8), S_OK);
  std::memset(eight.bits, 9, eight.Header().biSizeImage);
  EXPECT_FALSE(ConvertDibToGrayWithCopy(src.header, src.bits, narrow.header, narrow.bits, copy.bits));
  EXPECT_FALSE(ConvertDibToGrayWithCopy(eight.header, eight.bits, grey.header, grey.bits, copy.bits));
  EXPECT_FALSE(ConvertDibToGrayWithCopy(src.header, src.bits, grey.header, grey.bits, nullptr));
  EXPECT_FALSE(ConvertDibToGrayWithCopy(src.header, src.bits, grey.header, grey.bits, grey.bits + 4));
  EXPECT_FALSE(ConvertDibToGrayWithCopy(src.header, src.bits, grey.header, src.bits + 8, copy.bits));
  const auto zero = [](const TDib& d) {
    return std::all_of(d.bits, d.bits + d.Header().biSizeImage, [](uint8_t b) { return b == 0; });
  };
  EXPECT_TRUE(zero(grey));
  EXPECT_TRUE(zero(copy));
  EXPECT_TRUE(zero(narrow));
  EXPECT_TRUE(std::all_of(src.bits, src.bits + src.Header().biSizeImage, [](uint8_t b) { return b == 7; }));
}
