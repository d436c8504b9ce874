// The host's file-path function: given a data file's name, it writes the
// path to use into a caller buffer of kFilePathBufferSize bytes (a
// zero-terminated text). The module framework stores it process-wide when a
// host sets it; data-file look-ups ask it first.
#pragma once

#include <cstddef>
#include <string>

using FilePathFunction = void (*)(const char* file_name, char* buffer);

inline constexpr size_t kFilePathBufferSize = 1040;

void SetFilePathFunction(FilePathFunction fn);
FilePathFunction GetFilePathFunction();

// The host's answer for `file_name` (may be empty); empty, and nothing
// logged, when no function is set.
std::string getPathFromCallback(const std::string& file_name);
