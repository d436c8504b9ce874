#include "platform/guid.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

GUID CreateGuid() {
  uint8_t b[16];
  if (::getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return GuidFromDisplayBytes(b);
}

GUID GuidFromStoredBytes(const uint8_t bytes[16]) {
  GUID g{};
  g.Data1 = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
  g.Data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
  g.Data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

GUID GuidFromDisplayBytes(const uint8_t b[16]) {
  GUID g{};
  g.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

namespace {

std::string Format(const GUID& g, bool upper) {
  char text[40];
  std::snprintf(text, sizeof text,
                upper ? "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                      : "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

std::string GuidCanonicalText(const GUID& guid) { return Format(guid, false); }

std::string GuidRegistryText(const GUID& guid) { return "{" + Format(guid, true) + "}"; }

std::string ReaderEventName(const GUID* guid) {
  std::string name = "RdrPassUSBEvent_Passport";
  if (guid) name += GuidRegistryText(*guid);
  return name;
}

}  // namespace platform
