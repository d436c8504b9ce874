#include "platform/mapped_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The kernel's mark after the name of a file removed since it was mapped.
constexpr char kRemoved[] = " (deleted)";

// The maps file writes a line break in a name as "\012".
std::string Unescaped(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' && length - i >= 4 && std::memcmp(text + i, "\\012", 4) == 0) {
      out += '\n';
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The name the link of the mapping gives (exact, whatever characters it
// holds); empty when the link cannot be read.
std::string LinkedName(uintmax_t start, uintmax_t end) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/map_files/%jx-%jx", start, end);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace

std::string MappedFilePath(const void* address) {
  if (address == nullptr) return {};
  const auto where = static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(address));
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return {};
  std::string path;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length = 0;
  // A line: start-end perms offset major:minor inode, then the name (none
  // for memory that is no file's).
  while ((length = ::getline(&line, &capacity, maps)) > 0) {
    uintmax_t start = 0, end = 0;
    int name = 0;
    if (std::sscanf(line, "%jx-%jx %*s %*jx %*x:%*x %*ju %n", &start, &end, &name) != 2 || name == 0) continue;
    if (where < start || where >= end) continue;
    const char* text = line + name;
    size_t size = static_cast<size_t>(length) - static_cast<size_t>(name);
    if (size > 0 && text[size - 1] == '\n') --size;
    if (size > 0 && text[0] == '/') {
      path = LinkedName(start, end);
      if (path.empty() || path[0] != '/') path = Unescaped(text, size);
    }
    break;
  }
  std::free(line);
  std::fclose(maps);
  // The folder of a removed file is still the one it was mapped from; a
  // file that really has the mark in its name keeps it.
  const size_t mark = sizeof kRemoved - 1;
  if (path.size() > mark && path.compare(path.size() - mark, mark, kRemoved) == 0) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) path.resize(path.size() - mark);
  }
  return path;
}

}  // namespace platform
