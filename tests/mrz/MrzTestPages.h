// Test pages with an MRZ, rendered by the project's OCR-B renderer, and the
// shipped symbol classifier.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "mrz/Classifier.h"
#include "Scratch.h"

namespace mrz_test {

// An empty image marks a page that couldn't be rendered or read. Symbol i of a line belongs to box
// i of the same row, and a symbol without a box keeps an empty rectangle.
struct Page {
  cv::Mat image;
  std::vector<std::string> lines;
  std::vector<std::vector<cv::Rect>> boxes;  // per line, per symbol
};

inline cv::Mat readPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  // Takes the one whitespace byte between the header and the pixels; left in the stream, it would
  // shift the whole image by one byte.
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0) return cv::Mat();
  cv::Mat m(h, w, CV_8U);
  // One read is enough because a newly allocated cv::Mat has no gaps between its rows.
  in.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(w) * h);
  return m;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// Renders a page (cached per argument text) with scripts/render_mrz_page.py.
inline const Page& renderPage(const std::string& args) {
  // References into a std::map survive later insertions, so callers may hold a page while others
  // are rendered. A failed page is cached too and isn't tried again in this process.
  static std::map<std::string, Page> cache;
  auto it = cache.find(args);
  if (it != cache.end()) return it->second;
  // One name per process and page: test processes run side by side.
  const std::string base =
      testing::TempDir() + "mrzpage_" + std::to_string(::getpid()) + "_" + std::to_string(cache.size());
  const std::string script = std::string(TAVRIN_DATA_DIR) + "/../scripts/render_mrz_page.py";
  // The arguments stay unquoted so that the shell splits them into separate options, while the
  // paths are quoted to remain one word each.
  const std::string cmd = "/usr/bin/python3 " + quote(script) + " " + args + " -o " + quote(base + ".pgm") +
                          " --boxes " + quote(base + ".json");
  Page page;
  if (std::system(cmd.c_str()) == 0) {
    page.image = readPgm(base + ".pgm");
    std::ifstream js(base + ".json");
    // With exceptions switched off, broken JSON comes back as a discarded value, and the page then
    // simply has no lines or boxes.
    const nlohmann::json j = nlohmann::json::parse(js, nullptr, false);
    if (!j.is_discarded()) {
      for (const auto& l : j["lines"]) page.lines.push_back(l.get<std::string>());
      for (const auto& row : j["boxes"]) {
        std::vector<cv::Rect> r;
        // Boxes arrive as two corners and are stored as position and size: [10, 20, 40, 60]
        // becomes x 10, y 20, width 30, height 40.
        for (const auto& b : row)
          if (b.is_null())
            r.emplace_back();
          else
            r.emplace_back(b[0].get<int>(), b[1].get<int>(), b[2].get<int>() - b[0].get<int>(),
                           b[3].get<int>() - b[1].get<int>());
        page.boxes.push_back(std::move(r));
      }
    }
  }
  // The page now lives in memory, so both files go, also after a failed run.
  std::remove((base + ".pgm").c_str());
  std::remove((base + ".json").c_str());
  return cache.emplace(args, std::move(page)).first->second;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shipped forest, loaded once.
inline mrz_detector::Singleton& shippedClassifier() {
  static mrz_detector::Singleton s;
  // Tests the state and not a first-call flag, so a load that didn't reach Ready is tried again on
  // the next call.
  if (s.state != mrz_detector::Singleton::Ready) s.loadClassifier(readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat"));
  return s;
}

}  // namespace mrz_test
