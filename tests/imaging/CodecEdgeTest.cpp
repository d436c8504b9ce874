// Format details of each codec: header fields, resolutions, row order,
// transparency, depth limits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "ImagingTestSupport.h"
#include "imaging/DecodeLimits.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageFormat.h"

namespace imaging {
namespace {

using test::ImagingTest;

// The output pointer and length start at null and 0, since an encoder may refuse a pointer that is
// already set, as the GIF test shows with result 2. A failed encode is recorded and the test goes
// on with whatever length was returned, so callers that index into the file rely on the encode
// having worked.
std::vector<uint8_t> EncodeWith(int32_t format, const TRawImageContainer* image, int32_t quality = 90) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CodecForFormat(format)->encodeMemory(&bytes, &length, quality, image), 0);
  return std::vector<uint8_t>(bytes, bytes + length);
}

// Gives the codec a view of the vector's own bytes and passes its status back unchanged: 0 is
// success, and the tests below tell the failure codes apart. Fields such as `light` or an attached
// image must be set in `out` before the call.
int32_t Decode(int32_t format, const std::vector<uint8_t>& bytes, TResultContainer* out) {
  return CodecForFormat(format)->decodeMemory(ImageBuffer{bytes.data(), bytes.size()}, out);
}

// ---- BMP ----

TEST_F(ImagingTest, BmpLayoutOfEncodedFiles) {
  // The fields are read at their places in the file: the file size at byte 2 and the start of the
  // pixels at byte 10. An 8-bit file carries 256 palette entries of four bytes between the headers
  // and the rows.
  const std::vector<uint8_t> grey = EncodeWith(kFormatBmp, test::MakePattern(8, 5, 3));
  EXPECT_EQ(ReadLe32(grey.data() + 10), 1078u);  // 14 + 40 + 1024 palette bytes
  EXPECT_EQ(ReadLe32(grey.data() + 2), grey.size());
  // A 24-bit file has no palette, so its rows follow the 14-byte file header and the 40-byte info
  // header directly, at 54.
  const std::vector<uint8_t> colour = EncodeWith(kFormatBmp, test::MakePattern(24, 5, 3));
  EXPECT_EQ(ReadLe32(colour.data() + 10), 54u);
}

// A negative height in the file means that its first row is the top one. The decoder must turn
// such rows round and report a positive height, so callers only ever see the bottom-up order
// checked here.
TEST_F(ImagingTest, BmpTopDownRowsComeBackBottomUp) {
  std::vector<uint8_t> file = EncodeWith(kFormatBmp, test::MakePattern(24, 4, 3));
  // Store the rows top-down: negative height and the rows reversed.
  const int32_t minusThree = -3;
  // The height lies 8 bytes into the info header, so at 14 + 8 = 22 in the file. The value is
  // copied as the machine holds it, which matches the file on a little-endian host.
  std::memcpy(file.data() + 22, &minusThree, 4);
  std::vector<uint8_t> rows(file.begin() + 54, file.end());
  // Four pixels of three bytes make a 12-byte row, already a multiple of four, so there is no
  // padding to step over. File row 0 takes old row 2, row 1 stays and row 2 takes old row 0.
  for (int r = 0; r < 3; ++r) std::memcpy(file.data() + 54 + r * 12, rows.data() + (2 - r) * 12, 12);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatBmp, file, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biHeight, 3);
  EXPECT_EQ(test::MaxDifference(test::RawOf(out), test::MakePattern(24, 4, 3), 3), 0);

  // 1, 4 and 16 bits a pixel come out upright as well: every
  // row marked with its own byte, stored top-down in the file.
  for (const uint32_t bits : {1u, 4u, 16u}) {
    // Rows are padded to whole 32-bit words: five pixels take 4 bytes at 1 and at 4 bits, and 12
    // bytes at 16 bits (80 bits rounded up to 96).
    const uint32_t stride = DibStride(5, bits);
    TRawImageContainer* image = CreateRawImage(bits, 5, 3, stride * 3, 0, 0);
    // The rows hold 0x11, 0x22 and 0x33 over their full stride, so the first byte of a decoded row
    // is enough to tell which row it was.
    for (uint32_t row = 0; row < 3; ++row) std::memset(image->bits + row * stride, 0x11 * (row + 1), stride);
    std::vector<uint8_t> topDown = EncodeWith(kFormatBmp, image);
    std::memcpy(topDown.data() + 22, &minusThree, 4);
    // The offset is read from the file because the palette, and so the start of the rows, changes
    // with the depth: at 1 bit it is 54 + 2 * 4 = 62.
    const uint32_t offset = ReadLe32(topDown.data() + 10);
    // With three rows, exchanging the first and the last reverses them all, as the middle one
    // keeps its place. Together with the negative height the file then shows the same picture as
    // before.
    std::swap_ranges(topDown.begin() + offset, topDown.begin() + offset + stride,
                     topDown.begin() + offset + 2 * stride);
    TResultContainer decoded{};
    ASSERT_EQ(Decode(kFormatBmp, topDown, &decoded), 0) << bits;
    for (uint32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(test::RawOf(decoded)->bits[row * stride], 0x11 * (row + 1)) << bits << " bits, row " << row;
    }
  }
}

// The decoded pixel block is the file's, byte for byte: the row padding a
// width leaves is taken from the file too, whatever the block held before.
TEST_F(ImagingTest, BmpPixelBlockIsTheFilesIncludingRowPadding) {
  struct Case {
    int32_t bits, width, height;
  };
  // The widths are picked for their padding: 3 bytes a row for 8 bits by 5, 1 byte for 24 by 5, 3
  // bytes for 24 by 7, and none for 32 by 3.
  for (const Case c : {Case{8, 5, 3}, Case{24, 5, 3}, Case{24, 7, 2}, Case{32, 3, 4}}) {
    std::vector<uint8_t> file = EncodeWith(kFormatBmp, test::MakePattern(c.bits, c.width, c.height));
    const uint32_t offset = ReadLe32(file.data() + 10);
    // Rounds the row up to whole 32-bit words. For 24 bits and width 7: 168 + 31 = 199, 199 / 32 =
    // 6, and 6 * 4 = 24 bytes for 21 bytes of pixels.
    const size_t stride = static_cast<size_t>((c.width * c.bits + 31) / 32 * 4);
    // Everything after the offset must be rows and nothing else, or the loop below would overwrite
    // bytes that are not pixels and the comparison would run over the wrong range.
    ASSERT_EQ(file.size() - offset, stride * c.height) << c.bits << " " << c.width;
    // Marked bytes everywhere in the rows, the padding included.
    for (size_t i = offset; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatBmp, file, &out), 0) << c.bits << " " << c.width;
    const TRawImageContainer* raw = test::RawOf(out);
    ASSERT_EQ(raw->bmi->bmiHeader.biSizeImage, stride * c.height);
    EXPECT_EQ(std::memcmp(raw->bits, file.data() + offset, stride * c.height), 0) << c.bits << " " << c.width;
  }
}

