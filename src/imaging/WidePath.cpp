#include "imaging/WidePath.h"

#include "common/files/FileUtils.h"
#include "common/files/FilesystemUtils.h"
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
  // Only regular files are mapped: opening a pipe or a device could block or
  // never end.
  std::filesystem::path target;
  std::error_code error;
  if (!ToFsPath(path, &target) || !std::filesystem::is_regular_file(target, error)) return;
  size_t size = 0;
  const void* view = FilesystemUtils::MapFileReadOnly(std::u16string(path), size);
  if (view == nullptr || size == 0) return;
  data_ = static_cast<const uint8_t*>(view);
  size_ = size;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) FilesystemUtils::UnmapFile(data_, static_cast<size_t>(size_));
}

void CreateParentFolders(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = std::filesystem::current_path();
  if (!std::filesystem::exists(parent)) std::filesystem::create_directories(parent);
}

int32_t WriteFileCreatingDirectories(std::u16string_view path, const uint8_t* bytes, size_t length) {
  std::filesystem::path target;
  if (!ToFsPath(path, &target)) return 0;
  return ::WriteFileCreatingDirectories(target, bytes, length) ? 1 : 0;
}

}  // namespace imaging
