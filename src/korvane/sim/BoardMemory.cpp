/*
 * Builds a private simulated board with its memory chips and registers it, so that Connect can
 * open it by path through the ordinary driver classes. Connect stacks controller, I2C bus (EEPROM
 * kinds) and memory object in locals and moves them into the members only once every step has
 * answered 0. Place goes round that stack straight to the chips, so it needs no connection.
 */
#include "korvane/sim/BoardMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimBoard.h"

namespace korvane::sim {

namespace sb = platform::simboard;

namespace {

// Each private board has a path of its own.
std::string NextInstance() {
  // Atomic, so boards made on different threads still get distinct serials; the first is
  // SIMMEMORY000001.
  static std::atomic<uint32_t> next{1};
  char text[32];
  std::snprintf(text, sizeof text, "SIMMEMORY%06u", next.fetch_add(1));
  return text;
}

}  // namespace

BoardMemory::BoardMemory(MemoryKind kind, uint32_t flashBytes) : kind_(kind) {
  sb::BoardConfig c;
  c.fx3 = kind == MemoryKind::Flash;
  c.productId = c.fx3 ? 0xE315 : 0xE015;
  c.speed = c.fx3 ? 4 : 2;
  c.hostDriver = c.fx3 ? "xhci_hcd" : "ehci-pci";
  c.serial = NextInstance();
  c.port = "9-1";
  // Any size other than 0x400000 becomes 512 KiB: 0x100000 gives 0x80000.
  c.flashBytes = flashBytes == 0x400000 ? 0x400000 : 0x80000;
  board_ = std::make_shared<sb::Board>(c);
  if (!c.fx3) {
    const sb::Eeprom e = sb::AddEeprom(*board_, kind == MemoryKind::TwoHalfEeprom);
    // Borrowed pointers into the chips' own bytes; the second stays null for a single half, which
    // Place reads as the end of the memory.
    halves_[0] = &e.first->Bytes();
    if (e.second) halves_[1] = &e.second->Bytes();
  }
  sb::AddBoard(board_);
}

BoardMemory::~BoardMemory() {
  Disconnect();
  sb::RemoveBoard(board_);
}

int32_t BoardMemory::Connect() {
  // Dropped first, so a failed call also ends an earlier connection.
  Disconnect();
  auto usb = std::make_unique<hwdeviceqzt::UsbDeviceCommon>();
  int32_t r = usb->Initialize(board_->Path().c_str(), false);
  if (r != 0) return r;
  std::unique_ptr<hwdeviceqzt::CCamI2C> i2c;
  std::unique_ptr<hwdeviceqzt::IMemory> memory;
  if (kind_ == MemoryKind::Flash) {
    memory = std::make_unique<hwdeviceqzt::CCamMemorySPI>();
    r = memory->Initialize(usb.get(), nullptr);
    // A rewrite of sector 2 cut short is finished from its backup.
    if (r == 0) r = static_cast<hwdeviceqzt::CCamMemorySPI&>(*memory).CheckMemoryIfNeedThenRestore();
  } else {
    i2c = std::make_unique<hwdeviceqzt::CCamI2C>();
    r = i2c->Initialize(usb.get());
    if (r == 0) {
      memory = std::make_unique<hwdeviceqzt::CCamMemoryI2C>();
      r = memory->Initialize(usb.get(), i2c.get());
    }
  }
  // Memory object and bus were handed raw pointers to the controller, so they go before it.
  if (r != 0) {
    memory.reset();
    i2c.reset();
    usb->UnInitialize();
    return r;
  }
  usb_ = std::move(usb);
  i2c_ = std::move(i2c);
  memory_ = std::move(memory);
  ForgetRequests();
  return 0;
}

void BoardMemory::Disconnect() {
  memory_.reset();
  i2c_.reset();
  if (usb_) usb_->UnInitialize();
  usb_.reset();
  ForgetRequests();
}

void BoardMemory::Place(uint32_t address, const std::vector<uint8_t>& bytes) {
  if (kind_ == MemoryKind::Flash) {
    const uint32_t size = board_->Flash().Size();
    if (address >= size) return;
    // The check above keeps the subtraction from wrapping; four bytes at 0x7FFFE of a 512 KiB
    // flash are cut to two.
    std::vector<uint8_t> fitting(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), size - address));
    board_->Flash().SetBytes(address, fitting);
    return;
  }
  // The dump lays the halves' used parts (0x0000-0xFEFF) end to end.
  constexpr uint32_t kUsed = hwdeviceqzt::CCamMemoryI2C::kHalfBytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Summed in 64 bits, so an address near the 32-bit limit cannot wrap round to the first half.
    const uint64_t at = static_cast<uint64_t>(address) + i;
    const size_t half = static_cast<size_t>(at / kUsed);
    if (half > 1 || !halves_[half]) return;
    (*halves_[half])[static_cast<size_t>(at % kUsed)] = bytes[i];
  }
}

void BoardMemory::ForgetRequests() { board_->ClearLog(); }

}  // namespace korvane::sim
