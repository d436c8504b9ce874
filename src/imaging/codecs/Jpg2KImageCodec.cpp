#include "imaging/codecs/Jpg2KImageCodec.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <openjpeg.h>

#include "common/log/logger.h"
#include "imaging/AllocationRegistry.h"
#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/RawImage.h"

namespace imaging {
namespace {

// Decoded images carry 300 dots per inch, the resolution the information
// query reports for every JPEG 2000 image.
constexpr int32_t kResolution = 11811;
// Largest sample memory a decode may ask OpenJPEG for.
constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 30;

enum class Form { None, Jp2, Codestream };

Form Recognise(const ImageBuffer& b) {
  if (b.data == nullptr || b.size < 13) return Form::None;
  if (std::memcmp(b.data, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) == 0 || std::memcmp(b.data, "\r\n\x87\n", 4) == 0) {
    return Form::Jp2;
  }
  if (std::memcmp(b.data, "\xFF\x4F\xFF\x51", 4) == 0) return Form::Codestream;
  return Form::None;
}

struct MemoryStream {
  uint8_t* data;
  uint64_t size;  // buffer size when reading, capacity when writing
  uint64_t position;
};

OPJ_SIZE_T StreamRead(void* target, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position >= s->size) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t count = std::min<uint64_t>(n, s->size - s->position);
  std::memcpy(target, s->data + s->position, count);
  s->position += count;
  return count;
}

OPJ_SIZE_T StreamWrite(void* source, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position >= s->size) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t count = std::min<uint64_t>(n, s->size - s->position);
  std::memcpy(s->data + s->position, source, count);
  s->position += count;
  return count;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (n < 0) return -1;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->position);
  s->position += count;
  return static_cast<OPJ_OFF_T>(count);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T p, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (p < 0 || static_cast<uint64_t>(p) > s->size) return OPJ_FALSE;
  s->position = static_cast<uint64_t>(p);
  return OPJ_TRUE;
}

opj_stream_t* MakeStream(MemoryStream* state, bool input) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  if (stream == nullptr) return nullptr;
  opj_stream_set_user_data(stream, state, nullptr);
  opj_stream_set_user_data_length(stream, state->size);
  if (input) {
    opj_stream_set_read_function(stream, StreamRead);
  } else {
    opj_stream_set_write_function(stream, StreamWrite);
  }
  opj_stream_set_skip_function(stream, StreamSkip);
  opj_stream_set_seek_function(stream, StreamSeek);
  return stream;
}

// Decompressor, stream and image of one read; everything is destroyed with it.
struct Reader {
  MemoryStream state{};
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;

  ~Reader() {
    if (image != nullptr) opj_image_destroy(image);
    if (stream != nullptr) opj_stream_destroy(stream);
    if (codec != nullptr) opj_destroy_codec(codec);
  }

  bool ReadHeader(const ImageBuffer& b, Form form) {
    state = MemoryStream{const_cast<uint8_t*>(b.data), b.size, 0};
    codec = opj_create_decompress(form == Form::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    stream = MakeStream(&state, true);
    if (codec == nullptr || stream == nullptr) return false;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec, &parameters)) return false;
    // A codestream cut short is an error, not a partial picture.
    opj_decoder_set_strict_mode(codec, OPJ_TRUE);
    return opj_read_header(stream, codec, &image) != 0 && image != nullptr;
  }
};

uint8_t Saturate(OPJ_INT32 v) { return static_cast<uint8_t>(std::clamp<OPJ_INT32>(v, 0, 255)); }

}  // namespace

int32_t CJpg2KImageCodec::probe(const ImageBuffer& b) const {
  return Recognise(b) == Form::None ? kFormatUnknown : kFormatJpeg2000;
}

int32_t CJpg2KImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr) return kBadArgument;
  const Form form = Recognise(b);
  if (form == Form::None) return kNoCodec;
  Reader reader;
  if (!reader.ReadHeader(b, form)) return kBadArgument;
  info->width = reader.image->x1;
  info->height = reader.image->y1;
  info->xResolution = info->yResolution = kResolution;
  info->bitsPerPixel = 8 * reader.image->numcomps;
  info->format = kFormatJpeg2000;
  return kOk;
}

