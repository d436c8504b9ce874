// Checks of the page files the host program hands to the imaging library:
// only regular files of a bounded size are read, and a Windows bitmap's
// header must be consistent before its pixels are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

// Page files larger than this are not read.
inline constexpr uint64_t kMaxBmpFileSize = 256ull << 20;

// An allocator whose elements grown by resize() are left uninitialised: the
// bytes of a file are read over them at once, so clearing a page image's
// tens of megabytes first would be work thrown away.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a file.
using FileBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// The whole content of a regular file of at most kMaxBmpFileSize bytes;
// false, with a reason, for anything else (folders, FIFOs and devices are
// refused without waiting on them).
bool ReadRegularFile(const std::string& path, FileBytes& bytes, std::string& reason);

// False, with a reason, for bytes that are not an uncompressed 8-, 24- or
// 32-bit Windows bitmap with a consistent header (pixels inside the headers,
// planes other than 1, negative resolutions, rows past the end).
bool CheckBmpHeader(std::span<const uint8_t> bytes, std::string& reason);

}  // namespace host
