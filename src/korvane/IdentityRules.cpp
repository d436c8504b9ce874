#include "korvane/IdentityRules.h"

#include <algorithm>
#include <initializer_list>

namespace korvane {

namespace {

template <typename T>
bool In(T value, std::initializer_list<T> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

constexpr uint32_t kAny = 0xFFFFFFFF;

struct CodeRow {
  uint32_t typeByte;
  uint32_t cameraId;  // kAny: every camera
  uint32_t code;
};

// Camera IDs 0x2E00/0x2E01 and 0x9657/0x96B1 share a column: the second of
// each pair is folded onto the first before the look-up.
constexpr CodeRow kCodes[] = {
    {1, 0x1621, 0xD812115}, {1, 0x1801, 0xD172115}, {1, 0x2B01, 0xD112115}, {1, 0x2C01, 0xD1B2115},
    {1, 0x2E00, 0xD1F2115}, {1, 0x3610, 0xD862115}, {1, 0x5621, 0xD762115}, {1, 0x9657, 0xD962115},
    {2, 0x1621, 0xD818115}, {2, 0x1801, 0xD178115}, {2, 0x2B01, 0xD118115}, {2, 0x3610, 0xD868115},
    {2, 0x5621, 0xD768115}, {2, 0x9657, 0xD968115},
    {3, 0x1621, 0xC155115}, {3, 0x1801, 0xC171115}, {3, 0x2B01, 0xC151115}, {3, 0x3610, 0xC158115},
    {3, 0x5621, 0xC157115}, {3, 0x9657, 0xC159115},
    {4, 0x1621, 0xE818115}, {4, 0x1801, 0xE178115}, {4, 0x2B01, 0xE118115}, {4, 0x3610, 0xE888115},
    {4, 0x5621, 0xE878115}, {4, 0x9657, 0xE898115},
    {5, 0x1621, 0xD814115}, {5, 0x1801, 0xD174115}, {5, 0x2B01, 0xD114115}, {5, 0x3610, 0xD864115},
    {5, 0x5621, 0xD764115}, {5, 0x9657, 0xD964115},
    {8, 0x1621, 0xE812115}, {8, 0x1801, 0xE172115}, {8, 0x2B01, 0xE112115}, {8, 0x3610, 0xE882115},
    {8, 0x5621, 0xE872115}, {8, 0x9657, 0xE892115},
    {11, 0x1621, 0xD812333}, {11, 0x1801, 0xD172333}, {11, 0x2B01, 0xD112333}, {11, 0x2C01, 0xD1B2333},
    {11, 0x2E00, 0xD1F2333}, {11, 0x3610, 0xD862333}, {11, 0x5621, 0xD762333}, {11, 0x9657, 0xD962333},
    {12, 0x1621, 0xE864000},
    {16, 0x1621, 0xD804115}, {16, 0x3610, 0xD894115}, {16, 0x5621, 0xD794115}, {16, 0x9657, 0xD994115},
    {17, 0x1621, 0xD681115}, {17, 0x1801, 0xD671115},
    {20, 0x1621, 0xD881115},
    {21, 0x0050, 0xD132115}, {21, 0x0265, 0xD7B2115}, {21, 0x1621, 0xD832115}, {21, 0x1801, 0xD732115},
    {21, 0x2C01, 0xDB32115}, {21, 0x5640, 0xD332115},
    {26, 0x1621, 0xC984115}, {26, 0x1801, 0xC974115},
    {30, kAny, 0xD578115},
    {32, 0x5640, 0xD694000},
    {34, 0x5640, 0xD654000},
    {36, 0x1621, 0xE858115},
    {47, kAny, 0xD642550},
    {48, kAny, 0xD612007},
    {49, kAny, 0xE168100},
    {50, kAny, 0xE176005}, {59, kAny, 0xE176005},
    {52, kAny, 0xE152080},
    {53, 0x0265, 0xD681110}, {53, 0x5640, 0xD671110},
    {54, 0x5640, 0x1D671110},
    {57, 0x5640, 0xD694100},
    {58, 0x5640, 0xD694200},
    {60, kAny, 0xE116009},
    {63, kAny, 0xE11600A},
    {64, kAny, 0xE176001},
    {65, kAny, 0xE176002},
    {67, 0x5640, 0xD964000},
    {68, 0x5640, 0xD954000},
    {76, kAny, 0xE176003},
    {77, kAny, 0xE176004},
    {84, 0x0265, 0xD651110},
};

struct ModeRow {
  std::initializer_list<uint32_t> codes;
  std::array<int32_t, 6> modes;
};

const ModeRow kModes[] = {
    {{0xC155115, 0xC158115, 0xD681115, 0xD868115, 0xD862115, 0xD862333, 0xD864115, 0xD894115, 0xD881115, 0xD832115,
      0xD818115, 0xD812115, 0xD812333, 0xD814115, 0xD804115, 0xE858115, 0xE888115, 0xE882115, 0xE818115, 0xE812115,
      0x1D681115},
     {1, 3}},
    {{0xC159115, 0xD968115, 0xD962115, 0xD962333, 0xD964115, 0xD994115, 0xE898115, 0xE892115}, {2, 6}},
    {{0xC157115, 0xD768115, 0xD762115, 0xD762333, 0xD764115, 0xD794115, 0xE878115, 0xE872115}, {7}},
    {{0xC171115, 0xD671115, 0xD732115, 0xD7B2115, 0xD178115, 0xD172115, 0xD172333, 0xD174115, 0xE178115, 0xE172115},
     {7, 19}},
    {{0xD694000, 0xD694100, 0xD694200, 0xD654000, 0xD671110, 0xD964000, 0xD954000, 0xD578115, 0xD332115, 0x1D671110},
     {7, 29}},
    {{0xC151115, 0xD118115, 0xD112115, 0xD112333, 0xD114115, 0xE118115, 0xE112115}, {9, 10}},
    {{0xE864000}, {13}},
    {{0xD1F2115, 0xD1F2333}, {22}},
    {{0xD1B2115, 0xD1B2333, 0xDB32115}, {25, 24}},
    {{0xD132115}, {40, 39, 38}},
    {{0xD681110}, {50, 49}},
    {{0xD651110}, {54, 53}},
};

struct PrefixRow {
  uint32_t cameraId;
  uint32_t prefix;
};

constexpr PrefixRow kPrefixes[] = {{0, 0x0},      {0x0050, 0xB}, {0x0265, 0xE}, {0x1457, 0x3}, {0x1621, 0x2},
                                   {0x1801, 0x7}, {0x2401, 0xD}, {0x2B01, 0x8}, {0x2C01, 0xA}, {0x4B06, 0xC},
                                   {0x5621, 0x5}, {0x5640, 0x9}, {0x8431, 0x6}, {0x9657, 0x4}, {0x96B1, 0x1}};

struct PidRow {
  int32_t type;
  std::initializer_list<uint16_t> pids;
};

const PidRow kPidTypes[] = {
    {1, {0xE01A, 0xE01C, 0xE028, 0xE21A, 0xE21C, 0xE21D, 0xE228, 0xE235, 0xE236, 0xE239, 0xE23A, 0xE31A, 0xE31C,
         0xE31D, 0xE328, 0xE335, 0xE336, 0xE339, 0xE33A}},
    {2, {0xE01B, 0xE029, 0xE03B, 0xE21B, 0xE229, 0xE23B, 0xE31B, 0xE329, 0xE33B}},
    {17, {0xE003, 0xE234, 0xE334}},
    {18, {0xE001, 0xE02A, 0xE201, 0xE22A, 0xE2BB, 0xE301, 0xE32A, 0xE3BB}},
    {19, {0xE009, 0xE017, 0xE209, 0xE217, 0xE309, 0xE317}},
    {20, {0xE00C, 0xE232, 0xE332}},
    {21, {0xE00A}},
    {22, {0xE007, 0xE233, 0xE333}},
    {23, {0xE019, 0xE219, 0xE319}},
    {24, {0xE020, 0xE220, 0xE320}},
    {25, {0xE005, 0xE205, 0xE305}},
    {26, {0xE026, 0xE027, 0xE226, 0xE227, 0xE2B3, 0xE326, 0xE327, 0xE3B3}},
    {27, {0xE237, 0xE2B7, 0xE337, 0xE3B7}},
    {28, {0xE223, 0xE241, 0xE2B9, 0xE323, 0xE341, 0xE3B9}},
    {29, {0xE018, 0xE218, 0xE318}},
    {30, {0xE221, 0xE321}},
    {31, {0xE230, 0xE330}},
    {33, {0xE23C, 0xE33C}},
    {34, {0xE23D, 0xE2AA, 0xE33D, 0xE3AA}},
    {35, {0xE23E, 0xE2A4, 0xE33E, 0xE3A4}},
    {36, {0xE23F, 0xE245, 0xE2A3, 0xE2B0, 0xE33F, 0xE345, 0xE3A3, 0xE3B0}},
    {39, {0xE242, 0xE342}},
    {43, {0xE246, 0xE346}},
    {44, {0xE2A1, 0xE3A1}},
    {45, {0xE247, 0xE347}},
    {48, {0xE2A6, 0xE3A6}},
    {49, {0xE2A7, 0xE3A7}},
    {50, {0xE2A8, 0xE3A8}},
    {51, {0xE2A9, 0xE3A9}},
    {52, {0xE249, 0xE349}},
    {53, {0xE24A, 0xE34A}},
    {54, {0xE2A0, 0xE3A0}},
    {55, {0xE2B2, 0xE3B2}},
    {56, {0xE2B4, 0xE3B4}},
    {57, {0xE2B5, 0xE3B5}},
    {58, {0xE2B8, 0xE3B8}},
    {59, {0xE2BC, 0xE3BC}},
    {60, {0xE2BD, 0xE3BD}},
    {61, {0xE2B1, 0xE3B1}},
    {62, {0xE2BE, 0xE3BE}},
};

// Device-type byte -> simple device type for the supported PIDs.
struct ByteTypeRow {
  uint8_t typeByte;
  int32_t type;
};
constexpr ByteTypeRow kByteTypes[] = {{0, 3},   {1, 4},   {2, 5},   {3, 6},   {4, 7},   {5, 8},   {8, 9},   {12, 10},
                                      {17, 11}, {20, 12}, {21, 13}, {30, 14}, {32, 15}, {34, 16}, {36, 32}, {43, 34},
                                      {53, 37}, {54, 38}, {56, 40}, {57, 41}, {58, 42}, {67, 46}, {68, 47}, {84, 63}};

bool IsGroupA(int32_t t) { return In(t, {4, 5, 7, 11, 12, 13, 32, 37, 38, 40, 63}); }

}  // namespace

bool IsSupportedReaderPid(uint16_t pid) {
  return In<uint16_t>(pid, {0x00F1, 0xC002, 0xC006, 0xE014, 0xE015, 0xE214, 0xE215, 0xE216, 0xE222,
                            0xE22D, 0xE231, 0xE238, 0xE2A2, 0xE2A5, 0xE2BA, 0xE314, 0xE315, 0xE316,
                            0xE322, 0xE32D, 0xE331, 0xE338, 0xE3A2, 0xE3A5, 0xE3BA});
}

bool IsNewerFamilyPid(uint16_t pid) { return pid >= 0xE200 && pid <= 0xE3FF; }

uint32_t GetDeviceTypeCode(uint32_t deviceTypeByte, uint32_t cameraId) {
  if (cameraId == 0x2E01) cameraId = 0x2E00;
  if (cameraId == 0x96B1) cameraId = 0x9657;
  for (const CodeRow& row : kCodes)
    if (row.typeByte == deviceTypeByte && (row.cameraId == kAny || row.cameraId == cameraId)) return row.code;
  return 0;
}

uint32_t MakeDeviceSerialNumber(const uint8_t guid[16], const DeviceDate& date, uint32_t cameraId) {
  const PrefixRow* found = nullptr;
  for (const PrefixRow& row : kPrefixes)
    if (row.cameraId == cameraId) found = &row;
  if (!found) return 0;
  const uint32_t month = date.month > 9 ? date.month + 6u : date.month;
  return uint32_t{guid[8]} | (uint32_t{guid[9]} << 8) | (((found->prefix << 4) | (guid[10] & 0x0Fu)) << 16) |
         ((month & 0xFFu) << 24);
}

uint32_t GetDeviceFlags(const DeviceFlagInputs& in) {
  uint32_t flags = 0;
  const uint32_t code = in.deviceTypeCode;
  const uint32_t a = in.abilities;
  if (code == 0xD578115 && in.lightVersion >= 0x2D0B && in.lightVersion <= 0x2DFF) flags |= 1u << 24;
  if (in.specialCalibrationVersion < 0 && in.specialCalibrationVersion != -1) flags |= 1u << 17;
  const std::pair<int, int> abilityBits[] = {{24, 3}, {25, 14}, {20, 4}, {21, 5}, {23, 1},
                                             {22, 7}, {27, 22}, {26, 18}, {31, 23}};
  for (const auto& [from, to] : abilityBits)
    if (a & (1u << from)) flags |= 1u << to;
  if (code == 0xD881115) flags |= 1u << 6;
  if (In<uint32_t>(in.deviceTypeByte, {1, 2, 4, 8, 12, 17, 20, 21, 30, 36, 53, 84})) flags |= 1u << 18;
  if (in.deviceTypeByte == 5) flags &= ~(1u << 18);
  if (code == 0xD578115) flags |= 0x700;
  if (code == 0xE858115) flags |= 0x18000;
  if (In<uint32_t>(code, {0xD812115, 0xD818115, 0xD804115, 0xD814115, 0xD172115, 0xD174115, 0xD681115, 0x1D681115,
                          0xD671115, 0xD832115, 0xD732115, 0xD332115, 0xD132115, 0xD1B2115, 0xDB32115, 0xD694000,
                          0xD694100, 0xD654000, 0xD671110, 0x1D671110, 0xD964000, 0xD954000, 0xD681110, 0xD651110,
                          0xD7B2115}))
    flags |= 1u << 2;
  if (In<uint32_t>(code, {0xE898115, 0xE888115, 0xE878115, 0xE818115, 0xE892115, 0xE882115, 0xE872115, 0xE812115,
                          0xE858115, 0xE178115, 0xE172115, 0xD881115}))
    flags |= 1u;
  if (in.jpegCapability == 1 &&
      In<uint32_t>(code, {0xD578115, 0xD694000, 0xD694100, 0xD694200, 0xD654000, 0xD671110, 0x1D671110, 0xD332115,
                          0xD964000, 0xD954000, 0xD681110}))
    flags |= 1u << 13;
  return flags;
}

bool GetDefaultModes(uint32_t deviceTypeCode, std::array<int32_t, 6>& modes) {
  modes.fill(0);
  for (const ModeRow& row : kModes) {
    if (In<uint32_t>(deviceTypeCode, row.codes)) {
      modes = row.modes;
      return true;
    }
  }
  // The codes of the table's last row have no default modes: they are known.
  return In<uint32_t>(deviceTypeCode, {0xC984115, 0xC974115, 0xD642550, 0xD612007, 0xE168100, 0xE152080, 0xE176001,
                                       0xE176002, 0xE176003, 0xE176004, 0xE176005, 0xE116009, 0xE11600A});
}

bool StripModes(std::array<int32_t, 6>& modes, uint8_t connectionCode) {
  bool removed = false;
  if (connectionCode == 4) return false;
  for (int32_t& mode : modes) {
    if (mode == 0) break;
    if (In(mode, {24, 38, 49, 53})) {
      mode = 0;
      removed = true;
    }
  }
  return removed;
}

uint32_t GetListLightMask(uint32_t L, uint32_t code, uint32_t cameraId) {
  uint32_t mask = 0;
  if (In<uint32_t>(code, {0xE898115, 0xE888115, 0xE878115, 0xE818115, 0xE178115, 0xC171115, 0xD964115, 0xD864115,
                          0xD764115, 0xD114115, 0xE864000, 0xD814115, 0xD804115, 0xD174115})) {
    mask = ((L & 1) ? 0x800000u : 0) | ((L & 0x22) ? 0x1000000u : 0);
  } else if (In<uint32_t>(code, {0xE892115, 0xE882115, 0xE872115, 0xE812115, 0xE172115})) {
    mask = ((L & 1) ? 0x800000u : 0) | ((L & 0x22) ? 0x1000000u : 0) | 0x60u;
  } else if (code == 0xD578115) {
    mask = ((L & 1) ? 0x66u : 0x60u) | ((L & 0x22) ? 0x18u : 0);
  } else {
    mask = ((L & 1) ? 6u : 0) | ((L & 0x22) ? 0x18u : 0);
  }
  if (L & 0x04) mask |= 0x80;
  if (L & 0x08) {
    mask |= 0xC00;
    if (In<uint32_t>(cameraId, {0x1621, 0x1801, 0x2E00, 0x2E01, 0x2C01, 0x5640, 0x0050, 0x0265})) mask |= 0x001;
  }
  if (L & 0x10) mask |= 0x100;
  if (L & 0x40) mask |= 0x20;
  if (L & 0x80) mask |= 0x40;
  if (L & 0x100) mask |= 0x200000;
  if (L & 0x200) mask |= 0x10000000;
  if (L & 1) {
    if (code == 0xD332115) mask |= 0x60000 | 0x400000;
    if (In<uint32_t>(code, {0xD578115, 0xD694000, 0xD654000, 0xD964000, 0xD954000, 0xD671110, 0x1D671110, 0xD694100,
                            0xD694200, 0xD732115, 0xD7B2115, 0xD681110, 0xD651110}))
      mask |= 0x400000;
  }
  return mask;
}

int32_t GetSimpleDeviceType(uint32_t deviceTypeByte, uint16_t pid) {
  if (In<uint16_t>(pid, {0x8613, 0xE000, 0xE200, 0xE300})) return 0;
  if (IsSupportedReaderPid(pid)) {
    for (const ByteTypeRow& row : kByteTypes)
      if (row.typeByte == deviceTypeByte) return row.type;
    return 0;
  }
  for (const PidRow& row : kPidTypes)
    if (In(pid, row.pids)) return row.type;
  return 0;
}

int32_t GetLightSetCode(int32_t t, uint32_t m) {
  if (IsGroupA(t)) {
    if (m == 3) return 1;
    if (m == 7) return 2;
    if (m == 15) return 4;
    if (m == 31) return t == 4 ? 8 : 0;
    if (m == 0x180F) return 256;
    return 0;
  }
  if (t == 8 || t == 10) return m == 3 ? 128 : 0;
  if (t == 9) return m == 15 ? 128 : 0;
  if (t == 14) return m == 7 ? 2 : m == 3 ? 1 : 0;
  if (In(t, {15, 16, 46, 47})) return m == 3 ? 1 : m == 7 ? 2 : m == 15 ? 4 : m == 1 ? 128 : 0;
  if (t == 27) return m == 0x18EF ? 16 : m == 0x18FF ? 32 : m == 0x198FF ? 64 : 0;
  if (t == 41 || t == 42) return m == 7 ? 2 : m == 3 ? 1 : m == 1 ? 128 : 0;
  return 0;
}

void GetLightMaskBySetCode(int32_t t, int32_t c, uint32_t& mask) {
  auto pick = [&](std::initializer_list<std::pair<int32_t, uint32_t>> rows, bool keepOtherwise) {
    for (const auto& [code, value] : rows)
      if (code == c) {
        mask = value;
        return;
      }
    if (!keepOtherwise) mask = 0;
  };
  if (IsGroupA(t)) return pick({{1, 3}, {2, 7}, {4, 15}, {256, 0x180F}}, false);
  if (t == 8 || t == 10) return pick({{128, 3}}, true);
  if (t == 9) return pick({{128, 15}}, true);
  if (t == 14) return pick({{2, 7}, {1, 3}}, false);
  if (In(t, {15, 16, 46, 47})) return pick({{4, 15}, {2, 7}, {1, 3}, {128, 1}}, true);
  if (t == 41 || t == 42) return pick({{2, 7}, {1, 3}, {128, 1}}, true);
  if (t == 27) return pick({{16, 0x18EF}, {32, 0x18FF}, {64, 0x198FF}}, true);
  mask = 0;
}

int32_t GetDeviceTypeAndPid(int32_t t, uint32_t id1, uint32_t id2, bool newer, uint8_t& typeByte, uint16_t& pid) {
  if (t <= 0 || t > 63) return -1;
  auto answer = [&](uint8_t b, uint16_t p) {
    typeByte = b;
    pid = p;
    return 0;
  };
  // Types a supported PID carries: the device-type byte that maps to them.
  auto byteOf = [](int32_t type) -> int32_t {
    for (const ByteTypeRow& row : kByteTypes)
      if (row.type == type) return row.typeByte;
    return -1;
  };
  if (t == 7) {
    if (id1 == 0x1621) return answer(4, newer ? 0xE315 : 0xC006);
    return -1;
  }
  if (t == 3 || t == 4 || t == 13) {
    const auto b = static_cast<uint8_t>(byteOf(t));
    if (id1 == 0x1621) return answer(b, newer ? 0xE315 : 0xC006);
    if (id1 == 0x1801) return answer(b, newer ? 0xE314 : 0xE014);
    if (newer && (t == 4 || t == 13)) {
      if (id1 == 0x0050) return answer(b, 0xE3A2);
      if (id1 == 0x0265 && id2 == 0x1457) return answer(b, 0xE3BA);
      if (id1 == 0x2C01) return answer(b, 0xE32D);
      if (id1 == 0x2E01) return answer(b, 0xE316);
      if (id1 == 0x5640) return answer(b, 0xE338);
    }
    return -1;
  }
  if (t == 17) return id1 == 0x8431 ? answer(42, newer ? 0xE334 : 0xE003) : -1;
  if (t == 20) return answer(41, newer ? 0xE332 : 0xE00C);
  if (t == 22) return answer(37, newer ? 0xE333 : 0xE007);
  if (t == 27) return newer && id1 == 0x1801 ? answer(33, 0xE337) : -1;
  if (t == 14) return newer && id1 == 0x5640 ? answer(30, 0xE331) : -1;
  if (t == 30) return newer ? answer(22, 0xE321) : -1;
  return -1;
}

}  // namespace korvane
