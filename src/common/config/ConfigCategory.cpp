#include "common/config/ConfigCategory.h"

#include <sstream>
#include <stdexcept>

ConfigCategory::ConfigCategory(const ConfigCategory& other) : values(other.values) {
  for (const auto& [name, sub] : other.categories) categories.emplace(name, std::make_unique<ConfigCategory>(*sub));
}

ConfigCategory& ConfigCategory::operator=(const ConfigCategory& other) {
  if (this != &other) {
    ConfigCategory copy(other);
    values.clear();
    categories.clear();
    *this = std::move(copy);
  }
  return *this;
}

ConfigCategory ConfigCategory::GetCategory(const std::string& name) const {
  auto it = categories.find(name);
  if (it == categories.end() || !it->second)
    throw std::invalid_argument("ConfigCategory::GetCategory() no such category name");
  return *it->second;
}

bool ConfigCategory::HasValue(const std::string& name) const { return values.count(name) != 0; }

std::string ConfigCategory::GetStringValue(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) throw std::invalid_argument("ConfigCategory::GetStringValue() no such value name");
  return it->second;
}

int32_t ConfigCategory::GetIntValue(const std::string& name) const {
  std::istringstream in(GetStringValue(name));
  int value = 0;
  if (!(in >> value)) throw std::logic_error("ConfigCategory::GetIntValue() value is not int");
  return value;
}
