#include "barcodes/pdf417reader/Reading.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/ReadCode.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/Refinement.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"
#include "common/log/function_scope.h"

namespace pdf417reader {

namespace {

constexpr float kContrastTable[5] = {6.f, 8.f, 25.f, 3.f, 15.f};
// Module width (pixels) below which the code image is enlarged to 3-pixel
// modules and sharpened.
constexpr float kSmallModule = 2.7f;

float meanOf(const std::vector<float>& v) {
  return v.empty() ? 0.f : std::accumulate(v.begin(), v.end(), 0.f) / float(v.size());
}

void sharpenCodeImage(cv::Mat& image) {
  if (image.empty() || image.cols < 10 || image.rows < 10 || image.type() != CV_8U) return;
  // A wide image of high contrast is left as it is; the levels are only
  // counted for an image wide enough to be left.
  if (image.cols > 1000) {
    std::vector<int32_t> counts;
    if (barcodes::histogram256(image, counts) != 0 || counts.size() != 256) return;
    const double limit = 0.15 * double(image.total());
    int lo = 0, hi = 255;
    for (double run = 0; lo < 255; ++lo) {
      run += counts[size_t(lo)];
      if (run > limit) break;
    }
    for (double run = 0; hi > 0; --hi) {
      run += counts[size_t(hi)];
      if (run > limit) break;
    }
    if (hi - lo >= 181) return;
  }
  cv::Mat inner = image(cv::Rect(1, 1, image.cols - 2, image.rows - 2));
  cv::Mat sharp(inner.size(), CV_8U);
  if (barcodes::sharpenImage(inner.clone(), sharp)) sharp.copyTo(inner);
}

void smoothCodeImage(cv::Mat& image) {
  if (image.empty() || image.cols < 10 || image.rows < 10) return;
  cv::Mat inner = image(cv::Rect(1, 1, image.cols - 2, image.rows - 2));
  cv::Mat scratch(inner.size(), CV_8U);
  if (barcodes::sharpenImage(inner.clone(), scratch)) {
    cv::Mat back(inner.size(), CV_8U);
    if (barcodes::sharpenImage(scratch, back)) back.copyTo(inner);
  }
  cv::GaussianBlur(image, image, cv::Size(3, 3), 0, 0, cv::BORDER_REFLECT_101);
}

void resetGrid(CodeGrid& grid) { grid.reset(); }

std::vector<EdgeCode> firstCandidates(const CodeGrid& grid) {
  std::vector<EdgeCode> codes;
  codes.reserve(grid.cells.size());
  for (const auto& cell : grid.cells) codes.push_back(cell.candidates.empty() ? -1 : cell.candidates.front());
  return codes;
}

int readIndicatorColumn(CodeReaderContext& context, const cv::Mat& strip, int mode, bool startSide, int& columns,
                        int& rows, int& level) {
  CodeGrid& g = context.grid;
  g.cellRects.clear();
  if (readCode(g, strip, mode) != 0) return kCodeSizeFailed;
  return PDF417Decoder::instance().analyseRowIndicators(firstCandidates(g), &columns, &rows, &level,
                                                        startSide ? 1 : 0);
}

}  // namespace

void ReaderState::clearBarcodes() {
  for (auto& f : barcodes) freeDocBarCodeField(f);
  barcodes.clear();
}

bool sizeIsPlausible(int cEst, int rEst, int columns, int rows, int h) {
  if (std::abs(rows - rEst) > 20) return false;
  switch (h) {
    case 4:
      return std::abs(columns + 4 - cEst) <= std::max(0.1 * cEst, 2.0);
    case 2:
      return cEst - columns >= 2 && cEst - columns <= 12;
    case 3:
      return cEst - columns >= 3;
    default:
      return false;
  }
}

int moduleWidthFromStartPattern(CodeReaderContext& context, const cv::Mat& image) {
  std::vector<float> widths, offsets;
  // One analyser for every line: its lists and gradient keep their memory.
  barcodes::ScanLineAnalyzer a;
  for (int y = int(0.2 * image.rows); y < int(0.8 * image.rows); y += 2) {
    a.gradientThreshold = 20;
    a.polarityMode = 1;
    a.adaptiveThreshold = true;
    if (a.extractEdges(image.row(y), 0.f, 0) != 0) continue;
    const auto& e = a.edgePositions;
    if (e.size() < 9) continue;
    if (e[0] < 5) {
      const float w = (e[8] - e[0]) / 17.f;
      if (std::fabs(w - (e[1] - e[0]) / 8.f) < 0.5f) widths.push_back(w);
      offsets.push_back(e[0]);
    } else {
      const float d = (e[4] - e[2]) / 2.f;
      if (std::fabs(e[7] / 17.f - d) < 0.67f) {
        widths.push_back(e[7] / 17.f);
        offsets.push_back(0.f);
      } else if (std::fabs(e[8] / 17.f - d) < 0.67f) {
        widths.push_back(e[8] / 17.f);
        offsets.push_back(e[0]);
      }
    }
  }
  if (widths.size() < 6 || offsets.size() < 6) return kStartPatternFailed;
  const float F = meanOf(widths), o = meanOf(offsets);
  context.moduleWidth = F;
  const int x0 = int(17 * F - 5 * F - 0.5f), y0 = int(0.2 * image.rows);
  const int width = int(10 * F), height = int(0.6 * image.rows);
  if (x0 < 0 || y0 < 0 || x0 + width >= image.cols || y0 + height >= image.rows || width <= 1 || height <= 0) {
    return kStartPatternFailed;
  }
  std::vector<int32_t> p;
  if (!barcodes::projectionProfile(image(cv::Rect(x0, y0, width, height)), false, p)) return 0;
  const int M = int(std::max_element(p.begin(), p.end()) - p.begin());
  const int m = int(std::min_element(p.begin() + M, p.end()) - p.begin());
  if (M < m && double(p[size_t(M)] - p[size_t(m)]) / height > 50) {
    double num = 0, den = 0;
    for (int j = M + 1; j <= m; ++j) {
      const double d = std::abs(p[size_t(j)] - p[size_t(j) - 1]);
      num += j * d;
      den += d;
    }
    if (den != 0) {
      const double E = (num - 1) / den;
      if (E > 0) context.moduleWidth = float(((17 * F > int(0.5f * F + 0.5f) ? x0 : 0) + E - o) / 17.0);
    }
  }
  return 0;
}

int rowHeightFromScanLines(CodeReaderContext& context, const cv::Mat& image) {
  const float X = context.moduleWidth;
  if (!(X > 0)) return -6001;
  const int step = std::max(1, int(std::lround(0.33 * X)));
  std::vector<float> A, B;
  // One analyser and one column buffer for every column: their memory is
  // kept from column to column.
  barcodes::ScanLineAnalyzer a;
  cv::Mat column(image.rows, 1, CV_8U);
  const bool bytes = image.type() == CV_8U;
  for (int x = int(20.5 * X); x < int(image.cols - 20 * X); x += step) {
    if (bytes) {
      uint8_t* out = column.ptr<uint8_t>();
      for (int y = 0; y < image.rows; ++y) out[y] = image.ptr<uint8_t>(y)[x];
    } else {
      image.col(x).copyTo(column);
    }
    a.gradientThreshold = 50;
    a.polarityMode = 1;
    a.adaptiveThreshold = false;
    if (a.extractEdges(column, 0.f, 0) != 0 || a.edgePositions.empty()) {
      a.gradientThreshold = 20;
      if (a.extractEdges(column, 0.f, 0) != 0) continue;
    }
    float e = 0.f;
    if (a.estimateModuleSize(e) != 0 || e <= 0) continue;
    if (e > 1.33f * X && image.rows / e < 90) {
      A.push_back(e);
    } else if (e > 0.95f * X && e <= 1.33f * X && image.rows / e < 90) {
      B.push_back(e);
    }
    if (A.size() > 50 || B.size() > 50) break;
  }
  float meanB = 0, devB = 0;
  if (B.size() >= 26 && barcodes::meanAndStdDev(B, &meanB, &devB) != 0) return kCodeSizeFailed;
  float s = 0;
  std::vector<float>* chosen = &A;
  // With no value in A the search goes on with B when B holds enough
  // values (B would replace A anyway, being the longer list), instead of
  // failing: rows of about one module's height give no value to A.
  if (barcodes::meanAndStdDev(A, &context.rowHeight, &s) != 0) {
    if (B.size() < 26) return kCodeSizeFailed;
    context.rowHeight = 0;
  }
  if (B.size() >= 26 && (A.size() < B.size() || s > 5 * devB)) {
    chosen = &B;
    context.rowHeight = meanB;
    s = devB;
  }
  std::vector<float>& list = *chosen;
  if (s > 3) {
    const float r = context.rowHeight;
    std::vector<float> kept;
    for (float v : list) {
      if (r < 3 * X ? (v >= r - s / 2 && v <= r + s / 2) : (v <= r + 1 && v >= X)) kept.push_back(v);
    }
    list = kept;
    if (barcodes::meanAndStdDev(list, &context.rowHeight, &s) != 0) return kCodeSizeFailed;
  }
  if (list.size() >= 51) {
    std::vector<float> kept;
    for (float v : list) {
      if (v >= 0.67f * context.rowHeight && v <= 1.33f * context.rowHeight) kept.push_back(v);
    }
    if (!kept.empty()) context.rowHeight = meanOf(kept);
  }
  return 0;
}

void normaliseCodeImage(CodeReaderContext& context, cv::Mat& image, bool sharpening) {
  if (image.empty() || context.measuredModuleWidth <= 0 || context.measuredRowHeight <= 0) return;
  bool sharpen = false;
  float X = 0, Y = 0;
  if (context.measuredModuleWidth < kSmallModule) {
    X = 3;
    sharpen = true;
  } else {
    X = float(int(context.moduleWidth + 0.75f));
  }
  if (context.measuredRowHeight < 9) {
    Y = 9;
  } else {
    Y = std::fabs(context.rowHeight) > std::ldexp(1.f, -23) ? float(std::lround(context.rowHeight)) : 9.f;
  }
  bool crop = false;
  if ((X >= 5 && Y >= 15) || X <= 0 || Y / X < 2 || Y / X >= 5) {
    X = 4;
    Y = 12;
  } else {
    crop = Y / context.measuredRowHeight > 1.9f;
  }
  if (Y / context.measuredRowHeight > 2) {
    sharpen = true;
  } else if (!context.noDescription) {
    sharpen = sharpen && image.cols >= 1000;
  }
  const int rows = int(image.rows * Y / context.measuredRowHeight - 0.5f);
  const int cols = 4 * int((image.cols * X / context.measuredModuleWidth + 2) * 0.25f);
  if (rows <= 0 || cols <= 0) return;
  cv::Mat resized;
  barcodes::resizeBicubic(image, resized, cv::Size(cols, rows));
  context.moduleWidth = context.measuredModuleWidth = X;
  context.rowHeight = context.measuredRowHeight = Y;
  if (crop) {
    const int top = int(0.5 * std::round(Y)), height = resized.rows - int(std::round(Y));
    image = height > 0 ? resized.rowRange(top, std::min(resized.rows, top + height)).clone() : resized;
  } else {
    image = resized;
  }
  if (sharpen && sharpening) sharpenCodeImage(image);
}

int readRowIndicators(CodeReaderContext& context, int side, const cv::Mat& W, int h, int& columns, int& rows,
                      int& level) {
  const float X = context.moduleWidth;
  CodeGrid& g = context.grid;
  int r = int((W.rows - context.rowHeight) / context.rowHeight + 0.5f);
  if (r == 2) r = 3;
  const int cEst = int((W.cols - 2 * X) / (17 * X) + 0.5f);
  g.columns = 1;
  if (r > 0 && r < 1100) {
    g.rows = uint64_t(r);
    g.errorCorrectionLevel = 0;
  }
  const bool startSide = side == 0;
  cv::Rect stripRect = startSide ? cv::Rect(0, 0, std::min(W.cols, int(51 * X)), W.rows)
                                 : cv::Rect(int(W.cols - 19 * X - 34 * X - 3), 0, int(51 * X), W.rows);
  stripRect &= cv::Rect(0, 0, W.cols, W.rows);
  if (stripRect.empty()) return kCodeSizeFailed;
  const cv::Mat strip = W(stripRect).clone();
  int mode = eRM_SecondFastReading;
  int answer = kCodeSizeFailed;
  for (;;) {
    answer = readIndicatorColumn(context, strip, mode, startSide, columns, rows, level);
    if (answer == kCodeSizeFailed) return answer;
    if (answer == 0) {
      if (sizeIsPlausible(cEst, r, columns, rows, h)) return 0;
      answer = kDecodeFailed;
    } else if (answer == kDecodeUpsideDown) {
      if (mode == eRM_SecondFastReading) {
        mode = eRM_FullReading;
        continue;
      }
      cv::Mat flipped;
      cv::flip(strip, flipped, 0);
      answer = readIndicatorColumn(context, flipped, mode, startSide, columns, rows, level);
      if (answer == 0 && sizeIsPlausible(cEst, r, columns, rows, h)) return 180;
      if (answer == 0) answer = kDecodeFailed;
    }
    if (mode == eRM_SecondFastReading) {
      mode = eRM_FullReading;
    } else {
      return answer;
    }
  }
}

int findCodeSize(CodeReaderContext& context, cv::Mat& image, TPDF417Info& info) {
  if (image.empty()) return -6001;
  context.columns = context.rows = context.errorLevel = 0;
  context.measuredModuleWidth = context.measuredRowHeight = context.sideCode = 0;
  const int h = int(info.Angle);
  if (context.moduleWidth == 0.f && moduleWidthFromStartPattern(context, image) != 0) return kCodeSizeFailed;
  context.measuredModuleWidth = context.moduleWidth;
  context.analyserThreshold = 20;
  if (rowHeightFromScanLines(context, image) != 0) return kCodeSizeFailed;
  if (context.rowHeight == 0.f) context.rowHeight = 3 * context.moduleWidth;
  context.measuredRowHeight = context.rowHeight;
  // Normalising puts a new image in W (W itself is only read).
  cv::Mat W = image;
  normaliseCodeImage(context, W);
  const float X = context.moduleWidth;
  if (85 * X > W.cols || W.cols > 595 * X) return kCodeSizeFailed;
  CodeGrid& g = context.grid;
  resetGrid(g);
  if (X > 0 && X < 1000) {
    g.moduleWidth = X;
    if (context.rowHeight > 0 && context.rowHeight < 1000) {
      g.rowHeight = context.rowHeight;
      g.guardLayout = h;
      if (context.analyserThreshold >= 11 && context.analyserThreshold <= 99) {
        g.gradientThreshold = context.analyserThreshold;
      }
    }
  }
  int side;
  if (h == 2 || h == 4) {
    side = 0;
  } else if (h == 3) {
    side = 1;
  } else {
    return kCodeSizeFailed;
  }
  int columns = -1, rows = -1, level = -1;
  const int answer = readRowIndicators(context, side, W, h, columns, rows, level);
  if (answer < 0 || rows == -1 || columns == -1) return kCodeSizeFailed;
  context.columns = columns;
  context.rows = rows;
  context.errorLevel = level;
  if (context.moduleWidth == 0.f) return kCodeSizeFailed;
  context.measuredModuleWidth = context.moduleWidth;
  if (W.cols != 0 && image.cols != W.cols) {
    context.measuredModuleWidth *= float(image.cols) / float(W.cols);
    context.moduleWidth = context.measuredModuleWidth;
  }
  if (context.rowHeight == 0.f) return kCodeSizeFailed;
  const int k = int(W.rows / context.rowHeight + 0.5f);
  if (std::abs(k - rows) >= 3 && level != 8) {
    if (rows == 0) return kCodeSizeFailed;
    context.rowHeight = float(W.rows) / float(rows);
  }
  context.measuredRowHeight = context.rowHeight;
  if (W.rows != 0 && image.rows != W.rows) {
    context.measuredRowHeight *= float(image.rows) / float(W.rows);
    context.rowHeight = context.measuredRowHeight;
  }
  if (answer == 180) {
    cv::Mat flipped;
    barcodes::flipImage(image, flipped, 0);
    image = flipped;
  }
  context.sideCode = float(h);
  info.bcColumn = columns;
  info.bcRow = rows;
  info.bcErrorLevel = level;
  info.minX = context.measuredModuleWidth;
  info.minY = context.measuredRowHeight;
  info.Angle = context.sideCode;
  return 0;
}

int readCodewords(CodeReaderContext& context, cv::Mat& image) {
  common::log::function_scope scope("pdf417::readFromDetections");
  sharpenCodeImage(image);
  CodeGrid& g = context.grid;
  const int level = std::clamp(g.errorCorrectionLevel, 0, 8);
  const int E = 1 << (level + 1);
  g.maxFailedCells = E;
  int mode = eRM_FastReading;
  bool smoothing = false;
  int lastError = 0;
  int unread = 0;  // data cells without a codeword in the last pass
  context.unreadCells = context.dataCells = 0;
  PDF417Decoder& decoder = PDF417Decoder::instance();
  for (;;) {
    if (smoothing) smoothCodeImage(image);
    readCode(g, image, mode);
    const std::vector<EdgeCode> codes = firstCandidates(g);
    decoder.freeSegments();
    decoder.allocateSegments();
    int n = 0, dataCells = 0;
    if (codes.size() < 3) {
      n = -1;
    } else {
      for (size_t i = 0; i < codes.size(); ++i) {
        const uint64_t column = g.columns ? i % g.columns : 0;
        if (column == 0 || column + 1 == g.columns) continue;
        ++dataCells;
        if (codes[i] == -1) ++n;
      }
      unread = n;
      if (n < (1 << level)) n = 0;
    }
    context.unreadCells = unread;
    context.dataCells = dataCells;
    if (n != 0) {
      scope.log("read image: READING RESULT: Too Many Errors!!!!");
      if (mode == eRM_SecondFastReading && readingSettings().command == 2202 && g.columns > 1 &&
          n > int(codes.size() / 2)) {
        break;
      }
      lastError = kDecodeFailed;
    } else {
      decoder.gridRows = g.rows;
      decoder.gridColumns = g.columns;
      decoder.errorLevel = g.errorCorrectionLevel;
      const int rc = decoder.decodeCodewords(codes, decoder.result);
      if (rc == 0) {
        scope.log("read image: IPDecode work complete - Reading Success!!!!");
        return 0;
      }
      scope.log("read image: IPDecode work complete - Too Many Errors!!!!");
      lastError = rc;
    }
    if (mode == eRM_SecondFastReading) {
      mode = eRM_FullReading;
    } else if (mode == eRM_FastReading) {
      if ((E > 4 && n > 2 * E) || level > 5) {
        g.cellRects.clear();
        g.columnX.clear();
        g.columnSlope.clear();
        mode = eRM_FullReading;
      } else {
        mode = eRM_SecondFastReading;
      }
    } else if (mode == eRM_FullReading && !smoothing) {
      if (readingSettings().command != 2201) break;
      // Smoothing mends a blurred print, whose full read misses a few
      // cells; a full read that leaves most cells unread has a grid off the
      // symbol, which smoothing cannot put right. A field marked as badly
      // printed keeps every pass: its bad-print reading follows smoothing.
      if (!context.badPrint && 2 * unread > dataCells) break;
      smoothing = true;
    } else if (mode == eRM_FullReading) {
      if (!context.badPrint) break;
      smoothing = false;
      mode = eRM_BadPrintReading;
    } else {
      break;
    }
  }
  return lastError;
}

int readKeepingEdges(CodeReaderContext& context, const cv::Mat& image) {
  common::log::function_scope scope("pdf417::readFromDetections");
  CodeGrid& g = context.grid;
  const int level = std::clamp(g.errorCorrectionLevel, 0, 8);
  g.maxFailedCells = 1 << (level + 1);
  g.cellRects.clear();
  g.columnX.clear();
  g.columnSlope.clear();
  g.keepEdges = true;
  const int read = readCode(g, image, eRM_FullReading);
  g.keepEdges = false;
  PDF417Decoder& decoder = PDF417Decoder::instance();
  decoder.freeSegments();
  decoder.allocateSegments();
  if (read != 0) return kDecodeFailed;
  const std::vector<EdgeCode> codes = firstCandidates(g);
  if (codes.size() < 3) return kDecodeFailed;
  int unread = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint64_t column = g.columns ? i % g.columns : 0;
    if (column != 0 && column + 1 != g.columns && codes[i] == -1) ++unread;
  }
  if (unread >= (1 << level)) {
    scope.log("read image: READING RESULT: Too Many Errors!!!!");
    return kDecodeFailed;
  }
  decoder.gridRows = g.rows;
  decoder.gridColumns = g.columns;
  decoder.errorLevel = g.errorCorrectionLevel;
  const int rc = decoder.decodeCodewords(codes, decoder.result);
  scope.log(rc == 0 ? "read image: IPDecode work complete - Reading Success!!!!"
                    : "read image: IPDecode work complete - Too Many Errors!!!!");
  return rc;
}

