/*
 * Loads what the simulated board is configured with (page images and JSON settings), scales pages
 * into grey frames and appends to the journal. The functions are independent of each other; the
 * journal's lock is the only state kept between calls. A file that cannot be read or parsed comes
 * back as false or as an empty object.
 */
#include "platform/simreader/BoardSettings.h"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace platform::simboard {

bool ReadNetpbm(const std::string& path, PageImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic >> width >> height >> maximum)) return false;
  if ((magic != "P6" && magic != "P5") || width <= 0 || height <= 0 || maximum != 255) return false;
  if (width > 20000 || height > 20000) return false;
  // Extraction stops right after the maximum, so the one whitespace byte before the samples is
  // still unread; left there, it would shift every sample by one.
  in.get();
  image.width = width;
  image.height = height;
  image.channels = magic == "P6" ? 3 : 1;
  image.pixels.resize(static_cast<size_t>(width) * height * image.channels);
  in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  // A short file fails here, after `image` has already been resized, so its contents mean nothing
  // after false.
  return static_cast<size_t>(in.gcount()) == image.pixels.size();
}

nlohmann::json ReadSettings(const std::string& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(in);
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
}

void AppendJournal(const std::string& file, const std::string& line) {
  // A plain static: the simulated control library that shares this code is
  // loaded and unloaded, and a mutex made with new would be left behind at
  // each unload.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

std::string MemoryFileName(uint32_t serial) {
  char name[64];
  std::snprintf(name, sizeof name, "simreader-memory-%08X.bin", serial);
  return name;
}

int64_t SettingNumber(const nlohmann::json& object, const char* key, int64_t fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<int64_t>() : fallback;
}

std::vector<uint8_t> GreyFrame(const PageImage& page, int width, int height) {
  std::vector<uint8_t> frame;
  if (width <= 0 || height <= 0 || page.pixels.empty()) return frame;
  frame.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Nearest sample, multiplied in 64 bits before the division: a 1024-wide page in a 256-wide
      // frame maps x = 255 to 1020, inside the page.
      const int sx = static_cast<int>(static_cast<int64_t>(x) * page.width / width);
      const int sy = static_cast<int>(static_cast<int64_t>(y) * page.height / height);
      const uint8_t* p = &page.pixels[(static_cast<size_t>(sy) * page.width + sx) * page.channels];
      frame[static_cast<size_t>(y) * width + x] =
          page.channels == 3 ? static_cast<uint8_t>((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100) : p[0];
    }
  return frame;
}

}  // namespace platform::simboard
