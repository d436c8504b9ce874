// Geometry of the request's image input: the host's frame crop, the shift of
// the host's barcode coordinates by the crop origin, the turn of the host's
// face rectangles, their log lines, and the vertical mirror of raw images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <json/value.h>

#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

struct CropOrigin {
  int32_t x = 0;
  int32_t y = 0;
};

// Width and height of the first raw image (type 1) with both non-zero;
// 0, 0 when there is none.
std::array<int32_t, 2> firstRawImageSize(RclHolder& holder);

// Crops the holder's raw images (IR_Full ones excepted) to the frame of
// imageInputParam widened by the margin factor times the smaller frame side,
// writes imageInputParam "frame" (the frame in the cropped, turned image) and
// the crop origin. The origin is written only when a crop rectangle was
// computed. Returns 0.
int32_t cropImagesByFrame(Json::Value& imageInputParam, RclHolder& holder, double marginFactor,
                          CropOrigin& origin);
// Every raw uncropped image (16) held by reference to the pixels of a raw
// image (1) of the holder becomes an owned copy of its own, so that what
// changes the raw image in place leaves the uncropped one as it was.
void detachSharedUncroppedImages(RclHolder& holder);
// "barcodeData" bounds and corners moved by minus the origin.
void shiftBarcodeCoordinates(Json::Value& request, const CropOrigin& origin);
// Face rectangles and roll angles turned by the turn code (1 none, 2 half,
// 4 quarter counter-clockwise, 8 quarter clockwise) in an image W x H.
void turnFaceMetadata(Json::Value& faceMetadata, int32_t turn, int32_t width, int32_t height);
// One line per face: "face position: x=.., y=.., w=.., h=.., angle=..".
void logFacePositions(const Json::Value& faceMetadata);
// Rows of every raw (1) and raw uncropped (16) image reversed in place,
// each image once however many containers share its pixels.
void MirrorRawImages(RclHolder& holder);
// The rotation code of an imageInputParam "rotation": 1 for |90|, 2 for
// |180|, 3 for |270|, 0 otherwise.
int32_t rotationCode(const Json::Value& imageInputParam);

}  // namespace procmgr
