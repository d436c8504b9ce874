// Saved calibration data: both writers, the loader's checks and the
// big-endian stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CalibrationTestSupport.h"
#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/CalibrationData.h"

using namespace calibration;

namespace {

// A calibrated base with `count` records of cols x rows seeded nodes.
void fillBase(CalibrationBase& base, int32_t count, int32_t cols, int32_t rows, uint32_t seed = 5) {
  // A fixed seed gives the same nodes on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1900.0f);
  base.records.clear();
  for (int32_t i = 0; i < count; ++i) {
    CalibrationRecord& r = *base.records[CalibrationRecord::add(base.records)];
    r.grid.allocate(cols, rows);
    for (auto& p : r.grid.points) p = cv::Point2f(u(rng), u(rng));
    r.header.width = 2000;
    r.header.height = 1500;
    r.header.cols = cols;
    r.header.rows = rows;
    r.header.squareWidth = r.header.squareHeight = 2.0f;
    // The low bits carry the record's index and the first record also gets the group flag, so the
    // records differ in their headers as well as in their nodes.
    r.header.flags = (i == 0 ? kRecordFirstGroup : 0) | i;
    // Two 4-byte floats per node: 4 x 3 nodes take 96 bytes.
    r.header.dataLength = cols * rows * 8;
  }
  // Without this the writer has nothing to save and reports size 0.
  base.calibrated = 1;
  base.deviceType = 0;
}

// Calls the writer twice, first with a null buffer to learn the size and then with a buffer of
// exactly that size. An empty vector means that there was nothing to write.
std::vector<uint8_t> saved(const CalibrationBase& base) {
  int32_t size = 0;
  writeCalibrationData(base, nullptr, size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  if (size > 0) writeCalibrationData(base, bytes.data(), size);
  return bytes;
}

// Reads a number in the machine's own byte order. memcpy allows an offset that is not aligned, but
// nothing checks the range, so offset + 4 must lie within the vector.
int32_t field(const std::vector<uint8_t>& b, size_t offset) {
  int32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

}  // namespace

TEST(CalibrationDataTest, BothSavedFormsRoundTrip) {
  struct Case {
    int32_t saveDataMode;
    int32_t version;
    size_t recordBytes;  // data bytes per record of 4 x 3 nodes
    float tolerance;
  };
  // Modes 0 and 3 store plain floats. Mode 7 stores 4 bytes per node after 16 further bytes, so 64
  // instead of 96 here, and may be off by one step of a 16-bit scale over 1900, about 0.029.
  const Case cases[] = {{0, 7, 4 * 3 * 8, 0.0f}, {3, 7, 4 * 3 * 8, 0.0f}, {7, 9, 16 + 4 * 3 * 4, 1900.0f / 65535.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveDataMode);
    CalibrationBase base;
    fillBase(base, 2, 4, 3);
    base.settings.saveDataMode = c.saveDataMode;
    const std::vector<uint8_t> bytes = saved(base);
    // A file header of 36 bytes, then for each record a header of 56 and its data: 36 + 2 * (56 +
    // 96) = 340 for the plain form, 36 + 2 * (56 + 64) = 276 for the packed one.
    ASSERT_EQ(bytes.size(), 36 + 2 * (56 + c.recordBytes));
    EXPECT_EQ(field(bytes, 0), 36);
    EXPECT_EQ(field(bytes, 4), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(field(bytes, 8), c.version);
    EXPECT_EQ(field(bytes, 12), 2);
    for (size_t i = 20; i < 36; ++i) EXPECT_EQ(bytes[i], 0u);
    EXPECT_EQ(field(bytes, 36 + 52), static_cast<int32_t>(c.recordBytes));
    EXPECT_EQ((field(bytes, 36 + 48) & kRecordPacked) != 0, c.version == 9);

    DecodedCalibration decoded;
    // The file header has to be read first, as decodeRecords goes on with the same structure.
    ASSERT_EQ(readFileHeader(bytes.data(), bytes.size(), decoded), 0);
    ASSERT_EQ(decodeRecords(bytes.data(), bytes.size(), decoded, true), 0);
    ASSERT_EQ(decoded.records.size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
      const NodeGrid& in = base.records[r]->grid;
      const NodeGrid& out = decoded.records[r]->grid;
      ASSERT_EQ(out.cols, 4);
      ASSERT_EQ(out.rows, 3);
      for (size_t k = 0; k < in.points.size(); ++k) {
        if (c.tolerance == 0.0f) {
          // Compared as bytes, because the plain form has to return the very same floats.
          EXPECT_EQ(std::memcmp(&in.points[k], &out.points[k], sizeof(cv::Point2f)), 0);
        } else {
          EXPECT_NEAR(in.points[k].x, out.points[k].x, c.tolerance);
          EXPECT_NEAR(in.points[k].y, out.points[k].y, c.tolerance);
        }
        // The saved form has no room for weights, so they come back as 0.
        EXPECT_EQ(out.weights[k], 0.0f);
      }
    }
  }
}

TEST(CalibrationDataTest, NothingToWrite) {
  struct Case {
    int32_t saveDataMode;
    bool calibrated;
    int32_t records;
  };
  for (const Case& c : {Case{0, false, 2}, Case{7, false, 2}, Case{7, true, 0}}) {
    CalibrationBase base;
    fillBase(base, c.records, 2, 2);
    base.calibrated = c.calibrated;
    base.settings.saveDataMode = c.saveDataMode;
    // Starts at 99 to show that the writer itself sets the size to 0.
    int32_t size = 99;
    EXPECT_EQ(writeCalibrationData(base, nullptr, size), 0);
    EXPECT_EQ(size, 0);
  }
  CalibrationBase base;
  fillBase(base, 1, 2, 2);
  CalibrationInfoSave_0_Usual writer(base);
  std::vector<uint8_t> small(10);
  // One record of 2 x 2 nodes needs 36 + 56 + 32 = 124 bytes, so a caller that announces 10 is
  // refused.
  int32_t wrong = 10;
  EXPECT_EQ(writer.write(small.data(), wrong), code::kSizeMismatch);
}

// Each case starts from the same good data of 340 bytes and spoils one thing, so the expected code
// belongs to one check. The good data is loaded first in every case, to see that a refused load
// leaves it in place.
TEST(CalibrationDataTest, LoaderRefusesBadData) {
  ShippedSettings settings;
  ASSERT_TRUE(settings.ok);
  CalibrationBase base;
  fillBase(base, 2, 4, 3);
  const std::vector<uint8_t> good = saved(base);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t expected;
  };
  std::vector<Case> cases;
  // One byte short of the file header.
  cases.push_back({"35 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 35), code::kBadInput});
  {
    std::vector<uint8_t> b = good;
    const int32_t size = field(b, 4) + 1;
    std::memcpy(b.data() + 4, &size, 4);
    cases.push_back({"total one larger", b, code::kBadInput});
  }
  {
    std::vector<uint8_t> b = good;
    const int32_t zero = 0;
    std::memcpy(b.data() + 12, &zero, 4);
    cases.push_back({"no records", b, code::kBadInput});
  }
  {
    // The second record claims more nodes than its bytes hold.
    std::vector<uint8_t> b = good;
    const int32_t cols = 40;
    // The second record starts at 36 + 56 + 96 = 188 and holds its column count at offset 40. 40 x
    // 3 nodes would need 960 bytes where the record has 96.
    std::memcpy(b.data() + 36 + 56 + 96 + 40, &cols, 4);
    cases.push_back({"nodes past the data", b, code::kBadRecord});
  }
  {
    std::vector<uint8_t> b = good;
    const int32_t length = 5000;
    std::memcpy(b.data() + 36 + 52, &length, 4);
    cases.push_back({"record past the end", b, code::kBadRecord});
  }
  {
    std::vector<uint8_t> b = good;
    const int32_t header = 40;
    std::memcpy(b.data() + 36, &header, 4);
    cases.push_back({"header size 40", b, code::kBadRecord});
  }
  {
    std::vector<uint8_t> b = good;
    const int32_t unknown = 77;
    std::memcpy(b.data() + 16, &unknown, 4);
    cases.push_back({"device without settings", b, code::kNoSettings});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCalibration module;
    // A held calibration survives a failed load.
    ASSERT_EQ(module.loadCalibrationData(good.data(), static_cast<uint32_t>(good.size())), 0);
    ASSERT_EQ(module.records.size(), 2u);
    // Held by value, so it can still be compared if a load were to replace the records.
    const cv::Point2f first = module.records[0]->grid.points[0];
    EXPECT_EQ(module.loadCalibrationData(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.expected);
    ASSERT_EQ(module.records.size(), 2u);
    EXPECT_EQ(module.records[0]->grid.points[0], first);
    EXPECT_EQ(module.calibrated, 1);
  }
  CCalibration module;
  EXPECT_EQ(module.loadCalibrationData(nullptr, 100), code::kBadInput);
  EXPECT_EQ(module.loadCalibrationData(good.data(), 0), code::kBadInput);
}

// With the settings reset, an answer of kBadInput instead of kNoSettings shows that the length is
// checked before the device is looked up.
TEST(CalibrationDataTest, ShortDataRefusedBeforeSettingsAreRead) {
  CCalibrationIni::instance().reset();
  std::vector<uint8_t> bytes(35, 0);
  CCalibration module;
  EXPECT_EQ(module.loadCalibrationData(bytes.data(), 35), code::kBadInput);
}

TEST(CalibrationDataTest, VersionOneAndSkippedRecordsAndDeviceTwo) {
  ShippedSettings settings(settingsWithDevice("0x00000002"));
  ASSERT_TRUE(settings.ok);
  CalibrationBase base;
  fillBase(base, 3, 4, 3);
  // Cleared in the source, so a first-group flag found after loading must have been set by the
  // loader.
  for (auto& r : base.records) r->header.flags = 0;
  std::vector<uint8_t> bytes = saved(base);
  struct Case {
    int32_t version;
    int32_t deviceType;
    size_t records;
    bool firstGroupFlag;
    bool workModes;
  };
  // Version 1 ignores the stored device type, loads as device 0 and flags its first record. Device
  // type 2 keeps one record and builds no work modes. The version 9 row holds plain records and
  // still loads, so the version number alone does not make the loader unpack them.
  const Case cases[] = {{1, 5, 3, true, true}, {7, 0, 3, false, true}, {9, 1, 3, false, true}, {7, 2, 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 100 + c.deviceType);
    std::vector<uint8_t> b = bytes;
    std::memcpy(b.data() + 8, &c.version, 4);
    std::memcpy(b.data() + 16, &c.deviceType, 4);
    CCalibration module;
    ASSERT_EQ(module.loadCalibrationData(b.data(), static_cast<uint32_t>(b.size())), 0);
    EXPECT_EQ(module.deviceType, c.version == 1 ? 0 : c.deviceType);
    ASSERT_EQ(module.records.size(), c.records);
    EXPECT_EQ((module.records[0]->header.flags & kRecordFirstGroup) != 0, c.firstGroupFlag);
    EXPECT_EQ(module.workModes.empty(), !c.workModes);
  }
  // A record with no data is skipped but keeps its place in the count.
  std::vector<uint8_t> b = bytes;
  const size_t second = 36 + 56 + 96;
  const int32_t zero = 0;
  std::memcpy(b.data() + second + 52, &zero, 4);
  // Keeps everything up to the end of the second header, drops its 96 data bytes and appends the
  // third record: 492 bytes become 396. The count in the file header stays at 3.
  std::vector<uint8_t> shortened(b.begin(), b.begin() + second + 56);
  shortened.insert(shortened.end(), b.begin() + second + 56 + 96, b.end());
  const int32_t total = static_cast<int32_t>(shortened.size());
  // The stored total has to follow the new length, or the loader would refuse the data before it
  // reaches the empty record.
  std::memcpy(shortened.data() + 4, &total, 4);
  CCalibration module;
  ASSERT_EQ(module.loadCalibrationData(shortened.data(), static_cast<uint32_t>(shortened.size())), 0);
  EXPECT_EQ(module.records.size(), 2u);
}

TEST(CalibrationDataTest, StreamIsBigEndianAndFailsForGood) {
  std::string out;
  OutputDataStream w(out);
  int32_t one = 1;
  int16_t s = 0x0102;
  float f = 1.0f;
  w.value(one);
  w.value(s);
  w.value(f);
  // The length is given because the text begins with a zero byte and would otherwise end there. It
  // holds 1 in four bytes, 0x0102 in two and 1.0f as 3f 80 00 00.
  const std::string expected("\x00\x00\x00\x01\x01\x02\x3f\x80\x00\x00", 10);
  EXPECT_EQ(out, expected);

  InputDataStream r(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  int32_t a = 0;
  int16_t b = 0;
  float c = 0.0f;
  r.value(a);
  r.value(b);
  r.value(c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0x0102);
  EXPECT_EQ(c, 1.0f);
  EXPECT_FALSE(r.failed());
  // A failed read must leave its target alone, which the 7 makes visible.
  int32_t past = 7;
  r.value(past);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(past, 7);

  // Past the end once: a later shorter read fails too.
  InputDataStream t(reinterpret_cast<const uint8_t*>(out.data()), 3);
  int32_t big = 5;
  t.value(big);
  // Two bytes would fit into the three that are there, so what refuses this read is the remembered
  // failure and not the length.
  int16_t small = 9;
  t.value(small);
  EXPECT_TRUE(t.failed());
  EXPECT_EQ(big, 5);
  EXPECT_EQ(small, 9);
}
