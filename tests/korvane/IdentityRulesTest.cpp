// The identity rules of the reader library, as tables of cases.
#include <gtest/gtest.h>

#include <array>

#include "korvane/IdentityRules.h"

namespace {

using namespace korvane;

// Runs tables of inputs through the lookups that derive a reader's type code, serial number,
// modes, flags, light masks and USB ids, and compares each answer with a fixed value. The tests
// share no state and touch no device, so they can run in any order. Many rows come in pairs that
// differ in a single input, which shows the input that decides. Unknown combinations are listed
// beside the known ones, because their fallback answer is part of the rule.
TEST(IdentityRules, DeviceTypeCodes) {
  struct Case {
    uint32_t typeByte, cameraId, code;
  } cases[] = {
      {53, 0x0265, 0xD681110}, {53, 0x1621, 0},         {53, 0x5640, 0xD671110}, {30, 0x0000, 0xD578115},
      {30, 0x1234, 0xD578115}, {23, 0x1621, 0},         {23, 0x0000, 0},         {1, 0x2E00, 0xD1F2115},
      {1, 0x2E01, 0xD1F2115},  {1, 0x9657, 0xD962115},  {1, 0x96B1, 0xD962115},  {2, 0x2C01, 0},
      {11, 0x2E01, 0xD1F2333}, {12, 0x1621, 0xE864000}, {12, 0x1801, 0},         {21, 0x0265, 0xD7B2115},
      {54, 0x5640, 0x1D671110}, {59, 0x0050, 0xE176005}, {84, 0x0265, 0xD651110}, {84, 0x5640, 0},
      {0, 0x1621, 0},          {85, 0x1621, 0},
  };
  // An answer of 0 means that the pair has no code. Type byte 30 ignores the camera id, giving the
  // same code for 0x0000 and 0x1234, while 53 has codes for 0x0265 and 0x5640 but not for 0x1621.
  for (const Case& c : cases)
    EXPECT_EQ(GetDeviceTypeCode(c.typeByte, c.cameraId), c.code) << c.typeByte << " " << std::hex << c.cameraId;
}

TEST(IdentityRules, SerialNumbers) {
  uint8_t guid[16] = {};
  // In 0x112B1234 the month 11 is written as the decimal digits 11, the 2 comes from the camera
  // id, the B is the low nibble of byte 10, and 1234 is bytes 9 and 8. Camera id 0 still gets a
  // serial with digit 0, whereas the unlisted 0x9999 makes the whole serial 0.
  guid[8] = 0x34;
  guid[9] = 0x12;
  guid[10] = 0xAB;
  struct Case {
    uint16_t month;
    uint32_t cameraId, serial;
  } cases[] = {
      {11, 0x1621, 0x112B1234}, {11, 0x9999, 0}, {9, 0x1621, 0x092B1234}, {10, 0x1621, 0x102B1234},
      {12, 0x0265, 0x12EB1234}, {1, 0, 0x010B1234}, {11, 0x96B1, 0x111B1234},
  };
  for (const Case& c : cases) {
    DeviceDate date;
    date.month = c.month;
    EXPECT_EQ(MakeDeviceSerialNumber(guid, date, c.cameraId), c.serial) << c.month << " " << std::hex << c.cameraId;
  }
}

TEST(IdentityRules, DefaultModesAndStripping) {
  struct Case {
    uint32_t code;
    uint8_t connection;
    bool known;
    std::array<int32_t, 6> modes;
    bool removed;
  } cases[] = {
      {0xD1B2115, 3, true, {25, 0}, true},        {0xD1B2115, 4, true, {25, 24}, false},
      {0xD681110, 0, true, {50, 0}, true},        {0xD681110, 4, true, {50, 49}, false},
      {0xD132115, 1, true, {40, 39, 0}, true},    {0xD578115, 1, true, {7, 29}, false},
      {0xE176003, 1, true, {}, false},            {0x12345, 1, false, {}, false},
      {0xD651110, 2, true, {54, 0}, true},
  };
  for (const Case& c : cases) {
    // The array starts at zero because the expected rows are compared over all six entries, and
    // the ones a row leaves out are zero.
    std::array<int32_t, 6> modes{};
    // The order matters: StripModes edits in place the list that GetDefaultModes has just filled.
    // Code 0xD1B2115 yields 25 and 24; connection 3 drops the 24 and reports a removal, while
    // connection 4 keeps both. Code 0xE176003 is known although its list is empty, so an empty
    // list does not mean an unknown code.
    EXPECT_EQ(GetDefaultModes(c.code, modes), c.known) << std::hex << c.code;
    EXPECT_EQ(StripModes(modes, c.connection), c.removed) << std::hex << c.code;
    EXPECT_EQ(modes, c.modes) << std::hex << c.code;
  }
}

TEST(IdentityRules, DeviceFlags) {
  // The inputs are given by position, so reordering the fields of DeviceFlagInputs would silently
  // change what these rows test.
  struct Case {
    DeviceFlagInputs in;
    uint32_t flags;
  } cases[] = {
      // Byte 53 with chip 0x0265: bits 2 and 18; JPEG capability: bit 13.
      {{0xD681110, 53, 0, 0, 0, 0}, (1u << 2) | (1u << 18)},
      {{0xD681110, 53, 0, 0, 0, 1}, (1u << 2) | (1u << 18) | (1u << 13)},
      // Byte 30: bits 8-10, 18, 2 and the light controller's version bit.
      {{0xD578115, 30, 0, 0, 0x2D0B, 0}, 0x700u | (1u << 18) | (1u << 24)},
      {{0xD578115, 30, 0, 0, 0x2E00, 0}, 0x700u | (1u << 18)},
      // Abilities map; byte 5 clears bit 18 that ability 26 set.
      {{0xD814115, 5, (1u << 26) | (1u << 24) | (1u << 31), 0, 0, 0}, (1u << 3) | (1u << 23) | (1u << 2)},
      // A special calibration version below -1 sets bit 17; -1 does not.
      {{0, 0, 0, -2, 0, 0}, 1u << 17},
      {{0, 0, 0, -1, 0, 0}, 0},
      {{0xD881115, 20, 0, 0, 0, 0}, (1u << 6) | (1u << 18) | 1u},
      {{0xE858115, 36, 0, 0, 0, 0}, 0x18000u | (1u << 18) | 1u},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDeviceFlags(c.in), c.flags) << std::hex << c.in.deviceTypeCode;
}

TEST(IdentityRules, ListLightMasks) {
  // Each bit of the list adds its own light flags, but the device code and the camera can change
  // the result. Code 0xD578115 adds 0x60 even for an empty list, code 0xE892115 replaces the usual
  // 0x6 of bit 0, and list bit 3 gives 0xC01 or 0xC00 depending on the camera.
  struct Case {
    uint32_t lights, code, cameraId, mask;
  } cases[] = {
      {0x01, 0x12345, 0x1621, 0x6},
      {0x23, 0xE898115, 0x1621, 0x800000 | 0x1000000},
      {0x01, 0xE892115, 0x1621, 0x800000 | 0x60},
      {0x00, 0xD578115, 0x5640, 0x60},
      {0x03, 0xD578115, 0x5640, 0x66 | 0x18 | 0x400000},
      {0x08, 0x12345, 0x1621, 0xC01},
      {0x08, 0x12345, 0x9657, 0xC00},
      {0x3F4, 0x12345, 0, 0x18 | 0x80 | 0x100 | 0x20 | 0x40 | 0x200000 | 0x10000000},
      {0x01, 0xD332115, 0x5640, 0x6 | 0x60000 | 0x400000},
      {0x27, 0xD681110, 0x0265, 0x6 | 0x18 | 0x80 | 0x400000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetListLightMask(c.lights, c.code, c.cameraId), c.mask) << std::hex << c.lights << " " << c.code;
}

TEST(IdentityRules, SimpleDeviceTypes) {
  struct Case {
    uint32_t typeByte;
    uint16_t pid;
    int32_t type;
  } cases[] = {
      {4, 0xE214, 7}, {4, 0xE235, 1}, {4, 0x8613, 0}, {4, 0xE200, 0}, {53, 0xE315, 37}, {23, 0xE315, 0},
      {84, 0x00F1, 63}, {0, 0xE3A6, 48}, {0, 0xE2BE, 62}, {0, 0xE00A, 21}, {0, 0x1234, 0}, {30, 0xC006, 14},
  };
  // With type byte 0 the product id alone decides, and 0 is the answer when nothing matches. The
  // same id can differ by type byte: 0xE315 gives 37 for 53 and 0 for 23.
  for (const Case& c : cases)
    EXPECT_EQ(GetSimpleDeviceType(c.typeByte, c.pid), c.type) << c.typeByte << " " << std::hex << c.pid;
}

TEST(IdentityRules, LightSetCodesBothWays) {
  struct Case {
    int32_t type;
    uint32_t mask;
    int32_t code;
  } forward[] = {
      {4, 31, 8}, {5, 31, 0}, {7, 0x180F, 256}, {8, 3, 128}, {9, 15, 128}, {14, 7, 2}, {14, 3, 1},
      {15, 1, 128}, {27, 0x198FF, 64}, {41, 7, 2}, {2, 3, 0},
  };
  // The code belongs to the pair, not to the mask alone: mask 31 is code 8 for type 4 and has no
  // code, 0, for type 5.
  for (const Case& c : forward) EXPECT_EQ(GetLightSetCode(c.type, c.mask), c.code) << c.type << " " << c.mask;

  struct Back {
    int32_t type, code;
    uint32_t before, after;
  } back[] = {
      {15, 8, 0x55, 0x55},  // not listed: left as it was
      {14, 8, 0x55, 0},     // not listed: 0
      {4, 256, 0, 0x180F}, {9, 128, 0, 15}, {9, 1, 0x77, 0x77}, {27, 32, 0, 0x18FF}, {41, 128, 0, 1},
      {3, 1, 0x55, 0},
  };
  for (const Back& b : back) {
    // The mask is passed by reference and may come back unchanged, so its earlier value is part of
    // the case. For an unlisted code, type 15 keeps 0x55 while type 14 clears it.
    uint32_t mask = b.before;
    GetLightMaskBySetCode(b.type, b.code, mask);
    EXPECT_EQ(mask, b.after) << b.type << " " << b.code;
  }
}

TEST(IdentityRules, DeviceTypeAndPidForTheRowsGiven) {
  struct Case {
    int32_t type;
    uint32_t id1, id2;
    bool newer;
    int32_t result;
    uint8_t typeByte;
    uint16_t pid;
  } cases[] = {
      {17, 0x8431, 0, false, 0, 42, 0xE003}, {17, 0x8431, 0, true, 0, 42, 0xE334}, {14, 0x5640, 0, false, -1, 0, 0},
      {14, 0x5640, 0, true, 0, 30, 0xE331},  {7, 0x1621, 0, false, 0, 4, 0xC006},  {7, 0x1621, 0, true, 0, 4, 0xE315},
      {7, 0x1801, 0, false, -1, 0, 0},       {4, 0x1801, 0, true, 0, 1, 0xE314},   {13, 0x0265, 0x1457, true, 0, 21, 0xE3BA},
      {13, 0x0265, 0, true, -1, 0, 0},       {3, 0x5640, 0, true, -1, 0, 0},       {27, 0x1801, 0, true, 0, 33, 0xE337},
      {30, 0, 0, true, 0, 22, 0xE321},       {30, 0, 0, false, -1, 0, 0},          {0, 0x1621, 0, true, -1, 0, 0},
      {64, 0x1621, 0, true, -1, 0, 0},       {45, 0x1621, 0, true, -1, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t typeByte = 0;
    uint16_t pid = 0;
    // The newer flag picks between two id sets: type 17 keeps type byte 42 but moves from 0xE003
    // to 0xE334. Type 14 has a row only when the flag is set, and type 13 also needs 0x1457 as its
    // second id.
    ASSERT_EQ(GetDeviceTypeAndPid(c.type, c.id1, c.id2, c.newer, typeByte, pid), c.result) << c.type;
    // The outputs are compared only after a success, so these cases say nothing about their values
    // when a row is refused.
    if (c.result == 0) {
      EXPECT_EQ(typeByte, c.typeByte) << c.type;
      EXPECT_EQ(pid, c.pid) << c.type;
    }
  }
}

TEST(IdentityRules, SupportedPids) {
  int supported = 0;
  // The counter is wider than the id on purpose, since a 16-bit one would wrap to 0 after 0xFFFF
  // and the loop would never end. The total pins the whole list: adding or dropping an id means
  // changing the 25.
  for (uint32_t pid = 0; pid <= 0xFFFF; ++pid) supported += IsSupportedReaderPid(static_cast<uint16_t>(pid));
  EXPECT_EQ(supported, 25);
  EXPECT_TRUE(IsSupportedReaderPid(0xE3BA));
  EXPECT_FALSE(IsSupportedReaderPid(0xE200));
}

}  // namespace
