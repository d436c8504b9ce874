// The WSQ codec around the WSQ coder: row order, padding, resolution and
// the answers for bad input.
#include "imaging/codecs/WsqImageCodec.h"

#include <cmath>

#include "ImagingTestSupport.h"

namespace imaging {
namespace {

using test::ImagingTest;

// Compares the first byte of each pixel over the first width columns only, so b may have wider,
// padded rows than a. The height is taken from a, and b must have at least as many rows.
double Psnr(const TRawImageContainer* a, const TRawImageContainer* b, int width) {
  double sum = 0;
  const int height = a->bmi->bmiHeader.biHeight;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = test::PixelAt(a, x, y)[0] - test::PixelAt(b, x, y)[0];
      sum += d * d;
    }
  }
  const double mse = sum / (static_cast<double>(width) * height);
  // Identical images would divide by zero, so they get 99. A mean square error of 1 gives about
  // 48.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ImagingTest, WsqRoundTripKeepsRowOrderResolutionAndPadsTheWidth) {
  const CWsqImageCodec codec;
  // A width of 101 is not a multiple of four, so the 8-bit rows carry three padding bytes.
  TRawImageContainer* source = test::MakePattern(8, 101, 80, 19685);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(codec.encodeMemory(&bytes, &length, 0, source), 0);
  ASSERT_EQ(codec.probe(ImageBuffer{bytes, length}), kFormatWsq);
  ImageInfo info{};
  ASSERT_EQ(codec.infoMemory(ImageBuffer{bytes, length}, &info), 0);
  EXPECT_EQ(info.width, 104u);  // the padded row length is encoded
  EXPECT_EQ(info.height, 80u);
  EXPECT_EQ(info.xResolution, 19685);
  TResultContainer out{};
  ASSERT_EQ(codec.decodeMemory(ImageBuffer{bytes, length}, &out), 0);
  const TRawImageContainer* decoded = test::RawOf(out);
  EXPECT_EQ(decoded->bmi->bmiHeader.biWidth, 104);
  EXPECT_EQ(decoded->bmi->bmiHeader.biBitCount, 8);
  EXPECT_EQ(decoded->bmi->bmiHeader.biXPelsPerMeter, 19685);
  // 25 dB allows a mean square error of about 206, or some 14 grey levels. Rows are compared at
  // the same y, so a decoder that flipped the image would be measured against the wrong rows.
  EXPECT_GT(Psnr(source, decoded, 101), 25.0);
  // The padding columns come back (near) zero.
  EXPECT_LT(test::PixelAt(decoded, 103, 40)[0], 40);
}

TEST_F(ImagingTest, WsqWritesColourImagesAsGreyAndLeavesThemAlone) {
  const CWsqImageCodec codec;
  TRawImageContainer* source = test::MakePattern(24, 64, 64, 11811);
  // Copied before encoding, so that a change made to the source header by the encoder would show.
  const BITMAPINFOHEADER before = source->bmi->bmiHeader;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(codec.encodeMemory(&bytes, &length, 0, source), 0);
  EXPECT_EQ(source->bmi->bmiHeader.biBitCount, before.biBitCount);
  TResultContainer out{};
  ASSERT_EQ(codec.decodeMemory(ImageBuffer{bytes, length}, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biBitCount, 8);
  // The resolution passes through whole pixels per inch: 11811 becomes 300 in the file and is
  // converted back on decoding.
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biXPelsPerMeter, WsqPpiToPixelsPerMetre(300));
}

TEST_F(ImagingTest, WsqResolutionConversions) {
  EXPECT_EQ(WsqPpiToPixelsPerMetre(500), 19685);
  // 19685 times 0.0254 is 499.999, so this conversion must round to reach 500. PixelsPerMetreToDpi
  // truncates and would give 499.
  EXPECT_EQ(WsqPixelsPerMetreToPpi(19685, 19685), 500);
  EXPECT_EQ(WsqPixelsPerMetreToPpi(11811, 11811), 300);
  // A negative resolution gives 0 pixels per metre, not a negative number.
  EXPECT_EQ(WsqPpiToPixelsPerMetre(-1), 0);
}

TEST_F(ImagingTest, WsqBadInput) {
  const CWsqImageCodec codec;
  // Both arrays begin with the start marker 0xFFA0 and the comment marker 0xFFA8. They differ only
  // in length, which shows that probe needs more than four bytes.
  const uint8_t fourBytes[] = {0xFF, 0xA0, 0xFF, 0xA8};
  const uint8_t fiveBytes[] = {0xFF, 0xA0, 0xFF, 0xA8, 0x00};
  EXPECT_EQ(codec.probe(ImageBuffer{fourBytes, 4}), kFormatUnknown);
  EXPECT_EQ(codec.probe(ImageBuffer{fiveBytes, 5}), kFormatWsq);
  TResultContainer out{};
  EXPECT_EQ(codec.decodeMemory(ImageBuffer{fiveBytes, 0}, &out), 1);
  // Passing probe does not make the data decodable: the comment segment ends inside its length
  // field. The answer is 4, as opposed to 1 for an empty buffer, and the container keeps its null
  // buffer.
  EXPECT_EQ(codec.decodeMemory(ImageBuffer{fiveBytes, 5}, &out), 4);
  EXPECT_EQ(+out.buffer, nullptr);
  ImageInfo info{};
  EXPECT_EQ(codec.infoMemory(ImageBuffer{fiveBytes, 5}, &info), 4);
}

}  // namespace
}  // namespace imaging
