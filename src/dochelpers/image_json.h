// Images in the JSON forms of the result model: an encoded image file carried
// as Base64 text ({"image", "format"}), or a raw bitmap carried as its header
// and Base64 pixel rows ({"bmi", "bits" or "bits_zip"}); and the decoding of
// an input file handed in as Base64 text.
//
// Raw images read here get their blocks from AllocBitmapInfo and
// AllocImageBits, so any part of the library can release them.
#pragma once

#include <string_view>

#include <rapidjson/document.h>

#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

// {"image": Base64 of the image encoded in the library-wide output format,
// "format": its extension}; an object without members when the container
// holds no image or the encoding fails.
rapidjson::Value EncodeImageToJson(const TRawImageContainer& image,
                                   rapidjson::Document::AllocatorType& allocator);

// Reads the raw form into `image` (both pointers set to null first). Pixel
// text shorter than the header's biSizeImage is taken as a zlib stream and
// inflated, never beyond that size. True when header and pixel rows were read
// and the rows hold the whole image the header describes; on false nothing is
// left allocated.
bool readRawImageJson(const rapidjson::Value& object, TRawImageContainer& image);

// DecodeInputFileToImages on a JSON string; false for anything else.
bool decodeImageMember(const rapidjson::Value& value, TRawImageContainer& image,
                       common::container::RclHolder* holder);

// Decodes Base64 text (a data-URI prefix allowed, padding optional) of an
// image file into `image`, replacing (and freeing) what it held. With a
// holder: the SHA-512 of the file bytes goes into "inputHash" of the first
// processing-parameter container's JSON value when that value has
// "processParam"; a PDF document is rendered by the PDF module (command
// 14001, with those parameters) and the holder takes references to its pages,
// leaving `image` as it is; for an image file, its metadata text is added as
// a container of type 114. False for empty or undecodable data; `image` is
// then unchanged.
bool DecodeInputFileToImages(std::string_view text, TRawImageContainer& image,
                             common::container::RclHolder* holder);

// The raw form of a non-empty object, else its "image" text decoded.
bool readImageMember(const rapidjson::Value& object, TRawImageContainer& image,
                     common::container::RclHolder* holder);
