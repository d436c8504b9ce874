// Flat layout of the data-group results: sizes, pack, check and relink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_flat_layout.h"

namespace {

template <typename T>
T LoadFrom(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
using rfidtest::Val;

// A block moved to another (odd) address, as a loaded file would be.
struct Moved {
  std::vector<uint8_t> storage;
  uint8_t* data;
  explicit Moved(const std::vector<uint8_t>& block) : storage(block.size() + 3) {
    data = storage.data() + 3;
    std::memcpy(data, block.data(), block.size());
  }
  bool Inside(const void* p, size_t size) const {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= data && b + size <= data + storage.size() - 3;
  }
};

template <typename Record>
std::vector<uint8_t> Pack(const Record& r, uint64_t size, void (*pack)(const Record*, uint8_t**)) {
  std::vector<uint8_t> block(size);
  uint8_t* cursor = block.data();
  pack(&r, &cursor);
  EXPECT_LE(static_cast<uint64_t>(cursor - block.data()), size);
  block.resize(static_cast<size_t>(cursor - block.data()));
  return block;
}

// A minutiae block with one view: two minutiae, a core-and-delta block of
// two cores and three deltas, a raw item of type 0x0100 with 5 bytes and a
// ridge-count block of two items.
struct Minutiae {
  RFIDMinutia minutiae[2] = {{1, -5, 20, 30, 40}, {2, 6, 7, 8, 9}};
  RFIDCoreItem cores[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  RFIDDeltaItem deltas[3] = {{7, 8, 9, 10, 11, 0}, {}, {1, 1, 1, 1, 1, 0}};
  RFIDCoreAndDeltaData coreDelta{64, 2, nullptr, 0, 3, nullptr};
  uint8_t rawBytes[5] = {1, 2, 3, 4, 5};
  RFIDBinaryData raw{0, 1, 5, nullptr};
  RFIDRidgeCountItem ridgeItems[2] = {{0, 1, 2}, {1, 0, 3}};
  RFIDRidgeCountData ridge{1, 2, nullptr};
  RFIDMinutiaeExtData ext[3]{};
  RFIDFingerMinutiaeRecord view{};
  RFIDFingerMinutiaeBDB bdb{};
  Minutiae() {
    coreDelta.Cores = cores;
    coreDelta.Deltas = deltas;
    raw.Data = rawBytes;
    ridge.Items = ridgeItems;
    ext[0] = {2, {}, &coreDelta};
    ext[1] = {0x0100, {}, &raw};
    ext[2] = {1, {}, &ridge};
    view.MinutiaCount = 2;
    view.Minutiae = minutiae;
    view.ExtDataCount = 3;
    view.ExtData = ext;
    bdb.ViewCount = 1;
    bdb.Views = &view;
  }
};

}  // namespace

TEST(FlatLayout, MinutiaeWithCoresAndDeltasPacksToItsLayout) {
  Minutiae m;
  m.view.MinutiaCount = 0;
  m.view.Minutiae = nullptr;
  m.view.ExtDataCount = 1;
  const uint64_t size = RFIDFlat_Size(&m.bdb, RFIDFingerMinutiaeBDB_Walk);
  EXPECT_EQ(size, 72u + 40 + 12 + 32 + 12 + 24);
  const std::vector<uint8_t> block = Pack(m.bdb, size, RFIDFingerMinutiaeBDB_Pack);
  EXPECT_EQ(block.size(), size);
  // The source is unchanged.
  EXPECT_EQ(Val(m.bdb.Views), &m.view);
  EXPECT_EQ(Val(m.coreDelta.Cores), m.cores);
  EXPECT_EQ(m.deltas[0].Angle3, 11);
}

TEST(FlatLayout, MinutiaeBlockRelinksAtAnotherAddress) {
  Minutiae m;
  const uint64_t size = RFIDFlat_Size(&m.bdb, RFIDFingerMinutiaeBDB_Walk);
  EXPECT_EQ(size, 72u + 40 + 2 * 20 + 3 * 12 + (32 + 12 + 24) + (20 + 5) + (16 + 6));
  const std::vector<uint8_t> block = Pack(m.bdb, size, RFIDFingerMinutiaeBDB_Pack);
  ASSERT_EQ(block.size(), size);
  // The raw item's record and its bytes follow the core-and-delta parts.
  EXPECT_EQ(std::memcmp(block.data() + 72 + 40 + 40 + 36 + 68 + 20, m.rawBytes, 5), 0);

  Moved moved(block);
  for (uint64_t remaining : {size - 1, size, size + 7}) {
    uint8_t* cursor = nullptr;
    uint64_t left = remaining;
    const bool ok =
        RFIDFingerMinutiaeBDB_CheckFlat(reinterpret_cast<RFIDFingerMinutiaeBDB*>(moved.data), &cursor, &left);
    EXPECT_EQ(ok, remaining >= size) << remaining;
    if (ok) {
      EXPECT_EQ(left, remaining - size);
      EXPECT_EQ(cursor, moved.data + size);
    }
  }
  uint8_t* end = nullptr;
  RFIDFingerMinutiaeBDB_Relink(reinterpret_cast<RFIDFingerMinutiaeBDB*>(moved.data), &end);
  EXPECT_EQ(end, moved.data + size);
  const auto* views = LoadFrom<const uint8_t*>(moved.data + offsetof(RFIDFingerMinutiaeBDB, Views));
  ASSERT_TRUE(moved.Inside(views, 40));
  const auto* minutiae = LoadFrom<const uint8_t*>(views + offsetof(RFIDFingerMinutiaeRecord, Minutiae));
  ASSERT_TRUE(moved.Inside(minutiae, 40));
  EXPECT_EQ(LoadFrom<int32_t>(minutiae + offsetof(RFIDMinutia, X)), -5);
  const auto* ext = LoadFrom<const uint8_t*>(views + offsetof(RFIDFingerMinutiaeRecord, ExtData));
  ASSERT_TRUE(moved.Inside(ext, 36));
  const auto* ridge = LoadFrom<const uint8_t*>(ext + 24 + offsetof(RFIDMinutiaeExtData, Block));
  ASSERT_TRUE(moved.Inside(ridge, 16));
  const auto* ridgeItems = LoadFrom<const uint8_t*>(ridge + offsetof(RFIDRidgeCountData, Items));
  ASSERT_TRUE(moved.Inside(ridgeItems, 6));
  EXPECT_EQ(ridgeItems[5], 3);
  const auto* raw = LoadFrom<const uint8_t*>(ext + 12 + offsetof(RFIDMinutiaeExtData, Block));
  const auto* rawData = LoadFrom<const uint8_t*>(raw + offsetof(RFIDBinaryData, Data));
  ASSERT_TRUE(moved.Inside(rawData, 5));
  EXPECT_EQ(std::memcmp(rawData, m.rawBytes, 5), 0);
  // The original block is untouched by the move.
  EXPECT_NE(LoadFrom<const uint8_t*>(block.data() + offsetof(RFIDFingerMinutiaeBDB, Views)), views);
}

TEST(FlatLayout, IrisSizeCountsLengthsWithoutData) {
  uint8_t bytes[10] = {};
  RFIDIrisImage images[2]{};
  images[0].ImageLength = 10;
  images[0].ImageData = bytes;
  RFIDEyeRecord eye{};
  eye.ImageCount = 2;
  eye.Images = images;
  RFIDIrisBDB iris{};
  iris.EyeRecordCount = 1;
  iris.EyeRecords = &eye;
  EXPECT_EQ(RFIDIrisBDB_FlatSize(&iris), 124u + 24 + 120 + 10);
  images[1].ImageLength = 6;  // counted although the image has no data
  EXPECT_EQ(RFIDIrisBDB_FlatSize(&iris), 124u + 24 + 120 + 10 + 6);
  const std::vector<uint8_t> block = Pack(iris, RFIDIrisBDB_FlatSize(&iris), RFIDIrisBDB_Pack);
  EXPECT_EQ(block.size(), 124u + 24 + 120 + 10);
}

TEST(FlatLayout, FingerViewWithoutDataStaysNull) {
  uint8_t a[2] = {1, 2}, c[3] = {7, 8, 9};
  uint32_t lengths[3] = {2, 4, 3};
  uint8_t* data[3] = {a, nullptr, c};
  RFIDFingerRecord records[2]{};
  records[0].ViewCount = 3;
  records[0].ViewLengths = lengths;
  records[0].ViewData = data;
  records[1].ViewCount = 1;
  records[1].ViewLengths = lengths;  // no data array: neither is copied
  RFIDFingerBDB bdb{};
  bdb.RecordCount = 2;
  bdb.Records = records;
  std::vector<uint8_t> block(1000);
  uint8_t* cursor = block.data();
  RFIDFingerBDB_Pack(&bdb, &cursor);
  ASSERT_EQ(cursor - block.data(), 132 + 160 + 12 + 24 + 2 + 3);
  const uint8_t* record = block.data() + 132;
  const auto* copied = LoadFrom<const uint8_t*>(record + offsetof(RFIDFingerRecord, ViewData));
  EXPECT_EQ(copied, block.data() + 132 + 160 + 12);
  EXPECT_EQ(LoadFrom<const uint8_t*>(copied + 8), nullptr);
  EXPECT_EQ(std::memcmp(LoadFrom<const uint8_t*>(copied + 16), c, 3), 0);
  EXPECT_EQ(LoadFrom<const uint8_t*>(record + 80 + offsetof(RFIDFingerRecord, ViewLengths)), nullptr);
}

TEST(FlatLayout, DrivingLicenceGroupOneCheckIsExact) {
  char surname[] = "SPECIMEN", vrcBytes[] = "\x87\x01";
  RFIDeDLDemographicData dg1{};
  dg1.Surname.Length = sizeof surname;
  dg1.Surname.Data = surname;
  RFIDBinaryData vrc{0, 1, 2, reinterpret_cast<uint8_t*>(vrcBytes)};
  RFIDBinaryData* vrcs[2] = {&vrc, nullptr};
  dg1.VRCCount = 2;
  dg1.VRCRecords = vrcs;
  const uint64_t size = RFIDFlat_Size(&dg1, RFIDeDLDemographicData_Walk);
  ASSERT_EQ(size, 744u + 9 + 16 + 20 + 2);
  const std::vector<uint8_t> block = Pack(dg1, size, RFIDeDLDemographicData_Pack);
  Moved moved(block);
  auto* record = reinterpret_cast<RFIDeDLDemographicData*>(moved.data);
  uint8_t* cursor = nullptr;
  uint64_t left = size - 1;
  EXPECT_FALSE(RFIDeDLDemographicData_CheckFlat(record, &cursor, &left));
  left = size;
  ASSERT_TRUE(RFIDeDLDemographicData_CheckFlat(record, &cursor, &left));
  EXPECT_EQ(left, 0u);
  EXPECT_FALSE(RFIDeDLDemographicData_CheckFlat(record, nullptr, &left));
  RFIDeDLDemographicData_Relink(record, &cursor);
  const auto* array = LoadFrom<const uint8_t*>(moved.data + offsetof(RFIDeDLDemographicData, VRCRecords));
  ASSERT_TRUE(moved.Inside(array, 16));
  EXPECT_EQ(LoadFrom<const uint8_t*>(array + 8), nullptr);
  const auto* first = LoadFrom<const uint8_t*>(array);
  ASSERT_TRUE(moved.Inside(first, 20));
  EXPECT_TRUE(moved.Inside(LoadFrom<const uint8_t*>(first + offsetof(RFIDBinaryData, Data)), 2));
  EXPECT_EQ(std::string(LoadFrom<const char*>(moved.data + offsetof(RFIDeDLDemographicData, Surname) +
                                          offsetof(RFIDStringData, Data))),
            "SPECIMEN");
}

TEST(FlatLayout, FaceTemplateRelinksDownToItsImage) {
  uint8_t image[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  RFIDFeaturePoint points[2]{};
  points[1].X.Value = 77;
  RFIDFacialRecord records[2]{};
  records[0].ImageLength = 4;
  records[0].ImageData = image;
  records[1].FeaturePointCount = 2;
  records[1].FeaturePoints = points;
  RFIDFacialBDB face{2, {}, records};
  uint8_t bdb[100] = {}, format[2] = {0, 8};
  RFIDBiometricTemplate t{};
  t.BDBFormatId = {0, 1, 2, format};
  t.BDB = {8, 1, 100, bdb};
  t.ParsedBDB = &face;
  const uint64_t size = RFIDBiometricTemplate_FlatSize(&t);
  EXPECT_EQ(size, 280u + 2 + 100 + 12 + 504 + 4 + 120);
  const std::vector<uint8_t> block = Pack(t, size, RFIDBiometricTemplate_Pack);
  ASSERT_EQ(block.size(), size);
  Moved moved(block);
  uint8_t* cursor = nullptr;
  uint64_t left = size;
  ASSERT_TRUE(RFIDBiometricTemplate_CheckFlat(reinterpret_cast<RFIDBiometricTemplate*>(moved.data), &cursor, &left));
  RFIDBiometricTemplate_Relink(reinterpret_cast<RFIDBiometricTemplate*>(moved.data), &cursor);
  EXPECT_EQ(cursor, moved.data + size);
  const auto* parsed = LoadFrom<const uint8_t*>(moved.data + offsetof(RFIDBiometricTemplate, ParsedBDB));
  ASSERT_TRUE(moved.Inside(parsed, 12));
  const auto* recs = LoadFrom<const uint8_t*>(parsed + offsetof(RFIDFacialBDB, Records));
  ASSERT_TRUE(moved.Inside(recs, 504));
  const auto* data = LoadFrom<const uint8_t*>(recs + offsetof(RFIDFacialRecord, ImageData));
  ASSERT_TRUE(moved.Inside(data, 4));
  EXPECT_EQ(std::memcmp(data, image, 4), 0);
  const auto* fp = LoadFrom<const uint8_t*>(recs + 252 + offsetof(RFIDFacialRecord, FeaturePoints));
  ASSERT_TRUE(moved.Inside(fp, 120));
  EXPECT_EQ(LoadFrom<uint32_t>(fp + 60 + offsetof(RFIDFeaturePoint, X) + offsetof(RFIDIntegerData, Value)), 77u);

  // A template of kind 42 walks like kind 8; without a parsed block the size
  // is the record and its blocks.
  t.BDB.Type = 42;
  EXPECT_EQ(RFIDBiometricTemplate_FlatSize(&t), size);
  t.ParsedBDB = nullptr;
  EXPECT_EQ(RFIDBiometricTemplate_FlatSize(&t), 380u + 2);
  // A kind without a parsed form never carries its pointer into a block.
  t.BDB.Type = 77;
  t.ParsedBDB = &face;
  const std::vector<uint8_t> other = Pack(t, RFIDBiometricTemplate_FlatSize(&t), RFIDBiometricTemplate_Pack);
  EXPECT_EQ(other.size(), 382u);
  EXPECT_EQ(LoadFrom<const uint8_t*>(other.data() + offsetof(RFIDBiometricTemplate, ParsedBDB)), nullptr);
}

TEST(FlatLayout, OptionalDataAndPlace) {
  char oid[] = "1.2.3";
  uint8_t bytes[3] = {1, 2, 3};
  RFIDOptionalDataItem item{};
  item.TypeID.Length = sizeof oid;
  item.TypeID.Data = oid;
  item.Data = {0, 1, 3, bytes};
  void* items[3] = {&item, nullptr, &item};
  RFIDDataGroupList list{0x70, 3, {}, items};
  const uint64_t size = RFIDFlat_Size(&list, RFIDOptionalDataList_Walk);
  EXPECT_EQ(size, 12u + 24 + 2 * (72 + 6 + 3));
  const std::vector<uint8_t> block = Pack(list, size, RFIDOptionalDataList_Pack);
  EXPECT_EQ(block.size(), size);
  const auto* array = LoadFrom<const uint8_t*>(block.data() + offsetof(RFIDDataGroupList, Items));
  EXPECT_EQ(array, block.data() + 12);
  EXPECT_EQ(LoadFrom<const uint8_t*>(array + 8), nullptr);
  EXPECT_EQ(LoadFrom<const uint8_t*>(array + 16), block.data() + 12 + 24 + 81);

  char city[] = "ZENITH";
  RFIDPlaceData place{};
  place.City.Length = 6;
  place.City.Data = city;
  const std::vector<uint8_t> p = Pack(place, 372 + 6, RFIDPlaceData_Pack);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()) + 372, 6), "ZENITH");
  uint8_t* none = nullptr;
  RFIDPlaceData_Pack(&place, &none);
  EXPECT_EQ(none, nullptr);
}

