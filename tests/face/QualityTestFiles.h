// Page images and the image-quality archives of tests/data/nn/quality
// answered as data files: a variant folder is chosen per test.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/files/FilePathCallback.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/result_container.h"

namespace quality_test {

inline std::string& variant() {
  static std::string name = "designed";
  return name;
}

inline void answerVariant(const char* name, char* answer) {
  const std::string asked(name);
  const bool archive = asked.size() > 4 && asked.compare(asked.size() - 4, 4, ".dat") == 0;
  const std::string path = archive ? std::string(TAVRIN_TEST_DATA_DIR) + "/nn/quality/" + variant() + "/" + asked
                                   : std::string(TAVRIN_DATA_DIR) + "/" + asked;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// A container list of raw images, each under its light; the images are
// stored as given (row 0 first).
class Pages {
 public:
  ~Pages() {
    for (auto& r : raws_) FreeRawImageBlocks(r);
  }
  Pages& add(const cv::Mat& image, uint32_t light = 6, uint32_t type = 1) {
    raws_.push_back(rawImageFromMat(image, 0, 0));
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&raws_.back());
    records_.push_back(c);
    list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
    return *this;
  }
  Pages& addRecord(const TResultContainer& c) {
    records_.push_back(c);
    list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
    return *this;
  }
  const TResultContainerList* list() const { return &list_; }
  TRawImageContainer& raw(size_t i) { return raws_[i]; }

 private:
  std::deque<TRawImageContainer> raws_;
  std::vector<TResultContainer> records_;
  TResultContainerList list_{};
};

}  // namespace quality_test
