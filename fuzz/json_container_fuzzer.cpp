// Feeds arbitrary text to the container reader as one container object:
// read it (with a holder that takes extra pages), write it again, copy it
// and release everything.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <rapidjson/document.h>

#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/json_text.h"
#include "results/rcl_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rapidjson::Document document = ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (document.HasParseError()) return 0;
  common::container::RclHolder holder;
  TResultContainer container{};
  JsonToContainer(document, container, &holder);
  rapidjson::Document out;
  ContainerToJson(container, out.GetAllocator());
  TResultContainer copy{};
  // A container whose counts its arrays cannot hold is refused by the copy
  // (std::length_error, before anything is allocated).
  try {
    copyResultContainer(&container, container.page_idx, &copy);
    releaseContainerBuffer(&copy);
  } catch (const std::length_error&) {
  }
  releaseContainerBuffer(&container);
  ContainerListToJson(holder.list());
  return 0;
}
