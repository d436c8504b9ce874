// Loading, decoding, saving, encoding and measuring images: the operations
// the command function runs. Every block they hand out is recorded in the
// allocation registry under the calling thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/ImagingTypes.h"

namespace imaging {

// Decodes a file into the container (raw: keeps the file's bytes as a file
// image instead). Light from the file name, metadata text attached, depth
// normalised when asked. 1 unknown format or unreadable file; a codec's code.
int32_t LoadImageFile(std::u16string_view path, TResultContainer* container, bool raw, bool normalise);
// The same into a new container stored in *out whatever the outcome; 2 for an
// empty path or no output.
int32_t LoadImageFileToNewContainer(std::u16string_view path, TResultContainer** out, bool normalise);
// Every accepted file of a folder (a known extension and a light in its name)
// into a new list. 1 no folder or no accepted file; the first load failure.
int32_t read_dir(std::u16string_view folder, TResultContainerList** out, bool raw, bool normalise);

// Decodes bytes of a known format; 1 for an unknown one.
int32_t DecodeImageMemory(const uint8_t* bytes, uint64_t size, int32_t format, TResultContainer* container,
                          bool normalise);
// Decodes bytes of unknown format, skipping leading bytes before an embedded
// image in buffers up to 1 MiB. A new container is made when *out is null.
int32_t DecodeImageBuffer(const ImageDecodeRequest* request, TResultContainer** out, bool normalise);

// Writes the container's image to the request's path in its format.
int32_t SaveContainerImage(const ImageSaveRequest* request);
// Encodes the container's image into a new block handed back through the
// request's output fields.
int32_t EncodeContainerImage(const ImageSaveRequest* request);

// Size, depth, resolution and format of a file or of bytes; 8 when no codec
// reads them.
int32_t GetImageFileInfo(std::u16string_view path, ImageInfo* info);
int32_t GetImageMemoryInfo(const ImageBuffer& buffer, ImageInfo* info);

}  // namespace imaging
