// Loading files and folders, decoding memory, saving and encoding through the
// operations behind the command function.
#include "imaging/ImageOperations.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <vector>

#include "DepthPixels.h"
#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImagingCommands.h"

namespace imaging {
namespace {

using test::ImagingTest;

// Encoded bytes of a pattern image in a format.
std::vector<uint8_t> Encoded(int32_t format, uint32_t bits = 24, int32_t width = 21, int32_t height = 13) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CodecForFormat(format)->encodeMemory(&bytes, &length, 90, test::MakePattern(bits, width, height)), 0);
  return std::vector<uint8_t>(bytes, bytes + length);
}

class ImageOperationsTest : public ImagingTest {
 protected:
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    test::WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }
};

TEST_F(ImageOperationsTest, LoadTakesTheLightFromTheFileName) {
  Write("page1_IR.HR.bmp", Encoded(kFormatBmp));
  Write("photo.bmp", Encoded(kFormatBmp));
  TResultContainer* ir = nullptr;
  ASSERT_EQ(LoadImageFileToNewContainer(test::Wide(dir_ / "page1_IR.HR.bmp"), &ir, true), 0);
  EXPECT_EQ(ir->result_type, kResultRawImage);
  EXPECT_EQ(ir->light, 0x40000018u);
  EXPECT_EQ(ir->list_idx, 0u);
  EXPECT_EQ(ir->page_idx, 0u);
  // A grey light makes the image 8-bit grey when normalising.
  EXPECT_EQ(test::RawOf(*ir)->bmi->bmiHeader.biBitCount, 8);
  TResultContainer* photo = nullptr;
  ASSERT_EQ(LoadImageFileToNewContainer(test::Wide(dir_ / "photo.bmp"), &photo, true), 0);
  EXPECT_EQ(photo->light, kLightWhiteFull);
  EXPECT_EQ(test::RawOf(*photo)->bmi->bmiHeader.biBitCount, 24);
}

TEST_F(ImageOperationsTest, LoadFindsTheFormatByContentWhenTheExtensionLies) {
  Write("really_a_jpeg.png", Encoded(kFormatJpeg));
  TResultContainer c{};
  ASSERT_EQ(LoadImageFile(test::Wide(dir_ / "really_a_jpeg.png"), &c, false, false), 0);
  EXPECT_EQ(test::RawOf(c)->bmi->bmiHeader.biWidth, 21);
  ImageInfo info{};
  ASSERT_EQ(GetImageFileInfo(test::Wide(dir_ / "really_a_jpeg.png"), &info), 0);
  EXPECT_EQ(info.format, static_cast<uint32_t>(kFormatJpeg));
}

TEST_F(ImageOperationsTest, RawLoadKeepsTheFileBytes) {
  const std::vector<uint8_t> png = Encoded(kFormatPng);
  Write("x_UV.png", png);
  TResultContainer c{};
  ASSERT_EQ(LoadImageFile(test::Wide(dir_ / "x_UV.png"), &c, true, true), 0);
  EXPECT_EQ(c.result_type, kResultFileImage);
  ASSERT_EQ(c.buf_length, png.size());
  EXPECT_EQ(std::vector<uint8_t>(c.buffer, c.buffer + c.buf_length), png);
  EXPECT_EQ(c.light, 0x80u);
}

TEST_F(ImageOperationsTest, LoadRefusesWhatIsNotARegularImageFile) {
  TResultContainer c{};
  EXPECT_EQ(LoadImageFile(test::Wide(dir_ / "missing.png"), &c, false, true), 1);
  EXPECT_EQ(LoadImageFile(test::Wide(dir_), &c, false, true), 1);
  ASSERT_EQ(::mkfifo((dir_ / "pipe_IR.png").c_str(), 0600), 0);
  EXPECT_EQ(LoadImageFile(test::Wide(dir_ / "pipe_IR.png"), &c, false, true), 1);  // returns, never blocks
  TResultContainer* out = nullptr;
  EXPECT_EQ(LoadImageFileToNewContainer(u"", &out, true), 2);
}

TEST_F(ImageOperationsTest, FolderLoadAcceptsOnlyLightNamedImages) {
  Write("a_WHITE.jpg", Encoded(kFormatJpeg));
  Write("b.jpg", Encoded(kFormatJpeg));
  Write(".hidden_IR.bmp", Encoded(kFormatBmp));
  Write("c_UV.txt", {1, 2, 3});
  std::filesystem::create_directory(dir_ / "sub_IR.png");
  TResultContainerList* list = nullptr;
  ASSERT_EQ(read_dir(test::Wide(dir_), &list, false, true), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1u);
  EXPECT_EQ(list->List[0].light, kLightWhiteFull);
  EXPECT_EQ(list->List[0].result_type, kResultRawImage);
}