int ReadPDF417(CodeReaderContext& context, cv::Mat& image, TDocBarCodeField& field) {
  if (image.rows <= 10 || image.cols <= 10 || image.channels() != 1) {
    field.bcCodeResult = kNoDetection;
    return -6001;
  }
  if (field.bcType_DETECT != 2) return -6001;
  context.moduleWidth = field.bcPDF417INFO.minX;
  context.rowHeight = field.bcPDF417INFO.minY;
  if (image.cols > 3000 && context.moduleWidth >= 7) {
    const float s = 5.f / context.moduleWidth;
    cv::Mat reduced(int(image.rows * s), int(image.cols * s), CV_8U);
    barcodes::resizeToDestination(image, reduced);
    image = reduced;
    context.moduleWidth = 5;
    context.rowHeight *= s;
    field.bcPDF417INFO.minX = 5;
    field.bcPDF417INFO.minY = context.rowHeight;
  }
  common::log::function_scope scope("pdf417::readFromDetections::ReadPDF417");
  int rc = findCodeSize(context, image, field.bcPDF417INFO);
  if (rc != 0) {
    context.moduleWidth = 0;
    rc = findCodeSize(context, image, field.bcPDF417INFO);
    if (rc != 0) {
      field.bcCodeResult = kDecodeFailed;
      return rc;
    }
  }
  scope.log("Code size search finished: {} columns, {} rows", context.columns, context.rows);
  // A code of small modules is enlarged and sharpened for its reading
  // passes; the image before that is kept for the last pass, which reads it
  // enlarged alone.
  cv::Mat small;
  const float sizes[4] = {context.moduleWidth, context.rowHeight, context.measuredModuleWidth,
                          context.measuredRowHeight};
  if (context.measuredModuleWidth > 0 && context.measuredModuleWidth < kSmallModule) small = image.clone();
  normaliseCodeImage(context, image);
  CodeGrid& g = context.grid;
  int side = int(context.sideCode);
  if (side < 1 || side > 4) side = 4;
  if (context.measuredModuleWidth > 0 && context.measuredModuleWidth < 1000) {
    g.moduleWidth = context.measuredModuleWidth;
    if (context.measuredRowHeight > 0 && context.measuredRowHeight < 1000) {
      g.rowHeight = context.measuredRowHeight;
      g.guardLayout = side;
      if (context.analyserThreshold >= 11 && context.analyserThreshold <= 99) {
        g.gradientThreshold = context.analyserThreshold;
      }
    }
  }
  if (context.columns + 2 >= 1 && context.columns + 2 <= 89) {
    g.columns = uint64_t(context.columns + 2);
    if (context.rows > 0 && context.rows * (context.columns + 2) < 1100) {
      g.rows = uint64_t(context.rows);
      g.errorCorrectionLevel = context.errorLevel >= 0 && context.errorLevel <= 9 ? context.errorLevel : 0;
    }
  }
  // The cells of the code size search belong to a one-column grid.
  g.cells.clear();
  g.cellRects.clear();
  int a = readCodewords(context, image);
  PDF417Decoder& decoder = PDF417Decoder::instance();
  // The field's data is mergeSegments' rather than the segments' bytes
  // joined as they are: the text is converted by the ECI in force for each
  // segment, and a Macro control block is kept as a second module, which the
  // joining of Structured Append files reads. Without data the field keeps
  // no module.
  if (decoder.result.bcCountModule > 0 && decoder.result.bcDataModule) {
    if (PDF417Decoder::mergeSegments(decoder.result, field) == 0 && a == 0) decoder.holdDecoded();
  }
  // A pass that left most cells unread had its grid off the symbol: finer
  // edges do not put that right.
  const bool mostRead = context.dataCells > 0 && 2 * context.unreadCells <= context.dataCells;
  if (a != 0 && !small.empty() && mostRead && readingSettings().command == 2201) {
    // Modules of about two pixels, enlarged to three, carry their widths in
    // the grey ramps of their edges: sharpening and the cells' usual
    // contrast gain put every edge on a whole pixel, a third of a module,
    // and on aliased two-pixel modules that misreads more codewords than
    // the check words mend. The last pass reads the enlarged image without
    // either. Only a pass that decodes changes the field. Like the smoothed
    // pass it belongs to document reading: a video frame ends earlier.
    context.moduleWidth = sizes[0];
    context.rowHeight = sizes[1];
    context.measuredModuleWidth = sizes[2];
    context.measuredRowHeight = sizes[3];
    normaliseCodeImage(context, small, false);
    // The columns placed by the earlier passes give the symbol's corners
    // unless this pass reads.
    const std::vector<float> columnX = g.columnX, columnSlope = g.columnSlope;
    bool read = false;
    if (readKeepingEdges(context, small) == 0 && decoder.result.bcCountModule > 0 && decoder.result.bcDataModule) {
      TDocBarCodeField decoded{};
      if (PDF417Decoder::mergeSegments(decoder.result, decoded) == 0) {
        ClearDocBarCodeField(&field);
        field.bcDataModule = decoded.bcDataModule;
        field.bcCountModule = decoded.bcCountModule;
        decoder.holdDecoded();
        read = true;
        a = 0;
      } else {
        ClearDocBarCodeField(&decoded);
      }
    }
    if (!read) {
      g.columnX = columnX;
      g.columnSlope = columnSlope;
    }
  }
  field.bcCodeResult = a;
  decoder.freeSegments();
  return a;
}

