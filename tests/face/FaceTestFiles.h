// The face archives of tests/data/nn/face answered as data files: a holder's
// archive file name maps to the archive chosen by the test.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "common/files/FilePathCallback.h"

namespace face_test {

inline std::string& chosenArchive() {
  static std::string name = "DNNFD.dat";
  return name;
}

inline std::string archivePath(const std::string& name) {
  return std::string(TAVRIN_TEST_DATA_DIR) + "/nn/face/" + name;
}

inline void answerChosen(const char* name, char* answer) {
  // Every archive name asked for is served by the chosen file; names the
  // tests make up ("absent.dat") by a path that does not exist; other data
  // files come from the project's data folder.
  const std::string asked(name);
  const bool archive = asked.size() > 4 && asked.compare(asked.size() - 4, 4, ".dat") == 0;
  const std::string path = !archive               ? std::string(TAVRIN_DATA_DIR) + "/" + asked
                           : asked == "absent.dat" ? archivePath("absent.dat")
                           : asked.rfind("DNNFD", 0) == 0 && asked != "DNNFD.dat" ? archivePath(asked)
                                                                                   : archivePath(chosenArchive());
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

inline std::string bytesOf(const std::string& name) {
  std::ifstream in(archivePath(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace face_test
