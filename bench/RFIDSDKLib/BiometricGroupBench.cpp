// Parsing the biometric groups: a DG2 with a FAC "010" record around a JPEG
// portrait and one with a tagged face block around a JPEG 2000 portrait
// (record parse and image extraction), a DG3 with a tagged finger block
// around a 545 x 622 WSQ image, and the record parse alone of a DG2 whose
// portrait is 64 KB of filler.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A missing file yields an empty vector rather than an error, so the parser would then be timed on
// no data.
Bytes DataFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "chip" / "biometrics" / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes tag, length and value. A tag above 0xFF takes two bytes, so 0x5F2E becomes 5F 2E. The
// length takes one byte below 0x80, otherwise 82 with two bytes or 83 with three: 200 gives 82 00
// C8 and 65536 gives 83 01 00 00.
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

// Big-endian in exactly n bytes, dropping any higher bits: PutBe(out, 1, 2) appends 00 01. n must
// not exceed 8, the width of v.
void PutBe(Bytes& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// DG2: one template, FAC "010" with one face and the image bytes.
Bytes FaceGroup(const Bytes& image) {
  Bytes entry;
  // The length of the face entry counts itself: 20 bytes of face information (4 + 2 + 14), 12 of
  // image information, then the image. For the 64 KB filler that is 65568. Adding bytes to either
  // block means changing this sum.
  PutBe(entry, 20 + 12 + image.size(), 4);
  PutBe(entry, 0, 2);
  entry.insert(entry.end(), {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  entry.insert(entry.end(), {1, 0, 0, 24, 0, 16, 1, 2, 0, 0, 0, 0});
  entry.insert(entry.end(), image.begin(), image.end());
  Bytes record{'F', 'A', 'C', 0, '0', '1', '0', 0};
  // The record length covers its own header of 14 bytes: 8 for format and version, 4 for this
  // length and 2 for the face count. With the 64 KB filler it is 65582.
  PutBe(record, 14 + entry.size(), 4);
  PutBe(record, 1, 2);
  record.insert(record.end(), entry.begin(), entry.end());
  const Bytes header = Tlv(0xA1, Bytes{0x80, 0x02, 0x01, 0x01, 0x81, 0x01, 0x02, 0x87, 0x02, 0x01, 0x01, 0x88, 0x02, 0x00, 0x08});
  Bytes bit = header;
  const Bytes bdb = Tlv(0x5F2E, record);
  // The nesting is built from the inside out, because Tlv needs the finished value to write its
  // length: header and 5F2E block go into 7F60, that follows the template count in 7F61, and 75
  // encloses the whole.
  bit.insert(bit.end(), bdb.begin(), bdb.end());
  Bytes content{0x02, 0x01, 0x01};
  const Bytes t = Tlv(0x7F60, bit);
  content.insert(content.end(), t.begin(), t.end());
  return Tlv(0x75, Tlv(0x7F61, content));
}

void ParseFile(benchmark::State& state, uint32_t type, const Bytes& file) {
  RFIDFiles_Install();
  TRFIDApplication application{};
  application.Type = 1;
  // One file object serves all passes, so creating and releasing it stay outside the time. It is
  // given the address of application and is therefore freed before the application is released.
  TRFIDDataFile* chipFile = TRFIDDataFile_New(type, &application);
  chipFile->ReadingStatus = 1;
  for (auto _ : state) {
    chipFile->Parse(file.data(), file.size(), 1);
    benchmark::DoNotOptimize(chipFile->ParsedData);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  TRFIDDataFile_Free(chipFile);
  TRFIDApplication_Release(&application);
}

void BM_Dg2FacJpeg(benchmark::State& state) { ParseFile(state, 2, FaceGroup(DataFile("portrait.jpg"))); }
void BM_Dg2TaggedJpeg2000(benchmark::State& state) { ParseFile(state, 2, DataFile("dg2_39794_5.bin")); }
void BM_Dg3TaggedWsq(benchmark::State& state) { ParseFile(state, 3, DataFile("dg3_39794_4.bin")); }

void BM_Dg2RecordOnly64K(benchmark::State& state) {
  // The filler is no image, so ParseBiometricGroup is called directly instead of going through
  // ParseFile.
  const Bytes file = FaceGroup(Bytes(65536, 0x5A));
  for (auto _ : state) {
    ASN_DER_Buffer buffer;
    // A new buffer over the same bytes in each pass makes the parse start from the first byte
    // again.
    buffer.InitFromBytes(file.data(), file.size(), false);
    RFIDDataGroupList group{};
    benchmark::DoNotOptimize(ParseBiometricGroup(&buffer, &group));
    // Frees the templates inside the loop, so the heap does not grow with the passes; the release
    // is part of the measured time.
    RFIDTemplateList_Free(&group);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

}  // namespace

BENCHMARK(BM_Dg2FacJpeg);
BENCHMARK(BM_Dg2TaggedJpeg2000);
BENCHMARK(BM_Dg3TaggedWsq);
BENCHMARK(BM_Dg2RecordOnly64K);
BENCHMARK_MAIN();
