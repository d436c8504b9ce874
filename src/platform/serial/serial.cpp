/*
 * Drives one serial port by passing the calls of Serial to a SerialImpl, which holds the wanted
 * settings, the terminal handle and two mutexes. Settings are stored first and then pushed to the
 * device as one set, by open or by a setter while the port is open, so they can be chosen before
 * opening. Reads and writes refuse a closed port and turn a negative count from the handle into an
 * IOException. They take no mutex themselves, so callers hold a guard around them, whereas
 * flushInput and setPort lock on their own.
 */
#include "platform/serial/serial.h"

#include <termios.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/serial/termios_port.h"

namespace serial {
namespace {

// Has to be a macro: __FILE__ and __LINE__ then expand where the failure is raised, and filename()
// drops the folders from the path.
#define TAVRIN_SERIAL_THROW_IO(text) throw IOException(std::filesystem::path(__FILE__).filename().string(), __LINE__, (text))

}  // namespace

// errno is copied while the exception is being built, so errorNumber() does not change with later
// system calls.
IOException::IOException(std::string file, int line, const std::string& text)
    : message_("IOException: " + text + ", file " + file + ", line " + std::to_string(line) + "."), errno_(errno) {}

class Serial::SerialImpl {
 public:
  std::string port;
  platform::serial::TermiosPort handle;
  bool isOpen = false;
  uint32_t baudrate = 9600;
  bytesize_t bytesize = eightbits;
  parity_t parity = parity_none;
  stopbits_t stopbits = stopbits_one;
  flowcontrol_t flowcontrol = flowcontrol_none;
  Timeout timeout;
  // std::mutex is not recursive, so a thread that holds a ReadGuard must not call flushInput or
  // setPort, which claim this mutex again.
  std::mutex readMutex;
  std::mutex writeMutex;

  void open() {
    if (port.empty()) throw std::invalid_argument("Empty port is invalid.");
    if (isOpen) throw SerialException("Serial port already open.");
    const int error = handle.Open(port);
    if (error == ENOENT || error == ENODEV || error == ENXIO)
      TAVRIN_SERIAL_THROW_IO("Specified port, " + port + ", does not exist.");
    if (error == ENOTTY) TAVRIN_SERIAL_THROW_IO("Specified port, " + port + ", is not a serial port.");
    // Every other error ends here with its number, among them EBUSY for a port that is held
    // elsewhere.
    if (error != 0) TAVRIN_SERIAL_THROW_IO("Unknown error opening the serial port: " + std::to_string(error));
    reconfigurePort();
    // Set only after the settings are applied, so read and write keep refusing a port whose
    // configuration threw.
    isOpen = true;
  }

  void reconfigurePort() {
    if (!handle.IsOpen()) TAVRIN_SERIAL_THROW_IO("Invalid file descriptor, is the serial port open?");
    termios current{};
    if (!handle.GetAttributes(current)) TAVRIN_SERIAL_THROW_IO("Error getting the serial port state.");
    // These three checks come before any change to the device, so a bad value raises
    // invalid_argument and leaves the line as it was.
    if (bytesize < fivebits || bytesize > eightbits) throw std::invalid_argument("invalid char len");
    if (stopbits != stopbits_one && stopbits != stopbits_two && stopbits != stopbits_one_point_five)
      throw std::invalid_argument("invalid stop bit");
    if (parity < parity_none || parity > parity_space) throw std::invalid_argument("invalid parity");
    platform::serial::LineSettings s;
    // The stored baud rate is applied with the other settings, so that a
    // rate set while the port was closed holds from the next open on.
    s.baudRate = baudrate;
    // The casts rely on the enum values being the LineSettings codes: sevenbits is 7, parity_even
    // 2, stopbits_one_point_five 3, flowcontrol_hardware 2.
    s.dataBits = static_cast<uint8_t>(bytesize);
    s.parity = static_cast<uint8_t>(parity);
    s.stopBits = static_cast<uint8_t>(stopbits);
    s.flowControl = static_cast<uint8_t>(flowcontrol);
    if (!handle.ApplyLineSettings(s)) {
      // A refused setting costs the open port: the caller has to open it again. A baud rate that
      // the handle has no code for, such as 12345, ends here.
      handle.Close();
      isOpen = false;
      TAVRIN_SERIAL_THROW_IO("Error setting serial port settings.");
    }
    platform::serial::Timeouts t;
    t.interByte = timeout.inter_byte_timeout;
    t.readConstant = timeout.read_timeout_constant;
    t.readMultiplier = timeout.read_timeout_multiplier;
    t.writeConstant = timeout.write_timeout_constant;
    t.writeMultiplier = timeout.write_timeout_multiplier;
    handle.SetTimeouts(t);
  }

  void close() {
    // Both states are tested because a throw from reconfigurePort during open can leave the handle
    // open while isOpen is still false; the descriptor is then released as well.
    if (!isOpen && !handle.IsOpen()) return;
    handle.Close();
    isOpen = false;
  }

