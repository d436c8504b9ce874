// The document locator's configuration text: whatever parses as JSON is read
// into the tables; a value of the wrong kind stops the reading with the JSON
// reader's error, never with a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/json.h>

#include "common/resources/DataFiles.h"
#include "docloc/module/BoundsConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value root;
  if (parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) return 0;
  docloc::BoundsConfiguration config;
  docloc::FormatCatalogue catalogue;
  try {
    config.read(root, catalogue);
  } catch (const Json::Exception&) {
  }
  for (const auto& [name, block] : config.workModes) (void)config.lookup(name).WorkW;
  for (const auto& [name, group] : catalogue.groups()) catalogue.appendFormatGroup(name);
  catalogue.setActiveFormats({0, 2});
  float score = 0;
  int32_t format = -1;
  catalogue.bestFormatByAspect(86, 54, score, format);
  catalogue.bestFormatBySize(86, 54, score, format);
  return 0;
}
