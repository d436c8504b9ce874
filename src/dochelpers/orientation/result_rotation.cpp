// Turning result coordinates and images.
#include "dochelpers/orientation/result_rotation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "common/images/dib.h"
#include "results/raw_image.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/image_result_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/text_result_records.h"
#include "results/records/visual_field_records.h"

namespace {

bool Turns(int32_t code) { return code == kTurnHalf || code == kTurnCounterClockwise || code == kTurnClockwise; }
bool HasArea(SIZE size) { return size.cx > 0 && size.cy > 0; }

template <class T>
void TurnEdges(T& left, T& top, T& right, T& bottom, int32_t code, T w, T h) {
  const T l = left, t = top, r = right, b = bottom;
  switch (code) {
    case kTurnHalf: left = w - r, top = h - b, right = w - l, bottom = h - t; break;
    case kTurnCounterClockwise: left = t, top = w - r, right = b, bottom = w - l; break;
    case kTurnClockwise: left = h - b, top = l, right = h - t, bottom = r; break;
    default: break;
  }
}

template <class T>
void TurnXY(T& x, T& y, int32_t code, T w, T h) {
  const T px = x, py = y;
  switch (code) {
    case kTurnHalf: x = w - px, y = h - py; break;
    case kTurnCounterClockwise: x = py, y = w - px; break;
    case kTurnClockwise: x = h - py, y = px; break;
    default: break;
  }
}

void SwapCornerLabels(TDocumentPosition& position) {
  std::swap(position.LeftTop, position.RightBottom);
  std::swap(position.LeftBottom, position.RightTop);
}

void RotateTextFields(TDocVisualExtendedInfo* info, int32_t code, SIZE size) {
  if (info == nullptr || info->pArrayFields == nullptr) return;
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocVisualExtendedField& field = info->pArrayFields[f];
    RotateRect(&field.FieldRect, code, size);
    if (field.StringsResult == nullptr) continue;
    for (int32_t s = 0; s < field.StringsCount; ++s) {
      TStringResultSDK& line = field.StringsResult[s];
      if (line.StringResult == nullptr) continue;
      for (uint32_t i = 0; i < line.SymbolsCount; ++i) RotateRect(&line.StringResult[i].SymbolRect, code, size);
    }
  }
}

void RotateMrzQuality(TDocMRZTestQuality* quality, int32_t code, SIZE size) {
  if (quality == nullptr) return;
  // Every slot is turned, whatever the counts say.
  for (TMRZQualityString& line : quality->Strings) {
    RotateRect(&line.StringBorders, code, size);
    static_assert(sizeof(TMRZQualityRect) == sizeof(TRectF));
    TRectF error{line.ErrorPOSITION.Left, line.ErrorPOSITION.Top, line.ErrorPOSITION.Right,
                 line.ErrorPOSITION.Bottom};
    RotateRectF(&error, code, size);
    line.ErrorPOSITION = TMRZQualityRect{error.left, error.top, error.right, error.bottom};
    for (TMRZQualitySymbol& symbol : line.SymbolsEstimations) RotateRect(&symbol.SymbolBounds, code, size);
  }
}

void RotateMrzDetector(TResultMRZDetector* detector, int32_t code, SIZE size) {
  if (detector == nullptr) return;
  const int32_t rows = std::clamp(detector->MRZRowsNum, 0, TResultMRZDetector::kMaxRows);
  for (int32_t r = 0; r < rows; ++r) {
    TMRZDetectorRow& row = detector->MRZRows[r];
    const int32_t symbols = std::clamp(row.length, 0, TMRZDetectorRow::kMaxSymbols);
    for (int32_t s = 0; s < symbols; ++s) {
      for (int32_t corner = 0; corner < 4; ++corner) RotatePointF(&row.symbols[s][2 * corner], code, size);
    }
  }
  for (int32_t corner = 0; corner < 4; ++corner) RotatePointF(&detector->boundingQuadrangle[2 * corner], code, size);
}

void RotateTextResult(TTextResult* text, int32_t code, SIZE size) {
  if (text == nullptr || text->fieldList == nullptr) return;
  for (uint32_t f = 0; f < text->fieldCount; ++f) {
    TTextField& field = text->fieldList[f];
    if (field.valueList == nullptr) continue;
    for (uint32_t v = 0; v < field.valueCount; ++v) {
      TTextFieldValue& value = field.valueList[v];
      RotateRect(&value.fieldRect, code, size);
      if (value.originalSymbols == nullptr) continue;
      for (uint32_t s = 0; s < value.originalSymbolsCount; ++s) RotateRect(&value.originalSymbols[s].rect, code, size);
    }
  }
}

void RotateImagesResult(TImagesResult* images, int32_t code, SIZE size) {
  if (images == nullptr || images->fieldList == nullptr) return;
  for (uint32_t f = 0; f < images->fieldCount; ++f) {
    TImageField& field = images->fieldList[f];
    if (field.valueList == nullptr) continue;
    for (uint32_t v = 0; v < field.valueCount; ++v) RotateRect(&field.valueList[v].fieldRect, code, size);
  }
}

