#include "imseg/MaskLanguage.h"

#include <string_view>

namespace imseg {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool startsWith(const std::vector<char>& text, std::string_view part) {
  return text.size() >= part.size() && std::string_view(text.data(), part.size()) == part;
}

bool endsWith(const std::vector<char>& text, std::string_view part) {
  return text.size() >= part.size() &&
         std::string_view(text.data() + text.size() - part.size(), part.size()) == part;
}

}  // namespace

void addHardOption(std::string& mask, uint16_t fieldType, bool force) {
  if (force || fieldType == 17 || contains(mask, "MEASURE") || contains(mask, "TRASH") || contains(mask, "FOOT") ||
      contains(mask, "INCHES"))
    insertOption(mask, "HARD");
}

void insertOption(std::string& mask, const std::string& name) {
  const size_t close = mask.find("@}");
  if (mask.find("{_@") == std::string::npos || close == std::string::npos) {
    mask = "{_@" + name + "@}" + mask;
    return;
  }
  if (contains(mask, name)) return;
  mask.insert(close, "," + name);
}

std::string optionArgument(const MaskOptions& options, int32_t number) {
  auto it = options.find(number);
  return it == options.end() ? std::string() : it->second;
}

std::string optionCall(const MaskOptions& options, int32_t number) {
  auto it = options.find(number);
  if (it == options.end()) return std::string();
  std::string call = std::to_string(number);
  if (!it->second.empty()) call += "(" + it->second + ")";
  return call;
}

std::string outputMaskOption(const MaskOptions& options) { return optionArgument(options, kOptionOutputMask); }

void normaliseMaskText(std::vector<char>& mask) {
  if (mask.empty()) return;
  constexpr std::string_view kSpace = "{SPACE}";
  constexpr std::string_view kDouble = "{SPACE}{SPACE}";
  std::string text(mask.begin(), mask.end());
  for (size_t at = text.find(kDouble); at != std::string::npos; at = text.find(kDouble, at))
    text.erase(at, kSpace.size());
  std::vector<char> out(text.begin(), text.end());
  for (std::string_view part : {std::string_view("^"), kSpace}) {
    if (startsWith(out, part)) out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(part.size()));
    if (out.size() > part.size() && endsWith(out, part)) out.resize(out.size() - part.size());
  }
  out.push_back('\0');
  mask = std::move(out);
}

}  // namespace imseg
