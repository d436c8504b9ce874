// Encoding of bitmaps and raw images through the imaging library: to memory,
// to memory and a file, and straight to a file.
#include <cstring>
#include <exception>
#include <memory>

#include "common/files/FileUtils.h"
#include "common/files/SlashPath.h"
#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingCommands.h"
#include "results/result_container.h"

namespace common::images {

namespace {

// The image helper bound to the imaging command function compiled into this
// library, with direct access to that function for the commands the helper
// has no operation for.
class BoundImageHelper : public imaging::CImageHelperLib {
 public:
  // RunCommand calls the pointer without a test, so SaveImageFile asks this before using it.
  bool IsBound() const { return function_ != nullptr; }
  // The request travels as the block's first member, with the second left null. Both are borrowed:
  // the block lives on the stack and ends with the call, while the request stays the caller's.
  int32_t RunCommand(int32_t command, imaging::ImageSaveRequest* request) {
    imaging::ImagingParamBlock block{request, nullptr};
    return function_(command, &block);
  }
};

// The two process-wide helpers: one encodes to memory, one writes files.
// Calls through the same helper must not overlap.
BoundImageHelper& MemoryHelper() {
  // Built on the first call and then kept until the process ends. The language guards the
  // construction against concurrent first calls, but not the later use of the object.
  static BoundImageHelper helper;
  return helper;
}

BoundImageHelper& FileHelper() {
  // A separate object from the one in MemoryHelper, so a file write and an encoding to memory do
  // not work on the same helper instance.
  static BoundImageHelper helper;
  return helper;
}

// Both pointers must be non-null; the callers check them first. The buffer must be null or come
// from new[]. Because the pointer is nulled after the delete, a second call does nothing harmful,
// which SaveDibToMemory relies on after a failed encoding has already emptied the output.
void FreeOutput(uint8_t** output, uint32_t* output_size) {
  delete[] *output;
  *output = nullptr;
  *output_size = 0;
}

// A depth the codecs take as it is (8, 24) needs no copy; fewer bits become
// 8-bit grey, other depths 24-bit colour.
std::unique_ptr<TDib> ConvertForCodec(const TRawImageContainer& image) {
  const auto& h = image.bmi->bmiHeader;
  // A null result tells EncodeImageToMemory to go on with the source image itself.
  if (h.biBitCount == 8 || h.biBitCount == 24) return nullptr;
  auto converted = std::make_unique<TDib>();
  const bool to_grey = h.biBitCount < 8;
  if (converted->Create(h.biWidth, h.biHeight, to_grey ? 8 : 24) != S_OK || !converted->bits) {
    return nullptr;
  }
  // The new bitmap was created from width, height and depth alone, so the resolution has to be
  // carried over separately.
  converted->SetResolution(h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (to_grey) {
    ConvertDibToGray(image.bmi, image.bits, converted->header, converted->bits);
  } else {
    ConvertDibTo24Bit(image.bmi, image.bits, converted->header, converted->bits);
  }
  return converted;
}

// An exception, from the path conversion as well as from the write, becomes false, so
// SaveDibToMemory has one failure case to handle.
bool WriteEncoding(const std::u16string& file_name, const uint8_t* data, uint32_t size) {
  try {
    return WriteFileCreatingDirectories(SlashPath(file_name).ToNativePath(), data, size);
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Sorbin", common::log::level::Info,
                                   "SaveImage to file EXCEPTION: {}", e.what());
    return false;
  }
}

void SetLastWriteTime(const std::u16string& file_name, int64_t seconds) {
  try {
    SetFileLastWriteTime(SlashPath(WStrToUtf8(file_name)), seconds);
  } catch (const std::exception&) {
    // The file is written; its time stays as the system set it.
  }
}

}  // namespace

int32_t EncodeImageToMemory(const ImageFormatList& formats, const TRawImageContainer* image,
                            uint8_t** output, uint32_t* output_size) {
  auto logger = common::log::get_logger();
  // Declared outside the block below because pair points into this bitmap: it must live until the
  // encoder has returned.
  std::unique_ptr<TDib> converted;
  TRawImageContainer pair{};
  if (image != nullptr && image->bmi != nullptr && image->bits != nullptr) {
    converted = ConvertForCodec(*image);
    // Either way pair holds only pointers; no pixels are copied here. It stays all null when the
    // image, its header or its pixels are missing.
    pair = converted ? TRawImageContainer{converted->header, converted->bits} : *image;
  }
  // A negative id turns into a large unsigned number and so comes back as kNoImageFormat.
  // SelectedId throws std::out_of_range when the selected index lies outside the table.
  const uint32_t id = ValidImageFormatId(static_cast<uint32_t>(formats.SelectedId()));
  // The test of pair.bmi covers every kind of missing input image. These refusals return before
  // the output is touched.
  if (!output || !output_size || !pair.bmi || id == kNoImageFormat || !MemoryHelper().IsBound()) {
    return -1;
  }
  logger->log("ImageIO", common::log::level::Info, "SaveImage to memory (format = {})...", id);
  TResultContainer container{};
  container.result_type = 1;
  // The length is that of the pointer pair, not of the pixel data.
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&pair);
  // The fourth value is the file name slot that SaveImageFile fills; here it is null and the
  // result comes back through the last two. Quality is 60 at the default level 5 and 100 at level
  // 0.
  imaging::ImageSaveRequest request{static_cast<int32_t>(id), formats.Quality(), &container,
                                    nullptr, output, output_size};
  int32_t result;
  // An exception is turned into result 1 so that the cleanup below still runs and the caller sees
  // an ordinary failure.
  try {
    result = MemoryHelper().EncodeMemory(&request);
  } catch (const std::exception& e) {
    result = 1;
    logger->log("ImageIO", common::log::level::Info, "SaveImage to memory EXCEPTION: {}", e.what());
  } catch (...) {
    result = 1;
    logger->log("ImageIO", common::log::level::Info, "SaveImage to memory EXCEPTION: unknown");
  }
  logger->log("ImageIO", common::log::level::Info, "SaveImage to memory (format = {}) done: {}", id,
              result);
  if (result != 0) FreeOutput(output, output_size);
  return result;
}

