// Puts a page image's pixels back as they were when it leaves scope, also
// when the work in between throws: the infrared image that the checks see
// contrast-stretched goes back to the caller unchanged.
#pragma once

#include <opencv2/core.hpp>

#include "results/result_container.h"

namespace authenticity {

class IrImageRestore {
 public:
  // `original` holds the rows as stored before the change; an empty matrix
  // or a null target restores nothing.
  IrImageRestore(TRawImageContainer* target, cv::Mat original);
  ~IrImageRestore();
  IrImageRestore(const IrImageRestore&) = delete;
  IrImageRestore& operator=(const IrImageRestore&) = delete;

 private:
  TRawImageContainer* target_;
  cv::Mat original_;
};

}  // namespace authenticity
