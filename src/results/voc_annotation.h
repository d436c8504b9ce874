// Box annotations in the Pascal VOC layout: when sample images are collected
// for training text detectors, the boxes found on an image are saved next to
// it as "<image base name>.xml", one "object" named "text" per box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A box in pixels, origin at the image's top-left corner.
struct VocBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Writes the annotation of `imagePath` (a folder gives the image "WHITE.JPG"
// inside it). Returns false in every case: a file that cannot be written
// leaves no annotation. File-system errors other than a missing path
// propagate.
bool WriteVocAnnotation(const std::vector<VocBox>& boxes, int32_t imageWidth, int32_t imageHeight,
                        const std::string& imagePath, int32_t depth);
