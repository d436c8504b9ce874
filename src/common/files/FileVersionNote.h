// The file version of a library, kept in an ELF note so that the version
// can be read from the file without loading it (the counterpart of a Windows
// version resource).
//
// The note: name "Tavrin", type 1, two 32-bit words: major << 16 | minor and
// build << 16 | revision. Put TAVRIN_FILE_VERSION_NOTE(major, minor, build,
// revision) once into one source file of a shared library.
#pragma once

#include <cstdint>

namespace common::files {

struct FileVersionNote {
  uint32_t name_size;
  uint32_t desc_size;
  uint32_t type;
  char name[8];
  uint32_t version_ms;
  uint32_t version_ls;
};

inline constexpr uint32_t kFileVersionNoteType = 1;

}  // namespace common::files

#define TAVRIN_FILE_VERSION_NOTE(major, minor, build, revision)                                       \
  extern "C" __attribute__((used, section(".note.tavrin.version"), aligned(4)))                     \
  const ::common::files::FileVersionNote tavrin_file_version_note = {                               \
      7, 8, ::common::files::kFileVersionNoteType, "Tavrin",                                         \
      (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFF),                \
      (static_cast<uint32_t>(build) << 16) | (static_cast<uint32_t>(revision) & 0xFFFF)}
