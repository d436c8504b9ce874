/*
 * Translates border and interpolation codes into OpenCV constants and supplies the 64-byte aligned
 * memory pair. Both translators return false for a code they do not handle and leave the output
 * untouched, so callers must test the result first. A zero-byte request yields null, just as a
 * failed allocation does.
 */
#include "platform/imageprim/ipp_core.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace tavrin::imageprim {

bool cvBorder(IppiBorderType type, int& cvType) {
  switch (type) {
    case ippBorderConst: cvType = cv::BORDER_CONSTANT; return true;
    case ippBorderRepl: cvType = cv::BORDER_REPLICATE; return true;
    case ippBorderWrap: cvType = cv::BORDER_WRAP; return true;
    // Mirror skips the edge pixel and MirrorR repeats it: before a row a b c they read c b and b
    // a.
    case ippBorderMirror: cvType = cv::BORDER_REFLECT_101; return true;
    case ippBorderMirrorR: cvType = cv::BORDER_REFLECT; return true;
    default: return false;
  }
}

bool cvInterpolation(int ippMode, int& cvMode) {
  switch (ippMode & ~(IPPI_SMOOTH_EDGE | IPPI_SUBPIXEL_EDGE)) {
    case IPPI_INTER_NN: cvMode = cv::INTER_NEAREST; return true;
    case IPPI_INTER_LINEAR: cvMode = cv::INTER_LINEAR; return true;
    case IPPI_INTER_CUBIC:
    case IPPI_INTER_CUBIC2P_BSPLINE:
    case IPPI_INTER_CUBIC2P_CATMULLROM:
    case IPPI_INTER_CUBIC2P_B05C03: cvMode = cv::INTER_CUBIC; return true;
    case IPPI_INTER_SUPER: cvMode = cv::INTER_AREA; return true;
    case IPPI_INTER_LANCZOS: cvMode = cv::INTER_LANCZOS4; return true;
    default: return false;
  }
}

void* alignedAlloc(size_t bytes) {
  void* p = nullptr;
  if (bytes == 0 || posix_memalign(&p, 64, bytes) != 0) return nullptr;
  return p;
}

void alignedFree(void* p) { std::free(p); }

}  // namespace tavrin::imageprim
