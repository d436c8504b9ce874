// A stand-in for the outside Kinegram verification library, for tests: it
// exports the library's two entry points, checks the records it is handed
// against the library's layout and answers from a settings file.
//
// The settings are "kinegramstub.json" in the stand-in's own folder:
//   {"return": 0, "status": 0, "percent": 100.0, "errors": ["E0042, ..."]}
// (every member optional: return 0, status 0, percent 0, no errors). Each
// check appends one line to "kinegramstub-journal.txt" beside it:
//   check model=<type> white=<bytes> ir=<bytes> uv=<bytes> -> <code>
// and writes the images it got as kinegramstub-white.bmp, -ir.bmp and
// -uv.bmp (an empty slot removes its file); each release appends
// "release". A record that is not laid out as the library expects answers
// 90 with the reason in the journal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/mapped_file.h"

namespace {

// The layout as the library defines it, written out here on its own.
struct Input {
  const uint8_t* whiteData;
  int32_t whiteSize;
  int32_t padding0;
  const uint8_t* irData;
  int32_t irSize;
  int32_t padding1;
  const uint8_t* uvData;
  int32_t uvSize;
  int32_t padding2;
  float reserved0;
  int32_t reserved1;
  uint8_t reserved2[8];
};
struct Output {
  char** errors;
  uint64_t errorCount;
  float percent;
  int32_t status;
  uint8_t reserved[16];
};
static_assert(sizeof(Input) == 64 && offsetof(Input, uvSize) == 40 && offsetof(Input, reserved2) == 56);
static_assert(sizeof(Output) == 40 && offsetof(Output, percent) == 16 && offsetof(Output, status) == 20);

constexpr int32_t kLayoutError = 90;

// The file of that name beside the stand-in's own file (the folder it was
// loaded from, whatever the working folder is now); empty when that folder
// is not known, which opens nothing.
std::string ownFile(const std::string& name) {
  const std::string self = platform::MappedFilePath(reinterpret_cast<const void*>(&ownFile));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + name;
}

void journal(const std::string& line) {
  std::ofstream(ownFile("kinegramstub-journal.txt"), std::ios::app) << line << "\n";
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Empty when the slot is a BMP file as the library reads it, else the reason.
std::string checkSlot(const char* name, const uint8_t* data, int32_t size) {
  if (data == nullptr) return size == 0 ? std::string() : std::string(name) + ": null data with a length";
  if (size < 54) return std::string(name) + ": shorter than a BMP header";
  if (data[0] != 'B' || data[1] != 'M') return std::string(name) + ": no BM signature";
  if (le32(data + 2) != static_cast<uint32_t>(size)) return std::string(name) + ": file size differs from the length";
  if (le32(data + 14) != 40) return std::string(name) + ": no 40-byte information header";
  return {};
}

void keepImage(const char* name, const uint8_t* data, int32_t size) {
  const std::string path = ownFile(std::string("kinegramstub-") + name + ".bmp");
  if (data == nullptr || size <= 0) {
    std::remove(path.c_str());
    return;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
}

bool zero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t OVDK_CheckKinegram(const char* modelType, Input* input,
                                                                           Output* output) {
  if (input == nullptr || output == nullptr) return kLayoutError;
  std::string reason;
  for (const std::string& r : {checkSlot("white", input->whiteData, input->whiteSize),
                               checkSlot("ir", input->irData, input->irSize),
                               checkSlot("uv", input->uvData, input->uvSize)})
    if (reason.empty()) reason = r;
  if (reason.empty() && (input->reserved0 != 0.0f || input->reserved1 != 0 || !zero(input->reserved2, 8)))
    reason = "reserved input fields are not zero";
  if (reason.empty() && !zero(output, sizeof(Output))) reason = "the output record is not zeroed";
  keepImage("white", input->whiteData, input->whiteSize);
  keepImage("ir", input->irData, input->irSize);
  keepImage("uv", input->uvData, input->uvSize);

  nlohmann::json settings = nlohmann::json::object();
  {
    std::ifstream in(ownFile("kinegramstub.json"));
    if (in) settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object()) settings = nlohmann::json::object();
  }
  int32_t code = settings.value("return", 0);
  if (!reason.empty()) code = kLayoutError;
  if (code == 0) {
    output->status = settings.value("status", 0);
    output->percent = settings.value("percent", 0.0f);
    const nlohmann::json errors = settings.value("errors", nlohmann::json::array());
    if (errors.is_array() && !errors.empty()) {
      output->errors = static_cast<char**>(std::calloc(errors.size(), sizeof(char*)));
      for (size_t i = 0; i < errors.size(); ++i) {
        const std::string text = errors[i].is_string() ? errors[i].get<std::string>() : std::string();
        output->errors[i] = strdup(text.c_str());
      }
      output->errorCount = errors.size();
    }
  }
  journal("check model=" + std::string(modelType ? modelType : "(null)") + " white=" +
          std::to_string(input->whiteSize) + " ir=" + std::to_string(input->irSize) + " uv=" +
          std::to_string(input->uvSize) + " -> " + std::to_string(code) + (reason.empty() ? "" : " " + reason));
  return code;
}

extern "C" __attribute__((visibility("default"))) void OVDK_ReleaseCheckerResultsData(Output* output) {
  journal("release");
  if (output == nullptr) return;
  for (uint64_t i = 0; i < output->errorCount && output->errors != nullptr; ++i) std::free(output->errors[i]);
  std::free(output->errors);
  output->errors = nullptr;
  output->errorCount = 0;
}
