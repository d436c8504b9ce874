// The bitmap file reader against files written by ImageMagick (see
// scripts/gen_bmp_fixtures.sh) and ImageMagick's own decoding of them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/log/logger.h"
#include "common/log/writers.h"
#include "common/text/UtfConvert.h"
#include "common/log/CaptureWriter.h"
#include "results/raw_image.h"

using namespace common::images;

namespace {

const std::string kDataDir = std::string(TAVRIN_TEST_DATA_DIR) + "/common/images/";

// A file that can't be opened yields an empty vector and no error, so a missing fixture shows up
// only in the callers' size or emptiness checks.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Top-down RGB bytes of a raw image of any depth, through the 24-bit
// conversion of the bitmap code.
std::vector<uint8_t> TopDownRgb(const TRawImageContainer& raw) {
  const auto& h = raw.bmi->bmiHeader;
  TDib rgb;
  rgb.Create(h.biWidth, h.biHeight, 24);
  ConvertDibTo24Bit(raw.bmi, raw.bits, rgb.header, rgb.bits);
  std::vector<uint8_t> out;
  // Rows are stored bottom first, so counting down from biHeight - 1 gives picture order: with 30
  // rows the first one read starts at 29 * stride. Stepping by stride leaves the row padding out
  // of the result.
  for (int y = h.biHeight - 1; y >= 0; --y) {
    const uint8_t* row = rgb.bits + y * rgb.stride;
    for (int x = 0; x < h.biWidth; ++x) {
      // Stored pixels are blue, green, red; reading offsets 2, 1, 0 turns them into the RGB order
      // of the .rgb files.
      out.push_back(row[3 * x + 2]);
      out.push_back(row[3 * x + 1]);
      out.push_back(row[3 * x]);
    }
  }
  return out;
}

// Puts bytes on disk for as long as the object lives, so it must outlast the call that opens the
// file. The object's address is part of the name, which keeps two live objects of one process
// apart.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("bmp_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bmp");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file can be read once the constructor returns.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::u16string wide() const { return Utf8ToWStr(path_.string()); }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(BmpFile, ReadsEveryHeaderVariantLikeImageMagick) {
  struct Case {
    const char* name;
    int bpp;
    int tolerance;  // 16-bit samples widen without replicating their top bits
  };
  // The tolerance of 7 comes from five-bit samples: the largest, 31, widens to 31 * 8 = 248 where
  // full scale is 255. A six-bit green is at most 3 off, 63 * 4 = 252.
  const Case cases[] = {{"bmp3_1bit", 1, 0},          {"bmp3_4bit", 4, 0},
                        {"bmp3_8bit", 8, 0},          {"bmp3_24bit", 24, 0},
                        {"bmp3_32bit", 32, 0},        {"bmp3_rgb565", 16, 7},
                        {"bmp3_rgb555", 16, 7},       {"bmp5_8bit", 8, 0},
                        {"bmp5_24bit", 24, 0},        {"bmp5_32bit_bitfields", 32, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawImageContainer raw{nullptr, nullptr};
    ASSERT_EQ(OpenBMPImage(Utf8ToWStr(kDataDir + c.name + ".bmp").c_str(), &raw), kImageOk);
    EXPECT_EQ(raw.bmi->bmiHeader.biWidth, 40);
    EXPECT_EQ(raw.bmi->bmiHeader.biHeight, 30);
    EXPECT_EQ(raw.bmi->bmiHeader.biBitCount, c.bpp);
    const std::vector<uint8_t> expected = ReadAll(kDataDir + c.name + ".rgb");
    const std::vector<uint8_t> actual = TopDownRgb(raw);
    // Must stop the test on a mismatch, as the loop below indexes both vectors by the size of one.
    // Both should hold 40 * 30 * 3 = 3600 bytes.
    ASSERT_EQ(actual.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
    // After a successful open the blocks belong to the caller, so they are released before the
    // next case replaces raw.
    FreeRawImageBlocks(raw);
  }
}

TEST(BmpFile, RefusesWhatIsNoCompleteBitmap) {
  const std::vector<uint8_t> good = ReadAll(kDataDir + "bmp3_24bit.bmp");
  // The cases below cut and patch copies of this file at fixed offsets, which would run outside an
  // empty vector.
  ASSERT_FALSE(good.empty());
  // Copies the good file and overwrites the first bytes of a little-endian field, so each patched
  // case differs from a readable bitmap in one field only.
  auto patched = [&](size_t offset, uint32_t value, size_t bytes) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + offset, &value, bytes);
    return b;
  };
  std::vector<uint8_t> zip = good;
  zip[0] = 'P';
  zip[1] = 'K';
  // The good file holds 30 rows of 120 bytes, 3600 in all. An image size of 100 is therefore too
  // small for the rows, while 100000 reaches past the end. The info header starts at byte 14, so
  // the cut at 30 leaves just 16 bytes of it.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"not a bitmap", zip},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"cut in the rows", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"pixels past the end", patched(10, 4000, 4)},
      {"image size past the end", patched(34, 100000, 4)},
      {"rows larger than the image size", patched(34, 100, 4)},
      {"header shorter than 40 bytes", patched(14, 12, 4)},
      {"header running into the pixels", patched(14, 200, 4)},
      {"no width", patched(18, 0, 4)},
      {"odd depth", patched(28, 7, 2)},
      {"empty file", {}},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    TempFile file(bytes);
    TRawImageContainer raw{nullptr, nullptr};
    EXPECT_EQ(OpenBMPImage(file.wide().c_str(), &raw), kImageIoError);
    // A refused file leaves both pointers null, so a caller has nothing to free after an error.
    EXPECT_EQ(raw.bmi, nullptr);
    EXPECT_EQ(raw.bits, nullptr);
  }
  TRawImageContainer raw{nullptr, nullptr};
  // This file is a real bitmap, but its rows are run-length compressed, which the reader refuses
  // with the same code as a broken or missing file.
  EXPECT_EQ(OpenBMPImage(Utf8ToWStr(kDataDir + "bmp3_rle8.bmp").c_str(), &raw), kImageIoError);
  EXPECT_EQ(OpenBMPImage(u"/no/such/file.bmp", &raw), kImageIoError);
  // The missing output container wins over the missing file: the result is the parameter error,
  // not the I/O error.
  EXPECT_EQ(OpenBMPImage(u"/no/such/file.bmp", nullptr), kImageInvalidParameter);
}

