// The cache of zip resource archives read from disk: each archive is read
// once (until the cache is emptied) and each entry unpacked once.
#pragma once

#include <string>

namespace common::resources {

// The unpacked bytes of the entry whose stored name equals `entryName`
// exactly (case counts), from the zip archive at `archivePath`; empty when
// the archive cannot be read, has no such entry, or the entry cannot be
// unpacked. The archive is read and its directory parsed on first use; an
// archive that cannot be mapped or is empty is not cached. The bytes are a
// copy made under the cache's lock, so they stay valid whatever the cache
// does afterwards.
std::string findInZipArchive(const std::u16string& archivePath, const std::string& entryName);

// Empties the archive cache: later look-ups read the archives again.
void clearArchiveCache();

}  // namespace common::resources
