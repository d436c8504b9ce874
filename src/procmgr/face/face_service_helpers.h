// The fixed tables and small converters of the face-service exchange: the
// image-kind pairs and the authenticity elements they give, the maps from
// the service's codes to element diagnoses, the JPEG of an image to send and
// the reading of one face detection.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <json/value.h>

#include "results/result_container.h"

namespace rclhelp {

// Image kinds sent to the face service.
enum FaceImageKind : int32_t {
  kFaceKindNone = 0,
  kFaceKindDocument = 1,
  kFaceKindChip = 2,
  kFaceKindLive = 3,
  kFaceKindExternal = 5,
  kFaceKindSecondField = 6,
  kFaceKindBarcode = 7,
};

// One row of the comparison pair table: where the element goes (1 the
// Portrait_Comparison list, 0 the Authenticity list), its element type, the
// kind whose image is the element's image and the kind of its reference.
struct FaceComparisonPair {
  int32_t containerFlag = 0;
  int32_t elementType = 0;
  int32_t imageKind = 0;
  int32_t referenceKind = 0;
};

// The row of the unordered pair of kinds; false when no row matches.
bool findComparisonPair(int32_t first, int32_t second, FaceComparisonPair& row);

// The diagnose of the service's "ErrorCode" (0 for none) and of its "code".
int32_t mapFaceServiceErrorCode(uint32_t errorCode);
int32_t mapFaceServiceCode(uint32_t code);

// The image as JPEG of quality 85; empty when it cannot be encoded.
std::vector<uint8_t> encodeFaceImageJpeg(const TRawImageContainer& image);

// One face detection of the service: the crop's bytes and the region
// [x, y, width, height]; zeros when absent.
struct FaceDetection {
  std::vector<uint8_t> crop;
  std::array<int32_t, 4> roi{};
};
FaceDetection parseFaceDetection(const Json::Value& value);

}  // namespace rclhelp
