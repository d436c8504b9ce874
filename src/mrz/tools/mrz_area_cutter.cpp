// mrz_area_cutter FOREST PAGE OUT_PREFIX
//
// Detects the MRZ areas of a page image (any format OpenCV decodes, read
// grey) as the detector's readings do: the page as it is, and enlarged for
// reading as a small image is (kSmallImageEnlargement times sharpened and
// plain, three and four times sharpened). The forest file is the detector's
// "MRZDetector.dat". Every area image found is written as
// OUT_PREFIX_f<factor>_<symbols>x<lines>_<n>.png, so that the line network's
// training reads exactly the areas the detector gives it
// (scripts/train_mrz_line_net.py). Exit status 0, 1 when the page or the
// forest cannot be read, 2 for a wrong command line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "mrz/Classifier.h"
#include "mrz/MRZDetectorExt.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mrz_area_cutter FOREST PAGE OUT_PREFIX\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  mrz_detector::Singleton core;
  if (!in || core.loadClassifier(bytes.str()) != 0) {
    std::fprintf(stderr, "cannot read the forest %s\n", argv[1]);
    return 1;
  }
  const cv::Mat page = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
  if (page.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  const double sharp = mrz_detector::kEnlargedSharpening;
  const int twice = mrz_detector::kSmallImageEnlargement;
  const struct {
    int factor;
    double sharpening;
  } readings[] = {{1, 0.0}, {twice, sharp}, {twice, 0.0}, {3, sharp}, {4, sharp}};
  int n = 0;
  for (const auto& r : readings) {
    const cv::Mat image = mrz_detector::enlargedForReading(page, r.factor, r.sharpening);
    mrz_detector::DetectorSettings settings;
    mrz_detector::configureDetector(settings, 2);
    settings.pitchEnlargement = r.factor;
    cv::Mat store;
    mrz_detector::DetectedAreas areas;
    mrz_detector::detectAreas(core, settings, image, 0.0f, false, store, areas);
    for (const auto& c : areas.candidates) {
      if (c.image.empty()) continue;
      const std::string name = std::string(argv[3]) + "_f" + std::to_string(r.factor) + "_" +
                               std::to_string(c.format.symbolsPerLine) + "x" + std::to_string(c.format.lineCount) +
                               "_" + std::to_string(n++) + ".png";
      if (!cv::imwrite(name, c.image)) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
