// Named data files out of the resource archive when it is a compound file:
// the stream of that name, or the same-named entry of a zip archive stored in
// that stream.
#pragma once

#include <string>

namespace Utils {

// Opens the archive through the process-wide compound-file reader (an open
// reader is used as it is, whatever its path) and reads the stream `name`;
// when the stream is a zip archive holding an entry of that name (letter
// case ignored), the output is that entry, otherwise the stream itself. The
// output is empty when the archive has no such stream. Raises
// std::filesystem::filesystem_error when the archive's size cannot be read.
void ExtractFromOleAndTryUnzip(const std::u16string& archivePath, const std::string& name,
                               std::string& output);

}  // namespace Utils
