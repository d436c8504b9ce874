// Finding a document's rectangle on one binary frame of the reader's camera:
// the frame's contours become straight polygon edges, the dominant edge
// direction is found, parallel edges are grouped into lines, the lines are
// paired, and the pair of pairs that best forms a document rectangle wins,
// preferably one of the listed document formats.
//
// Lengths are measured in pixels of the analysed frame and converted to
// millimetres with its resolution in pixels per metre: mm = px * 1000 / ppm.
// Angles are in degrees.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace fullvideosensor {

// Document types of a result.
inline constexpr int32_t kDocTypeId1 = 0;
inline constexpr int32_t kDocTypeId2 = 1;
inline constexpr int32_t kDocTypeId3 = 2;
inline constexpr int32_t kDocTypeUnknown = 3;
inline constexpr int32_t kDocTypeId3Spread = 5;
inline constexpr int32_t kDocTypeUnlisted = 1000;
// The fit's value for "no format reached the type tolerance".
inline constexpr int32_t kNoType = 2147483647;

struct DocumentFormat {
  int32_t type;
  float length;  // mm, the longer side
  float width;   // mm, the shorter side
};

// The listed formats, in the order they are matched.
std::vector<DocumentFormat> DefaultDocumentFormats();

struct DocumentPosition {
  cv::Point2f corners[4];  // in the order of cv::boxPoints
  float angle = 0;         // degrees
  float area = 0;
  int32_t docType = 0;
};

// The edge-fitting parameters; each millimetre value has a pixel twin that
// `updatePixelTwins` computes for a resolution.
struct DocumentDetectionParameter {
  float minSegmentLengthMm = 3, minSegmentLength = 0;
  float minTotalLengthMm = 80, minTotalLength = 0;
  float pairDistanceMm = 27, pairDistance = 0;
  float rhoToleranceMm = 1, rhoTolerance = 0;
  int32_t angleWindow = 5;
  float minContourAreaMm = 5, minContourArea = 0;
  float approxEpsilon = 0;
  // 0: contour tree; other values: a plain contour list; 1 also drops the
  // edges along the image border.
  int32_t contourMode = 0;
  float typeScoreTolerance = 0.07f;
  // 1: only rectangles of a listed format count. Written by the settings
  // command while the detection thread reads it.
  std::atomic<int32_t> detectOnlyFormattedDoc{1};
  int32_t limitId3Size = 1;
  float id3RatioLimit = 0.99f;
  float approxEpsilonMm = 1;
  // The side a missing edge is added on: false below the nearest strong
  // line, true above the farthest.
  bool farEdgeFirst = false;

  // Every pixel twin as mm * ppm / 1000.
  void updatePixelTwins(int32_t ppm);
  // Every field back to its default value (pixel twins to 0).
  void resetDetectionParameters();
};

class DocumentDetect : public DocumentDetectionParameter {
 public:
  DocumentDetect();

  // Finds the document on `binary` (8-bit, 0/255). `rect` is kept by the
  // caller between frames and is read and written; `position` receives the
  // result in pixels with its area as a fraction of the image; `matched`
  // tells whether a document type was named. 0 when `position` was filled,
  // 1 when no document was found.
  int32_t analyzeContour(const cv::Mat& binary, int32_t ppm, cv::RotatedRect& rect, DocumentPosition& position,
                         bool& matched) const;

  std::vector<DocumentFormat> m_formats;
};

}  // namespace fullvideosensor
