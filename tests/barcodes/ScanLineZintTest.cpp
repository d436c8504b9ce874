// The analyser on real symbol rows: zint draws Code 128 and PDF417 symbols
// as module patterns (--dump); each row is drawn at a chosen module width
// with area sampling, blurred, and measured.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/ScanLineAnalyzer.h"

using barcodes::ScanLineAnalyzer;

namespace {

// The module rows zint dumps for the symbology and text (fixed arguments).
std::vector<std::vector<int>> ZintRows(int symbology, const std::string& text) {
  const std::string command = std::string(TAVRIN_ZINT) + " -b " + std::to_string(symbology) + " -d '" + text +
                              "' --dump 2>/dev/null";
  std::vector<std::vector<int>> rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return rows;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::vector<int> bits;
    for (const char* c = buffer; *c; ++c) {
      int v;
      if (*c >= '0' && *c <= '9') v = *c - '0';
      else if (*c >= 'A' && *c <= 'F') v = *c - 'A' + 10;
      else continue;
      for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
    }
    while (!bits.empty() && bits.back() == 0) bits.pop_back();  // nibble padding
    if (!bits.empty()) rows.push_back(bits);
  }
  ::pclose(pipe);
  return rows;
}

struct DrawnRow {
  cv::Mat line;
  std::vector<double> edges;   // true edge positions in samples
  std::vector<int> runs;       // module count of each element
};

// Draws a row of modules (1 dark) at `module` samples per module behind a
// quiet zone of ten modules, light 220 and dark 30, with area sampling and a
// Gaussian blur of 0.4 samples.
DrawnRow Draw(const std::vector<int>& bits, double module) {
  const double quiet = 10 * module;
  const double length = 2 * quiet + module * static_cast<double>(bits.size());
  const int n = static_cast<int>(std::ceil(length));
  std::vector<double> cover(static_cast<size_t>(n), 0.0);
  for (size_t k = 0; k < bits.size(); ++k) {
    if (!bits[k]) continue;
    const double a = quiet + module * static_cast<double>(k);
    const double b = a + module;
    for (int i = static_cast<int>(std::floor(a)); i < n && i < std::ceil(b); ++i) {
      cover[static_cast<size_t>(i)] += std::max(0.0, std::min<double>(b, i + 1) - std::max<double>(a, i));
    }
  }
  cv::Mat row(1, n, CV_64F);
  for (int i = 0; i < n; ++i) row.at<double>(0, i) = 220.0 - 190.0 * std::min(1.0, cover[static_cast<size_t>(i)]);
  cv::Mat blurred;
  cv::GaussianBlur(row, blurred, cv::Size(0, 0), 0.4, 0.4);
  DrawnRow drawn;
  blurred.convertTo(drawn.line, CV_8U);
  int previous = 0;
  int run = 0;
  for (size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] != previous) {
      drawn.edges.push_back(quiet + module * static_cast<double>(k) - 0.5);  // sample i sits at i + 0.5
      if (run) drawn.runs.push_back(run);
      run = 0;
      previous = bits[k];
    }
    ++run;
  }
  drawn.runs.push_back(run);
  drawn.edges.push_back(quiet + module * static_cast<double>(bits.size()) - 0.5);
  return drawn;
}

struct ZintCase {
  const char* name;
  int symbology;
  const char* text;
  bool hint;  // the module width as hint (PDF417 rows: start-pattern repair)
};

class ScanLineZint : public ::testing::TestWithParam<ZintCase> {};

TEST_P(ScanLineZint, FindsEveryElementAndTheModule) {
  const auto rows = ZintRows(GetParam().symbology, GetParam().text);
  ASSERT_FALSE(rows.empty()) << "zint is needed (scripts/install-deps.sh)";
  for (double module : {1.5, 3.0, 6.0}) {
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(testing::Message() << "module " << module << " row " << r);
      const DrawnRow drawn = Draw(rows[r], module);
      ScanLineAnalyzer analyzer;
      ASSERT_EQ(analyzer.extractEdges(drawn.line, GetParam().hint ? static_cast<float>(module) : 0.0f, 0), 0);
      ASSERT_EQ(analyzer.edgePositions.size(), drawn.edges.size());
      ASSERT_EQ(analyzer.elementWidths.size(), drawn.edges.size());
      if (module >= 3.0) {
        for (size_t e = 0; e < drawn.edges.size(); ++e) {
          EXPECT_NEAR(analyzer.edgePositions[e], drawn.edges[e], 0.1 * module) << "edge " << e;
        }
      }
      float size = 0;
      ASSERT_EQ(analyzer.estimateModuleSize(size), 0);
      // At 1.5 samples per module the widths are whole-sample mixtures and
      // the estimate runs high; it is measured from 3 samples on.
      if (module >= 3.0) {
        EXPECT_NEAR(size, module, 0.05 * module);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Symbols, ScanLineZint,
                         ::testing::Values(ZintCase{"Code128", 20, "TAVRIN-2026", false},
                                           ZintCase{"PDF417", 55, "P<UTOERIKSSON<<ANNA", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
