// The serial-port class of the barcode scanner module: one port with its
// line settings and time-outs, reads and writes under two mutexes, and the
// list of the USB serial ports present with their vendor and product
// identifiers. Failures are raised as the exceptions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace serial {

enum bytesize_t { fivebits = 5, sixbits = 6, sevenbits = 7, eightbits = 8 };
enum parity_t { parity_none = 0, parity_odd = 1, parity_even = 2, parity_mark = 3, parity_space = 4 };
enum stopbits_t { stopbits_one = 1, stopbits_two = 2, stopbits_one_point_five = 3 };
enum flowcontrol_t { flowcontrol_none = 0, flowcontrol_software = 1, flowcontrol_hardware = 2 };

// Milliseconds; inter_byte_timeout max() sets no inter-byte limit.
struct Timeout {
  static uint32_t max() { return 0xFFFFFFFFu; }
  uint32_t inter_byte_timeout = 0;
  uint32_t read_timeout_constant = 0;
  uint32_t read_timeout_multiplier = 0;
  uint32_t write_timeout_constant = 0;
  uint32_t write_timeout_multiplier = 0;
};

class SerialException : public std::exception {
 public:
  explicit SerialException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class IOException : public std::exception {
 public:
  IOException(std::string file, int line, const std::string& text);
  const char* what() const noexcept override { return message_.c_str(); }
  int errorNumber() const { return errno_; }

 private:
  std::string message_;
  int errno_ = 0;
};

class PortNotOpenedException : public std::exception {
 public:
  explicit PortNotOpenedException(const std::string& operation) : message_("PortNotOpenedException: " + operation) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

struct PortInfo {
  std::string port;
  std::string description;  // friendly name
  std::string hardware_id;
  std::string vid;
  std::string pid;
};

// The four characters after "VID_" or "PID_" in a hardware identifier;
// empty when the marker is absent or fewer characters follow.
std::string HardwareIdPart(const std::string& hardwareId, const std::string& marker);

// The serial ports present. `sysfsRoot` is the root of the kernel's device
// tree and `devRoot` the folder of the device nodes.
std::vector<PortInfo> list_ports(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev");

class Serial {
 public:
  Serial(const std::string& port = "", uint32_t baudrate = 9600, Timeout timeout = Timeout(),
         bytesize_t bytesize = eightbits, parity_t parity = parity_none, stopbits_t stopbits = stopbits_one,
         flowcontrol_t flowcontrol = flowcontrol_none);
  ~Serial();
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  void open();
  void close();
  bool isOpen() const;

  // Callers hold the read or write mutex around these (ReadGuard,
  // WriteGuard).
  size_t read(uint8_t* buffer, size_t size);
  size_t write(const uint8_t* data, size_t size);
  // Takes the read mutex and discards what the port has received.
  void flushInput();

  void setPort(const std::string& port);
  std::string getPort() const;
  void setBaudrate(uint32_t baudrate);
  uint32_t getBaudrate() const;
  void setBytesize(bytesize_t bytesize);
  bytesize_t getBytesize() const;
  void setParity(parity_t parity);
  parity_t getParity() const;
  void setStopbits(stopbits_t stopbits);
  stopbits_t getStopbits() const;
  void setFlowcontrol(flowcontrol_t flowcontrol);
  flowcontrol_t getFlowcontrol() const;
  void setTimeout(const Timeout& timeout);
  Timeout getTimeout() const;

  // Claims and releases the read or write mutex, raising IOException when
  // it cannot.
  class ReadGuard {
   public:
    explicit ReadGuard(Serial& serial);
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    Serial& serial_;
  };
  class WriteGuard {
   public:
    explicit WriteGuard(Serial& serial);
    ~WriteGuard();
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

   private:
    Serial& serial_;
  };

  // The descriptor of the open port (-1 when closed), for inspection.
  int nativeHandle() const;

  class SerialImpl;

 private:
  std::unique_ptr<SerialImpl> pimpl_;
};

}  // namespace serial
