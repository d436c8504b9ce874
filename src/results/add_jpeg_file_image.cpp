// A raw image added to a holder as a JPEG file image. Kept apart from the
// other result operations: it is the one that needs the imaging library.
#include "imaging/ImagingCommands.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/result_operations.h"

int32_t AddJpegFileImage(const TResultContainer& container, common::container::RclHolder& holder) {
  if (container.result_type != 1) return 2;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  // The imaging library may convert the image in place into blocks of its
  // own, which it frees at its next command on this thread: it encodes a
  // view whose container and record are ours, and the holder's image stays
  // as it is.
  TRawImageContainer view{};
  TResultContainer source = container;
  if (container.buffer != nullptr) {
    view = *reinterpret_cast<const TRawImageContainer*>(container.buffer);
    source.buffer = reinterpret_cast<uint8_t*>(&view);
  }
  imaging::ImageSaveRequest request{imaging::kFormatJpeg, 85, &source, nullptr, &buffer, &length};
  imaging::ImagingParamBlock block{&request, nullptr};
  int32_t rc = imaging::ExecuteCommand(imaging::kCommandEncode, &block);
  if (rc != 0 || !buffer || length == 0) return rc;
  // The encoded bytes belong to the imaging library until its next command
  // on this thread; the holder keeps its own copy.
  TResultContainer file = container;
  file.result_type = 2;
  file.buffer = buffer;
  file.buf_length = length;
  TResultContainer copy{};
  copyResultContainer(&file, container.page_idx, &copy);
  try {
    holder.addOwned(copy);
  } catch (...) {
    releaseContainerBuffer(&copy);
    throw;
  }
  return 0;
}
