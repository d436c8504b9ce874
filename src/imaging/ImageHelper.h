// The image helper: a small object that drives an imaging command function
// to decode and encode images held in memory, and keeps the last decoded
// image beyond the caller's next imaging command.
//
// Results: 6 when the helper has no command function, 4 when the command
// function throws, otherwise the command's own code. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/ImagingTypes.h"

namespace imaging {

using ImagingCommandFunction = int32_t (*)(int32_t command, ImagingParamBlock* block);

class IImageHelper {
 public:
  explicit IImageHelper(ImagingCommandFunction function) : function_(function) {}
  virtual ~IImageHelper();
  IImageHelper(const IImageHelper&) = delete;
  IImageHelper& operator=(const IImageHelper&) = delete;

  virtual void Reserved() {}
  // Drops the command function and frees the held image.
  virtual void Unbind();

  // Decodes the bytes and keeps the image, taken out of the library's
  // registry, as the held image.
  int32_t DecodeMemory(const uint8_t* bytes, uint64_t size);
  // Decodes into the caller's container pointer; the result stays the
  // library's (freed at the caller's next imaging command).
  int32_t DecodeMemoryInto(const uint8_t* bytes, uint64_t size, TResultContainer** container);
  // The same with the light the decoded image's container gets (6 for 0).
  int32_t DecodeMemoryInto(const uint8_t* bytes, uint64_t size, TResultContainer** container, uint32_t light);
  // Encodes the request's image (a raw-image container, kind 1 or 16) into
  // a file-format buffer (command 9; format 0 is a BMP file): 0 with the
  // bytes handed back as a copy owned by the caller (release with delete[])
  // and the library's own output released; 2 for a null request, 6 without
  // a command function, else the command's code.
  int32_t ConvertImage(ImageSaveRequest* request);
  // As ConvertImage, with the held image when the request names none.
  int32_t EncodeMemory(ImageSaveRequest* request);
  // Frees the held image.
  void ResetImage();
  // Size, depth and format of an image at the start of the bytes (command
  // 11): 0 when a codec recognises one; the format is preset to 255.
  int32_t MemoryInfo(const uint8_t* bytes, uint64_t size, ImageInfo& info);

  const TResultContainer* heldImage() const { return held_; }

 protected:
  ImagingCommandFunction function_;

 private:
  TResultContainer* held_ = nullptr;
};

// The helper bound to this library's command function for its whole life.
class CImageHelperLib : public IImageHelper {
 public:
  CImageHelperLib();
  void Unbind() override {}
};

// The JPEG bytes of an image record at a quality; empty when the encoder
// gives none. The record is left as it is (the encoder works on a copy of
// the record over the same blocks).
std::vector<uint8_t> EncodeRawImageJpeg(const TRawImageContainer& image, int32_t quality);

}  // namespace imaging
