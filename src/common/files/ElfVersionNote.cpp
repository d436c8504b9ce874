#include "common/files/ElfVersionNote.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/files/FileVersionNote.h"

namespace common::files {

namespace {

constexpr uint64_t kMaxNoteSection = 1u << 20;

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  uint64_t size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }
  bool Read(uint64_t offset, void* out, size_t n) const {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Scans one note section; Ok when the version note is found.
VersionRead ScanNotes(const std::vector<uint8_t>& notes, uint64_t& version) {
  size_t pos = 0;
  while (notes.size() - pos >= 12) {
    uint32_t namesz = Le32(&notes[pos]), descsz = Le32(&notes[pos + 4]), type = Le32(&notes[pos + 8]);
    pos += 12;
    uint64_t name_padded = (static_cast<uint64_t>(namesz) + 3) & ~uint64_t{3};
    uint64_t desc_padded = (static_cast<uint64_t>(descsz) + 3) & ~uint64_t{3};
    if (name_padded > notes.size() - pos || desc_padded > notes.size() - pos - name_padded) return VersionRead::NoVersion;
    bool ours = namesz == 7 && std::memcmp(&notes[pos], "Tavrin", 7) == 0;
    if (ours && type == kFileVersionNoteType) {
      if (descsz != 8) return VersionRead::Malformed;
      const uint8_t* desc = &notes[pos + name_padded];
      version = static_cast<uint64_t>(Le32(desc)) << 32 | Le32(desc + 4);
      return VersionRead::Ok;
    }
    pos += name_padded + desc_padded;
  }
  return VersionRead::NoVersion;
}

}  // namespace

VersionRead ReadElfVersionNote(const std::string& path, uint64_t& version) {
  File file(path);
  if (!file.ok()) return VersionRead::Unreadable;
  uint64_t size = file.size();
  Elf64_Ehdr eh{};
  if (size < sizeof(eh)) return VersionRead::NoVersion;
  if (!file.Read(0, &eh, sizeof(eh))) return VersionRead::Unreadable;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return VersionRead::NoVersion;
  if (eh.e_shoff == 0 || eh.e_shnum == 0 || eh.e_shentsize != sizeof(Elf64_Shdr)) return VersionRead::NoVersion;
  if (eh.e_shoff > size || static_cast<uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr) > size - eh.e_shoff)
    return VersionRead::Malformed;
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh{};
    if (!file.Read(eh.e_shoff + uint64_t{i} * sizeof(sh), &sh, sizeof(sh))) return VersionRead::Unreadable;
    if (sh.sh_type != SHT_NOTE || sh.sh_size == 0 || sh.sh_size > kMaxNoteSection) continue;
    if (sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) return VersionRead::Malformed;
    std::vector<uint8_t> notes(static_cast<size_t>(sh.sh_size));
    if (!file.Read(sh.sh_offset, notes.data(), notes.size())) return VersionRead::Unreadable;
    VersionRead r = ScanNotes(notes, version);
    if (r != VersionRead::NoVersion) return r;
  }
  return VersionRead::NoVersion;
}

}  // namespace common::files
