/*
 * Maps reader families to library base names through one constant table, and base names to
 * platform file names through the library path resolver. The two lookups are independent: an
 * unknown family gives an empty base name, which callers should test before asking for a file
 * name.
 */
#include "modularity/ReaderLibraryNames.h"

#include "common/dll/library_path_resolver.h"
#include "common/text/UtfConvert.h"

namespace common::modularity {

namespace {
constexpr ReaderLibraryName kNames[] = {
    {"Lobrent", "TWiseCubeWsdefDevice"},
    {"Fennick", "TXperixRealPassDevice"},
    {"Gaspor", "TDeskoIconDevice"},
    {"Tulvane", "TARHDevice"},
    {"Hestle", "ThirdPartyDevice"},
    {"TavrinReaderBK", "BKDevice"},
    {"Kintrop", "TDeskoDevice"},
    {"TavrinQRxx", "RQRxxDevice"},
    {"Bevrand", "TESM500Device"},
    {"Yarrel", "TESM600Device"},
    {"TavrinReaderTwain", "TTwainDevice"},
    {"Dulcett", "T3MDevice"},
};
}  // namespace

std::span<const ReaderLibraryName> ReaderLibraryNames() { return kNames; }

std::string_view ReaderLibraryBaseName(std::string_view readerFamily) {
  // Matching is exact and case-sensitive; the returned view points at a string literal, so it
  // stays valid.
  for (const auto& n : kNames) {
    if (n.readerFamily == readerFamily) return n.baseName;
  }
  return {};
}

std::string ReaderLibraryFileName(std::string_view baseName) {
  return WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(Utf8ToWStr(std::string(baseName))));
}

}  // namespace common::modularity
