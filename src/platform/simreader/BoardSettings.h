// What the simulated control library and the simulated board share: the
// settings file ("simreader.json"), the page images frames are made from,
// the journal and the reader's memory file beside the settings.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform::simboard {

inline constexpr const char* kSettingsFile = "simreader.json";
inline constexpr const char* kJournalFile = "simreader-journal.txt";

// A page image: top-down, RGB or grey.
struct PageImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// A binary PPM or PGM of 8-bit samples, at most 20000 pixels a side.
bool ReadNetpbm(const std::string& path, PageImage& image);

// The settings, an empty object when the file is missing or does not parse.
nlohmann::json ReadSettings(const std::string& file);

// Appends one line to the journal file (serialised within the process).
void AppendJournal(const std::string& file, const std::string& line);

// The memory file name of a reader's serial number.
std::string MemoryFileName(uint32_t serial);

// A number of a settings object, `fallback` when absent.
int64_t SettingNumber(const nlohmann::json& object, const char* key, int64_t fallback);

// The page as an 8-bit frame of width x height (grey, scaled): the board's
// frame source for a reader with page images.
std::vector<uint8_t> GreyFrame(const PageImage& page, int width, int height);

}  // namespace platform::simboard
