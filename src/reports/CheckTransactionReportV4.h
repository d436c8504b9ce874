// The check-transaction report in schema version 4: one text for the
// result containers of one transaction of the main library object.
#pragma once

#include <cstdint>

#include "reports/ReportHost.h"
#include "results/result_container.h"

namespace reports {

// Writes the report of the containers (the main object's store, its second
// store, then the host's containers) into `*out`, a new NUL-terminated
// UTF-8 text the caller frees with delete[]. `flags` are the transaction's
// processing flags (bit 0x20: document type recognition requested),
// `minor` the minor schema version (compared unsigned: -1 counts as 3 or
// more). False, `*out` null, for a null `out`, when no reader is connected
// or when the document could not be built. The host's current page index
// follows the pages during the call and is restored on every exit.
bool writeCheckTransactionReportV4(ReportHost& host, const TResultContainerPointersList* list, char** out,
                                   uint32_t flags, int32_t minor);

}  // namespace reports
