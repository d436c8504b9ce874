#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/files/FileUtils.h"

namespace {

bool IsLink(const SlashPath& path) {
  struct stat st {};
  std::string s = path.ToString();
  return ::lstat(s.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::vector<SlashPath> ListDirectory(const SlashPath& folder) {
  std::vector<SlashPath> entries;
  if (!folder.IsDirectory()) return entries;
  DIR* dir = ::opendir(folder.ToString().c_str());
  if (!dir) return entries;
  while (dirent* e = ::readdir(dir)) {
    SlashPath name(e->d_name);
    std::string text = name.ToString();
    if (text.empty() || text[0] == '.') continue;
    entries.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<SlashPath> ListSubdirectories(const SlashPath& folder) {
  std::vector<SlashPath> dirs;
  for (auto& entry : ListDirectory(folder))
    if (SlashPath::Join(folder, entry).IsDirectory()) dirs.push_back(std::move(entry));
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

std::vector<SlashPath> ListSubdirectoriesRecursive(const SlashPath& root) {
  std::vector<SlashPath> list{root};
  for (size_t i = 0; i < list.size(); ++i) {
    // A linked folder is listed but not entered: a link back up the tree
    // would make the walk endless.
    if (i > 0 && IsLink(list[i])) continue;
    std::vector<SlashPath> children = ListSubdirectories(list[i]);
    for (auto& child : children) child = SlashPath::Join(list[i], child);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(), children.end());
  }
  list.erase(list.begin());
  return list;
}

bool RemoveDirectoryRecursive(const SlashPath& folder) {
  std::string self = folder.ToString();
  struct stat st {};
  // A link is removed itself: deleting through it would reach outside the
  // tree.
  if (!self.empty() && ::lstat(self.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(self.c_str()) == 0;
  bool ok = true;
  for (const auto& entry : ListDirectory(folder)) {
    SlashPath full = SlashPath::Join(folder, entry);
    std::string p = full.ToString();
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ok = RemoveDirectoryRecursive(full) && ok;
    } else {
      ok = ::unlink(p.c_str()) == 0 && ok;
    }
  }
  return ::rmdir(self.c_str()) == 0 && ok;
}
