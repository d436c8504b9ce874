// Raw images: written as an encoded image (or, for a buffer of file bytes, as
// Base64), read from the raw bitmap form or from an encoded image.
#include <cstring>

#include "dochelpers/image_json.h"
#include "results/container_copy.h"
#include "results/json/json_bytes.h"
#include "results/json/json_fields.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

using namespace results::json;

namespace {

constexpr uint32_t kResultProcessParams = 51;

void WriteImage(const TResultContainer& container, const JsonPayloadRow&, Value& object,
                JsonAllocator& allocator) {
  if ((container.result_type == 1 || container.result_type == 16) && container.XML_buffer == nullptr &&
      container.XML_length != 0) {
    AddI32(object, "exposure", static_cast<int32_t>(container.XML_length), allocator);
  }
  if (container.buf_length <= sizeof(TRawImageContainer)) {
    object.AddMember(Key("RawImageContainer"),
                     EncodeImageToJson(*reinterpret_cast<const TRawImageContainer*>(container.buffer), allocator),
                     allocator);
  } else {
    object.AddMember(Key("FileImageData"), BytesToJsonBase64(container.buffer, container.buf_length, allocator),
                     allocator);
  }
}

// Decodes with a holder of its own that borrows the caller's processing
// parameters; the pages the decoder adds go to the caller's holder as owned
// copies on this container's page (and light, for raw images).
bool DecodeWithPages(const Value& source, TRawImageContainer& image, const TResultContainer& container,
                     common::container::RclHolder& holder) {
  common::container::RclHolder pages;
  const TResultContainerList& callerList = holder.list();
  for (uint32_t i = 0; i < callerList.Count; ++i)
    if (callerList.List[i].result_type == kResultProcessParams) pages.add(callerList.List[i]);
  const uint32_t lent = pages.list().Count;
  bool read = decodeImageMember(Member(source, "image"), image, &pages);
  const TResultContainerList& added = pages.list();
  for (uint32_t i = lent; i < added.Count; ++i) {
    TResultContainer page = added.List[i];
    page.page_idx = container.page_idx;
    if (page.result_type == 1) page.light = container.light;
    TResultContainer copy{};
    copyResultContainer(&page, page.page_idx, &copy);
    try {
      holder.addOwned(copy);
    } catch (...) {
      releaseContainerBuffer(&copy);
      throw;
    }
  }
  return read;
}

bool ReadImage(const Value& object, const JsonPayloadRow&, TResultContainer& container,
               common::container::RclHolder* holder) {
  const Value* source = nullptr;
  bool named = false;
  if (!Member(object, "image").IsNull()) {
    source = &object;
  } else {
    for (const char* key : {"RawImageContainer", "FileImageData", "ImageData"}) {
      const Value& member = Member(object, key);
      if (member.IsNull()) continue;
      if (IsFilledObject(member)) {
        source = &member;
        named = true;
      }
      break;
    }
  }
  TRawImageContainer image{nullptr, nullptr};
  bool read = false;
  if (source != nullptr) {
    read = readRawImageJson(*source, image);
    if (!read) {
      read = named && holder != nullptr ? DecodeWithPages(*source, image, container, *holder)
                                        : decodeImageMember(Member(*source, "image"), image, nullptr);
    }
  }
  container.buffer = nullptr;
  if (read && image.bmi != nullptr && image.bmi->bmiHeader.biWidth != 0) {
    container.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(image));
    container.buf_length = sizeof(TRawImageContainer);
    return true;
  }
  FreeRawImageBlocks(image);
  // The list reader drops a container without its image.
  container.result_type = 0;
  return false;
}

}  // namespace

void RegisterImagePayloadsJson(JsonPayloadTable& table) {
  for (uint32_t type : {1u, 16u, 23u, 24u, 66u, 115u}) {
    JsonPayloadRow row;
    row.resultType = type;
    row.writeKey = "RawImageContainer";
    row.write = &WriteImage;
    row.read = &ReadImage;
    table.Add(row);
  }
}
