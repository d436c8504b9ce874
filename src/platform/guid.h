// New GUIDs for document and file identifiers, and the texts of a GUID.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace platform {

// A new random GUID (version 4, RFC 4122 variant).
GUID CreateGuid();

// A GUID from its 16 bytes as a device stores it: the in-memory layout of
// the structure (first three fields little-endian).
GUID GuidFromStoredBytes(const uint8_t bytes[16]);
// A GUID from its 16 bytes in display order (first three fields
// most significant byte first, as RFC 9562 writes them).
GUID GuidFromDisplayBytes(const uint8_t bytes[16]);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case, no braces.
std::string GuidCanonicalText(const GUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case, as the registry
// writes GUIDs.
std::string GuidRegistryText(const GUID& guid);

// The name of a reader's document event: "RdrPassUSBEvent_Passport" followed
// by the reader's GUID in registry form; the plain name without a GUID. The
// reader library signals it and the main library waits on it, both through
// this one function.
std::string ReaderEventName(const GUID* guid);

}  // namespace platform
