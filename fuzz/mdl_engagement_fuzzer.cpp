// Feeds arbitrary bytes to the DeviceEngagement reader and its JSON writer,
// and the same bytes as the text after "mdoc:" of a QR engagement.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "mdlr/MdlEngagement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    const mdlr::DeviceEngagementData engagement = mdlr::parseDeviceEngagement(bytes);
    (void)mdlr::deviceEngagementToJson(engagement).dump();
  } catch (const std::exception&) {
  }
  try {
    mdlr::DeviceEngagementQR qr;
    (void)qr.execute({{"dataQR", "mdoc:" + std::string(reinterpret_cast<const char*>(data), size)}});
  } catch (const std::exception&) {
  }
  return 0;
}
