// The convenience operations: saving by path and by light and page, and
// decoding straight into a matrix.
#include "imaging/ImagingConvenience.h"

#include <opencv2/core.hpp>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"

namespace imaging {
namespace {

using test::ImagingTest;

TEST_F(ImagingTest, SaveImageByPathChoosesTheFormatByExtension) {
  TResultContainer c{};
  AttachRawImage(&c, test::MakeHostPattern(24, 8, 8));
  // The light code supplies the base of the file name only in folder saves. Here the path is given
  // in full, so the extension alone has to decide the format.
  c.light = 6;
  ASSERT_EQ(SaveImageByPath(test::Wide(dir_ / "x.png"), kFormatUnknown, &c), 0);
  // The extension .dat names no image format, so the save falls back to JPEG instead of failing.
  ASSERT_EQ(SaveImageByPath(test::Wide(dir_ / "x.dat"), kFormatUnknown, &c), 0);
  const std::vector<uint8_t> png = test::ReadFile(dir_ / "x.png");
  const std::vector<uint8_t> jpeg = test::ReadFile(dir_ / "x.dat");
  // The probes read the written bytes, so a PNG named correctly but encoded as something else
  // would be caught here.
  EXPECT_EQ(CodecForFormat(kFormatPng)->probe(ImageBuffer{png.data(), png.size()}), kFormatPng);
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->probe(ImageBuffer{jpeg.data(), jpeg.size()}), kFormatJpeg);
  EXPECT_EQ(SaveImageByPath(u"", kFormatUnknown, &c), 2);
}

TEST_F(ImagingTest, SaveImagesByLightAndPageWritesPageFolders) {
  TResultContainer images[3] = {};
  for (TResultContainer& c : images) AttachRawImage(&c, test::MakeHostPattern(32, 8, 8));
  images[0].light = 6;
  images[1].light = 6;
  // The first two images share the light and so the file name. The page number keeps them apart by
  // placing the second one in its own folder.
  images[1].page_idx = 1;
  images[2].light = 0x800000;  // no name: skipped
  TResultContainerList list{3, images};
  ASSERT_EQ(SaveImagesByLightAndPage(test::Wide(dir_), &list), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "WHITE.jpg"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "page1" / "WHITE.jpg"));
  // The iterator does not descend, so the two entries are WHITE.jpg and the folder page1. A file
  // written for the unnamed light would make it three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2);
  EXPECT_EQ(SaveImagesByLightAndPage(u"", &list), 8);
}

TEST_F(ImagingTest, DecodeSizeLimitScalesLargerImagesDown) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeMemory(&bytes, &length, 0, test::MakePattern(24, 40, 20)), 0);
  const std::vector<uint8_t> png(bytes, bytes + length);
  struct Case {
    int32_t limit;
    int32_t width, height;
  };
  // The limit applies to the longer side and the other follows in proportion: 40x20 at limit 10
  // becomes 10x5, and at 30 it becomes 30x15. A side equal to the limit is left alone.
  for (const Case& c : {Case{2147483647, 40, 20}, Case{40, 40, 20}, Case{10, 10, 5}, Case{30, 30, 15}}) {
    SetDecodeSizeLimitForAll(c.limit);
    // The limit is read back from the JPEG codec while the decode below uses PNG, which shows that
    // one call reaches more than the codec in use.
    EXPECT_EQ(CodecForFormat(kFormatJpeg)->decodeSizeLimit(), c.limit);
    cv::Mat m;
    ASSERT_EQ(DecodeImageToMat(png.data(), png.size(), &m, false, false), 0);
    EXPECT_EQ(m.cols, c.width) << c.limit;
    EXPECT_EQ(m.rows, c.height) << c.limit;
  }
  // The limit stays set after the test ends, so the largest value is put back. Otherwise the last
  // case's 30 would shrink images in later tests.
  SetDecodeSizeLimitForAll(2147483647);
}

TEST_F(ImagingTest, DecodeImageToMatGreyAndFlipped) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeMemory(&bytes, &length, 0, test::MakePattern(24, 20, 10)), 0);
  const std::vector<uint8_t> png(bytes, bytes + length);
  cv::Mat colour, grey, flipped;
  ASSERT_EQ(DecodeImageToMat(png.data(), png.size(), &colour, false, false), 0);
  EXPECT_EQ(colour.channels(), 3);
  ASSERT_EQ(DecodeImageToMat(png.data(), png.size(), &grey, true, false), 0);
  EXPECT_EQ(grey.channels(), 1);
  ASSERT_EQ(DecodeImageToMat(png.data(), png.size(), &flipped, false, true), 0);
  // The pattern's green grows upwards: the bottom row in memory has green 0,
  // the first row of the flipped matrix is the picture's top (green 255).
  EXPECT_EQ(colour.at<cv::Vec3b>(0, 0)[1], 0);
  // With 10 rows the pattern gives row 9 a green of 9 * 255 / 9 = 255.
  EXPECT_EQ(flipped.at<cv::Vec3b>(0, 0)[1], 255);
  EXPECT_EQ(DecodeImageToMat(nullptr, 5, &colour, false, false), 2);
}

TEST_F(ImagingTest, LoadDirectoryRefusesASetOutput) {
  TResultContainerList existing{};
  // The output already points at a list, and loading answers 2 instead of replacing that pointer.
  TResultContainerList* out = &existing;
  EXPECT_EQ(LoadDirectory(test::Wide(dir_), &out), 2);
  EXPECT_EQ(LoadDirectory(u"", nullptr), 2);
}

}  // namespace
}  // namespace imaging
