// The sectioned settings text of the library's own configuration files:
// "[name]" lines open a section, "key=value" lines fill it. Section and key
// names are compared byte for byte, nothing around the '=' is dropped, and a
// repeated section or key is an error rather than a silent choice.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace authconfig {

using ConfigKeys = std::map<std::string, std::string>;
using ConfigSections = std::map<std::string, ConfigKeys>;

// Raised for a repeated section, a repeated key within a section and a key
// line before the first section; the text names the offending line part.
class ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConfigFile {
 public:
  // How each line is prepared before it is classified.
  enum class LineTrim {
    None,    // the line as split at line feeds (a carriage return stays)
    Blanks,  // leading and trailing space, tab, CR, VT and FF removed
  };

  // The sections of the file at `path`; an empty map when it cannot be read.
  // Throws ConfigFileError as parseText does.
  static ConfigSections load(const std::string& path, LineTrim trim = LineTrim::None);
  // The sections of a text held in memory.
  static ConfigSections parseText(std::string_view text, LineTrim trim = LineTrim::None);

  // The value of `key` in `section`, or an empty text when either is absent.
  static std::string value(const ConfigSections& sections, const std::string& section, const std::string& key);

 private:
  explicit ConfigFile(LineTrim trim) : trim_(trim) {}
  void parseLine(std::string_view line);
  void addSection(std::string_view name);
  void addKeyValue(std::string_view line);

  LineTrim trim_;
  ConfigSections sections_;
  ConfigKeys* current_ = nullptr;
};

}  // namespace authconfig
