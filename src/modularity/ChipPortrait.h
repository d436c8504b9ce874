// Portraits that some identity cards store in their data record as 1024
// bytes of WLT data, a photo format that only the card issuer's decoder
// library reads. The bytes are written to a temporary file, the outside
// decoder "WltRS" (entry "GetBmp") turns the file into a BMP, and the BMP is
// read back through the imaging library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "results/raw_image.h"
#include "results/result_container.h"

namespace common::chipparser {

inline constexpr int32_t kPortraitFieldType = 201;
// Size of a WLT photo; no more than the decoded bytes are written.
inline constexpr size_t kWltPhotoSize = 1024;

// Decodes the photo given as base64 text (standard alphabet, padded) into
// `image`, whose blocks are replaced by the picture's (allocated as
// results/raw_image.h does). 0 on success; 1 with `image` unchanged.
int decodeWltPortrait(const std::string& base64Text, TRawImageContainer& image);

// The display name of the portrait field type.
std::string PortraitFieldName();

// Fills a graphic field record (members FieldType, FieldName of 256
// characters and image) with the portrait: 0 when the record now holds it,
// 1 on failure with the record unchanged. Its other members stay as the
// caller set them.
template <class GraphicField>
int readImageData(const std::string& base64Text, GraphicField& field) {
  TRawImageContainer picture{nullptr, nullptr};
  if (decodeWltPortrait(base64Text, picture) != 0) return 1;
  FreeRawImageBlocks(field.image);
  field.image = picture;
  field.FieldType = kPortraitFieldType;
  const std::string name = PortraitFieldName();
  const size_t n = std::min(name.size(), sizeof(field.FieldName) - 1);
  std::memcpy(field.FieldName, name.data(), n);
  field.FieldName[n] = '\0';
  return 0;
}

}  // namespace common::chipparser