TEST_F(ImagingTest, BmpRefusesLiesAboutSizeAndCompressedRows) {
  std::vector<uint8_t> file = EncodeWith(kFormatBmp, test::MakePattern(24, 4, 3));
  TResultContainer out{};
  std::vector<uint8_t> tooLong = file;
  // The file is 54 + 3 * 12 = 90 bytes long and is made to claim 91. One byte too many is enough
  // to be refused.
  const uint32_t longer = static_cast<uint32_t>(file.size() + 1);
  std::memcpy(tooLong.data() + 2, &longer, 4);
  EXPECT_EQ(Decode(kFormatBmp, tooLong, &out), 4);
  std::vector<uint8_t> rle = file;
  rle[30] = 1;                                   // BI_RLE8
  std::memset(rle.data() + 34, 0, 4);            // image size 0
  EXPECT_EQ(Decode(kFormatBmp, rle, &out), 4);
  // The three rows need 36 bytes, so 100000 is ample, yet the compression field still says
  // run-length coded and the file must stay refused.
  const uint32_t big = 100000;
  std::memcpy(rle.data() + 34, &big, 4);         // a size field that covers the rows is no excuse
  EXPECT_EQ(Decode(kFormatBmp, rle, &out), 4);
  // This starts again from the untouched file, with compression 0. The size of uncompressed rows
  // follows from width, height and depth, so a zero in the size field loses nothing.
  std::vector<uint8_t> noSize = file;
  std::memset(noSize.data() + 34, 0, 4);         // uncompressed with size 0 is fine
  EXPECT_EQ(Decode(kFormatBmp, noSize, &out), 0);
  // The headers and a single pixel byte are left, and the size field is set to 1 to agree with
  // that byte. The width and height still describe 36 bytes of rows, and the probe must not
  // recognise the file.
  std::vector<uint8_t> probe(file.begin(), file.begin() + 55);
  const uint32_t one = 1;
  std::memcpy(probe.data() + 34, &one, 4);
  EXPECT_EQ(CodecForFormat(kFormatBmp)->probe(ImageBuffer{probe.data(), probe.size()}), kFormatUnknown);
}

TEST_F(ImagingTest, BmpOneBitPaletteIsRead) {
  TRawImageContainer* image = CreateRawImage(1, 8, 2, 8, 0, 0);
  // RGBQUAD lists blue, green, red and a reserved byte, so entry 0 is red and entry 1 is blue. A
  // reader that swapped the channels or the two entries would fail the checks below.
  image->bmi->bmiColors[0] = RGBQUAD{0, 0, 255, 0};
  image->bmi->bmiColors[1] = RGBQUAD{255, 0, 0, 0};
  image->bits[0] = 0xF0;
  const std::vector<uint8_t> file = EncodeWith(kFormatBmp, image);
  // Headers of 54 bytes, two palette entries of 4 bytes, then two rows of one byte padded to 4
  // each. The palette holds the 2 entries a 1-bit image can use, not 256.
  ASSERT_EQ(file.size(), 54u + 8u + 8u);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatBmp, file, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiColors[0].rgbRed, 255);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiColors[1].rgbBlue, 255);
  EXPECT_EQ(test::RawOf(out)->bits[0], 0xF0);
}

// Every writer takes a top-down bitmap (negative height) and writes its
// picture upright: decoded again it matches the same picture stored
// bottom-up, as the bottom-up bitmap's file does.
TEST_F(ImagingTest, TopDownBitmapsAreWrittenUpright) {
  // `meanBound` is how far the decoded picture may lie from the source on average: 0 where the
  // format is written without loss, a few levels for the lossy codecs, and most for GIF, whose
  // fixed palette is coarse.
  struct Case {
    int32_t format;
    uint32_t bits;
    double meanBound;
  };
  for (const Case c : {Case{kFormatJpeg, 24, 4}, Case{kFormatJpeg, 8, 4}, Case{kFormatPng, 24, 0},
                       Case{kFormatPng, 8, 0}, Case{kFormatBmp, 24, 0}, Case{kFormatTiff, 24, 0},
                       Case{kFormatTiff, 8, 0}, Case{kFormatGif, 24, 24}, Case{kFormatWebP, 24, 12},
                       Case{kFormatWsq, 8, 12}, Case{kFormatJpeg2000, 24, 12}, Case{kFormatJpeg2000, 8, 12}}) {
    // Two equal patterns are made so that one can be turned round while the other stays as the
    // reference.
    const TRawImageContainer* upright = test::MakePattern(c.bits, 16, 12);
    TRawImageContainer* topDown = test::MakePattern(c.bits, 16, 12);
    const uint32_t stride = DibStride(16, c.bits);
    for (uint32_t row = 0; row < 12; ++row) {
      // Row 0 of the top-down bitmap takes row 11 of the upright one. That row is last in
      // bottom-up memory and so the top of the picture; both bitmaps then show the same image.
      std::memcpy(topDown->bits + row * stride, upright->bits + (11 - row) * stride, stride);
    }
    // The sign goes in after the rows are reversed. The size of the pixel block stays as it was;
    // only the meaning of the row order changes.
    topDown->bmi->bmiHeader.biHeight = -12;
    TResultContainer out{};
    ASSERT_EQ(Decode(c.format, EncodeWith(c.format, topDown), &out), 0) << c.format;
    ASSERT_EQ(test::RawOf(out)->bmi->bmiHeader.biHeight, 12) << c.format;
    EXPECT_LE(test::MeanDifference(test::RawOf(out), upright, static_cast<int>(c.bits / 8)), c.meanBound)
        << "format " << c.format << ", " << c.bits << " bits";
    // The bound above leaves room for coding loss, so the upright bitmap is encoded and decoded
    // too. Both encoders' inputs are the same picture, so even the lossy formats must give exactly
    // equal results.
    TResultContainer same{};
    ASSERT_EQ(Decode(c.format, EncodeWith(c.format, upright), &same), 0) << c.format;
    EXPECT_EQ(test::MeanDifference(test::RawOf(out), test::RawOf(same), static_cast<int>(c.bits / 8)), 0)
        << "format " << c.format << ", " << c.bits << " bits";
    // The writers leave the caller's bitmap as it was.
    EXPECT_EQ(topDown->bmi->bmiHeader.biHeight, -12) << c.format;
  }
}

// ---- JPEG ----

std::vector<uint8_t> JpegWithDensity(int unit, int density, J_COLOR_SPACE space = JCS_RGB, int components = 3) {
  // Builds an 8 by 8 JPEG with libjpeg itself, so the decoder is tested on files its own writer
  // did not make. The standard error manager ends the process on a fatal error, so nothing here
  // checks results.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on the input colour space and component count, so those are set first. The
  // call also resets the density fields, so the density has to be set after it and before
  // compression starts.
  jpeg_set_defaults(&c);
  c.density_unit = static_cast<UINT8>(unit);
  c.X_density = c.Y_density = static_cast<UINT16>(density);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(8 * components);
  // Each pixel gets 200, 100, 50 for its first three components, and a fourth, when there is one,
  // is 50 as well. The picture is one flat colour, so JPEG loss stays small and any pixel can
  // stand for all.
  for (int i = 0; i < 8 * components; ++i) row[i] = static_cast<uint8_t>(i % components == 0 ? 200 : i % components == 1 ? 100 : 50);
  JSAMPROW r = row.data();
  while (c.next_scanline < 8) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // libjpeg settles `out` and `size` when compression finishes, and destroying the compressor does
  // not release the buffer. The bytes are therefore copied after the finish and the buffer is
  // freed by hand.
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

TEST_F(ImagingTest, JpegDensityBecomesPixelsPerMetre) {
  struct Case {
    int unit, density, decoded, info;
  };
  // Unit 1 is dots per inch: 300 / 0.0254 = 11811.02, cut to 11811. Unit 2 is per centimetre: 118
  // * 100 = 11800. Unit 0 gives no unit: the decoder treats 1 as per inch (39.37, cut to 39),
  // while the info call passes the bare 1 on.
  for (const Case& c : {Case{1, 300, 11811, 11811}, Case{2, 118, 11800, 11800}, Case{0, 1, 39, 1}}) {
    const std::vector<uint8_t> file = JpegWithDensity(c.unit, c.density);
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatJpeg, file, &out), 0);
    EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biXPelsPerMeter, c.decoded);
    ImageInfo info{};
    ASSERT_EQ(CodecForFormat(kFormatJpeg)->infoMemory(ImageBuffer{file.data(), file.size()}, &info), 0);
    EXPECT_EQ(info.yResolution, c.info);
  }
  // 11811 pixels per metre is written as 299 dots per inch.
  const std::vector<uint8_t> ours = EncodeWith(kFormatJpeg, test::MakePattern(24, 8, 8, 11811));
  // libjpeg reads the header here, so the field is seen as stored and not through the codec's own
  // conversion. 11811 * 0.0254 = 299.9994 and the writer drops the fraction, so a 300 dpi file
  // written again says 299.
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, ours.data(), ours.size());
  jpeg_read_header(&d, TRUE);
  EXPECT_EQ(d.density_unit, 1);
  EXPECT_EQ(d.X_density, 299);
  jpeg_destroy_decompress(&d);
}

