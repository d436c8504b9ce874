// One authenticity container per result type and page: deliveries of check
// lists (authenticity, portrait and fingerprint comparison) are merged into
// it check type by check type, without duplicating elements and keeping the
// worst outcome of a feature.
#pragma once

#include <cstdint>

#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

// Merges the checks into the holder's owned container of the type on the
// page, or adds an owned copy of them as a new container. A container the
// holder only references is left unchanged (logged).
void mergeAuthenticityResults(common::container::RclHolder& holder, const TAuthenticityCheckList* checks,
                              uint32_t resultType, uint32_t pageIndex);
// mergeAuthenticityResults of every container of types 20, 34 and 39 with a
// buffer, in list order; nothing for a null list.
void mergeAuthenticityResultsFromList(common::container::RclHolder& holder, const TResultContainerList* list);
void mergeAuthenticityContainer(common::container::RclHolder& holder, const TResultContainer& container);

}  // namespace rclhelp
