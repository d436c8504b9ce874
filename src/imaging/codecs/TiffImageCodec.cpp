#include "imaging/codecs/TiffImageCodec.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <tiffio.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "imaging/ImageFormat.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

void QuietHandler(const char*, const char*, va_list) {}
void QuietHandlerExt(thandle_t, const char*, const char*, va_list) {}

// The stream behind TIFFClientOpen. Reading works on the caller's bytes in
// place, without a copy of its own; the streams are opened with "m", so
// libtiff never maps them and reads every strip through StreamRead. Writing
// grows a buffer of its own to what is written.
struct TiffMemoryStream {
  const uint8_t* input = nullptr;
  uint64_t inputSize = 0;
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
  bool writing = false;

  const uint8_t* data() const { return writing ? bytes.data() : input; }
  uint64_t size() const { return writing ? bytes.size() : inputSize; }
};

tmsize_t StreamRead(thandle_t handle, void* target, tmsize_t n) {
  auto* s = static_cast<TiffMemoryStream*>(handle);
  if (s->size() == 0 || n <= 0 || s->position >= s->size()) return 0;
  uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size() - s->position);
  std::memcpy(target, s->data() + s->position, count);
  s->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t StreamWrite(thandle_t handle, void* source, tmsize_t n) {
  auto* s = static_cast<TiffMemoryStream*>(handle);
  if (n <= 0) return 0;
  if (!s->writing) return 0;
  if (s->position + n > s->bytes.size()) s->bytes.resize(s->position + n, 0);
  std::memcpy(s->bytes.data() + s->position, source, static_cast<size_t>(n));
  s->position += n;
  return n;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffMemoryStream*>(handle);
  if (offset == static_cast<toff_t>(-1)) return offset;
  uint64_t target = 0;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = s->position + offset; break;
    case SEEK_END: target = s->size() + offset; break;
    default: return 0;
  }
  if (target > s->bytes.size() && s->writing) s->bytes.resize(target, 0);
  s->position = target;
  return target;
}

toff_t StreamSize(thandle_t handle) { return static_cast<TiffMemoryStream*>(handle)->size(); }
int StreamClose(thandle_t) { return 0; }
int StreamMap(thandle_t handle, void** base, toff_t* size) {
  auto* s = static_cast<TiffMemoryStream*>(handle);
  if (s->writing || s->input == nullptr) return 0;
  *base = const_cast<uint8_t*>(s->input);
  *size = s->inputSize;
  return 1;
}
void StreamUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenStream(TiffMemoryStream* stream, const char* mode) {
  return TIFFClientOpen("nnm", mode, stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                        StreamMap, StreamUnmap);
}

TIFF* OpenPath(std::u16string_view path, const char* mode) {
  std::string narrow = ToUtf8Path(path);
  if (narrow.empty()) return nullptr;
  return TIFFOpen(narrow.c_str(), mode);
}

int32_t ToPixelsPerMetre(float value, uint16_t unit) {
  const auto r = static_cast<uint16_t>(static_cast<int64_t>(value));
  switch (unit) {
    case RESUNIT_NONE: return r;
    case RESUNIT_INCH: return static_cast<int32_t>(static_cast<double>(static_cast<float>(r * 100)) / 2.54);
    case RESUNIT_CENTIMETER: return r * 100;
    default: return 0;
  }
}

void ReadResolution(TIFF* tif, int32_t* x, int32_t* y) {
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  *x = ToPixelsPerMetre(xr, unit);
  *y = ToPixelsPerMetre(yr, unit);
}

float ToDotsPerInch(int32_t ppm) {
  return static_cast<float>(static_cast<uint16_t>(static_cast<int64_t>(static_cast<float>(ppm) / 100.0 * 2.54)));
}

bool BeginRgba(TIFF* tif, TIFFRGBAImage* img) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(img, tif, 0, message)) return true;
  std::fprintf(stderr, "CTiffImageCodec::ReadFileHelper() error: %s\n", message);
  return false;
}

// The common layouts, read strip by strip straight into the bitmap: 8-bit
// grey (0 is black), RGB and palette, samples contiguous, rows from the top,
// any compression. The bytes are those the RGBA reader gives (grey stays one
// byte per pixel, RGB and palette become blue-green-red).
enum class StripLayout { Grey, Rgb, Palette };