namespace {

// Where the codeword grid read placed its first and last columns (the row
// indicators), in the candidate image's pixels: the left edges of the two
// columns on the image's top and bottom rows, and the module width next to
// each (from the neighbouring column, 17 modules away). The grid lies on the
// normalised code image, `scale` times the candidate's width.
struct GridColumns {
  bool valid = false;
  float firstTop = 0, firstBottom = 0, lastTop = 0, lastBottom = 0;
  float firstModule = 0, lastModule = 0, module = 0;
};

GridColumns gridColumns(const CodeGrid& grid, float scale) {
  GridColumns g;
  const size_t n = grid.columnX.size();
  if (n < 3 || n != grid.columns || grid.columnSlope.size() != n || !(scale > 0)) return g;
  const auto& x = grid.columnX;
  const auto& s = grid.columnSlope;
  // A first column placed at the image's edge was not found there.
  if (!(x[0] > 0.f)) return g;
  g.firstTop = (x[0] - 0.5f * s[0]) / scale;
  g.firstBottom = (x[0] + 0.5f * s[0]) / scale;
  g.lastTop = (x[n - 1] - 0.5f * s[n - 1]) / scale;
  g.lastBottom = (x[n - 1] + 0.5f * s[n - 1]) / scale;
  g.firstModule = (x[1] - x[0]) / 17.f / scale;
  g.lastModule = (x[n - 1] - x[n - 2]) / 17.f / scale;
  g.module = (x[n - 1] - x[0]) / (17.f * float(n - 1)) / scale;
  g.valid = g.firstModule > 0 && g.lastModule > 0 && g.module > 0 && g.module < 1000;
  return g;
}

// The four corners (left bottom, left top, right top, right bottom) of a read
// symbol in the candidate image. A symbol of c data columns is 17 c + 69
// modules wide: the start pattern (17), the two row indicators and the data
// columns (17 each), the stop pattern (18). The left side is the start
// pattern's outer edge; the stop pattern, often cut by the candidate's edge,
// is placed by its inner edge, 17 c + 51 modules from the left. With both
// patterns found, their distance gives the module on the top and bottom
// edges; with one, the module comes from the grid read (else the measured
// one). Without either, the candidate image's bounds.
std::vector<cv::Point2f> symbolCorners(const SymbolCandidate& candidate, const TPDF417Info& info,
                                       const GridColumns& grid) {
  const PositionPDF417& p = candidate.position;
  const float W = float(candidate.image.cols - 1), H = float(candidate.image.rows - 1);
  const bool startExact = p.startRegion.exact && p.startRegion.kind == kKindStart;
  const bool stopExact = p.stopRegion.exact && p.stopRegion.kind == kKindStop;
  const int c = info.bcColumn;
  float module = grid.valid ? grid.module : info.minX;
  if (!(module > 0 && module < 1000)) module = p.moduleWidth;
  if ((!startExact && !stopExact) || c < 1 || c > 30 || !(module > 0 && module < 1000)) {
    return {{0.f, H}, {0.f, 0.f}, {W, 0.f}, {W, H}};
  }
  const float toStop = float(17 * c + 51), full = float(17 * c + 69);
  // The top and bottom are the refined bounds' (the guard patterns found can
  // be shorter than the symbol) less the two pixels the edge search leaves on
  // either side, within the image.
  float yTop = std::clamp(p.bounds.y + 2.f, 0.f, H), yBottom = std::clamp(p.bounds.y + p.bounds.height - 2.f, 0.f, H);
  if (!(yBottom > yTop)) yTop = 0.f, yBottom = H;
  // The region's left edge: its two corners of least x, the upper first (a
  // region turned by half a turn keeps its corners' order, not their places).
  auto leftEdge = [](const SymbolRegion& r) {
    std::array<cv::Point2f, 4> c = r.corners;
    std::sort(c.begin(), c.end(), [](const cv::Point2f& u, const cv::Point2f& v) { return u.x < v.x; });
    return c[0].y <= c[1].y ? std::pair{c[0], c[1]} : std::pair{c[1], c[0]};
  };
  // The x of a guard pattern's left edge at the row y, the line through its
  // corners prolonged; a pattern found over less than half the symbol's
  // height gives the edge's place, not its tilt.
  auto xAt = [&](const SymbolRegion& r, float y) {
    const auto [a, b] = leftEdge(r);
    if (std::fabs(b.y - a.y) < 0.5f * (yBottom - yTop)) return 0.5f * (a.x + b.x);
    return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
  };
  // The grid's first or last column's left edge at the row y.
  auto gridAt = [&](float top, float bottom, float y) { return H > 0 ? top + (bottom - top) * y / H : top; };
  // One edge of the symbol at the row y.
  auto edge = [&](float y) {
    float left, right;
    if (startExact && stopExact) {
      left = xAt(p.startRegion, y);
      const float inner = xAt(p.stopRegion, y);
      const float m = (inner - left) / toStop;
      right = inner + 18.f * (m > 0 ? m : module);
    } else if (startExact) {
      left = xAt(p.startRegion, y);
      // The stop pattern follows the last column read, 35 modules on.
      right = grid.valid ? gridAt(grid.lastTop, grid.lastBottom, y) + 35.f * grid.lastModule : left + full * module;
    } else {
      right = xAt(p.stopRegion, y) + 18.f * module;
      // The start pattern's 17 modules lie before the first column read.
      left = grid.valid ? gridAt(grid.firstTop, grid.firstBottom, y) - 17.f * grid.firstModule : right - full * module;
    }
    return std::pair<cv::Point2f, cv::Point2f>{{left, y}, {right, y}};
  };
  const auto top = edge(yTop), bottom = edge(yBottom);
  return {bottom.first, top.first, top.second, bottom.second};
}

// Sine of the tilt past which the guard patterns count as turned.
constexpr float kTurnedGuardSine = 0.2079f;  // 12 degrees

// Whether the guard patterns the detection found lie turned by more than 12
// degrees: such a symbol is not read from the unturned whole image (its rows
// cross the scan lines), only from the turned crops of its detections.
bool guardsTurned(const SymbolRegion& start, const SymbolRegion& stop) {
  const SymbolRegion* known = nullptr;
  for (const bool exactOnly : {true, false}) {
    for (const SymbolRegion* r : {&start, &stop}) {
      if (known || r->kind == kKindNone || (exactOnly && !r->exact)) continue;
      if (r->direction.x != 0.f || r->direction.y != 0.f) known = r;
    }
  }
  if (!known) return false;
  const float length = std::hypot(known->direction.x, known->direction.y);
  return std::fabs(known->direction.y) > kTurnedGuardSine * length;
}

}  // namespace

