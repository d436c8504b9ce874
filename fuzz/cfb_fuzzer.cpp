// Feeds arbitrary bytes to the compound-file reader as an archive and reads
// every stream its directory names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dochelpers/cfb/storage_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  ole::MemoryInputStream stream(copy.get(), size);
  ole::StorageReader reader(stream);
  if (reader.Load() != ole::StorageLoaded) return 0;
  size_t read = 0;
  for (const ole::DirectoryEntry& entry : reader.Directory().Entries()) {
    if (++read > 64) break;
    const std::string whole = ole::ReadWholeStream(reader, entry.name);
    // A stream can never come out larger than the archive it is read from.
    if (whole.size() > size) __builtin_trap();
    ole::ReadWholeStream(reader, "/" + entry.name + "/x");
  }
  return 0;
}