bool StripLayoutOf(TIFF* tif, StripLayout* layout) {
  uint16_t bps = 0, spp = 0, planar = 0, photometric = 0, orientation = 0, extra = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  if (bps != 8 || orientation != ORIENTATION_TOPLEFT || extra != 0) return false;
  if (spp > 1 && planar != PLANARCONFIG_CONTIG) return false;
  if (photometric == PHOTOMETRIC_MINISBLACK && spp == 1) {
    *layout = StripLayout::Grey;
  } else if (photometric == PHOTOMETRIC_RGB && spp == 3) {
    *layout = StripLayout::Rgb;
  } else if (photometric == PHOTOMETRIC_PALETTE && spp == 1) {
    *layout = StripLayout::Palette;
  } else {
    return false;
  }
  return true;
}

// The palette as the RGBA reader takes it: 16-bit entries scaled to 8 bits,
// unless every entry is below 256 (a table written with 8-bit values).
bool ReadPalette(TIFF* tif, uint8_t (*bgr)[3]) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return false;
  bool sixteen = false;
  for (int i = 0; i < 256 && !sixteen; ++i) sixteen = red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
  const int shift = sixteen ? 8 : 0;
  for (int i = 0; i < 256; ++i) {
    bgr[i][0] = static_cast<uint8_t>(blue[i] >> shift);
    bgr[i][1] = static_cast<uint8_t>(green[i] >> shift);
    bgr[i][2] = static_cast<uint8_t>(red[i] >> shift);
  }
  return true;
}

// kOk with the image in the container; kUnsupported when the file is not one
// of these layouts or a strip cannot be read (the RGBA reader then tries);
// another code for an image that cannot be made.
int32_t ReadStrips(TIFF* tif, TResultContainer* container) {
  StripLayout layout{};
  if (!StripLayoutOf(tif, &layout)) return kUnsupported;
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels == 0 || pixels > (1u << 28)) return kUndecodable;
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  uint8_t palette[256][3] = {};
  if (layout == StripLayout::Palette && !ReadPalette(tif, palette)) return kUnsupported;
  const uint32_t inSamples = layout == StripLayout::Rgb ? 3 : 1;
  const uint32_t outBytes = layout == StripLayout::Grey ? 1 : 3;
  const size_t inRow = static_cast<size_t>(width) * inSamples;
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0 || static_cast<uint64_t>(stripSize) < inRow * std::min(rowsPerStrip, height)) return kUnsupported;
  std::vector<uint8_t> strip;
  try {
    strip.resize(static_cast<size_t>(stripSize));
  } catch (const std::bad_alloc&) {
    return kUndecodable;
  }
  const uint32_t stride = DibStride(width, outBytes * 8);
  int32_t xres = 0, yres = 0;
  ReadResolution(tif, &xres, &yres);
  // Every pixel byte is written below, and the row padding here.
  TRawImageContainer* image = CreateRawImageToFill(outBytes * 8, static_cast<int32_t>(width),
                                                   static_cast<int32_t>(height), stride * height, xres, yres);
  if (image == nullptr) return kUndecodable;
  const size_t used = static_cast<size_t>(width) * outBytes;
  if (used < stride)
    for (uint32_t y = 0; y < height; ++y) std::memset(image->bits + static_cast<size_t>(y) * stride + used, 0, stride - used);
  for (uint32_t first = 0; first < height; first += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, height - first);
    const tmsize_t wanted = static_cast<tmsize_t>(inRow * rows);
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip.data(), wanted) < wanted) {
      ReleaseRawImageRecord(image);
      return kUnsupported;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* in = strip.data() + static_cast<size_t>(r) * inRow;
      uint8_t* out = image->bits + static_cast<size_t>(height - 1 - first - r) * stride;
      switch (layout) {
        case StripLayout::Grey:
          std::memcpy(out, in, width);
          break;
        case StripLayout::Rgb:
          for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
          }
          break;
        case StripLayout::Palette:
          for (uint32_t x = 0; x < width; ++x, out += 3) std::memcpy(out, palette[in[x]], 3);
          break;
      }
    }
  }
  AttachRawImage(container, image);
  return kOk;
}

