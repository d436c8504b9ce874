// One serial port over the terminal interface: opened by name, exclusive,
// existing terminal devices only; line settings, five time-outs counted the
// way the port users expect them (a total deadline of constant plus
// multiplier times the count, and an inter-byte gap), reads, writes, input
// flush and the modem control lines. Also the enumeration of the USB serial
// ports from the kernel's device tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct termios;

namespace platform::serial {

// Parity codes: none 0, odd 1, even 2, mark 3, space 4.
// Stop bits: one 1, two 2, one and a half 3.
// Flow control: none 0, software 1, hardware 2.
struct LineSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  uint8_t parity = 0;
  uint8_t stopBits = 1;
  uint8_t flowControl = 0;
};

// Milliseconds. An inter-byte gap of kNoGapLimit sets no gap limit; with no
// gap limit and no total deadline a read returns what has already arrived.
// All zero: a read waits for the whole count.
inline constexpr uint32_t kNoGapLimit = 0xFFFFFFFFu;
struct Timeouts {
  uint32_t interByte = 0;
  uint32_t readConstant = 0;
  uint32_t readMultiplier = 0;
  uint32_t writeConstant = 0;
  uint32_t writeMultiplier = 0;
};

// The device path of a port name: a bare name gets "/dev/" in front, a path
// (beginning with "/") stays as it is.
std::string DevicePath(const std::string& name);

// True for the baud rates the terminal interface can set.
bool IsSupportedBaudRate(uint32_t baudRate);

// Turns `t` into raw mode with the line settings; false (errno EINVAL) for
// values out of range.
bool ComposeAttributes(termios& t, const LineSettings& settings);

class TermiosPort {
 public:
  TermiosPort() = default;
  ~TermiosPort();
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  // Opens the device of `name` for reading and writing, not shared with
  // another opener. 0 on success, else the system error: ENOENT for a
  // missing device, ENOTTY for a file or device that is not a terminal,
  // EBUSY when the port is held by someone else.
  int Open(const std::string& name);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Reads the current terminal settings; false (errno set) on failure.
  bool GetAttributes(termios& out) const;
  // Applies the line settings (raw mode, receiver on, no modem-status
  // control); false with errno set on failure, EINVAL for values out of
  // range.
  bool ApplyLineSettings(const LineSettings& settings);
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  const Timeouts& GetTimeouts() const { return timeouts_; }

  // Bytes read (0 when nothing came in time), -1 with errno on failure.
  long Read(uint8_t* buffer, size_t size);
  // Bytes written (fewer when the write deadline passed), -1 with errno.
  long Write(const uint8_t* bytes, size_t size);
  bool FlushInput();
  // The modem control lines; false with errno where the device has none
  // (a pseudo-terminal, for one).
  bool SetDtr(bool on);
  bool SetRts(bool on);

 private:
  bool SetModemLine(int line, bool on);
  int fd_ = -1;
  Timeouts timeouts_;
};

// One serial port found by the enumeration.
struct PortDescription {
  std::string port;          // device path, e.g. "/dev/ttyACM0"
  std::string friendlyName;  // product string and node name
  std::string hardwareId;    // "USB\VID_1FBB&PID_3850", hexadecimal upper case
};

// The terminals under "<sysfsRoot>/class/tty" with a USB device among their
// parents, sorted by node name; ports are named "<devRoot>/<node>".
std::vector<PortDescription> EnumerateUsbPorts(const std::string& sysfsRoot = "/sys",
                                               const std::string& devRoot = "/dev");

}  // namespace platform::serial
