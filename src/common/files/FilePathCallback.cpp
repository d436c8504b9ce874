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
  // One byte more than the host may fill, so the text always ends.
  char buffer[kFilePathBufferSize + 1] = {};
  fn(file_name.c_str(), buffer);
  std::string path(buffer, ::strnlen(buffer, kFilePathBufferSize));
  common::log::get_logger()->log("tavrinconfig", common::log::level::Info, "getPathFromCallback = {}", path);
  return path;
}
