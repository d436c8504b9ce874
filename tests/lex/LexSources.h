// The result types the lexical tests give their fields' sources, and the
// path callback that finds the shipped data files.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/files/FilePathCallback.h"

namespace lextest {

inline constexpr int32_t kMrz = 3, kVisual = 17, kBarcode = 18, kChip = 102;

// A path callback answering the file of the shipped data folder.
inline void FromDataFolder(const char* name, char* answer) {
  const std::string path = (std::filesystem::path(TAVRIN_DATA_DIR) / name).string();
  std::strncpy(answer, path.c_str(), kFilePathBufferSize - 1);
  answer[kFilePathBufferSize - 1] = '\0';
}

}  // namespace lextest
