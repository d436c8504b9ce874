#include "imaging/codecs/PngImageCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"
#include "imaging/codecs/JpegImageCodec.h"

// libpng reports errors by longjmp back to the operation; the frames between
// hold no objects with destructors.

namespace imaging {
namespace {

constexpr size_t kSignatureSize = 8;

// The most one allocation of the library may take. It reads a text chunk
// into a buffer of the length its header gives before it looks for the
// data, so a header of a few bytes would have it take up to 2 GB; a refused
// allocation makes it skip the chunk or fail the decode instead. Its row
// buffers stay far below this for any image the pixel budget lets through
// in practice (64 MB is a row of 8 million 16-bit RGBA pixels).
constexpr png_alloc_size_t kLibraryAllocationLimit = png_alloc_size_t{64} << 20;

png_voidp LimitedAllocation(png_structp, png_alloc_size_t size) {
  return size > kLibraryAllocationLimit ? nullptr : std::malloc(size);
}

void LibraryFree(png_structp, png_voidp p) { std::free(p); }

png_structp CreateReadStruct(png_error_ptr error, png_error_ptr warning) {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error, warning, nullptr, LimitedAllocation,
                                  LibraryFree);
}

struct MemoryStream {
  const uint8_t* data;  // reading
  uint8_t* out;         // writing
  uint64_t size;
  uint64_t position;
};

// The library's error text becomes the codec message; warnings are dropped.
void NoteError(png_structp png, png_const_charp message) {
  NoteFirstCodecMessage(std::string("PNG: ") + (message ? message : "error"));
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep target, png_size_t n) {
  auto* s = static_cast<MemoryStream*>(png_get_io_ptr(png));
  if (s->position + n > s->size) png_error(png, "PNG Read Error");
  std::memcpy(target, s->data + s->position, n);
  s->position += n;
}

void WriteToMemory(png_structp png, png_bytep bytes, png_size_t n) {
  auto* s = static_cast<MemoryStream*>(png_get_io_ptr(png));
  if (s->position + n > s->size) png_error(png, "PNG Write Error");
  std::memcpy(s->out + s->position, bytes, n);
  s->position += n;
}

void ResolutionOf(png_structp png, png_infop info, int32_t* x, int32_t* y) {
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  *x = *y = 0;
  if (png_get_pHYs(png, info, &rx, &ry, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    *x = static_cast<int32_t>(rx);
    *y = static_cast<int32_t>(ry);
  }
}

// Reads the image after the signature; the caller set up the input and the
// error jump. Fails through png_error or answers 4.
// `rows` is set between the caller's setjmp and a possible longjmp of the
// library, so it lives in a volatile variable of the caller.
int32_t ReadImage(png_structp png, png_infop info, TResultContainer* container, png_bytep* volatile* rows) {
  png_set_sig_bytes(png, kSignatureSize);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Grey samples of 1, 2 or 4 bits become one byte each, like the bitmap rows.
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  const bool colour = (colorType & PNG_COLOR_MASK_COLOR) != 0;
  if (colour) png_set_bgr(png);
  png_set_strip_alpha(png);
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 255;
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const uint32_t bytesPerPixel = colour ? 3 : 1;
  const uint32_t stride = DibStride(width, bytesPerPixel * 8);
  // The transformations must deliver rows that fit the bitmap rows.
  if (png_get_rowbytes(png, info) > stride) return kUndecodable;
  int32_t xres = 0, yres = 0;
  ResolutionOf(png, info, &xres, &yres);
  const uint64_t total = static_cast<uint64_t>(stride) * height;
  if (total > UINT32_MAX || height == 0 || width == 0) return kUndecodable;
  TRawImageContainer* image = CreateRawImage(bytesPerPixel * 8, static_cast<int32_t>(width),
                                             static_cast<int32_t>(height), static_cast<uint32_t>(total), xres, yres);
  if (image == nullptr) return kUndecodable;
  AttachRawImage(container, image);
  *rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (*rows == nullptr) return kUndecodable;
  for (png_uint_32 i = 0; i < height; ++i) (*rows)[i] = image->bits + static_cast<size_t>(height - 1 - i) * stride;
  png_read_image(png, *rows);
  return kOk;
}

int32_t Decode(FILE* file, const ImageBuffer* memory, TResultContainer* container) {
  png_structp png = CreateReadStruct(NoteError, IgnoreWarning);
  if (png == nullptr) return kUndecodable;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kUndecodable;
  }
  // Volatile: the row array is made after setjmp, and an error of the
  // library jumps back here, where a copy kept in a register would be stale.
  png_bytep* volatile rows = nullptr;
  MemoryStream stream{};
  if (setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return kUndecodable;
  }
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    stream = MemoryStream{memory->data + kSignatureSize, nullptr, memory->size - kSignatureSize, 0};
    png_set_read_fn(png, &stream, ReadFromMemory);
  }
  int32_t result = ReadImage(png, info, container, &rows);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

int32_t ReadInfo(FILE* file, const ImageBuffer* memory, ImageInfo* out) {
  png_structp png = CreateReadStruct(nullptr, nullptr);
  if (png == nullptr) return kUnsupported;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kUndecodable;
  }
  MemoryStream stream{};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kUndecodable;
  }
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    stream = MemoryStream{memory->data + kSignatureSize, nullptr, memory->size - kSignatureSize, 0};
    png_set_read_fn(png, &stream, ReadFromMemory);
  }
  png_set_sig_bytes(png, kSignatureSize);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bitsPerPixel = static_cast<uint32_t>(png_get_channels(png, info)) * png_get_bit_depth(png, info);
  ResolutionOf(png, info, &out->xResolution, &out->yResolution);
  out->format = kFormatPng;
  png_destroy_read_struct(&png, &info, nullptr);
  return kOk;
}

