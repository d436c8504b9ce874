// PDF417 symbols drawn from zint's module rows onto document-like pages with
// their ground truth: the symbol's corners and the start and stop patterns'
// corners on the page, and the module width in page pixels. Shared by the
// detection tests, the benchmark and the training-data tool.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

namespace pdf417reader::drawing {

// Module rows of one symbol: '1' dark, '0' light; every row has the same width.
struct ModuleRows {
  std::vector<std::string> rows;
  int width() const { return rows.empty() ? 0 : int(rows.front().size()); }
};

// Asks zint (path) for a PDF417 of `text` with the ECC level and data
// columns; empty rows when zint fails. With `binary` the bytes are encoded as
// they are, whether or not they are UTF-8.
ModuleRows zintPdf417(const std::string& zint, const std::string& text, int ecc, int columns, bool binary = false);

struct DrawOptions {
  double pxPerModule = 3.0;
  double rowHeightModules = 3.0;
  double angleDegrees = 0.0;  // turn of the symbol on the page
  double perspective = 0.0;   // relative shortening of one side (0 none)
  double blurSigma = 0.0;
  double noiseSigma = 0.0;
  int jpegQuality = 0;       // 0: no JPEG round trip
  double unevenLight = 0.0;  // amplitude of a smooth light gradient (0-1)
  cv::Size page{1000, 700};
  bool clutter = true;  // text-like marks around the symbol
  unsigned seed = 1;
};

struct DrawnSymbol {
  cv::Mat image;                        // 8-bit grey page
  std::array<cv::Point2f, 4> symbol{};  // symbol corners (top-left, top-right, bottom-right, bottom-left)
  std::array<cv::Point2f, 4> start{};   // start pattern corners
  std::array<cv::Point2f, 4> stop{};    // stop pattern corners (with the terminating bar)
  double modulePx = 0.0;                // module width on the page
  bool upsideDown = false;              // the symbol is turned by more than 90 degrees
  bool fits = false;                    // the symbol lies wholly on the page
};

DrawnSymbol drawSymbol(const ModuleRows& rows, const DrawOptions& options);

// A random text for a symbol of about `length` characters.
std::string randomText(std::mt19937& rng, int length);

}  // namespace pdf417reader::drawing