TEST_F(ImagingTest, JpegColourUnderAGreyLightDecodesGrey) {
  const std::vector<uint8_t> file = JpegWithDensity(1, 72);
  TResultContainer white{};
  // The light in the result container is an input: it picks the depth of the decoded bitmap. The
  // same colour file gives 24 bits under 6 and 8 bits under 0x100.
  white.light = 6;
  ASSERT_EQ(Decode(kFormatJpeg, file, &white), 0);
  EXPECT_EQ(test::RawOf(white)->bmi->bmiHeader.biBitCount, 24);
  TResultContainer ir{};
  ir.light = 0x100;
  ASSERT_EQ(Decode(kFormatJpeg, file, &ir), 0);
  EXPECT_EQ(test::RawOf(ir)->bmi->bmiHeader.biBitCount, 8);
}

TEST_F(ImagingTest, JpegCmykGivesItsFirstThreeComponentsAsRedGreenBlue) {
  const std::vector<uint8_t> file = JpegWithDensity(1, 72, JCS_CMYK, 4);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatJpeg, file, &out), 0);
  const TRawImageContainer* image = test::RawOf(out);
  ASSERT_EQ(image->bmi->bmiHeader.biBitCount, 24);
  // Bitmaps hold blue, green, red, so the first component is found at `p[2]`. The fourth component
  // must not darken the result: scaling by 50 / 255 would turn the red of 200 into about 39, far
  // outside the tolerance of 3.
  const uint8_t* p = test::PixelAt(image, 3, 3);
  EXPECT_NEAR(p[2], 200, 3);  // red = first component
  EXPECT_NEAR(p[1], 100, 3);
  EXPECT_NEAR(p[0], 50, 3);
}

// The library makes no grey of a four-component file: under a grey light
// it decodes in colour and comes out 8-bit grey like any other JPEG.
TEST_F(ImagingTest, JpegCmykUnderAGreyLightDecodesGrey) {
  const std::vector<uint8_t> file = JpegWithDensity(1, 72, JCS_CMYK, 4);
  TResultContainer out{};
  out.light = 0x18;
  ASSERT_EQ(Decode(kFormatJpeg, file, &out), 0);
  const TRawImageContainer* image = test::RawOf(out);
  ASSERT_EQ(image->bmi->bmiHeader.biBitCount, 8);
  // Red 200, green 100, blue 50 as grey.
  EXPECT_NEAR(test::PixelAt(image, 3, 3)[0], (100 * 587 + 200 * 299 + 50 * 114 + 500) / 1000, 3);
}

TEST_F(ImagingTest, JpegReservedMarkerIsSkippedAndExifFilesDecode) {
  std::vector<uint8_t> file = JpegWithDensity(1, 72);
  // The two bytes of the start marker must stay first. The extra marker goes right after them and
  // carries no length, so a decoder that took the next bytes for a length would lose its place.
  std::vector<uint8_t> marked(file.begin(), file.begin() + 2);
  marked.push_back(0xFF);
  marked.push_back(0x02);  // a reserved marker type
  marked.insert(marked.end(), file.begin() + 2, file.end());
  TResultContainer out{};
  EXPECT_EQ(Decode(kFormatJpeg, marked, &out), 0);
  std::vector<uint8_t> exif = file;
  // Byte 3 is the type of the first segment, after the start marker and the segment's FF. Changing
  // it makes the probe answer unknown while the decode still works: the probe is stricter than the
  // decoder, so its answer does not mean a file cannot be read.
  exif[3] = 0xE1;  // the first segment now reads as APP1
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->probe(ImageBuffer{exif.data(), exif.size()}), kFormatUnknown);
  TResultContainer out2{};
  EXPECT_EQ(Decode(kFormatJpeg, exif, &out2), 0);
}

// Where a marker starts (the first FF xx from `from`), or the size.
size_t FindMarker(const std::vector<uint8_t>& file, uint8_t marker, size_t from = 2) {
  // Compares byte pairs and does not step from segment to segment, so the first match counts
  // wherever it lies. Starting at 2 skips the start marker. Callers must check the result before
  // using it, as a marker that is absent gives the file's size.
  for (size_t i = from; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == marker) return i;
  return file.size();
}

TEST_F(ImagingTest, JpegTruncatedInItsScanDecodesWhatIsThere) {
  const TRawImageContainer* pattern = test::MakePattern(24, 64, 48);
  const std::vector<uint8_t> whole = EncodeWith(kFormatJpeg, pattern);
  const size_t scan = FindMarker(whole, 0xDA);
  // With more than 200 bytes from the scan marker to the end, the three cuts below all fall after
  // the scan header and in rising order.
  ASSERT_LT(scan + 200, whole.size());
  TResultContainer full{};
  ASSERT_EQ(Decode(kFormatJpeg, whole, &full), 0);
  // Cut at several places inside the entropy-coded data.
  for (const size_t length : {scan + 20, (scan + whole.size()) / 2, whole.size() - 3}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatJpeg, cut, &out), 0);
    const TRawImageContainer* image = test::RawOf(out);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bmi->bmiHeader.biWidth, 64);
    EXPECT_EQ(image->bmi->bmiHeader.biHeight, 48);
    // The shortest cut holds too little data for a full top row, so only its status and size are
    // checked.
    if (length < (scan + whole.size()) / 2) continue;
    // The top row (last in memory) was in the data and decodes as in the
    // whole file.
    const uint32_t stride = DibStride(64, 24);
    // Row 47 of 48 is the top of the picture. JPEG stores the picture from the top down, so these
    // bytes come from data before the cut and must equal the full decode exactly.
    EXPECT_EQ(std::memcmp(image->bits + stride * 47, test::RawOf(full)->bits + stride * 47, stride), 0);
  }
  // The same through a file.
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>((scan + whole.size()) / 2));
  test::WriteFile(dir_ / "half.jpg", half);
  TResultContainer fromFile{};
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->decodeFile(test::Wide(dir_ / "half.jpg"), &fromFile), 0);
  // Cut before the scan there is no picture.
  const std::vector<uint8_t> head(whole.begin(), whole.begin() + static_cast<long>(scan));
  TResultContainer none{};
  EXPECT_EQ(Decode(kFormatJpeg, head, &none), 4);
}

