// The lock that gives one process at a time a reader: a lock file in the
// user's runtime folder, named after the reader's identity GUID, held with
// flock (the system frees it when its process dies).
#pragma once

#include <cstdint>
#include <string>

// The lock's name: "Global\" and the GUID's 32 hexadecimal digits.
std::string ReaderLockName(const uint8_t guid[16]);
// The lock file's path for that GUID.
std::string ReaderLockPath(const uint8_t guid[16]);
// Opens (creating) the lock file; -1 on failure.
int OpenReaderLock(const uint8_t guid[16]);
