// Two synthetic portraits drawn for the tests (no real person: an oval
// face with eyes and a mouth on a plain background, in two variants), and
// graphic-field containers holding them.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/result_container.h"

namespace portraittest {

// Variant 0 or 1 of the drawn face at the size.
inline cv::Mat DrawnFace(int variant, int width = 120, int height = 160) {
  cv::Mat image(height, width, CV_8UC3, variant == 0 ? cv::Scalar(200, 190, 170) : cv::Scalar(150, 170, 200));
  const cv::Point centre(width / 2, height / 2);
  const cv::Size face(width * 3 / 10, height * 4 / 10);
  cv::ellipse(image, centre, face, 0, 0, 360, variant == 0 ? cv::Scalar(120, 160, 210) : cv::Scalar(100, 140, 190),
              cv::FILLED);
  const int eyeY = centre.y - face.height / 4;
  for (int side : {-1, 1})
    cv::circle(image, cv::Point(centre.x + side * face.width / 2, eyeY), std::max(2, width / 30), cv::Scalar(40, 40, 40),
               cv::FILLED);
  cv::ellipse(image, cv::Point(centre.x, centre.y + face.height / 2), cv::Size(face.width / 2, face.height / 8), 0, 0,
              180, cv::Scalar(60, 60, 150), std::max(1, width / 60));
  return image;
}

// Graphic-field containers (a portrait field, type 201) of the drawn faces.
class Portraits {
 public:
  ~Portraits() {
    for (auto& f : fields_) FreeRawImageBlocks(f->image);
  }
  TResultContainer add(uint32_t type, int variant, int width = 120, int height = 160) {
    fields_.push_back(std::make_unique<TDocGraphicField>());
    *fields_.back() = TDocGraphicField{};
    fields_.back()->FieldType = 201;
    fields_.back()->image = rawImageFromMat(DrawnFace(variant, width, height), 11811, 11811);
    infos_.push_back(std::make_unique<TDocGraphicsInfo>(TDocGraphicsInfo{1, fields_.back().get()}));
    TResultContainer c{};
    c.result_type = type;
    c.buffer = reinterpret_cast<uint8_t*>(infos_.back().get());
    c.buf_length = sizeof(TDocGraphicsInfo);
    return c;
  }

 private:
  std::vector<std::unique_ptr<TDocGraphicField>> fields_;
  std::vector<std::unique_ptr<TDocGraphicsInfo>> infos_;
};

}  // namespace portraittest
