// recpass-pack MANIFEST OUT [--perturbed N]: writes the recognition
// database "RecPass.dat" of the manifest's document types (and N derived
// types for benchmarks).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/json.h>

#include "doctype/recognition/RecPassPack.h"

// Parses the manifest as JSON, has recpass::packManifest turn it into one byte block in memory,
// then writes that block out. OUT is opened only after packing succeeds, so a bad manifest leaves
// an existing file untouched. Exit status is 2 for usage, 1 for failure.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: recpass-pack MANIFEST OUT [--perturbed N]\n");
    return 2;
  }
  size_t perturbed = 0;
  // Stopping at i + 1 < argc keeps argv[i + 1] a real argument: with argc 4, a trailing
  // --perturbed is ignored and the count stays 0.
  for (int i = 3; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--perturbed") == 0) perturbed = std::strtoul(argv[i + 1], nullptr, 10);
  std::ifstream in(argv[1], std::ios::binary);
  Json::Value manifest;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!in || !Json::parseFromStream(builder, in, &manifest, &errors)) {
    std::fprintf(stderr, "recpass-pack: %s cannot be read as JSON %s\n", argv[1], errors.c_str());
    return 1;
  }
  std::string error;
  const auto bytes = recpass::packManifest(
      manifest, std::filesystem::path(argv[1]).parent_path().string(), perturbed, error);
  // An empty result is the failure signal; error supplies the message.
  if (bytes.empty()) {
    std::fprintf(stderr, "recpass-pack: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also lands here, since write does nothing on a failed stream.
  if (!out) {
    std::fprintf(stderr, "recpass-pack: %s cannot be written\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[2], bytes.size());
  return 0;
}