TEST_F(ImagingTest, JpegBadMarkerLengthsAndSecondFrameHeadersAreFatal) {
  const std::vector<uint8_t> whole = JpegWithDensity(1, 72);
  // A segment length below 2.
  std::vector<uint8_t> bogus = whole;
  // A segment's length is stored high byte first in the two bytes after the marker, and it counts
  // those two bytes. A length of 1 is therefore impossible, and following it would move the reader
  // back into the length field.
  const size_t table = FindMarker(bogus, 0xDB);
  ASSERT_LT(table + 4, bogus.size());
  bogus[table + 2] = 0;
  bogus[table + 3] = 1;
  TResultContainer out{};
  EXPECT_EQ(Decode(kFormatJpeg, bogus, &out), 4);
  // The frame header given twice.
  const size_t frame = FindMarker(whole, 0xC0);
  ASSERT_LT(frame + 4, whole.size());
  // The length leaves out the two marker bytes. A three-component frame header says 8 + 3 * 3 = 17
  // and takes 19 bytes, which is why 2 is added where the first copy is cut.
  const size_t frameLength = (static_cast<size_t>(whole[frame + 2]) << 8) | whole[frame + 3];
  std::vector<uint8_t> twice(whole.begin(), whole.begin() + static_cast<long>(frame + 2 + frameLength));
  // The first part ends with the frame header and the second begins with it, so the two copies
  // stand next to each other and the rest of the file is intact.
  twice.insert(twice.end(), whole.begin() + static_cast<long>(frame), whole.end());
  TResultContainer out2{};
  EXPECT_EQ(Decode(kFormatJpeg, twice, &out2), 4);
}

TEST_F(ImagingTest, JpegDecodesIntoACallerImageOfTheRightSizeOnly) {
  const std::vector<uint8_t> file = JpegWithDensity(1, 72);
  TResultContainer out{};
  // The bitmap matches the file: 8 by 8 at 24 bits, rows of 24 bytes, 192 in all. The decoder must
  // fill this block and leave it attached, not put one of its own in its place.
  TRawImageContainer* mine = CreateRawImage(24, 8, 8, DibStride(8, 24) * 8, 0, 0);
  AttachRawImage(&out, mine);
  ASSERT_EQ(Decode(kFormatJpeg, file, &out), 0);
  EXPECT_EQ(test::RawOf(out), mine);
  // The first byte is the blue of the bottom left pixel, about 50 in this file, so a value other
  // than 0 shows that the pixels were written.
  EXPECT_NE(mine->bits[0], 0);
  TResultContainer wrong{};
  // One pixel too wide, with rows of 27 bytes padded to 28. The decoder answers 2 and does not
  // resize the caller's image.
  AttachRawImage(&wrong, CreateRawImage(24, 9, 8, DibStride(9, 24) * 8, 0, 0));
  EXPECT_EQ(Decode(kFormatJpeg, file, &wrong), 2);
}

TEST_F(ImagingTest, JpegFileErrors) {
  // A file that exists but holds no JPEG gives 4 and a file that cannot be opened gives 3, so a
  // caller can tell bad content from a bad path.
  test::WriteFile(dir_ / "not.jpg", std::vector<uint8_t>(100, 7));
  TResultContainer out{};
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->decodeFile(test::Wide(dir_ / "not.jpg"), &out), 4);
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->decodeFile(test::Wide(dir_ / "missing.jpg"), &out), 3);
}

// ---- PNG ----

std::vector<uint8_t> PngOf(png_uint_32 format, int width, int height, const std::vector<uint8_t>& pixels,
                           const png_color* colormap = nullptr, int colormapEntries = 0) {
  // Uses libpng's simplified writer, which needs the version field set. A row stride of 0 means
  // that the rows in `pixels` follow each other without padding.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = colormapEntries;
  png_alloc_size_t size = 0;
  // The first call only finds the size, and the second writes into a buffer of that size and
  // updates `size`. Asking for no conversion to 8 bits keeps 16-bit linear input as a 16-bit file.
  png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, colormap);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap);
  out.resize(size);
  return out;
}

TEST_F(ImagingTest, PngTransparencyIsComposedOnWhite) {
  // Grey with alpha: one opaque black pixel, one transparent one.
  const std::vector<uint8_t> ga = PngOf(PNG_FORMAT_GA, 2, 1, {0, 255, 0, 0});
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatPng, ga, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biBitCount, 8);
  EXPECT_EQ(test::PixelAt(test::RawOf(out), 0, 0)[0], 0);
  EXPECT_EQ(test::PixelAt(test::RawOf(out), 1, 0)[0], 255);
  // A palette with a transparent entry.
  const png_color colours[2] = {{255, 0, 0}, {0, 0, 255}};
  (void)colours;
  // The clear pixel is stored as pure blue. Its blue byte would be 255 in any case, so the green
  // and red bytes are the ones that show the white.
  const std::vector<uint8_t> rgba = PngOf(PNG_FORMAT_RGBA, 2, 1, {255, 0, 0, 255, 0, 0, 255, 0});
  TResultContainer colour{};
  ASSERT_EQ(Decode(kFormatPng, rgba, &colour), 0);
  const uint8_t* red = test::PixelAt(test::RawOf(colour), 0, 0);
  const uint8_t* clear = test::PixelAt(test::RawOf(colour), 1, 0);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(clear[0], 255);
  EXPECT_EQ(clear[1], 255);
  EXPECT_EQ(clear[2], 255);
}

TEST_F(ImagingTest, Png16BitAndSignatureEdges) {
  // Four pixels of three samples at two bytes each, 24 bytes in all. The info call reports the
  // file's own depth, 3 * 16 = 48, while the decoder brings the samples down to 8 bits.
  std::vector<uint8_t> wide(2 * 2 * 3 * 2, 0x80);
  const std::vector<uint8_t> png16 = PngOf(PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, 2, 2, wide);
  ImageInfo info{};
  ASSERT_EQ(CodecForFormat(kFormatPng)->infoMemory(ImageBuffer{png16.data(), png16.size()}, &info), 0);
  EXPECT_EQ(info.bitsPerPixel, 48u);
  EXPECT_EQ(info.xResolution, 0);  // no pHYs
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatPng, png16, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biBitCount, 24);
  // The signature alone says PNG but holds no image header. The info call keeps two cases apart: 7
  // bytes are too few even for the signature and give 1, while the full 8 bytes give 4.
  const std::vector<uint8_t> signature(png16.begin(), png16.begin() + 8);
  EXPECT_EQ(CodecForFormat(kFormatPng)->probe(ImageBuffer{signature.data(), 8}), kFormatUnknown);
  EXPECT_EQ(Decode(kFormatPng, signature, &out), 4);
  EXPECT_EQ(CodecForFormat(kFormatPng)->infoMemory(ImageBuffer{signature.data(), 8}, &info), 4);
  EXPECT_EQ(CodecForFormat(kFormatPng)->infoMemory(ImageBuffer{signature.data(), 7}, &info), 1);
}

// A PNG with a text chunk after the image header: `length` as the chunk's
// header gives it, followed by `data` (as many bytes as there are).
std::vector<uint8_t> PngWithText(uint32_t length, const std::string& data) {
  std::vector<uint8_t> png = PngOf(PNG_FORMAT_GRAY, 2, 2, {0, 85, 170, 255});
  // The signature and the image header: 8 + 4 + 4 + 13 + 4 bytes.
  const auto at = png.begin() + 33;
  std::vector<uint8_t> chunk = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                                't', 'E', 'X', 't'};
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The checksum of a PNG chunk covers its type and data but not its length, so the first four
  // bytes are skipped. It is taken over the bytes really present, whatever `length` claims.
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), chunk.data() + 4, uInt(chunk.size() - 4)));
  for (int shift : {24, 16, 8, 0}) chunk.push_back(uint8_t(crc >> shift));
  // `at` was taken before this and stays valid only because `png` has not changed since. The
  // insert may move the vector's storage, so the iterator must not be used afterwards.
  png.insert(at, chunk.begin(), chunk.end());
  return png;
}