namespace pdf417 {

namespace {
constexpr int kMaxSegmentsPerImage = 8;
// The least error-correction level (2: eight check words) of a symbol whose
// read of fewer than five bytes is taken.
constexpr int kShortReadLevel = 2;

std::string firstModuleBytes(const TDocBarCodeField& f) {
  if (!f.bcDataModule || f.bcCountModule < 1 || !f.bcDataModule[0].mData || f.bcDataModule[0].mLength <= 0) return {};
  return std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData), size_t(f.bcDataModule[0].mLength));
}
}  // namespace

void readFromDetections(bool tryWholeImageFirst, int codesWanted, int detectionsTried, const SymbolRegion& start,
                        const SymbolRegion& stop, CodeReaderContext& context, std::vector<DetectionQuad> detections,
                        const cv::Mat& image, std::vector<TDocBarCodeField>& fields, CodeCorners& corners,
                        PendingDetections* rest) {
  common::log::function_scope scope("pdf417::readFromDetections");
  corners = CodeCorners{};
  int codesRead = 0, candidatesRead = 0;
  const RefineParams params;
  // The candidates each refinement made, by its quadrilateral: the
  // refinement of a quadrilateral met again makes the same candidates (it
  // reads only the image, the guard patterns and the corners), so they are
  // offered again as they were. Only their reading is repeated, which
  // depends on the candidates read before. A refinement whose reading
  // stopped it ends the search, so every one kept made all its candidates.
  // (A quadrilateral the rough search adds later is refined again.)
  struct Refined {
    std::array<cv::Point2f, 4> corners;
    bool whole = false;
    std::vector<SymbolCandidate> candidates;
  };
  std::vector<Refined> refined;
  bool first = true;
  for (size_t k = 0; candidatesRead < detectionsTried; ++k) {
    // The detections that wait are made when the reader gets to them.
    if (k == detections.size() && rest) rest->makeInto(detections);
    if (k >= detections.size()) break;
    const DetectionQuad detection = detections[k];
    const bool whole = first && tryWholeImageFirst;
    first = false;
    // A turned symbol is read from the turned crops that follow.
    const bool more = detections.size() > 1 || (rest && rest->waiting());
    if (whole && more && guardsTurned(start, stop)) continue;
    // Each candidate is read as soon as the refinement has made it: once the
    // codes wanted are read, the candidates after it are never made.
    bool done = false;
    const auto readCandidate = [&](SymbolCandidate& candidate) {
      const PositionPDF417& p = candidate.position;
      const bool hasStart = p.startRegion.kind != kKindNone && p.startRegion.exact;
      const bool hasStop = p.stopRegion.kind != kKindNone && p.stopRegion.exact;
      DetectionQuad quad = makeDetection();
      std::vector<cv::Point2f> points;
      for (const SymbolRegion* r : {&p.startRegion, &p.stopRegion}) {
        if (r->kind == kKindNone) continue;
        points.insert(points.end(), r->corners.begin(), r->corners.end());
      }
      if (!points.empty()) {
        cv::Point2f q[4];
        cv::minAreaRect(points).points(q);
        for (int i = 0; i < 4; ++i) quad.corners[size_t(i)] = q[i];
      }
      TDocBarCodeField field{};
      field.bcType_DETECT = 2;
      field.bcType_DECODE = 5;
      field.bcPDF417INFO.minX = p.moduleWidth > 0 && p.moduleWidth < 1000 ? p.moduleWidth : 0.f;
      // Box of the candidate on the page.
      const cv::Rect qb = rectFromDetection(quad).boundingRect();
      int x = qb.x, y = qb.y;
      cv::Point2f direction(0.f, 0.f);
      if (start.kind == kKindStart) {
        x += start.box.x;
        y += start.box.y;
        direction = start.direction;
      } else if (stop.kind == kKindStopReversed || stop.kind == kKindStop) {
        x += stop.kind == kKindStopReversed ? stop.box.x : stop.box.x + stop.box.width - candidate.image.cols;
        y += stop.box.y;
        direction = stop.direction;
      }
      const bool horizontal = (direction.x == 0.f && direction.y == 0.f) || std::fabs(direction.x) > 0.5f;
      const int right = x + (horizontal ? candidate.image.cols : candidate.image.rows);
      const int bottom = y + (horizontal ? candidate.image.rows : candidate.image.cols);
      auto inRange = [](int v) { return v >= 0 && v <= 100000; };
      if (inRange(x) && inRange(y) && inRange(right) && inRange(bottom)) {
        field.bcROI_DETECT = TRect{x, y, right, bottom};
      }
      field.bcPDF417INFO.Angle = hasStart && hasStop ? 4.f : hasStart ? 2.f : hasStop ? 3.f : 1.f;

      // The candidate's pixels through the contrast table (a copy of its own
      // when the table leaves them as they are: the reading writes on it).
      cv::Mat clone;
      barcodes::percentileContrastLut(candidate.image, clone, float(int(kContrastTable[candidatesRead % 5])), false);
      if (clone.data == candidate.image.data) clone = candidate.image.clone();
      ++candidatesRead;
      const int a = ReadPDF417(context, clone, field);
      const GridColumns gridRead =
          gridColumns(context.grid, candidate.image.cols > 0 ? float(clone.cols) / float(candidate.image.cols) : 0.f);
      fields.emplace_back();
      copyDocBarCodeField(field, fields.back());
      freeDocBarCodeField(field);
      resetGrid(context.grid);

      // The symbol's extent in the image read. The corners are the read
      // symbol's own (symbolCorners, from the guard patterns' edges and the
      // code size) rather than the corners of the position's bounds
      // rectangle: the guard patterns found can be shorter than the symbol
      // and the stop pattern is often cut by the candidate's edge, so that
      // rectangle misses the symbol's ends. symbolCorners lists left bottom,
      // left top, right top, right bottom, each named by its place in the
      // upright candidate image; the code box is taken from the same four.
      std::vector<cv::Point> polygon;
      {
        std::vector<cv::Point2f> mapped;
        cv::perspectiveTransform(symbolCorners(candidate, fields.back().bcPDF417INFO, gridRead), mapped,
                                 cv::Mat(candidate.fromImage.inv()));
        for (const auto& q : mapped) polygon.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
      }
      if (polygon.size() == 4) {
        corners.leftTop = polygon[1];
        corners.leftBottom = polygon[0];
        corners.rightTop = polygon[2];
        corners.rightBottom = polygon[3];
        if (image.rows != 0) {
          for (cv::Point* c : {&corners.leftTop, &corners.leftBottom, &corners.rightTop, &corners.rightBottom}) {
            c->y = image.rows - c->y;
          }
        }
      }
      int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
      for (const cv::Point& c : polygon) {
        minX = std::min(minX, c.x), minY = std::min(minY, c.y), maxX = std::max(maxX, c.x), maxY = std::max(maxY, c.y);
      }
      const TRect box{std::max(0, minX), std::max(0, minY), std::min(image.cols - 1, maxX), std::min(image.rows - 1, maxY)};

      TDocBarCodeField& stored = fields.back();
      const int r = stored.bcCodeResult;
      // Fewer than five bytes are taken only from a symbol with at least
      // eight check words: a few check words on a short read let noise pass.
      const bool hasData = stored.bcCountModule > 0 && stored.bcDataModule &&
                           (stored.bcDataModule[0].mLength >= 5 ||
                            (stored.bcDataModule[0].mLength >= 1 && stored.bcPDF417INFO.bcErrorLevel >= kShortReadLevel));
      if (a == 0 && r == 0 && hasData) {
        if (!polygon.empty() && inRange(box.left) && inRange(box.top) && inRange(box.right) && inRange(box.bottom)) {
          stored.bcROI_DETECT = box;
        }
        ++codesRead;
        scope.log("READ CODE FINISH SUSSESSFUL");
        // A Structured Append segment that is not its file's last: the
        // file's other segments are looked for on the same image.
        for (int32_t k = 1; k < stored.bcCountModule; ++k) {
          const TBarCodeModule& m = stored.bcDataModule[k];
          if (m.mType == kSegmentMacro && m.mReserved2 == 0 && codesWanted < kMaxSegmentsPerImage) ++codesWanted;
        }
      } else if (r == 0) {
        scope.log("READ CODE FINISH - clear false positive result");
        freeDocBarCodeField(stored);
        fields.pop_back();
        PDF417Decoder::instance().freeSegments();
      } else if (r == kDecodeFailed) {
        scope.log("READ CODE FINISH - too many errors");
      } else {
        scope.log("READ CODE FINISH - other errors");
      }
      done = codesRead >= codesWanted;
      return done;
    };
    const auto again = std::find_if(refined.begin(), refined.end(), [&](const Refined& r) {
      return r.whole == whole && r.corners == detection.corners;
    });
    // Only a quadrilateral that comes again later in the list keeps its
    // candidates (the others' memory is given back at once).
    const bool comesAgain = !whole && std::any_of(detections.begin() + std::ptrdiff_t(k) + 1, detections.end(),
                                                  [&](const DetectionQuad& d) { return d.corners == detection.corners; });
    if (again != refined.end()) {
      for (SymbolCandidate& candidate : again->candidates)
        if (readCandidate(candidate)) break;
    } else if (!comesAgain) {
      refineDetection(params, whole, image, start, stop, detection, readCandidate);
    } else {
      std::vector<SymbolCandidate> made;
      refineDetection(params, whole, image, start, stop, detection, [&](SymbolCandidate& candidate) {
        made.push_back(candidate);
        return readCandidate(candidate);
      });
      refined.push_back(Refined{detection.corners, whole, std::move(made)});
    }
    if (done) return;
  }
}

