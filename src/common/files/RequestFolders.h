// The folders in which a host's custom module request (its text and its
// containers, which the host may pass on unread; see
// common/threads/RequestScope.h) may name a file or folder that the library
// opens, lists or reads (or, for the text reader's debug dumps, writes to):
// folders the host allows by its settings, never by a request. Every guard of such a name asks requestNamedPath, so that one rule
// holds for all of them: the name is resolved (absolute, normal, links
// followed) and must lie inside an allowed folder, compared part by part.
//
// Folders the library writes its session logs, samples and debug images to
// are not judged here: they are named relatively below the private log root
// (common/files/PrivateFolders.h), for the host and for a request alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace common::files {

// True when `path` is `folder` or lies below it, compared part by part
// (lexically: callers hand in resolved paths). An empty folder holds nothing.
bool pathWithin(const std::filesystem::path& folder, const std::filesystem::path& path);

// The folders the host allows a custom request to name, resolved: the
// registered installation folder (registry value "Path"), the application-
// data folder, and each folder of the text value "RequestFolders" under
// "Software\Tavrin\Orvessa (x64)" of the user's hive and of the machine's
// (folders separated by ':'). A folder that is not set, relative, missing or
// the file system's root is left out.
std::vector<std::filesystem::path> requestFolders();

// The resolved form of `name` (weakly canonical: links followed as far as
// the path exists) when it is absolute and lies inside one of `folders` but
// not in a folder of the settings registry's files (they hold the archive
// key); empty with the reason otherwise.
std::filesystem::path resolveInFolders(const std::string& name, const std::vector<std::filesystem::path>& folders,
                                       std::string& reason);

// The name a guard hands on for `name`, which a request may have given:
// outside a host's custom request `name` itself; within one, its resolved
// form when it lies inside requestFolders(), else empty, with one log line
// that names the member (`what`) and why it is left out.
std::string requestNamedPath(const std::string& name, std::string_view what);

}  // namespace common::files
