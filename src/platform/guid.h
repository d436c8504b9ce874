// New GUIDs for document and file identifiers.
#pragma once

#include "platform/wintypes.h"

namespace platform {

// A new random GUID (version 4, RFC 4122 variant).
GUID CreateGuid();

}  // namespace platform
