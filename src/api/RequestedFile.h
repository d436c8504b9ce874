// The files a custom request may read with "getFile": regular files inside
// the installation's own folders, named relative to one of them or by a
// full path within one, never through a link, never above the folder, and
// never one of the settings files (which hold the archive key).
#pragma once

#include <string>
#include <vector>

namespace lumtar40 {

// The folders a request may read from, in the order a relative name is
// tried: the registered installation folder ("Path"), the product's data
// folder ("DataPath") and the folder of the library itself (where an
// installation keeps its data files). Folders that are not set, not
// absolute, the file system's root or named with ".." are left out.
std::vector<std::string> RequestReadableFolders();

// Reads the whole file `requested` names ("\" taken as "/") inside one of
// `folders`: a relative name is tried in each folder in order, a full path
// must lie within one. Refused, with the reason: an empty name, a "..", a
// link anywhere on the way below the folder, anything but a regular file, a
// file larger than 1 GiB, an empty file, and the settings registry's files
// and folder.
bool ReadRequestedFile(std::string requested, const std::vector<std::string>& folders, std::string& bytes,
                       std::string& reason);

}  // namespace lumtar40
