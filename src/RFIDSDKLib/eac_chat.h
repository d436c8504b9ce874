// The terminal's certificate holder authorization template.
#pragma once

#include <cstdint>

// Builds 7F4C { 06 role OID, 53 authorization bits } of the configured
// terminal: 0.4.0.127.0.7.3.1.2.1 (inspection system, one byte of bits) or
// .2 (authentication terminal, five bytes). With a null buffer only the
// length is reported; false for another terminal type or a short buffer.
// `storeData` is the certificate store's data (not needed for the template).
bool BuildTerminalCHAT(const void* storeData, int32_t terminalType, uint64_t authorization, uint8_t* out,
                       uint32_t* length);
