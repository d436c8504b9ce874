// Helpers of the encryption tests that check the library against outside
// programs: the openssl command and the Python oracle (python3-cryptography,
// python3-cbor2), run in a scratch folder, and hexadecimal texts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace oracle {

// Gives tests a scratch folder to exchange files with outside programs, a way to run those
// programs, and conversions between bytes and hexadecimal text. A test can write its inputs
// through Scratch, pass the paths from File to a command started with Run, and read the result
// files back as bytes. HavePythonOracle tells beforehand whether the Python side can run at all.
// The folder lives exactly as long as its Scratch object, so commands must finish before that
// object goes.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  // Comparing i + 1 makes the loop skip an odd last digit: "abc" gives the single byte AB. An
  // empty text gives no bytes, and a pair that doesn't start with a hexadecimal digit makes stoi
  // throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::vector<uint8_t> Random(size_t length, std::mt19937& random) {
  std::vector<uint8_t> out(length);
  // Only the low eight bits of each draw are used. The caller owns the generator, so the same seed
  // and order of calls give the same bytes.
  for (uint8_t& b : out) b = static_cast<uint8_t>(random() & 0xFF);
  return out;
}

// A scratch folder removed with the object.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-crypto-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so the path can be stored
    // only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(File(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& name, const std::string& text) const {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    // A file that can't be opened yields an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  std::array<char, 4096> chunk;
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  // pclose waits for the command to end. Its result is in the form of a wait status: 0 for
  // success, while an exit code of 1 reads as 256 on Linux.
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return output;
}

inline bool HavePythonOracle() {
  // The import fails if either module is absent, which gives a non-zero status. All output is
  // discarded, so a missing module leaves no noise in the test log.
  return std::system("/usr/bin/python3 -c 'import cryptography, cbor2' >/dev/null 2>&1") == 0;
}

// The folder macro has to be defined by the build as a string literal.
inline std::string OracleScript() { return std::string(TAVRIN_TEST_SOURCE_DIR) + "/crypto_oracle.py"; }

}  // namespace oracle
