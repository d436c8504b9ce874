#include "imaging/ImageFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imaging {
namespace {

TEST(ImageFormatTest, FormatFromFileName) {
  struct Case {
    std::u16string path;
    int32_t format;
  };
  const Case cases[] = {
      {u"A.JPEG", kFormatJpeg},      {u"b.tiff", kFormatTiff},       {u"c.jpgx", kFormatJpeg},
      {u"noext", kFormatUnknown},    {u"..", kFormatUnknown},        {u"d.J2K", kFormatJpeg2000},
      {u".bmp", kFormatUnknown},     {u"dir.png/file", kFormatUnknown}, {u"dir/x.webp", kFormatWebP},
      {u"x.gif:stream", kFormatGif}, {u"x.wsq", kFormatWsq},         {u"", kFormatUnknown},
      {u"C:\\scans\\p.Bmp", kFormatBmp},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFromFileName(c.path), c.format) << std::string(c.path.begin(), c.path.end());
}

TEST(ImageFormatTest, ExtensionForFormatReadsTheFirstRow) {
  EXPECT_EQ(ExtensionForFormat(kFormatJpeg), u".jpg");
  EXPECT_EQ(ExtensionForFormat(kFormatTiff), u".tif");
  EXPECT_EQ(ExtensionForFormat(kFormatJpeg2000), u".jp2");
  EXPECT_TRUE(ExtensionForFormat(5).empty());
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values, size_t size) {
  std::vector<uint8_t> b(size, 0);
  size_t i = 0;
  for (int v : values) b[i++] = static_cast<uint8_t>(v);
  return b;
}

TEST(ImageFormatTest, DetectFormatBySignature) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t format;
  };
  std::vector<uint8_t> bmp54 = Bytes({'B', 'M'}, 54);
  bmp54[14] = 40;
  std::vector<uint8_t> bmp55 = bmp54;
  bmp55.push_back(0);
  std::vector<uint8_t> webpTooLong = Bytes({'R', 'I', 'F', 'F', 0xFF, 0, 0, 0, 'W', 'E', 'B', 'P'}, 20);
  std::vector<uint8_t> webpOk = Bytes({'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'E', 'B', 'P'}, 20);
  const Case cases[] = {
      {bmp54, kFormatUnknown},
      {bmp55, kFormatBmp},
      {Bytes({0x49, 0x49, 0x2A, 0x00}, 9), kFormatTiff},
      {Bytes({0x4D, 0x4D, 0x00, 0x2A}, 9), kFormatTiff},
      {Bytes({0x49, 0x49, 0x2B, 0x00}, 9), kFormatUnknown},
      {Bytes({0xFF, 0xD8, 0xFF, 0xE0}, 5), kFormatJpeg},
      {Bytes({0xFF, 0xD8, 0xFF, 0xE1}, 5), kFormatUnknown},
      {Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 9), kFormatPng},
      {webpTooLong, kFormatUnknown},
      {webpOk, kFormatWebP},
      {Bytes({0xFF, 0xA0, 0xFF}, 5), kFormatWsq},
      {Bytes({'G', 'I', 'F', '8', '9', 'a'}, 7), kFormatGif},
      {Bytes({'G', 'I', 'F', '8', '8', 'a'}, 7), kFormatUnknown},
      {Bytes({0x0D, 0x0A, 0x87, 0x0A}, 13), kFormatJpeg2000},
      {Bytes({0xFF, 0x4F, 0xFF, 0x51}, 13), kFormatJpeg2000},
      {Bytes({0xFF, 0x4F, 0xFF, 0x51}, 12), kFormatUnknown},
  };
  int i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(DetectFormatBySignature(ImageBuffer{c.bytes.data(), c.bytes.size()}), c.format) << "case " << i;
    ++i;
  }
}

}  // namespace
}  // namespace imaging
