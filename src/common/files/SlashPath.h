// A path value: UTF-8 text with "/" separators inside the library, turned
// into the text handed to the operating system on demand.
#pragma once

#include <filesystem>
#include <string>

class SlashPath {
 public:
  SlashPath() = default;
  SlashPath(std::string text) : text_(std::move(text)) {}  // NOLINT: paths convert from text
  SlashPath(const char* text) : text_(text ? text : "") {}  // NOLINT
  // From UTF-16; throws the conversion error of WStrToUtf8 for invalid text.
  explicit SlashPath(const std::u16string& text);

  // The normalised text: backslashes become "/", runs of "/" fold into one,
  // leading blanks go, one trailing "/" is dropped (a lone "/" stays), and a
  // leading "//" (network path) is kept.
  std::string ToString() const;
  std::u16string ToWString() const;
  std::filesystem::path ToNativePath() const;
  // The last component; empty for "", "/" and "//".
  std::string FileName() const;
  // The path without its last component; the root has no parent.
  SlashPath ParentPath() const;

  // `first`, then its separator (unless its text is empty), then `second`;
  // `first` alone when `second` is empty.
  static SlashPath Join(const SlashPath& first, const SlashPath& second);
  SlashPath& Append(const SlashPath& other);

  bool IsDirectory() const;
  // Creates the folder and its missing ancestors; true only when the folder
  // itself was created now (an existing folder gives false).
  bool CreateDirectories() const;

  const std::string& text() const { return text_; }
  const std::string& separator() const { return separator_; }

  bool operator==(const SlashPath& other) const {
    return separator_ == other.separator_ && text_ == other.text_;
  }
  bool operator!=(const SlashPath& other) const { return !(*this == other); }
  // Listings sort by the byte-wise order of the normalised texts.
  bool operator<(const SlashPath& other) const { return ToString() < other.ToString(); }

 private:
  std::string Normalized() const;

  std::string separator_ = "/";
  std::string text_;
};
