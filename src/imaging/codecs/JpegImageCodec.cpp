#include "imaging/codecs/JpegImageCodec.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "common/log/logger.h"
#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

// The library routines below jump back through setjmp/longjmp; the frames they
// leave hold no objects with destructors.

namespace imaging {
namespace {

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool endedEarly;
};

// The last error text of the calling thread; formatted for debugging only.
thread_local char g_lastJpegMessage[JMSG_LENGTH_MAX];

void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, g_lastJpegMessage);
  // An unknown or unsupported marker is skipped and reading goes on. Every
  // other fatal error abandons the operation: continuing after a bad marker
  // length or a second frame header lets the library write past its tables.
  const int code = cinfo->err->msg_code;
  if (code == JERR_UNKNOWN_MARKER || code == JERR_SOF_UNSUPPORTED) return;
  NoteFirstCodecMessage(std::string("JPEG: ") + g_lastJpegMessage);
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are not reported, except data that ends early: the library pads
// it and the rows it could not read stay filled, so a partly readable scan
// still gives its picture, with one warning line and the codec message.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (level >= 0 || err->pub.msg_code != JWRN_JPEG_EOF || err->endedEarly) return;
  err->endedEarly = true;
  const char* text = "JPEG data ends early: the rows after it are left blank";
  common::log::get_logger()->log("Imaging", common::log::level::Warning, "{}", text);
  NoteCodecMessage(text);
}

void JpegOutputMessage(j_common_ptr) {}

void InitErrorManager(JpegErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->endedEarly = false;
  err->pub.error_exit = JpegErrorExit;
  err->pub.emit_message = JpegEmitMessage;
  err->pub.output_message = JpegOutputMessage;
}

int32_t DensityToPixelsPerMetre(int unit, int density) {
  switch (unit) {
    case 0:
    case 1: return DpiToPixelsPerMetre(density);
    case 2: return density * 100;
    default: return 0;
  }
}

// One decode or info run over a decompressor whose source the caller sets.
enum class DecodeKind { Image, Info };

struct DecodeJob {
  DecodeKind kind;
  TResultContainer* container;
  ImageInfo* info;
  const ImageBuffer* memory;
  FILE* file;
};

int32_t RunDecode(const DecodeJob& job) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  InitErrorManager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kUndecodable;
  }
  jpeg_create_decompress(&cinfo);
  if (job.file != nullptr) {
    jpeg_stdio_src(&cinfo, job.file);
  } else {
    jpeg_mem_src(&cinfo, job.memory->data, static_cast<unsigned long>(job.memory->size));
  }
  int32_t result = job.kind == DecodeKind::Image ? DecodeJpegStream(&cinfo, job.container)
                                                 : ReadJpegInfo(&cinfo, job.info);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

// One encode run; the destination is a file or a growing memory block.
int32_t RunEncode(FILE* file, uint8_t** memory, unsigned long* memorySize, int32_t quality,
                  const TRawImageContainer* image) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  InitErrorManager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return kUnsupported;
  }
  jpeg_create_compress(&cinfo);
  if (file != nullptr) {
    jpeg_stdio_dest(&cinfo, file);
  } else {
    jpeg_mem_dest(&cinfo, memory, memorySize);
  }
  int32_t result = EncodeJpegStream(&cinfo, quality, image);
  jpeg_destroy_compress(&cinfo);
  return result;
}

bool Usable(const TRawImageContainer* image) {
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) return false;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  return h.biWidth > 0 && h.biHeight != 0 && (h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32);
}

}  // namespace

FILE* OpenImageFileStream(std::u16string_view path, const char* mode) {
  std::string narrow = ToUtf8Path(path);
  FILE* file = narrow.empty() ? nullptr : std::fopen(narrow.c_str(), mode);
  if (file == nullptr) std::fprintf(stderr, "can't open %s\n", narrow.c_str());
  return file;
}