// The most address space the process has had, from the kernel's record.
uint64_t PeakAddressSpace() {
  // The record is a line such as "VmPeak: 1234 kB" and exists on Linux. Without the file or the
  // line the result is 0, and the caller asks for more than 0, so a missing measurement fails the
  // test and does not pass it.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmPeak: %llu kB", &kb) == 1) break;
  std::fclose(status);
  return uint64_t(kb) * 1024;
}

TEST_F(ImagingTest, PngTextChunksTakeNoMoreMemoryThanTheyCanHold) {
  // A text chunk whose header claims nearly 2 GB: the library would take a
  // buffer of that size before it finds the data missing. In a process of
  // its own, so that the peak measured is this decode's.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the decode failed, a peak could be read, and the peak grew by
  // less than 256 MB, well under the size the chunk claims. The info call runs inside the measured
  // stretch as well, so it is held to the same bound.
  EXPECT_EXIT(
      {
        const std::vector<uint8_t> claim = PngWithText(0x73737373, "Comment");
        const uint64_t before = PeakAddressSpace();
        TResultContainer out{};
        const int32_t result = Decode(kFormatPng, claim, &out);
        ImageInfo info{};
        CodecForFormat(kFormatPng)->infoMemory(ImageBuffer{claim.data(), claim.size()}, &info);
        const uint64_t grown = PeakAddressSpace() - before;
        std::fprintf(stderr, "decode %d, peak grew by %llu bytes\n", result, static_cast<unsigned long long>(grown));
        // The child leaves by exit, past TearDown: its folder goes here.
        std::error_code ec;
        std::filesystem::remove_all(dir_.parent_path(), ec);
        std::exit(result != 0 && before > 0 && grown < (uint64_t{256} << 20) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  // Real text, a megabyte of it, is read as before.
  const std::vector<uint8_t> real = PngWithText(1 << 20, "Comment" + std::string(1, '\0') + std::string((1 << 20) - 8, 'x'));
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatPng, real, &out), 0);
  // Rows bottom-up, as the bitmap holds them.
  EXPECT_EQ(test::PixelAt(test::RawOf(out), 0, 1)[0], 0);
  // The file's samples run 0, 85 in the top row and 170, 255 in the bottom one, so the last sample
  // lies in bitmap row 0.
  EXPECT_EQ(test::PixelAt(test::RawOf(out), 1, 0)[0], 255);
}

TEST_F(ImagingTest, PngFileAndMemoryWritersAgree) {
  TRawImageContainer* image = test::MakePattern(8, 30, 20, 3779);
  const std::vector<uint8_t> memory = EncodeWith(kFormatPng, image);
  // The memory writer was given quality 90 and this one gets 0, yet the files must be equal byte
  // for byte, so the quality has no effect on the PNG here.
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeFile(test::Wide(dir_ / "x.png"), 0, image), 0);
  EXPECT_EQ(test::ReadFile(dir_ / "x.png"), memory);
  ImageInfo info{};
  ASSERT_EQ(CodecForFormat(kFormatPng)->infoMemory(ImageBuffer{memory.data(), memory.size()}, &info), 0);
  // PNG stores its resolution in pixels per metre, so the number comes back unchanged, without the
  // rounding through dots per inch seen in JPEG and TIFF.
  EXPECT_EQ(info.xResolution, 3779);
  EXPECT_EQ(info.bitsPerPixel, 8u);
}

// ---- TIFF ----

struct TiffSpec {
  // The defaults describe a single page of 8-bit grey at 300 dots per inch, so each test sets only
  // what it is about. `alpha` needs `samples` to count the extra channel: 4 for RGB with alpha.
  uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, unit = RESUNIT_INCH;
  float resolution = 300;
  int pages = 1;
  bool alpha = false;
};

std::vector<uint8_t> TiffOf(const std::filesystem::path& path, const TiffSpec& s) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < s.pages; ++page) {
    // Each page is one pixel wider than the one before (6, 7, 8), so the width of a decoded
    // picture tells which page it came from.
    const uint32_t width = 6 + page, height = 4;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.unit);
    if (s.alpha) {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The line size is worked out from the tags set so far, so this has to come after them: one
    // byte for 6 pixels at 1 bit, 24 bytes for 6 pixels of four 8-bit samples.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)), 0);
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 37);
    for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, line.data(), y, 0);
    // Ends the page. The tags set on the next pass go to a new directory, which is why all of them
    // are set again for each page.
    TIFFWriteDirectory(tif);
  }
  // Closing writes out what the library still holds, so the file may be read back only after it.
  TIFFClose(tif);
  return test::ReadFile(path);
}

TEST_F(ImagingTest, TiffResolutionUnits) {
  struct Case {
    uint16_t unit;
    float value;
    int32_t ppm;
  };
  // 300 per inch is 300 / 0.0254 = 11811 per metre and 300 per centimetre is 30000. Without a unit
  // the value is taken as it is and its fraction dropped, 72.9 to 72, unlike a JPEG without a
  // unit, which is scaled as if per inch.
  for (const Case& c : {Case{RESUNIT_INCH, 300, 11811}, Case{RESUNIT_CENTIMETER, 300, 30000}, Case{RESUNIT_NONE, 72.9f, 72}}) {
    TiffSpec layout;
    layout.unit = c.unit;
    layout.resolution = c.value;
    const std::vector<uint8_t> file = TiffOf(dir_ / "r.tif", layout);
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatTiff, file, &out), 0);
    EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biXPelsPerMeter, c.ppm);
  }
}

TEST_F(ImagingTest, TiffDepthsAndPages) {
  TiffSpec sixteen;
  sixteen.bits = 16;
  std::vector<uint8_t> file = TiffOf(dir_ / "a.tif", sixteen);
  TResultContainer out{};
  // Clearing the message first makes sure that the text compared below was left by this decode.
  ClearCodecMessage();
  EXPECT_EQ(Decode(kFormatTiff, file, &out), 4);
  EXPECT_EQ(CodecMessage(), "TIFF of 16 bits per sample: only samples of up to 8 bits are read");
  ImageInfo info{};
  // The info call still describes a file whose depth the decoder refuses, so a good info result
  // does not promise that a decode will work.
  ASSERT_EQ(CodecForFormat(kFormatTiff)->infoMemory(ImageBuffer{file.data(), file.size()}, &info), 0);
  EXPECT_EQ(info.bitsPerPixel, 16u);

  TiffSpec bilevel;
  bilevel.bits = 1;
  // With this photometric a 0 bit means white, and the decoder spreads the bits out to whole grey
  // bytes. Each pixel must be one of the two extremes, with nothing between.
  bilevel.photometric = PHOTOMETRIC_MINISWHITE;
  file = TiffOf(dir_ / "b.tif", bilevel);
  ASSERT_EQ(Decode(kFormatTiff, file, &out), 0);
  const TRawImageContainer* image = test::RawOf(out);
  EXPECT_EQ(image->bmi->bmiHeader.biBitCount, 8);
  for (int x = 0; x < 6; ++x) {
    const uint8_t v = test::PixelAt(image, x, 0)[0];
    EXPECT_TRUE(v == 0 || v == 255) << int(v);
  }

  TiffSpec rgba;
  rgba.samples = 4;
  rgba.photometric = PHOTOMETRIC_RGB;
  rgba.alpha = true;
  file = TiffOf(dir_ / "c.tif", rgba);
  ASSERT_EQ(Decode(kFormatTiff, file, &out), 0);
  // The alpha channel is kept as a fourth byte per pixel, so the bitmap is 32 bits deep.
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biBitCount, 32);

  TiffSpec pages;
  pages.pages = 3;
  file = TiffOf(dir_ / "d.tif", pages);
  ASSERT_EQ(Decode(kFormatTiff, file, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biWidth, 6);  // the first page

  // No bytes at all gives 1, apart from the 4 of a file that has content but cannot be decoded.
  EXPECT_EQ(CodecForFormat(kFormatTiff)->decodeMemory(ImageBuffer{file.data(), 0}, &out), 1);
}

