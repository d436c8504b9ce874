// A preprocessing library for the binder tests. FAKE_NO_RESIZE_EXT leaves out
// one required export.
#include <cstdint>

#include "common/export.h"

TAVRIN_EXPORT int32_t ippPreprocImageRoi() { return 0; }
TAVRIN_EXPORT int32_t ippPreprocImageRoiStruct() { return 0; }
#ifndef FAKE_NO_RESIZE_EXT
TAVRIN_EXPORT int32_t ippPreprocResizeImageRoiStructExt() { return 0; }
#endif
TAVRIN_EXPORT int32_t ippExecuteColorFiltrByText() { return 0; }
TAVRIN_EXPORT int32_t _AUTH_Init() { return 0; }
TAVRIN_EXPORT int32_t _AUTH_ExchangeData() { return 0; }
TAVRIN_EXPORT int32_t _AUTH_ProcessCommand() { return 0; }
TAVRIN_EXPORT int32_t processgl(int32_t, void*, void*, void*, void*) { return 1; }