int32_t CJpegImageCodec::probe(const ImageBuffer& b) const {
  return b.data != nullptr && b.size > 4 && std::memcmp(b.data, "\xFF\xD8\xFF\xE0", 4) == 0 ? kFormatJpeg
                                                                                              : kFormatUnknown;
}

int32_t CJpegImageCodec::decodeFile(std::u16string_view path, TResultContainer* container) const {
  if (path.empty() || container == nullptr) return kBadArgument;
  FILE* file = OpenImageFileStream(path, "rb");
  if (file == nullptr) return kFileError;
  int32_t result = RunDecode(DecodeJob{DecodeKind::Image, container, nullptr, nullptr, file});
  std::fclose(file);
  return result;
}

int32_t CJpegImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kBadArgument;
  return RunDecode(DecodeJob{DecodeKind::Image, container, nullptr, &b, nullptr});
}

int32_t CJpegImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  FILE* file = OpenImageFileStream(path, "rb");
  if (file == nullptr) return kFileError;
  int32_t result = RunDecode(DecodeJob{DecodeKind::Info, nullptr, info, nullptr, file});
  std::fclose(file);
  return result;
}

int32_t CJpegImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr) return kBadArgument;
  return RunDecode(DecodeJob{DecodeKind::Info, nullptr, info, &b, nullptr});
}

int32_t CJpegImageCodec::encodeFile(std::u16string_view path, int32_t quality, const TRawImageContainer* image) const {
  if (path.empty() || image == nullptr) return kBadArgument;
  FILE* file = OpenImageFileStream(path, "wb");
  if (file == nullptr) return kFileError;
  int32_t result = RunEncode(file, nullptr, nullptr, quality, image);
  std::fclose(file);
  return result;
}

int32_t CJpegImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                                      const TRawImageContainer* image) const {
  if (output == nullptr || length == nullptr || image == nullptr) return kBadArgument;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  int32_t result = RunEncode(nullptr, &bytes, &size, quality, image);
  if (result == kOk && bytes != nullptr && size > 0 && size <= UINT32_MAX) {
    // The library's block comes from malloc: the registry takes it over.
    RegisterAllocation(bytes);
    *output = bytes;
    *length = static_cast<uint32_t>(size);
    return kOk;
  }
  std::free(bytes);
  return result == kOk ? kBadArgument : result;
}

