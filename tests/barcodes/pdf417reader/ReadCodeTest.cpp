// Reading drawn symbols of known size in each reading mode, the cell reader's
// own rules and the grid layout's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Pdf417Drawing.h"
#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/pdf417reader/CellReader.h"
#include "barcodes/pdf417reader/CodeLayout.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/ReadCode.h"
#include "barcodes/pdf417reader/Reading.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "common/LogCapture.h"

namespace pdf417reader {
namespace {

struct DrawnCode {
  cv::Mat image;  // the symbol alone, upright
  int gridRows = 0;
  int gridColumns = 0;
  int level = 0;
  double modulePx = 0;
  double rowPx = 0;
};

DrawnCode drawCode(const std::string& text, int ecc, int columns, double px, double rowModules) {
  DrawnCode out;
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, ecc, columns);
  if (rows.rows.empty()) return out;
  drawing::DrawOptions o;
  o.pxPerModule = px;
  o.rowHeightModules = rowModules;
  o.clutter = false;
  o.page = cv::Size(int(rows.width() * px) + 60, int(rows.rows.size() * rowModules * px) + 60);
  const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
  std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
  cv::Rect box = cv::boundingRect(corners);
  box &= cv::Rect(0, 0, d.image.cols, d.image.rows);
  out.image = d.image(box).clone();
  out.gridRows = int(rows.rows.size());
  out.gridColumns = (rows.width() - 35) / 17;
  out.level = ecc;
  out.modulePx = d.modulePx;
  out.rowPx = rowModules * d.modulePx;
  return out;
}

CodeGrid gridFor(const DrawnCode& c) {
  CodeGrid g;
  g.moduleWidth = float(c.modulePx);
  g.rowHeight = float(c.rowPx);
  g.guardLayout = 2;
  g.columns = uint64_t(c.gridColumns);
  g.rows = uint64_t(c.gridRows);
  g.errorCorrectionLevel = c.level;
  return g;
}

// First candidates of the grid, -1 for an empty cell, and their decode.
std::pair<int, std::string> decodeGrid(const CodeGrid& g, int level) {
  std::vector<EdgeCode> codes;
  for (const auto& cell : g.cells) codes.push_back(cell.candidates.empty() ? -1 : cell.candidates.front());
  PDF417Decoder& d = PDF417Decoder::instance();
  d.gridRows = g.rows;
  d.gridColumns = g.columns;
  d.errorLevel = level;
  d.allocateSegments();
  const int rc = d.decodeCodewords(codes, d.result);
  const std::string bytes = PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();
  return {rc, bytes};
}

TEST(Pdf417ReadCode, DrawnSymbolOfKnownSizeIsReadInEachMode) {
  const std::string text = "DAQD1234562 DCSSAMPLE DACJOHN DBB01011990 DAG1234 MAIN STREET";
  struct Case {
    double px;
    double rowModules;
  } sizes[] = {{3.0, 3.0}, {4.0, 4.0}, {2.0, 4.0}};
  for (const auto& size : sizes) {
    const DrawnCode c = drawCode(text, 3, 5, size.px, size.rowModules);
    ASSERT_FALSE(c.image.empty());
    for (int mode : {eRM_FastReading, eRM_FullReading, eRM_BadPrintReading}) {
      SCOPED_TRACE("px " + std::to_string(size.px) + " mode " + std::to_string(mode));
      CodeGrid g = gridFor(c);
      ASSERT_EQ(readCode(g, c.image, mode), 0);
      const auto [rc, bytes] = decodeGrid(g, c.level);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(bytes, text);
    }
    // The second fast pass builds on the cells of the fast pass.
    CodeGrid g = gridFor(c);
    ASSERT_EQ(readCode(g, c.image, eRM_FastReading), 0);
    ASSERT_EQ(readCode(g, c.image, eRM_SecondFastReading), 0);
    EXPECT_EQ(decodeGrid(g, c.level).second, text);
  }
}

TEST(Pdf417ReadCode, RowsUpsideDownAreReportedThenReadAfterTheFlip) {
  const std::string text = "UPSIDE DOWN ROWS 0123456789 ABCDEFGHIJ";
  const DrawnCode c = drawCode(text, 2, 4, 3.0, 3.0);
  ASSERT_FALSE(c.image.empty());
  cv::Mat flipped;
  cv::flip(c.image, flipped, 0);
  // The left indicator column read alone (any cluster) reports reversed
  // rows; read again upside down it gives the size, answered as 180.
  CodeReaderContext measure;
  measure.moduleWidth = float(c.modulePx);
  measure.rowHeight = float(c.rowPx);
  measure.grid.moduleWidth = measure.moduleWidth;
  measure.grid.rowHeight = measure.rowHeight;
  measure.grid.guardLayout = 4;
  int columns = 0, rows = 0, level = 0;
  EXPECT_EQ(readRowIndicators(measure, 0, flipped, 4, columns, rows, level), 180);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rows, c.gridRows);

