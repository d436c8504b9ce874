// Helpers shared by the imaging tests: synthetic images, pixel access, a
// scratch folder and the outside tools used as references.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingTypes.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging::test {

inline std::u16string Wide(const std::filesystem::path& p) { return FromUtf8(p.string()); }

// A raw image of the given depth with a pattern that exercises every channel:
// red grows to the right, green downwards, blue along the diagonal.
inline TRawImageContainer* MakePattern(uint32_t bits, int32_t width, int32_t height, int32_t ppm = 11811) {
  const uint32_t stride = DibStride(width, bits);
  TRawImageContainer* image = CreateRawImage(bits, width, height, stride * height, ppm, ppm);
  const uint32_t bytes = bits / 8;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image->bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes;
      const auto r = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      const auto g = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      const auto b = static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
      if (bytes == 1) {
        p[0] = static_cast<uint8_t>((r + g) / 2);
      } else {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (bytes == 4) p[3] = static_cast<uint8_t>(255 - r);
      }
    }
  }
  return image;
}

// Host-owned images made by MakeHostPattern, freed when the test program
// ends as a host would free its own images.
class HostPatterns {
 public:
  ~HostPatterns() {
    for (TRawImageContainer* image : images_) {
      std::free(image->bits);
      std::free(image->bmi);
      std::free(image);
    }
  }
  void Keep(TRawImageContainer* image) { images_.push_back(image); }
  static HostPatterns& Instance() {
    static HostPatterns patterns;
    return patterns;
  }

 private:
  std::vector<TRawImageContainer*> images_;
};

// The same image owned by the caller, as a host's image is: its blocks are
// taken out of the registry, so no imaging command frees them.
inline TRawImageContainer* MakeHostPattern(uint32_t bits, int32_t width, int32_t height, int32_t ppm = 11811) {
  TRawImageContainer* image = MakePattern(bits, width, height, ppm);
  DetachAllocation(image->bmi);
  DetachAllocation(image->bits);
  DetachAllocation(image);
  HostPatterns::Instance().Keep(image);
  return image;
}

// Blue, green, red (and fourth byte) of a pixel, y counted from the bottom.
inline const uint8_t* PixelAt(const TRawImageContainer* image, int32_t x, int32_t y) {
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  return image->bits + static_cast<size_t>(y) * DibStride(h.biWidth, h.biBitCount) +
         static_cast<size_t>(x) * (h.biBitCount / 8);
}

// Largest absolute channel difference over the common channels.
inline int MaxDifference(const TRawImageContainer* a, const TRawImageContainer* b, int channels) {
  const BITMAPINFOHEADER& h = a->bmi->bmiHeader;
  int worst = 0;
  for (int32_t y = 0; y < h.biHeight; ++y) {
    for (int32_t x = 0; x < h.biWidth; ++x) {
      const uint8_t* p = PixelAt(a, x, y);
      const uint8_t* q = PixelAt(b, x, y);
      for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
    }
  }
  return worst;
}

inline double MeanDifference(const TRawImageContainer* a, const TRawImageContainer* b, int channels) {
  const BITMAPINFOHEADER& h = a->bmi->bmiHeader;
  double sum = 0;
  for (int32_t y = 0; y < h.biHeight; ++y) {
    for (int32_t x = 0; x < h.biWidth; ++x) {
      const uint8_t* p = PixelAt(a, x, y);
      const uint8_t* q = PixelAt(b, x, y);
      for (int c = 0; c < channels; ++c) sum += std::abs(p[c] - q[c]);
    }
  }
  return sum / (static_cast<double>(h.biWidth) * h.biHeight * channels);
}

inline TRawImageContainer* RawOf(const TResultContainer& c) { return reinterpret_cast<TRawImageContainer*>(c.buffer); }

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& p, const uint8_t* bytes, size_t size) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// True when a program is on the PATH.
inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; true on exit status 0.
inline bool Run(const std::string& command) { return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0; }

// A fresh scratch folder per test, removed afterwards; the registry is
// emptied so that no test sees another's blocks.
class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseThreadAllocations();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / ("tavrin_imaging_" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The process's folder goes too: left behind, one empty folder per test
    // process would pile up in the temporary folder.
    std::error_code ec;
    std::filesystem::remove_all(dir_.parent_path(), ec);
    ReleaseThreadAllocations();
  }
  std::filesystem::path dir_;
};

}  // namespace imaging::test
