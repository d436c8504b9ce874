// Document-liveness packages as a host hands them back: BSON bytes decoded
// and loaded as a package, then its whole frames extracted.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "authenticity/holo/DocLivenessPack.h"
#include "results/rcl_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json value;
  try {
    value = nlohmann::json::from_bson(data, data + size);
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  DocLivenessPack pack;
  try {
    if (pack.fromJson(value) == 0) {
      pack.getObjectTypes();
      (void)pack.toJson();
    }
  } catch (const nlohmann::json::exception&) {
  }
  common::container::RclHolder holder;
  try {
    extractFullFrames(value, holder);
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
