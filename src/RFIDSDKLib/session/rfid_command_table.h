// The command descriptor table: one entry per command code with its name
// and its requirement flags, generated with the command vocabulary.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/session/rfid_command_codes.inc"

struct RFIDCommandDescriptor {
  uint32_t code;
  const char16_t* name;
  uint32_t requirements;
};

// Requirement flags, tested in this order.
enum : uint32_t {
  RFIDReq_Parameter = 0x10000,        // the parameter is not null
  RFIDReq_Result = 0x20000,           // the result is not null
  RFIDReq_Logger = 0x20,              // the chip logger exists
  RFIDReq_NoSession = 0x01,           // no session is open
  RFIDReq_DeviceListStable = 0x02,    // the reader list is not being rebuilt
  RFIDReq_Reader = 0x04,              // a current reader exists
  RFIDReq_Chip = 0x08,                // a chip is present
  RFIDReq_Session = 0x10,             // an open session and its handle as result
};

extern const RFIDCommandDescriptor RFIDCommandTable[];
extern const unsigned RFIDCommandTableSize;

// The entry of the command, or null.
const RFIDCommandDescriptor* RFIDFindCommand(uint32_t code);
