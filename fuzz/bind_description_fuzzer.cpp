// Binding on hostile descriptions: the input is the description text handed
// with a fixed textured page (rectangles, tolerances, layers, template
// resolutions and images all come from the input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doctype/binding/BindProcess.h"
#include "results/raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kWidth = 160, kHeight = 120;
  static std::vector<uint8_t> header = [] {
    std::vector<uint8_t> h(sizeof(BITMAPINFOHEADER) + 1024, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(h.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = kWidth;
    info->bmiHeader.biHeight = kHeight;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biSizeImage = kWidth * kHeight;
    info->bmiHeader.biXPelsPerMeter = 11811;
    info->bmiHeader.biYPelsPerMeter = 11811;
    return h;
  }();
  static std::vector<uint8_t> bits = [] {
    std::vector<uint8_t> b(kWidth * kHeight);
    uint32_t x = 12345;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return b;
  }();
  TRawImageContainer raw{reinterpret_cast<BITMAPINFO*>(header.data()), bits.data()};
  TResultContainer container{};
  container.result_type = 1;
  container.light = 6;
  container.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &container};
  const std::string text(reinterpret_cast<const char*>(data), size);
  bind_lib::BindProcess module;
  TResultContainerList* output = nullptr;
  module.process(1301, &list, text.c_str(), &output, nullptr);
  module.process(1304, &list, text.c_str(), &output, nullptr);
  return 0;
}
