// JPEG (JFIF) images through libjpeg-turbo.
//
// Decoding picks grey output for grey files and grey lights and blue-green-red
// order for three-component files, turns the library's top-down scanlines into
// bottom-up rows and the JFIF density into pixels per metre. Every library
// error is caught: decoding and encoding answer a code instead of ending the
// process.
#pragma once

#include <cstdio>

#include "imaging/ImageCodec.h"

struct jpeg_decompress_struct;
struct jpeg_compress_struct;

namespace imaging {

class CJpegImageCodec : public CImageCodec {
 public:
  int32_t decodeFile(std::u16string_view path, TResultContainer* container) const override;
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeFile(std::u16string_view path, int32_t quality, const TRawImageContainer* image) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoFile(std::u16string_view path, ImageInfo* info) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;
};

// Decodes from a decompressor whose source is set into the container (into
// its own image when it already holds one of the right size). 0; 1 an
// unsupported layout; 2 a missing argument or a mismatching caller image.
// Library errors leave through the decompressor's error manager.
int32_t DecodeJpegStream(jpeg_decompress_struct* cinfo, TResultContainer* container);
// Encodes an 8-bit grey or 24-bit image; 0, or 1 for a missing argument.
int32_t EncodeJpegStream(jpeg_compress_struct* cinfo, int32_t quality, const TRawImageContainer* image);
// Reads size, depth and density; 0, or 2 for a missing argument.
int32_t ReadJpegInfo(jpeg_decompress_struct* cinfo, ImageInfo* info);

// Opens a path for binary reading or writing; writes "can't open <path>" to
// the standard error stream when it cannot.
FILE* OpenImageFileStream(std::u16string_view path, const char* mode);

}  // namespace imaging