int32_t SaveDibToMemory(const TDib* dib, const std::u16string& file_name,
                        const ImageFormatList& formats, uint8_t** output, uint32_t* output_size,
                        const int64_t* time) {
  if (dib == nullptr || output == nullptr || output_size == nullptr) return kImageInvalidParameter;
  auto logger = common::log::get_logger();
  // Whatever the output holds on entry is deleted, so the caller must pass null or an array from
  // new[], never an uninitialised pointer.
  FreeOutput(output, output_size);
  logger->log("Sorbin", common::log::level::Info, "SaveImage to memory (format = {})...",
              formats.SelectedId());
  // Borrows the bitmap's blocks. A bitmap without header or pixels is refused by
  // EncodeImageToMemory and ends as kImageIoError.
  const TRawImageContainer pair{dib->header, dib->bits};
  int32_t result = kImageOk;
  if (EncodeImageToMemory(formats, &pair, output, output_size) != 0) {
    logger->log("Sorbin", common::log::level::Info, "SaveImage to memory: ZOMA_Error_ImageIOError");
    FreeOutput(output, output_size);
    result = kImageIoError;
  } else {
    logger->log("Sorbin", common::log::level::Info, "SaveImage to memory OK");
    if (!file_name.empty()) {
      // A zero answer from the encoder is not taken as proof of a buffer; without one there is
      // nothing to write.
      if (*output == nullptr) {
        result = kImageInvalidParameter;
      } else if (!WriteEncoding(file_name, *output, *output_size)) {
        // A failed write is a failed save: the caller must not believe the
        // file exists.
        logger->log("Sorbin", common::log::level::Info, "SaveImage to file: ZOMA_Error_ImageIOError");
        FreeOutput(output, output_size);
        result = kImageIoError;
      } else if (time != nullptr && *time != 0) {
        // Ticks of 100 ns become whole seconds with the fraction dropped: 25,000,000 ticks give 2.
        SetLastWriteTime(file_name, *time / 10000000);
      }
    }
  }
  logger->log("Sorbin", common::log::level::Info, "SaveImage: finished.");
  return result;
}

int32_t SaveDibToFile(const TDib* dib, const std::u16string& file_name,
                      const ImageFormatList& formats, const int64_t* time) {
  // Must start as null, because SaveDibToMemory deletes the old content first.
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  const int32_t result = SaveDibToMemory(dib, file_name, formats, &buffer, &size, time);
  delete[] buffer;
  return result;
}

int32_t SaveImageFile(const TRawImageContainer* image, const char16_t* file_name) {
  if (image == nullptr || file_name == nullptr) return kImageInvalidParameter;
  // This value stands when the helper is not bound.
  int32_t result = kImageIoError;
  auto& helper = FileHelper();
  if (helper.IsBound()) {
    helper.ResetImage();
    TResultContainer container{};
    container.result_type = 1;
    container.buf_length = sizeof(TRawImageContainer);
    TRawImageContainer pair = *image;
    container.buffer = reinterpret_cast<uint8_t*>(&pair);
    // Format and quality are 0 and there is no output pair, since nothing comes back in memory.
    imaging::ImageSaveRequest request{0, 0, &container, file_name, nullptr, nullptr};
    result = helper.RunCommand(imaging::kCommandSaveFile, &request) == 0 ? kImageOk : kImageIoError;
  }
  common::log::get_logger()->log("Sorbin", common::log::level::Info,
                                 "Saving image finished ({:#08X})", result);
  return result;
}

}  // namespace common::images
