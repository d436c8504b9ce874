// Encoding bitmaps through the imaging library: depth conversions, formats,
// quality, files, and the reports of failed saves.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/text/UtfConvert.h"
#include "results/raw_image.h"

using namespace common::images;
namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    // The process id keeps test processes running at the same time apart, and the object's address
    // keeps apart directories alive together in one process.
    path_ = fs::temp_directory_path() / ("dib_encode_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Only joins the path; the file or folder need not exist, which the tests use to see whether
  // saving creates it.
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::u16string Wide(const fs::path& p) { return Utf8ToWStr(p.string()); }

void FillGradient(TDib& dib) {
  // The cast keeps the low 8 bits, so values wrap: byte 37 is 259 - 256 = 3. The loop runs over
  // biSizeImage and so fills the row padding as well.
  for (DWORD i = 0; i < dib.Header().biSizeImage; ++i) dib.bits[i] = static_cast<uint8_t>(i * 7);
}

// Bits per pixel of an encoded BMP.
int BmpDepth(const uint8_t* data) {
  // The depth field lies 14 bytes into the info header, which follows the 14-byte file header,
  // hence offset 28. Copying the two bytes avoids a misaligned read.
  uint16_t bpp;
  std::memcpy(&bpp, data + 28, 2);
  return bpp;
}

// Owns the buffer an encoding call hands out and releases it with delete[]. It must not be copied,
// as two owners would free the same buffer.
struct Encoded {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~Encoded() { delete[] data; }
};

}  // namespace

TEST(ImageEncode, BitmapRoundTripThroughAFile) {
  TDib dib;
  dib.Create(13, 7, 8);
  FillGradient(dib);
  dib.SetResolution(11811, 11811);
  TempDir dir;
  const fs::path file = dir / "deep/folder/page.bmp";
  Encoded out;
  ASSERT_EQ(SaveDibToMemory(&dib, Wide(file), ImageFormatList::FromId(0), &out.data, &out.size,
                            nullptr),
            kImageOk);
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(out.data[0], 'B');
  EXPECT_EQ(out.data[1], 'M');
  ASSERT_EQ(fs::file_size(file), out.size);  // folders created, same bytes written
  TRawImageContainer raw{nullptr, nullptr};
  ASSERT_EQ(OpenBMPImage(Wide(file).c_str(), &raw), kImageOk);
  EXPECT_EQ(raw.bmi->bmiHeader.biWidth, 13);
  EXPECT_EQ(raw.bmi->bmiHeader.biBitCount, 8);
  // Only the 13 pixel bytes of each row are compared; bitmap rows are padded to a multiple of
  // four, so 3 of every 16 bytes carry no pixels.
  for (int y = 0; y < 7; ++y)
    EXPECT_EQ(0, std::memcmp(raw.bits + y * dib.stride, dib.bits + y * dib.stride, 13)) << y;
  FreeRawImageBlocks(raw);
}

TEST(ImageEncode, DepthsTheCodecsDoNotTakeAreConverted) {
  struct Case { int bpp; int encoded; };
  // Depths 32 and 16 end up as 24 bits and depths 4 and 1 as 8 bits, while 8 and 24 are kept.
  for (const Case& c : {Case{32, 24}, Case{16, 24}, Case{4, 8}, Case{1, 8}, Case{8, 8}, Case{24, 24}}) {
    TDib dib;
    dib.Create(9, 5, c.bpp);
    FillGradient(dib);
    Encoded out;
    ASSERT_EQ(SaveDibToMemory(&dib, u"", ImageFormatList(), &out.data, &out.size, nullptr), kImageOk)
        << c.bpp;
    EXPECT_EQ(BmpDepth(out.data), c.encoded) << c.bpp;
  }
}

TEST(ImageEncode, QualityFollowsTheTable) {
  TDib dib;
  dib.Create(64, 64, 24);
  FillGradient(dib);
  ImageFormatList by_level;  // level 5: quality 60
  // This is a position in the table, whereas FromId below takes a format id. The two are not
  // interchangeable: id 8, for example, sits at position 2.
  by_level.selected = 1;     // JPEG
  Encoded low, high;
  ASSERT_EQ(SaveDibToMemory(&dib, u"", by_level, &low.data, &low.size, nullptr), kImageOk);
  ASSERT_EQ(SaveDibToMemory(&dib, u"", ImageFormatList::FromId(1), &high.data, &high.size, nullptr),
            kImageOk);
  // FF D8 is the marker that every JPEG stream starts with.
  EXPECT_EQ(low.data[0], 0xFF);
  EXPECT_EQ(low.data[1], 0xD8);
  EXPECT_GT(high.size, low.size);  // quality 100 keeps more

  Encoded png;
  ASSERT_EQ(SaveDibToMemory(&dib, u"", ImageFormatList::FromId(2), &png.data, &png.size, nullptr),
            kImageOk);
  EXPECT_EQ(0, std::memcmp(png.data, "\x89PNG", 4));
}

