// Whole-file reading and writing, file times, folder listings, recursive
// deletion and fresh file names, over SlashPath values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/SlashPath.h"

// Reads a whole file; false for a missing, unreadable or empty file (the
// output then stays unchanged) or a short read.
bool ReadFileToString(const std::filesystem::path& path, std::string& out);
// Writes a whole file, creating missing parent folders. False when the
// parent exists but is not a folder or when writing fails; a failing status
// query or folder creation raises std::filesystem::filesystem_error.
bool WriteFileCreatingDirectories(const std::filesystem::path& path, const void* data, size_t size);

// Sets the last-write time of an existing file (not a folder) to `seconds`
// since 1970-01-01 UTC; 0 leaves the time unchanged. The access time is kept.
bool SetFileLastWriteTime(const SlashPath& path, int64_t seconds);
// Reads the creation, last-access and last-write times of a file or folder
// in seconds since 1970-01-01 UTC. Where the file system keeps no creation
// time, the last-write time stands for it. Outputs stay unchanged on failure.
bool GetFileTimes(const SlashPath& path, int64_t& creation, int64_t& access, int64_t& write);

// The folder's entries, names only, sorted byte-wise; names beginning with
// "." are left out. Empty for a missing folder or a non-folder.
std::vector<SlashPath> ListDirectory(const SlashPath& folder);
// The entries of ListDirectory that are folders (a link to a folder counts).
std::vector<SlashPath> ListSubdirectories(const SlashPath& folder);
// Every folder below the root, full paths, depth-first pre-order, siblings
// sorted. Links to folders are listed but not descended into, so a link
// loop cannot make the walk endless.
std::vector<SlashPath> ListSubdirectoriesRecursive(const SlashPath& root);
// Deletes the folder's entries (those ListDirectory shows), its sub-folders
// recursively, then the folder. Links are removed themselves, never
// followed. True only when everything, the folder included, was removed; a
// failure does not stop the walk.
bool RemoveDirectoryRecursive(const SlashPath& folder);

// The current local time as "%Y.%m.%d-%H.%M.%S", then "." and the current
// 100-ns tick count modulo 10,000,000 without leading zeros.
std::string MakeTimestampText();
// A path in `folder` that does not exist yet, named by MakeTimestampText;
// ".0", ".1", ... are appended in turn while the name is taken. Nothing is
// created.
SlashPath MakeUniqueTimestampPath(const SlashPath& folder);
// `folder` joined with `name`, with ".0", ".1", ... appended in turn while
// the path is taken.
SlashPath MakeUniquePath(const SlashPath& folder, const std::string& name);
// `folder` joined with a new random GUID text (lower-case 8-4-4-4-12).
SlashPath MakeGuidPath(const SlashPath& folder);
