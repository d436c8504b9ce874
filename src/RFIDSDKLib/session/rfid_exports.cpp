// The exported functions of the chip interface in libLumtar40.so, each under
// its plain name and again with a leading underscore. No exception leaves
// them: a caught one answers RFID_Error_Failed (a null result for the result
// queries).
#include <cstdint>

#include "RFIDSDKLib/session/rfid_interface.h"
#include "common/export.h"

namespace {
constexpr uint32_t kFailed = 0xFFFFFFFFu;
}

TAVRIN_EXPORT uint32_t RFID_LibraryVersion() { return rfid::LibraryVersion(); }

TAVRIN_EXPORT uint32_t RFID_Initialize(int32_t detectionMode) {
  try {
    return rfid::Initialize(detectionMode);
  } catch (...) {
    return kFailed;
  }
}

TAVRIN_EXPORT uint32_t RFID_Free() {
  try {
    return rfid::Free();
  } catch (...) {
    return kFailed;
  }
}

TAVRIN_EXPORT void RFID_SetCallbackFunc(RFIDNotificationCallback callback) { rfid::SetCallbackFunc(callback); }

TAVRIN_EXPORT void RFID_SetCallbackContextFunc(RFIDNotificationContextCallback callback, void* context) {
  rfid::SetCallbackContextFunc(callback, context);
}

TAVRIN_EXPORT uint32_t RFID_ExecuteCommand(uint32_t command, intptr_t parameter, intptr_t result) {
  try {
    return rfid::ExecuteCommand(command, parameter, result);
  } catch (...) {
    return kFailed;
  }
}

TAVRIN_EXPORT intptr_t RFID_CheckResult(uint32_t resultType, uint32_t output, intptr_t destination) {
  try {
    return rfid::CheckResult(resultType, output, destination);
  } catch (...) {
    return 0;
  }
}

TAVRIN_EXPORT int32_t RFID_CheckResultFromList(TResultContainer* container, uint32_t flags, intptr_t destination) {
  try {
    return rfid::CheckResultFromList(container, flags, destination);
  } catch (...) {
    return 0;
  }
}

TAVRIN_EXPORT uint32_t _RFID_LibraryVersion() __attribute__((alias("RFID_LibraryVersion")));
TAVRIN_EXPORT uint32_t _RFID_Initialize(int32_t) __attribute__((alias("RFID_Initialize")));
TAVRIN_EXPORT uint32_t _RFID_Free() __attribute__((alias("RFID_Free")));
TAVRIN_EXPORT void _RFID_SetCallbackFunc(RFIDNotificationCallback) __attribute__((alias("RFID_SetCallbackFunc")));
TAVRIN_EXPORT void _RFID_SetCallbackWithContextFunc(RFIDNotificationContextCallback, void*)
    __attribute__((alias("RFID_SetCallbackContextFunc")));
TAVRIN_EXPORT uint32_t _RFID_ExecuteCommand(uint32_t, intptr_t, intptr_t) __attribute__((alias("RFID_ExecuteCommand")));
TAVRIN_EXPORT intptr_t _RFID_CheckResult(uint32_t, uint32_t, intptr_t) __attribute__((alias("RFID_CheckResult")));
TAVRIN_EXPORT int32_t _RFID_CheckResultFromList(TResultContainer*, uint32_t, intptr_t)
    __attribute__((alias("RFID_CheckResultFromList")));
