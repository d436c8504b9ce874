// The certificate holder authorization template (CHAT, BSI TR-03110) that a
// terminal announces in the PACE set-up when PACE opens EAC: its role OID
// and the access rights it asks for.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
struct TerminalRights {
  // 1 inspection system, 2 authentication terminal, 3 signature terminal.
  uint32_t TerminalType;
  // Inspection system: bit 0 DG3, bit 1 DG4. Signature terminal: bit 0
  // qualified signature, bit 1 signature. Authentication terminal: bits
  // 0-20 read DG1-DG21, bits 21-25 write DG17-DG21.
  uint32_t Rights;
  // Authentication terminal only: bit 0 install qualified certificate,
  // 1 install certificate, 2 PIN management, 3 CAN allowed, 4 privileged
  // terminal, 5 restricted identification, 6 community ID verification,
  // 7 age verification.
  uint8_t SpecialFunctions;
};
#pragma pack(pop)

// The DER of 7F4C { OID of the role, 53 discretionary data }. False for a
// terminal type other than 1-3 (nothing written, length unchanged).
// Otherwise true: `*length` becomes the encoding's length, and the encoding
// is copied when `out` is given and `*length` was at least that long. A
// null `length` gives false.
bool BuildTerminalCHAT(const TerminalRights& rights, uint8_t* out, uint32_t* length);
