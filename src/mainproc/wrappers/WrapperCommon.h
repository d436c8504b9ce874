// Shared helpers of the wrapper implementations: result type numbers, list
// look-ups, the main object's store for the current page, and the clock.
#pragma once

#include "mainproc/ResultTypeCodes.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar::wrap {

namespace rt = lumtar::rt;

// Field types read by the wrappers.
inline constexpr uint32_t kFieldMrzType = 35;
inline constexpr uint32_t kFieldMrzStrings = 51;
inline constexpr uint32_t kFieldCardAccessNumber = 159;
inline constexpr uint32_t kFieldMrzStringsIcaoRfid = 464;

// The first / last container of the type in the list, or null.
TResultContainer* FirstOfType(const TResultContainerList* list, uint32_t type);
TResultContainer* LastOfType(const TResultContainerList* list, uint32_t type);

// The main object, or null.
Lumtar40* Main();
// The main object's current page index (-1 without a main object).
int32_t CurrentPage();
// The stored container of the type on the current page, or null.
TResultContainer* StoredOnPage(uint32_t type);
// Replaces the current page's stored containers of the record's type by a
// copy of the record.
void ReplaceOnPage(const TResultContainer& record);
// A container record of the type viewing the buffer.
TResultContainer MakeRecord(uint32_t type, const void* buffer, uint32_t length, int32_t page = -1,
                            uint32_t light = 0);
// The value a value-in-place container carries (types 75, 83, 84, 94, 95).
int32_t ValueInPlace(const TResultContainer* container);
void SetValueInPlace(TResultContainer& container, int32_t value);
// Hands the stored container to the host's result callback.
void Deliver(const TResultContainer* container, int32_t* postAction = nullptr, int32_t* parameter = nullptr);

// The stored process-parameter text, or null when empty (the caller keeps
// `holder` alive).
const char* StoredParamsOrNull(std::string& holder);

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace lumtar::wrap
