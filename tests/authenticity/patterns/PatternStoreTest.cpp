// The reference-store container: records over one buffer, the flat form and
// the luminescence-mask bit buffer.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternStore.h"

namespace {

using patterns::PatternRecord;
using patterns::PatternStore;

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Flat(const PatternStore& store) {
  std::vector<uint8_t> out(PatternStore::flatSize(store));
  EXPECT_EQ(PatternStore::serialize(store, out.data(), out.size()), 0);
  return out;
}

TEST(PatternStore, AddRefusalsLeaveTheStoreEmpty) {
  const std::vector<uint8_t> data = Bytes(4, 1);
  struct Case {
    int32_t type;
    int64_t length;
    const uint8_t* bytes;
    int32_t expected;
  };
  const Case cases[] = {{16, 4, data.data(), -3}, {7, 0, data.data(), -2}, {7, -1, data.data(), -2},
                        {7, 4, nullptr, -4}};
  for (const Case& c : cases) {
    PatternStore store;
    EXPECT_EQ(PatternStore::addBytes(store, c.type, c.length, c.bytes, 5), c.expected) << c.type << " " << c.length;
    EXPECT_EQ(+store.count, 0u);
    EXPECT_EQ(+store.dataSize, 0u);
  }
}

TEST(PatternStore, SixteenRecordsThenFull) {
  PatternStore store;
  const std::vector<uint8_t> data = Bytes(3, 7);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(PatternStore::addBytes(store, 9, 3, data.data(), i), 0);
  EXPECT_EQ(PatternStore::addBytes(store, 9, 3, data.data(), 16), -1);
  EXPECT_EQ(+store.count, 16u);
  EXPECT_EQ(+store.dataSize, 48u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(+store.slots[i].offset, 3 * i);
    EXPECT_EQ(+store.slots[i].tag, patterns::kPatternRecordTag);
    EXPECT_EQ(std::memcmp(store.slots[i].data, data.data(), 3), 0);
  }
}

TEST(PatternStore, RemoveFirstOfThree) {
  PatternStore store;
  const std::vector<uint8_t> a = Bytes(10, 0), b = Bytes(20, 100), c = Bytes(30, 200);
  PatternStore::addBytes(store, 7, 10, a.data(), 1);
  PatternStore::addBytes(store, 8, 20, b.data(), 2);
  PatternStore::addBytes(store, 9, 30, c.data(), 3);
  ASSERT_EQ(PatternStore::remove(store, 0), 0);
  EXPECT_EQ(+store.count, 2u);
  EXPECT_EQ(+store.dataSize, 50u);
  EXPECT_EQ(+store.slots[0].offset, 0u);
  EXPECT_EQ(+store.slots[1].offset, 20u);
  EXPECT_EQ(+store.slots[0].id, 2);
  EXPECT_EQ(+store.slots[1].id, 3);
  EXPECT_EQ(std::memcmp(store.slots[0].data, b.data(), 20), 0);
  EXPECT_EQ(std::memcmp(store.slots[1].data, c.data(), 30), 0);
  EXPECT_EQ(+store.slots[2].id, -1);
  EXPECT_EQ(+store.slots[2].length, 0u);
  EXPECT_EQ(PatternStore::remove(store, 2), -1);
}

TEST(PatternStore, RemoveLastAndMiddle) {
  PatternStore store;
  const std::vector<uint8_t> a = Bytes(4, 0), b = Bytes(5, 50), c = Bytes(6, 90);
  PatternStore::addBytes(store, 7, 4, a.data(), 1);
  PatternStore::addBytes(store, 7, 5, b.data(), 2);
  PatternStore::addBytes(store, 7, 6, c.data(), 3);
  ASSERT_EQ(PatternStore::remove(store, 1), 0);
  EXPECT_EQ(+store.dataSize, 10u);
  EXPECT_EQ(std::memcmp(store.slots[1].data, c.data(), 6), 0);
  EXPECT_EQ(+store.slots[1].offset, 4u);
  ASSERT_EQ(PatternStore::remove(store, 1), 0);
  EXPECT_EQ(+store.count, 1u);
  EXPECT_EQ(+store.dataSize, 4u);
  EXPECT_EQ(std::memcmp(store.slots[0].data, a.data(), 4), 0);
}

TEST(PatternStore, FlatFormRoundTrip) {
  PatternStore empty;
  const std::vector<uint8_t> flatEmpty = Flat(empty);
  EXPECT_EQ(flatEmpty.size(), 396u);
  PatternStore back;
  ASSERT_EQ(PatternStore::deserialize(back, flatEmpty.data(), flatEmpty.size()), 0);
  EXPECT_EQ(+back.count, 0u);

  PatternStore store;
  const std::vector<uint8_t> a = Bytes(12, 3), b = Bytes(7, 40);
  PatternStore::addBytes(store, 10, 12, a.data(), 99);
  PatternStore::addBytes(store, 11, 7, b.data(), -1);
  const std::vector<uint8_t> flat = Flat(store);
  ASSERT_EQ(flat.size(), 396u + 19u);
  // The head: count, then type, length, offset, reserved, id, tag per slot.
  const uint32_t expectedHead[] = {2, 10, 12, 0, 0, 99, 4960, 11, 7, 12, 0, 0xFFFFFFFFu, 4960};
  for (size_t i = 0; i < std::size(expectedHead); ++i) {
    uint32_t v;
    std::memcpy(&v, flat.data() + 4 * i, 4);
    EXPECT_EQ(v, expectedHead[i]) << "word " << i;
  }
  uint32_t dataSize;
  std::memcpy(&dataSize, flat.data() + 388, 4);
  EXPECT_EQ(dataSize, 19u);
  ASSERT_EQ(PatternStore::deserialize(back, flat.data(), flat.size()), 0);
  ASSERT_EQ(+back.count, 2u);
  EXPECT_EQ(std::memcmp(back.slots[1].data, b.data(), 7), 0);
  EXPECT_EQ(+back.slots[0].id, 99);
  EXPECT_EQ(Flat(back), flat);
  EXPECT_EQ(PatternStore::serialize(store, nullptr, 1000), -1);
  std::vector<uint8_t> small(flat.size() - 1);
  EXPECT_EQ(PatternStore::serialize(store, small.data(), small.size()), -1);
}

TEST(PatternStore, FlatFormSizeLimits) {
  // 9,999,604 bytes of data: 10,000,000 in all, accepted.
  std::vector<uint8_t> flat(10000000, 0);
  PutU32(flat, 0, 1);
  PutU32(flat, 4, 9);
  PutU32(flat, 8, 9999604);
  PutU32(flat, 24, 4960);
  PutU32(flat, 388, 9999604);
  flat[396] = 0xAB;
  PatternStore store;
  ASSERT_EQ(PatternStore::deserialize(store, flat.data(), flat.size()), 0);
  EXPECT_EQ(+store.count, 1u);
  EXPECT_EQ(store.slots[0].data[0], 0xAB);
  // One byte more empties the store and fails.
  flat.push_back(0);
  PutU32(flat, 388, 9999605);
  EXPECT_EQ(PatternStore::deserialize(store, flat.data(), flat.size()), -1);
  EXPECT_EQ(+store.count, 0u);
  EXPECT_EQ(store.buffer, nullptr);
}

TEST(PatternStore, RefusedFlatFormsLeaveTheStore) {
  PatternStore store;
  const std::vector<uint8_t> keep = Bytes(5, 9);
  PatternStore::addBytes(store, 7, 5, keep.data(), 3);
  const std::vector<uint8_t> good = Flat(store);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    size_t cut;
  };
  const Case cases[] = {
      {"more data announced than given", 388, 6, 0},
      {"a count above 16", 0, 17, 0},
      {"a record past the data", 8, 6, 0},
      {"an offset past the data", 12, 2, 0},
      {"a head cut short", 0, 1, 390 + 5},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    PutU32(bad, c.at, c.value);
    if (c.cut != 0) bad.resize(bad.size() - c.cut);
    PatternStore target;
    PatternStore::addBytes(target, 9, 5, keep.data(), 42);
    EXPECT_EQ(PatternStore::deserialize(target, bad.data(), bad.size()), -1) << c.what;
    EXPECT_EQ(+target.count, 1u) << c.what;
    EXPECT_EQ(+target.slots[0].id, 42) << c.what;
  }
  PatternStore target;
  EXPECT_EQ(PatternStore::deserialize(target, nullptr, 500), -1);
}

