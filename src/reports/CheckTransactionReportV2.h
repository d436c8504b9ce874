// The check-transactions report in schema version 2: one text for the
// result containers of the current document of the main library object.
#pragma once

#include <cstdint>

#include "reports/ReportHost.h"
#include "results/result_container.h"

namespace reports {

// Writes the report of the containers into `*out`, a new NUL-terminated
// UTF-8 text the caller frees with delete[]. `flags` are the transaction's
// processing flags (bit 0x20: document type recognition requested). False,
// `*out` null, for a null `out`, when no reader is connected or when an
// element could not be made. The host's transaction identifier, times,
// version text and reader are read; nothing of it is changed.
bool writeCheckTransactionReportV2(ReportHost& host, const TResultContainerList* list, char** out, uint32_t flags);

}  // namespace reports
