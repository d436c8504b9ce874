// Decoding and encoding an A4 page (300 dpi, colour: 2480 x 3508) in JPEG, PNG
// and TIFF through the imaging codecs, beside libjpeg-turbo, libpng and
// libtiff called directly on the same pixels with the same settings. The
// ratio of each pair is the imaging library's overhead.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageMetadata.h"
#include "imaging/ImagingCommands.h"
#include "imaging/RawImage.h"
#include "imaging/codecs/TiffImageCodec.h"

namespace {

using namespace imaging;

// A row of 24-bit pixels takes 2480 * 3 = 7440 bytes, a multiple of 4, so the bitmap rows have no
// padding at this width. The byte comparison in OurTiffDecode relies on that, since DirectTiffRead
// does not clear its bitmap before filling it.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// A page-like picture: smooth background, dark text-like strokes, a photo-
// like noisy block. Bottom-up rows for the codecs; the direct calls get the
// same rows top-down.
struct Page {
  // Stays alive until the process ends and is shared by the benchmarks, which must treat it as
  // read-only.
  TRawImageContainer* image;
  // Tightly packed, so row y starts at y * 7440 whatever the stride of the bitmap is.
  std::vector<uint8_t> topDown;  // width * 3 bytes per row, BGR
  uint32_t stride;
};

// The page is built on the first call and kept in a function-local static. Callers fetch it,
// directly or through OurEncoding and TiffOfLayout, before their timing loop, so that building it
// is not timed.
const Page& ThePage() {
  static Page page = [] {
    Page p{};
    p.stride = DibStride(kWidth, 24);
    p.image = CreateRawImage(24, kWidth, kHeight, p.stride * kHeight, 11811, 11811);
    // The benchmarks call ReleaseThreadAllocations after each run, while the page has to outlive
    // all of them. The header, the pixels and the container are therefore each detached from the
    // registry.
    DetachAllocation(p.image->bmi);
    DetachAllocation(p.image->bits);
    DetachAllocation(p.image);
    // A fixed seed gives the same noise in every process, so compressed sizes and times can be
    // compared between runs.
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
      // Picture row y = 0 lands in the last row of the buffer, index 3507, because the bitmap is
      // stored bottom-up.
      uint8_t* row = p.image->bits + static_cast<size_t>(kHeight - 1 - y) * p.stride;
      for (int x = 0; x < kWidth; ++x) {
        // Blue runs through 230..249 along the row and green through 225..249 down the page. These
        // small regular steps compress well, unlike the noise further down.
        uint8_t b = static_cast<uint8_t>(230 + x % 20), g = static_cast<uint8_t>(225 + y % 25), r = 235;
        // Strokes fill 40 of every 120 rows and, inside them, 45 of every 63 columns, with three
        // of five pixels dark along a row. At y = 0, x = 0 to 2 are dark, while x = 3 and 4 keep
        // the background.
        if ((y / 40) % 3 == 0 && (x / 9) % 7 < 5 && (x + y) % 5 < 3) b = g = r = 30;
        // Tested after the strokes, so the noise replaces them inside the block, which covers x
        // 1501..2299 and y 301..1199.
        if (x > 1500 && x < 2300 && y > 300 && y < 1200) {
          // The cast keeps the low 8 bits: at x = 2299 the sum can reach 229 + 31 = 260, which is
          // stored as 4. One statement per channel fixes the order of the three random draws.
          b = static_cast<uint8_t>(x / 10 + random() % 32);
          g = static_cast<uint8_t>(y / 6 + random() % 32);
          r = static_cast<uint8_t>((x + y) / 14 + random() % 32);
        }
        row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      }
    }
    p.topDown.resize(static_cast<size_t>(kWidth) * 3 * kHeight);
    // Reverses the row order and leaves out any padding, so both copies hold the same picture.
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(p.topDown.data() + static_cast<size_t>(y) * kWidth * 3,
                  p.image->bits + static_cast<size_t>(kHeight - 1 - y) * p.stride, kWidth * 3);
    }
    return p;
  }();
  return page;
}

// Encodes the page once as input for the decoders. The bytes are copied before
// ReleaseThreadAllocations because the encoder's result must not be used after that call. If the
// encoder leaves the pointer null and the length 0, the vector is empty.
std::vector<uint8_t> OurEncoding(int32_t format) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  CodecForFormat(format)->encodeMemory(&bytes, &length, 75, ThePage().image);
  std::vector<uint8_t> copy(bytes, bytes + length);
  ReleaseThreadAllocations();
  return copy;
}

