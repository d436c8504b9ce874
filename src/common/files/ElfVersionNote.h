// Reads the version note of an ELF file (see FileVersionNote.h).
#pragma once

#include <cstdint>
#include <string>

namespace common::files {

enum class VersionRead {
  Ok,
  Unreadable,  // the file cannot be opened or read
  NoVersion,   // not an ELF file, or it carries no version note
  Malformed,   // the version note is damaged
};

// On Ok, `version` holds the most significant 32-bit half in its upper bits.
VersionRead ReadElfVersionNote(const std::string& path, uint64_t& version);

}  // namespace common::files