TEST(FlatLayout, FixedArrayCountsAreRefusedByTheCheckAndClampedByPack) {
  char name[] = "NAME";
  RFIDPersonalDetails dg11{};
  for (auto& n : dg11.AdditionalNames) {
    n.Length = 4;
    n.Data = name;
  }
  dg11.AdditionalNameCount = 16;
  const RFIDParsedDataLayout layout = RFIDParsedData_Layout(11);
  ASSERT_EQ(layout.size, sizeof(RFIDPersonalDetails));
  const uint64_t size = RFIDFlat_Size(&dg11, layout.walk);
  EXPECT_EQ(size, 1432u + 16 * 4);
  std::vector<uint8_t> block(size);
  RFIDFlatWalk pack;
  pack.mode = RFIDFlatWalk::Mode::Pack;
  pack.cursor = block.data();
  layout.walk(reinterpret_cast<const uint8_t*>(&dg11), pack.Fixed(&dg11, layout.size), pack);
  EXPECT_EQ(pack.cursor, block.data() + size);

  // A loaded block claiming 17 names is refused.
  block[offsetof(RFIDPersonalDetails, AdditionalNameCount)] = 17;
  RFIDFlatWalk check;
  check.mode = RFIDFlatWalk::Mode::Check;
  check.cursor = block.data();
  check.remaining = size + 1000;
  uint8_t* at = check.Fixed(block.data(), layout.size);
  layout.walk(at, at, check);
  EXPECT_FALSE(check.ok);

  RFIDComData com{};
  com.DataGroupCount = 21;
  RFIDFlatWalk comCheck;
  comCheck.mode = RFIDFlatWalk::Mode::Check;
  comCheck.cursor = reinterpret_cast<uint8_t*>(&com);
  comCheck.remaining = sizeof com;
  at = comCheck.Fixed(&com, sizeof com);
  RFIDParsedData_Layout(23).walk(at, at, comCheck);
  EXPECT_FALSE(comCheck.ok);
  EXPECT_EQ(RFIDParsedData_Layout(703).size, 0u);
}

