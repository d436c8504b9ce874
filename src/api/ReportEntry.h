// The document-check report of the current document in schema version 4
// (commands 89 and 107 and the query of result type 73) and in schema
// version 2 (the query of result type 92).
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

// The same for schema version 2: the lexical analysis when none is stored,
// the stored type-92 report of the current page, or a new one written from
// copies of the result store and the second container store with the
// transaction's processing flags, stored as a type-92 container of the
// current page. 0 with the stored text (owned by the library), or 26 with
// a null text (no reader connected, a failed writer). Holds the results
// mutex for the call.
int32_t DocumentCheckReportV2(Lumtar40& object, const char** text);

}  // namespace lumtar40
