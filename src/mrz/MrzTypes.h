// Records of the MRZ detection engine: formats and numeric parameters of a
// run, blobs and blob lines, the rotation frame of a candidate area, the
// candidate itself, recognition results and the fixed-layout detector record
// handed out as a result container.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "results/records/mrz_detector_records.h"

namespace mrz_detector {

// One MRZ layout the blob detector looks for (twenty 32-bit values).
struct MrzFormat {
  int32_t minLineBlobs = 30;
  int32_t maxLineBlobs = 100;
  int32_t minLineDistance = 1;
  int32_t maxLineDistance = 7;
  int32_t symbolsPerLine = 44;
  int32_t lineCount = 2;
  float reserved0 = 0.5f;
  float marginFactor = 1.0f;
  float gapFactor = 4.0f;
  float wideGapFactor = 1.5f;
  int32_t maxWideGaps = 7;
  int32_t houghMinVotes = 4;
  float runGapFactor = 2.0f;
  float angleRangeFactor = 1.0f;
  float runCountTolerance = 2.0f;
  int32_t houghMaxLines = 50;
  float rhoFraction = 0.05f;
  int32_t maxBlobsBeforeRetry = 100;
  float retryExtractionOffset = 40.0f;
  int32_t formatId = 2;
};

// The record of a format id: 0 3x30, 1 2x36, 2 2x44, 3 1x30, 4 1x6, 5 2x30,
// 6 2x38, 7 3x38; any other id gives 2x44 with at least 30 blobs per line.
MrzFormat makeMrzFormat(int32_t formatId);

// Numeric parameters of one detector run; the detection stages write some of
// them, so one set serves one run at a time.
struct MRZDetectorParams {
  double minBlobAreaFraction = 0.0001;
  double maxBlobAreaFraction = 0.01;
  double retryScale = 1.0;
  int32_t maxImageSide = 690;
  bool retryAllowed = false;
  int32_t resolution = 0;
  float minBlobScore = 0.05f;
  double reserved0 = 1.3;
  float lineAngleTolerance = 0.0174533f;
  int32_t minBlobsPerLine = 20;
  int32_t maxLines = 40;
  bool reserved1 = true;
  bool debug = false;
  int64_t minRunBlobs = 4;
  float maxCountDeviation = 4.5f;
  bool flipInput = false;
  std::vector<int32_t> orientationClasses{1, 3};
  float minRescueConfidence = 0.1f;
  int32_t maxCombinations = 2;
  int32_t mode = 2;
  float maxAreaFactor = 1.0f;
  int32_t extractionOffset = 0;
  int32_t extractionType = 0;

  bool operator==(const MRZDetectorParams&) const = default;
};

// A character-sized dark region.
struct Blob {
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
  float angle = -1.0f;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t id = -1;
  float along = 0.0f;
  float value = 0.0f;  // per-blob value of an outlier filter
  std::vector<cv::Point2f> points;
  float probability = 0.0f;
};
using BlobPtr = std::shared_ptr<Blob>;

// A straight line of blobs in normal form x cos(theta) + y sin(theta) = rho.
struct BlobLine {
  float rho = 0.0f;
  float theta = 0.0f;
  std::vector<BlobPtr> blobs;
  float countDeviation = FLT_MAX;
  float variation = 0.0f;
  float spacing = FLT_MAX;
  int32_t used = 0;
  int32_t reserved = 0;
};

struct RecognitionCandidate {
  char code = 0;
  float confidence = 0.0f;
};

struct RecognizedSymbol {
  std::vector<RecognitionCandidate> candidates;
  std::vector<float> profile;
  cv::Rect box;
};

// Turns an image about its centre into a square whose side is its diagonal.
struct RotationFrame {
  int32_t diagonal = 0;
  float scale = 1.0f;
  float angle = 0.0f;
  cv::Mat forward;  // 2x3, double
  cv::Mat inverse;  // 3x3, double
  int32_t width = 0;
  int32_t height = 0;
  cv::Point2f centre;
  cv::Point2f shift;
  cv::Point2f offset;

  void set(float angleRad, int32_t w, int32_t h);
  void mapPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out) const;
};

struct MrzCandidate;

struct RecognitionResult {
  std::vector<std::vector<RecognizedSymbol>> lines;
  std::vector<std::vector<uint8_t>> lineBytes;
  float score = 0.0f;

  std::string toText() const;
  void reshape(const MrzCandidate& candidate);
  float minConfidence() const;
  float meanConfidence() const;
  size_t firstLineLength() const;
  void lineTexts(std::vector<std::vector<uint8_t>>& out) const;
  double spacingSpread() const;
};

// One detected MRZ area.
struct MrzCandidate {
  std::vector<std::pair<float, float>> lineParams;
  int32_t status = 5;
  float meanDeviation = FLT_MAX;
  float unitSize = FLT_MAX;
  float symbolWidth = 0.0f;
  float symbolHeight = 0.0f;
  RotationFrame frame;
  float reserved0 = 0.0f;
  float reserved1 = 0.0f;
  cv::Mat image;
  MrzFormat format = [] {
    MrzFormat f = makeMrzFormat(-1);
    f.formatId = 2;
    return f;
  }();
  std::vector<cv::Point2f> polygon;
  std::vector<cv::Point2f> tightPolygon;
  std::vector<std::vector<BlobPtr>> blobLines;
  std::vector<std::vector<std::vector<cv::Point2f>>> symbolPolygons;

  float scale(float factor);
  void buildSymbolPolygons();
  void cropToSymbols(RecognitionResult& result);
  void rebuildBlobLines(const RecognitionResult& result);
  void rotate180();
  void clear();
};

// Payload of a result container of type 87 (8500 bytes): the results record.
using ResultMRZDetector = TResultMRZDetector;
static_assert(sizeof(ResultMRZDetector) == 8500);

inline constexpr int32_t kResultTypeMrzDetector = 87;

// The record of a recognised candidate (its tight polygon and symbol polygons).
void fillResultMRZDetector(const MrzCandidate& candidate, ResultMRZDetector& out);

}  // namespace mrz_detector
