// Checks of the page files the host program hands to the imaging library:
// only regular files of a bounded size are read, and a Windows bitmap's
// header must be consistent before its pixels are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Page files larger than this are not read.
inline constexpr uint64_t kMaxBmpFileSize = 256ull << 20;

// The whole content of a regular file of at most kMaxBmpFileSize bytes;
// false, with a reason, for anything else (folders, FIFOs and devices are
// refused without waiting on them).
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

// False, with a reason, for bytes that are not an uncompressed 8-, 24- or
// 32-bit Windows bitmap with a consistent header (pixels inside the headers,
// planes other than 1, negative resolutions, rows past the end).
bool CheckBmpHeader(const std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace host
