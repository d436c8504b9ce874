// Corrections the per-frame pipeline applies to a page's results: the MRZ
// read again on the infrared image, and one resolution for both axes from
// the distances of the bound fields.
#pragma once

#include <string>

#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"

namespace processmanagerdefault {

// When the MRZ step read the MRZ on this page: reads it again on the page's
// infrared images; a successful reading replaces the page's MRZ text and
// detector results, a failed one keeps them and leaves the step done.
void updateMrzFromIr(common::container::RclHolder& page, const std::string& request, TMrzDetector& mrz);
// Two passes (without, then with crop) of rescaleByBindResult over every
// page of the holder, the binding run again after a pass that rescaled.
// Returns 0.
int updateImagesAndDpiByBindResult(TBind* bind, common::container::RclHolder& holder);
// One page: true when its images were rescaled to one resolution. A page
// without resolution is left unchanged.
bool rescaleByBindResult(common::container::RclHolder& page, bool crop);

}  // namespace processmanagerdefault
