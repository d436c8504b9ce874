// Feeds arbitrary bytes to every image decoder and header reader, and to the
// format search that decodes host buffers.
#include <cstddef>
#include <cstdint>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageMetadata.h"
#include "imaging/ImageOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imaging;
  const ImageBuffer buffer{data, size};
  for (int32_t format : {kFormatBmp, kFormatJpeg, kFormatPng, kFormatTiff, kFormatGif, kFormatWsq, kFormatJpeg2000,
                         kFormatWebP}) {
    const CImageCodec* codec = CodecForFormat(format);
    TResultContainer container{};
    codec->decodeMemory(buffer, &container);
    ImageInfo info{};
    codec->infoMemory(buffer, &info);
  }
  // The first 64 bytes at most: the search below tries every position.
  ImageDecodeRequest request{data, size < 64 ? size : 64, 0};
  TResultContainer* decoded = nullptr;
  DecodeImageBuffer(&request, &decoded, true);
  ReadMetadataFromMemory(data, size);
  ReleaseThreadAllocations();
  return 0;
}