TEST(PatternStore, ClearKeepsIdsResetDropsThem) {
  PatternStore store;
  const std::vector<uint8_t> data = Bytes(2, 0);
  PatternStore::addBytes(store, 7, 2, data.data(), 12);
  PatternStore::clear(store);
  EXPECT_EQ(+store.count, 0u);
  EXPECT_EQ(+store.slots[0].id, 12);
  EXPECT_EQ(store.slots[0].data, nullptr);
  PatternStore::reset(store);
  EXPECT_EQ(+store.slots[0].id, -1);
}

TEST(PatternRecord, AppendDataGrowsTheOwnBuffer) {
  PatternRecord r;
  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {4, 5};
  EXPECT_EQ(PatternRecord::appendData(r, a, 3), 0);
  EXPECT_EQ(PatternRecord::appendData(r, b, 2), 0);
  EXPECT_EQ(PatternRecord::appendData(r, nullptr, 2), -1);
  EXPECT_EQ(PatternRecord::appendData(r, b, 0), -1);
  EXPECT_EQ(PatternRecord::appendData(r, b, 2126008810), -1);
  ASSERT_EQ(+r.length, 5u);
  const PatternRecord copy = r;  // the copy keeps bytes of its own
  r = PatternRecord();
  const uint8_t expected[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(copy.data, expected, 5), 0);
}

