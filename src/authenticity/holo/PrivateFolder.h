// Folders and files that hold personal data (portraits, document frames):
// made readable by the user only and never reached through a symbolic link.
#pragma once

#include <cstddef>
#include <filesystem>

namespace holo {

// Makes the folder (its parent must exist) with mode 0700, or tightens an
// existing one to 0700. False when the name is a symbolic link or no folder,
// or when the system refuses.
bool makePrivateFolder(const std::filesystem::path& folder);
// Writes the bytes to a new or truncated file with mode 0600; false when the
// name is a symbolic link or writing fails.
bool writePrivateFile(const std::filesystem::path& file, const void* data, size_t size);

}  // namespace holo