template <class List>
void ForEachCheck(List* list, auto&& action) {
  if (list == nullptr || list->List == nullptr) return;
  for (int64_t i = 0; i < static_cast<int64_t>(list->Count); ++i) {
    if (list->List[i] != nullptr) action(list->List[i]);
  }
}

}  // namespace

int32_t TurnCodeDegrees(int32_t code) {
  switch (code) {
    case kTurnClockwise: return 90;
    case kTurnHalf: return 180;
    case kTurnCounterClockwise: return 270;
    default: return 0;
  }
}

void RotatePoint(POINT* point, int32_t code, SIZE size) {
  if (point == nullptr || !Turns(code) || !HasArea(size)) return;
  TurnXY(point->x, point->y, code, size.cx, size.cy);
}

void RotatePointF(float* point, int32_t code, SIZE size) {
  if (point == nullptr || !Turns(code) || !HasArea(size)) return;
  TurnXY(point[0], point[1], code, static_cast<float>(size.cx), static_cast<float>(size.cy));
}

void RotateRect(TRect* rect, int32_t code, SIZE size) {
  if (rect == nullptr || !Turns(code) || !HasArea(size)) return;
  if (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0) return;
  TurnEdges(rect->left, rect->top, rect->right, rect->bottom, code, size.cx, size.cy);
}

void RotateRectF(TRectF* rect, int32_t code, SIZE size) {
  if (rect == nullptr || !Turns(code) || !HasArea(size)) return;
  TurnEdges(rect->left, rect->top, rect->right, rect->bottom, code, static_cast<float>(size.cx),
            static_cast<float>(size.cy));
}

void RotateImageContainer(TRawImageContainer* image, int32_t code) {
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) return;
  if (!Turns(code)) return;
  // A top-down bitmap (negative height) has its rows put in bottom-up order
  // first, the order the turns below read and write: the picture stays, so
  // its pixels turn with the coordinates of the results that lie on it.
  BITMAPINFOHEADER& stored = image->bmi->bmiHeader;
  if (stored.biHeight < 0 && stored.biHeight != INT32_MIN && stored.biWidth > 0) {
    FlipDibData(image->bmi, image->bits, 2);
    stored.biHeight = -stored.biHeight;
  }
  if (code == kTurnHalf) {
    FlipDibData(image->bmi, image->bits, 3);
    return;
  }
  if (code != kTurnCounterClockwise && code != kTurnClockwise) return;
  const BITMAPINFOHEADER& old = image->bmi->bmiHeader;
  if (old.biWidth <= 0 || old.biHeight <= 0) return;
  // The turned picture's header: width and height exchanged, the same depth
  // and resolution, the new buffer's size; the colour table stays.
  BITMAPINFO turned;
  std::memcpy(&turned, image->bmi, sizeof(BITMAPINFO));
  turned.bmiHeader.biWidth = old.biHeight;
  turned.bmiHeader.biHeight = old.biWidth;
  const size_t bytes = static_cast<size_t>(DibStride(old.biBitCount, turned.bmiHeader.biWidth)) *
                       static_cast<size_t>(turned.bmiHeader.biHeight);
  turned.bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  uint8_t* bits = AllocImageBits(bytes);
  // 900 tenths turn counter-clockwise as displayed, like code 4.
  if (!RotateDibData(image->bmi, &turned, image->bits, bits, code == kTurnCounterClockwise ? 900 : 2700)) {
    FreeImageBits(bits);
    return;
  }
  std::memcpy(&image->bmi->bmiHeader, &turned.bmiHeader, sizeof(BITMAPINFOHEADER));
  FreeImageBits(image->bits);
  image->bits = bits;
}

void RotateAreaList(TAreaArray* areas, int32_t code, SIZE size) {
  if (areas == nullptr || areas->Count <= 0) return;
  if (areas->List != nullptr) {
    for (int32_t i = 0; i < areas->Count; ++i) RotateRect(&areas->List[i], code, size);
  }
  if (areas->Points != nullptr) {
    for (int32_t i = 0; i < areas->Count; ++i) {
      TPointArray& points = areas->Points[i];
      if (points.PointsList == nullptr) continue;
      for (int32_t p = 0; p < points.PointCount; ++p) RotatePoint(&points.PointsList[p], code, size);
    }
  }
}

