// Format codes, result codes and the parameter records of the imaging library.
//
// The parameter records are what hosts hand to the command function: plain
// structures with natural alignment, owned by the caller.
#pragma once

#include <cstdint>

#include "imaging/ContainerRecords.h"

namespace imaging {

// One code names an image format everywhere in the library.
enum ImageFormatCode : int32_t {
  kFormatBmp = 0,
  kFormatJpeg = 1,
  kFormatPng = 2,
  kFormatTiff = 3,
  kFormatGif = 4,
  kFormatWsq = 7,
  kFormatJpeg2000 = 8,
  kFormatWebP = 9,
  kFormatUnknown = 255,
};

// Result codes shared by the framework, the operations and the command function.
enum ImagingResult : int32_t {
  kOk = 0,
  kUnsupported = 1,   // unknown or unsupported format, nothing converted or done
  kBadArgument = 2,   // missing or empty argument, or a layout not handled
  kFileError = 3,     // a file not opened, mapped, created or written
  kUndecodable = 4,   // bytes that cannot be decoded
  kNoRawImage = 5,    // no raw image to normalise
  kTooLarge = 6,      // an image of more pixels than the budget of one image
  kNoCodec = 8,       // no codec recognises the bytes
};

// The bytes of an encoded image; only read.
struct ImageBuffer {
  const uint8_t* data;
  uint64_t size;
};

// Size, resolution, depth and format of an image.
struct ImageInfo {
  uint32_t width;
  uint32_t height;
  int32_t xResolution;  // pixels per metre, 0 when unknown
  int32_t yResolution;
  uint32_t bitsPerPixel;
  uint32_t format;  // kFormatUnknown until a codec fills it
};

// The second argument of the command function.
struct ImagingParamBlock {
  void* first;
  void* second;
};

// Commands 3 (save to a file) and 9 (encode to memory).
struct ImageSaveRequest {
  int32_t format;
  int32_t quality;
  TResultContainer* container;
  const char16_t* path;
  uint8_t** outputBuffer;
  uint32_t* outputLength;
};

// Commands 10 and 18 (decode memory).
struct ImageDecodeRequest {
  const uint8_t* data;
  uint64_t size;
  uint32_t light;  // light of a container the command creates; 0 means 6
};

// Command 7 (save a list into a new folder).
struct ImageListSaveRequest {
  int32_t format;
  int32_t quality;
  TResultContainerList* list;
  const char16_t* folder;
};

// Command 13.
struct ResizeImageRequest {
  const uint8_t* source;
  int32_t bitsPerPixel;
  int32_t sourceWidth;
  int32_t sourceHeight;
  uint8_t* target;
  int32_t targetWidth;
  int32_t targetHeight;
  uint8_t linear;
};

// Command 14.
struct CropImageRequest {
  uint8_t* data;
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Commands 15 (flip) and 16 (rotate).
struct FlipImageRequest {
  uint8_t* data;
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;
  int32_t kind;
};
using RotateImageRequest = FlipImageRequest;

}  // namespace imaging
