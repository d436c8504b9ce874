// A reference viewer for the viewer binding tests. Every call is appended as
// a line to the file named by TAVRIN_VIEWER_JOURNAL. aZelm_Init throws for
// the host argument 0xBAD; aZelm_ShowImage refuses (1) a record whose value
// at offset 12 is 99 and throws for 98. Built without aZelm_GetLanguage when
// TAVRIN_VIEWER_INCOMPLETE is defined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/export.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_VIEWER_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

std::string Hex(const void* data, size_t size) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02X", static_cast<const uint8_t*>(data)[i]);
    text += byte;
  }
  return text;
}

}  // namespace

TAVRIN_EXPORT void aZelm_Init(void* window, intptr_t host) {
  if (host == 0xBAD) throw std::runtime_error("viewer window refused");
  Append("Init " + std::string(window ? "window" : "null") + " " + std::to_string(host));
}

TAVRIN_EXPORT int32_t aZelm_ShowImage(const void* record) {
  int32_t value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + 12, sizeof value);
  if (value == 98) throw std::runtime_error("no reference");
  Append("ShowImage " + Hex(record, 28));
  return value == 99 ? 1 : 0;
}

TAVRIN_EXPORT int32_t aZelm_ShowImageAsync(const void*) { return 0; }

TAVRIN_EXPORT void aZelm_SetPanel(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  Append("SetPanel " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
         std::to_string(d));
}

TAVRIN_EXPORT void aZelm_SetWindowSize(int32_t x, int32_t y, int32_t width, int32_t height) {
  Append("SetWindowSize " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
         std::to_string(height));
}

TAVRIN_EXPORT int32_t aZelm_GetCountriesCount() { return 0; }
TAVRIN_EXPORT int32_t aZelm_GetCountryName() { return 0; }
TAVRIN_EXPORT int32_t aZelm_GetCountryCode() { return 0; }
TAVRIN_EXPORT int32_t aZelm_GetDocumentsCount() { return 0; }
TAVRIN_EXPORT int32_t aZelm_GetDocumentName() { return 0; }
TAVRIN_EXPORT int32_t aZelm_IsSideEnadled() { return 0; }
TAVRIN_EXPORT int32_t aZelm_GetDescription() { return 0; }
TAVRIN_EXPORT int32_t aZelm_SetLanguage() { return 0; }
#ifndef TAVRIN_VIEWER_INCOMPLETE
TAVRIN_EXPORT int32_t aZelm_GetLanguage() { return 0; }
#endif
