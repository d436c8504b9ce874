// The update folder of the imaging library (updates/bin under the
// application-data folder) and its place on PATH.
#pragma once

#include <string>

namespace imaging {

// Collapses mixed and doubled separators to single slashes and trims white
// space; a leading double separator (a network path) stays two slashes.
std::u16string NormalizePathSeparators(const std::u16string& path);
// The folder followed by /updates/bin, normalised; updates/bin alone for an
// empty folder.
std::u16string AppendUpdatesFolderWide(const std::u16string& folder);
// Adds the update folder under `appDataFolder` to PATH when it exists and is
// not an entry yet; true when PATH was changed or already held it.
bool AddUpdateFolderToPath(const std::u16string& appDataFolder);

}  // namespace imaging
