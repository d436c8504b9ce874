// Outside encoders and decoders from Debian as references: images written by
// ImageMagick, libjpeg-turbo's, libwebp's and OpenJPEG's tools, libtiff's
// tiffcp and Python PIL decode to the pixels their own decoders give, and our
// encodings decode in those tools.
#include <cctype>
#include <sstream>
#include <string>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageFormat.h"

namespace imaging {
namespace {

using test::ImagingTest;

// Checks the codecs against command-line tools in both directions, inside a scratch folder. SetUp
// writes one pattern as source.ppm and source.png. In the producer direction a tool encodes that
// source, Decode reads the file, and Compare sets the bitmap against a PNM, either the source
// itself or the tool's own decoding. In the consumer direction our encoder's bytes go to a file, a
// tool turns it into a PNM, and Compare measures it against the image that was encoded. Bitmaps
// are bottom-up and blue first, PNM files top-down and red first, so the helpers convert between
// the two.
constexpr const char* kConvert = "/usr/bin/convert";
// The command tables below spell both tool paths out in full, so a change to these constants has
// to be repeated there.
constexpr const char* kPython = "/usr/bin/python3";

// A PNM image, rows top-down, 1 (P5) or 3 (P6) channels in RGB order.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// Reads only the binary forms with one byte per sample. False means another magic, a maxval other
// than 255 or too few pixel bytes, and out may be partly filled by then; bytes after the pixels
// are ignored.
bool ReadPnm(const std::filesystem::path& path, Pnm* out) {
  std::vector<uint8_t> bytes = test::ReadFile(path);
  size_t at = 0;
  // Header tokens, with '#' comments skipped.
  auto token = [&]() {
    std::string text;
    while (at < bytes.size()) {
      const char c = static_cast<char>(bytes[at]);
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        // The white space that ends a token stays unread; the pixel offset further down counts on
        // that.
        if (!text.empty()) break;
        ++at;
      } else {
        text += c;
        ++at;
      }
    }
    return text;
  };
  const std::string magic = token();
  out->width = std::atoi(token().c_str());
  out->height = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  if ((magic != "P5" && magic != "P6") || maxval != 255) return false;
  out->channels = magic == "P5" ? 1 : 3;
  // Exactly one white-space byte parts the maxval from the pixels, and skipping more would swallow
  // pixels whose value equals a space. With the header WritePpm writes for 97 x 61, the last token
  // stops at 12 and the pixels start at 13.
  const size_t offset = at + 1;
  const size_t size = static_cast<size_t>(out->width) * out->height * out->channels;
  if (bytes.size() < offset + size) return false;
  out->pixels.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
  return true;
}

// Needs at least three bytes per pixel, since it reads p[0] to p[2] whatever the depth; an 8-bit
// image does not fit here.
void WritePpm(const std::filesystem::path& path, const TRawImageContainer* image) {
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  std::string data = "P6\n" + std::to_string(h.biWidth) + " " + std::to_string(h.biHeight) + "\n255\n";
  // Row 0 of the bitmap is the bottom one, while the file starts at the top, so rows go out from
  // last to first.
  for (int32_t y = h.biHeight - 1; y >= 0; --y) {
    for (int32_t x = 0; x < h.biWidth; ++x) {
      const uint8_t* p = test::PixelAt(image, x, y);
      data += static_cast<char>(p[2]);
      data += static_cast<char>(p[1]);
      data += static_cast<char>(p[0]);
    }
  }
  test::WriteFile(path, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Largest and mean channel difference between a decoded bitmap and a PNM.
struct Difference {
  int max = 0;
  double mean = 0;
};

Difference Compare(const TRawImageContainer* image, const Pnm& pnm) {
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  Difference d;
  // 999 lies above every limit in the tables, so a wrong size fails the caller's check without a
  // pixel being read.
  if (h.biWidth != pnm.width || h.biHeight != pnm.height) return Difference{999, 999};
  const int bytes = h.biBitCount / 8;
  double sum = 0;
  for (int y = 0; y < pnm.height; ++y) {
    for (int x = 0; x < pnm.width; ++x) {
      // Flips the row: with 61 rows, y = 0 of the PNM meets row 60 of the bitmap.
      const uint8_t* p = test::PixelAt(image, x, pnm.height - 1 - y);
      const uint8_t* q = pnm.pixels.data() + (static_cast<size_t>(y) * pnm.width + x) * pnm.channels;
      for (int c = 0; c < pnm.channels; ++c) {
        // A grey bitmap sets its one value against every PNM channel. Otherwise 2 - c swaps the
        // channel order, so c = 0 (red) reads p[2].
        const int ours = bytes == 1 ? p[0] : p[2 - c];
        const int diff = std::abs(ours - q[c]);
        d.max = std::max(d.max, diff);
        sum += diff;
      }
    }
  }
  // The mean is taken over channel samples, not pixels: 97 * 61 * 3 = 17751 for a colour image.
  d.mean = sum / (static_cast<double>(pnm.width) * pnm.height * pnm.channels);
  return d;
}

class ExternalReferenceTest : public ImagingTest {
 protected:
  // GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test body, so a machine
  // without the tools reports skipped tests, not failures.
  void SetUp() override {
    ImagingTest::SetUp();
    for (const char* tool : {"cjpeg", "djpeg", "cwebp", "dwebp", "opj_compress", "opj_decompress", "tiffcp"}) {
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    }
    if (!std::filesystem::exists(kConvert) || !std::filesystem::exists(kPython)) GTEST_SKIP() << "no ImageMagick";
    source_ = test::MakePattern(24, 97, 61);
    // A few hard edges beside the gradients.
    for (int x = 10; x < 30; ++x) {
      // Row 20 counts from the bottom, so the pure blue line lands in row 40 of the PPM. It has to
      // be drawn before WritePpm runs, or the files and source_ would hold different pixels.
      uint8_t* p = const_cast<uint8_t*>(test::PixelAt(source_, x, 20));
      p[0] = 255, p[1] = 0, p[2] = 0;
    }
    WritePpm(dir_ / "source.ppm", source_);
    ASSERT_TRUE(Run(std::string(kConvert) + " " + Path("source.ppm") + " " + Path("source.png")));
  }

  std::string Path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
  // Each command starts with its own cd, so the tables can use bare file names and redirect output
  // into the scratch folder.
  bool Run(const std::string& command) const { return test::Run("cd '" + dir_.string() + "' && " + command); }

  // Decodes a file with our codecs (format chosen by its info, depth
  // normalised to 8-bit grey or 24 bits).
  bool Decode(const std::string& name, TResultContainer* out) const {
    const std::u16string path = test::Wide(dir_ / name);
    ImageInfo info{};
    // The first codec that both describes and decodes the file wins; one that manages only the
    // first step is passed over and the next is tried. Nothing here looks at the file's extension.
    for (int32_t format : {kFormatJpeg, kFormatPng, kFormatTiff, kFormatBmp, kFormatGif, kFormatWebP, kFormatJpeg2000}) {
      const CImageCodec* codec = CodecForFormat(format);
      if (codec->infoFile(path, &info) == kOk && codec->decodeFile(path, out) == kOk) {
        out->light = kLightWhiteFull;
        NormalizeContainerImage(out);
        return true;
      }
    }
    return false;
  }

  TRawImageContainer* source_ = nullptr;
};

struct Producer {
  const char* name;
  const char* command;     // makes `file` in the scratch folder from source.ppm / source.png
  const char* file;
  const char* reference;   // makes ref.pnm from `file`; empty: compare with the source
  int maxDifference;
};

TEST_F(ExternalReferenceTest, OutsideEncodingsDecodeToTheReferencePixels) {
  // The limit is 0 even for lossy formats: there the reference is the tool's decoding of the same
  // encoded file, so the compression loss is on both sides and only decoder differences count. A
  // row without a reference command must therefore encode without loss. Each row makes its own
  // intermediate files, such as a.tif for tiffcp, so rows don't depend on their order.
  const Producer producers[] = {
      {"cjpeg", "cjpeg -quality 90 source.ppm > a.jpg", "a.jpg", "djpeg -pnm a.jpg > ref.pnm", 0},
      {"cjpeg grey", "cjpeg -grayscale source.ppm > g.jpg", "g.jpg", "djpeg -pnm g.jpg > ref.pnm", 0},
      {"cjpeg progressive", "cjpeg -progressive -sample 1x1 source.ppm > p.jpg", "p.jpg", "djpeg -pnm p.jpg > ref.pnm", 0},
      {"/usr/bin/convert jpeg exif", "/usr/bin/convert source.ppm -quality 85 jpg:e.jpg", "e.jpg", "djpeg -pnm e.jpg > ref.pnm", 0},
      {"/usr/bin/convert png", "/usr/bin/convert source.ppm png24:a.png", "a.png", "", 0},
      {"/usr/bin/convert png16", "/usr/bin/convert source.ppm -depth 16 png48:b.png", "b.png", "", 0},
      {"/usr/bin/convert png interlaced", "/usr/bin/convert source.ppm -interlace PNG c.png", "c.png", "", 0},
      {"/usr/bin/convert png palette", "/usr/bin/convert source.ppm -colors 60 png8:d.png", "d.png", "/usr/bin/convert d.png ppm:ref.pnm", 0},
      {"/usr/bin/convert png grey", "/usr/bin/convert source.ppm -colorspace Gray png:e.png", "e.png", "/usr/bin/convert e.png pgm:ref.pnm", 0},
      {"/usr/bin/convert bmp", "/usr/bin/convert source.ppm bmp3:a.bmp", "a.bmp", "", 0},
      {"/usr/bin/convert bmp palette", "/usr/bin/convert source.ppm -colors 40 -type Palette -compress none bmp3:b.bmp", "b.bmp",
       "/usr/bin/convert b.bmp ppm:ref.pnm", 0},
      {"/usr/bin/convert tiff lzw", "/usr/bin/convert source.ppm -compress lzw a.tif", "a.tif", "", 0},
      {"tiffcp deflate", "/usr/bin/convert source.ppm a.tif && tiffcp -c zip a.tif b.tif", "b.tif", "", 0},
      {"tiffcp packbits", "/usr/bin/convert source.ppm a.tif && tiffcp -c packbits a.tif c.tif", "c.tif", "", 0},
      {"tiffcp tiled", "/usr/bin/convert source.ppm a.tif && tiffcp -t -w 16 -l 16 a.tif d.tif", "d.tif", "", 0},
      {"/usr/bin/convert tiff grey", "/usr/bin/convert source.ppm -colorspace Gray -depth 8 e.tif", "e.tif", "/usr/bin/convert e.tif pgm:ref.pnm", 0},
      {"/usr/bin/convert gif", "/usr/bin/convert source.ppm -colors 200 a.gif", "a.gif", "/usr/bin/convert a.gif ppm:ref.pnm", 0},
      {"cwebp lossless", "cwebp -quiet -lossless source.png -o a.webp", "a.webp", "", 0},
      {"cwebp lossy", "cwebp -quiet -q 80 source.png -o b.webp", "b.webp", "dwebp -quiet b.webp -ppm -o ref.pnm", 0},
      {"opj jp2 lossless", "opj_compress -i source.ppm -o a.jp2", "a.jp2", "", 0},
      {"opj codestream", "opj_compress -i source.ppm -o b.j2k", "b.j2k", "", 0},
      {"opj lossy", "opj_compress -i source.ppm -o c.jp2 -r 20 -I", "c.jp2", "opj_decompress -i c.jp2 -o ref.ppm && mv ref.ppm ref.pnm",
       0},
      {"PIL tiff deflate",
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('source.ppm').save('f.tif', compression='tiff_adobe_deflate')\"",
       "f.tif", "", 0},
      {"PIL jpeg 444",
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('source.ppm').save('f.jpg', quality=95, subsampling=0)\"",
       "f.jpg", "djpeg -pnm f.jpg > ref.pnm", 0},
      {"PIL webp", "/usr/bin/python3 -c \"from PIL import Image; Image.open('source.ppm').save('f.webp', lossless=True)\"",
       "f.webp", "", 0},
  };
  for (const Producer& p : producers) {
    SCOPED_TRACE(p.name);
    // Without this, a reference command that wrote nothing could leave the previous row's picture
    // to be compared.
    std::filesystem::remove(dir_ / "ref.pnm");
    ASSERT_TRUE(Run(p.command)) << p.command;
    TResultContainer out{};
    ASSERT_TRUE(Decode(p.file, &out));
    Pnm reference;
    if (*p.reference == '\0') {
      ASSERT_TRUE(ReadPnm(dir_ / "source.ppm", &reference));
    } else {
      ASSERT_TRUE(Run(p.reference)) << p.reference;
      ASSERT_TRUE(ReadPnm(dir_ / "ref.pnm", &reference));
    }
    // Against a one-channel reference Compare would look only at the red of a 24-bit bitmap, so
    // the depth is settled first.
    if (reference.channels == 1) {
      ASSERT_EQ(test::RawOf(out)->bmi->bmiHeader.biBitCount, 8);
    }
    const Difference d = Compare(test::RawOf(out), reference);
    EXPECT_LE(d.max, p.maxDifference);
  }
}

struct Consumer {
  int32_t format;
  uint32_t bits;
  int32_t quality;
  const char* decode;  // makes out.pnm from the file `ours`
  // Two bytes differ by 255 at most, so a row with 255 here only has its size checked by this
  // limit and leaves the pixels to meanBound.
  int maxDifference;
  double meanBound;
};

TEST_F(ExternalReferenceTest, OurEncodingsDecodeInOutsideTools) {
  const Consumer consumers[] = {
      {kFormatJpeg, 24, 92, "djpeg -pnm ours > out.pnm", 255, 2.0},
      {kFormatJpeg, 8, 92, "djpeg -pnm ours > out.pnm", 16, 1.0},
      {kFormatPng, 24, 0, "/usr/bin/convert png:ours ppm:out.pnm", 0, 0},
      {kFormatPng, 8, 0, "/usr/bin/convert png:ours pgm:out.pnm", 0, 0},
      {kFormatBmp, 24, 0, "/usr/bin/convert bmp:ours ppm:out.pnm", 0, 0},
      {kFormatTiff, 24, 0, "tiffcp -c none ours plain.tif && /usr/bin/convert plain.tif ppm:out.pnm", 0, 0},
      {kFormatTiff, 8, 0, "/usr/bin/convert tiff:ours pgm:out.pnm", 0, 0},
      {kFormatWebP, 24, 95, "dwebp -quiet ours -ppm -o out.pnm", 255, 3.0},
      {kFormatJpeg2000, 24, 99, "cp ours ours.jp2 && opj_decompress -i ours.jp2 -o out.ppm && mv out.ppm out.pnm", 255, 3.0},
      {kFormatJpeg2000, 8, 99, "cp ours ours.jp2 && opj_decompress -i ours.jp2 -o out.pgm && mv out.pgm out.pnm", 40, 3.0},
  };
  for (const Consumer& c : consumers) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.bits));
    // Rows may use 24 or 8 bits only: any depth other than 24 gets the 8-bit pattern, made in the
    // same size as source_.
    TRawImageContainer* image = c.bits == 24 ? source_ : test::MakePattern(8, 97, 61);
    const CImageCodec* codec = CodecForFormat(c.format);
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(codec->encodeMemory(&bytes, &length, c.quality, image), 0);
    // The name has no extension, so the commands state the format by a prefix such as png: or copy
    // the file to a name that has one.
    test::WriteFile(dir_ / "ours", bytes, length);
    ASSERT_TRUE(Run(c.decode)) << c.decode;
    Pnm decoded;
    ASSERT_TRUE(ReadPnm(dir_ / "out.pnm", &decoded));
    // Compared with the image before encoding, not with our own decoding, so the encoder's loss
    // counts and lossy rows need room.
    const Difference d = Compare(image, decoded);
    EXPECT_LE(d.max, c.maxDifference);
    EXPECT_LE(d.mean, c.meanBound);
    // PIL reads every file we write.
    EXPECT_TRUE(Run(std::string(kPython) + " -c \"from PIL import Image; Image.open('ours').load()\""));
  }
}

TEST_F(ExternalReferenceTest, OurGifDecodesInImageMagick) {
  const CImageCodec* codec = CodecForFormat(kFormatGif);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(codec->encodeMemory(&bytes, &length, 0, source_), 0);
  // 0x3B is the trailer byte that closes a GIF stream.
  EXPECT_EQ(bytes[length - 1], 0x3B);
  TResultContainer ours{};
  ASSERT_EQ(codec->decodeMemory(ImageBuffer{bytes, length}, &ours), 0);
  test::WriteFile(dir_ / "ours.gif", bytes, length);
  ASSERT_TRUE(Run("/usr/bin/convert ours.gif ppm:out.pnm"));
  Pnm decoded;
  ASSERT_TRUE(ReadPnm(dir_ / "out.pnm", &decoded));
  // Both sides are decodings of the same GIF, so they must agree exactly; source_ would not do, as
  // its colours were mapped to the palette.
  EXPECT_EQ(Compare(test::RawOf(ours), decoded).max, 0);
}

}  // namespace
}  // namespace imaging
