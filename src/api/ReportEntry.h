// The document-check report of the current document in schema version 4:
// commands 89 and 107 and the query of result type 73.
#pragma once

#include <cstdint>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar40 {

// Runs the lexical analysis when no lexical result is stored, answers the
// stored report of the current page, or writes a new one from the result
// store, the second container store and the host's containers (may be
// null), stores it as a type-73 container and hands out the stored text
// (owned by the library). 0, or 26 with a null text when no report can be
// written (no reader connected, a failed writer). The caller holds the API
// lock or the results mutex: the writer moves the current page index.
int32_t DocumentCheckReportV4(Lumtar40& object, const TResultContainerList* hostContainers, const char** text);

}  // namespace lumtar40
