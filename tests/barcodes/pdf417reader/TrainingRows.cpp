// Writes the training rows of the two PDF417 forests: symbols drawn from
// zint's module rows on document-like pages, passed through the detection's
// own component search and symbol patches, so the forests learn from exactly
// what they will score. Each row is float32: the label, then the features.
//
//   pdf417_training_rows ZINT OUT_PREFIX PAGES SEED
//
// writes OUT_PREFIX.cc.f32 (label + 5 component features; the label is the
// component's overlap with the ends of the true symbol) and OUT_PREFIX.sp.f32
// (label + 1200 patch values; 1 when the patch lies over the true start or
// stop pattern).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

using namespace pdf417reader;
using namespace pdf417reader::drawing;

namespace {

void writeRow(std::ofstream& out, float label, const cv::Mat& row) {
  out.write(reinterpret_cast<const char*>(&label), sizeof label);
  out.write(reinterpret_cast<const char*>(row.ptr<float>()), std::streamsize(row.total() * sizeof(float)));
}

cv::RotatedRect scaledQuad(const std::array<cv::Point2f, 4>& q, double s) {
  std::vector<cv::Point2f> pts;
  for (const auto& p : q) pts.push_back(p * float(s));
  return cv::minAreaRect(pts);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ZINT OUT_PREFIX PAGES SEED\n", argv[0]);
    return 2;
  }
  const std::string zint = argv[1], prefix = argv[2];
  const int pages = std::atoi(argv[3]);
  std::mt19937 rng(unsigned(std::atoi(argv[4])));
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  // An empty forest keeps every component, in the search's order.
  componentSorter() = std::make_unique<ConnectedComponentsSorter>();
  std::ofstream cc(prefix + ".cc.f32", std::ios::binary), sp(prefix + ".sp.f32", std::ios::binary);
  long ccRows = 0, spRows = 0, spPositive = 0;
  for (int i = 0; i < pages; ++i) {
    const int ecc = int(uni(rng) * 9);
    const int columns = 1 + int(uni(rng) * 30);
    const ModuleRows rows = zintPdf417(zint, randomText(rng, 10 + int(uni(rng) * 200)), ecc, columns);
    if (rows.width() == 0) continue;
    DrawOptions o;
    o.pxPerModule = 1.5 + uni(rng) * 4.5;
    o.angleDegrees = uni(rng) * 360.0;
    o.perspective = uni(rng) < 0.5 ? 0.0 : uni(rng) * 0.25;
    o.blurSigma = uni(rng) < 0.5 ? 0.0 : uni(rng) * 1.2;
    o.noiseSigma = uni(rng) < 0.5 ? 0.0 : uni(rng) * 8.0;
    o.jpegQuality = uni(rng) < 0.5 ? 0 : 40 + int(uni(rng) * 50);
    o.unevenLight = uni(rng) < 0.5 ? 0.0 : uni(rng) * 0.4;
    o.page = cv::Size(800 + int(uni(rng) * 1000), 600 + int(uni(rng) * 800));
    o.seed = unsigned(rng());
    const DrawnSymbol d = drawSymbol(rows, o);
    if (!d.fits) continue;

    cv::Mat componentPixels, detectorPixels, gx, gy;
    const float cs = scaleToWidth(d.image, 400, componentPixels);
    const SMat componentImage(componentPixels, cs);
    const float ds = scaleToWidth(d.image, 1000, detectorPixels);
    const SMat detectorImage(detectorPixels, ds);
    std::vector<ConnectedComponentSWT> components;
    searchComponents(ComponentSearchParams{}, componentImage, gx, gy, components, d.image);
    const cv::RotatedRect symbolC = scaledQuad(d.symbol, cs), symbolD = scaledQuad(d.symbol, ds);
    for (const auto& c : components) {
      cv::Mat row;
      c.features(row);
      writeRow(cc, float(c.endOverlap(symbolC)), row);
      ++ccRows;
      // The patch the model detector would score for this component.
      const double f = ds / c.imageScale;
      cv::RotatedRect rect = c.rect;
      rect.center *= float(f);
      rect.size.width = std::trunc(float(rect.size.width * f));
      rect.size.height = std::trunc(float(rect.size.height * f));
      SymbolPatch patch(detectorImage, rect);
      cv::Mat values;
      patch.features(values);
      if (values.total() != 1200) continue;
      const float label = float(patch.endOverlap(symbolD));
      writeRow(sp, label, values);
      ++spRows;
      spPositive += label > 0.5f ? 1 : 0;
    }
  }
  std::printf("component rows %ld, patch rows %ld (%ld over a guard pattern)\n", ccRows, spRows, spPositive);
  return 0;
}
