#include "platform/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace platform::power {

namespace {

bool WriteSetting(const std::string& path, const std::string& value) {
  std::ofstream out(PowerRoot() + path);
  if (!out) return false;
  out << value << '\n';
  out.flush();
  return static_cast<bool>(out);
}

std::mutex& LatencyMutex() {
  static std::mutex mutex;
  return mutex;
}

int& LatencyFd() {
  static int fd = -1;
  return fd;
}

}  // namespace

std::string PowerRoot() {
  const char* root = std::getenv("TAVRIN_POWER_ROOT");
  return root && root[0] == '/' ? std::string(root) : std::string();
}

bool SetPcieLinkPowerManagement(bool enabled) {
  return WriteSetting("/sys/module/pcie_aspm/parameters/policy", enabled ? "default" : "performance");
}

bool SetUsbSelectiveSuspend(bool enabled) {
  return WriteSetting("/sys/module/usbcore/parameters/autosuspend", enabled ? "2" : "-1");
}

bool SetProcessorIdleStates(bool allowed) {
  std::lock_guard<std::mutex> lock(LatencyMutex());
  int& fd = LatencyFd();
  if (allowed) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    return true;
  }
  if (fd >= 0) return true;
  const std::string path = PowerRoot() + "/dev/cpu_dma_latency";
  const int opened = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (opened < 0) return false;
  const int32_t zero = 0;
  if (::write(opened, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
    ::close(opened);
    return false;
  }
  fd = opened;
  return true;
}

bool ProcessorIdleStatesLocked() {
  std::lock_guard<std::mutex> lock(LatencyMutex());
  return LatencyFd() >= 0;
}

bool IsOsVersionAtLeast(int minor) { return minor >= 0 && minor <= 2; }

}  // namespace platform::power
