// Module calls that take and return result-container holders.
#pragma once

#include <cstdint>
#include <string>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

// Calls the module command with the input holder's list. When the input has
// no holder hand-over container (43), one pointing at `output` is added for
// the call and removed after it, so that a module that knows holders adds its
// results straight into `output`. The containers of the returned list are
// then added to `output` by reference, each unless `output` holds a
// container with the same buffer already. An empty JSON text is passed as
// null; the module's output text, when it gives one, replaces `outputText`.
// Returns the module's result.
int CallModuleCommandWithRcl(int32_t command, common::container::RclHolder& input, const std::string& json,
                             common::container::RclHolder& output, std::string& outputText);

}  // namespace rclhelp
