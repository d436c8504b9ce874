// Folders of the running library and of the product, and the choice between
// an update copy and the installed copy of a library file. Every folder
// value ends with "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/files/ModuleFile.h"

namespace quorzel {

// This library (the one holding this code).
ModuleHandle ThisModule();

// The folder of a module's file; empty when it cannot be found.
std::string GetModuleFolder(ModuleHandle module);
// The same; the option and configuration readers use it with their own
// library.
std::string GetModulePath(ModuleHandle module);
// The name in this library's folder; empty when that folder is not known.
std::string OwnFolderFile(std::string_view file_name);
// The module's file name without its folder.
std::string GetModuleFileNameOnly(ModuleHandle module);

// The host's file-path function (module command 202): given a file name in
// a zeroed 1024-byte buffer, it may write a zero-terminated path into the
// second 1024-byte buffer.
using FilePathFunctionType = void (*)(const char* file_name, char* path);
inline constexpr size_t kFilePathBufferBytes = 1024;
void SetFilePathFunction(FilePathFunctionType fn);
FilePathFunctionType GetFilePathFunction();

// The folder in which a library file is looked for first: the folder of the
// path the file-path function answers (empty when it answers nothing), or
// this library's folder when no function is set.
std::string GetFileFolder(std::string_view file_name);

// The current folder of a shell folder number (CSIDL); empty when this
// platform does not know it.
std::string GetSpecialFolder(int32_t csidl);

// The maker's application-data folder: the registry value "AppData", else
// the user's data folder + "Tavrin/".
std::string GetAppDataFolder();
// GetAppDataFolder() + product + "/updates/" (the update folder the rest of
// the system uses too).
std::string GetUpdatesFolder(std::string_view product);

// The version note of a library file as major.minor.build.revision in one
// number (numeric order is version order), read without loading the file;
// 0xFFFFFFFF when the file has no readable version.
uint64_t GetFileVersion64(const std::string& path);
inline constexpr uint64_t kNoFileVersion = 0xFFFFFFFFull;

// The path under which to load a library file: the update copy
// (update folder + "bin/") or the installed copy (registry "Path"), the
// newer by version and, for equal versions, by modification time; else the
// copy next to this library; else empty (the bare name would be read from
// the working folder). An update folder that another user owns or others
// may write to is never used, nor an installation folder that is relative.
std::string GetModuleFullPath(std::string_view file_name, std::string_view product);
std::string GetProductModuleFullPath(std::string_view file_name);
// The path under which to load a library (code): the installed copy, else
// the copy next to this library, else the bare file name. The update folder
// lies in the user's application data, where the library's own downloads
// and other programs of the user write; code is never loaded from it.
std::string GetProductLibraryFullPath(std::string_view file_name);

// The private folder of debug output: the user's data folder +
// "Tavrin/Logs/".
std::string DebugRootFolder();
// Deletes the files "*.<extension>" (extension compared without regard to
// case) directly inside the folder, skipping sub-folders, links and names
// that begin with "."; only inside DebugRootFolder(). The current folder is
// never changed. The number of files deleted.
int DeleteFilesInFolder(const std::string& folder, std::string_view extension);

}  // namespace quorzel
