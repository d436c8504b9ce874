// A tree of named values and named sub-categories, read from a registry key
// and its sub-keys.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ConfigCategory {
 public:
  ConfigCategory() = default;
  ConfigCategory(const ConfigCategory& other);
  ConfigCategory& operator=(const ConfigCategory& other);
  ConfigCategory(ConfigCategory&&) noexcept = default;
  ConfigCategory& operator=(ConfigCategory&&) noexcept = default;

  // A copy of the sub-category; std::invalid_argument when there is none.
  ConfigCategory GetCategory(const std::string& name) const;
  bool HasValue(const std::string& name) const;
  // A copy of the value text; std::invalid_argument when there is none.
  std::string GetStringValue(const std::string& name) const;
  // The value read as a decimal int the way a standard stream reads one
  // (leading blanks, optional sign, up to the first non-digit);
  // std::logic_error when no int can be read or it does not fit.
  int32_t GetIntValue(const std::string& name) const;
  bool empty() const { return values.empty() && categories.empty(); }

  // Names and texts are UTF-8; other registry data is kept as raw bytes.
  std::map<std::string, std::string> values;
  std::map<std::string, std::unique_ptr<ConfigCategory>> categories;
};