int processImage(ReaderState& state, const cv::Mat& image, DetectionMemo* memo) {
  common::log::function_scope scope("pdf417::processImage");
  if (image.empty() || image.rows == 0 || image.cols == 0) return -6001;
  state.clearBarcodes();
  cv::Mat grey;
  if (image.channels() > 1) {
    cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
  } else {
    grey = image;  // only read from here on
  }
  scope.log("detection start");
  SymbolRegion start(1.0), stop(1.0);
  std::vector<DetectionQuad> detections;
  PendingDetections rest;
  detectSymbols(grey, detections, start, stop, state.noDescription, state.smallImage, &rest, memo);
  if (detections.empty()) {
    scope.log("no detections");
    return kNoDetection;
  }
  scope.log("detection count: {}{}", detections.size(),
            rest.waiting() ? " and the rough search's, made when wanted" : "");
  scope.log("Verification and reading start");
  if (state.noDescription && state.smallImage) state.noDescription = false;
  state.context.noDescription = state.noDescription;
  std::vector<TDocBarCodeField> fields;
  const ReadingSettings& settings = readingSettings();
  readFromDetections(!state.context.noDescription, settings.codesWanted, settings.detectionsTried, start, stop,
                     state.context, std::move(detections), grey, fields, state.corners, &rest);
  bool anyRead = false;
  std::vector<std::string> seen;
  for (const auto& f : fields) {
    if (f.bcCodeResult != 0) continue;
    anyRead = true;
    // The same symbol found by two detections is reported once.
    const std::string bytes = firstModuleBytes(f);
    if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) continue;
    seen.push_back(bytes);
    state.barcodes.emplace_back();
    copyDocBarCodeField(f, state.barcodes.back());
  }
  if (!anyRead && !fields.empty()) {
    const TDocBarCodeField* pick = &fields.front();
    for (const auto& f : fields) {
      if (f.bcCountModule > 0 && f.bcDataModule && f.bcDataModule[0].mData && f.bcDataModule[0].mLength > 0) pick = &f;
    }
    state.barcodes.emplace_back();
    copyDocBarCodeField(*pick, state.barcodes.back());
  }
  for (auto& f : fields) freeDocBarCodeField(f);
  scope.log("Verification and reading finish");
  if (!state.barcodes.empty()) detectorCache().confirm();
  return 0;
}

}  // namespace pdf417
}  // namespace pdf417reader