TEST_F(ImageOperationsTest, EmptyAndMissingFoldersHandOutNothing) {
  TResultContainerList* list = nullptr;
  EXPECT_EQ(read_dir(test::Wide(dir_), &list, false, true), 1);
  EXPECT_EQ(read_dir(test::Wide(dir_ / "nope"), &list, false, true), 1);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ImageOperationsTest, FolderLoadStopsAtTheFirstBadFileButHandsOutTheList) {
  Write("a_IR.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  TResultContainerList* list = nullptr;
  EXPECT_EQ(read_dir(test::Wide(dir_), &list, false, true), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count, 1u);
}

TEST_F(ImageOperationsTest, DecodeBufferFindsAnImageBehindLeadingBytes) {
  std::vector<uint8_t> bytes(100, 0x55);
  const std::vector<uint8_t> png = Encoded(kFormatPng);
  bytes.insert(bytes.end(), png.begin(), png.end());
  ImageDecodeRequest request{bytes.data(), bytes.size(), 0};
  TResultContainer* out = nullptr;
  ASSERT_EQ(DecodeImageBuffer(&request, &out, true), 0);
  EXPECT_EQ(out->light, kLightWhiteFull);
  EXPECT_EQ(test::RawOf(*out)->bmi->bmiHeader.biWidth, 21);
}

TEST_F(ImageOperationsTest, DecodeBufferTriesOnlyTheFirstByteOfLargeBuffers) {
  std::vector<uint8_t> bytes(2 << 20, 0x55);
  const std::vector<uint8_t> png = Encoded(kFormatPng);
  bytes.insert(bytes.end(), png.begin(), png.end());
  ImageDecodeRequest request{bytes.data(), bytes.size(), 0x8};
  TResultContainer* out = nullptr;
  EXPECT_NE(DecodeImageBuffer(&request, &out, true), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->light, 0x8u);
  EXPECT_EQ(+out->buffer, nullptr);
}

TEST_F(ImageOperationsTest, DecodeBufferKeepsTheLightOfACallerContainer) {
  const std::vector<uint8_t> jpeg = Encoded(kFormatJpeg);
  TResultContainer mine{};
  mine.light = 0x100;
  TResultContainer* out = &mine;
  ImageDecodeRequest request{jpeg.data(), jpeg.size(), 0x80};
  ASSERT_EQ(DecodeImageBuffer(&request, &out, true), 0);
  EXPECT_EQ(mine.light, 0x100u);
  EXPECT_EQ(test::RawOf(mine)->bmi->bmiHeader.biBitCount, 8);  // grey light: grey output
}

TEST_F(ImageOperationsTest, DecodeEveryFormatFromMemory) {
  for (int32_t format :
       {kFormatBmp, kFormatJpeg, kFormatPng, kFormatTiff, kFormatGif, kFormatJpeg2000, kFormatWebP, kFormatWsq}) {
    SCOPED_TRACE(format);
    const std::vector<uint8_t> bytes = Encoded(format, 24, 40, 40);
    ImageDecodeRequest request{bytes.data(), bytes.size(), 0};
    TResultContainer* out = nullptr;
    ASSERT_EQ(DecodeImageBuffer(&request, &out, true), 0);
    EXPECT_EQ(test::RawOf(*out)->bmi->bmiHeader.biWidth, 40);
    ImageInfo info{};
    ASSERT_EQ(GetImageMemoryInfo(ImageBuffer{bytes.data(), bytes.size()}, &info), 0);
    EXPECT_EQ(info.format, static_cast<uint32_t>(format));
  }
}

TEST_F(ImageOperationsTest, GifInfoReportsItsFixedResolutionAndDepth) {
  const std::vector<uint8_t> gif = Encoded(kFormatGif);
  ImageInfo info{};
  ASSERT_EQ(GetImageMemoryInfo(ImageBuffer{gif.data(), gif.size()}, &info), 0);
  EXPECT_EQ(info.xResolution, 2834);
  EXPECT_EQ(info.bitsPerPixel, 8u);
}

TEST_F(ImageOperationsTest, SavingA32BitImageAsJpegLeavesThe24BitImageInTheContainer) {
  TResultContainer c{};
  AttachRawImage(&c, test::MakePattern(32, 17, 9));
  c.light = kLightWhiteFull;
  const std::u16string path = test::Wide(dir_ / "new" / "deeper" / "x.jpg");
  ImageSaveRequest request{kFormatJpeg, 80, &c, path.c_str(), nullptr, nullptr};
  ASSERT_EQ(SaveContainerImage(&request), 0);
  EXPECT_EQ(test::RawOf(c)->bmi->bmiHeader.biBitCount, 24);
  TResultContainer back{};
  ASSERT_EQ(LoadImageFile(path, &back, false, true), 0);
  EXPECT_EQ(test::RawOf(back)->bmi->bmiHeader.biBitCount, 24);
}

// Images of every depth, their rows stored bottom-up or top-down, encoded as
// bitmap files: the file shows the picture the image holds, made 8-bit grey
// or 24-bit colour as the depth normalisation makes it.
TEST_F(ImageOperationsTest, EncodedImagesOfEveryDepthAndRowOrderKeepTheirPicture) {
  constexpr int32_t kWidth = 19, kHeight = 11;
  auto level = [](int32_t x, int32_t y, int32_t channel) { return static_cast<uint8_t>(x * 11 + y * 29 + channel * 83); };
  for (uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << topDown);
      const uint32_t stride = DibStride(kWidth, bits);
      TRawImageContainer* image = CreateRawImage(bits, kWidth, topDown ? -kHeight : kHeight, stride * kHeight, 0, 0);
      ASSERT_NE(image, nullptr);
      // Grey palettes of the palette depths; 5-5-5 masks for 16 bits.
      if (bits == 1 || bits == 4) {
        const uint32_t top = (1u << bits) - 1;
        for (uint32_t i = 0; i <= top; ++i) {
          const auto v = static_cast<BYTE>(i * 255 / top);
          image->bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
        }
      }
      if (bits == 16) {
        const uint32_t masks[2] = {0x7C00, 0x3E0};
        std::memcpy(image->bmi->bmiColors, masks, sizeof(masks));
      }
      // Blue, green and red of each pixel of the picture, top row first.
      std::vector<std::array<uint8_t, 3>> picture(static_cast<size_t>(kWidth) * kHeight);
      for (int32_t row = 0; row < kHeight; ++row) {
        uint8_t* stored = image->bits + static_cast<size_t>(topDown ? row : kHeight - 1 - row) * stride;
        for (int32_t x = 0; x < kWidth; ++x)
          picture[static_cast<size_t>(row) * kWidth + x] =
              tavrin_test::StoreDepthPixel(stored, x, static_cast<int32_t>(bits),
                                           {level(x, row, 0), level(x, row, 1), level(x, row, 2), level(x, row, 3)});
      }
      TResultContainer c{};
      AttachRawImage(&c, image);
      c.light = kLightWhiteFull;
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      ImageSaveRequest request{kFormatBmp, 0, &c, nullptr, &bytes, &length};
      ASSERT_EQ(EncodeContainerImage(&request), 0);
      TResultContainer decoded{};
      ASSERT_EQ(DecodeImageMemory(bytes, length, kFormatBmp, &decoded, false), 0);
      const TRawImageContainer* file = test::RawOf(decoded);
      const uint32_t depth = bits == 8 ? 8 : 24;
      ASSERT_EQ(file->bmi->bmiHeader.biBitCount, depth);
      ASSERT_EQ(file->bmi->bmiHeader.biWidth, kWidth);
      ASSERT_EQ(file->bmi->bmiHeader.biHeight, kHeight);
      size_t wrong = 0;
      for (int32_t row = 0; row < kHeight; ++row)
        for (int32_t x = 0; x < kWidth; ++x) {
          const uint8_t* px = test::PixelAt(file, x, kHeight - 1 - row);
          const std::array<uint8_t, 3>& e = picture[static_cast<size_t>(row) * kWidth + x];
          if (depth == 8 ? px[0] != e[0] : (px[0] != e[0] || px[1] != e[1] || px[2] != e[2])) ++wrong;
        }
      EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(ImageOperationsTest, SaveAndEncodeCheckTheirArguments) {
  TResultContainer c{};
  AttachRawImage(&c, test::MakePattern(24, 4, 4));
  const std::u16string path = test::Wide(dir_ / "x.bmp");
  ImageSaveRequest unknownFormat{5, 0, &c, path.c_str(), nullptr, nullptr};
  EXPECT_EQ(SaveContainerImage(&unknownFormat), 2);
  ImageSaveRequest noPath{kFormatBmp, 0, &c, nullptr, nullptr, nullptr};
  EXPECT_EQ(SaveContainerImage(&noPath), 2);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ImageSaveRequest noOutput{kFormatPng, 0, &c, nullptr, nullptr, &length};
  EXPECT_EQ(EncodeContainerImage(&noOutput), 2);
  TResultContainer file{};
  file.result_type = kResultFileImage;
  file.buffer = c.buffer;
  ImageSaveRequest wrongType{kFormatPng, 0, &file, nullptr, &bytes, &length};
  EXPECT_EQ(EncodeContainerImage(&wrongType), 2);
  c.result_type = kResultRawUncroppedImage;  // encoding also takes uncropped images
  ImageSaveRequest uncropped{kFormatPng, 0, &c, nullptr, &bytes, &length};
  EXPECT_EQ(EncodeContainerImage(&uncropped), 0);
  EXPECT_GT(length, 0u);
}

}  // namespace
}  // namespace imaging
