// Feeds arbitrary text to the reader of host requests, then writes the
// container list it made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "results/json/container_json.h"
#include "results/json/container_list_json.h"
#include "results/rcl_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::container::RclHolder holder;
  JsonToContainerList(std::string_view(reinterpret_cast<const char*>(data), size), holder);
  ContainerListToJson(holder.list());
  return 0;
}