  // The reader finds the reversed rows while measuring the code and flips
  // the image before reading the codewords.
  CodeReaderContext context;
  TDocBarCodeField field{};
  field.bcType_DETECT = 2;
  field.bcPDF417INFO.Angle = 4.f;
  field.bcPDF417INFO.minX = float(c.modulePx);
  cv::Mat image = flipped.clone();
  EXPECT_EQ(ReadPDF417(context, image, field), 0);
  EXPECT_EQ(PDF417Decoder::segmentBytes(field), text);
  freeDocBarCodeField(field);
}

TEST(Pdf417ReadCode, FullReadMissingMostCellsEndsTheReadUnlessBadlyPrinted) {
  // A grid laid over an image without the symbol: the full read finds no
  // cell, so the smoothing pass is skipped; a field marked as badly printed
  // still gets smoothing and its bad-print reading.
  setReadingSettings(false, 0);
  const DrawnCode c = drawCode("DAQD1234562 DCSSAMPLE DACJOHN", 3, 5, 3.0, 3.0);
  ASSERT_FALSE(c.image.empty());
  // Faint noise on a plain card: no edge strong enough for a codeword.
  cv::Mat noise(c.image.size(), CV_8U);
  cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 198, 203);
  for (const bool badPrint : {false, true}) {
    tavrin_test::LogCapture log;
    CodeReaderContext context;
    context.badPrint = badPrint;
    context.grid = gridFor(c);
    cv::Mat image = noise.clone();
    EXPECT_NE(readCodewords(context, image), 0) << badPrint;
    // The last pass's cell counts, which the reader's last pass on small
    // modules looks at: the full read leaves every data cell unread (the
    // bad-print reading, last when marked, finds codes in the noise).
    const int32_t dataCells = int32_t(context.grid.rows * (context.grid.columns - 2));
    EXPECT_EQ(context.dataCells, dataCells) << badPrint;
    if (!badPrint) {
      EXPECT_EQ(context.unreadCells, dataCells);
    }
    const auto lines = log.take();
    auto passes = [&](const std::string& mode) {
      return std::count_if(lines.begin(), lines.end(), [&](const testlog::Captured& l) {
        return l.message.find("START Reading: readingMode - " + mode) != std::string::npos;
      });
    };
    EXPECT_EQ(passes("eRM_FullReading"), badPrint ? 2 : 1) << badPrint;
    EXPECT_EQ(passes("eRM_BadPrintReading"), badPrint ? 1 : 0) << badPrint;
  }
  // The drawn symbol itself is read by the same loop.
  CodeReaderContext context;
  context.grid = gridFor(c);
  cv::Mat image = c.image.clone();
  EXPECT_EQ(readCodewords(context, image), 0);
  EXPECT_EQ(context.dataCells, int32_t(context.grid.rows * (context.grid.columns - 2)));
  EXPECT_EQ(context.unreadCells, 0);
  PDF417Decoder::instance().freeSegments();
}

TEST(Pdf417ReadCode, InvalidGridAndSmallCells) {
  const cv::Mat image(60, 300, CV_8U, cv::Scalar(255));
  CodeGrid g;
  g.rows = 3;
  g.columns = 3;
  g.rowHeight = 9;
  g.moduleWidth = 0;
  EXPECT_EQ(readCode(g, image, eRM_FullReading), -6001);
  EXPECT_TRUE(g.cells.empty());
  g.moduleWidth = 3;
  g.rows = 0;
  EXPECT_EQ(readCode(g, image, eRM_FullReading), -6001);

  // A cell 16 pixels wide receives exactly the erasure code 0.
  g.rows = 3;
  g.cellRects.assign(9, cv::Rect(0, 0, 16, 9));
  ASSERT_EQ(readCode(g, image, eRM_FullReading), 0);
  for (const auto& cell : g.cells) EXPECT_EQ(cell.candidates, std::vector<EdgeCode>{0});
}