// The bitmap libtiff's RGBA reader gives for a file: grey one byte per
// pixel, colour blue-green-red, rows bottom-up.
std::vector<uint8_t> RgbaReference(const std::filesystem::path& path, bool grey, uint32_t width, uint32_t height) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  // The bottom-left orientation makes raster row 0 the bottom of the picture, the same order as
  // the bitmap, so the loop below copies row y to row y without turning anything.
  EXPECT_EQ(TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_BOTLEFT, 0), 1);
  TIFFClose(tif);
  const uint32_t stride = DibStride(width, grey ? 8 : 24);
  // The padding stays zero, and the test compares whole blocks, so the decoder's padding must be
  // zero too. At width 37 a colour row is 111 bytes in a stride of 112 and a grey row 37 bytes in
  // 40.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = raster[static_cast<size_t>(y) * width + x];
      uint8_t* out = bits.data() + static_cast<size_t>(y) * stride + x * (grey ? 1 : 3);
      if (grey) {
        // libtiff gives a grey pixel the same value in red, green and blue, so one channel is
        // enough.
        out[0] = static_cast<uint8_t>(TIFFGetR(p));
      } else {
        out[0] = static_cast<uint8_t>(TIFFGetB(p));
        out[1] = static_cast<uint8_t>(TIFFGetG(p));
        out[2] = static_cast<uint8_t>(TIFFGetR(p));
      }
    }
  return bits;
}

TEST_F(ImagingTest, TiffLayoutsDecodeAsLibtiffsRgbaReaderDoes) {
  // `rowsPerStrip` is used only for files in strips; the tiled layout leaves it 0.
  // `eightBitPalette` stores colour map values of 0 to 255 in the 16-bit entries, where the usual
  // range goes up to 65535.
  struct Layout {
    const char* name;
    uint16_t photometric, samples, compression, orientation;
    uint32_t rowsPerStrip;
    bool eightBitPalette;
    bool tiled;
  };
  const Layout layouts[] = {
      {"grey none", PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 1, false, false},
      {"grey lzw", PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW, ORIENTATION_TOPLEFT, 4, false, false},
      {"rgb none", PHOTOMETRIC_RGB, 3, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 3, false, false},
      {"rgb lzw", PHOTOMETRIC_RGB, 3, COMPRESSION_LZW, ORIENTATION_TOPLEFT, 7, false, false},
      {"rgb deflate", PHOTOMETRIC_RGB, 3, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT, 64, false, false},
      {"rgb packbits", PHOTOMETRIC_RGB, 3, COMPRESSION_PACKBITS, ORIENTATION_TOPLEFT, 5, false, false},
      {"palette", PHOTOMETRIC_PALETTE, 1, COMPRESSION_LZW, ORIENTATION_TOPLEFT, 6, false, false},
      {"8-bit palette", PHOTOMETRIC_PALETTE, 1, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 2, true, false},
      // Taken by the RGBA reader.
      {"grey bottom-up", PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_NONE, ORIENTATION_BOTLEFT, 4, false, false},
      {"white is zero", PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 4, false, false},
      {"rgb tiled", PHOTOMETRIC_RGB, 3, COMPRESSION_LZW, ORIENTATION_TOPLEFT, 0, false, true},
  };
  const uint32_t width = 37, height = 23;  // rows of odd length; last strips partial
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::filesystem::path path = dir_ / "layout.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
    // TIFF keeps the map as three runs of 256 entries, red, then green, then blue, not as triples.
    std::vector<uint16_t> map(3 * 256);
    for (int i = 0; i < 256; ++i) {
      // 257 stretches a byte over the full 16 bits: 255 * 257 = 65535. With a factor of 1 no entry
      // exceeds 255, the sign by which libtiff knows an 8-bit map.
      const int scale = l.eightBitPalette ? 1 : 257;
      // The channels follow different rules, so swapping them shows. Index 10 is red 50, green 245
      // and blue 43 before scaling.
      map[i] = static_cast<uint16_t>((i * 5 % 256) * scale);
      map[256 + i] = static_cast<uint16_t>((255 - i) * scale);
      map[512 + i] = static_cast<uint16_t>((i / 3 + 40) * scale);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE)
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    const size_t row = static_cast<size_t>(width) * l.samples;
    std::vector<uint8_t> pixels(row * height);
    // The extra 7 per row shifts the pattern from line to line, so a wrong row start shows. In an
    // RGB file the second row starts at i = 111: 3441 + 7 = 3448, which is 120 as a byte.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 + i / row * 7);
    if (l.tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
      // The tile size follows from the tile tags, so they are set first. TIFF wants tile sides in
      // multiples of 16.
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)), 0);
      // 37 by 23 pixels take three tiles across and two down. The last column holds 5 pixels of
      // picture and the last tile row 7 lines; the rest is padding.
      for (uint32_t ty = 0; ty < height; ty += 16)
        for (uint32_t tx = 0; tx < width; tx += 16) {
          // The buffer serves every tile, so it is cleared each time. Otherwise the padding of an
          // edge tile would carry pixels of the tile before it.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = ty; y < std::min(ty + 16, height); ++y)
            for (uint32_t x = tx; x < std::min(tx + 16, width); ++x)
              for (uint32_t c = 0; c < l.samples; ++c)
                tile[((y - ty) * 16 + (x - tx)) * l.samples + c] = pixels[y * row + x * l.samples + c];
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
    } else {
      // The strip height must be known before the first line is written. 23 rows in strips of 4
      // leave 3 for the last one, and a strip height of 64 puts the whole picture into a single
      // strip.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
      for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, pixels.data() + y * row, y, 0);
    }
    TIFFClose(tif);
    // Both single-sample grey kinds decode to 8 bits. A palette file has one sample as well, but
    // its colours need 24 bits.
    const bool grey = l.photometric != PHOTOMETRIC_PALETTE && l.samples == 1;
    const std::vector<uint8_t> expected = RgbaReference(path, grey, width, height);
    const std::vector<uint8_t> file = test::ReadFile(path);
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatTiff, file, &out), 0);
    const TRawImageContainer* image = test::RawOf(out);
    ASSERT_EQ(image->bmi->bmiHeader.biBitCount, grey ? 8 : 24);
    // The sizes are asserted before the bytes are compared, so the comparison stays inside both
    // blocks.
    ASSERT_EQ(image->bmi->bmiHeader.biSizeImage, expected.size());
    EXPECT_EQ(std::memcmp(image->bits, expected.data(), expected.size()), 0);
    // The same from the file.
    TResultContainer fromFile{};
    ASSERT_EQ(CodecForFormat(kFormatTiff)->decodeFile(test::Wide(path), &fromFile), 0);
    EXPECT_EQ(std::memcmp(test::RawOf(fromFile)->bits, expected.data(), expected.size()), 0);
  }
}

