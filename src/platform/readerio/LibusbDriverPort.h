// The libusb backend of the camera driver port (what only a reader on the bus
// exercises), and the translation of libusb's answers into driver error
// numbers.
#pragma once

#include <cstdint>

namespace platform::readerio {

// NO_DEVICE: kErrorFileNotFound, BUSY: kErrorBusy, ACCESS: access denied,
// IO and PIPE (and any other failure): kErrorGenFailure; 0 for success.
uint32_t ErrorFromLibusb(int libusbResult);

// The bulk-IN endpoint the reader's firmware streams frames on.
inline constexpr unsigned char kFrameEndpoint = 0x86;
// Longest wait of one control transfer.
inline constexpr unsigned int kControlTimeoutMs = 1000;

}  // namespace platform::readerio
