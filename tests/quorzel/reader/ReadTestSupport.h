// Helpers of the page-read tests: the built image-primitive and comparison
// libraries bound in this process, the module state of a connect, and the
// rendered pages as the reader's input containers.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "quorzel/formats/mrz_formats.h"
#include "quorzel/library_binding.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/record_memory.h"
#include "support/BuiltPrimitives.h"
#include "support/GzipPnm.h"

namespace readtest {

inline std::string g_reference_path;
inline void ReferencePath(const char*, char* buffer) { std::strncpy(buffer, g_reference_path.c_str(), 1039); }

// The comparison library of the build, bound as the connect binds it.
inline bool BindComparisonLibrary() {
  static const bool bound = [] {
    void* handle = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libDravlik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle || !quorzel::BindDravlik(handle)) return false;
    g_reference_path = std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat";
    if (!quorzel::dravlik::processgl ||
        quorzel::dravlik::processgl(202, reinterpret_cast<void*>(&ReferencePath), nullptr, nullptr, nullptr) != 0)
      return false;
    return reinterpret_cast<int32_t (*)()>(quorzel::dravlik::DRAVLIK_Init)() == 0;
  }();
  return bound;
}

// The state a connect leaves: options and formats of the shipped file, the
// libraries bound, the work records made. False when a library is missing.
inline bool ConnectForTest() {
  if (!test_support::BindBuiltPrimitives() || !BindComparisonLibrary()) return false;
  if (!quorzel::LoadMRZDescriptionsFrom(QZ_FORMATS_INI)) return false;
  if (!quorzel::LoadOptionsFrom(QZ_FORMATS_INI)) return false;
  quorzel::Options().Connected = true;
  return quorzel::PrepareConnectedState() == 0;
}

// A rendered page as a bottom-up 8-bit raw image at 300 dpi.
struct Page {
  TRawImageContainer raw{nullptr, nullptr};
  int width = 0, height = 0, stride = 0;
  std::vector<std::string> lines;  // the MRZ printed on it
  Page() = default;
  explicit Page(const cv::Mat& topDown, int32_t ppm = 11811) { Assign(topDown, ppm); }
  void Assign(const cv::Mat& topDown, int32_t ppm = 11811) {
    quorzel::FreeRawImage(&raw);
    width = topDown.cols, height = topDown.rows;
    quorzel::CreateGray8Header(raw.bmi, height, width);
    raw.bmi->bmiHeader.biXPelsPerMeter = raw.bmi->bmiHeader.biYPelsPerMeter = ppm;
    stride = static_cast<int>(raw.bmi->bmiHeader.biSizeImage / height);
    raw.bits = static_cast<uint8_t*>(quorzel::AllocRecordMemory(raw.bmi->bmiHeader.biSizeImage));
    for (int y = 0; y < height; ++y) std::memcpy(raw.bits + size_t(height - 1 - y) * stride, topDown.ptr(y), width);
  }
  ~Page() { quorzel::FreeRawImage(&raw); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  uint8_t At(int x, int yTop) const { return raw.bits[size_t(height - 1 - yTop) * stride + x]; }
};

inline std::string DataDir() { return std::string(TAVRIN_TEST_DATA_DIR) + "/quorzel/reader/"; }

// Loads NAME.pgm.gz with its MRZ lines from pages.txt.
inline std::unique_ptr<Page> LoadPage(const std::string& name) {
  cv::Mat m = test_support::LoadGzipPnm(DataDir() + name + ".pgm.gz");
  if (m.empty()) return nullptr;
  auto page = std::make_unique<Page>(m);
  std::ifstream index(DataDir() + "pages.txt");
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream in(line);
    std::string n, t;
    in >> n;
    if (n != name) continue;
    while (in >> t) page->lines.push_back(t);
  }
  return page;
}

// An input list of image entries (light codes: 24 infrared, 6 white).
struct InputList {
  std::vector<TResultContainer> entries;
  TResultContainerList list{0, nullptr};
  void Add(Page& page, uint32_t light) {
    entries.push_back(TResultContainer{1, light, 16, reinterpret_cast<uint8_t*>(&page.raw), 0, nullptr, 0, 0});
    list = TResultContainerList{static_cast<uint32_t>(entries.size()), entries.data()};
  }
  TResultContainerList* get() { return &list; }
};

}  // namespace readtest
