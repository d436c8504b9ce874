// Feeds arbitrary bytes to the driving-licence reader as a decrypted
// DeviceResponse: the records, their JSON, the issuer and device checks and
// the result fields, as the retrieval runs them. Every failure must be an
// exception, never a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    mdlr::DeviceResponse response = mdlr::DeviceResponse::fromBytes(bytes);
    const nlohmann::json json = response;
    (void)json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const EncryptionLib::EncryptionKey<1> reader(std::vector<uint8_t>(32, 0x5A),
                                                 EncryptionLib::CurveType::prime256v1);
    mdlr::verifyDeviceResponse(response, {0xF6}, reader);
    common::container::RclHolder holder;
    mdlr::populateMdlResults(response, holder);
  } catch (const std::exception&) {
  }
  return 0;
}
