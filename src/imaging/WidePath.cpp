#include "imaging/WidePath.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/text/UtfConvert.h"

namespace imaging {

size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  return std::char_traits<char16_t>::length(text);
}

std::string ToUtf8Path(std::u16string_view path) {
  try {
    return WStrToUtf8(std::u16string(path));
  } catch (const std::exception&) {
    return {};
  }
}

std::u16string FromUtf8(std::string_view text) {
  try {
    return UncheckedUtf8ToWStr(std::string(text));
  } catch (const std::exception&) {
    return {};
  }
}

bool ToFsPath(std::u16string_view path, std::filesystem::path* out) {
  std::string narrow = ToUtf8Path(path);
  if (narrow.empty()) return false;
  *out = std::filesystem::path(narrow);
  return true;
}

MappedFile::MappedFile(std::u16string_view path) {
  std::string narrow = ToUtf8Path(path);
  if (narrow.empty()) return;
  int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view != MAP_FAILED) {
      data_ = static_cast<const uint8_t*>(view);
      size_ = static_cast<uint64_t>(st.st_size);
    }
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}

void CreateParentFolders(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = std::filesystem::current_path();
  if (!std::filesystem::exists(parent)) std::filesystem::create_directories(parent);
}

int32_t WriteFileCreatingDirectories(std::u16string_view path, const uint8_t* bytes, size_t length) {
  std::filesystem::path target;
  if (!ToFsPath(path, &target)) return 0;
  std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::filesystem::file_status status = std::filesystem::status(parent);
    if (std::filesystem::exists(status)) {
      if (!std::filesystem::is_directory(status)) return 0;
    } else {
      std::filesystem::create_directories(parent);
    }
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  out.close();
  return out ? 1 : 0;
}

}  // namespace imaging
