// An image-primitive library for the binding tests, made from the table of
// functions: it exports every name of one library (FAKE_IPP_LIB_ID 1 ippi,
// 2 ippcc, 3 ippcv, 4 ipps). Each export answers the line of its entry in
// the table. FAKE_WITHOUT_LAST_IPPS leaves out the last ipps function.

#define FAKE_DEFINE(NAME) \
  extern "C" __attribute__((visibility("default"))) int NAME() { return __LINE__; }

#if FAKE_IPP_LIB_ID == 1
#define FAKE_IPPI(NAME) FAKE_DEFINE(NAME)
#else
#define FAKE_IPPI(NAME)
#endif
#if FAKE_IPP_LIB_ID == 2
#define FAKE_IPPCC(NAME) FAKE_DEFINE(NAME)
#else
#define FAKE_IPPCC(NAME)
#endif
#if FAKE_IPP_LIB_ID == 3
#define FAKE_IPPCV(NAME) FAKE_DEFINE(NAME)
#else
#define FAKE_IPPCV(NAME)
#endif
#if FAKE_IPP_LIB_ID == 4
#define FAKE_IPPS(NAME) FAKE_DEFINE(NAME)
#else
#define FAKE_IPPS(NAME)
#endif

#ifdef FAKE_WITHOUT_LAST_IPPS
// Exported under another name, so the library lacks it.
#define ippsThreshold_LT_64f_I ippsThreshold_LT_64f_I_left_out
#endif

#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) FAKE_##LIB(NAME)
#include "platform/imageprim/ipp_functions.inc"
