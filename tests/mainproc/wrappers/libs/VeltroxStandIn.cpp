// A stand-in for the calibration-target library: it connects to any reader
// but device type 0xBAD, and rates an image by its light (each light one
// finding), so that the checker's notifications can be told apart. Connect
// calls are appended to the file named by TAVRIN_VELTROX_JOURNAL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/export.h"

namespace {

struct Record {
  int32_t words[17];  // byte offsets 0..67
};

Record g_record;

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_VELTROX_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

TAVRIN_EXPORT int processgl(int, const void*, const char*, void**, char**) { return 0; }

TAVRIN_EXPORT uint8_t Krandel_Calibrate_Connect(uint32_t deviceType) {
  char text[32];
  std::snprintf(text, sizeof text, "connect %X", deviceType);
  Append(text);
  return deviceType == 0xBAD ? 0 : 1;
}

// Good values everywhere, then the light's finding: 2 none, 4 level too
// high, 8 target position and blank light, 16 distorted light and level too
// low, 0x800000 level error; 0x1000000 no record at all.
TAVRIN_EXPORT const void* Get_Calibrate_Params(uint8_t* bits, void* header, uint32_t light) {
  if (!bits || !header || light == 0x1000000) return nullptr;
  for (int32_t& w : g_record.words) w = 1;
  g_record.words[64 / 4] = 5;
  switch (light) {
    case 4:
      g_record.words[64 / 4] = 10;
      break;
    case 8:
      g_record.words[8 / 4] = 0;
      g_record.words[56 / 4] = 0;
      break;
    case 16:
      g_record.words[60 / 4] = 0;
      g_record.words[64 / 4] = 11;
      break;
    case 0x800000:
      g_record.words[64 / 4] = 0;
      break;
    default:
      break;
  }
  return &g_record;
}