// The writers take 8-bit (grey) and 24-bit rows, and 32-bit rows with the
// fourth byte dropped; rows of 1, 4 or 16 bits would be read as something
// they are not, so those answer 2 instead of writing a wrong picture.
bool WritableDepth(const TRawImageContainer* image) {
  const WORD bits = image->bmi->bmiHeader.biBitCount;
  return image->bmi->bmiHeader.biWidth > 0 && image->bmi->bmiHeader.biHeight != 0 &&
         (bits == 8 || bits == 24 || bits == 32);
}

int32_t Encode(FILE* file, MemoryStream* memory, const TRawImageContainer* image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return kUndecodable;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kUndecodable;
  }
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const png_uint_32 width = static_cast<png_uint_32>(h.biWidth);
  const png_uint_32 height = static_cast<png_uint_32>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
  const bool grey = h.biBitCount == 8;
  const uint32_t stride = DibStride(width, h.biBitCount);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return kUndecodable;
  }
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    png_set_write_fn(png, memory, WriteToMemory, nullptr);
  }
  if (grey) {
    png_set_compression_level(png, 9);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else {
    png_set_compression_level(png, 2);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_set_IHDR(png, info, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, static_cast<png_uint_32>(h.biXPelsPerMeter), static_cast<png_uint_32>(h.biYPelsPerMeter),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_set_bgr(png);
  if (h.biBitCount == 32) png_set_filler(png, 0, PNG_FILLER_AFTER);
  // PNG rows run from the top: the last bitmap row first, or the first one
  // of a top-down bitmap (negative height).
  const bool topDown = h.biHeight < 0;
  for (png_uint_32 i = 0; i < height; ++i) {
    png_write_row(png, image->bits + static_cast<size_t>(topDown ? i : height - 1 - i) * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return kOk;
}

bool SignatureMatches(const uint8_t* bytes) { return png_sig_cmp(bytes, 0, kSignatureSize) == 0; }

}  // namespace

int32_t CPngImageCodec::probe(const ImageBuffer& b) const {
  return b.data != nullptr && b.size > kSignatureSize && SignatureMatches(b.data) ? kFormatPng : kFormatUnknown;
}

int32_t CPngImageCodec::decodeFile(std::u16string_view path, TResultContainer* container) const {
  if (path.empty() || container == nullptr) return kBadArgument;
  FILE* file = OpenImageFileStream(path, "rb");
  if (file == nullptr) return kFileError;
  uint8_t signature[kSignatureSize];
  int32_t result = kUndecodable;
  if (std::fread(signature, 1, kSignatureSize, file) == kSignatureSize && SignatureMatches(signature)) {
    result = Decode(file, nullptr, container);
  }
  std::fclose(file);
  return result;
}

int32_t CPngImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kBadArgument;
  if (b.size <= kSignatureSize || !SignatureMatches(b.data)) return kUndecodable;
  return Decode(nullptr, &b, container);
}

int32_t CPngImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  FILE* file = OpenImageFileStream(path, "rb");
  if (file == nullptr) return kFileError;
  uint8_t signature[kSignatureSize];
  int32_t result = kUndecodable;
  if (std::fread(signature, 1, kSignatureSize, file) == kSignatureSize && SignatureMatches(signature)) {
    info->format = kFormatPng;
    result = ReadInfo(file, nullptr, info);
  }
  std::fclose(file);
  return result;
}

int32_t CPngImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size < kSignatureSize || info == nullptr || !SignatureMatches(b.data)) {
    return kUnsupported;
  }
  return ReadInfo(nullptr, &b, info);
}

int32_t CPngImageCodec::encodeFile(std::u16string_view path, int32_t, const TRawImageContainer* image) const {
  if (path.empty() || image == nullptr || image->bmi == nullptr || image->bits == nullptr) return kBadArgument;
  if (!WritableDepth(image)) return kBadArgument;
  std::filesystem::path target;
  if (!ToFsPath(path, &target)) return kBadArgument;
  CreateParentFolders(target);
  FILE* file = OpenImageFileStream(path, "wb");
  if (file == nullptr) return kFileError;
  int32_t result = Encode(file, nullptr, image);
  if (std::fclose(file) != 0 && result == kOk) result = kFileError;
  return result;
}

int32_t CPngImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t,
                                     const TRawImageContainer* image) const {
  if (output == nullptr || length == nullptr || image == nullptr || image->bmi == nullptr || image->bits == nullptr) {
    return kBadArgument;
  }
  if (!WritableDepth(image)) return kBadArgument;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const uint64_t capacity = static_cast<uint64_t>(DibStride(h.biWidth, h.biBitCount)) * rows + 100000;
  if (capacity > UINT32_MAX) return kFileError;
  auto* out = static_cast<uint8_t*>(AllocateRegisteredBlock(capacity));
  if (out == nullptr) return kFileError;
  *output = out;
  *length = static_cast<uint32_t>(capacity);
  MemoryStream stream{nullptr, out, capacity, 0};
  int32_t result = Encode(nullptr, &stream, image);
  if (result == kOk) *length = static_cast<uint32_t>(stream.position);
  return result;
}

}  // namespace imaging
