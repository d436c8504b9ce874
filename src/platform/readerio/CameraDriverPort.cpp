#include "platform/readerio/CameraDriverPort.h"

#include <mutex>
#include <new>

namespace platform::readerio {

namespace {

struct OpenerSlot {
  std::mutex mutex;
  CameraDriverOpener opener;
};

OpenerSlot& Slot() {
  // Never destroyed: objects that end at unload still reach it. It lives in
  // the library's own storage rather than on the heap, so unloading the
  // library leaves nothing allocated behind.
  alignas(OpenerSlot) static unsigned char storage[sizeof(OpenerSlot)];
  static OpenerSlot* slot = new (storage) OpenerSlot;
  return *slot;
}

}  // namespace

bool VendorSetupPacket(const uint8_t* block, uint32_t blockLength, uint32_t readLength, uint8_t setup[8]) {
  if (block == nullptr || setup == nullptr || blockLength < kVendorBlockHeader || blockLength > 0xFFFF ||
      readLength > 0xFFFF)
    return false;
  const bool toDevice = block[1] != 0;
  const uint32_t length = toDevice ? blockLength - kVendorBlockHeader : readLength;
  setup[0] = toDevice ? 0x40 : 0xC0;
  setup[1] = block[0];
  setup[2] = block[2];
  setup[3] = block[3];
  setup[4] = block[4];
  setup[5] = block[5];
  setup[6] = static_cast<uint8_t>(length & 0xFF);
  setup[7] = static_cast<uint8_t>(length >> 8);
  return true;
}

std::unique_ptr<CameraDriverPort> OpenCameraDriver(const std::string& path, uint32_t* error) {
  CameraDriverOpener opener;
  {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    opener = Slot().opener;
  }
  if (opener) return opener(path, error);
  return OpenLibusbCameraDriver(path, error);
}

void SetCameraDriverOpener(CameraDriverOpener opener) {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  Slot().opener = std::move(opener);
}

}  // namespace platform::readerio
