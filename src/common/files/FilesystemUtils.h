// Checks and queries on files and folders, the choice of the newest copy of
// a data file, and the library's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FilesystemUtils {
 public:
  // Creates the folder with all missing parents; true when it exists
  // afterwards (an existing name counts).
  static bool MkDir(const std::u16string& path);
  // True when the path names a folder whose contents can be listed. The
  // empty path gives false with errno ENOENT.
  static bool DirExists(const std::u16string& path);
  // True when the path (in its SlashPath form) exists and is not a folder.
  static bool FileExists(const std::u16string& path);
  // Removes a folder with its contents, or a file.
  static bool Remove(const std::string& path);
  // Seconds since 1970-01-01 UTC; 0 on failure.
  static int64_t GetFileLastWriteTime(const std::string& path);
  // The version of a library file from its version note (major.minor in the
  // upper 32 bits, build.revision in the lower); 0 when it has none.
  static uint64_t GetFileVersion(const std::u16string& path);
  // A read-only view of the whole file, or null (an empty file gives null
  // with size 0). Release it with UnmapFile.
  static const void* MapFileReadOnly(const std::u16string& path, size_t& size);
  static void UnmapFile(const void* view, size_t size);
  // 1 when `b` is to be preferred to `a`, -1 when `a` is, 0 when neither
  // exists: the higher file version wins, then the later write time; on a
  // tie `a` wins.
  static int CompareFileVersions(const std::string& a, const std::string& b);
  // An existing absolute name as it is; otherwise the best existing copy
  // among the installation, application-data and update folders (when
  // `search_installation`) and the library's own folder. Empty when none.
  // With `trusted_folders_only`, copies in folders the library loader would
  // refuse (not owned by this user or root, or group/world-writable) are
  // passed over.
  static std::string GetPath(const std::string& name, bool search_installation, bool trusted_folders_only = false);
  // The choice for a library file (code): as GetPath with the loader's
  // folder rule, among LibraryFolders only.
  static std::string GetLibraryPath(const std::string& name);
  // The folders GetPath examines, in its order (a folder may be empty or
  // relative when the setting that names it is; GetPath passes over those).
  static std::vector<std::string> SearchFolders(bool search_installation);
  // The folders GetLibraryPath examines: the installation folder and the
  // library's own folder. The application-data folder and its update folder
  // are left out: downloads and other programs of the user write there.
  static std::vector<std::string> LibraryFolders();
  // The host's answer for the name, else the name in the library's folder
  // (empty when that folder is not known).
  static std::string ResolveDataFilePath(const std::string& name);
  // `folder` joined with "updates/bin"; empty for an empty `folder`.
  static std::string AppendUpdatesFolder(const std::string& folder);
  // Makes the folder the library's temporary folder, creating it.
  static void EnsureDir(const std::string& path);
};

// The library's temporary folder: the one EnsureDir set, else the system's
// temporary folder joined with "Tavrin" (created on first use), or with
// "Tavrin-<user id>" when "Tavrin" is not a private folder of this user
// (another's, writable by the group or others, or a link). Empty, with one
// error line logged, when neither is: callers then write nothing there.
std::string GetTempFolderPath();
