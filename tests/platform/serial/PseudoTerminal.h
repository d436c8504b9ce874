// A pseudo-terminal pair for serial-port tests: the code under test opens
// the slave by its path, the test plays the device on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace serialtest {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slaveName_ = name;
    // The master end stays raw, so bytes pass unchanged both ways.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Closes the device end: writes on the slave fail from now on.
  void HangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  const std::string& SlavePath() const { return slaveName_; }
  // A second descriptor of the slave, kept open by the test: the kernel's
  // view of the line settings (and it keeps the master readable when the
  // code under test closes its descriptor).
  int SlaveDescriptor() const { return slave_; }
  int Master() const { return master_; }

  void Send(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write to master failed");
      done += static_cast<size_t>(n);
    }
  }

  // What arrives on the master within `wait` after the last byte.
  std::vector<uint8_t> Receive(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) const {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  termios SlaveAttributes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

}  // namespace serialtest
