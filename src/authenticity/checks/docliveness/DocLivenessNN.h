// The two networks that judge whether a page image shows the document
// itself or a reproduction: one for the listed document types (one
// probability) and one for all others, which also takes the document type
// ID (scores of "live" and "not live"). Both are read from
// "auth/DNN_docLiveness.dat", group "DocLiveness", on first use.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"
#include "results/rcl_holder.h"

namespace nuvex {

class DocLivenessNN : public DnnHolder, public DnnRunner {
 public:
  DocLivenessNN();
  // 0 with result 1 (live, probability above 0.5) or 0; 2 when nothing ran.
  // The holder must be ready.
  int32_t process(common::container::RclHolder& input, int32_t& result);

  int64_t batchSize = 1;
  std::vector<std::vector<int32_t>> lastOutputs;
  // Around the letterboxed image, in blue, green, red order.
  cv::Scalar borderColour{64.0, 177.0, 0.0, 0.0};
};

class CDocLivenessWorldNN : public DnnHolder, public DnnRunner {
 public:
  CDocLivenessWorldNN();
  int64_t batchSize = 1;
  std::vector<std::vector<float>> lastOutputs;
};

// The page image the networks read: the first raw image (type 1) of the
// holder as a matrix over its rows as stored; empty when there is none.
cv::Mat firstRawImage(common::container::RclHolder& input);

}  // namespace nuvex

namespace DocLivenessWorld {
// 0 with result 1 (live: "not live" score at most the "live" score) or 0;
// 1 when the run failed or gave too few scores; 2 when nothing ran. A
// network error reaches the caller.
int32_t process(nuvex::CDocLivenessWorldNN& world, common::container::RclHolder& input, int64_t documentId,
                int32_t& result);
}  // namespace DocLivenessWorld