TEST(FlatLayout, TemplateListRelinksEveryItem) {
  uint8_t bdb[3] = {1, 2, 3};
  RFIDBiometricTemplate t{};
  t.BDB = {8, 1, 3, bdb};
  void* items[3] = {&t, nullptr, &t};
  RFIDDataGroupList list{2, 3, {}, items};
  const RFIDParsedDataLayout layout = RFIDParsedData_Layout(2);
  const uint64_t size = RFIDFlat_Size(&list, layout.walk);
  ASSERT_EQ(size, 12u + 24 + 2 * (280 + 3));
  std::vector<uint8_t> block(size);
  RFIDFlatWalk pack;
  pack.mode = RFIDFlatWalk::Mode::Pack;
  pack.cursor = block.data();
  layout.walk(reinterpret_cast<const uint8_t*>(&list), pack.Fixed(&list, layout.size), pack);
  Moved moved(block);
  RFIDFlatWalk relink;
  relink.mode = RFIDFlatWalk::Mode::Relink;
  relink.cursor = moved.data;
  uint8_t* at = relink.Fixed(moved.data, layout.size);
  layout.walk(at, at, relink);
  EXPECT_EQ(relink.cursor, moved.data + size);
  const auto* array = LoadFrom<const uint8_t*>(moved.data + offsetof(RFIDDataGroupList, Items));
  const auto* last = LoadFrom<const uint8_t*>(array + 16);
  ASSERT_TRUE(moved.Inside(last, 280));
  const auto* data =
      LoadFrom<const uint8_t*>(last + offsetof(RFIDBiometricTemplate, BDB) + offsetof(RFIDBinaryData, Data));
  ASSERT_TRUE(moved.Inside(data, 3));
  EXPECT_EQ(data[2], 3);
}
