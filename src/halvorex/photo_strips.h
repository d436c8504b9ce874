// The strips along the top and the left edge of the holder's photo, cut
// from the page images, turned level and brought to the reference
// resolution of the photo-frame checks.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "halvorex/photo_masks.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

// An image made here: rows bottom-up; empty when there is none.
struct StripImage {
  cv::Mat image;
  bool empty() const { return image.empty(); }
  ImageView view() const {
    return image.empty() ? ImageView{} : ImageView{image.data, int32_t(image.step), {image.cols, image.rows}};
  }
};

struct EdgeStrips {
  int32_t resolution = 0;
  StripImage topFull, leftFull;              // 24-bit, only above 19684 pixels per metre
  StripImage topWhite, topGray, topInfrared;  // scaled and turned level
  StripImage leftWhite, leftGray, leftInfrared;
  bool topReady = false, leftReady = false, infraredReady = false;
  IppiRect topRect{}, leftRect{};  // in the white image, before scaling
  int32_t topEdgeRow = 0, leftEdgeRow = 0;
};

// 0; -5502 for an empty list, a missing white image or a resolution below
// 100; -5501 without a photo record; -5505 when a step of the left strip
// fails. Strips of an edge that is not ready are left empty.
int32_t ExtractPhotoEdgeStrips(const TResultContainerList* list, int32_t reference, EdgeStrips& out);

}  // namespace halvorex
