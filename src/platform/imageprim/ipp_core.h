// Shared helpers of the image-primitive libraries: the declarations of every
// exported function (from the function table, so that each definition is
// checked against its published signature), argument checks, OpenCV headers
// over the caller's buffers and the scaling and rounding rules.
#pragma once

#include "platform/imageprim/ipp_types.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) \
  extern "C" __attribute__((visibility("default"))) RET NAME PARAMS;
#include "platform/imageprim/ipp_functions.inc"

// Defines an exported primitive; the body runs under imageprim::guarded so
// that no exception leaves the library.
#define IPP_API(RET) extern "C" __attribute__((visibility("default"))) RET

namespace tavrin::imageprim {

// Runs body; an exception becomes a status (allocation failure: no memory;
// a step OpenCV cannot address: step error; anything else: a general error).
template <class F>
IppStatus guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ippStsNoMemErr;
  } catch (const cv::Exception& e) {
    // A row step that is not a whole number of samples.
    return e.code == cv::Error::BadStep ? ippStsStepErr : ippStsErr;
  } catch (...) {
    return ippStsErr;
  }
}

template <class T> constexpr int depthOf();
template <> constexpr int depthOf<Ipp8u>() { return CV_8U; }
template <> constexpr int depthOf<Ipp8s>() { return CV_8S; }
template <> constexpr int depthOf<Ipp16u>() { return CV_16U; }
template <> constexpr int depthOf<Ipp16s>() { return CV_16S; }
template <> constexpr int depthOf<Ipp32s>() { return CV_32S; }
template <> constexpr int depthOf<Ipp32f>() { return CV_32F; }
template <> constexpr int depthOf<Ipp64f>() { return CV_64F; }

inline bool emptySize(IppiSize s) { return s.width <= 0 || s.height <= 0; }

// Step rule of every primitive: a row step must be positive and hold the row.
inline bool badStep(int step, int width, int pixelBytes) {
  return step <= 0 || static_cast<int64_t>(step) < static_cast<int64_t>(width) * pixelBytes;
}

// The usual order of checks: pointers, then sizes, then steps.
template <class... P>
bool anyNull(const P*... p) {
  return ((p == nullptr) || ...);
}

// A header over the caller's pixels; no copy. The caller has checked the
// step against the width.
template <class T>
cv::Mat view(const T* data, int step, IppiSize size, int channels) {
  return cv::Mat(size.height, size.width, CV_MAKETYPE(depthOf<T>(), channels),
                 const_cast<T*>(data), static_cast<size_t>(step));
}

// A header over a region that extends `left`/`top` pixels before the given
// origin and `right`/`bottom` after the size; returns the region and sets
// `inner` to the caller's rectangle inside it, so that OpenCV filters read the
// caller's own pixels around the rectangle instead of extrapolating them.
template <class T>
cv::Mat viewWithMargins(const T* origin, int step, IppiSize size, int channels, int left,
                        int top, int right, int bottom, cv::Mat& inner) {
  const auto* base = reinterpret_cast<const uint8_t*>(origin) -
                     static_cast<ptrdiff_t>(top) * step -
                     static_cast<ptrdiff_t>(left) * channels * static_cast<int>(sizeof(T));
  cv::Mat whole(size.height + top + bottom, size.width + left + right,
                CV_MAKETYPE(depthOf<T>(), channels), const_cast<uint8_t*>(base),
                static_cast<size_t>(step));
  inner = whole(cv::Rect(left, top, size.width, size.height));
  return whole;
}

// Rounding to the nearest integer, ties to even (the rule of the integer
// results and of ippRndNear).
inline double roundHalfEven(double v) { return std::nearbyint(v); }

template <class T>
T saturateRound(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (std::isnan(v)) return T(0);
    const double r = roundHalfEven(v);
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
  }
}

// Integer result scaling (the Sfs variants): the exact result multiplied by
// 2^-scaleFactor, rounded to nearest (ties to even) and saturated.
template <class T>
T scaleResult(double exact, int scaleFactor) {
  return saturateRound<T>(std::ldexp(exact, -scaleFactor));
}

// OpenCV border mode of an IPP border type; false when not supported here.
bool cvBorder(IppiBorderType type, int& cvType);

// OpenCV interpolation of an IPP interpolation mode (edge flags ignored);
// false when the mode is not one of nearest, linear, cubic, super, Lanczos.
bool cvInterpolation(int ippMode, int& cvMode);

// Aligned allocation shared by the allocators of ippi and ipps.
void* alignedAlloc(size_t bytes);
void alignedFree(void* p);

}  // namespace tavrin::imageprim
