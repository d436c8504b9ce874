// Image metadata as JSON: Exif, IPTC and XMP entries written by Debian's
// exiv2 tool read back through the metadata reader.
#include "imaging/ImageMetadata.h"

#include <tiffio.h>
#include <json/json.h>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageOperations.h"

namespace imaging {
namespace {

using test::ImagingTest;

Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) << text;
  return root;
}

class ImageMetadataTest : public ImagingTest {
 protected:
  void SetUp() override {
    ImagingTest::SetUp();
    if (!test::HaveTool("exiv2")) GTEST_SKIP() << "exiv2 is not installed (scripts/install-deps.sh)";
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(CodecForFormat(kFormatJpeg)->encodeMemory(&bytes, &length, 80, test::MakePattern(24, 16, 16)), 0);
    test::WriteFile(dir_ / "photo.jpg", bytes, length);
  }
  bool Exiv2(const std::string& commands) {
    return test::Run("exiv2 " + commands + " '" + (dir_ / "photo.jpg").string() + "'");
  }
};

TEST_F(ImageMetadataTest, ExifEntriesAppearFlatListedAndNested) {
  ASSERT_TRUE(Exiv2("-M'set Exif.Image.Make Tavrin Test' -M'set Exif.Image.Model Unit 7'"));
  const Json::Value root = Parse(ReadMetadataFromFile(test::Wide(dir_ / "photo.jpg")));
  EXPECT_EQ(root["flat"]["Exif.Image.Make"].asString(), "Tavrin Test");
  ASSERT_TRUE(root["metadata"].isArray());
  EXPECT_EQ(root["metadata"].size(), 2u);
  const Json::Value& make = root["Exif"]["Image"]["Make"];
  EXPECT_EQ(make["key"].asString(), "Exif.Image.Make");
  EXPECT_EQ(make["tag"].asUInt(), 0x010Fu);
  EXPECT_EQ(make["type"].asString(), "Ascii");
  EXPECT_EQ(root["Exif"]["Image"]["Model"]["value"].asString(), "Unit 7");
  EXPECT_FALSE(root.isMember("xmpPacket"));
  // The same text comes with a loaded container, and from memory.
  TResultContainer c{};
  ASSERT_EQ(LoadImageFile(test::Wide(dir_ / "photo.jpg"), &c, false, true), 0);
  ASSERT_NE(c.XML_buffer, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.XML_buffer), c.XML_length),
            ReadMetadataFromFile(test::Wide(dir_ / "photo.jpg")));
  const std::vector<uint8_t> bytes = test::ReadFile(dir_ / "photo.jpg");
  EXPECT_EQ(ReadMetadataFromMemory(bytes.data(), bytes.size()), ReadMetadataFromFile(test::Wide(dir_ / "photo.jpg")));
}

TEST_F(ImageMetadataTest, RepeatedIptcKeysKeepTheLastValue) {
  ASSERT_TRUE(Exiv2("-M'add Iptc.Application2.Keywords first' -M'add Iptc.Application2.Keywords second'"));
  const Json::Value root = Parse(ReadMetadataFromFile(test::Wide(dir_ / "photo.jpg")));
  EXPECT_EQ(root["metadata"].size(), 2u);
  EXPECT_EQ(root["flat"]["Iptc.Application2.Keywords"].asString(), "second");
  EXPECT_EQ(root["Iptc"]["Application2"]["Keywords"]["value"].asString(), "second");
}

TEST_F(ImageMetadataTest, XmpEntriesComeWithTheirPacket) {
  ASSERT_TRUE(Exiv2("-M'set Xmp.dc.source scanner'"));
  const Json::Value root = Parse(ReadMetadataFromFile(test::Wide(dir_ / "photo.jpg")));
  EXPECT_EQ(root["flat"]["Xmp.dc.source"].asString(), "scanner");
  EXPECT_NE(root["xmpPacket"].asString().find("scanner"), std::string::npos);
}

TEST_F(ImagingTest, NoMetadataGivesNoText) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeMemory(&bytes, &length, 0, test::MakePattern(24, 8, 8)), 0);
  EXPECT_TRUE(ReadMetadataFromMemory(bytes, length).empty());
  ASSERT_EQ(CodecForFormat(kFormatWsq)->encodeMemory(&bytes, &length, 0, test::MakePattern(8, 32, 32)), 0);
  EXPECT_TRUE(ReadMetadataFromMemory(bytes, length).empty());
  EXPECT_TRUE(ReadMetadataFromMemory(nullptr, 0).empty());
  EXPECT_TRUE(ReadMetadataFromFile(u"").empty());
  TResultContainer c{};
  ImageDecodeRequest request{bytes, length, 0};
  TResultContainer* out = &c;
  ASSERT_EQ(DecodeImageBuffer(&request, &out, true), 0);
  EXPECT_EQ(c.XML_buffer, nullptr);
}

TEST(ImageMetadata, VideoContainersAreNotParsed) {
  // Bytes the fuzzer found that open as a QuickTime file: its metadata parser
  // spins on them, so metadata is read from picture formats only.
  const std::vector<uint8_t> movie =
      test::ReadFile(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "imaging" / "quicktime-metadata-spin.bin");
  ASSERT_FALSE(movie.empty());
  EXPECT_TRUE(ReadMetadataFromMemory(movie.data(), movie.size()).empty());
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// A TIFF of one row per strip carries long arrays of strip offsets and byte
// counts; their value text is every number, separated by single spaces.
TEST_F(ImagingTest, LongNumberArraysAreWrittenInFull) {
  const std::filesystem::path path = dir_ / "strips.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  const uint32_t width = 5, height = 40;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x * y * 13);
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  const uint64_t* offsets = nullptr;
  const uint64_t* counts = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
  std::string expectedOffsets, expectedCounts;
  for (uint32_t i = 0; i < height; ++i) {
    expectedOffsets += (i ? " " : "") + std::to_string(offsets[i]);
    expectedCounts += (i ? " " : "") + std::to_string(counts[i]);
  }
  TIFFClose(tif);
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  const Json::Value root = Parse(ReadMetadataFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(root["flat"]["Exif.Image.StripOffsets"].asString(), expectedOffsets);
  EXPECT_EQ(root["flat"]["Exif.Image.StripByteCounts"].asString(), expectedCounts);
  EXPECT_EQ(root["Exif"]["Image"]["StripOffsets"]["count"].asUInt(), height);
  EXPECT_EQ(root["Exif"]["Image"]["StripOffsets"]["value"].asString(), expectedOffsets);
  EXPECT_EQ(root["flat"]["Exif.Image.ImageWidth"].asString(), "5");
}

}  // namespace
}  // namespace imaging