// Any layout libtiff's RGBA reader knows, through a whole RGBA raster.
int32_t ReadImageRgba(TIFF* tif, TResultContainer* container) {
  TIFFRGBAImage img{};
  if (!BeginRgba(tif, &img)) return kBadArgument;
  const uint32_t width = img.width;
  const uint32_t height = img.height;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  uint16_t spp = img.samplesperpixel;
  const uint16_t bps = img.bitspersample;
  int32_t result = kOk;
  uint32_t* raster = nullptr;
  if (bps > 8) {
    // Checked before the raster is read: only samples of up to 8 bits are.
    NoteFirstCodecMessage("TIFF of " + std::to_string(bps) + " bits per sample: only samples of up to 8 bits are read");
    result = kUndecodable;
  } else if (pixels == 0 || pixels > (1u << 28)) {
    result = kUndecodable;
  } else {
    raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixels * sizeof(uint32_t))));
    if (raster == nullptr) result = kBadArgument;
  }
  if (result == kOk) {
    img.req_orientation = ORIENTATION_BOTLEFT;
    if (!TIFFRGBAImageGet(&img, raster, width, height)) result = kUndecodable;
  }
  // Palette images come out of the RGBA reader in colour: keep them so.
  if (img.photometric == PHOTOMETRIC_PALETTE) spp = 3;
  if (result == kOk && (bps > 8 || (spp != 1 && spp != 3 && spp != 4))) result = kUndecodable;
  TRawImageContainer* image = nullptr;
  if (result == kOk) {
    int32_t xres = 0, yres = 0;
    ReadResolution(tif, &xres, &yres);
    const uint32_t b = spp;
    const uint32_t stride = DibStride(width, b * 8);
    image = CreateRawImage(b * 8, static_cast<int32_t>(width), static_cast<int32_t>(height), stride * height, xres,
                           yres);
    if (image == nullptr) result = kUndecodable;
    // Raster pixels hold red, green, blue, alpha; the bitmap takes the first
    // b of them in blue-green-red(-alpha) order, rows in the raster's
    // bottom-up order.
    for (uint32_t y = 0; image != nullptr && y < height; ++y) {
      uint8_t* row = image->bits + static_cast<size_t>(y) * stride;
      const uint32_t* in = raster + static_cast<size_t>(y) * width;
      if (b == 1) {
        for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(TIFFGetR(in[x]));
      } else if (b == 3) {
        for (uint32_t x = 0; x < width; ++x, row += 3) {
          row[0] = static_cast<uint8_t>(TIFFGetB(in[x]));
          row[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
          row[2] = static_cast<uint8_t>(TIFFGetR(in[x]));
        }
      } else {
        for (uint32_t x = 0; x < width; ++x, row += 4) {
          row[0] = static_cast<uint8_t>(TIFFGetB(in[x]));
          row[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
          row[2] = static_cast<uint8_t>(TIFFGetR(in[x]));
          row[3] = static_cast<uint8_t>(TIFFGetA(in[x]));
        }
      }
    }
    if (image != nullptr) AttachRawImage(container, image);
  }
  _TIFFfree(raster);
  TIFFRGBAImageEnd(&img);
  return result;
}

// Reads the first image of an open TIFF into the container: the common
// layouts strip by strip, the others through libtiff's RGBA reader.
int32_t ReadImage(TIFF* tif, TResultContainer* container) {
  const int32_t strips = ReadStrips(tif, container);
  if (strips != kUnsupported) return strips;
  return ReadImageRgba(tif, container);
}

int32_t ReadInfo(TIFF* tif, ImageInfo* info) {
  TIFFRGBAImage img{};
  if (!BeginRgba(tif, &img)) return kUndecodable;
  info->width = img.width;
  info->height = img.height;
  info->bitsPerPixel = static_cast<uint32_t>(img.bitspersample) * img.samplesperpixel;
  ReadResolution(tif, &info->xResolution, &info->yResolution);
  info->format = kFormatTiff;
  TIFFRGBAImageEnd(&img);
  return kOk;
}

bool WritableImage(const TRawImageContainer* image) {
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) return false;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  return h.biWidth > 0 && h.biHeight > 0 && (h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32);
}

