// Base of the pattern element checks: the page images of the input list by
// light, the portrait rectangle, the common resolution, the document type and
// the element's taught reference. Element objects live for one step of the
// unique-pattern driver and borrow the containers of the input list.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/result_container.h"

namespace common::log {
class function_scope;
}

namespace patterns {

class CUniquePattern {
 public:
  CUniquePattern() = default;
  CUniquePattern(const CUniquePattern&) = delete;
  CUniquePattern& operator=(const CUniquePattern&) = delete;

  // Fills the base from the list: 0, or -17002 for an absent or empty list
  // or two raw images of different resolutions (what was read stays).
  int32_t initialize(const TResultContainerList* list, common::log::function_scope& log);
  // Releases the element's images; documentId -1, the slots and teachMode cleared.
  virtual int32_t reset();
  // Turns the slots the element works on into its working images.
  virtual int32_t loadImages();

  int32_t documentId = -1;
  int32_t teachMode = 0;
  cv::Mat etalonImage;
  cv::Rect portraitRect;
  std::string samplePath;
  int32_t resolution = 0;
  const TRawImageContainer* whiteImage = nullptr;
  const TRawImageContainer* irImage = nullptr;
  const TRawImageContainer* uvImage = nullptr;
  const TRawImageContainer* transmittedImage = nullptr;
  const TRawImageContainer* transmittedIrImage = nullptr;
  const TRawImageContainer* axialImage = nullptr;

 protected:
  ~CUniquePattern() = default;
  void clearSlots();
};

}  // namespace patterns
