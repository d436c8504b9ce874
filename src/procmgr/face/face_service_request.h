// A face-service request gathered from one result holder: the portraits as
// JPEG bytes, the person's and the device's metadata and the depth data of a
// depth capture; written as the comparison (or search), detection or
// depth-liveness request text, or as the binary image block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "results/records/graphic_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// One collected image.
struct FaceRequestImage {
  int32_t age = 0;
  bool flip = false;
  std::vector<uint8_t> jpeg;
  // The graphic field's image inside the holder's container (not owned);
  // null for the live-portrait placeholder.
  const TRawImageContainer* source = nullptr;
  int32_t kind = 0;
};

// The settings shared with the face service: the key text of the image
// block (eight characters; the block's XOR is obfuscation, not protection)
// and the two reserved tags that are never forwarded at the request's top
// level.
struct FaceServiceBlockSettings {
  std::string blockKey = "Tvr8Fc4b";
  std::vector<std::string> reservedTags{"6f1c2a4e-93b7-4d2e-8a51-0c7e5b9d3f21",
                                        "b2d84f07-1e6a-4c39-9f5d-7a0e3c68b415"};
};

class FaceServiceRequest {
 public:
  FaceServiceRequest(RclHolder& holder, bool withSecondPortraitField = false);
  ~FaceServiceRequest();
  FaceServiceRequest(const FaceServiceRequest&) = delete;
  FaceServiceRequest& operator=(const FaceServiceRequest&) = delete;

  // The comparison request, or the search request in search mode; empty
  // without an image to send.
  std::string GeneratePortraitComparisonRequest(bool searchMode) const;
  // The detection request of the document portrait; empty without one.
  std::string GeneratePortraitDetectRequest() const;
  // The depth-liveness request; empty without depth data.
  std::string GenerateDepthRequest() const;
  // Merges the search settings (JSON object text; anything else counts as
  // an empty object) into the metadata and asks for the descriptor.
  void setSearch(const std::string& settings);
  // Adds the image of the first usable graphic field of the type; true when
  // an image of the kind existed already or was added.
  bool addPortraitImage(const TDocGraphicsInfo* graphics, int32_t fieldType, int32_t kind, int32_t age,
                        RclHolder& holder, uint32_t page);
  // The first image of the kind, or null.
  const FaceRequestImage* imageOfKind(int32_t kind) const;
  void clear();

  std::vector<FaceRequestImage> images;
  std::string depthData;
  double depthScale = 0.001;
  bool isChild = false;
  Json::Value metadata;
  FaceServiceBlockSettings settings;
};

// The person and device metadata of the holder ("computerName" always).
Json::Value buildFaceRequestMetadata(RclHolder& holder);
// The JSON object of an image, or null without JPEG bytes.
Json::Value faceRequestImageJson(const FaceRequestImage& image);
// The binary image block of the request with the metadata value; empty
// without images.
std::vector<uint8_t> packRequestImages(const FaceServiceRequest& request, const Json::Value& metadata);

}  // namespace rclhelp
