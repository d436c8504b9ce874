// The entry points of one library (TAVRIN_IPP_LIBRARY: IPPI, IPPCC, IPPCV or
// IPPS) that are not implemented: weak definitions generated from the
// function table, which answer "mode not supported" (a null pointer where the
// function returns one). The implemented functions are strong definitions in
// the family sources and take precedence at link time; ipp_implemented.inc
// lists them.
#include "platform/imageprim/ipp_core.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

template <class R>
R notSupported() {
  if constexpr (std::is_same_v<R, IppStatus>) {
    return ippStsNotSupportedModeErr;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    static_assert(std::is_void_v<R>);
  }
}

}  // namespace

#define IPP_STUB(RET, NAME, PARAMS) \
  extern "C" __attribute__((weak, visibility("default"))) RET NAME PARAMS { return notSupported<RET>(); }
#define IPP_SKIP(RET, NAME, PARAMS)
#define IPP_PICK_IPPI IPP_SKIP
#define IPP_PICK_IPPCC IPP_SKIP
#define IPP_PICK_IPPCV IPP_SKIP
#define IPP_PICK_IPPS IPP_SKIP
#if TAVRIN_IPP_LIBRARY_IPPI
#undef IPP_PICK_IPPI
#define IPP_PICK_IPPI IPP_STUB
#elif TAVRIN_IPP_LIBRARY_IPPCC
#undef IPP_PICK_IPPCC
#define IPP_PICK_IPPCC IPP_STUB
#elif TAVRIN_IPP_LIBRARY_IPPCV
#undef IPP_PICK_IPPCV
#define IPP_PICK_IPPCV IPP_STUB
#elif TAVRIN_IPP_LIBRARY_IPPS
#undef IPP_PICK_IPPS
#define IPP_PICK_IPPS IPP_STUB
#else
#error "TAVRIN_IPP_LIBRARY_<LIB> must name the library being built"
#endif

#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) IPP_PICK_##LIB(RET, NAME, PARAMS)
#include "platform/imageprim/ipp_functions.inc"