int32_t DecodeJpegStream(jpeg_decompress_struct* cinfo, TResultContainer* container) {
  if (cinfo == nullptr || container == nullptr) return kBadArgument;
  jpeg_read_header(cinfo, TRUE);
  cinfo->dct_method = JDCT_ISLOW;
  // The library turns grey, YCbCr and RGB files into grey, but not CMYK or
  // YCCK ones: those decode in colour and are made grey at the end.
  const bool fourComponents = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  const bool greyLight = IsGreyLight(container->light);
  if (cinfo->jpeg_color_space == JCS_GRAYSCALE || (greyLight && !fourComponents)) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else if (cinfo->num_components == 3) {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(cinfo);
  const int32_t xres = DensityToPixelsPerMetre(cinfo->density_unit, cinfo->X_density);
  const int32_t yres = DensityToPixelsPerMetre(cinfo->density_unit, cinfo->Y_density);
  const int c = cinfo->output_components;
  const uint32_t width = cinfo->output_width;
  const uint32_t height = cinfo->output_height;
  const uint32_t stride = DibStride(width, static_cast<uint32_t>(c) * 8);
  const uint64_t total = static_cast<uint64_t>(stride) * height;

  TRawImageContainer* image = nullptr;
  auto* held = reinterpret_cast<TRawImageContainer*>(container->buffer);
  if (container->buffer != nullptr && held->bmi != nullptr && held->bits != nullptr) {
    BITMAPINFOHEADER& h = held->bmi->bmiHeader;
    if (h.biBitCount != c * cinfo->data_precision || h.biWidth != static_cast<LONG>(width) ||
        h.biHeight != static_cast<LONG>(height) || (h.biSizeImage != 0 && h.biSizeImage != total)) {
      return kBadArgument;
    }
    h.biXPelsPerMeter = xres;
    h.biYPelsPerMeter = yres;
    image = held;
  } else {
    if (cinfo->data_precision != 8 || (c != 1 && c != 3 && c != 4) || total > UINT32_MAX) return kUnsupported;
    image = CreateRawImage(c * 8, static_cast<int32_t>(width), static_cast<int32_t>(height),
                           static_cast<uint32_t>(total), xres, yres);
    if (image == nullptr) return kUnsupported;
  }
  AttachRawImage(container, image);

  // Scanlines go straight into the bitmap rows, the first line read into
  // the last row in memory (bottom-up order).
  uint32_t linesRead = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = image->bits + static_cast<size_t>(height - 1 - linesRead) * stride;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    ++linesRead;
  }
  jpeg_finish_decompress(cinfo);

  if (c == 4) {
    TRawImageContainer* rgb = CreateRawImage(24, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                             DibStride(width, 24) * height, xres, yres);
    if (rgb == nullptr || !ConvertDibTo24Bit(image->bmi, image->bits, rgb->bmi, rgb->bits)) {
      ReleaseRawImageRecord(rgb);
      ReleaseRawImageRecord(image);
      container->buffer = nullptr;
      return kUnsupported;
    }
    SwapRedBlue(rgb->bits, static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
    ReleaseRawImageRecord(image);
    container->buffer = reinterpret_cast<uint8_t*>(rgb);
    // Under a grey light every JPEG gives an 8-bit grey image (the colour
    // one stays when no grey copy can be made).
    if (greyLight) ConvertContainerToGray8(container);
  }
  return kOk;
}

int32_t EncodeJpegStream(jpeg_compress_struct* cinfo, int32_t quality, const TRawImageContainer* image) {
  if (cinfo == nullptr || !Usable(image)) return kUnsupported;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int components = h.biBitCount / 8;
  const uint32_t height = static_cast<uint32_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
  cinfo->image_width = static_cast<JDIMENSION>(h.biWidth);
  cinfo->image_height = height;
  cinfo->input_components = components;
  // A 32-bit image that reaches the encoder unnormalised is written as its
  // first three bytes, as the depth normalisation would have made it.
  cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR);
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, components == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
  cinfo->density_unit = 1;
  cinfo->X_density = static_cast<UINT16>(PixelsPerMetreToDpi(h.biXPelsPerMeter));
  cinfo->Y_density = static_cast<UINT16>(PixelsPerMetreToDpi(h.biYPelsPerMeter));
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const uint32_t stride = DibStride(h.biWidth, h.biBitCount);
  const bool topDown = h.biHeight < 0;
  while (cinfo->next_scanline < cinfo->image_height) {
    // Bottom-up rows: the file's first line is the last row in memory; a
    // top-down bitmap (negative height) holds it first.
    const uint32_t line = cinfo->next_scanline;
    JSAMPROW row = image->bits + static_cast<size_t>(topDown ? line : height - 1 - line) * stride;
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return kOk;
}

int32_t ReadJpegInfo(jpeg_decompress_struct* cinfo, ImageInfo* info) {
  if (cinfo == nullptr || info == nullptr) return kBadArgument;
  jpeg_read_header(cinfo, TRUE);
  info->width = cinfo->image_width;
  info->height = cinfo->image_height;
  info->bitsPerPixel = static_cast<uint32_t>(cinfo->data_precision * cinfo->num_components);
  switch (cinfo->density_unit) {
    case 0:
      info->xResolution = cinfo->X_density;
      info->yResolution = cinfo->Y_density;
      break;
    case 1:
    case 2:
      info->xResolution = DensityToPixelsPerMetre(cinfo->density_unit, cinfo->X_density);
      info->yResolution = DensityToPixelsPerMetre(cinfo->density_unit, cinfo->Y_density);
      break;
    default:
      info->xResolution = info->yResolution = 0;
  }
  info->format = kFormatJpeg;
  return kOk;
}

}  // namespace imaging
