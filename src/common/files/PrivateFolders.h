// Output meant for the user's eyes only (session logs with the results,
// image dumps, debug files): it goes below one private root, into folders
// the library made or that already belong to the user alone, and into files
// the library created itself. Names from a request are relative names below
// the root; nothing is reached through a link, and no folder the library did
// not make has its mode changed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common::files {

// The private debug root: the user's local data folder + "Tavrin/Logs";
// empty when that folder is unknown.
std::filesystem::path privateDebugRoot();

// True when `folder` is a real folder (not a link) of this user that neither
// its group nor others may write to; otherwise false with the reason.
bool isPrivateFolder(const std::filesystem::path& folder, std::string& error);

// Makes the root when it is missing (0700, its missing parents too) and
// checks it with isPrivateFolder.
bool makePrivateRoot(const std::filesystem::path& root, std::string& error);

// The folder below `root` that a relative `name` names (lexically normal);
// empty when the root or the name is empty, or the name is absolute or holds
// a ".." part.
std::filesystem::path folderBelow(const std::filesystem::path& root, const std::string& name);

// Makes every missing folder from `root` (which must exist and be private)
// down to `folder` with mode 0700; a part that is a link, not a folder, or a
// folder that is not private stops it. Answers the folder's canonical path
// when it lies inside the canonical root; empty with the reason otherwise.
// The same for a host's custom request (common/threads/RequestScope.h): a
// name it gives stays below the root as the host's does.
std::filesystem::path makePrivateFolders(const std::filesystem::path& root, const std::filesystem::path& folder,
                                         std::string& error);

// The folder that a request's relative `name` names below `root`, made by
// makePrivateFolders; empty with the reason when the name is not a relative
// one below the root (folderBelow) or a part of the way is refused.
std::filesystem::path makeNamedPrivateFolder(const std::filesystem::path& root, const std::string& name,
                                             std::string& error);

// A fresh folder "<root>/<prefix>XXXXXX" made by mkdtemp (0700) in a private
// root, a folder of the library's own naming; its canonical path, or empty
// with the reason.
std::filesystem::path makeFreshPrivateFolder(const std::filesystem::path& root, const std::string& prefix,
                                             std::string& error);

enum class PrivateWrite {
  Replace,  // a new file created beside the name and renamed over it
  Append,   // added to the end of the file, which is made when missing
};

// Writes `bytes` into the file `name` (a plain file name) of `folder`, a
// folder that makePrivateFolders answered. Files are created owner-only
// (0600) with O_EXCL and O_NOFOLLOW; Append takes an existing file only when
// it is a regular file of this user with a single name, reached without a
// link. False with the reason when nothing or not everything was written.
bool writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      PrivateWrite how, std::string& error);

}  // namespace common::files
