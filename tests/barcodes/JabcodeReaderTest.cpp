// The JAB Code module with a fake decoder standing in for the decoder
// library, and with the build's default decoder, which reads nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "barcodes/JabcodeReader.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/barcode_records.h"

namespace {

// "Reads" the payload named by the first pixel's red value; counts calls and
// releases.
struct FakeDecoder : jab::IBitmapDecoder {
  // A red value with no entry here makes decode return null, which stands for an image without a
  // readable symbol.
  std::map<int, std::string> payloads;  // red value -> payload
  std::vector<jab::Bitmap> seen;
  std::vector<uint8_t> firstPixel;
  int released = 0;
  // Each call is recorded before the lookup, so seen also counts the images that give no result.
  // An empty payload still returns a block from newData, which keeps "found but empty" apart from
  // "not found".
  jab::Data* decode(const jab::Bitmap& bitmap, int32_t* status, jab::DecodedSymbol* symbols) override {
    EXPECT_NE(status, nullptr);
    EXPECT_NE(symbols, nullptr);
    EXPECT_EQ(symbols[jab::kMaxSymbols - 1].index, 0);  // zero-filled
    seen.push_back(bitmap);
    // The first three bytes are copied during the call, so a test can check them later without
    // reading the bitmap's pixels again.
    firstPixel.assign(bitmap.pixels(), bitmap.pixels() + 3);
    const auto it = payloads.find(bitmap.pixels()[0]);
    if (it == payloads.end()) return nullptr;
    return jab::newData(it->second.data(), static_cast<int32_t>(it->second.size()));
  }
  void release(jab::Data* data) override {
    ++released;
    // Blocks made by newData in decode end here, so newData has to allocate them in a way that
    // std::free accepts.
    std::free(data);
  }
};

// A colour image whose first stored pixel is (blue, green, red).
struct ColourImage {
  // The red value is the key FakeDecoder looks up. With 3 or 4 channels it goes to byte 2 of the
  // first pixel; with one channel it replaces the 40 written to byte 0.
  ColourImage(uint32_t light, uint8_t red, int channels = 3) {
    cv::Mat m(12, 10, CV_8UC(channels), cv::Scalar(10, 20, 30, 0));
    m.ptr<uint8_t>(0)[0] = 40;  // blue
    if (channels >= 3) m.ptr<uint8_t>(0)[2] = red;
    else m.ptr<uint8_t>(0)[0] = red;
    raw = rawImageFromMat(m, 11811, 11811);
    container.result_type = 1;
    container.light = light;
    // The container points into this object, so copies of it are usable only while the ColourImage
    // lives and stays in place.
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~ColourImage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  TResultContainer container{};
};

// The list refers to the by-value vector and ends with this call; only the image buffers behind
// the containers outlive it.
int Read(JabcodeReader& reader, std::vector<TResultContainer> containers, TResultContainerList** out) {
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  return reader.process(14702, &list, nullptr, out, nullptr);
}

// Returns "?" unless the output is exactly one type 5 container with one field, so a missing or
// extra result fails the caller's comparison.
std::string OnlyPayload(const TResultContainerList* out) {
  if (out == nullptr || out->Count != 1 || out->List[0].result_type != 5) return "?";
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[0].buffer);
  if (info->nFields != 1) return "?";
  const TDocBarCodeField& f = info->pArrayFields[0];
  EXPECT_EQ(f.bcType_DECODE, 19);
  EXPECT_EQ(f.bcType_DETECT, 2);
  EXPECT_EQ(f.bcTextFieldType, 50);
  EXPECT_EQ(f.bcCountModule, 1);
  // The byte just past the payload must be zero and is not counted in mLength: for "FULL", mLength
  // is 4 and mData[4] is 0.
  EXPECT_EQ(f.bcDataModule[0].mData[f.bcDataModule[0].mLength], 0);
  return std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
}

TEST(JabcodeReader, WhiteFullIsReadFirstAndOneResultIsKept) {
  FakeDecoder decoder;
  decoder.payloads = {{200, "FULL"}, {100, "FRONT"}};
  JabcodeReader reader(decoder);
  // Both images are readable and the front one is passed first, so reading in list order would
  // give "FRONT".
  ColourImage front(0x800000, 100), full(6, 200);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(reader, {front.container, full.container}, &out), 0);
  EXPECT_EQ(OnlyPayload(out), "FULL");
  EXPECT_EQ(decoder.seen.size(), 1u);
  EXPECT_EQ(decoder.released, 1);
}