void RotateAuthenticityCheck(TAuthenticityCheckResult* check, int32_t code, SIZE size) {
  if (check == nullptr || check->List == nullptr) return;
  for (int32_t i = 0; i < check->Count; ++i) {
    void* element = check->List[i];
    if (element == nullptr) continue;
    switch (static_cast<uint32_t>(check->Type)) {
      case 1: case 2: case 8: case 512: case 4096: case 8192: case 0x10000: case 0x400000: case 0x800000: {
        auto* e = static_cast<TAuthenticityElement*>(element);
        RotateRect(&e->ElementRect, code, size);
        RotateAreaList(e->AreaList, code, size);
        break;
      }
      case 4: case 32: case 1024: case 0x8000: case 0x40000: case 0x80000: case 0x200000: {
        auto* e = static_cast<TAuthenticityImageElement*>(element);
        RotateRect(&e->Area, code, size);
        RotateAreaList(e->AreaList, code, size);
        RotateImageContainer(&e->EtalonImage, code);
        RotateImageContainer(&e->Image, code);
        break;
      }
      case 64: case 0x1000000: {
        auto* e = static_cast<TAuthenticityOCRSecurityTextElement*>(element);
        RotateRect(&e->FieldRect, code, size);
        RotateRect(&e->EtalonFieldRect, code, size);
        break;
      }
      case 16: case 0x4000: {
        auto* e = static_cast<TAuthenticityFibersElement*>(element);
        if (e->RectArray == nullptr) break;
        for (uint32_t r = 0; r < e->RectCount; ++r) RotateRect(&e->RectArray[r], code, size);
        break;
      }
      case 128: case 256:
        RotateRect(&static_cast<TAuthenticityPhotoIdentElement*>(element)->Area, code, size);
        break;
      default:
        break;
    }
  }
}

void RotateFaceDetection(TFaceDetectionResult* faces, int32_t code, SIZE size) {
  if (faces == nullptr || faces->Count <= 0 || faces->Res == nullptr) return;
  for (int32_t i = 0; i < faces->Count; ++i) {
    TFaceDetectionItem& face = faces->Res[i];
    RotateRect(&face.FaceRect, code, size);
    if (code == kTurnNone || !HasArea(size)) continue;
    for (POINT& landmark : face.Landmarks) RotatePoint(&landmark, code, size);
    // Orientation codes by turn: rows 2, 4, 8; columns 1, 2, 4, 8.
    static constexpr int32_t kRemap[3][4] = {{2, 1, 8, 4}, {4, 8, 2, 1}, {8, 4, 1, 2}};
    const int32_t row = code == kTurnHalf ? 0 : code == kTurnCounterClockwise ? 1 : code == kTurnClockwise ? 2 : -1;
    const int32_t column = face.Orientation == 1 ? 0 : face.Orientation == 2 ? 1 : face.Orientation == 4 ? 2
                         : face.Orientation == 8 ? 3 : -1;
    if (row >= 0 && column >= 0) face.Orientation = kRemap[row][column];
  }
}

void RotateResultContainerCoordinates(TResultContainer* container, int32_t code, SIZE size) {
  if (container == nullptr || code == kTurnNone || container->buffer == nullptr) return;
  void* buffer = container->buffer;
  switch (container->result_type) {
    case 1: case 16: case 23: case 24:
      RotateImageContainer(static_cast<TRawImageContainer*>(buffer), code);
      break;
    case 3: case 17: case 18: case 26:
      RotateTextFields(static_cast<TDocVisualExtendedInfo*>(buffer), code, size);
      break;
    case 5: {
      auto* barcodes = static_cast<TDocBarCodeInfo*>(buffer);
      if (barcodes->pArrayFields == nullptr) break;
      for (uint32_t i = 0; i < barcodes->nFields; ++i) RotateRect(&barcodes->pArrayFields[i].bcROI_DETECT, code, size);
      break;
    }
    case 6: case 19: case 32: case 35: case 103: {
      auto* graphics = static_cast<TDocGraphicsInfo*>(buffer);
      if (graphics->pArrayFields == nullptr) break;
      for (uint32_t i = 0; i < graphics->nFields; ++i) RotateRect(&graphics->pArrayFields[i].FieldRect, code, size);
      break;
    }
    case 7:
      RotateMrzQuality(static_cast<TDocMRZTestQuality*>(buffer), code, size);
      break;
    case 20: case 34: case 39:
      ForEachCheck(static_cast<TAuthenticityCheckList*>(buffer),
                   [&](TAuthenticityCheckResult* check) { RotateAuthenticityCheck(check, code, size); });
      break;
    case 30:
      ForEachCheck(static_cast<TImageQualityCheckList*>(buffer),
                   [&](TImageQualityCheck* check) { RotateAreaList(check->areas, code, size); });
      break;
    case 36:
      RotateTextResult(static_cast<TTextResult*>(buffer), code, size);
      break;
    case 37:
      RotateImagesResult(static_cast<TImagesResult*>(buffer), code, size);
      break;
    case 61:
      // The MRZ position keeps its corner labels and turns only upside down.
      if (code == kTurnHalf) {
        auto* position = static_cast<TDocumentPosition*>(buffer);
        RotatePoint(&position->LeftTop, code, size);
        RotatePoint(&position->RightBottom, code, size);
        RotatePoint(&position->LeftBottom, code, size);
        RotatePoint(&position->RightTop, code, size);
      }
      break;
    case 85:
      // The document position keeps its coordinates; upside down its corner
      // labels change places.
      if (code == kTurnHalf) SwapCornerLabels(*static_cast<TDocumentPosition*>(buffer));
      break;
    case 87:
      RotateMrzDetector(static_cast<TResultMRZDetector*>(buffer), code, size);
      break;
    case 88:
      RotateRect(static_cast<TRect*>(buffer), code, size);
      break;
    case 97:
      RotateFaceDetection(static_cast<TFaceDetectionResult*>(buffer), code, size);
      break;
    default:
      break;
  }
}
