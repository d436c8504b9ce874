// mrz_symbol_cutter IMAGE.pgm [enlarged|sharpened] < boxes > features
//
// Reads an 8-bit binary PGM page and, from standard input, one request per
// line: "x y width height expectedWidth expectedHeight binarise snap". Each
// request is cut with the engine's own symbol extraction and written as one
// line of the 771 classifier features (integers; an empty cut gives a line
// "-"), so that training sees exactly what the classifier sees.
//
// With "enlarged" or "sharpened" the page is first brought to the size at
// which the detector reads a small image (enlargedForReading): enlarged
// kSmallImageEnlargement times, and with "sharpened" sharpened by
// kEnlargedSharpening as well. The requests stay in the page's own pixels
// (they may be fractional); the tool scales them to the enlarged page.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mrz/MRZDetectorExt.h"
#include "mrz/SymbolImage.h"

namespace {

bool readPgm(const char* path, cv::Mat& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P5") return false;
  int w = 0, h = 0, maxv = 0;
  auto skip = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  skip();
  in >> w;
  skip();
  in >> h;
  skip();
  in >> maxv;
  in.get();
  if (!in || w <= 0 || h <= 0 || maxv != 255) return false;
  out.create(h, w, CV_8U);
  in.read(reinterpret_cast<char*>(out.data), static_cast<std::streamsize>(w) * h);
  return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
  int factor = 1;
  double sharpening = 0.0;
  if (argc == 3 && std::strcmp(argv[2], "enlarged") == 0) {
    factor = mrz_detector::kSmallImageEnlargement;
  } else if (argc == 3 && std::strcmp(argv[2], "sharpened") == 0) {
    factor = mrz_detector::kSmallImageEnlargement;
    sharpening = mrz_detector::kEnlargedSharpening;
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: mrz_symbol_cutter IMAGE.pgm [enlarged|sharpened] < requests\n");
    return 2;
  }
  cv::Mat page;
  if (!readPgm(argv[1], page)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  page = mrz_detector::enlargedForReading(page, factor, sharpening);
  auto scaled = [factor](double v) { return static_cast<int>(std::lround(v * factor)); };
  const mrz_detector::SymbolExtractionSettings settings;
  std::string line;
  std::ostringstream out;
  while (std::getline(std::cin, line)) {
    std::istringstream req(line);
    double x, y, w, h, ew, eh;
    int binarise, snap;
    if (!(req >> x >> y >> w >> h >> ew >> eh >> binarise >> snap)) continue;
    cv::Rect box(scaled(x), scaled(y), scaled(w), scaled(h));
    const cv::Size2f expected(static_cast<float>(ew * factor), static_cast<float>(eh * factor));
    cv::Mat symbol;
    mrz_detector::extractSymbolImage(settings, box, page, symbol, expected, binarise != 0, snap != 0);
    if (symbol.empty()) {
      out << "-\n";
      continue;
    }
    const std::vector<float> f = mrz_detector::symbolFeatures(symbol);
    for (size_t i = 0; i < f.size(); ++i) out << (i ? " " : "") << static_cast<int>(f[i]);
    out << '\n';
  }
  std::cout << out.str();
  return 0;
}
