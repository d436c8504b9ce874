// A stand-in face detection library for the face locator tests: it exports
// the module entry and the detector entry; each call is appended to the file
// named by TAVRIN_FACE_STANDIN_JOURNAL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/export.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_FACE_STANDIN_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

TAVRIN_EXPORT int processgl(int command, const void*, const char*, void**, char**) {
  Append("processgl " + std::to_string(command));
  return 0;
}

TAVRIN_EXPORT int32_t FaceDetectorExternal(const void*, void**) {
  Append("detect");
  return 0;
}

TAVRIN_EXPORT int32_t _SetLogFunction(void* callback) {
  Append(std::string("log ") + (callback ? "set" : "null"));
  return 0;
}