TEST_F(ImagingTest, TiffWrittenTags) {
  // These are the two sides of a whole number: 11811 * 0.0254 = 299.9994 and 11812 * 0.0254 =
  // 300.02. The writer drops the fraction, giving 299 and 300.
  for (const auto& [ppm, dpi] : {std::pair{11811, 299.0f}, std::pair{11812, 300.0f}}) {
    const std::vector<uint8_t> file = EncodeWith(kFormatTiff, test::MakePattern(24, 30, 10, ppm));
    test::WriteFile(dir_ / "w.tif", file);
    TIFF* tif = TIFFOpen((dir_ / "w.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The variables start at 0 because libtiff leaves them alone when a tag is absent, so a
    // missing tag fails the checks.
    float x = 0;
    uint16_t unit = 0, compression = 0, photometric = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    EXPECT_EQ(x, dpi);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    // All ten rows go into a single strip, and the file has a single page.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 1);
    TIFFClose(tif);
  }
}

// ---- GIF ----

TEST_F(ImagingTest, GifFixedPaletteColours) {
  // One row of two 24-bit pixels: 6 bytes padded to 8.
  TRawImageContainer* image = CreateRawImage(24, 2, 1, 8, 0, 0);
  image->bits[0] = 0, image->bits[1] = 0, image->bits[2] = 255;          // pure red
  image->bits[3] = 128, image->bits[4] = 128, image->bits[5] = 128;      // grey
  const std::vector<uint8_t> gif = EncodeWith(kFormatGif, image);
  EXPECT_EQ(gif.back(), 0x3B);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatGif, gif, &out), 0);
  const TRawImageContainer* decoded = test::RawOf(out);
  EXPECT_EQ(decoded->bmi->bmiHeader.biXPelsPerMeter, 2834);
  const uint8_t* red = test::PixelAt(decoded, 0, 0);
  const uint8_t* grey = test::PixelAt(decoded, 1, 0);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[0], 0);
  // The palette does not follow the picture, so a colour becomes one of its fixed entries. Grey
  // 128 comes back as 159 in red and green and 191 in blue, which is why GIF gets the widest bound
  // in the upright test.
  EXPECT_EQ(grey[2], 159);
  EXPECT_EQ(grey[1], 159);
  EXPECT_EQ(grey[0], 191);
  // A 32-bit picture is written all black.
  const std::vector<uint8_t> black = EncodeWith(kFormatGif, test::MakePattern(32, 4, 4));
  ASSERT_EQ(Decode(kFormatGif, black, &out), 0);
  EXPECT_EQ(test::MaxDifference(test::RawOf(out), CreateRawImage(24, 4, 4, 64, 0, 0), 3), 0);
  // The output must start empty.
  uint8_t byte = 0;
  // Any pointer that is not null counts as an output already in use, and the encoder answers 2.
  uint8_t* used = &byte;
  uint32_t length = 0;
  EXPECT_EQ(CodecForFormat(kFormatGif)->encodeMemory(&used, &length, 0, image), 2);
  const uint8_t gif88[7] = {'G', 'I', 'F', '8', '8', 'a', 0};
  EXPECT_EQ(CodecForFormat(kFormatGif)->probe(ImageBuffer{gif88, 7}), kFormatUnknown);
  // The first six bytes of a good GIF are just its signature, and that alone is not enough for the
  // probe.
  EXPECT_EQ(CodecForFormat(kFormatGif)->probe(ImageBuffer{gif.data(), 6}), kFormatUnknown);
}

// giflib calls this for each piece of output. `UserData` is the vector given to EGifOpen, which
// must outlive the open file, and a return value other than `n` would tell the library that the
// write failed.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// A GIF of a screen with a global table of two colours (red, blue) and one
// frame at `left`, `top` whose rows hold `indices`.
std::vector<uint8_t> SmallGif(int screenWidth, int screenHeight, int left, int top,
                              const std::vector<std::vector<GifByteType>>& indices) {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, AppendGifBytes, &error);
  const GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  // The frame takes its width from the first row, so there must be one and all rows must be as
  // long. The table has two colours, so the indices are 0 or 1.
  const int width = static_cast<int>(indices[0].size());
  const int height = static_cast<int>(indices.size());
  EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 1, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, left, top, width, height, false, nullptr), GIF_OK);
  for (const auto& row : indices)
    EXPECT_EQ(EGifPutLine(gif, const_cast<GifByteType*>(row.data()), width), GIF_OK);
  // Closing writes the trailer, so the bytes are complete only now. The library works with its own
  // copy of the table, and this one is ours to free.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST_F(ImagingTest, GifScreenLargerThanItsFrameGivesWhatTheFrameHolds) {
  // 35 bytes declaring a 20000 x 5000 screen: the picture is the one pixel
  // the frame holds, not 300 MB of background.
  const std::vector<uint8_t> huge = SmallGif(20000, 5000, 0, 0, {{0}});
  ASSERT_LE(huge.size(), 40u);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatGif, huge, &out), 0);
  const TRawImageContainer* image = test::RawOf(out);
  EXPECT_EQ(image->bmi->bmiHeader.biWidth, 1);
  EXPECT_EQ(image->bmi->bmiHeader.biHeight, 1);
  EXPECT_EQ(test::PixelAt(image, 0, 0)[2], 255);  // red
  ImageInfo info{};
  ASSERT_EQ(CodecForFormat(kFormatGif)->infoMemory(ImageBuffer{huge.data(), huge.size()}, &info), 0);
  EXPECT_EQ(info.width, 20000u);  // the info still tells the declared screen

  // A frame placed inside a larger screen, and one reaching past its edge.
  TResultContainer placed{};
  // The frame starts at column 3, row 2 of a 6 by 5 screen. The picture is the 2 by 2 frame alone,
  // without the background around it.
  ASSERT_EQ(Decode(kFormatGif, SmallGif(6, 5, 3, 2, {{1, 0}, {0, 1}}), &placed), 0);
  image = test::RawOf(placed);
  EXPECT_EQ(image->bmi->bmiHeader.biWidth, 2);
  EXPECT_EQ(image->bmi->bmiHeader.biHeight, 2);
  EXPECT_EQ(test::PixelAt(image, 0, 1)[0], 255);  // blue: index 1 at the top left
  EXPECT_EQ(test::PixelAt(image, 1, 1)[2], 255);  // red
  EXPECT_EQ(test::PixelAt(image, 0, 0)[2], 255);  // red at the bottom left
  TResultContainer clipped{};
  // The 2 by 2 frame starts at (3, 3) of a 4 by 4 screen, so only its top left pixel lies inside.
  // That is index 1, blue.
  ASSERT_EQ(Decode(kFormatGif, SmallGif(4, 4, 3, 3, {{1, 0}, {0, 1}}), &clipped), 0);
  EXPECT_EQ(test::RawOf(clipped)->bmi->bmiHeader.biWidth, 1);
  EXPECT_EQ(test::PixelAt(test::RawOf(clipped), 0, 0)[0], 255);
  TResultContainer outside{};
  // A frame at (5, 5) shares no pixel with a 2 by 2 screen, so there is nothing to show, and the
  // result is 7 and not an empty picture.
  EXPECT_EQ(Decode(kFormatGif, SmallGif(2, 2, 5, 5, {{0}}), &outside), 7);
}