int32_t WriteImage(TIFF* tif, const TRawImageContainer* image) {
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint32_t width = static_cast<uint32_t>(h.biWidth);
  const uint32_t height = static_cast<uint32_t>(h.biHeight);
  const uint16_t spp = h.biBitCount / 8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, ToDotsPerInch(h.biXPelsPerMeter));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, ToDotsPerInch(h.biYPelsPerMeter));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, width * spp);
  const tmsize_t lineSize = TIFFScanlineSize(tif);
  if (lineSize <= 0) return kBadArgument;
  std::vector<uint8_t> line(static_cast<size_t>(lineSize), 0);
  const uint32_t stride = DibStride(width, h.biBitCount);
  const size_t rowBytes = std::min<size_t>(static_cast<size_t>(width) * spp, line.size());
  for (uint32_t i = 0; i < height; ++i) {
    std::memcpy(line.data(), image->bits + static_cast<size_t>(height - 1 - i) * stride, rowBytes);
    SwapRedBlue(line.data(), static_cast<int32_t>(width), 1, h.biBitCount);
    if (TIFFWriteScanline(tif, line.data(), i, 0) < 0) break;
  }
  return kOk;
}

}  // namespace

void SilenceTiffMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(QuietHandler);
    TIFFSetWarningHandler(QuietHandler);
    TIFFSetErrorHandlerExt(QuietHandlerExt);
    TIFFSetWarningHandlerExt(QuietHandlerExt);
  });
}

int32_t CTiffImageCodec::probe(const ImageBuffer& b) const {
  if (b.data == nullptr || b.size <= 8) return kFormatUnknown;
  const bool little = std::memcmp(b.data, "II\x2A\x00", 4) == 0;
  const bool big = std::memcmp(b.data, "MM\x00\x2A", 4) == 0;
  return little || big ? kFormatTiff : kFormatUnknown;
}

int32_t CTiffImageCodec::decodeFile(std::u16string_view path, TResultContainer* container) const {
  if (path.empty() || container == nullptr) return kBadArgument;
  SilenceTiffMessages();
  TIFF* tif = OpenPath(path, "r");
  if (tif == nullptr) return kUnsupported;
  int32_t result = ReadImage(tif, container);
  TIFFClose(tif);
  return result;
}

int32_t CTiffImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kUnsupported;
  SilenceTiffMessages();
  TiffMemoryStream stream;
  stream.input = b.data;
  stream.inputSize = b.size;
  TIFF* tif = OpenStream(&stream, "rm");
  if (tif == nullptr) return kUnsupported;
  int32_t result = ReadImage(tif, container);
  TIFFClose(tif);
  return result;
}

int32_t CTiffImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  SilenceTiffMessages();
  TIFF* tif = OpenPath(path, "r");
  if (tif == nullptr) return kUnsupported;
  int32_t result = ReadInfo(tif, info);
  TIFFClose(tif);
  return result;
}

int32_t CTiffImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (info == nullptr) return kBadArgument;
  if (b.data == nullptr || b.size == 0) return kUnsupported;
  SilenceTiffMessages();
  TiffMemoryStream stream;
  stream.input = b.data;
  stream.inputSize = b.size;
  TIFF* tif = OpenStream(&stream, "rm");
  if (tif == nullptr) return kUnsupported;
  int32_t result = ReadInfo(tif, info);
  TIFFClose(tif);
  return result;
}

int32_t CTiffImageCodec::encodeFile(std::u16string_view path, int32_t, const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (path.empty() || !WritableImage(image)) return kBadArgument;
  SilenceTiffMessages();
  std::filesystem::path target;
  if (!ToFsPath(path, &target)) return kBadArgument;
  CreateParentFolders(target);
  TIFF* tif = OpenPath(path, "w");
  if (tif == nullptr) return kFileError;
  int32_t result = WriteImage(tif, image);
  TIFFClose(tif);
  return result;
}

int32_t CTiffImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t,
                                      const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (output == nullptr || length == nullptr || !WritableImage(image)) return kBadArgument;
  SilenceTiffMessages();
  TiffMemoryStream stream;
  stream.writing = true;
  TIFF* tif = OpenStream(&stream, "w");
  if (tif == nullptr) return kUnsupported;
  int32_t result = WriteImage(tif, image);
  TIFFClose(tif);
  if (stream.bytes.size() > UINT32_MAX) return kBadArgument;
  auto* out = static_cast<uint8_t*>(AllocateRegisteredBlock(stream.bytes.size()));
  if (out == nullptr) return kBadArgument;
  std::memcpy(out, stream.bytes.data(), stream.bytes.size());
  *output = out;
  *length = static_cast<uint32_t>(stream.bytes.size());
  return result;
}

}  // namespace imaging
