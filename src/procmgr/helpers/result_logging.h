// The contents of a result-container holder written to the log, one line per
// container, so that the processing log shows what a holder holds at chosen
// points of a request.
#pragma once

namespace common::container {
class RclHolder;
}
namespace common::log {
class function_scope;
}

namespace rclhelp {

// Through the caller's scope, at its level: "rcl contain <n> containers:",
// then per container, ordered by page index and then result type, its
// position in that order, page and list index, result type with its name
// and, for raw images, chosen candidates, document positions, document
// formats and device records, what identifies them (light, resolution and
// size, document identifier and name, format, device type and ID). Only
// reads the holder.
void logRclContents(common::log::function_scope& scope, common::container::RclHolder& holder);

}  // namespace rclhelp
