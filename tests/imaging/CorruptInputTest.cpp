// Truncated and corrupted images of every format: a clear error code, never a
// crash (the fuzz target runs the same decoders under the sanitizers).
#include <random>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageOperations.h"

namespace imaging {
namespace {

using test::ImagingTest;

class CorruptInputTest : public ImagingTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  std::vector<uint8_t> Encoded() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(CodecForFormat(GetParam())->encodeMemory(&bytes, &length, 90, test::MakePattern(24, 64, 48)), 0);
    return std::vector<uint8_t>(bytes, bytes + length);
  }
};

TEST_P(CorruptInputTest, TruncatedDataIsRefused) {
  const std::vector<uint8_t> whole = Encoded();
  const CImageCodec* codec = CodecForFormat(GetParam());
  // Cut anywhere before the last 16 bytes (trailers that carry no pixels may
  // be missing without harm). JPEG decodes what its scan holds (see the
  // codec's own tests): only its headers are cut here.
  size_t end = whole.size() - std::min<size_t>(whole.size(), 16);
  if (GetParam() == kFormatJpeg) {
    for (size_t i = 2; i + 1 < whole.size(); ++i)
      if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
        end = i + 1;
        break;
      }
  }
  const size_t step = std::max<size_t>(1, end / 60);
  for (size_t length = 0; length < end; length += step) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    TResultContainer out{};
    EXPECT_NE(codec->decodeMemory(ImageBuffer{cut.data(), cut.size()}, &out), 0);
    ImageDecodeRequest request{cut.data(), cut.size(), 0};
    TResultContainer* decoded = nullptr;
    EXPECT_NE(DecodeImageBuffer(&request, &decoded, true), 0);
    ReleaseThreadAllocations();
  }
}

TEST_P(CorruptInputTest, CorruptedDataNeverCrashes) {
  const std::vector<uint8_t> whole = Encoded();
  const CImageCodec* codec = CodecForFormat(GetParam());
  std::mt19937 random(1234 + GetParam());
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bytes = whole;
    const int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i) {
      // Headers are where the lengths and sizes live: hit them often.
      const size_t limit = round % 2 == 0 ? std::min<size_t>(bytes.size(), 200) : bytes.size();
      bytes[random() % limit] = static_cast<uint8_t>(random());
    }
    TResultContainer out{};
    const int32_t result = codec->decodeMemory(ImageBuffer{bytes.data(), bytes.size()}, &out);
    if (result == 0) {
      ASSERT_NE(+out.buffer, nullptr);
      EXPECT_GT(test::RawOf(out)->bmi->bmiHeader.biWidth, 0);
    }
    ImageInfo info{};
    GetImageMemoryInfo(ImageBuffer{bytes.data(), bytes.size()}, &info);
    ReleaseThreadAllocations();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CorruptInputTest,
                         ::testing::Values(kFormatBmp, kFormatJpeg, kFormatPng, kFormatTiff, kFormatGif, kFormatWsq,
                                           kFormatJpeg2000, kFormatWebP),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "format" + std::to_string(info.param);
                         });

TEST_F(ImagingTest, CorruptFilesGiveAnErrorFromLoad) {
  for (const char* name : {"a.bmp", "a.jpg", "a.png", "a.tif", "a.gif", "a.wsq", "a.jp2", "a.webp"}) {
    test::WriteFile(dir_ / name, std::vector<uint8_t>(300, 0xA5));
    TResultContainer c{};
    EXPECT_NE(LoadImageFile(test::Wide(dir_ / name), &c, false, true), 0) << name;
  }
}

}  // namespace
}  // namespace imaging
