// Reading PDF417 codes from a prepared grey image: detection, refinement
// into upright candidates, code size search from the row indicators,
// reading the grid in its reading modes and decoding the codewords.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/CellReader.h"
#include "barcodes/pdf417reader/Records.h"
#include "results/records/barcode_records.h"

namespace pdf417reader {

// What the code size search measured and the grid of the current code.
struct CodeReaderContext {
  float moduleWidth = 0.f;
  float rowHeight = 0.f;
  int32_t analyserThreshold = 20;
  bool noDescription = false;
  bool badPrint = false;
  CodeGrid grid;
  int32_t columns = -1;
  int32_t rows = -1;
  int32_t errorLevel = -1;
  float measuredModuleWidth = 0.f;
  float measuredRowHeight = 0.f;
  float sideCode = 0.f;
  // The data cells left without a codeword, and all data cells, in the
  // last pass of readCodewords (0 and 0 before one).
  int32_t unreadCells = 0;
  int32_t dataCells = 0;
};

// The four corners of the last code read, in page coordinates.
struct CodeCorners {
  cv::Point leftTop, leftBottom, rightTop, rightBottom;
};

// The reader's own state between reads: its barcode fields (deep copies it
// owns), the corner record, the context and the flags detection reads.
struct ReaderState {
  ReaderState() = default;
  ReaderState(const ReaderState&) = delete;
  ReaderState& operator=(const ReaderState&) = delete;
  ~ReaderState() { clearBarcodes(); }
  void clearBarcodes();

  std::vector<TDocBarCodeField> barcodes;
  CodeCorners corners;
  CodeReaderContext context;
  bool noDescription = true;
  bool smallImage = false;
};

inline constexpr int kNoDetection = -6803;
inline constexpr int kCodeSizeFailed = -6012;
inline constexpr int kStartPatternFailed = -6901;

class DetectionMemo;

namespace pdf417 {
// 0, -6001 (empty image) or -6803 (no detection). Given `memo`, the
// detection it holds for these pixels is reused (and one made is kept in
// it): a read of the same pixels again, with other flags, detects nothing
// anew.
int processImage(ReaderState& state, const cv::Mat& image, DetectionMemo* memo = nullptr);
// `rest`: detections made after those in `detections` once the reader
// gets past them (and only then).
void readFromDetections(bool tryWholeImageFirst, int codesWanted, int detectionsTried, const SymbolRegion& start,
                        const SymbolRegion& stop, CodeReaderContext& context, std::vector<DetectionQuad> detections,
                        const cv::Mat& image, std::vector<TDocBarCodeField>& fields, CodeCorners& corners,
                        PendingDetections* rest = nullptr);
}  // namespace pdf417

int ReadPDF417(CodeReaderContext& context, cv::Mat& image, TDocBarCodeField& field);
int findCodeSize(CodeReaderContext& context, cv::Mat& image, TPDF417Info& info);
int readRowIndicators(CodeReaderContext& context, int side, const cv::Mat& image, int h, int& columns, int& rows,
                      int& level);
int readCodewords(CodeReaderContext& context, cv::Mat& image);
bool sizeIsPlausible(int cEst, int rEst, int columns, int rows, int h);
int moduleWidthFromStartPattern(CodeReaderContext& context, const cv::Mat& image);
int rowHeightFromScanLines(CodeReaderContext& context, const cv::Mat& image);
// `sharpening` false: the image is resized alone, never sharpened.
void normaliseCodeImage(CodeReaderContext& context, cv::Mat& image, bool sharpening = true);
// One full reading pass whose cell lines keep the slope of their edges
// (normaliseLine's keepEdges), with the decode: 0 or the failure. Used on
// an image enlarged without sharpening.
int readKeepingEdges(CodeReaderContext& context, const cv::Mat& image);

}  // namespace pdf417reader
