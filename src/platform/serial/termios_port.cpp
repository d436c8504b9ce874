/*
 * Runs a serial line through a non-blocking terminal descriptor and does all waiting with poll, so
 * that the five time-outs can be counted here instead of in the driver. Open claims the device and
 * only then stores the descriptor, on which the other port methods depend; without it they fail
 * with EBADF. Line settings are composed on top of the terminal's current attributes and then
 * applied in one call. Read and Write loop over partial transfers against a steady-clock deadline,
 * and return the bytes already moved when a failure comes midway. The enumeration needs no open
 * port and works from the sysfs tree alone.
 */
#include "platform/serial/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::serial {
namespace {

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};
// The speed_t constants are codes and need not equal the rate, hence a table. A rate that is not
// listed is refused, not rounded to a neighbour.
constexpr BaudEntry kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool BaudCode(uint32_t rate, speed_t& code) {
  for (const BaudEntry& e : kBaudRates)
    if (e.rate == rate) {
      code = e.code;
      return true;
    }
  return false;
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as forever. Less than one millisecond
// left truncates to 0, and long waits are capped at INT_MAX to fit poll's int.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Waits for `events` on `fd` up to `timeoutMs` (-1 forever): 1 ready, 0
// timed out, -1 failure (errno set).
int WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    if (p.revents & (POLLERR | POLLNVAL)) {
      errno = EIO;
      return -1;
    }
    // Tested ahead of POLLHUP so that bytes still queued on a hung-up line are delivered before
    // the failure is reported.
    if (p.revents & events) return 1;
    // A hung-up line (the device is gone) with nothing more to read is a
    // failure, so that a reader does not spin on it.
    if (p.revents & POLLHUP) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool IsPseudoTerminal(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

// Takes the first line without trailing white space. A file that is missing or unreadable gives an
// empty string, which callers treat as an absent attribute.
std::string ReadAttribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return value;
}

std::string UpperHex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string DevicePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return "/dev/" + name;
}

bool IsSupportedBaudRate(uint32_t baudRate) {
  speed_t code;
  return BaudCode(baudRate, code);
}

TermiosPort::~TermiosPort() { Close(); }

// The descriptor stays in a local until every claim has succeeded, so a failed Open leaves the
// object closed. A second Open without Close gives EBUSY and keeps the first port.
int TermiosPort::Open(const std::string& name) {
  if (fd_ >= 0) return EBUSY;
  const std::string path = DevicePath(name);
  // No O_CREAT: only an existing device opens. Non-blocking so that a
  // modem line that is down does not hold the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!::isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  // Not shared: the exclusive mode keeps other openers out (the kernel lets
  // privileged ones through), the advisory lock keeps out every opener that
  // also asks for it, privileged or not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before ::close, which may overwrite errno. A lock held by another opener shows as
    // EWOULDBLOCK and is reported as EBUSY.
    const int e = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return e;
  }
  // Exclusive mode belongs to the terminal, not to this descriptor, so it is set after the lock is
  // won; an opener that loses the lock leaves the holder's mode alone.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

// Can be called repeatedly. Exclusive mode is dropped while the descriptor is still valid, and
// closing it gives up the advisory lock.
void TermiosPort::Close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

bool TermiosPort::GetAttributes(termios& out) const {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return ::tcgetattr(fd_, &out) == 0;
}

// All values are checked before t is touched, so a false return leaves it unchanged. The check
// also keeps the kSizes index within 0 to 3.
bool ComposeAttributes(termios& t, const LineSettings& s) {
  speed_t speed;
  if (!BaudCode(s.baudRate, speed) || s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || s.stopBits < 1 ||
      s.stopBits > 3 || s.flowControl > 2) {
    errno = EINVAL;
    return false;
  }
  ::cfmakeraw(&t);
  // CLOCAL ignores the modem status lines, so a device that raises no carrier still works; CREAD
  // turns the receiver on.
  t.c_cflag |= CREAD | CLOCAL;
  // t starts from what the terminal had before, so flags of an earlier configuration must be
  // cleared before the new ones are set.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // For example, 7 data bits give index 2, which is CS7.
  t.c_cflag |= kSizes[s.dataBits - 5];
  switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it mark, and leaving PARODD out makes
    // it space.
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // The terminal interface has no one and a half stop bits; two is the
  // nearest (the hardware sends 1.5 for 5-bit characters with it anyway).
  if (s.stopBits != 1) t.c_cflag |= CSTOPB;
  // cfmakeraw clears IXON but not IXOFF or IXANY, so all three are cleared here.
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.flowControl == 1) t.c_iflag |= IXON | IXOFF;
  if (s.flowControl == 2) t.c_cflag |= CRTSCTS;
  // Reads are timed with poll; the descriptor itself never waits.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return true;
}

