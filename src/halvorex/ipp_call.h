// Calls through the bound image-primitive entry points. An entry point that
// is not bound answers ippStsNotSupportedModeErr (allocators: null), the
// same as a primitive the library does not provide.
#pragma once

#include <utility>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/ipp_binding.h"

namespace halvorex {

template <class R, class... P, class... A>
R IppCall(R (*fn)(P...), A&&... args) {
  if (!fn) {
    if constexpr (std::is_pointer_v<R>)
      return nullptr;
    else
      return static_cast<R>(ippStsNotSupportedModeErr);
  }
  return fn(std::forward<A>(args)...);
}

// Releases an image-primitive image on every path.
class IppImage {
 public:
  IppImage() = default;
  explicit IppImage(Ipp8u* p) : p_(p) {}
  ~IppImage() { reset(); }
  IppImage(const IppImage&) = delete;
  IppImage& operator=(const IppImage&) = delete;
  void reset(Ipp8u* p = nullptr) {
    if (p_ && quorzel::ipp::ippiFree) quorzel::ipp::ippiFree(p_);
    p_ = p;
  }
  Ipp8u* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  Ipp8u* p_ = nullptr;
};

}  // namespace halvorex

#define HX_IPP(NAME) ::quorzel::ipp::NAME