// Without a global table the first frame is coloured by its own local
// table, not by the one of the frame read last.
TEST_F(ImagingTest, GifWithoutGlobalTableUsesTheFirstFramesOwnTable) {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, AppendGifBytes, &error);
  const GifColorType first[2] = {{255, 0, 0}, {0, 0, 255}};
  // Both entries are green, so whichever index is looked up in the wrong table, the red and blue
  // checks below fail.
  const GifColorType second[2] = {{0, 255, 0}, {0, 255, 0}};
  ColorMapObject* firstTable = GifMakeMapObject(2, first);
  ColorMapObject* secondTable = GifMakeMapObject(2, second);
  ASSERT_EQ(EGifPutScreenDesc(gif, 2, 1, 1, 0, nullptr), GIF_OK);
  GifByteType indices[2] = {0, 1};
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 1, false, firstTable), GIF_OK);
  ASSERT_EQ(EGifPutLine(gif, indices, 2), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 1, false, secondTable), GIF_OK);
  ASSERT_EQ(EGifPutLine(gif, indices, 2), GIF_OK);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(firstTable);
  GifFreeMapObject(secondTable);
  TResultContainer out{};
  ASSERT_EQ(Decode(kFormatGif, bytes, &out), 0);
  const uint8_t* red = test::PixelAt(test::RawOf(out), 0, 0);
  const uint8_t* blue = test::PixelAt(test::RawOf(out), 1, 0);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(blue[0], 255);
  EXPECT_EQ(blue[1], 0);
}

// ---- WebP and JPEG 2000 ----

TEST_F(ImagingTest, WebPSizeLimitsAndFixedResolution) {
  // The writer makes a picture 8000 wide that the reader then refuses, and 7999 is accepted. The
  // info call and the decoder report the refusal with different codes, 1 and 4.
  const std::vector<uint8_t> wide = EncodeWith(kFormatWebP, test::MakePattern(24, 8000, 10));
  ImageInfo info{};
  EXPECT_EQ(CodecForFormat(kFormatWebP)->infoMemory(ImageBuffer{wide.data(), wide.size()}, &info), 1);
  TResultContainer out{};
  EXPECT_EQ(Decode(kFormatWebP, wide, &out), 4);
  const std::vector<uint8_t> fits = EncodeWith(kFormatWebP, test::MakePattern(24, 7999, 10));
  ASSERT_EQ(Decode(kFormatWebP, fits, &out), 0);
  EXPECT_EQ(test::RawOf(out)->bmi->bmiHeader.biXPelsPerMeter, 2834);
  std::vector<uint8_t> longer = fits;
  // Bytes 4 to 7 of a WebP file hold the length of what follows. A value beyond the end of the
  // data means that part of the file is missing, so the probe turns it down.
  const uint32_t tooBig = static_cast<uint32_t>(fits.size() + 10);
  std::memcpy(longer.data() + 4, &tooBig, 4);
  EXPECT_EQ(CodecForFormat(kFormatWebP)->probe(ImageBuffer{longer.data(), longer.size()}), kFormatUnknown);
  // A uniform picture compresses below one byte per hundred pixels.
  TRawImageContainer* flat = CreateRawImage(24, 4000, 4000, DibStride(4000, 24) * 4000, 0, 0);
  const std::vector<uint8_t> tiny = EncodeWith(kFormatWebP, flat, 50);
  // 4000 * 4000 pixels at one byte per hundred is 160000. The file must be no larger than that, or
  // the check after this would not reach the ratio limit that makes the info call answer 2.
  ASSERT_LE(tiny.size(), 160000u);
  EXPECT_EQ(CodecForFormat(kFormatWebP)->infoMemory(ImageBuffer{tiny.data(), tiny.size()}, &info), 2);
}

TEST_F(ImagingTest, WebPQualityBeyondTheScaleStillEncodes) {
  TRawImageContainer* image = test::MakePattern(24, 40, 40);
  const std::vector<uint8_t> best = EncodeWith(kFormatWebP, image, 100);
  ASSERT_FALSE(best.empty());
  // Qualities outside 0 to 100 are brought to the nearer end: 150 gives the same bytes as 100, and
  // -5 the same as 0.
  EXPECT_EQ(EncodeWith(kFormatWebP, image, 150), best);
  EXPECT_EQ(EncodeWith(kFormatWebP, image, -5), EncodeWith(kFormatWebP, image, 0));
}

TEST_F(ImagingTest, Jpeg2000RecognitionQualityAndInfo) {
  // Only the first four bytes are given, the opening of a bare JPEG 2000 codestream; the other
  // eight are zero. That start is not enough in 12 bytes: the probe says unknown and the info call
  // gives 8.
  const uint8_t twelve[12] = {0xFF, 0x4F, 0xFF, 0x51};
  ImageInfo info{};
  EXPECT_EQ(CodecForFormat(kFormatJpeg2000)->probe(ImageBuffer{twelve, 12}), kFormatUnknown);
  EXPECT_EQ(CodecForFormat(kFormatJpeg2000)->infoMemory(ImageBuffer{twelve, 12}, &info), 8);
  TRawImageContainer* image = test::MakePattern(24, 40, 40);
  // The ends of the quality scale are flat: 0 encodes as 10 does, and 100 as 99 does.
  EXPECT_EQ(EncodeWith(kFormatJpeg2000, image, 0), EncodeWith(kFormatJpeg2000, image, 10));
  EXPECT_EQ(EncodeWith(kFormatJpeg2000, image, 100), EncodeWith(kFormatJpeg2000, image, 99));
  const std::vector<uint8_t> file = EncodeWith(kFormatJpeg2000, image, 50);
  ASSERT_EQ(CodecForFormat(kFormatJpeg2000)->infoMemory(ImageBuffer{file.data(), file.size()}, &info), 0);
  EXPECT_EQ(info.xResolution, 11811);
  EXPECT_EQ(info.bitsPerPixel, 24u);
  EXPECT_EQ(info.format, static_cast<uint32_t>(kFormatJpeg2000));
}

// Indexed-colour files: the palette replaces the component array while
// decoding, so the picture has as many components as the palette has
// channels. The short file's header declares three components over a
// one-channel palette. Index of pixel (x, y), rows from the top: (x + 2y) % 4.
TEST_F(ImagingTest, Jpeg2000PaletteDecodesToThePaletteChannels) {
  struct Row {
    const char* file;
    uint16_t bits;
    std::vector<std::vector<uint8_t>> colours;  // per index, in bitmap byte order
  };
  // The depth follows from the palette: three channels give 24 bits and one gives 8, whatever the
  // header declares. The colours differ from index to index in each byte, so a wrong index cannot
  // pass.
  const std::vector<Row> rows = {
      {"jp2_palette_rgb.jp2", 24, {{40, 30, 200}, {60, 180, 20}, {220, 40, 10}, {5, 240, 250}}},
      {"jp2_palette_short.jp2", 8, {{17}, {99}, {160}, {233}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<uint8_t> file =
        test::ReadFile(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "imaging" / row.file);
    // A data file that cannot be found should stop the test here and not look like a decoding
    // error.
    ASSERT_FALSE(file.empty());
    TResultContainer out{};
    ASSERT_EQ(Decode(kFormatJpeg2000, file, &out), 0);
    const TRawImageContainer* image = test::RawOf(out);
    const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
    ASSERT_EQ(h.biBitCount, row.bits);
    ASSERT_EQ(h.biWidth, 16);
    ASSERT_EQ(h.biHeight, 12);
    const uint32_t bytes = row.bits / 8u;
    const uint32_t stride = DibStride(16, row.bits);
    for (int y = 0; y < 12; ++y) {
      const uint8_t* line = image->bits + static_cast<size_t>(11 - y) * stride;  // bottom-up
      for (int x = 0; x < 16; ++x) {
        // Pixel (1, 1) has index (1 + 2) % 4 = 3. The left column starts with index 0 at the top
        // and 22 % 4 = 2 at the bottom, so a picture decoded upside down would not match.
        const std::vector<uint8_t>& colour = row.colours[(x + 2 * y) % 4];
        ASSERT_EQ(std::vector<uint8_t>(line + x * bytes, line + (x + 1) * bytes), colour) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace imaging
