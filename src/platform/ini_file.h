// Initialisation files as the Windows profile functions read them: "[name]"
// starts a section, "key=value" lines follow. Section and key names compare
// without regard to ASCII letter case; blanks around names and values are
// dropped, and a value enclosed in one pair of double or single quotes loses
// them. Lines starting with ';' are comments. When a section or a key
// appears twice, the first one wins for reads by name; a section's lines are
// those of every part of it, in file order.
//
// The file is read once, when the object is made; a missing or unreadable
// file reads as empty (every typed read answers its default).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  // Reads the file (UTF-8 path; a leading UTF-8 byte-order mark is skipped).
  explicit IniFile(const std::string& path);
  // Parses text in memory.
  static IniFile FromText(std::string_view text);

  // True when the file could be read.
  bool loaded() const { return loaded_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The value as it stands; `fallback` when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // A decimal integer, or hexadecimal after "0x" or "$", with an optional
  // sign; `fallback` when missing or not a whole number in 32 bits.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  // An integer value: 0 is false, any other true; "true"/"false" (any case)
  // are accepted too; `fallback` otherwise.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  // A decimal number with '.' as separator; `fallback` otherwise.
  double ReadFloat(std::string_view section, std::string_view key, double fallback) const;

  // The section names, in file order, each once.
  std::vector<std::string> ReadSections() const;
  // The keys of a section, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The section's "key=value" lines (names and values trimmed as above), in
  // file order; comments and blank lines left out.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

 private:
  IniFile() = default;
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  void Parse(std::string_view text);
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  bool loaded_ = false;
  std::vector<Section> sections_;
};

}  // namespace platform
