// The serial-port class over a pseudo-terminal: opening, its exceptions,
// setters open and closed, the mutex guards and the port list.
#include <gtest/gtest.h>

#include <termios.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "PseudoTerminal.h"
#include "platform/serial/serial.h"

namespace {

using serialtest::PseudoTerminal;

// Exercises the serial-port class with a pseudo-terminal as the device: the class opens the slave
// path, while the test plays the far end or reads the line settings through its own descriptor.
// ThrownText runs a callable and returns the text of the expected exception type, or a fixed
// marker if nothing is thrown; an exception of another type escapes and fails the test. The last
// tests cover identifier parsing and the port list, which need no open port.
template <class E, class F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(Serial, OpenFailuresAndTheirTexts) {
  serial::Serial empty;
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { empty.open(); }), "Empty port is invalid.");
  EXPECT_FALSE(empty.isOpen());

  serial::Serial missing;
  missing.setPort("/dev/tavrin-no-such-port");
  const std::string text = ThrownText<serial::IOException>([&] { missing.open(); });
  // Only the start of the text is compared, up to the line number, so that edits to serial.cpp do
  // not break the test. The closing full stop is checked separately.
  EXPECT_EQ(text.rfind("IOException: Specified port, /dev/tavrin-no-such-port, does not exist., file serial.cpp, line ", 0),
            0u)
      << text;
  EXPECT_EQ(text.back(), '.');
  EXPECT_FALSE(missing.isOpen());

  PseudoTerminal pty;
  // Constructing with a port name opens it at once, which makes the explicit open below the second
  // one.
  serial::Serial port(pty.SlavePath());
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(ThrownText<serial::SerialException>([&] { port.open(); }), "Serial port already open.");
  port.close();
  // Closing a closed port must be harmless, so the call is repeated.
  port.close();
  EXPECT_FALSE(port.isOpen());
}

TEST(Serial, ClosedPortOperationsNameThemselves) {
  serial::Serial port;
  uint8_t b = 0;
  EXPECT_EQ(ThrownText<serial::PortNotOpenedException>([&] { port.read(&b, 1); }),
            "PortNotOpenedException: Serial::read");
  EXPECT_EQ(ThrownText<serial::PortNotOpenedException>([&] { port.write(&b, 1); }),
            "PortNotOpenedException: Serial::write");
  EXPECT_EQ(ThrownText<serial::PortNotOpenedException>([&] { port.flushInput(); }),
            "PortNotOpenedException: Serial::flushInput");
}

TEST(Serial, SettersStoreWhileClosedAndApplyWhenOpen) {
  PseudoTerminal pty;
  serial::Serial port;
  port.setBaudrate(115200);
  port.setParity(serial::parity_even);
  EXPECT_EQ(port.getBaudrate(), 115200u);
  // Proves that the stored baud rate has not reached the line yet. Were the terminal already at
  // 115200, the check after open would show nothing.
  const speed_t before = [&] {
    termios t = pty.SlaveAttributes();
    return cfgetospeed(&t);
  }();
  EXPECT_NE(before, static_cast<speed_t>(B115200));
  port.setPort(pty.SlavePath());
  port.open();
  {
    termios t = pty.SlaveAttributes();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & PARODD, 0u);
  }
  port.setBytesize(serial::sevenbits);
  port.setStopbits(serial::stopbits_two);
  port.setFlowcontrol(serial::flowcontrol_hardware);
  {
    termios t = pty.SlaveAttributes();
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  }
  // The casts make values outside the enumerations. Each refusal is followed by a valid setting or
  // the end of the test, so a refused value must not leave the port unusable.
  EXPECT_THROW(port.setBytesize(static_cast<serial::bytesize_t>(9)), std::invalid_argument);
  port.setBytesize(serial::eightbits);
  EXPECT_THROW(port.setParity(static_cast<serial::parity_t>(7)), std::invalid_argument);
  port.setParity(serial::parity_none);
  EXPECT_THROW(port.setStopbits(static_cast<serial::stopbits_t>(0)), std::invalid_argument);
}

TEST(Serial, ReadsWritesUnderTheGuardsAndRenamesAnOpenPort) {
  PseudoTerminal first;
  PseudoTerminal second;
  serial::Timeout timeout;
  // With no limit on the gap between bytes, the 50 ms constant alone ends a read that gets fewer
  // bytes than it asked for.
  timeout.inter_byte_timeout = serial::Timeout::max();
  timeout.read_timeout_constant = 50;
  timeout.write_timeout_constant = 50;
  serial::Serial port(first.SlavePath(), 115200, timeout);
  const uint8_t out[] = {0x7E, 0x01, 0x7E};
  {
    serial::Serial::WriteGuard guard(port);
    EXPECT_EQ(port.write(out, sizeof out), sizeof out);
  }
  EXPECT_EQ(first.Receive(), std::vector<uint8_t>(out, out + sizeof out));

  // Renaming an open port moves it to the new device without a call to open: the bytes sent on the
  // second terminal must arrive.
  port.setPort(second.SlavePath());
  EXPECT_TRUE(port.isOpen());
  second.Send({9, 8});
  uint8_t in[8];
  serial::Serial::ReadGuard guard(port);
  EXPECT_EQ(port.read(in, sizeof in), 2u);
  // Nothing is left to read, so the timeout ends the call with a count of 0 and not with an
  // exception.
  EXPECT_EQ(port.read(in, sizeof in), 0u);
}

TEST(Serial, HardwareIdentifierParts) {
  struct Case {
    const char* id;
    const char* vid;
    const char* pid;
  };
  // The part is at most four characters after the key, taken without looking for a separator:
  // "VID_1F&PID_38" gives "1F&P". A missing key gives an empty string.
  for (const Case& c : {Case{"USB\\VID_1FBB&PID_3850", "1FBB", "3850"}, Case{"USB\\VID_1FBB", "1FBB", ""},
                        Case{"ACPI\\PNP0501", "", ""}, Case{"USB\\VID_1F&PID_38", "1F&P", ""},
                        Case{"USB\\VID_0403&PID_6001&REV_0600", "0403", "6001"}}) {
    EXPECT_EQ(serial::HardwareIdPart(c.id, "VID_"), c.vid) << c.id;
    EXPECT_EQ(serial::HardwareIdPart(c.id, "PID_"), c.pid) << c.id;
  }
}

// The ports and identifiers python3-serial finds on this machine are the
// ones we find (both lists are empty where no USB serial device exists).
TEST(Serial, PortListAgreesWithAnIndependentLister) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      ::popen("/usr/bin/python3 -c \"import serial.tools.list_ports as l\n"
              "for p in sorted(l.comports(), key=lambda p: p.device):\n"
              "  print(p.device, '%04X:%04X' % (p.vid, p.pid)) if p.vid is not None else None\" 2>/dev/null",
              "r"),
      ::pclose);
  ASSERT_TRUE(pipe);
  std::string theirs;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) theirs += line;
  // release() takes the pipe from its owner, so that it is not closed a second time, and pclose
  // gives the exit status. All output has been read by then. A failed import ends in a nonzero
  // status and skips the test.
  const int status = ::pclose(pipe.release());
  if (status != 0) GTEST_SKIP() << "python3-serial is not installed";
  std::string ours;
  // Both lists are compared as one string, so order counts too: ours must come sorted by device,
  // as the script prints its own.
  for (const serial::PortInfo& p : serial::list_ports()) ours += p.port + " " + p.vid + ":" + p.pid + "\n";
  EXPECT_EQ(ours, theirs);
}

}  // namespace
