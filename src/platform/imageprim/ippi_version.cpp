// ippi: the library's identity.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>

#include <algorithm>
#include <cstring>

namespace {

// The widest vector instruction set that OpenCV, which does the library's
// work, found on this processor, in at most four characters ("px" for none).
void detectedCpu(char (&code)[4]) {
  struct Level {
    int feature;
    const char* name;
  };
  static constexpr Level kLevels[] = {
      {CV_CPU_AVX512_SKX, "A512"}, {CV_CPU_AVX2, "AVX2"}, {CV_CPU_AVX, "AVX"},   {CV_CPU_SSE4_2, "SSE4"},
      {CV_CPU_SSE2, "SSE2"},       {CV_CPU_NEON, "NEON"},
  };
  const char* name = "px";
  for (const Level& l : kLevels)
    if (cv::checkHardwareSupport(l.feature)) {
      name = l.name;
      break;
    }
  std::memset(code, 0, sizeof code);
  std::memcpy(code, name, std::min(std::strlen(name), sizeof code));
}

}  // namespace

IPP_API(const IppLibraryVersion*) ippiGetLibVersion(void) {
  static const IppLibraryVersion version = [] {
    IppLibraryVersion v{};
    v.major = TAVRIN_IPP_VERSION_MAJOR;
    v.minor = TAVRIN_IPP_VERSION_MINOR;
    v.majorBuild = TAVRIN_IPP_VERSION_PATCH;
    v.build = 0;
    detectedCpu(v.targetCpu);
    v.Name = "TavrinIppi";
    v.Version = TAVRIN_IPP_VERSION " (OpenCV " CV_VERSION ")";
    // No build date is recorded, so that a build gives the same bytes.
    v.BuildDate = "";
    return v;
  }();
  return &version;
}
