// The IPI decoder's phase images of a folder of grey PNG patches, for the
// presence network's training (scripts/train_ipi_presence.py).
//
//   tavrin-ipi-phasemaps <input folder> <output folder>
//
// Every "<name>.png" is decoded as one element at 15800 pixels per metre
// (angle and step searched, block size 3, slope correction on, no network)
// and its phase sine image is written as "<name>.png"; a patch the decoder
// refuses is named on standard error and skipped. 0, or 1 for bad arguments.
#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "authenticity/checks/ipi/CIPI_Ver2.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input folder> <output folder>\n", argv[0]);
    return 1;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(argv[2], ec);
  CIPI_Ver2 decoder;
  for (const auto& entry : fs::directory_iterator(argv[1], ec)) {
    if (entry.path().extension() != ".png") continue;
    const cv::Mat image = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE);
    if (image.empty()) continue;
    TRawImageContainer raw = rawImageFromMat(image, 15800, 15800);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    TResultContainerList list{1, &c};
    IpiElementParams p{};
    p.angle = -1;
    p.step = -1;
    p.workStep = -1;
    p.blockSize = 3;
    p.autoSlope = 1;
    p.right = p.bottom = 1;
    IpiDecodeResult* result = nullptr;
    int32_t presence = 2;
    const int32_t code = decoder.CalculateOrCheckParamsIPI(&list, &p, false, &result, &presence);
    if (code == 0 && !decoder.imageC.empty())
      cv::imwrite((fs::path(argv[2]) / entry.path().filename()).string(), decoder.imageC);
    else
      std::fprintf(stderr, "%s: %d\n", entry.path().filename().c_str(), code);
    FreeRawImageBlocks(raw);
  }
  return 0;
}