TEST(Pdf417ReadCode, FailureLimitStopsTheLoop) {
  // Five blank cells fail; the later cells are too small and would receive
  // the erasure code 0 if they were reached.
  const cv::Mat image(90, 400, CV_8U, cv::Scalar(255));
  for (int limit : {4, 0}) {
    CodeGrid g;
    g.rows = 3;
    g.columns = 4;
    g.rowHeight = 30;
    g.moduleWidth = 4;
    g.maxFailedCells = limit;
    g.cellRects.assign(12, cv::Rect());
    for (size_t i = 0; i < 12; ++i) g.cellRects[i] = cv::Rect(10, int(i / 4) * 30, i < 5 ? 80 : 16, 30);
    ASSERT_EQ(readCode(g, image, eRM_FullReading), 0);
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(g.cells[i].candidates.empty());
    for (size_t i = 5; i < 12; ++i) {
      EXPECT_EQ(g.cells[i].candidates.empty(), limit != 0) << "limit " << limit << " cell " << i;
    }
  }
}

TEST(Pdf417ReadCode, ClusterReassignment) {
  const PDF_Bits& bits = PDF_Bits::instance();
  CodeGrid g;
  g.rows = 2;
  g.columns = 2;
  g.cells.resize(4);
  const EdgeCode c0 = bits.edgeCodes[0][10], c3 = bits.edgeCodes[1][20], c6 = bits.edgeCodes[2][30];
  g.cells[0].candidates = {c0, c3, c6};  // row 0, column 0
  reassignClusters(g);
  EXPECT_EQ(g.cells[0].candidates, std::vector<EdgeCode>{c0});
  EXPECT_EQ(g.cells[2].candidates, std::vector<EdgeCode>{c3});  // moved down into row 1
}

TEST(Pdf417Cells, CellRulesOnDrawnCodewords) {
  const PDF_Bits& bits = PDF_Bits::instance();
  // One codeword of cluster 3 at 3 px per module, its first bar where a
  // cell rectangle puts it (0.75 module in) and light after it.
  auto drawPattern = [](uint32_t pattern, int px) {
    cv::Mat cell(12, 2 + (17 + 4) * px, CV_8U, cv::Scalar(255));
    for (int k = 0; k < 17; ++k) {
      if ((pattern >> (16 - k)) & 1) cell.colRange(2 + k * px, 2 + (k + 1) * px).setTo(0);
    }
    return cell;
  };
  CodeGrid g;
  g.moduleWidth = 3;
  g.rowHeight = 12;
  g.columns = 3;
  g.rows = 3;
  g.cells.resize(9);
  const cv::Mat cell = drawPattern(bits.patterns[1][417], 3);
  CellReader fast;
  ASSERT_EQ(readCell(g, 1, 1, cell, fast, 1, eRM_FastReading), 0);
  ASSERT_EQ(fast.candidates.size(), 1u);
  EXPECT_EQ(codewordOfEdgeCode(fast.candidates[0], 1), 417);

  CellReader wrongCluster;
  ASSERT_EQ(readCell(g, 1, 0, cell, wrongCluster, 0, eRM_FullReading), 0);
  EXPECT_TRUE(wrongCluster.candidates.empty());

  CellReader tooSmall;
  EXPECT_EQ(readCell(g, 1, 1, cell.colRange(0, 19), tooSmall, 1, eRM_FullReading), kCellTooSmall);
  EXPECT_TRUE(tooSmall.candidates.empty());

  CellReader grey;
  EXPECT_EQ(readCell(g, 1, 1, cv::Mat(12, 80, CV_8U, cv::Scalar(128)), grey, 1, eRM_FullReading), 0);
  EXPECT_TRUE(grey.candidates.empty());
}

