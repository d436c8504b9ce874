// The terminal port layer, with the kernel as the judge of the line
// settings and a pseudo-terminal as the device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeDeviceTree.h"
#include "PseudoTerminal.h"
#include "platform/serial/termios_port.h"

namespace {

using platform::serial::LineSettings;
using platform::serial::TermiosPort;
using platform::serial::Timeouts;
using serialtest::PseudoTerminal;
namespace fs = std::filesystem;

// Tests the terminal port layer on pseudo-terminals: settings are applied through the port and
// read back through the test's own slave descriptor, so the kernel's answer is what counts.
// LineCase pairs settings with the termios flags they should produce and feeds the parameterised
// test. The other tests cover refused values, exclusive opening, the rules that end a read,
// writing, flushing, hang-up and the listing of USB terminals from a fake device tree. Tests that
// transfer data open the port first, then apply line settings, then set timeouts.
struct LineCase {
  const char* name;
  LineSettings settings;
  tcflag_t size;
  tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
  bool twoStopBits;
  bool rtsCts;
  bool xonXoff;
};

class TermiosLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TermiosLine, KernelShowsTheSettingsOnASecondDescriptor) {
  const LineCase& c = GetParam();
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  ASSERT_TRUE(port.ApplyLineSettings(c.settings));
  const termios t = pty.SlaveAttributes();
  // The pseudo-terminal driver keeps 8 bits without parity enable whatever
  // is set; what it keeps must be ours, and what we compose must be asked.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
  // Composes the flags in memory only, starting from the kernel's current attributes. This is
  // where character size and parity enable can be checked, since the pseudo-terminal does not keep
  // them.
  termios composed = pty.SlaveAttributes();
  ASSERT_TRUE(platform::serial::ComposeAttributes(composed, c.settings));
  EXPECT_EQ(composed.c_cflag & CSIZE, c.size);
  EXPECT_EQ(composed.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
  EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
  EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
}

// The five settings are baud rate, data bits, parity (0 none, 1 odd, 2 even, 3 mark, 4 space),
// stop bits (3 means one and a half) and flow control (1 software, 2 hardware). Mark and space
// both use CMSPAR and differ in PARODD. termios has a single stop-bit flag, so one and a half sets
// CSTOPB just as two does.
INSTANTIATE_TEST_SUITE_P(
    Settings, TermiosLine,
    ::testing::Values(LineCase{"plain8N1", {9600, 8, 0, 1, 0}, CS8, 0, false, false, false},
                      LineCase{"seven_even_two", {19200, 7, 2, 2, 0}, CS7, PARENB, true, false, false},
                      LineCase{"six_odd", {115200, 6, 1, 1, 0}, CS6, PARENB | PARODD, false, false, false},
                      LineCase{"mark", {9600, 8, 3, 1, 0}, CS8, PARENB | PARODD | CMSPAR, false, false, false},
                      LineCase{"space", {9600, 5, 4, 1, 0}, CS5, PARENB | CMSPAR, false, false, false},
                      LineCase{"one_and_a_half", {9600, 5, 0, 3, 0}, CS5, 0, true, false, false},
                      LineCase{"software_flow", {9600, 8, 0, 1, 1}, CS8, 0, false, false, true},
                      LineCase{"hardware_flow", {9600, 8, 0, 1, 2}, CS8, 0, false, true, false}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(TermiosPort, SettingsChangeBothWaysAndBaudRateReachesTheKernel) {
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  // The first call switches on two stop bits and hardware flow control; the second must clear them
  // again. Code that only added flags would pass the first call and fail the checks below.
  ASSERT_TRUE(port.ApplyLineSettings({115200, 7, 2, 2, 2}));
  ASSERT_TRUE(port.ApplyLineSettings({9600, 8, 0, 1, 0}));
  const termios t = pty.SlaveAttributes();
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
}

TEST(TermiosPort, RefusesValuesOutOfRange) {
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  // Each entry has one bad field: data bits 4 and 9, parity 5, stop bits 0 and 4, flow control 3,
  // and 12345, which is no standard baud rate.
  for (const LineSettings& bad : {LineSettings{9600, 4, 0, 1, 0}, LineSettings{9600, 9, 0, 1, 0},
                                  LineSettings{9600, 8, 5, 1, 0}, LineSettings{9600, 8, 0, 0, 0},
                                  LineSettings{9600, 8, 0, 4, 0}, LineSettings{9600, 8, 0, 1, 3},
                                  LineSettings{12345, 8, 0, 1, 0}}) {
    // Cleared on each pass, so that EINVAL cannot be left over from the entry before.
    errno = 0;
    EXPECT_FALSE(port.ApplyLineSettings(bad));
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(TermiosPort, OpensExistingTerminalsOnlyAndNotShared) {
  const fs::path folder = fs::temp_directory_path() / ("termios-port-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "plain-file";
  std::ofstream(file) << "x";
  struct Case {
    std::string name;
    int error;
  };
  // Three refusals: a path that does not exist, a regular file, and the bare name "null", which
  // becomes /dev/null, a device that exists but is no terminal.
  for (const Case& c : {Case{(folder / "missing").string(), ENOENT}, Case{file.string(), ENOTTY},
                        Case{"null", ENOTTY}}) {
    TermiosPort port;
    EXPECT_EQ(port.Open(c.name), c.error) << c.name;
    EXPECT_FALSE(port.IsOpen());
  }
  // A failed open must not create the file. This has to be checked before the folder is removed.
  EXPECT_FALSE(fs::exists(folder / "missing"));
  fs::remove_all(folder);

  PseudoTerminal pty;
  TermiosPort first;
  TermiosPort second;
  ASSERT_EQ(first.Open(pty.SlavePath()), 0);
  // The terminal is held exclusively while the first port has it open, and closing that port must
  // give it up.
  EXPECT_EQ(second.Open(pty.SlavePath()), EBUSY);
  first.Close();
  EXPECT_EQ(second.Open(pty.SlavePath()), 0);
}

TEST(TermiosPort, DevicePathOfBareNamesAndPaths) {
  EXPECT_EQ(platform::serial::DevicePath("ttyACM0"), "/dev/ttyACM0");
  EXPECT_EQ(platform::serial::DevicePath("/dev/pts/3"), "/dev/pts/3");
}

TEST(TermiosPort, ReadEndsAtCountDeadlineOrGap) {
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  ASSERT_TRUE(port.ApplyLineSettings({9600, 8, 0, 1, 0}));
  uint8_t buffer[16] = {};

  // No gap limit and no deadline: what has arrived, at once.
  port.SetTimeouts({platform::serial::kNoGapLimit, 0, 0, 0, 0});
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
  pty.Send({1, 2, 3});
  // This read does not wait, so the bytes need time to cross the pseudo-terminal before it is
  // called.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 3);

  // A total deadline: what came before it; the count ends it early.
  port.SetTimeouts({platform::serial::kNoGapLimit, 50, 0, 0, 0});
  pty.Send({4, 5});
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(buffer[0], 4);
  pty.Send({6, 7, 8, 9});
  // The count of 3 is met before the deadline, and the fourth byte must stay queued for the next
  // read.
  EXPECT_EQ(port.Read(buffer, 3), 3);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], 9);

  // An inter-byte gap ends the read between two bursts.
  port.SetTimeouts({30, 0, 0, 0, 0});
  std::thread device([&] {
    pty.Send({10, 11});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.Send({12});
  });
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 2);
  // Joining first makes sure that the 12 has been sent. The next read then removes it, so the last
  // case starts with an empty line.
  device.join();
  port.SetTimeouts({platform::serial::kNoGapLimit, 100, 0, 0, 0});
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 1);

  // All zero: the whole count, however long it takes.
  port.SetTimeouts({0, 0, 0, 0, 0});
  std::thread slow([&] {
    for (uint8_t b = 20; b < 24; ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pty.Send({b});
    }
  });
  EXPECT_EQ(port.Read(buffer, 4), 4);
  slow.join();
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{20, 21, 22, 23}));
}

