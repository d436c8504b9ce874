// The reader's USB transport as every hardware object of a reader reaches it:
// the numbered reader commands 0x10 to 0x33, parameter queries, the queued
// frame reads and the one recursive lock of the reader.
#pragma once

#include <cstdint>
#include <mutex>

namespace hwdeviceqzt {

class HWDevice;

class IUsbDevice {
 public:
  virtual ~IUsbDevice() = default;
  // Opens the reader of the device-interface path (null: the first listed
  // reader); with `controlInterface` this object selects the alternate
  // setting and resets the frame pipe on re-initialisation.
  virtual int32_t Initialize(const char* path, bool controlInterface) = 0;
  virtual int32_t UnInitialize() = 0;
  // One reader command: its bytes (the first selects it; parameters inside
  // are big-endian) and the output (input of some write forms).
  virtual int32_t SendCommand(const uint8_t* command, uint32_t commandLength, uint8_t* output,
                              uint32_t outputLength) = 0;
  virtual int32_t GetParam(int32_t id, void* out) = 0;
  virtual int32_t SetParam(int32_t id, const void* in) = 0;
  // The driver handle, all ones while closed.
  virtual uint64_t GetHandle() const = 0;
  virtual int32_t Reserved() = 0;
  // The reader's lock (never null for an existing transport).
  virtual std::recursive_mutex* GetLock() = 0;
  virtual bool IsFx3() const = 0;
  virtual bool IsFirmwareFamily33() const = 0;
  // Queues the reads of one frame; the caller holds the lock.
  virtual int32_t AsyncReadFile(uint8_t* buffer, uint32_t size, bool single) = 0;
  // Waits for the queued reads; `bytes` gets their sum.
  virtual int32_t GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes) = 0;
  virtual HWDevice* GetHWDevice() = 0;
};

}  // namespace hwdeviceqzt