int32_t CJpg2KImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kBadArgument;
  const Form form = Recognise(b);
  if (form == Form::None) return kBadArgument;
  Reader reader;
  if (!reader.ReadHeader(b, form)) return kBadArgument;
  opj_image_t* img = reader.image;
  // The header's components bound the sample memory the decode will ask for.
  const uint32_t coded = img->numcomps;
  if (coded != 1 && coded != 3 && coded != 4) return kBadArgument;
  const uint64_t area = static_cast<uint64_t>(img->x1 - img->x0) * (img->y1 - img->y0);
  if (img->x1 <= img->x0 || img->y1 <= img->y0 || area * coded * sizeof(OPJ_INT32) > kMaxSampleBytes) {
    return kBadArgument;
  }
  if (!opj_decode(reader.codec, reader.stream, img) || !opj_end_decompress(reader.codec, reader.stream)) {
    return kBadArgument;
  }
  // A JP2 palette replaces the component array while decoding: the picture
  // has as many components as the palette has channels, whatever the header
  // declared, so the count is taken again from the decoded image.
  const uint32_t n = img->numcomps;
  if (n != 1 && n != 3 && n != 4) return kBadArgument;
  const uint32_t width = img->comps[0].w;
  const uint32_t height = img->comps[0].h;
  // Every component must cover the first one's grid.
  for (uint32_t c = 0; c < n; ++c) {
    if (img->comps[c].data == nullptr || img->comps[c].w != width || img->comps[c].h != height) return kBadArgument;
  }
  const uint32_t stride = DibStride(width, n * 8);
  TRawImageContainer* image = CreateRawImage(n * 8, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                             stride * height, kResolution, kResolution);
  if (image == nullptr) return kBadArgument;
  AttachRawImage(container, image);
  static constexpr uint32_t kOrder[4] = {2, 1, 0, 3};  // blue, green, red, alpha
  try {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = image->bits + static_cast<size_t>(y) * stride;
      const size_t base = static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < n; ++c) {
          const uint32_t component = n == 1 ? 0 : kOrder[c];
          row[x * n + c] = Saturate(img->comps[component].data[base + x]);
        }
      }
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Imaging", common::log::level::Info,
                                   "CJpg2KImageCodec::ReadBuffer() EXCEPTION: {}", e.what());
  }
  common::images::FlipImageData(image->bits, static_cast<int32_t>(n * 8), static_cast<int32_t>(width), static_cast<int32_t>(height),
                1);
  return kOk;
}

int32_t CJpg2KImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                                       const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (output == nullptr || length == nullptr || image == nullptr || image->bmi == nullptr || image->bits == nullptr) {
    return kBadArgument;
  }
  quality = std::clamp(quality, 10, 99);
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint32_t n = h.biBitCount / 8u;
  if ((h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 || h.biHeight <= 0) {
    return kBadArgument;
  }
  const auto width = static_cast<uint32_t>(h.biWidth);
  const auto height = static_cast<uint32_t>(h.biHeight);
  opj_image_cmptparm_t parts[4];
  std::memset(parts, 0, sizeof(parts));
  for (uint32_t c = 0; c < n; ++c) {
    parts[c].dx = parts[c].dy = 1;
    parts[c].w = width;
    parts[c].h = height;
    parts[c].prec = 8;
    parts[c].sgnd = 0;
  }
  opj_image_t* img = opj_image_create(n, parts, n == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (img == nullptr) return kUnsupported;
  img->x0 = img->y0 = 0;
  img->x1 = width;
  img->y1 = height;
  const uint32_t stride = DibStride(width, h.biBitCount);
  static constexpr uint32_t kByteOf[4] = {2, 1, 0, 3};  // red, green, blue, alpha
  for (uint32_t r = 0; r < height; ++r) {
    const uint8_t* row = image->bits + static_cast<size_t>(r) * stride;
    const size_t target = static_cast<size_t>(height - 1 - r) * width;
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < n; ++c) img->comps[c].data[target + x] = row[x * n + (n == 1 ? 0 : kByteOf[c])];
    }
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.cp_disto_alloc = 1;
  parameters.tcp_numlayers = static_cast<int>(n);
  const float rate = 1000.0f - static_cast<float>(quality) * 1000.0f / 100.0f;
  for (uint32_t i = 0; i < n; ++i) parameters.tcp_rates[i] = rate;
  parameters.irreversible = 1;
  parameters.cod_format = 1;  // JP2
  // Every resolution level halves the picture: small images get fewer levels
  // than the default instead of failing.
  const uint32_t smallest = std::min(width, height);
  while (parameters.numresolution > 1 && (1u << (parameters.numresolution - 1)) > smallest) --parameters.numresolution;

  int32_t result = kUnsupported;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  if (codec != nullptr && opj_setup_encoder(codec, &parameters, img)) {
    const uint64_t capacity =
        static_cast<uint64_t>(static_cast<double>(n) * width * height / static_cast<double>(rate)) + 1024;
    auto* buffer = capacity > UINT32_MAX ? nullptr : static_cast<uint8_t*>(AllocateRegisteredBlock(capacity));
    MemoryStream state{buffer, capacity, 0};
    opj_stream_t* stream = buffer == nullptr ? nullptr : MakeStream(&state, false);
    if (stream != nullptr && opj_start_compress(codec, img, stream) && opj_encode(codec, stream) &&
        opj_end_compress(codec, stream)) {
      *output = buffer;
      *length = static_cast<uint32_t>(state.position);
      result = kOk;
    } else {
      ReleaseAllocation(buffer);
    }
    if (stream != nullptr) opj_stream_destroy(stream);
  }
  if (codec != nullptr) opj_destroy_codec(codec);
  opj_image_destroy(img);
  return result;
}

}  // namespace imaging
