// Annotations in the layout of the LabelMe annotation tool, for building and
// checking training data: per image an object with the image size ("ver",
// "imagePath", "imageHeight", "imageWidth", "resolution", "imageData") and
// its labelled polygons under "shapes" ({"label", "shape_type" "polygon",
// "points" [[x, y], ...]}). Points are image pixels with y counted from the
// top: document positions and MRZ quadrangles, whose y runs upwards, are
// written as imageHeight - y; barcode rectangles as they are.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// The header members from the holder's raw images (1) with a bitmap header:
// the first of non-zero width and height (else the last one looked at) gives
// "imageHeight", "imageWidth" and "resolution" (horizontal pixels per
// metre), with "ver" 1, "imagePath" "WHITE.JPG" and "imageData" null.
// Nothing when that width is 0.
void setLabelMeImageHeader(RclHolder& holder, Json::Value& annotation);

// One annotation object of "Document" polygons (LeftBottom, RightBottom,
// RightTop, LeftTop) per page of the output holder (page 255 left out), in
// ascending page order, sized by the page's first sized raw image of the
// input holder. Stored under `baseKey` for page 0 and "page<P>/<baseKey>"
// for page P. Nothing without a raw image in the input; a page without a
// sized image ends the export there.
void exportLabelMeDocumentPositions(RclHolder& input, RclHolder& output, const std::string& baseKey,
                                    Json::Value& statistics);

// Per page of the holder, statistics["labelMeBarcodes"] (page 0) or
// statistics["page<P>/labelMeBarcodes"] gets "shapes": one "Barcode"
// rectangle per barcode field with its decoded ("type") and detected
// ("format") barcode type; null for a page without barcodes.
void exportLabelMeBarcodes(RclHolder& holder, Json::Value& statistics);

// On the first page with an MRZ detector result (87) and an MRZ text (3):
// the image header of that page and the MRZ quadrangle as the shape
// "MRZ<rows>", replacing a shape of that label already there. Nothing
// without such a page or without a non-zero "imageHeight".
void addLabelMeMrzShapes(RclHolder& holder, Json::Value& annotation);

// Appends one polygon per shape of `label` (every shape for an empty label):
// its points truncated to integers, points of other than two coordinates
// left out. A shape of other than four points (or a malformed one) empties
// the list and ends the reading. 0 when the list holds a polygon, else 1.
int readLabelMeShapes(const Json::Value& annotation, std::vector<std::vector<cv::Point>>& polygons,
                      const std::string& label);

// The polygons of the "Document" shapes; the list is emptied first.
void readLabelMeDocumentPolygons(const Json::Value& annotation, std::vector<std::vector<cv::Point>>& polygons);

}  // namespace rclhelp
