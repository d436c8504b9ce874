#include "common/files/FilePathCallback.h"

#include <atomic>
#include <cstring>

#include "common/log/logger.h"

namespace {
std::atomic<FilePathFunction> file_path_function{nullptr};
}

void SetFilePathFunction(FilePathFunction fn) { file_path_function = fn; }

FilePathFunction GetFilePathFunction() { return file_path_function; }

std::string getPathFromCallback(const std::string& file_name) {
  FilePathFunction fn = file_path_function;
  if (!fn) return {};
  char buffer[kFilePathBufferSize] = {};
  fn(file_name.c_str(), buffer);
  // A host that filled the whole buffer still gives a terminated text.
  buffer[kFilePathBufferSize - 1] = 0;
  std::string path(buffer);
  common::log::get_logger()->log("tavrinconfig", common::log::level::Info, "getPathFromCallback = {}", path);
  return path;
}