TEST(Pdf417Cells, SmoothedScanLineIsTheBlurredMiddleRowsAveraged) {
  // The scan line of the full and second fast readings: the cell blurred
  // down its columns (Gaussian 1 x 5, mirrored borders), its middle 40 % of
  // rows averaged per column. Checked on random cells of every height the
  // rule applies to, including odd sizes where the rounding matters.
  cv::RNG rng(17);
  for (int h = 7; h <= 40; ++h) {
    // Cells, and a line wider than a cell's (past the sums on the stack).
    for (int w : {20, 33, 57, 601}) {
      cv::Mat cell(h, w, CV_8U);
      rng.fill(cell, cv::RNG::UNIFORM, 0, 256);
      cv::Mat smooth;
      cv::GaussianBlur(cell, smooth, cv::Size(1, 5), 0, 0, cv::BORDER_REFLECT_101);
      const int top = int(h / 2.0 - 0.2 * h + 0.5);
      const int height = std::min(std::max(1, int(0.4 * h + 0.5)), h - top);
      cv::Mat means;
      cv::reduce(smooth.rowRange(top, top + height), means, 0, cv::REDUCE_AVG, CV_64F);
      for (int mode : {int(eRM_FullReading), int(eRM_SecondFastReading)}) {
        const cv::Mat line = makeScanLine(cell, mode);
        ASSERT_EQ(line.cols, w) << h;
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(int(line.at<uint8_t>(0, x)), cvRound(means.at<double>(0, x))) << h << " x " << w << " at " << x;
      }
      // Every mode's line made in place in a part of a wider row (as a
      // cell's line is made in the grid's store), the rest of the row kept.
      for (int mode : {int(eRM_FullReading), int(eRM_SecondFastReading), int(eRM_FastReading),
                       int(eRM_BadPrintReading)}) {
        cv::Mat store(1, w + 13, CV_8U, cv::Scalar(7));
        cv::Mat view = store.colRange(0, w);
        ASSERT_TRUE(makeScanLine(cell, mode, view)) << h << " " << mode;
        ASSERT_EQ(view.data, store.data) << h << " " << mode;
        EXPECT_EQ(cv::norm(view, makeScanLine(cell, mode), cv::NORM_INF), 0.0) << h << " x " << w << " " << mode;
        EXPECT_EQ(cv::countNonZero(store.colRange(w, w + 13) != 7), 0) << h << " " << mode;
      }
    }
  }
  // The fast reading takes the middle row as it is.
  cv::Mat cell(9, 24, CV_8U);
  rng.fill(cell, cv::RNG::UNIFORM, 0, 256);
  EXPECT_EQ(cv::norm(makeScanLine(cell, eRM_FastReading), cell.row(4), cv::NORM_INF), 0.0);
}

