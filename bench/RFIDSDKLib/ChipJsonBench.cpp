// The chip results JSON of a reading: the binary-data container of a session
// with a DG2 face template and a DG3 finger block, the image container of a
// 640x480 24-bit portrait scaled to the check-result height 320, and both in
// turn. Reports the JSON bytes and the pool bytes the documents take.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_image_list.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"

namespace {

// Holds the input structures together with the storage they point to. Many pointers lead to
// members of the same object, so it must stay where it was built: a copy would still point into
// the original.
struct Reading {
  TRFID_Session_Access session{};
  std::vector<uint8_t> faceImage = std::vector<uint8_t>(12000, 0x5A);
  RFIDFacialRecord facial{};
  RFIDFacialBDB face{};
  RFIDBiometricTemplate faceTemplate{};
  void* faceItems[1] = {&faceTemplate};
  // Group number 2 with one item; the item list is an array of untyped pointers, here with the
  // face template as its only entry.
  RFIDDataGroupList dg2{2, 1, {}, faceItems};
  std::vector<uint8_t> fingerImage = std::vector<uint8_t>(20000, 0x33);
  // Has to agree with the size of fingerImage, as the finger record takes its view length from
  // here and only the data pointer from the vector.
  uint32_t viewLength = 20000;
  uint8_t* views[1] = {nullptr};
  RFIDFingerRecord finger{};
  RFIDFingerBDB fingerBdb{};
  RFIDBiometricTemplate fingerTemplate{};
  void* fingerItems[1] = {&fingerTemplate};
  RFIDDataGroupList dg3{3, 1, {}, fingerItems};
  TDocBinaryField fields[3] = {};
  TDocBinaryInfo binary{3, fields};
  BITMAPINFO header{};
  // A row of 640 pixels at 3 bytes is 1920 bytes, already a multiple of 4, so the bitmap needs no
  // row padding: 1920 * 480 = 921600 bytes.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 3 * 480, 0x80);
  TDocGraphicField portrait{};
  TDocGraphicsInfo graphics{1, &portrait};

  Reading() {
    // Comes before the assignments below, so that initialising the record cannot undo them.
    RFIDFacialRecord_Init(&facial);
    facial.ImageLength = static_cast<uint32_t>(faceImage.size());
    facial.ImageData = faceImage.data();
    face.RecordCount = 1;
    face.Records = &facial;
    // Type has to fit the block ParsedBDB points to: 8 goes with the face block here, 7 with the
    // finger block further down.
    faceTemplate.BDB.Type = 8;
    faceTemplate.ParsedBDB = &face;
    views[0] = fingerImage.data();
    finger.ViewCount = 1;
    finger.ViewLengths = &viewLength;
    finger.ViewData = views;
    fingerBdb.RecordCount = 1;
    fingerBdb.Records = &finger;
    fingerTemplate.BDB.Type = 7;
    fingerTemplate.ParsedBDB = &fingerBdb;
    session.Status = 1;
    fields[0].FieldType = 701;
    // Buffer is a byte pointer for whatever structure the field carries, so FieldType is what
    // tells them apart: 701 goes with the session, 2 and 3 with the two data groups.
    fields[0].Buffer = reinterpret_cast<uint8_t*>(&session);
    fields[1].FieldType = 2;
    fields[1].Buffer = reinterpret_cast<uint8_t*>(&dg2);
    fields[2].FieldType = 3;
    fields[2].Buffer = reinterpret_cast<uint8_t*>(&dg3);
    // 40 is the size of the BITMAPINFOHEADER structure itself. The positive height means rows
    // stored bottom-up, which makes no difference for the uniform fill used here.
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = 640;
    header.bmiHeader.biHeight = 480;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biSizeImage = static_cast<uint32_t>(pixels.size());
    portrait.FieldType = 201;
    portrait.image.bmi = &header;
    portrait.image.bits = pixels.data();
  }
};

// Times the text output with one writer reused over the passes. The pool size is taken from one
// extra conversion after the loop, so that reading it does not disturb the time.
void Measure(benchmark::State& state, const TResultContainer& container) {
  CRFIDJson writer;
  size_t textBytes = 0, poolBytes = 0;
  for (auto _ : state) {
    const std::string text = writer.ToJsonText(&container, 1);
    benchmark::DoNotOptimize(text.data());
    textBytes = text.size();
  }
  // The value keeps its data in the pool, so the pool is declared first and outlives it.
  RFIDJsonAllocator pool(CRFIDJson::kPoolChunk);
  rapidjson::Value value;
  writer.ToJsonValue(value, &container, pool, 1);
  poolBytes = pool.Size();
  state.counters["json_bytes"] = static_cast<double>(textBytes);
  state.counters["pool_bytes"] = static_cast<double>(poolBytes);
}

void BM_ChipJsonSessionAndBiometrics(benchmark::State& state) {
  Reading reading;
  TResultContainer container{};
  // The type must match the structure behind buffer: 104 goes with the binary fields and 103 with
  // the graphics.
  container.result_type = 104;
  container.buffer = reinterpret_cast<uint8_t*>(&reading.binary);
  Measure(state, container);
}
BENCHMARK(BM_ChipJsonSessionAndBiometrics)->Unit(benchmark::kMicrosecond);

void BM_ChipJsonPortraitAt320(benchmark::State& state) {
  Reading reading;
  // The height is a setting outside this function and would carry over to the next benchmark in
  // the process, so it is put back to 0 at the end. The 480 rows of the portrait come down to 320,
  // two thirds.
  RFIDSetCheckResultHeight(320);
  TResultContainer container{};
  container.result_type = 103;
  container.buffer = reinterpret_cast<uint8_t*>(&reading.graphics);
  Measure(state, container);
  RFIDSetCheckResultHeight(0);
}
BENCHMARK(BM_ChipJsonPortraitAt320)->Unit(benchmark::kMillisecond);

// Both containers of the reading, as a host asks for them one after the
// other: the JSON bytes and the pool bytes are the sums of the two.
void BM_ChipJsonReadingWithPortrait(benchmark::State& state) {
  Reading reading;
  RFIDSetCheckResultHeight(320);
  TResultContainer binary{};
  binary.result_type = 104;
  binary.buffer = reinterpret_cast<uint8_t*>(&reading.binary);
  TResultContainer image{};
  image.result_type = 103;
  image.buffer = reinterpret_cast<uint8_t*>(&reading.graphics);
  CRFIDJson writer;
  size_t textBytes = 0;
  for (auto _ : state) {
    const std::string first = writer.ToJsonText(&binary, 1);
    const std::string second = writer.ToJsonText(&image, 1);
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    // Assigned and not added up, so the counter shows the two documents of one pass and not of the
    // whole run.
    textBytes = first.size() + second.size();
  }
  size_t poolBytes = 0;
  for (const TResultContainer* container : {&binary, &image}) {
    // Each container gets a pool of its own, as it would in two separate calls; the sizes are then
    // added.
    RFIDJsonAllocator pool(CRFIDJson::kPoolChunk);
    rapidjson::Value value;
    writer.ToJsonValue(value, container, pool, 1);
    poolBytes += pool.Size();
  }
  RFIDSetCheckResultHeight(0);
  state.counters["json_bytes"] = static_cast<double>(textBytes);
  state.counters["pool_bytes"] = static_cast<double>(poolBytes);
}
BENCHMARK(BM_ChipJsonReadingWithPortrait)->Unit(benchmark::kMillisecond);

}  // namespace
