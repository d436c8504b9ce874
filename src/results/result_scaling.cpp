// Scaling of the image coordinates held in a result.
#include <algorithm>

#include "results/container_copy.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"

namespace {

int32_t scaled(int32_t value, float factor) { return static_cast<int32_t>(static_cast<float>(value) * factor); }

void scale(TRect& rect, float factor) {
  rect.left = scaled(rect.left, factor);
  rect.top = scaled(rect.top, factor);
  rect.right = scaled(rect.right, factor);
  rect.bottom = scaled(rect.bottom, factor);
}

void scale(POINT& point, float factor) {
  point.x = scaled(point.x, factor);
  point.y = scaled(point.y, factor);
}

void scaleTextFields(TDocVisualExtendedInfo& info, float factor) {
  if (info.pArrayFields == nullptr) return;
  for (uint32_t f = 0; f < info.nFields; ++f) {
    TDocVisualExtendedField& field = info.pArrayFields[f];
    scale(field.FieldRect, factor);
    if (field.StringsResult == nullptr) continue;
    for (int32_t s = 0; s < field.StringsCount; ++s) {
      TStringResultSDK& line = field.StringsResult[s];
      if (line.StringResult == nullptr) continue;
      for (uint32_t k = 0; k < line.SymbolsCount; ++k) scale(line.StringResult[k].SymbolRect, factor);
    }
  }
}

void scaleMrzQuality(TDocMRZTestQuality& quality, float factor) {
  const int32_t rows = std::clamp(quality.StrCount, 0, TDocMRZTestQuality::kMaxStrings);
  for (int32_t s = 0; s < rows; ++s) {
    TMRZQualityString& row = quality.Strings[s];
    scale(row.StringBorders, factor);
    row.ErrorPOSITION.Left *= factor;
    row.ErrorPOSITION.Top *= factor;
    row.ErrorPOSITION.Right *= factor;
    row.ErrorPOSITION.Bottom *= factor;
    const int32_t symbols = std::clamp(row.SymbolsCount, 0, TMRZQualityString::kMaxSymbols);
    for (int32_t k = 0; k < symbols; ++k) scale(row.SymbolsEstimations[k].SymbolBounds, factor);
  }
}

void scalePosition(TDocumentPosition& position, float factor) {
  position.Width = scaled(position.Width, factor);
  position.Height = scaled(position.Height, factor);
  scale(position.Center, factor);
  scale(position.LeftTop, factor);
  scale(position.LeftBottom, factor);
  scale(position.RightTop, factor);
  scale(position.RightBottom, factor);
  position.Dpi = scaled(position.Dpi, factor);
}

void scaleMrzDetector(TResultMRZDetector& detector, float factor) {
  for (float& value : detector.boundingQuadrangle) value *= factor;
  const int32_t rows = std::clamp(detector.MRZRowsNum, 0, TResultMRZDetector::kMaxRows);
  for (int32_t r = 0; r < rows; ++r) {
    TMRZDetectorRow& row = detector.MRZRows[r];
    const int32_t symbols = std::clamp(row.length, 0, TMRZDetectorRow::kMaxSymbols);
    for (int32_t k = 0; k < symbols; ++k)
      for (float& value : row.symbols[k]) value *= factor;
  }
}

void scaleFaces(TFaceDetectionResult& faces, float factor) {
  if (faces.Res == nullptr) return;
  for (int32_t i = 0; i < faces.Count; ++i) {
    scale(faces.Res[i].FaceRect, factor);
    scale(faces.Res[i].FieldRect, factor);
  }
}

}  // namespace

void scaleResultCoordinates(TResultContainer* container, float factor) {
  if (container == nullptr || container->buffer == nullptr) return;
  uint8_t* buffer = container->buffer;
  switch (container->result_type) {
    case 3: case 17: case 18: case 26:
      scaleTextFields(*reinterpret_cast<TDocVisualExtendedInfo*>(buffer), factor);
      break;
    case 7:
      scaleMrzQuality(*reinterpret_cast<TDocMRZTestQuality*>(buffer), factor);
      break;
    case 85:
      scalePosition(*reinterpret_cast<TDocumentPosition*>(buffer), factor);
      break;
    case 87:
      scaleMrzDetector(*reinterpret_cast<TResultMRZDetector*>(buffer), factor);
      break;
    case 97:
      scaleFaces(*reinterpret_cast<TFaceDetectionResult*>(buffer), factor);
      break;
    default:
      break;
  }
}