TEST(Pdf417Cells, LineNormalisationUsesTheDeviationAroundEachPoint) {
  // The rule point by point: the first 10 points scaled by the line's own
  // deviation, the points up to n - 12 by the deviation of the 20 samples
  // around them (a window without spread ends the scaling there), the rest
  // by the last window's. The gain is sqrt(16000 / deviation), or with
  // keepEdges sqrt(16000) / deviation.
  auto plain = [](cv::Mat& line, bool keepEdges) {
    const int n = line.cols;
    uint8_t* p = line.ptr<uint8_t>(0);
    double mu = 0;
    for (int i = 0; i < n; ++i) mu += p[i];
    mu /= n;
    auto sigmaOf = [&](int from, int to) {
      double s = 0;
      for (int i = from; i < to; ++i) s += (p[i] - mu) * (p[i] - mu);
      return int(std::sqrt(double(int(s / (to - from)))));
    };
    const int global = sigmaOf(0, n);
    if (global < 1) return;
    std::vector<uint8_t> out(p, p + n);
    auto write = [&](int i, int sigma) {
      const int g = keepEdges ? int(std::sqrt(16000.0) / sigma * 1024) : int(std::sqrt(16000.0 / sigma) * 1024);
      out[size_t(i)] = uint8_t(std::clamp(int((p[i] - mu) * g / 1024 + 128), 0, 255));
    };
    int last = global;
    for (int i = 0; i < n; ++i) {
      if (i >= 10 && i <= n - 12) {
        last = sigmaOf(i - 10, i + 10);
        if (last < 1) break;
      }
      write(i, i < 10 ? global : last);
    }
    std::copy(out.begin(), out.end(), p);
  };
  cv::RNG rng(11);
  for (int round = 0; round < 1200; ++round) {
    // Cell lines, and now and then a line longer than a cell's (past the
    // samples normalised on the stack).
    const int n = round % 7 == 0 ? 400 + rng.uniform(0, 800) : 21 + rng.uniform(0, 200);
    cv::Mat line(1, n, CV_8U);
    if (round < 400) {
      rng.fill(line, cv::RNG::UNIFORM, 0, 256);
    } else {
      // Every deviation from 1 to the largest: bars and spaces of a cell at
      // a contrast of its own, with noise, their contrast changing along
      // the line now and then (windows of one deviation side by side, and
      // deviations that change from window to window).
      const int contrast = 2 + (round - 400) % 254, level = rng.uniform(0, 256 - contrast);
      for (int x = 0, bar = 0; x < n; ++bar) {
        const int width = rng.uniform(1, 9);
        const int c = round % 4 == 0 ? std::max(1, contrast * (n - x) / n) : contrast;
        for (int k = 0; k < width && x < n; ++k, ++x) {
          const int v = level + (bar % 2 ? c : 0) + rng.uniform(-2, 3);
          line.at<uint8_t>(0, x) = uint8_t(std::clamp(v, 0, 255));
        }
      }
    }
    // Flat stretches (a window without spread) and a flat line.
    if (round % 3 == 0) line.colRange(n / 3, std::min(n, n / 3 + 25)).setTo(rng.uniform(0, 256));
    if (round % 50 == 0) line.setTo(90);
    for (const bool keepEdges : {false, true}) {
      cv::Mat expected = line.clone(), normalised = line.clone();
      plain(expected, keepEdges);
      normaliseLine(normalised, keepEdges);
      ASSERT_EQ(cv::norm(normalised, expected, cv::NORM_INF), 0.0) << round << " " << keepEdges;
    }
  }
  // Lines of 20 samples or fewer stay as they are.
  cv::Mat shortLine(1, 20, CV_8U);
  rng.fill(shortLine, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat before = shortLine.clone();
  normaliseLine(shortLine);
  EXPECT_EQ(cv::norm(shortLine, before, cv::NORM_INF), 0.0);
  normaliseLine(shortLine, true);
  EXPECT_EQ(cv::norm(shortLine, before, cv::NORM_INF), 0.0);
}

TEST(Pdf417Cells, LinesKeepingEdgesKeepTheirGreyRamps) {
  // Bars and spaces of 9 pixels between the levels 30 and 220, each edge a
  // ramp of a few grey samples (the edge of an enlarged two-level image).
  // The usual gain drives the ramps to black and white, so the analyser puts
  // the edges on whole pixels; keeping edges, the ramps stay grey and the
  // edges stay where the raw line has them.
  struct Case {
    const char* name;
    double offset;  // sub-pixel place of every edge
    double ramp;    // ramp length in pixels
  } cases[] = {{"edges at .25, ramps of 3", 0.25, 3.0}, {"edges at .6, ramps of 2", 0.6, 2.0},
               {"edges at .4, ramps of 4", 0.4, 4.0}};
  for (const auto& c : cases) {
    cv::Mat line(1, 120, CV_8U);
    for (int x = 0; x < line.cols; ++x) {
      // The share of light over a window of the ramp's length around the
      // sample: light from 9k + offset to 9(k + 1) + offset for even k.
      double light = 0;
      for (int k = 0; k < 200; ++k) {
        const double at = x + 0.5 + c.ramp * ((k + 0.5) / 200.0 - 0.5);
        light += int(std::floor((at - c.offset) / 9.0)) % 2 == 0 ? 1 : 0;
      }
      line.at<uint8_t>(0, x) = cv::saturate_cast<uint8_t>(30.0 + 190.0 * light / 200.0);
    }
    // Ramp samples (between the two levels) left grey by a normalisation.
    auto grey = [&line](const cv::Mat& l) {
      int n = 0;
      for (int x = 20; x < 100; ++x) {
        const int raw = line.at<uint8_t>(0, x), v = l.at<uint8_t>(0, x);
        n += raw > 30 && raw < 220 && v > 0 && v < 255;
      }
      return n;
    };
    auto edges = [](const cv::Mat& l) {
      barcodes::ScanLineAnalyzer a;
      EXPECT_EQ(a.extractEdges(l, 3.f, 0), 0);
      return a.edgePositions;
    };
    cv::Mat usual = line.clone(), kept = line.clone();
    normaliseLine(usual);
    normaliseLine(kept, true);
    EXPECT_LT(grey(usual), grey(line) / 2) << c.name;
    EXPECT_GT(grey(kept), grey(line) / 2) << c.name;
    const std::vector<float> raw = edges(line), keptEdges = edges(kept), usualEdges = edges(usual);
    ASSERT_EQ(raw.size(), keptEdges.size()) << c.name;
    ASSERT_EQ(raw.size(), usualEdges.size()) << c.name;
    double keptOff = 0, usualOff = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      EXPECT_NEAR(keptEdges[i], raw[i], 0.15) << c.name << " edge " << i;
      keptOff += std::fabs(keptEdges[i] - raw[i]);
      usualOff += std::fabs(usualEdges[i] - raw[i]);
    }
    EXPECT_GT(usualOff, 2 * keptOff) << c.name;
  }
}