TEST(MaskBitBuffer, Layout) {
  struct Case {
    int cols, rows;
    std::vector<uint8_t> expected;
  };
  // 3 x 3 with pixels 0, 4 and 8 set; 8 x 2 with the first row set.
  cv::Mat three = cv::Mat::zeros(3, 3, CV_8UC1);
  three.at<uint8_t>(0, 0) = 255;
  three.at<uint8_t>(1, 1) = 255;
  three.at<uint8_t>(2, 2) = 255;
  cv::Mat eight = cv::Mat::zeros(2, 8, CV_8UC1);
  eight.row(0).setTo(255);
  std::vector<uint8_t> bits;
  ASSERT_EQ(patterns::convertToBitBuffer(three, bits), 0);
  EXPECT_EQ(bits, (std::vector<uint8_t>{3, 0, 0, 0, 3, 0, 0, 0, 0x11, 0x01}));
  ASSERT_EQ(patterns::convertToBitBuffer(eight, bits), 0);
  EXPECT_EQ(bits, (std::vector<uint8_t>{8, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(patterns::convertToBitBuffer(cv::Mat(), bits), -1);

  cv::Mat back;
  ASSERT_TRUE(patterns::maskFromBitBuffer(std::string(bits.begin(), bits.end()), back));
  EXPECT_EQ(cv::countNonZero(back != eight), 0);
  // A buffer short of W x H / 8 + 9 bytes, and sizes out of 1..599, give no mask.
  cv::Mat untouched;
  EXPECT_FALSE(patterns::maskFromBitBuffer(std::string(bits.begin(), bits.end() - 1), untouched));
  std::vector<uint8_t> wide = bits;
  PutU32(wide, 0, 600);
  EXPECT_FALSE(patterns::maskFromBitBuffer(std::string(wide.begin(), wide.end()), untouched));
  EXPECT_TRUE(untouched.empty());

  patterns::GetMaskLumData()->m_maskLum = three;
  ASSERT_EQ(patterns::convertToBitBuffer(bits), 0);
  EXPECT_EQ(bits.size(), 10u);
  patterns::GetMaskLumData()->clear();
  EXPECT_EQ(patterns::convertToBitBuffer(bits), -1);
}

TEST(PackPatternJson, CompactTextWithoutTerminator) {
  Json::Value entry;
  entry["id"] = 99;
  entry["maskLumBuffer"] = "AAA=";
  PatternRecord r;
  ASSERT_EQ(patterns::PackPatternJson(entry, r), 0);
  EXPECT_EQ(r.type, 10);
  EXPECT_EQ(r.id, 99);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), r.length), R"({"id":99,"maskLumBuffer":"AAA="})");
}

}  // namespace
