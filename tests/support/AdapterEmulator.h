// A COM-to-HID adapter emulated on a pseudo-terminal: the library opens the
// terminal side by its name; a thread on the other side reads whole frames
// (a key report of 10 bytes, a sticky-buttons command of 3) and answers each
// with its first byte, with a wrong byte, or not at all, as told. It keeps
// the frames it read.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tavrin_test {

class AdapterEmulator {
 public:
  // wrongReply: answer every frame with its first byte plus one; silent:
  // answer nothing.
  explicit AdapterEmulator(bool wrongReply = false, bool silent = false) : wrong_(wrongReply), silent_(silent) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AdapterEmulator() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
  }
  AdapterEmulator(const AdapterEmulator&) = delete;
  AdapterEmulator& operator=(const AdapterEmulator&) = delete;

  // The terminal's path, empty when no pseudo-terminal could be made.
  const std::string& PortName() const { return name_; }
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  void Serve() {
    std::vector<uint8_t> frame;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) {
        // The terminal side is closed between runs.
        usleep(2000);
        frame.clear();
        continue;
      }
      uint8_t buffer[64];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        frame.push_back(buffer[i]);
        const size_t wanted = frame[0] == 0x0A ? 3 : 10;
        if (frame.size() < wanted) continue;
        const uint8_t reply = static_cast<uint8_t>(frame[0] + (wrong_ ? 1 : 0));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          frames_.push_back(frame);
        }
        frame.clear();
        if (silent_) continue;
        if (write(master_, &reply, 1) != 1) continue;
      }
    }
  }

  bool wrong_;
  bool silent_;
  int master_ = -1;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace tavrin_test