TEST(Pdf417Cells, PlainRoundingIsThatOfEveryModuleCount) {
  // The rule as first written: every width's module count, the margin's
  // dropped, the first seven summed in pairs. Lines of a codeword's runs
  // (of each cluster) at a module width, with noise, extra elements or too
  // few, and widths of no codeword, read at their module width, near it,
  // and at none: the same code and the same candidates.
  auto plain = [](CellReader& cell, float x, int cluster) -> EdgeCode {
    if (cell.analyser.elementWidths.size() < 6) return -1;
    std::vector<int> counts;
    if (moduleCounts(cell, x, counts) != 0) return -1;
    counts.erase(counts.begin());
    std::vector<int> e;
    for (size_t k = 1; k < counts.size() && k <= 6; ++k) e.push_back(counts[k - 1] + counts[k]);
    if (e.size() < 6) return -1;
    std::array<int, 6> v{};
    for (size_t i = 0; i < 6; ++i) {
      if (e[i] < 0 || e[i] > 15) return -1;
      v[i] = e[i];
    }
    const EdgeCode code = makeEdgeCode(v);
    if (!(code > 0 && codewordOfEdgeCode(code, cluster) >= 0)) return -1;
    cell.candidates.push_back(code);
    return code;
  };
  cv::RNG rng(929);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    const int cluster = rng.uniform(0, 3);
    const float module = rng.uniform(1.f, 6.f);
    std::vector<int32_t> widths{int32_t(rng.uniform(0, 900))};
    if (round % 5 != 0) {
      // The runs of a codeword's 17 modules, bar first.
      const uint32_t pattern = PDF_Bits::instance().patterns[size_t(cluster)][size_t(rng.uniform(0, 929))];
      int run = 0;
      for (int b = 16; b >= 0; --b) {
        ++run;
        if (b == 0 || ((pattern >> b) & 1) != ((pattern >> (b - 1)) & 1)) {
          widths.push_back(int32_t(run * 100 * module) + rng.uniform(-45, 46) * int(module));
          run = 0;
        }
      }
    } else {
      for (int k = rng.uniform(0, 12); k > 0; --k) widths.push_back(rng.uniform(-50, 1600));
    }
    if (round % 7 == 0) widths.resize(size_t(rng.uniform(0, int(widths.size()) + 1)));
    if (round % 11 == 0) widths.push_back(rng.uniform(0, 2000));
    const float places[] = {module, module * rng.uniform(0.9f, 1.1f), 0.f, -1.f};
    for (const float x : places) {
      for (const int accepted : {cluster, -1, (cluster + 1) % 3}) {
        CellReader got, want;
        got.analyser.elementWidths = widths;
        want.analyser.elementWidths = widths;
        const EdgeCode code = codeByPlainRounding(got, x, accepted);
        ASSERT_EQ(code, plain(want, x, accepted)) << round << " " << x << " " << accepted;
        ASSERT_EQ(got.candidates, want.candidates) << round;
        found += code != -1;
      }
    }
  }
  EXPECT_GT(found, 1000);
}

TEST(Pdf417Cells, HalfModuleSumsAreRoundedSeparately) {
  // Codeword 0 of cluster 0 has the runs 3 1 1 1 1 1 3 6 (x = 1 pixel,
  // widths in hundredths, entry 0 the margin).
  const EdgeCode expected = edgeCodeOfPattern(PDF_Bits::instance().patterns[0][0]);
  const std::vector<int32_t> clean{100, 300, 100, 100, 100, 100, 100, 300, 600};
  EXPECT_EQ(codeFromWidths(clean, 1.f, 0), expected);
  // 1.4 + 1.1 = 2.5 modules: rounded apart (1 + 1), not as a sum (3).
  const std::vector<int32_t> nearHalf{100, 300, 140, 110, 100, 100, 100, 300, 600};
  EXPECT_EQ(codeFromWidths(nearHalf, 1.f, 0), expected);
  EXPECT_EQ(codeFromWidths(nearHalf, 1.f, 1), -1);  // another cluster
  EXPECT_EQ(codeFromWidths({100, 300, 100}, 1.f, 0), -1);  // fewer than six sums

  // Widths around every remainder, negative ones among them (an edge put
  // back before its neighbour), against the rule written out with the
  // remainder taken twice.
  const auto byRule = [](const std::vector<int32_t>& w, float x, int cluster) -> EdgeCode {
    const int b = int(100.f * x);
    if (b <= 0) return -1;
    std::array<int, 6> e{};
    size_t count = 0;
    for (size_t i = 2; i < w.size() && count < 6; ++i) {
      const int s = w[i - 1] + w[i];
      const int rest = ((s % b) + b) % b;
      e[count++] = int(0.4 * b) < rest && rest < int(0.6 * b) ? int(double(w[i - 1]) / b + 0.5) + int(double(w[i]) / b + 0.5)
                                                              : int(double(s) / b + 0.5);
    }
    if (count < 6) return -1;
    for (int v : e)
      if (v < 0 || v > 15) return -1;
    const EdgeCode code = makeEdgeCode(e);
    return code > 0 && codewordOfEdgeCode(code, cluster) >= 0 ? code : -1;
  };
  for (const float x : {1.f, 1.5f, 3.f}) {
    for (int shift = -260; shift <= 260; shift += 13) {
      for (size_t at = 1; at + 1 < clean.size(); ++at) {
        std::vector<int32_t> w = clean;
        for (int32_t& v : w) v = int32_t(v * x);
        w[at] += shift;
        w[at + 1] -= shift / 3;
        for (int cluster = 0; cluster < 3; ++cluster) {
          ASSERT_EQ(codeFromWidths(w, x, cluster), byRule(w, x, cluster)) << x << " " << shift << " " << at;
        }
      }
    }
  }
}

