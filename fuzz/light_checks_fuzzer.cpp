// The light checks over a document description and request text taken from
// the input (security rectangles, thresholds, layers, parameters), on small
// page images of every light whose pixels come from the input too; and the
// coaxial module's whitening rectangles as raw bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"

namespace {

struct Page {
  Page(const cv::Mat& m, uint32_t light, int32_t ppm) {
    rawImageAssignFromMat(m, ppm, &image);
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof image;
    c.buffer = reinterpret_cast<uint8_t*>(&image);
  }
  ~Page() { FreeRawImageBlocks(image); }
  TRawImageContainer image{};
  TResultContainer c{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t ppm = 2000 + (data[0] | (data[1] << 8)) * 4;
  const size_t split = size / 2;
  cv::Mat grey(48, 64, CV_8UC1, cv::Scalar(180)), colour(48, 64, CV_8UC3, cv::Scalar(200, 210, 220));
  for (size_t i = 2; i < split && i - 2 < grey.total(); ++i) grey.data[i - 2] = data[i];
  cv::Mat colourFromGrey;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colourFromGrey);
  Page white(colour, 6, ppm), ir(grey, 24, ppm), uv(colourFromGrey, 128, ppm), axial(colourFromGrey, 3072, ppm);
  std::vector<TResultContainer> records = {white.c, ir.c, uv.c, axial.c};
  TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
  const std::string text(reinterpret_cast<const char*>(data) + split, size - split);

  CUVDullPaper uvCheck;
  CIRVisibility irCheck;
  IRB900 b900;
  CAxialProtection coaxial;
  TResultContainerList* out = nullptr;
  uvCheck.process(800, &list, text.c_str(), &out, nullptr);
  irCheck.process(700, &list, text.c_str(), &out, nullptr);
  b900.process(2000, &list, text.c_str(), &out, nullptr);
  coaxial.process(1200, &list, text.c_str(), &out, nullptr);
  coaxial.process(1203, nullptr, text.c_str(), nullptr, nullptr);

  // Whitening rectangles as raw bytes, then a check that uses them.
  std::vector<uint8_t> bytes(data + split, data + size);
  TResultContainer raw{};
  raw.result_type = 64;
  raw.buf_length = static_cast<uint32_t>(bytes.size());
  raw.buffer = bytes.data();
  TResultContainerList one{1, &raw};
  coaxial.process(1203, &one, nullptr, nullptr, nullptr);
  return 0;
}