TEST(TermiosPort, WriteFlushAndModemLines) {
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  ASSERT_TRUE(port.ApplyLineSettings({9600, 8, 0, 1, 0}));
  port.SetTimeouts({50, 50, 10, 50, 10});
  // Holds control characters, carriage return among them, which must reach the master unchanged.
  const std::vector<uint8_t> bytes{0x1C, 0x02, 'A', 0x0D, 0x03, 0x1D};
  EXPECT_EQ(port.Write(bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  EXPECT_EQ(pty.Receive(), bytes);

  pty.Send({1, 2, 3});
  // Without the pause the flush could run before the bytes arrive, and the read below would then
  // find them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(port.FlushInput());
  uint8_t buffer[8];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);

  // A pseudo-terminal has no modem lines: refused, never a crash.
  port.SetDtr(true);
  port.SetRts(true);
  port.Close();
  // A closed port answers -1, which a caller can tell from the 0 of a read that timed out.
  EXPECT_EQ(port.Read(buffer, 1), -1);
  EXPECT_EQ(port.Write(buffer, 1), -1);
  EXPECT_FALSE(port.FlushInput());
}

TEST(SerialEnumeration, ListsUsbTerminalsWithUpperCaseIdentifiers) {
  // The tree writes the identifiers in lower case, while the result must have them in upper case.
  // Of its three terminals only ttyACM0 hangs below a USB device: ttyS0 links to a platform device
  // and tty0 has no device link.
  serialtest::FakeDeviceTree tree("sysfs", "1fbb", "3850");
  const fs::path root = tree.sysfs;
  const auto ports = platform::serial::EnumerateUsbPorts(root.string(), "/dev");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].port, "/dev/ttyACM0");
  EXPECT_EQ(ports[0].hardwareId, "USB\\VID_1FBB&PID_3850");
  EXPECT_EQ(ports[0].friendlyName, "Barcode Scanner (ttyACM0)");
  // A missing device tree gives an empty list, not an exception.
  EXPECT_TRUE(platform::serial::EnumerateUsbPorts((root / "none").string()).empty());
}

}  // namespace

namespace {

TEST(TermiosPort, AHungUpLineFailsInsteadOfReadingNothing) {
  PseudoTerminal pty;
  TermiosPort port;
  ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  ASSERT_TRUE(port.ApplyLineSettings({9600, 8, 0, 1, 0}));
  // The 50 ms limits keep the test from hanging: a port that missed the hang-up would time out
  // with 0 and fail the check.
  port.SetTimeouts({platform::serial::kNoGapLimit, 50, 0, 50, 0});
  pty.HangUp();
  uint8_t buffer[4];
  // The result must be -1 and not 0, or a caller polling the port would take a lost device for a
  // quiet one.
  EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
  EXPECT_EQ(port.Write(buffer, sizeof buffer), -1);
}

}  // namespace