// Reads, modifies and writes back the attributes, so flags that ComposeAttributes does not touch
// keep their values.
bool TermiosPort::ApplyLineSettings(const LineSettings& s) {
  termios t{};
  if (!GetAttributes(t)) return false;
  if (!ComposeAttributes(t, s)) return false;
  const speed_t speed = ::cfgetospeed(&t);
  if (::tcsetattr(fd_, TCSANOW, &t) == 0) return true;
  // A pseudo-terminal has no character size or parity of its own: its
  // driver keeps 8 bits without parity whatever is asked, and the C
  // library reports the difference as a failure. Everything else must hold.
  const int error = errno;
  termios applied{};
  struct stat st{};
  if (error == EINVAL && ::fstat(fd_, &st) == 0 && IsPseudoTerminal(st.st_rdev) && ::tcgetattr(fd_, &applied) == 0) {
    // Only character size and the parity enable may differ. Asking a pseudo-terminal for 7 bits
    // and even parity passes if it shows 8 bits without parity, but a different speed, stop bit or
    // flow control still fails.
    const tcflag_t kept = ~static_cast<tcflag_t>(CSIZE | PARENB);
    if ((applied.c_cflag & kept) == (t.c_cflag & kept) && applied.c_iflag == t.c_iflag &&
        ::cfgetospeed(&applied) == speed)
      return true;
  }
  // The probes above can change errno, so the error of tcsetattr is put back for the caller.
  errno = error;
  return false;
}

// The time-outs choose the way of waiting: no limits wait for the full count, kNoGapLimit alone
// takes what has arrived, and otherwise a total deadline, a gap limit or both apply. With a gap
// limit alone, the first byte is awaited without limit.
long TermiosPort::Read(uint8_t* buffer, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (size == 0) return 0;
  const Timeouts& t = timeouts_;
  const bool noGap = t.interByte == kNoGapLimit || t.interByte == 0;
  const bool hasTotal = t.readConstant != 0 || t.readMultiplier != 0;
  const bool allZero = t.interByte == 0 && !hasTotal;
  const bool immediate = t.interByte == kNoGapLimit && !hasTotal;
  // Computed in 64 bits so that the product does not wrap at 32. A constant of 100 and a
  // multiplier of 10 for 8 bytes give 180 ms.
  const auto totalMs = static_cast<long long>(t.readConstant) +
                       static_cast<long long>(t.readMultiplier) * static_cast<long long>(size);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  size_t got = 0;
  while (got < size) {
    int wait;
    if (immediate) {
      wait = 0;
    } else if (allZero) {
      wait = -1;
    } else {
      wait = hasTotal ? MillisecondsLeft(deadline) : -1;
      // The gap counts only after the first byte. With 180 ms left and a gap of 20 ms the wait is
      // 20 ms; with 5 ms left it is 5 ms.
      if (got > 0 && !noGap) wait = wait < 0 ? static_cast<int>(t.interByte)
                                             : std::min(wait, static_cast<int>(std::min<uint32_t>(t.interByte, INT_MAX)));
    }
    const int ready = WaitFor(fd_, POLLIN, wait);
    // Bytes already read are not lost to an error: they are returned, and a failure that persists
    // shows in the next call.
    if (ready < 0) return got > 0 ? static_cast<long>(got) : -1;
    // This, not the clock, ends a timed read: after the deadline the wait is 0, so bytes that are
    // already queued are still collected.
    if (ready == 0) break;
    const ssize_t n = ::read(fd_, buffer + got, size - got);
    if (n < 0) {
      // The descriptor is non-blocking, so EAGAIN only means that nothing was there after all; the
      // loop waits again with the time that is left.
      if (errno == EINTR || errno == EAGAIN) continue;
      return got > 0 ? static_cast<long>(got) : -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (immediate) break;
  }
  return static_cast<long>(got);
}

// Tries to write first and waits only when the driver accepts nothing, so the deadline is
// consulted only then. A constant of 50 and a multiplier of 2 for 100 bytes allow 250 ms; with
// both zero the wait has no limit.
long TermiosPort::Write(const uint8_t* bytes, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const Timeouts& t = timeouts_;
  const bool hasTotal = t.writeConstant != 0 || t.writeMultiplier != 0;
  const auto totalMs = static_cast<long long>(t.writeConstant) +
                       static_cast<long long>(t.writeMultiplier) * static_cast<long long>(size);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return done > 0 ? static_cast<long>(done) : -1;
    const int ready = WaitFor(fd_, POLLOUT, hasTotal ? MillisecondsLeft(deadline) : -1);
    if (ready < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (ready == 0) break;
  }
  return static_cast<long>(done);
}

bool TermiosPort::FlushInput() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // TCIFLUSH drops only received bytes not yet read; output still queued is kept.
  return ::tcflush(fd_, TCIFLUSH) == 0;
}

