// Feeds arbitrary bytes to the parse of a chip data file: the first byte
// picks the file type, the second the owning application, the rest is the
// file. Every type of the file table and the other parsed types are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {
const uint32_t kTypes[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  21,  22,
                           23,  57,  58,  62,  63,  64,  101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                           113, 114, 115, 116, 117, 118, 119, 120, 121, 150, 151, 152, 153, 154, 155, 156, 157, 158,
                           159, 161, 162, 163, 164, 165, 167, 200, 201, 202, 601, 602, 603, 604, 700, 704,
                           // Appended so that the corpus keeps its types.
                           300, 301, 400, 401};
const uint32_t kApplications[] = {0, 1, 2, 4, 8};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  RFIDFiles_Install();
  const uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const uint32_t appType = kApplications[data[1] % (sizeof kApplications / sizeof kApplications[0])];
  // An exact-size copy so that any read past the input is caught.
  const size_t length = size - 2;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(copy.get(), data + 2, length);
  TRFIDApplication application{};
  application.Type = appType;
  TRFIDDataFile* file = TRFIDDataFile_New(type, appType != 0 ? &application : nullptr);
  file->ReadingStatus = 1;
  file->Parse(copy.get(), length, 1);
  file->Parse(copy.get(), length, 1);  // parsing again replaces everything
  TRFIDDataFile_Free(file);
  TRFIDApplication_Release(&application);
  return 0;
}