TEST(BmpFile, ZeroImageSizeOfUncompressedRowsIsComputed) {
  std::vector<uint8_t> bytes = ReadAll(kDataDir + "bmp3_24bit.bmp");
  // Clears the image size field, the same one patched at offset 34 above. Zero is legal for
  // uncompressed rows, so the reader has to work out 40 * 3 = 120 bytes a row, already a multiple
  // of four, times 30.
  std::memset(bytes.data() + 34, 0, 4);
  TempFile file(bytes);
  TRawImageContainer raw{nullptr, nullptr};
  ASSERT_EQ(OpenBMPImage(file.wide().c_str(), &raw), kImageOk);
  EXPECT_EQ(raw.bmi->bmiHeader.biSizeImage, 120u * 30);
  FreeRawImageBlocks(raw);
}

TEST(BmpFile, LogsTheResultCode) {
  auto capture = std::make_shared<testlog::CaptureWriter>();
  auto logger = common::log::get_logger();
  logger->add_writer(capture);
  const bool was_enabled = logger->enabled;
  // The logger is shared by the whole process, so logging is forced on for this call and the
  // earlier setting put back afterwards.
  logger->enabled = true;
  // At 60 bytes the content is longer than the 54 bytes of file and info header together, so it
  // isn't merely a file cut short in its headers.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TempFile file(zip);
  TRawImageContainer raw{nullptr, nullptr};
  EXPECT_EQ(OpenBMPImage(file.wide().c_str(), &raw), kImageIoError);
  logger->enabled = was_enabled;
  bool found = false;
  for (const auto& rec : capture->take()) {
    // Other records may be captured too, so one match anywhere is enough; tag and full text,
    // result code included, must agree exactly.
    found = found || (rec.tag == "Sorbin" && rec.message == "Opening image finished (0X000038)");
  }
  EXPECT_TRUE(found);
}
