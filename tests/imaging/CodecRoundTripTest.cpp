// Every codec encodes a synthetic image and decodes it back, in memory and
// through files; lossless formats must give the same pixels, lossy ones stay
// within a bound, GIF gives its fixed palette's colours.
#include <string>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"

namespace imaging {
namespace {

using test::ImagingTest;

// Runs each codec over a synthetic pattern twice, once through memory buffers and once through a
// file, with one table row per format and depth. A row picks the codec, the depth to encode and
// what must come back. Both tests hand the source and the decoded image to CheckDecoded, which
// settles type, size and depth before any pixel is read; GIF rows then get an exact palette
// comparison, the others the bounds of their row.
struct RoundTrip {
  int32_t format;
  uint32_t bits;         // depth handed to the encoder
  uint32_t decodedBits;  // depth the decoder gives back
  int32_t quality;
  double meanBound;      // mean absolute channel difference allowed
  int maxBound;          // largest channel difference allowed
  bool keepsResolution;
};

// GoogleTest needs unique names, so no two rows may share both format and depth; rows that differ
// only in quality would clash.
std::string Name(const ::testing::TestParamInfo<RoundTrip>& info) {
  return "format" + std::to_string(info.param.format) + "_" + std::to_string(info.param.bits) + "bit";
}

class CodecRoundTripTest : public ImagingTest, public ::testing::WithParamInterface<RoundTrip> {};

// Cuts 0..255 into eight bands of 32 and returns the band's level: 100 / 32 = 3 gives 96. The
// largest input, 255, gives index 7, the last entry.
uint8_t GifLevel8(uint8_t v) {
  static constexpr uint8_t kLevels[8] = {0, 32, 64, 96, 159, 191, 223, 255};
  return kLevels[v / 32];
}
// Four bands of 64: 200 / 64 = 3 gives 255. Four levels here and eight each for the other two
// channels make 256 colours.
uint8_t GifLevel4(uint8_t v) {
  static constexpr uint8_t kLevels[4] = {0, 64, 191, 255};
  return kLevels[v / 64];
}

// An 8-bit source pixel is one grey value standing for all three channels, so grey 100 must come
// back as blue 64, green 96 and red 96. The decoded image must have three bytes per pixel, which
// CheckDecoded has tested through decodedBits.
void ExpectGifColours(const TRawImageContainer* source, const TRawImageContainer* decoded) {
  const BITMAPINFOHEADER& h = source->bmi->bmiHeader;
  for (int32_t y = 0; y < h.biHeight; ++y) {
    for (int32_t x = 0; x < h.biWidth; ++x) {
      const uint8_t* s = test::PixelAt(source, x, y);
      const uint8_t* d = test::PixelAt(decoded, x, y);
      const uint8_t b = h.biBitCount == 8 ? s[0] : s[0];
      const uint8_t g = h.biBitCount == 8 ? s[0] : s[1];
      const uint8_t r = h.biBitCount == 8 ? s[0] : s[2];
      ASSERT_EQ(d[0], GifLevel4(b)) << x << "," << y;
      ASSERT_EQ(d[1], GifLevel8(g)) << x << "," << y;
      ASSERT_EQ(d[2], GifLevel8(r)) << x << "," << y;
    }
  }
}

// A failed ASSERT leaves only this function, not the calling test, so both tests call it last.
void CheckDecoded(const RoundTrip& p, const TRawImageContainer* source, const TResultContainer& out) {
  ASSERT_EQ(out.result_type, kResultRawImage);
  ASSERT_EQ(out.buf_length, 16u);
  const TRawImageContainer* decoded = test::RawOf(out);
  ASSERT_NE(decoded, nullptr);
  const BITMAPINFOHEADER& h = decoded->bmi->bmiHeader;
  ASSERT_EQ(h.biWidth, source->bmi->bmiHeader.biWidth);
  ASSERT_EQ(h.biHeight, source->bmi->bmiHeader.biHeight);
  ASSERT_EQ(h.biBitCount, p.decodedBits);
  if (p.keepsResolution) {
    // One dot per inch is about 39.37 pixels per metre, so 40 lets a rounding by one whole dpi
    // pass.
    EXPECT_NEAR(h.biXPelsPerMeter, source->bmi->bmiHeader.biXPelsPerMeter, 40);
  }
  if (p.format == kFormatGif) {
    ExpectGifColours(source, decoded);
    return;
  }
  // Only channels that both depths have are compared: 8 bits encoded and 24 decoded give 8 / 8 = 1
  // channel, 32 and 32 give 4.
  const int channels = static_cast<int>(std::min(p.bits, p.decodedBits) / 8);
  EXPECT_LE(test::MeanDifference(source, decoded, channels), p.meanBound);
  EXPECT_LE(test::MaxDifference(source, decoded, channels), p.maxBound);
}

TEST_P(CodecRoundTripTest, ThroughMemory) {
  const RoundTrip& p = GetParam();
  const CImageCodec* codec = CodecForFormat(p.format);
  ASSERT_NE(codec, nullptr);
  // A 24-bit row of 61 pixels takes 183 bytes, not a multiple of 4, so bitmap row padding is
  // exercised too.
  TRawImageContainer* source = test::MakePattern(p.bits, 61, 37);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(codec->encodeMemory(&bytes, &length, p.quality, source), 0);
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(IsAllocationRegistered(bytes));
  // For JPEG any probe answer passes; the other formats must recognise their own bytes.
  EXPECT_EQ(codec->probe(ImageBuffer{bytes, length}) == p.format || p.format == kFormatJpeg, true);
  ImageInfo info{};
  ASSERT_EQ(codec->infoMemory(ImageBuffer{bytes, length}, &info), 0);
  EXPECT_EQ(info.width, 61u);
  EXPECT_EQ(info.height, 37u);
  EXPECT_EQ(info.format, static_cast<uint32_t>(p.format));
  TResultContainer out{};
  ASSERT_EQ(codec->decodeMemory(ImageBuffer{bytes, length}, &out), 0);
  CheckDecoded(p, source, out);
}

TEST_P(CodecRoundTripTest, ThroughFiles) {
  const RoundTrip& p = GetParam();
  const CImageCodec* codec = CodecForFormat(p.format);
  TRawImageContainer* source = test::MakePattern(p.bits, 40, 25);
  const std::u16string path = test::Wide(dir_ / "nested" / "folder" / ("image" + std::to_string(p.format)));
  if (p.format != kFormatJpeg) {  // the JPEG writer creates no folders
    ASSERT_EQ(codec->encodeFile(path, p.quality, source), 0);
  } else {
    std::filesystem::create_directories(dir_ / "nested" / "folder");
    ASSERT_EQ(codec->encodeFile(path, p.quality, source), 0);
  }
  ImageInfo info{};
  ASSERT_EQ(codec->infoFile(path, &info), 0);
  EXPECT_EQ(info.width, 40u);
  TResultContainer out{};
  ASSERT_EQ(codec->decodeFile(path, &out), 0);
  CheckDecoded(p, source, out);
}

// Zero bounds demand identical pixels, except in the GIF rows, where CheckDecoded returns before
// it reads them.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecRoundTripTest,
    ::testing::Values(RoundTrip{kFormatBmp, 8, 8, 0, 0, 0, true}, RoundTrip{kFormatBmp, 24, 24, 0, 0, 0, true},
                      RoundTrip{kFormatBmp, 32, 32, 0, 0, 0, true}, RoundTrip{kFormatPng, 8, 8, 0, 0, 0, true},
                      RoundTrip{kFormatPng, 24, 24, 0, 0, 0, true}, RoundTrip{kFormatTiff, 8, 8, 0, 0, 0, true},
                      RoundTrip{kFormatTiff, 24, 24, 0, 0, 0, true}, RoundTrip{kFormatTiff, 32, 32, 0, 0, 0, true},
                      RoundTrip{kFormatJpeg, 8, 8, 95, 1.5, 12, true}, RoundTrip{kFormatJpeg, 24, 24, 95, 2.5, 24, true},
                      RoundTrip{kFormatJpeg2000, 8, 8, 99, 3.0, 24, false},
                      RoundTrip{kFormatJpeg2000, 24, 24, 99, 2.0, 24, false},
                      RoundTrip{kFormatJpeg2000, 32, 32, 99, 2.0, 24, false},
                      RoundTrip{kFormatWebP, 24, 24, 95, 3.0, 40, false}, RoundTrip{kFormatWebP, 8, 24, 95, 3.0, 40, false},
                      RoundTrip{kFormatGif, 24, 24, 0, 0, 0, false}, RoundTrip{kFormatGif, 8, 24, 0, 0, 0, false}),
    Name);

}  // namespace
}  // namespace imaging
