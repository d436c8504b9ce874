// The plain-function chip interface: initialise once, register a callback,
// drive everything with numbered commands, free. The exported functions of
// libLumtar40.so (rfid_exports.cpp) call these.
//
// One recursive chip mutex guards the process-wide chip state: every export
// tries it; a second thread gets RFID_Error_Busy instead of waiting, while a
// re-entry on the same thread (a command sent from inside the notification
// callback) enters.
#pragma once

#include <cstdint>

struct TResultContainer;

using RFIDNotificationCallback = void (*)(uint32_t code, intptr_t value);
using RFIDNotificationContextCallback = void (*)(uint32_t code, intptr_t value, void* context);

struct TRFIDRawApdu;

namespace rfid {

// 0x30006: major 3 in the high 16 bits, minor 6 in the low 16 bits.
uint32_t LibraryVersion();
uint32_t Initialize(int32_t detectionMode);
uint32_t Free();
void SetCallbackFunc(RFIDNotificationCallback callback);
void SetCallbackContextFunc(RFIDNotificationContextCallback callback, void* context);
uint32_t ExecuteCommand(uint32_t command, intptr_t parameter, intptr_t result);
// True when the chip library is set up (RFID_Initialize answered and no
// RFID_Free since).
bool Initialised();
// True when the session's current reader has a card connected.
bool CardConnected();
// Sends the record's command bytes (kind 1: T=1, -1: reader escape, else
// T=0) with RFID_PrivateCommand_SendData and fills its response pointer,
// status word and response length; the response stays readable until the
// next exchange. The chip library's answer.
uint32_t SendRawApdu(TRFIDRawApdu* record);
// A session container (result type 101-105, 109) as it is (output 0), or
// rendered as XML into its text field, a file or the clipboard: the
// container, -3 for a bad request, -4 when the output could not be made, 0
// before RFID_Initialize.
intptr_t CheckResult(uint32_t resultType, uint32_t output, intptr_t destination);
// The record at the cursor of a text (102), image (103) or original-image
// (105) container, advancing the cursor: its field type, or the negative
// answers of the query.
int32_t CheckResultFromList(TResultContainer* container, uint32_t flags, intptr_t destination);

}  // namespace rfid
