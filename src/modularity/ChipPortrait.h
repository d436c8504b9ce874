// Portraits that some identity cards store in their data record as 1024
// bytes of WLT data, a photo format that only the card issuer's decoder
// library reads. The bytes are written to a temporary file, the outside
// decoder "WltRS" (entry "GetBmp") turns the file into a BMP, and the BMP is
// read back through the imaging library's command function.
#pragma once

#include <cstddef>
#include <string>

#include "results/records/graphic_records.h"

namespace common::chipparser {

// Size of a WLT photo; no more than the decoded bytes are written.
inline constexpr size_t kWltPhotoSize = 1024;

// Fills the graphic field with the portrait given as base64 text (standard
// alphabet, padded): its image becomes a copy of the picture, its type 201
// and its name the name of that type. 0 when done; 1 on failure, with the
// record unchanged. The record's other members stay as the caller set them.
int readImageData(const std::string& base64Text, TDocGraphicField& field);

// The display name of the portrait field type.
std::string PortraitFieldName();

}  // namespace common::chipparser
