// The operations the pipeline runs around the authenticity steps: the
// dispatcher's input, the invisible personal information request, the
// failed ultraviolet result for unsuitable lighting, the dull-paper mark
// and the dispatcher's final checks.
#pragma once

#include <string>

#include <json/value.h>

#include "results/rcl_holder.h"

namespace processmanagerdefault {

// The white and ultraviolet images (a camera image of the light replacing
// the raw ones) and every other container of the source, by reference.
void selectAuthenticityImages(common::container::RclHolder& source, common::container::RclHolder& target);
// Commands 1703 (the request carries a "document") or 1704; the module code.
int runIpiRequest(const TResultContainerList* input, const std::string& request,
                  common::container::RclHolder& output, std::string& outputText);
// A failed ultraviolet check whose diagnose tells the unsuitable condition
// of the frame status; 0.
int addUnsuitableConditionsResult(const Json::Value& status, common::container::RclHolder& holder);
// Marks the ultraviolet check as failed on dull paper unless the
// ultraviolet image patterns were confirmed.
void markDullPaper(common::container::RclHolder& holder);
// Command 13508 over the holder and the processing parameters, once a
// document was chosen; 0.
int runFinalAuthenticityChecks(common::container::RclHolder& holder, const Json::Value& params);

}  // namespace processmanagerdefault
