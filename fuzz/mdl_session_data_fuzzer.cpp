// Feeds arbitrary bytes to a reader session as the holder's SessionData
// (the session set up once on the ISO/IEC 18013-5 Annex D holder key), and
// the same bytes as the holder's EDeviceKey of a new session.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "mdlr/MdlSession.h"

namespace {

// The Annex D holder's ephemeral key, tag 24 around its COSE_Key.
const char kEDeviceKeyHex[] =
    "d818584ba4010220012158205a88d182bce5f42efa59943f33359d2e8a968ff289d93e5fa444b624343167fe"
    "225820b16e8cf858ddc7690407ba61d4c338237a8cfcf3de6aa672fc60a557aa32fc67";

const std::vector<uint8_t>& EDeviceKey() {
  static const std::vector<uint8_t> key = [] {
    std::vector<uint8_t> out;
    for (size_t i = 0; kEDeviceKeyHex[i] != '\0' && kEDeviceKeyHex[i + 1] != '\0'; i += 2)
      out.push_back(static_cast<uint8_t>(std::stoi(std::string(kEDeviceKeyHex + i, 2), nullptr, 16)));
    return out;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    mdlr::MdlReaderSession session = mdlr::MdlReaderSession::create(EDeviceKey(), {0xA0}, {});
    const std::vector<uint8_t> response = session.decryptSessionData(bytes);
    (void)response;
  } catch (const std::exception&) {
  }
  try {
    mdlr::MdlReaderSession other = mdlr::MdlReaderSession::create(bytes, {0xA0}, {});
    (void)other.sessionTranscriptBytes();
  } catch (const std::exception&) {
  }
  return 0;
}
