// The library's exported operations over its one comparison object, which
// the module framework owns; the library keeps a weak reference to it and
// locks it for the length of each call.
#pragma once

#include <cstdint>
#include <memory>

#include "dravlik/compare_mrz.h"

namespace dravlik {

// The library-global weak reference to the comparison object; reset it when
// the library unloads.
std::weak_ptr<CCompareMRZ>& LibraryObject();
// Creates the comparison object, registers it with the library's module
// framework (no commands) and keeps the weak reference.
void RegisterComparisonObject();

// 0 stays 0, codes of -1000 and below stay as they are, every other code
// becomes -8100.
int32_t MapInternalCode(int code);

// The exports on a given reference: -8006 (init) or -8300 (the others) when
// it cannot be locked.
int32_t ExportInit(const std::weak_ptr<CCompareMRZ>& reference);
int32_t ExportSetParam(const std::weak_ptr<CCompareMRZ>& reference, int32_t code, void* value);
int32_t ExportGetParam(const std::weak_ptr<CCompareMRZ>& reference, int32_t code, void* value);
int32_t ExportProcessFunc(const std::weak_ptr<CCompareMRZ>& reference, int32_t function, void* input, void* output);

}  // namespace dravlik
