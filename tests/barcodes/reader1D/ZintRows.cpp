#include "barcodes/reader1D/ZintRows.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <opencv2/imgproc.hpp>

namespace reader1D::testing {

std::vector<ZintRow> loadZintRows() {
  std::vector<ZintRow> rows;
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/reader1d/zint_rows.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) parts.push_back(part);
    if (parts.size() != 5) continue;
    ZintRow row;
    row.name = parts[0];
    row.zintSymbology = std::stoi(parts[1]);
    row.codeType = std::stoi(parts[2]);
    for (size_t i = 0; i + 1 < parts[3].size(); i += 2) {
      row.expected.push_back(static_cast<char>(std::stoi(parts[3].substr(i, 2), nullptr, 16)));
    }
    row.modules = parts[4];
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> moduleRuns(const std::string& modules) {
  std::vector<int> runs;
  for (size_t i = 0; i < modules.size();) {
    size_t j = i;
    while (j < modules.size() && modules[j] == modules[i]) ++j;
    runs.push_back(static_cast<int>(j - i));
    i = j;
  }
  return runs;
}

std::vector<uint64_t> rowWidths(const std::string& modules, double pxPerModule, double jitterModules,
                                unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-jitterModules, jitterModules);
  std::vector<uint64_t> widths;
  for (int run : moduleRuns(modules)) {
    const double modulesWide = run + (jitterModules > 0 ? jitter(rng) : 0.0);
    widths.push_back(static_cast<uint64_t>(std::llround(modulesWide * pxPerModule * 100.0)));
  }
  return widths;
}

cv::Mat renderRow(const std::string& modules, int pxPerModule, int height, double blurSigma, int quietModules) {
  const int width = (static_cast<int>(modules.size()) + 2 * quietModules) * pxPerModule;
  cv::Mat image(height, width, CV_8UC1, cv::Scalar(255));
  for (size_t m = 0; m < modules.size(); ++m) {
    if (modules[m] != '1') continue;
    const int x = (quietModules + static_cast<int>(m)) * pxPerModule;
    image(cv::Rect(x, 0, pxPerModule, height)).setTo(cv::Scalar(0));
  }
  if (blurSigma > 0) cv::GaussianBlur(image, image, cv::Size(0, 0), blurSigma);
  return image;
}

std::vector<uint64_t> thresholdRuns(const cv::Mat& gray, int y) {
  std::vector<uint64_t> runs;
  const uchar* row = gray.ptr<uchar>(y);
  int first = -1, last = -1;
  for (int x = 0; x < gray.cols; ++x) {
    if (row[x] < 128) {
      if (first < 0) first = x;
      last = x;
    }
  }
  for (int x = first; first >= 0 && x <= last;) {
    const bool dark = row[x] < 128;
    int end = x;
    while (end <= last && (row[end] < 128) == dark) ++end;
    runs.push_back(static_cast<uint64_t>(end - x) * 100);
    x = end;
  }
  return runs;
}

int64_t codeTypeMask(int codeType) {
  if (codeType == 18) return 0x10000;
  if (codeType == 13) return 1 << 2;
  return int64_t{1} << (codeType - 1);
}

}  // namespace reader1D::testing
