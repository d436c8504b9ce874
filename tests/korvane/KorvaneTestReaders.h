// Simulated readers for the reader library's tests: a settings file in a
// scratch folder with the memory images of tests/data/korvane.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "korvane/sim/SimulatedReaders.h"

namespace korvane_test {

// A reader of one of the memory images ("53", "30", "23", "36").
inline nlohmann::json Reader(const std::string& model, uint16_t pid, int port) {
  nlohmann::json r = {{"vid", 0x04B4},       {"pid", pid},          {"port", port},
                      {"memoryImage", "reader-" + model + ".bin"},
                      {"description", "Simulated reader " + model},
                      {"connection", 4},     {"jpeg", 1},           {"firmware", 0x0105},
                      {"eepromFree", 0xE000}, {"lightVersion", 0x2D10}, {"i2cWord", 0x1234},
                      {"display", {800, 480}}};
  r["chip"] = model == "53" ? 0x0265 : model == "30" ? 0x5640 : 0x1621;
  return r;
}

inline std::string PathOf(const nlohmann::json& reader) {
  return korvane::sim::DriverPath(reader["vid"].get<uint16_t>(), reader["pid"].get<uint16_t>(),
                                  reader["port"].get<int>());
}

// Writes the settings and copies the memory images into `folder`.
inline void WriteReaders(const std::string& folder, const nlohmann::json& readers) {
  std::filesystem::create_directories(folder);
  for (const char* model : {"53", "30", "23", "36"}) {
    const std::string name = std::string("reader-") + model + ".bin";
    std::filesystem::copy_file(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/" + name, folder + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  nlohmann::json settings = {{"readers", readers}};
  std::ofstream(folder + "/simreader.json.tmp") << settings.dump(1);
  std::filesystem::rename(folder + "/simreader.json.tmp", folder + "/simreader.json");
}

}  // namespace korvane_test
