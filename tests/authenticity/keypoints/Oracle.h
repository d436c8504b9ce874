// Runs the test folder's Python oracle (numpy, scikit-image) and returns its
// standard output; empty when it cannot run.
#pragma once

#include <cstdio>
#include <string>

#include <TestPaths.h>

namespace oracle {

inline std::string Run(const std::string& arguments) {
  const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                              "/tests/authenticity/keypoints/oracle.py " + arguments + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

}  // namespace oracle
