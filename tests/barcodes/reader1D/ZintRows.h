// Test lines made from zint symbol rows (tests/data/reader1d/zint_rows.txt,
// written by make_zint_rows.py there): element widths in hundredths of a
// pixel at a chosen scale, with optional jitter, and the row drawn as an
// image for decoders that work on pixels (the outside agreement reader, and
// the scan-line analyser once its measured rows are checked here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace reader1D::testing {

struct ZintRow {
  std::string name;         // symbology name of the case ("code128", "upce"...)
  int zintSymbology = 0;    // zint's number
  int codeType = 0;         // our code type
  std::string expected;     // the text the decoder must give
  std::string modules;      // '1' bar module, '0' space module
};

std::vector<ZintRow> loadZintRows();

// Runs of equal modules: bars and spaces alternately, starting with a bar.
std::vector<int> moduleRuns(const std::string& modules);

// Element widths in hundredths of a pixel at pxPerModule, each moved by a
// uniform jitter of at most jitterModules x module (seeded, reproducible).
std::vector<uint64_t> rowWidths(const std::string& modules, double pxPerModule, double jitterModules,
                                unsigned seed);

// The row drawn black on white with a quiet zone, pxPerModule whole pixels per
// module, `height` rows; blurred with a Gaussian of sigma `blurSigma` when > 0.
cv::Mat renderRow(const std::string& modules, int pxPerModule, int height, double blurSigma,
                  int quietModules = 12);

// Widths measured along image row y: the row thresholded at mid-grey, runs
// from the first dark pixel to the last, in hundredths of a pixel. A plain
// measurement for comparing readers on one render, not a scan-line analyser.
std::vector<uint64_t> thresholdRuns(const cv::Mat& gray, int y);

// Requested code-type mask of our code type (EAN-13 is read under the EAN-8 bit).
int64_t codeTypeMask(int codeType);

}  // namespace reader1D::testing
