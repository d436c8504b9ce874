// Library-wide output image format and quality.
#include "dochelpers/output_image_settings.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_format{1};
std::atomic<int32_t> g_quality{75};
}  // namespace

int32_t OutputImageFormat() { return g_format.load(std::memory_order_relaxed); }

int32_t OutputImageQuality() { return g_quality.load(std::memory_order_relaxed); }

void SetOutputImageSettings(int32_t format, int32_t quality) {
  g_format.store(format, std::memory_order_relaxed);
  g_quality.store(quality, std::memory_order_relaxed);
}

const char* ImageFormatExtension(int32_t format) {
  switch (format) {
    case 0: return ".bmp";
    case 1: return ".jpg";
    case 2: return ".png";
    case 3: return ".tif";
    case 7: return ".wsq";
    case 8: return ".jp2";
    case 9: return ".webp";
    default: return "unknown";
  }
}
