// The firmware images the reader's drivers send to the reader (the FX3 boot
// loader, co-processor images): files of the "korvane/firmware/" data
// folder beside the library, each listed in the folder's "manifest.txt" with
// its size and SHA-256 by the reader's installer. An image that is missing,
// not listed, or whose size or digest differs from its line is not handed
// out, so it is never sent.
//
// Manifest lines: "<sha256 in hex> <size in bytes> <file name>"; blank lines
// and lines starting with '#' are skipped. File names are plain names
// (letters, digits, '.', '-', '_'), never paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hwdeviceqzt {

inline constexpr const char* kFirmwareFolder = "korvane/firmware";
inline constexpr const char* kFirmwareManifest = "manifest.txt";

// Results of a load.
inline constexpr int32_t kFirmwareMissing = -1;   // no such image, or no manifest line
inline constexpr int32_t kFirmwareMismatch = -2;  // size or digest differ, or a bad name

// The folder in use: the one SetFirmwareFolder set, else the data folder's
// "korvane/firmware" (resolved like every data file of the library).
std::string FirmwareFolder();
// For tests and the installer's checks; empty restores the default.
void SetFirmwareFolder(const std::string& folder);

// Loads the named image after checking it against the manifest.
int32_t LoadFirmwareImage(const std::string& name, std::vector<uint8_t>& image);

// The lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const uint8_t* data, size_t length);

}  // namespace hwdeviceqzt
