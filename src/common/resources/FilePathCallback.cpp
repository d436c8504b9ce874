#include "common/resources/FilePathCallback.h"

#include <atomic>
#include <cstring>

#include "common/log/logger.h"

namespace {
std::atomic<FilePathFunction> g_function{nullptr};
}

void setFilePathCallback(FilePathFunction function) { g_function.store(function); }

std::string getPathFromCallback(const std::string& fileName) {
  FilePathFunction function = g_function.load();
  if (function == nullptr) return {};
  char answer[kFilePathAnswerSize] = {};
  function(fileName.c_str(), answer);
  answer[kFilePathAnswerSize - 1] = '\0';  // the host may fill the whole buffer
  std::string path(answer);
  common::log::get_logger()->log("tavrinconfig", common::log::level::Info,
                                 "getPathFromCallback = {}", path);
  return path;
}
