// UTF-16 paths of the imaging interface, turned into file-system paths, and
// the file access the codecs share: read-only mapping and writing with the
// parent folders created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace imaging {

// Length of a zero-terminated UTF-16 text; 0 for null.
size_t WideLength(const char16_t* text);

// The file-system path of a UTF-16 path (UTF-8 on this platform); false for
// text that is not valid UTF-16.
bool ToFsPath(std::u16string_view path, std::filesystem::path* out);
// The UTF-8 form of a UTF-16 path; empty for invalid text.
std::string ToUtf8Path(std::u16string_view path);
// The UTF-16 form of UTF-8 text; empty for invalid text.
std::u16string FromUtf8(std::string_view text);

// A read-only view of a whole file; empty when the file cannot be opened or
// mapped, or is empty.
class MappedFile {
 public:
  explicit MappedFile(std::u16string_view path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  bool empty() const { return data_ == nullptr || size_ == 0; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// Creates the parent folder of a path and its missing ancestors (the current
// folder when the path has none). File-system failures raise
// std::filesystem::filesystem_error.
void CreateParentFolders(const std::filesystem::path& path);

// Writes the bytes to the path, creating missing parent folders; 1 when all
// bytes were written, else 0. Folder failures raise filesystem_error.
int32_t WriteFileCreatingDirectories(std::u16string_view path, const uint8_t* bytes, size_t length);

}  // namespace imaging
