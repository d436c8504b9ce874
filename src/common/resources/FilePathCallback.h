// The host's file-path function (set with module command 202): asked first
// wherever the path of a data file is resolved.
#pragma once

#include <string>

// Takes a file name (zero-terminated) and a buffer of kFilePathAnswerSize
// bytes, and writes a zero-terminated path into the buffer.
using FilePathFunction = void (*)(const char* fileName, char* answer);
inline constexpr size_t kFilePathAnswerSize = 1040;

// Stores the host's function process-wide (null removes it).
void setFilePathCallback(FilePathFunction function);
// The host's answer for a file name (may be empty); empty without a function.
std::string getPathFromCallback(const std::string& fileName);
