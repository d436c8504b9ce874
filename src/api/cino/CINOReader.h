// The CINO barcode scanner module: finds the scanner's USB serial port by
// vendor and product identifier, configures the scanner, and while reading
// runs a thread that hands every scanned payload to the data callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "api/cino/CINOProtocol.h"
#include "modularity/ModuleProcessFunction.h"
#include "platform/serial/serial.h"

class CINOReader : public moduleprocessgl::IProcessFunction {
 public:
  // The callback handed over with 15703: the bytes of one scanned payload.
  using DataCallback = void (*)(const uint8_t* bytes, uint32_t length);

  CINOReader();
  ~CINOReader() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Where the port enumeration looks (the kernel's device tree and the
  // folder of device nodes); tests point it at a tree of their own.
  void SetDeviceTree(std::string sysfsRoot, std::string devRoot);
  // The read time-out of the scanner's port (200 ms); tests shorten it.
  void SetReadTimeout(uint32_t milliseconds) { readTimeoutMs_ = milliseconds; }
  // Replaces the sleep after a NAK and after a reading error.
  void SetSleeper(CINOProtocol::Sleeper sleeper);

  const std::string& VendorId() const { return vid_; }
  const std::string& ProductId() const { return pid_; }
  bool Reading() const { return thread_.joinable(); }
  serial::Serial& Port() { return port_; }
  const CINOProtocol& Protocol() const { return protocol_; }

 private:
  void Init();
  void Settings(const char* json);
  void StartReading();
  void StopReading();
  void Free();
  void ReadingLoop();
  void Sleep(std::chrono::milliseconds d);

  serial::Serial port_;
  CINOProtocol protocol_;
  DataCallback callback_ = nullptr;
  std::mutex callbackMutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::string vid_ = "1FBB";
  std::string pid_ = "3850";
  uint32_t readTimeoutMs_ = 200;
  std::string sysfsRoot_ = "/sys";
  std::string devRoot_ = "/dev";
  CINOProtocol::Sleeper sleeper_;
};
