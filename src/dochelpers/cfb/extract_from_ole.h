// Data files stored as streams of the resource archive (a compound file),
// each possibly zipped.
#pragma once

#include <string>

namespace Utils {

// Reads the stream `name` of the archive through the process-wide archive
// reader (opening the archive on first use). When the stream is a zip archive
// holding an entry of the same name (compared case-insensitively), `output`
// receives that entry, otherwise the stream as it is; empty when the archive
// has no such stream. Raises std::filesystem::filesystem_error when the
// archive's size cannot be read.
void ExtractFromOleAndTryUnzip(const std::u16string& archivePath, const std::string& name, std::string& output);

}  // namespace Utils
