// Image file formats offered for saving page images, encoding of bitmaps to
// memory and to files through the imaging library, the bitmap file reader and
// the un-gzipping of byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TDib;
struct TRawImageContainer;

namespace common::images {

// Result codes: the main library's error codes.
inline constexpr int32_t kImageOk = 0;
inline constexpr int32_t kImageInvalidParameter = 12;  // ZOMA_Error_InvalidParameter
inline constexpr int32_t kImageIoError = 56;           // ZOMA_Error_ImageIOError

// Format ids shared with the imaging library.
inline constexpr uint32_t kNoImageFormat = 255;

// The table of formats with the selected entry and the compression level.
class ImageFormatList {
 public:
  // The full table, level 5, first entry (BMP) selected.
  ImageFormatList();
  // The table with the first entry of that id selected and level 0; throws
  // std::runtime_error "Can't create format from id!" for an unknown id.
  static ImageFormatList FromId(int32_t id);

  int32_t SelectedId() const { return ids.at(selected); }
  // Encoder quality: 100 - 8 x level.
  int32_t Quality() const { return 100 - 8 * compression_level; }

  int32_t compression_level = 5;
  size_t selected = 0;
  std::vector<std::string> names;
  std::vector<std::string> extensions;
  std::vector<int32_t> ids;
};

// The id when it names a format (0-4, 7, 8, 9), else kNoImageFormat.
uint32_t ValidImageFormatId(uint32_t id);

// Encodes a raw image in the selected format into a new buffer (released with
// delete[]). Depths below 8 are encoded as 8-bit grey, 16 and 32 as 24 bits.
// The imaging library's result (0 success; on failure the output is emptied),
// or -1 for a missing argument, an invalid id or no imaging library.
int32_t EncodeImageToMemory(const ImageFormatList& formats, const TRawImageContainer* image,
                            uint8_t** output, uint32_t* output_size);

// Encodes the bitmap; with a file name also writes the encoding to that file
// (creating folders) and, for a non-zero time (100 ns ticks since 1970), sets
// its last-write time. 0, kImageInvalidParameter or kImageIoError; the output
// is cleared on failure.
int32_t SaveDibToMemory(const TDib* dib, const std::u16string& file_name,
                        const ImageFormatList& formats, uint8_t** output, uint32_t* output_size,
                        const int64_t* time);
// As SaveDibToMemory into a file; the encoding is not kept.
int32_t SaveDibToFile(const TDib* dib, const std::u16string& file_name,
                      const ImageFormatList& formats, const int64_t* time);
// Writes a raw image to a file; the imaging library picks the format.
int32_t SaveImageFile(const TRawImageContainer* image, const char16_t* file_name);

// Reads a Windows bitmap file into a new raw image (blocks from
// AllocBitmapInfo / AllocImageBits). kImageIoError for a file that is missing,
// no bitmap, or shorter than its header says.
int32_t OpenBMPImage(const char16_t* file_name, TRawImageContainer* output);

// Largest output GunzipBuffer produces: payloads are small, a bomb is refused.
inline constexpr size_t kGunzipOutputLimit = 1u << 20;

// The inflated content of a gzip member; the input itself when it is no gzip
// member (18 bytes or fewer, or another magic); empty for a damaged member
// or one that inflates to more than kGunzipOutputLimit bytes.
std::vector<uint8_t> GunzipBuffer(const std::vector<uint8_t>& input);

// A new zero-filled array released with delete[].
uint8_t* AllocZeroed(uint32_t length);

}  // namespace common::images
