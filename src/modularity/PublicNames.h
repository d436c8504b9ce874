// Readable names of the public numeric vocabulary for log lines: the command
// codes of the command entry point, the host notification codes and the
// result types of result containers.
//
// Codes are 64-bit unsigned: a signed 32-bit command code converts with sign
// extension (so -1 is 0xffffffffffffffff), an unsigned 32-bit result type with
// zeros; plain implicit conversion does both. A code a table does not hold is
// named by FormatUnknownEnumName, so naming never fails.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace common::modularity {

using NameTable = std::map<uint64_t, std::string>;

// The tables, built once at load and read-only afterwards; any thread may
// read them without a lock.
const NameTable& CommandNameTable();
const NameTable& NotificationNameTable();
const NameTable& ResultTypeNameTable();

// "<Unknown " + kind + "> = 0x" + value in lower-case hexadecimal, at least
// eight digits, zero-filled.
std::string FormatUnknownEnumName(std::string_view kind, uint64_t value);

// The command's ZOMA_Command_* name, else the fallback of kind "Command".
std::string GetCommandName(uint64_t code);
// The result type's name, else the fallback of kind "ResultType".
std::string GetResultTypeName(uint64_t code);

}  // namespace common::modularity
