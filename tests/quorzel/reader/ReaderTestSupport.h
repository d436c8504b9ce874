// Format tables for the reader tests: the shipped table with its format
// list replaced by renamed copies of shipped formats.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/MrzTestSupport.h"

namespace qztest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped table with the format list replaced by copies of one shipped
// format under other names.
inline std::string RenamedCopies(const std::string& source, const std::vector<std::string>& names) {
  const std::string ini = ReadFile(ShippedIni());
  std::string copies, list = "[LIST_MRZ_NAMES]\n";
  const std::regex section("\\[" + source + "( [^\\]]*)?\\]");
  for (size_t n = 0; n < names.size(); ++n) {
    list += names[n] + "=" + std::to_string(n + 1) + "\n";
    std::istringstream in(ini);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') inside = std::regex_match(line, section);
      if (!inside) continue;
      if (line[0] == '[') line = "[" + names[n] + line.substr(1 + source.size());
      copies += line + "\n";
    }
  }
  const size_t at = ini.find("[LIST_MRZ_NAMES]");
  const size_t end = ini.find("\n[", at + 1);
  return ini.substr(0, at) + list + ini.substr(end + 1) + "\n" + copies;
}

}  // namespace qztest