  void reconfigureWhenOpen() {
    if (isOpen) reconfigurePort();
  }
};

// With "USB\VID_1FBB&PID_3850" and "PID_" the marker is found at 13, and 13 + 4 + 4 = 21 is just
// the length, so "3850" is returned; one character less would give an empty string.
std::string HardwareIdPart(const std::string& hardwareId, const std::string& marker) {
  const size_t at = hardwareId.find(marker);
  if (at == std::string::npos || at + marker.size() + 4 > hardwareId.size()) return {};
  return hardwareId.substr(at + marker.size(), 4);
}

std::vector<PortInfo> list_ports(const std::string& sysfsRoot, const std::string& devRoot) {
  std::vector<PortInfo> out;
  for (const platform::serial::PortDescription& d : platform::serial::EnumerateUsbPorts(sysfsRoot, devRoot)) {
    if (d.port.find("LPT") != std::string::npos) continue;
    PortInfo info;
    // Texts are cut to 256 characters, and the identifiers below are taken from the cut
    // hardware_id.
    info.port = d.port.substr(0, 256);
    info.description = d.friendlyName.substr(0, 256);
    info.hardware_id = d.hardwareId.substr(0, 256);
    info.vid = HardwareIdPart(info.hardware_id, "VID_");
    info.pid = HardwareIdPart(info.hardware_id, "PID_");
    out.push_back(std::move(info));
  }
  return out;
}

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, bytesize_t bytesize, parity_t parity,
               stopbits_t stopbits, flowcontrol_t flowcontrol)
    : pimpl_(std::make_unique<SerialImpl>()) {
  pimpl_->port = port;
  pimpl_->baudrate = baudrate;
  pimpl_->timeout = timeout;
  pimpl_->bytesize = bytesize;
  pimpl_->parity = parity;
  pimpl_->stopbits = stopbits;
  pimpl_->flowcontrol = flowcontrol;
  // An empty name gives a closed object that needs setPort before open. If open throws here,
  // ~Serial does not run, but destroying pimpl_ destroys the handle, which closes its descriptor.
  if (!port.empty()) pimpl_->open();
}

// Defined where SerialImpl is complete, which unique_ptr needs in order to delete it.
Serial::~Serial() { pimpl_->close(); }

void Serial::open() { pimpl_->open(); }
void Serial::close() { pimpl_->close(); }
bool Serial::isOpen() const { return pimpl_->isOpen; }
int Serial::nativeHandle() const { return pimpl_->handle.Descriptor(); }

size_t Serial::read(uint8_t* buffer, size_t size) {
  if (!pimpl_->isOpen) throw PortNotOpenedException("Serial::read");
  const long n = pimpl_->handle.Read(buffer, size);
  if (n < 0) TAVRIN_SERIAL_THROW_IO("Error while reading from the serial port: " + std::to_string(errno));
  // A count below size, even 0, is a normal result when the time-outs end the read.
  return static_cast<size_t>(n);
}

size_t Serial::write(const uint8_t* data, size_t size) {
  if (!pimpl_->isOpen) throw PortNotOpenedException("Serial::write");
  const long n = pimpl_->handle.Write(data, size);
  if (n < 0) TAVRIN_SERIAL_THROW_IO("Error while writing to the serial port: " + std::to_string(errno));
  return static_cast<size_t>(n);
}

void Serial::flushInput() {
  if (!pimpl_->isOpen) throw PortNotOpenedException("Serial::flushInput");
  // Waits for a reader that holds the guard, so bytes are not discarded in the middle of its read.
  ReadGuard guard(*this);
  pimpl_->handle.FlushInput();
}

// Holds both mutexes so that no guarded read or write sees the descriptor change. If reopening
// fails, the new name stays stored and the exception reaches the caller.
void Serial::setPort(const std::string& port) {
  ReadGuard r(*this);
  WriteGuard w(*this);
  const bool wasOpen = pimpl_->isOpen;
  if (wasOpen) pimpl_->close();
  pimpl_->port = port;
  if (wasOpen) pimpl_->open();
}

std::string Serial::getPort() const { return pimpl_->port; }

void Serial::setBaudrate(uint32_t baudrate) {
  pimpl_->baudrate = baudrate;
  pimpl_->reconfigureWhenOpen();
}
uint32_t Serial::getBaudrate() const { return pimpl_->baudrate; }
void Serial::setBytesize(bytesize_t bytesize) {
  pimpl_->bytesize = bytesize;
  pimpl_->reconfigureWhenOpen();
}
bytesize_t Serial::getBytesize() const { return pimpl_->bytesize; }
void Serial::setParity(parity_t parity) {
  pimpl_->parity = parity;
  pimpl_->reconfigureWhenOpen();
}
parity_t Serial::getParity() const { return pimpl_->parity; }
void Serial::setStopbits(stopbits_t stopbits) {
  pimpl_->stopbits = stopbits;
  pimpl_->reconfigureWhenOpen();
}
stopbits_t Serial::getStopbits() const { return pimpl_->stopbits; }
void Serial::setFlowcontrol(flowcontrol_t flowcontrol) {
  pimpl_->flowcontrol = flowcontrol;
  pimpl_->reconfigureWhenOpen();
}
flowcontrol_t Serial::getFlowcontrol() const { return pimpl_->flowcontrol; }
// An open port goes through the whole of reconfigurePort, so the line settings are applied again
// along with the time-outs.
void Serial::setTimeout(const Timeout& timeout) {
  pimpl_->timeout = timeout;
  pimpl_->reconfigureWhenOpen();
}
Timeout Serial::getTimeout() const { return pimpl_->timeout; }

// If lock() throws, the guard was never constructed and its destructor does not run, so an
// unclaimed mutex is not unlocked.
Serial::ReadGuard::ReadGuard(Serial& serial) : serial_(serial) {
  try {
    serial_.pimpl_->readMutex.lock();
  } catch (const std::system_error&) {
    TAVRIN_SERIAL_THROW_IO("Error claiming read mutex.");
  }
}
Serial::ReadGuard::~ReadGuard() { serial_.pimpl_->readMutex.unlock(); }

Serial::WriteGuard::WriteGuard(Serial& serial) : serial_(serial) {
  try {
    serial_.pimpl_->writeMutex.lock();
  } catch (const std::system_error&) {
    TAVRIN_SERIAL_THROW_IO("Error claiming write mutex.");
  }
}
Serial::WriteGuard::~WriteGuard() { serial_.pimpl_->writeMutex.unlock(); }

}  // namespace serial
