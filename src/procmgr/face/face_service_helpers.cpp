// Face-service result helpers.
#include "procmgr/face/face_service_helpers.h"

#include <memory>

#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "imaging/RawImage.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace rclhelp {
namespace {

// Translates between the face service's numbers and bytes and the element types, diagnoses and
// images used by the request and response code. The functions keep no state and answer bad input
// with false or an empty or default result. The pair table is searched from the top, so kinds 3
// and 1, in either order, give the row with list flag 1 and element type 19.
constexpr FaceComparisonPair kPairs[] = {
    {0, 2, 0, 0},  {0, 15, 2, 1}, {0, 16, 1, 1}, {0, 14, 6, 1}, {0, 14, 6, 2}, {1, 19, 3, 1}, {1, 20, 3, 2},
    {1, 29, 1, 5}, {1, 30, 2, 5}, {1, 31, 3, 5}, {0, 46, 7, 1}, {0, 47, 7, 2}, {1, 48, 7, 5}, {1, 49, 3, 7},
};

constexpr int32_t kJpegQuality = 85;

}  // namespace

bool findComparisonPair(int32_t first, int32_t second, FaceComparisonPair& row) {
  for (const FaceComparisonPair& pair : kPairs) {
    if ((pair.referenceKind == first && pair.imageKind == second) ||
        (pair.imageKind == first && pair.referenceKind == second)) {
      row = pair;
      return true;
    }
  }
  return false;
}

// An unlisted number gives 0 here but 152 in mapFaceServiceCode, so an unknown ErrorCode yields no
// diagnose while an unknown code counts as a failure.
int32_t mapFaceServiceErrorCode(uint32_t errorCode) {
  switch (errorCode) {
    case 1: return 155;
    case 2: case 4: return 2;
    case 3: return 152;
    case 5: return 153;
    default: return 0;
  }
}

int32_t mapFaceServiceCode(uint32_t code) {
  switch (code) {
    case 0: return 0;
    case 200: return 155;
    case 203: return 2;
    case 214: return 156;
    case 228: return 153;
    case 237: return 150;
    default: return 152;
  }
}

std::vector<uint8_t> encodeFaceImageJpeg(const TRawImageContainer& image) {
  if (image.bmi == nullptr || image.bits == nullptr) return {};
  try {
    return imaging::EncodeRawImageJpeg(image, kJpegQuality);
  } catch (...) {
    // An encoder failure looks like a missing picture: the request keeps the image entry with
    // empty JPEG bytes.
    return {};
  }
}

FaceDetection parseFaceDetection(const Json::Value& value) {
  FaceDetection detection;
  if (!value.isObject()) return detection;
  const Json::Value& crop = value["crop"];
  if (crop.isString()) {
    Base64Decoder decoder(crop.asString());
    const std::string bytes = decoder.Result();
    if (decoder.status() == Base64Decoder::Ok && !bytes.empty()) detection.crop.assign(bytes.begin(), bytes.end());
  }
  const Json::Value& roi = value["roi"];
  // The region is taken whole or not at all: three numbers, or a text among four, leave zeros.
  if (roi.isArray() && roi.size() == 4) {
    bool numbers = true;
    for (const Json::Value& v : roi) numbers = numbers && v.isNumeric();
    if (numbers)
      // A number outside the 32-bit range (a malformed reply) reads as 0
      // instead of throwing out of the reply parser.
      for (Json::ArrayIndex i = 0; i < 4; ++i) detection.roi[i] = jsonToInt32(roi[i]);
  }
  return detection;
}

}  // namespace rclhelp
