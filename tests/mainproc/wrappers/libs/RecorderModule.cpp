// A module library for the wrapper tests: every command it receives is
// appended as a line to the file named by TAVRIN_RECORDER_JOURNAL, so the
// journal outlives the library's unloading. With 200 it asks the
// reader-connected callback, with 202 it resolves "probe" through the
// file-path callback.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/export.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_RECORDER_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

TAVRIN_EXPORT int processgl(int command, const void* input, const char* json, void** /*output*/,
                            char** /*outputText*/) {
  std::string line = std::to_string(command);
  if (command == 200 && input) {
    int32_t connected = -1;
    reinterpret_cast<void (*)(void*, int32_t*)>(const_cast<void*>(input))(nullptr, &connected);
    line += " connected=" + std::to_string(connected);
  } else if (command == 202 && input) {
    char buffer[1024] = {'x'};
    reinterpret_cast<void (*)(const char*, char*)>(const_cast<void*>(input))("probe", buffer);
    line += " path=" + std::string(buffer);
  } else {
    line += json ? " json=" + std::string(json) : " json=null";
  }
  Append(line);
  return command == 205 ? 7 : 0;
}
