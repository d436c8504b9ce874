// The Images result (37): every image of a document by graphic field type,
// from every source, as base64 JPEG text with its source, page, light and
// position; whole page images under the document-front field type (207).
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// The chip result types: 101, 102, 103, 104, 105, 48, 109.
const std::vector<uint32_t>& getRfidResultTypes();
bool isRfidResultType(uint32_t resultType);
// The MRZ result types: 3, 7, 87, 66, 61.
const std::vector<uint32_t>& getMrzResultTypes();

// Rebuilds the Images container of `output` from the images of `input`
// (and from the Images result `input` holds already, whose values are
// replaced in place by new images of the same origin). Images are encoded
// under the request's "processParam"."jpegImageSizeMax" bytes (0 or absent:
// no limit). Without any image, `output` is left without an Images
// container.
void buildImagesResult(const Json::Value& request, RclHolder& input, RclHolder& output);
// buildImagesResult without a size limit.
void buildImagesResultDefault(RclHolder& input, RclHolder& output);

// The image coder of the processing parameters: the images of `input`
// encoded within "jpegImageSizeMax" of `params` (the processing parameters,
// or a whole request holding them under "processParam"; null or empty:
// no limit) into the Images result of `output`.
void applyJpegImageSizeMax(const Json::Value& params, RclHolder& input, RclHolder& output);

}  // namespace rclhelp