TEST(JabcodeReader, AnUnreadableImageIsPassedOver) {
  FakeDecoder decoder;
  decoder.payloads = {{100, "FRONT"}};
  JabcodeReader reader(decoder);
  // The infrared image has the same red value as the front one and would also give "FRONT"; only
  // the count of decoder calls shows that it was skipped.
  ColourImage front(0x800000, 100), full(6, 200), infrared(24, 100);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(reader, {infrared.container, full.container, front.container}, &out), 0);
  EXPECT_EQ(OnlyPayload(out), "FRONT");
  EXPECT_EQ(decoder.seen.size(), 2u);  // the infrared image is not tried
}

TEST(JabcodeReader, BitmapRecordHoldsRgbRowsAsStored) {
  FakeDecoder decoder;
  JabcodeReader reader(decoder);
  ColourImage full(6, 200);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(reader, {full.container}, &out), 0);
  ASSERT_EQ(decoder.seen.size(), 1u);
  const jab::Bitmap& b = decoder.seen[0];
  // Width and height differ (10 columns, 12 rows), so swapping them would show.
  EXPECT_EQ(b.width, 10);
  EXPECT_EQ(b.height, 12);
  EXPECT_EQ(b.bitsPerPixel, 24);
  EXPECT_EQ(b.bitsPerChannel, 8);
  EXPECT_EQ(b.channelCount, 3);
  EXPECT_EQ(decoder.firstPixel, (std::vector<uint8_t>{200, 20, 40}));  // red, green, blue
}

TEST(JabcodeReader, FailuresAndEmptyResults) {
  FakeDecoder decoder;
  decoder.payloads = {{200, ""}};
  JabcodeReader reader(decoder);
  TResultContainerList* out = nullptr;
  // No white image.
  EXPECT_EQ(Read(reader, {}, &out), 2);
  // A null list gets the same code as an empty one.
  EXPECT_EQ(reader.process(14702, nullptr, nullptr, &out, nullptr), 2);
  // A payload of 0 bytes is no result, and its block is released.
  ColourImage full(6, 200);
  EXPECT_EQ(Read(reader, {full.container}, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(decoder.released, 1);
  // Grey and 32-bit images cannot be converted.
  ColourImage grey(6, 200, 1), wide(6, 200, 4);
  EXPECT_EQ(Read(reader, {grey.container, wide.container}, &out), 0);
  // The one call is from the colour image above; the grey and 32-bit images never reach the
  // decoder.
  EXPECT_EQ(decoder.seen.size(), 1u);
  EXPECT_EQ(reader.process(999, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(JabcodeReader, ClearingForgetsTheLastResult) {
  FakeDecoder decoder;
  decoder.payloads = {{200, "FULL"}};
  JabcodeReader reader(decoder);
  ColourImage full(6, 200);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(reader, {full.container}, &out), 0);
  ASSERT_EQ(reader.output().list().Count, 1u);
  EXPECT_EQ(reader.process(14701, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(reader.output().list().Count, 0u);
  decoder.payloads.clear();
  // The pointer still holds the first result, so it is reset to show that the next read hands out
  // nothing.
  out = nullptr;
  EXPECT_EQ(Read(reader, {full.container}, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(reader.process(14700, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(JabcodeReader, TheDefaultDecoderReadsNothing) {
  JabcodeReader reader;
  ColourImage full(6, 200);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(Read(reader, {full.container}, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(reader.output().list().Count, 0u);
}

}  // namespace
