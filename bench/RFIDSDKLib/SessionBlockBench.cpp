// The session data block of a 2 MB session (EF.COM, DG1 and a DG2 face
// template with a 2 MB image): save (size and pack), validate, relink, and a
// whole load (header, validate, relink); and the XML text of the parsed
// data groups of a session with a 12 KB portrait.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_container_text.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_block.h"
#include "results/records/chip_data_records.h"
#include "results/result_container.h"

namespace {

// The members point at one another: list to items, items to files, dg2 through bitItems to bit. A
// copied or moved Session would still point into the old object, so it has to stay where it was
// built.
struct Session {
  TRFID_Session_Access session{};
  RFIDComData com{};
  // 20 characters and the terminator; Holder.Length is set to 20 and leaves the terminator out.
  char holder[21] = "ERIKSSON<<ANNA<MARIA";
  RFIDMrzData mrz{};
  std::vector<uint8_t> image;
  RFIDFacialRecord record{};
  RFIDFacialBDB face{};
  RFIDBiometricTemplate bit{};
  void* bitItems[1] = {&bit};
  RFIDDataGroupList dg2{2, 1, {}, bitItems};
  TRFIDDataFile files[3]{};
  TRFIDDataFile* items[3] = {&files[0], &files[1], &files[2]};
  // The pointer array is handed over as 64-bit values, which fits only where pointers are 8 bytes
  // wide.
  RFIDList list{3, reinterpret_cast<uint64_t*>(items)};

  explicit Session(size_t imageBytes) : image(imageBytes, 0x5A) {
    session.SDKVersion = kRFIDSessionFormatVersion;
    // Copies the four digits without the terminator of the literal.
    std::memcpy(com.LDSVersion, "0107", 4);
    mrz.Holder.Length = 20;
    mrz.Holder.Data = holder;
    // Called before the image fields are set, so nothing it writes can undo them.
    RFIDFacialRecord_Init(&record);
    record.ImageLength = static_cast<uint32_t>(image.size());
    // Points into the vector; resizing image later would leave this address stale.
    record.ImageData = image.data();
    face = {1, {}, &record};
    bit.BDB.Type = 8;
    bit.ParsedBDB = &face;
    // Type and ParsedData go in pairs: 23 with com, 1 with mrz, 2 with dg2. BM_ParsedGroupsXmlText
    // takes over the same pairs.
    files[0].Type = 23;
    files[0].ParsedData = &com;
    files[1].Type = 1;
    files[1].ParsedData = &mrz;
    files[2].Type = 2;
    files[2].ParsedData = &dg2;
    session.RootFiles = &list;
  }

  std::vector<uint8_t> Save() const {
    // Saving takes two calls: with a null buffer the first reports the size in out.Size, and the
    // second fills a block of that size.
    RFIDSessionOutput out{nullptr, 0};
    RFIDSession_SaveData(&out, &session);
    std::vector<uint8_t> block(out.Size);
    out.Buffer = block.data();
    RFIDSession_SaveData(&out, &session);
    return block;
  }
};

void BM_SessionBlockSave(benchmark::State& state) {
  Session s(2 << 20);
  // The packed data is preceded by 8 header bytes: a packed size of 1000 needs a block of 1008.
  // The benchmarks below skip the same 8 bytes when they work on the packed data.
  std::vector<uint8_t> block(RFIDSession_GetPackedSize(&s.session) + 8);
  for (auto _ : state) {
    // Built anew in each pass because the save can write to Size, as Save() relies on.
    RFIDSessionOutput out{block.data(), static_cast<uint32_t>(block.size())};
    RFIDSession_SaveData(&out, &s.session);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_SessionBlockSave);

void BM_SessionBlockValidate(benchmark::State& state) {
  Session s(2 << 20);
  const std::vector<uint8_t> block = s.Save();
  for (auto _ : state) benchmark::DoNotOptimize(RFIDSession_ValidatePacked(block.data() + 8, block.size() - 8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_SessionBlockValidate);

void BM_SessionBlockRelink(benchmark::State& state) {
  Session s(2 << 20);
  // Not const, because relinking writes into the block. After the first pass it works on a block
  // that is already relinked.
  std::vector<uint8_t> block = s.Save();
  for (auto _ : state) {
    RFIDSession_Relink(block.data() + 8);
    // Makes the compiler treat the writes to the block as seen, so they cannot be dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SessionBlockRelink);

void BM_SessionBlockLoad(benchmark::State& state) {
  Session s(2 << 20);
  const std::vector<uint8_t> saved = s.Save();
  std::vector<uint8_t> block(saved.size());
  for (auto _ : state) {
    // Each load starts from an untouched copy, as relinking changes the block in place. The 2 MB
    // copy is part of the measured time.
    std::memcpy(block.data(), saved.data(), saved.size());
    RFIDSessionInput in{block.data(), static_cast<uint32_t>(block.size())};
    TRFID_Session_Access* loaded = nullptr;
    benchmark::DoNotOptimize(RFIDSession_LoadBlock(&in, &loaded));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.size()));
}
BENCHMARK(BM_SessionBlockLoad);

// The parsed data groups (EF.COM, DG1, DG2 with a 12 KB portrait) as XML text.
void BM_ParsedGroupsXmlText(benchmark::State& state) {
  Session s(12 << 10);
  TDocBinaryField entries[3]{};
  for (int i = 0; i < 3; ++i) {
    entries[i].FieldType = s.files[i].Type;
    // The entries refer to the parsed structures inside s, not to encoded bytes; the cast changes
    // just the pointer type.
    entries[i].Buffer = static_cast<uint8_t*>(s.files[i].ParsedData);
  }
  TDocBinaryInfo list{3, entries};
  TResultContainer c{};
  c.result_type = 104;
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  for (auto _ : state) {
    uint32_t length = 0;
    // The unique_ptr takes over the returned text, so freeing it is timed with the conversion.
    std::unique_ptr<char[]> text(RFIDXml_ContainerToText(&c, &length, true));
    benchmark::DoNotOptimize(text.get());
  }
}
BENCHMARK(BM_ParsedGroupsXmlText);

}  // namespace