TEST(ImageEncode, FailedWritesAreReported) {
  TDib dib;
  dib.Create(4, 4, 8);
  TempDir dir;
  // A regular file in the place of a folder makes the save fail whatever rights the test runs
  // with, because nothing can be created beneath it. The unnamed stream closes at the end of the
  // statement, so the file is complete before it is used.
  std::ofstream(dir / "plain_file") << "x";
  Encoded out;
  // It has to come from new[], to match the delete[] in Encoded. After the failed save the pointer
  // is null and the size 0, so the old buffer is not freed a second time.
  out.data = new uint8_t[3];  // an earlier buffer is released first
  out.size = 3;
  EXPECT_EQ(SaveDibToMemory(&dib, Wide(dir / "plain_file/page.bmp"), ImageFormatList(), &out.data,
                            &out.size, nullptr),
            kImageIoError);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.size, 0u);
  EXPECT_EQ(SaveDibToFile(&dib, Wide(dir / "plain_file/page.bmp"), ImageFormatList(), nullptr),
            kImageIoError);
}

TEST(ImageEncode, FileTimeAndArgumentChecks) {
  TDib dib;
  dib.Create(4, 4, 24);
  TempDir dir;
  // The extra 1234567 ticks are 0.1234567 s; st_mtime holds whole seconds, so exactly 1600000000
  // is expected.
  const int64_t ticks = 1600000000LL * 10000000LL + 1234567;  // 100 ns ticks since 1970
  ASSERT_EQ(SaveDibToFile(&dib, Wide(dir / "timed.bmp"), ImageFormatList(), &ticks), kImageOk);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "timed.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);

  Encoded out;
  EXPECT_EQ(SaveDibToMemory(nullptr, u"", ImageFormatList(), &out.data, &out.size, nullptr),
            kImageInvalidParameter);
  EXPECT_EQ(SaveDibToMemory(&dib, u"", ImageFormatList(), nullptr, &out.size, nullptr),
            kImageInvalidParameter);
  ImageFormatList bad;
  // The same unknown id is reported differently by the two entry points: kImageIoError from
  // SaveDibToMemory, -1 from EncodeImageToMemory.
  bad.ids[0] = 5;  // no such format
  EXPECT_EQ(SaveDibToMemory(&dib, u"", bad, &out.data, &out.size, nullptr), kImageIoError);
  // The pair borrows the header and pixels of dib, which must outlive it; nothing is freed through
  // the pair.
  const TRawImageContainer pair{dib.header, dib.bits};
  EXPECT_EQ(EncodeImageToMemory(bad, &pair, &out.data, &out.size), -1);
  EXPECT_EQ(EncodeImageToMemory(ImageFormatList(), nullptr, &out.data, &out.size), -1);
}

TEST(ImageEncode, SaveRawImageFile) {
  TDib dib;
  dib.Create(6, 3, 24);
  FillGradient(dib);
  const TRawImageContainer pair{dib.header, dib.bits};
  TempDir dir;
  ASSERT_EQ(SaveImageFile(&pair, Wide(dir / "raw.bmp").c_str()), kImageOk);
  TRawImageContainer raw{nullptr, nullptr};
  ASSERT_EQ(OpenBMPImage(Wide(dir / "raw.bmp").c_str(), &raw), kImageOk);
  // Whole rows are compared here, padding included: 6 pixels of 3 bytes take 18 bytes in a row of
  // 20.
  EXPECT_EQ(0, std::memcmp(raw.bits, dib.bits, dib.Header().biSizeImage));
  FreeRawImageBlocks(raw);
  EXPECT_EQ(SaveImageFile(nullptr, u"x.bmp"), kImageInvalidParameter);
  EXPECT_EQ(SaveImageFile(&pair, nullptr), kImageInvalidParameter);
  std::ofstream(dir / "plain_file") << "x";
  EXPECT_EQ(SaveImageFile(&pair, Wide(dir / "plain_file/raw.bmp").c_str()), kImageIoError);
}
