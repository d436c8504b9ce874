// The document-type network: ranks document types by a classifier that looks
// at the whole page; each output of the network belongs to one document
// identifier of the network description's "idVector".
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"

namespace nuvex {

namespace recpass {

class DocTypeFilter : public DnnHolder, public DnnRunner {
 public:
  DocTypeFilter();
  bool updateParametersFull(const Json::Value& description) override;
  // Reads "idVector"; true when the list is not empty.
  bool updateParameters(const Json::Value& description) override;

  // (docId, probability) by descending probability; 0, else the code of
  // preProcess or 1.
  int32_t process(const cv::Mat& image, std::vector<std::pair<int32_t, float>>& output);
  // The standardised, planar RGB tensor of the page; 0 or 1.
  int32_t preProcess(const cv::Mat& image, std::vector<std::vector<float>>& tensors) const;

  std::vector<int32_t> ids;
};

}  // namespace recpass
}  // namespace nuvex