// The codec is looked up on every pass, so the lookup is part of the measured time.
void OurEncode(benchmark::State& state, int32_t format) {
  const Page& page = ThePage();
  for (auto _ : state) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    CodecForFormat(format)->encodeMemory(&bytes, &length, 75, page.image);
    benchmark::DoNotOptimize(length);
    // Runs inside the timed loop, so giving back the output counts here just as free() does in
    // DirectJpegEncode. Without it the results would pile up over the iterations.
    ReleaseThreadAllocations();
  }
}

void OurDecode(benchmark::State& state, int32_t format) {
  // Made by the same codec that OurEncode measures. DirectJpegDecode and DirectPngDecode get their
  // input from OurEncoding too, so each pair decodes the same kind of file from the same page.
  const std::vector<uint8_t> file = OurEncoding(format);
  for (auto _ : state) {
    // Starts zeroed on every pass, so nothing carries over from the result released in the pass
    // before.
    TResultContainer out{};
    CodecForFormat(format)->decodeMemory(ImageBuffer{file.data(), file.size()}, &out);
    benchmark::DoNotOptimize(out.buffer);
    ReleaseThreadAllocations();
  }
}

// libjpeg-turbo directly: quality 75, BGR input, accurate integer transforms.
void DirectJpegEncode(benchmark::State& state) {
  const Page& page = ThePage();
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors. The standard one prints the message and exits the process, so no return codes are
    // tested below.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and grow it as
    // needed.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    // A libjpeg-turbo extension that takes the page's BGR bytes as they are. It has to be set
    // before jpeg_set_defaults, which derives the colour space of the file from it.
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    // Must follow jpeg_set_defaults, which would put the default quality back. TRUE limits the
    // quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The library advances next_scanline as it accepts rows, so the loop needs no counter of its
    // own.
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(page.topDown.data()) + static_cast<size_t>(c.next_scanline) * kWidth * 3;
      jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the remaining data and stores the final address and length in out and size, so
    // neither may be read before this call.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(size);
    // jpeg_destroy_compress does not release the memory destination's buffer; it belongs to the
    // caller and comes from malloc.
    free(out);
  }
}

void DirectJpegDecode(benchmark::State& state) {
  const std::vector<uint8_t> file = OurEncoding(kFormatJpeg);
  for (auto _ : state) {
    // Allocated on each pass, so the cost of getting the bitmap is included. new without
    // parentheses leaves the bytes uninitialised, which avoids spending time on zeroing them.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(kWidth) * 3 * kHeight]);
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header fills in default decoding parameters, so the output order and the transform
    // are chosen after it and before jpeg_start_decompress, which fixes them.
    d.out_color_space = JCS_EXT_BGR;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels.get() + static_cast<size_t>(d.output_scanline) * kWidth * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    // Valid only once all scanlines have been read, which the loop above ensures.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.get());
  }
}

// A PNG file in memory. PngWrite appends to the bytes and leaves the position alone; PngRead moves
// the position and leaves the bytes alone.
struct PngBuffer {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
  // libpng hands over the file in many small pieces and in order, so appending them is enough.
  b->bytes.insert(b->bytes.end(), data, data + n);
}

void PngRead(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
  std::memcpy(data, b->bytes.data() + b->position, n);
  // The next call continues here. DirectPngDecode sets the position back to 0 before each pass.
  b->position += n;
}

