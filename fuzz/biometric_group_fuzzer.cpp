// Feeds arbitrary bytes to the biometric groups (DG2, DG3, DG4 and the
// licence DG6-DG8) in both encodings: the first byte picks the group and
// the encoding, the rest is the data block. A binary block (0x5F2E) gets a
// format identifier and version of the group's records; a tagged block
// (0x7F2E) gets the data block tag and a good version element, so that the
// record parsers behind them are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Tlv(uint32_t tag, const Bytes& value) {
  Bytes out;
  if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(tag));
  const size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x10000) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

struct GroupKind {
  uint32_t fileType, application;
  uint8_t tag;
  uint16_t formatType;
  uint8_t biometricType;
  const char* binary[2];  // format identifier and version of a binary record
  uint8_t blockTag;       // application tag of a tagged block
};
const GroupKind kKinds[] = {
    {2, 1, 0x75, 0x0008, 2, {"FAC", "010"}, 0x65},   {3, 1, 0x63, 0x0007, 8, {"FIR", "010"}, 0x64},
    {3, 1, 0x63, 0x0007, 8, {"FMR", "020"}, 0x64},   {4, 1, 0x76, 0x0009, 16, {"IIR", "010"}, 0x66},
    {4, 1, 0x76, 0x0009, 16, {"IIR", "020"}, 0x66},  {156, 4, 0x75, 0x0008, 2, {"FAC", "010"}, 0x65},
    {157, 4, 0x63, 0x0007, 8, {"FIR", "010"}, 0x64}, {158, 4, 0x76, 0x0009, 16, {"IIR", "010"}, 0x66},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  RFIDFiles_Install();
  const GroupKind& kind = kKinds[(data[0] & 0x7F) % (sizeof kKinds / sizeof kKinds[0])];
  const bool tagged = (data[0] & 0x80) != 0;
  const Bytes rest(data + 1, data + size);
  Bytes block;
  if (tagged) {
    const Bytes version = Tlv(0xA0, Bytes{0x80, 0x01, 0x03, 0x81, 0x02, 0x07, 0xE3});
    Bytes content = version;
    content.insert(content.end(), rest.begin(), rest.end());
    block = Tlv(0x7F2E, Tlv(0xA1, Tlv(static_cast<uint32_t>(kind.blockTag) | 0x20u, content)));
  } else {
    Bytes record(kind.binary[0], kind.binary[0] + 4);
    record.insert(record.end(), kind.binary[1], kind.binary[1] + 4);
    record.insert(record.end(), rest.begin(), rest.end());
    block = Tlv(0x5F2E, record);
  }
  Bytes header{0x80, 0x02, 0x01, 0x01, 0x81, 0x01, kind.biometricType, 0x82, 0x01, 0x00, 0x87, 0x02, 0x01, 0x01,
               0x88, 0x02, static_cast<uint8_t>(kind.formatType >> 8), static_cast<uint8_t>(kind.formatType)};
  Bytes bit = Tlv(0xA1, header);
  bit.insert(bit.end(), block.begin(), block.end());
  Bytes bigt{0x02, 0x01, 0x01};
  const Bytes templ = Tlv(0x7F60, bit);
  bigt.insert(bigt.end(), templ.begin(), templ.end());
  const Bytes file = Tlv(kind.tag, Tlv(0x7F61, bigt));

  TRFIDApplication application{};
  application.Type = kind.application;
  TRFIDDataFile* chipFile = TRFIDDataFile_New(kind.fileType, &application);
  chipFile->ReadingStatus = 1;
  chipFile->Parse(file.data(), file.size(), 1);
  TRFIDDataFile_Free(chipFile);
  TRFIDApplication_Release(&application);
  return 0;
}
