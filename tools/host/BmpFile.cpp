/*
 * Loads a page file into memory within a size limit and checks that a bitmap's header agrees with
 * the bytes present. The two public functions are independent: ReadRegularFile does not look at
 * the content, and CheckBmpHeader works on bytes already in memory. Both answer false with a
 * reason for the user.
 */
#include "BmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Little-endian, and without a bounds check: the caller must know that at + 3 lies within the
// bytes. CheckBmpHeader tests for 54 bytes first.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Bitmap rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
// so 12 bytes.
size_t Stride(int64_t width, int bits) { return static_cast<size_t>((width * bits + 31) / 32 * 4); }

}  // namespace

// The whole content of a regular file of at most kMaxBmpFileSize bytes. A
// folder, a FIFO or a device is refused without waiting on it.
bool ReadRegularFile(const std::string& path, FileBytes& bytes, std::string& reason) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer. The type is then checked on the
  // descriptor, so a path swapped meanwhile cannot change what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    reason = std::string("cannot read the file's status: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = "a folder, not a bitmap file";
    ok = false;
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file (a FIFO, socket or device is not read)";
    ok = false;
  } else if (static_cast<uint64_t>(info.st_size) > kMaxBmpFileSize) {
    reason = "the file is larger than " + std::to_string(kMaxBmpFileSize >> 20) + " MB";
    ok = false;
  }
  if (ok) {
    // Read at most one byte more than the limit: a file that grows meanwhile
    // is still bounded. The bytes grown are not cleared (FileBytes); only
    // those read are kept.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t used = 0;
    while (ok && used < bytes.size() && used <= kMaxBmpFileSize) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::string("cannot read the file: ") + std::strerror(errno);
        ok = false;
      } else if (n == 0) {
        break;
      } else {
        used += static_cast<size_t>(n);
      }
    }
    if (ok && used > kMaxBmpFileSize) {
      reason = "the file is larger than " + std::to_string(kMaxBmpFileSize >> 20) + " MB";
      ok = false;
    }
    // Cuts the spare byte and whatever was not filled, which would otherwise be uninitialised
    // content.
    bytes.resize(used);
  }
  ::close(fd);
  return ok;
}

bool CheckBmpHeader(std::span<const uint8_t> b, std::string& reason) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    reason = "not a bitmap file";
    return false;
  }
  const uint32_t offset = U32(b, 10);
  const uint32_t headerSize = U32(b, 14);
  const int32_t width = static_cast<int32_t>(U32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(U32(b, 22));
  const uint16_t planes = U16(b, 26);
  const uint16_t bits = U16(b, 28);
  const uint32_t compression = U32(b, 30);
  const int32_t xResolution = static_cast<int32_t>(U32(b, 38));
  const int32_t yResolution = static_cast<int32_t>(U32(b, 42));
  // The sum is made in 64 bits, so a header size near 2^32 cannot wrap round and pass.
  if (headerSize < 40 || 14ull + headerSize > b.size() || compression != 0 ||
      (bits != 8 && bits != 24 && bits != 32) || width <= 0 || width > 65535 || rawHeight == 0 ||
      rawHeight < -65535 || rawHeight > 65535) {
    reason = "only uncompressed 8-, 24- and 32-bit bitmaps are read";
    return false;
  }
  if (planes != 1) {
    reason = "the bitmap header gives " + std::to_string(planes) + " planes instead of 1";
    return false;
  }
  if (xResolution < 0 || yResolution < 0) {
    reason = "the bitmap header gives a negative resolution";
    return false;
  }
  if (offset < 14ull + headerSize) {
    reason = "the pixel offset " + std::to_string(offset) + " lies inside the headers";
    return false;
  }
  // A negative height marks rows stored top-down. The range check above makes the negation free of
  // overflow.
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  const size_t sourceStride = Stride(width, bits);
  // The offset is compared first, because the unsigned subtraction would wrap if it lay past the
  // end.
  if (offset > b.size() || b.size() - offset < sourceStride * static_cast<size_t>(height)) {
    reason = "the file is shorter than its header says";
    return false;
  }
  return true;
}

}  // namespace host