TEST(Pdf417Cells, VoteKeepsCodesNearTheTopCount) {
  CellReader cell;
  for (int i = 0; i < 10; ++i) cell.candidates.push_back(0x100001);
  for (int i = 0; i < 3; ++i) cell.candidates.push_back(0x200002);
  for (int i = 0; i < 47; ++i) cell.candidates.push_back(0x300003 + i % 24 * 16);  // mostly twos
  voteCandidates(cell);
  ASSERT_FALSE(cell.candidates.empty());
  EXPECT_EQ(cell.candidates.front(), 0x100001);
  EXPECT_FLOAT_EQ(cell.confidences.front(), 10.f / 60.f);
  for (EdgeCode c : cell.candidates) EXPECT_TRUE(c == 0x100001 || c == 0x200002);
}

TEST(Pdf417Layout, ClippingCountsEmptyRectangles) {
  for (int outside : {4, 5}) {
    CodeGrid g;
    g.columns = 3;
    g.rows = 4;
    g.cellRects.assign(12, cv::Rect(10, 10, 40, 10));
    for (int i = 0; i < outside; ++i) g.cellRects[size_t(i)].y = 500;
    EXPECT_EQ(clipRects(g, cv::Size(200, 100)), outside > 4 ? -6001 : 0) << outside;
    EXPECT_EQ(g.cellRects[0].height, 0);
    EXPECT_EQ(g.cellRects[11], cv::Rect(10, 10, 40, 10));
  }
  CodeGrid wide;
  wide.columns = 1;
  wide.rows = 1;
  wide.cellRects.assign(1, cv::Rect(190, 0, 40, 10));
  EXPECT_EQ(clipRects(wide, cv::Size(200, 100)), 0);
  EXPECT_EQ(wide.cellRects[0], cv::Rect(190, 0, 9, 10));
}

TEST(Pdf417Layout, FirstGuessAndWidthCheck) {
  // A blank image: no edge moves the guesses, the 17-module widths pass.
  const cv::Mat blank(60, 600, CV_8U, cv::Scalar(255));
  CodeGrid g;
  g.moduleWidth = 4;
  g.rowHeight = 12;
  g.columns = 3;
  g.rows = 5;
  g.guardLayout = 2;
  g.cellRects.assign(15, cv::Rect());
  ASSERT_EQ(layoutColumns(g, blank), 0);
  // Neither the guess (17 modules and 2 pixels: 70) nor the guess + m moves
  // on a blank image, so the column starts at the guess - m.
  EXPECT_FLOAT_EQ(g.columnX[0], 70.f - 4.f);
  EXPECT_FLOAT_EQ(g.columnX[1], 66.f + 68.f);
  // Columns too narrow for their module width fail the check.
  g.moduleWidth = 5.5f;  // 17 x 4 pixels measured against 17 x 5.5
  g.cellRects.assign(15, cv::Rect());
  EXPECT_EQ(layoutColumns(g, cv::Mat(60, 200, CV_8U, cv::Scalar(255))), kLayoutFailed);
}


// The column edge as first written: each band's column means by the
// projection profile.
int plainColumnEdge(const cv::Mat& image, float m, float& x, float& slope) {
  const int W = image.cols, H = image.rows;
  if (x < 0 || x > W) return -6001;
  if (x + 6 * m > W) return 0;
  std::vector<float> samples;
  for (int step = 0;; ++step) {
    const double f = 0.10 + 0.05 * step;
    if (f >= 0.7) break;
    const int x0 = std::max(0, int(x - 2.5f * m - 0.5f));
    const int top = int(H * f), width = int(6 * m), height = int(0.3 * H);
    if (width <= 1 || height <= 0 || x0 + width > W || top + height > H) continue;
    std::vector<int32_t> p;
    if (!barcodes::projectionProfile(image(cv::Rect(x0, top, width, height)), false, p)) continue;
    const int iMax = int(std::max_element(p.begin(), p.end()) - p.begin());
    const int iMin = int(std::min_element(p.begin(), p.end()) - p.begin());
    if (!(iMax < iMin && p[size_t(iMax)] - p[size_t(iMin)] > 50)) continue;
    double num = 0, den = 0;
    for (int i = iMax + 1; i <= iMin; ++i) {
      const double d = std::abs(p[size_t(i)] - p[size_t(i) - 1]);
      num += i * d;
      den += d;
    }
    if (den <= 0) continue;
    const float edge = float(num / den) + float(x0);
    if (edge > 0) samples.push_back(edge);
  }
  if (samples.empty()) {
    slope = 0;
    return 0;
  }
  const auto meanOf = [](const std::vector<float>& v) {
    return v.empty() ? 0.f : std::accumulate(v.begin(), v.end(), 0.f) / float(v.size());
  };
  float mean = 0, deviation = 0;
  barcodes::meanAndStdDev(samples, &mean, &deviation);
  if (deviation > 1 && x > 0) {
    std::vector<float> near;
    for (float s : samples) {
      if (std::fabs(s - x) <= 2) near.push_back(s);
    }
    mean = meanOf(near);
  }
  if (mean != 0) x = mean;
  slope = 0;
  const size_t n = samples.size();
  if (n >= 8) {
    float s = 0;
    for (size_t j = 0; j < 3; ++j) s += samples[n - 3 + j] - samples[j];
    slope = s / 3.f;
    if (std::fabs(slope) < 1 || std::fabs(slope) > 1.5f * m) slope = 0;
  }
  return 0;
}