// libpng directly with the codec's settings for colour: level 2, Huffman
// only, the Sub filter, BGR input.
void DirectPngEncode(benchmark::State& state) {
  const Page& page = ThePage();
  for (auto _ : state) {
    PngBuffer out;
    // Room for the raw pixels, 26,099,520 bytes, and 100,000 more, so appending does not
    // reallocate as long as the output stays below that sum.
    out.bytes.reserve(page.topDown.size() + 100000);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_compression_level(png, 2);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    // Sub stores each byte minus the one a pixel to its left. Across the background, blue 230,
    // 231, 232 becomes 1, 1, which suits Huffman coding without string matching: few distinct
    // values get short codes.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Only describes the rows passed in; the file itself holds RGB. It must come before the first
    // row is written.
    png_set_bgr(png);
    for (int y = 0; y < kHeight; ++y) {
      png_write_row(png, const_cast<uint8_t*>(page.topDown.data()) + static_cast<size_t>(y) * kWidth * 3);
    }
    // Null means that no further text or time chunks follow the image data.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}

void DirectPngDecode(benchmark::State& state) {
  PngBuffer file;
  file.bytes = OurEncoding(kFormatPng);
  // The list of row pointers is allocated once, but its entries are set again on every pass
  // because the pixel buffer is new each time.
  std::vector<png_bytep> rows(kHeight);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(kWidth) * 3 * kHeight]);
    for (int y = 0; y < kHeight; ++y) rows[y] = pixels.get() + static_cast<size_t>(y) * kWidth * 3;
    file.position = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &file, PngRead);
    png_read_info(png, info);
    // Transformations must be requested before png_read_update_info, which settles the row layout
    // that png_read_image then delivers.
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.get());
  }
}

