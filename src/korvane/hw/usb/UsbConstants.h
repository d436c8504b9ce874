// Identities of the own readers and their camera driver.
#pragma once

#include <cstdint>

namespace hwdeviceqzt {

// The USB vendor ID the own readers carry.
inline constexpr uint16_t ReaderVendorId = 0x04B4;
// The device-interface class of the camera driver's readers, and the second
// class the USB observer watches (lower case, without braces).
inline constexpr const char* ReaderInterfaceClassGuid = "6a986b4e-3afb-4c5c-8bad-b89c7d64cad4";
inline constexpr const char* AuxInterfaceClassGuid = "5fffee90-963c-4f8e-ab16-e486b88949ff";

// Readers that are counted out (boot-loader identities).
inline constexpr uint16_t kUncountedPidA = 0xE2B2;
inline constexpr uint16_t kUncountedPidB = 0xE3B2;

// Result codes of the transport.
inline constexpr int32_t kFailure = -1;
inline constexpr int32_t kBadArgument = -2;
inline constexpr int32_t kNoReader = -3;
inline constexpr int32_t kFifoOrRegisterFailed = -4;
inline constexpr int32_t kNoDeviceLock = -11;
inline constexpr int32_t kDriverCallFailed = -12;
inline constexpr int32_t kNoRegisterAccessForReset = -13;
inline constexpr int32_t kNotSupportedByDriver = -15;
inline constexpr int32_t kRegisterReadNotSupported = -30;
inline constexpr int32_t kDeviceFailure = -31;
inline constexpr int32_t kNoInterface = -32;
inline constexpr int32_t kNotListable = -35;
inline constexpr int32_t kBadFrame = -36;
inline constexpr int32_t kDisconnected = -48;

}  // namespace hwdeviceqzt
