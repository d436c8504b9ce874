// One authenticity container per result type and page: every new delivery
// of checks is merged into it check type by check type, so that repeated
// deliveries neither duplicate elements nor lose the worst outcome.
#pragma once

#include <cstdint>

#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// Merges the checks into the holder's container of the result type (20, 34
// or 39) and page, or adds an owned deep copy when there is none. The merged
// container ends up last in the holder with its checks in ascending check
// type. A container the holder only references is replaced by an owned copy
// before the merge, so that no delivered check is lost. The checks stay
// owned by the caller; nothing for a null or empty list.
void mergeAuthenticityResults(RclHolder& holder, const TAuthenticityCheckList* checks, uint32_t resultType,
                              uint32_t pageIndex);
// mergeAuthenticityResults for every container of the list, in order, whose
// type is 20, 34 or 39 and whose buffer is set; nothing for a null list.
void mergeAuthenticityResultsFromList(RclHolder& holder, const TResultContainerList* list);
// mergeAuthenticityResults of the container's checks when its buffer is set.
void mergeAuthenticityContainer(RclHolder& holder, const TResultContainer* container);

}  // namespace rclhelp
