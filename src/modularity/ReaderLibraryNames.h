// The base names of the reader control libraries, one per outside reader
// family. The loader turns a base name into the platform's file name
// ("X" -> "libX.so"). The device library of the own readers is not among
// them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace common::modularity {

struct ReaderLibraryName {
  std::string_view baseName;
  std::string_view readerFamily;  // the reader class that loads it
};

std::span<const ReaderLibraryName> ReaderLibraryNames();
// The base name a reader family loads; empty when the family has none.
std::string_view ReaderLibraryBaseName(std::string_view readerFamily);
// The file name the system is asked for ("libX.so").
std::string ReaderLibraryFileName(std::string_view baseName);

}  // namespace common::modularity