// A growable TIFF file in memory, passed to libtiff as its client handle. Reads and writes share
// one position, as they do in an ordinary file.
struct TiffBuffer {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

tmsize_t TiffRead(thandle_t h, void* data, tmsize_t n) {
  auto* b = static_cast<TiffBuffer*>(h);
  // Gives fewer bytes near the end and none beyond it: with 100 bytes, position 90 and n = 20 the
  // count is 10; at position 120 it is 0.
  const uint64_t count = std::min<uint64_t>(n, b->bytes.size() - std::min<uint64_t>(b->position, b->bytes.size()));
  std::memcpy(data, b->bytes.data() + b->position, count);
  b->position += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t h, void* data, tmsize_t n) {
  auto* b = static_cast<TiffBuffer*>(h);
  // Grows only when the write passes the end. libtiff seeks back to patch offsets it wrote
  // earlier, and such writes must replace bytes without changing the size. A gap left by a seek
  // past the end is filled with zeros.
  if (b->position + n > b->bytes.size()) b->bytes.resize(b->position + n);
  std::memcpy(b->bytes.data() + b->position, data, n);
  b->position += n;
  return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* b = static_cast<TiffBuffer*>(h);
  // off is unsigned, so a negative distance arrives as a large value, and the wrapping 64-bit
  // addition still gives the right position.
  b->position = whence == SEEK_SET ? off : whence == SEEK_CUR ? b->position + off : b->bytes.size() + off;
  return b->position;
}
// The buffer belongs to the caller, so there is nothing to release, and the written bytes stay
// available after TIFFClose. The read-only views use this function too.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffBuffer*>(h)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped, so it goes through TiffRead instead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff keeps the pointer, so the buffer must stay in place until TIFFClose.
TIFF* OpenTiff(TiffBuffer* b, const char* mode) {
  return TIFFClientOpen("bench", mode, b, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
}

// libtiff directly: deflate level 9, RGB, scanlines written from RGB rows.
void DirectTiffEncode(benchmark::State& state) {
  const Page& page = ThePage();
  // One row of scratch space, reused for every row and pass, so its allocation is not timed.
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
  for (auto _ : state) {
    TiffBuffer out;
    TIFF* tif = OpenTiff(&out, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // This setting belongs to the deflate codec and is known to libtiff only after the compression
    // tag has been set.
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
    // 7440 rows per strip is more than the page's 3508, so the whole picture becomes a single
    // strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* bgr = page.topDown.data() + static_cast<size_t>(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        // The RGB layout needs red first, so the outer bytes are swapped. This conversion is part
        // of the measured time.
        rgb[3 * x] = bgr[3 * x + 2], rgb[3 * x + 1] = bgr[3 * x + 1], rgb[3 * x + 2] = bgr[3 * x];
      }
      TIFFWriteScanline(tif, rgb.data(), y, 0);
    }
    // Writes out the last strip and the directory; before this call the bytes are not a complete
    // TIFF.
    TIFFClose(tif);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}

// ---- TIFF decoding by layout ----
//
// Each layout of the page is written once with libtiff. "Ours" decodes it
// through the imaging command function (command 10, as hosts and modules do);
// "Direct" is the plain libtiff way to the same bitmap: map the file, read
// every strip and turn its rows into bottom-up BGR (grey stays grey, palette
// indices become their colours), in a bitmap allocated for the purpose. Both
// give the same bytes (checked before timing).

enum class TiffLayout { RgbNone, RgbLzw, RgbDeflate, GreyNone, GreyLzw, PaletteLzw, PaletteNone };

// The three tags in which the layouts differ; TiffOfLayout sets the others alike, apart from the
// sample count and the colour map that follow from the photometric value.
struct LayoutInfo {
  uint16_t photometric;
  uint16_t compression;
  uint32_t rowsPerStrip;
};

// Strip heights range from one row, giving 3508 strips, to 64 rows, giving 55. Heights such as 3
// and 16 do not divide 3508, so those files end with a shorter strip.
LayoutInfo Describe(TiffLayout layout) {
  switch (layout) {
    case TiffLayout::RgbNone: return {PHOTOMETRIC_RGB, COMPRESSION_NONE, 1};
    case TiffLayout::RgbLzw: return {PHOTOMETRIC_RGB, COMPRESSION_LZW, 8};
    case TiffLayout::RgbDeflate: return {PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 64};
    case TiffLayout::GreyNone: return {PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 3};
    case TiffLayout::GreyLzw: return {PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 16};
    case TiffLayout::PaletteLzw: return {PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 16};
    case TiffLayout::PaletteNone: return {PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 3};
  }
  return {};
}

std::vector<uint8_t> TiffOfLayout(TiffLayout layout) {
  const Page& page = ThePage();
  const LayoutInfo d = Describe(layout);
  // Palette pictures store one index per pixel, so they have a single sample like grey ones.
  const uint16_t spp = d.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  TiffBuffer out;
  TIFF* tif = OpenTiff(&out, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, d.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, d.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, d.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Three runs of 256 entries: red, then green, then blue.
  std::vector<uint16_t> map(3 * 256);
  if (d.photometric == PHOTOMETRIC_PALETTE) {
    for (int i = 0; i < 256; ++i) {
      // A factor of 257 widens 8 bits to 16, so that 255 becomes 65535, and a shift by 8 gets the
      // value back. Entry 40 has red 280 % 256 = 24, stored as 6168, and 6168 >> 8 is 24 again.
      map[i] = static_cast<uint16_t>((i * 7 % 256) * 257);
      map[256 + i] = static_cast<uint16_t>((255 - i) * 257);
      map[512 + i] = static_cast<uint16_t>((i / 2 + 60) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* bgr = page.topDown.data() + static_cast<size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x) {
      if (spp == 3) {
        row[3 * x] = bgr[3 * x + 2];
        row[3 * x + 1] = bgr[3 * x + 1];
        row[3 * x + 2] = bgr[3 * x];
      } else {
        // Weights green twice: 230, 225 and 235 give 915 / 4 = 228. In the palette layouts this
        // same number is the index into the colour map, not a brightness.
        row[x] = static_cast<uint8_t>((bgr[3 * x] + 2 * bgr[3 * x + 1] + bgr[3 * x + 2]) / 4);
      }
    }
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
  return out.bytes;
}

// A read-only view of a file in memory, mapped for libtiff.
struct TiffView {
  // Borrowed from the caller's vector, which must outlive the TIFF handle and stay unchanged while
  // it is open.
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

tmsize_t ViewRead(thandle_t h, void* target, tmsize_t n) {
  auto* v = static_cast<TiffView*>(h);
  // The same limit as in TiffRead: a read across the end is cut short and one beyond it gives 0.
  const uint64_t count = std::min<uint64_t>(n, v->size - std::min(v->position, v->size));
  std::memcpy(target, v->data + v->position, count);
  v->position += count;
  return static_cast<tmsize_t>(count);
}
// Reports that nothing was written; the views are opened for reading only.
tmsize_t ViewWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t ViewSeek(thandle_t h, toff_t off, int whence) {
  auto* v = static_cast<TiffView*>(h);
  v->position = whence == SEEK_SET ? off : whence == SEEK_CUR ? v->position + off : v->size + off;
  return v->position;
}
toff_t ViewSize(thandle_t h) { return static_cast<TiffView*>(h)->size; }
int ViewMap(thandle_t h, void** base, toff_t* size) {
  auto* v = static_cast<TiffView*>(h);
  *base = const_cast<uint8_t*>(v->data);
  *size = v->size;
  return 1;
}

// The direct read: a bottom-up bitmap of 8 (grey) or 24 bits, stride padded
// to 4 bytes, and the pixels.
struct DirectBitmap {
  std::unique_ptr<uint8_t[]> bits;
  size_t size = 0;
};

DirectBitmap DirectTiffRead(const std::vector<uint8_t>& file) {
  TiffView view{file.data(), file.size(), 0};
  TIFF* tif = TIFFClientOpen("bench", "rm", &view, ViewRead, ViewWrite, ViewSeek, TiffClose, ViewSize, ViewMap,
                             TiffUnmap);
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  uint16_t spp = 1, photometric = 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  // The three arrays belong to the TIFF handle and may be used only until TIFFClose.
  if (palette) TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
  // Palette files have one sample per pixel but still need 24 bits, because their indices are
  // replaced by colours.
  const uint32_t outBits = spp == 3 || palette ? 24 : 8;
  const size_t stride = DibStride(width, outBits);
  DirectBitmap out;
  out.size = stride * height;
  out.bits.reset(new uint8_t[out.size]);
  // Sized for a full strip and reused; a shorter last strip fills only its beginning.
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
  const size_t inRow = static_cast<size_t>(width) * spp;
  // The strip number and its first row advance together. With 3 rows per strip the last one is s =
  // 1169 at y0 = 3507; it has one row, and the height test in the inner loop stops there.
  for (uint32_t s = 0, y0 = 0; y0 < height; ++s, y0 += rowsPerStrip) {
    TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    for (uint32_t r = 0; r < rowsPerStrip && y0 + r < height; ++r) {
      const uint8_t* in = strip.data() + r * inRow;
      // File row 0 goes to the last bitmap row, the reverse of the top-down order in the file.
      uint8_t* to = out.bits.get() + static_cast<size_t>(height - 1 - y0 - r) * stride;
      if (palette) {
        for (uint32_t x = 0; x < width; ++x, to += 3) {
          // The colour map has 16 bits per channel, of which the upper 8 are kept. Blue comes
          // first, as in the RGB branch.
          to[0] = static_cast<uint8_t>(blue[in[x]] >> 8);
          to[1] = static_cast<uint8_t>(green[in[x]] >> 8);
          to[2] = static_cast<uint8_t>(red[in[x]] >> 8);
        }
      } else if (spp == 3) {
        for (uint32_t x = 0; x < width; ++x, to += 3, in += 3) {
          to[0] = in[2];
          to[1] = in[1];
          to[2] = in[0];
        }
      } else {
        std::memcpy(to, in, width);
      }
    }
  }
  TIFFClose(tif);
  return out;
}

// Decodes each layout through the command, after one untimed pass that compares the result with
// DirectTiffRead.
void OurTiffDecode(benchmark::State& state, TiffLayout layout) {
  const std::vector<uint8_t> file = TiffOfLayout(layout);
  ImageDecodeRequest request{file.data(), file.size(), 0};
  {
    // Both roads give the same bytes.
    TResultContainer* out = nullptr;
    // The block holds the addresses of the request and of out, so the command can store its result
    // pointer in out.
    ImagingParamBlock block{&request, &out};
    const DirectBitmap direct = DirectTiffRead(file);
    const TRawImageContainer* image = nullptr;
    // image stays null if the command returns anything but 0 or delivers no result, and the test
    // below then reports it as a disagreement.
    if (imaging::ExecuteCommand(kCommandDecode, &block) == 0 && out != nullptr)
      image = reinterpret_cast<const TRawImageContainer*>(out->buffer);
    // Sizes are compared first, so memcmp runs only over equal lengths: 26,099,520 bytes for RGB
    // and palette, 8,699,840 for grey.
    if (image == nullptr || image->bmi->bmiHeader.biSizeImage != direct.size ||
        std::memcmp(image->bits, direct.bits.get(), direct.size) != 0) {
      state.SkipWithError("the imaging library and libtiff disagree");
      return;
    }
    // Releases the result of the check only after the comparison, since image points into it.
    ReleaseThreadAllocations();
  }
  for (auto _ : state) {
    TResultContainer* out = nullptr;
    ImagingParamBlock block{&request, &out};
    imaging::ExecuteCommand(kCommandDecode, &block);
    benchmark::DoNotOptimize(out);
    ReleaseThreadAllocations();
  }
}

// The codec alone, without the command's metadata text (read with Exiv2).
void OurTiffCodecDecode(benchmark::State& state, TiffLayout layout) {
  // Built exactly as in OurTiffDecode, so for one layout the two times differ by what the command
  // does around the codec.
  const std::vector<uint8_t> file = TiffOfLayout(layout);
  for (auto _ : state) {
    TResultContainer out{};
    CodecForFormat(kFormatTiff)->decodeMemory(ImageBuffer{file.data(), file.size()}, &out);
    benchmark::DoNotOptimize(out.buffer);
    ReleaseThreadAllocations();
  }
}

// The metadata text the command attaches to every decoded image (Exiv2).
void OurTiffMetadata(benchmark::State& state, TiffLayout layout) {
  const std::vector<uint8_t> file = TiffOfLayout(layout);
  for (auto _ : state) {
    // The text is an ordinary string that frees itself at the end of each pass, so this loop does
    // not call ReleaseThreadAllocations.
    std::string text = ReadMetadataFromMemory(file.data(), file.size());
    benchmark::DoNotOptimize(text.data());
  }
}

void DirectTiffDecode(benchmark::State& state, TiffLayout layout) {
  const std::vector<uint8_t> file = TiffOfLayout(layout);
  for (auto _ : state) {
    // The bitmap is allocated and freed within the pass, so both costs are part of the time.
    DirectBitmap out = DirectTiffRead(file);
    benchmark::DoNotOptimize(out.bits.get());
  }
}

// libtiff's own RGBA reader, for reference.
void DirectTiffDecodeRgba(benchmark::State& state, TiffLayout layout) {
  const std::vector<uint8_t> file = TiffOfLayout(layout);
  for (auto _ : state) {
    TiffView view{file.data(), file.size(), 0};
    TIFF* tif = TIFFClientOpen("bench", "rm", &view, ViewRead, ViewWrite, ViewSeek, TiffClose, ViewSize, ViewMap,
                               TiffUnmap);
    // Four bytes per pixel, 34,799,360 in all, even for grey files. The result therefore cannot be
    // compared byte by byte with that of DirectTiffRead.
    std::unique_ptr<uint32_t[]> raster(new uint32_t[static_cast<size_t>(kWidth) * kHeight]);
    // Asks for the bottom row first, the same row order as the other decoders. The final 0 lets
    // libtiff carry on after a read error.
    TIFFReadRGBAImageOriented(tif, kWidth, kHeight, raster.get(), ORIENTATION_BOTLEFT, 0);
    TIFFClose(tif);
    benchmark::DoNotOptimize(raster.get());
  }
}

}  // namespace

// The second argument becomes part of the reported name, as in OurEncode/Jpeg. Each pair is
// registered side by side so that its two times appear together.
BENCHMARK_CAPTURE(OurEncode, Jpeg, kFormatJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectJpegEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurDecode, Jpeg, kFormatJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurEncode, Png, kFormatPng)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurDecode, Png, kFormatPng)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPngDecode)->Unit(benchmark::kMillisecond);
// Only encoding is registered for TIFF here; decoding is measured per layout below.
BENCHMARK_CAPTURE(OurEncode, Tiff, kFormatTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectTiffEncode)->Unit(benchmark::kMillisecond);
// The name serves both as the reported label and as the enumerator, so it must match a TiffLayout
// value. A new layout needs that value, a case in Describe and a line below.
#define TAVRIN_TIFF_LAYOUT(name)                                                                   \
  BENCHMARK_CAPTURE(OurTiffDecode, name, TiffLayout::name)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(OurTiffCodecDecode, name, TiffLayout::name)->Unit(benchmark::kMillisecond);    \
  BENCHMARK_CAPTURE(OurTiffMetadata, name, TiffLayout::name)->Unit(benchmark::kMillisecond);       \
  BENCHMARK_CAPTURE(DirectTiffDecode, name, TiffLayout::name)->Unit(benchmark::kMillisecond);      \
  BENCHMARK_CAPTURE(DirectTiffDecodeRgba, name, TiffLayout::name)->Unit(benchmark::kMillisecond);
TAVRIN_TIFF_LAYOUT(RgbNone)
TAVRIN_TIFF_LAYOUT(RgbLzw)
TAVRIN_TIFF_LAYOUT(RgbDeflate)
TAVRIN_TIFF_LAYOUT(GreyNone)
TAVRIN_TIFF_LAYOUT(GreyLzw)
TAVRIN_TIFF_LAYOUT(PaletteLzw)
TAVRIN_TIFF_LAYOUT(PaletteNone)

BENCHMARK_MAIN();