TEST(Pdf417Layout, ColumnEdgeIsTheOneOfEachBandsProfile) {
  // Light-to-dark edges, upright and slanted, sharp and ramped, with noise,
  // on images from a few rows high (bands of one row, or none) to tall
  // ones, parts of larger images among them, the place near the edge, off
  // it, at the borders and outside: the same edge, slope and answer as the
  // projection profile of every band gives.
  cv::RNG rng(17);
  const float modules[] = {1.f, 1.5f, 2.7f, 3.f, 4.3f, 6.f};
  for (int round = 0; round < 600; ++round) {
    const int H = round % 9 == 0 ? rng.uniform(1, 8) : rng.uniform(8, 260);
    const int W = rng.uniform(12, 160);
    cv::Mat page(H + 6, W + 9, CV_8U);
    rng.fill(page, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image = page(cv::Rect(5, 3, W, H));
    const double edge = rng.uniform(0.0, double(W)), lean = rng.uniform(-0.4, 0.4) * (round % 3 == 0 ? 0 : 1);
    const int light = rng.uniform(150, 256), dark = rng.uniform(0, 100), ramp = rng.uniform(0, 4);
    for (int y = 0; y < H; ++y) {
      for (int c = 0; c < W; ++c) {
        const double d = c - (edge + lean * y);
        const double t = ramp == 0 ? (d < 0 ? 0.0 : 1.0) : std::clamp(d / ramp + 0.5, 0.0, 1.0);
        image.at<uint8_t>(y, c) = cv::saturate_cast<uint8_t>(light + (dark - light) * t + rng.uniform(-9, 10));
      }
    }
    const float m = modules[round % 6];
    const float places[] = {float(edge), float(edge) + rng.uniform(-3.f, 3.f), 0.f, float(W) - 6 * m, -1.f, float(W) + 1};
    for (const float place : places) {
      float got = place, want = place, gotSlope = 7.f, wantSlope = 7.f;
      const int answer = refineColumnEdge(image, m, got, gotSlope);
      ASSERT_EQ(answer, plainColumnEdge(image, m, want, wantSlope)) << round << " " << place;
      ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << round << " " << place << ": " << got << " " << want;
      ASSERT_EQ(std::memcmp(&gotSlope, &wantSlope, sizeof gotSlope), 0) << round << " " << place;
    }
  }
}

TEST(Pdf417Layout, FastLayoutSpacesRowsEvenly) {
  const DrawnCode c = drawCode("EVEN ROWS 0123456789 0123456789 0123456789", 2, 3, 3.0, 4.0);
  ASSERT_FALSE(c.image.empty());
  CodeGrid g = gridFor(c);
  ASSERT_EQ(fastLayout(g, c.image), 0);
  const int rows = c.gridRows, columns = c.gridColumns;
  for (int col = 0; col < columns; ++col) {
    for (int r = 1; r < rows; ++r) {
      const int pitch = g.cellRects[size_t(r * columns + col)].y - g.cellRects[size_t((r - 1) * columns + col)].y;
      EXPECT_NEAR(pitch, c.rowPx, 1.5) << "row " << r << " column " << col;
    }
  }
  EXPECT_NEAR(g.cellRects[0].y, 0, c.rowPx / 2);
  const cv::Rect last = g.cellRects[size_t((rows - 1) * columns)];
  EXPECT_NEAR(last.y + last.height, c.image.rows, c.rowPx / 2);
}

}  // namespace
}  // namespace pdf417reader