bool TermiosPort::SetModemLine(int line, bool on) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // TIOCMBIS and TIOCMBIC change just the bits in line, so switching DTR leaves RTS as it was.
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool TermiosPort::SetDtr(bool on) { return SetModemLine(TIOCM_DTR, on); }
bool TermiosPort::SetRts(bool on) { return SetModemLine(TIOCM_RTS, on); }

// A missing class folder sets ec and gives an empty list, not an exception. Entries without a USB
// parent or without both identifiers are skipped.
std::vector<PortDescription> EnumerateUsbPorts(const std::string& sysfsRoot, const std::string& devRoot) {
  namespace fs = std::filesystem;
  std::vector<PortDescription> ports;
  std::error_code ec;
  const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string node = it->path().filename().string();
    std::error_code e2;
    // The entries are symbolic links, so the path is resolved first; the parents walked below are
    // then those in the device tree.
    fs::path device = fs::canonical(it->path() / "device", e2);
    if (e2) continue;  // virtual terminals have no device
    // The USB device is the nearest parent with vendor and product files;
    // stop at the root of the tree.
    const fs::path root = fs::canonical(sysfsRoot, e2);
    if (e2) break;
    fs::path usb;
    // For an interface folder such as 1-2:1.0, which has no idVendor, the walk moves up to the
    // device folder 1-2. The last condition stops at "/", which is its own parent.
    for (fs::path p = device; !p.empty() && p != root && p != p.parent_path(); p = p.parent_path()) {
      if (fs::exists(p / "idVendor", e2) && fs::exists(p / "idProduct", e2)) {
        usb = p;
        break;
      }
    }
    if (usb.empty()) continue;
    const std::string vid = UpperHex(ReadAttribute(usb / "idVendor"));
    const std::string pid = UpperHex(ReadAttribute(usb / "idProduct"));
    if (vid.empty() || pid.empty()) continue;
    std::string product = ReadAttribute(usb / "product");
    if (product.empty()) product = "USB serial device";
    PortDescription d;
    // Adds a slash only when devRoot lacks one, so "/dev" and "/dev/" both give "/dev/ttyACM0".
    d.port = (devRoot.empty() || devRoot.back() != '/' ? devRoot + "/" : devRoot) + node;
    d.friendlyName = product + " (" + node + ")";
    d.hardwareId = "USB\\VID_" + vid + "&PID_" + pid;
    ports.push_back(std::move(d));
  }
  // Directory order is unspecified, so sorting makes the result repeatable. The comparison is by
  // text: ttyACM10 comes before ttyACM2.
  std::sort(ports.begin(), ports.end(), [](const PortDescription& a, const PortDescription& b) { return a.port < b.port; });
  return ports;
}

}  // namespace platform::serial
