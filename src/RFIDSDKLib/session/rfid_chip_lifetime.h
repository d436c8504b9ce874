// Lifetime of the process-wide chip state, apart from its layout so that
// files without the PC/SC headers can use it.
#pragma once

// Whether the chip state has been made (RFIDChip makes it on first use).
bool RFIDChipExists();
// Frees the chip state; for the library's unload, after its modules are gone.
void RFIDChip_Release();
