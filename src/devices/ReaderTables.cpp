// Model tables of the readers: light lists, resolution modes, model names,
// image resolutions and the device predicates.
#include <algorithm>
#include <initializer_list>

#include "devices/ReaderDevice.h"

namespace {

bool In(uint32_t value, std::initializer_list<uint32_t> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

struct ModeRow {
  uint32_t bits;
  int32_t width;
  int32_t height;
};

// Sizes in the order the modes are looked up; bit 0x1, 0x8000 and 0x10000
// depend on the maximum mode or the device type and are handled apart.
constexpr ModeRow kModes[] = {
    {0x40, 3488, 2616},       {0x20, 1744, 1308},       {0x4, 2592, 1944},  {0x2, 2048, 1536},
    {0x1, 0, 0},              {0x10, 1536, 500},        {0x10000000, 2300, 1350},
    {0x40000000, 2592, 1728}, {0x80, 1296, 972},        {0x20000000, 1150, 675},
    {0x100, 4384, 3288},      {0x200, 1920, 1080},      {0x400, 3664, 2744},  {0x800, 1832, 1372},
    {0x3000000, 2172, 1448},  {0xC000000, 1500, 1000},  {0x200000, 1280, 960}, {0x100000, 1296, 972},
    {0x1000, 4896, 3680},     {0x2000, 2448, 1840},     {0x4000, 1224, 920},  {0x8000, 0, 0},
    {0x20000, 3360, 2496},    {0x10000, 0, 0},
};

ModeRow Size(uint32_t mode, uint32_t maxMode, uint32_t type) {
  for (const ModeRow& row : kModes) {
    if ((mode & row.bits) == 0) continue;
    if (row.bits == 0x1) {
      if (maxMode & 0x4) return {0x1, 1280, 960};
      if (maxMode & 0x2) return {0x1, 1024, 768};
      return {0x1, 1280, 1024};
    }
    if (row.bits == 0x8000) return type == 0xD681110 ? ModeRow{0x8000, 4200, 3120} : ModeRow{0x8000, 4176, 3120};
    if (row.bits == 0x10000) return type == 0xD681110 ? ModeRow{0x10000, 2100, 1560} : ModeRow{0x10000, 2088, 1560};
    return row;
  }
  return {0, 0, 0};
}

}  // namespace

int32_t ResolutionModeWidth(uint32_t mode, uint32_t maxMode, uint32_t type) { return Size(mode, maxMode, type).width; }
int32_t ResolutionModeHeight(uint32_t mode, uint32_t maxMode, uint32_t type) {
  return Size(mode, maxMode, type).height;
}

int32_t ResolutionModeFrameCode(uint32_t mode, uint32_t maxMode, uint32_t type) {
  static constexpr uint32_t kOrder[] = {0x40,      0x20,      0x400,     0x800,     0x4,    0x2,    0x1,
                                        0x10,      0x80,      0x10000000, 0x20000000, 0x100, 0x200, 0x2000000,
                                        0x8000000, 0x1000,    0x2000,    0x4000,    0x8000, 0x20000, 0x10000};
  for (uint32_t bit : kOrder) {
    if ((mode & bit) == 0) continue;
    switch (bit) {
      case 0x40: return 9;
      case 0x20: return 10;
      case 0x400: return 24;
      case 0x800: return 25;
      case 0x4: return 7;
      case 0x2: return 1;
      case 0x1: return (maxMode & 0x4) ? 12 : (maxMode & 0x2) ? 3 : 2;
      case 0x10: return 13;
      case 0x80: return 19;
      case 0x10000000: return 17;
      case 0x20000000: return 20;
      case 0x100: return 22;
      case 0x200: return 23;
      case 0x2000000: return 32;
      case 0x8000000: return 33;
      case 0x1000: return 38;
      case 0x2000: return 39;
      case 0x4000: return 40;
      case 0x8000: return type == 0xD681110 ? 49 : 53;
      case 0x20000: return 51;
      case 0x10000: return type == 0xD681110 ? 50 : 54;
      default: break;
    }
  }
  return 0;
}

void BuildLightList(uint32_t mask, std::vector<int32_t>& out) {
  out.clear();
  auto add = [&out](uint32_t light) { out.push_back(static_cast<int32_t>(light)); };
  auto has = [&out](uint32_t light) { return std::find(out.begin(), out.end(), static_cast<int32_t>(light)) != out.end(); };
  if (mask & 0x800000) {
    add(0x800000);
  } else if (mask & 6) {
    add(6), add(2), add(4);
  }
  if (mask & 0x400000) add(0x400000);
  if (mask & 0x1000000) {
    add(0x1000000);
  } else if (mask & 0x18) {
    add(24), add(8), add(16);
  }
  for (uint32_t light : {0x8000u, 0x2000u, 0x100u, 0x80u})
    if (mask & light) add(light);
  if (mask & 0xC00) {
    add(3072), add(1024), add(2048);
  } else if (mask & 512) {
    add(512);
  }
  for (uint32_t light : {1u, 0x4000000u})
    if (mask & light) add(light);
  if ((mask & 0x20000) && (mask & 0x40000)) add(0x4000000), add(0x20000), add(0x40000);
  for (uint32_t light : {0x10000u, 32u, 64u})
    if (mask & light) add(light);
  if ((mask & 16) && !has(16)) add(16);
  if ((mask & 4) && !has(4)) add(4);
  for (uint32_t light : {0x200000u, 0x10000000u})
    if (mask & light) add(light);
}

uint32_t DeviceTypeToLightFlag(uint32_t code) {
  switch (code) {
    case 1: return 0x2;
    case 2: case 3: case 12: return 0x1;
    case 7: case 16: case 34: return 0x4;
    case 9: return 0x40;
    case 10: return 0x20;
    case 13: return 0x10;
    case 17: return 0x10000000;
    case 19: case 29: case 35: return 0x80;
    case 20: return 0x20000000;
    case 22: return 0x100;
    case 23: return 0x200;
    case 24: return 0x400;
    case 25: return 0x800;
    case 31: case 32: return 0x2000000;
    case 33: return 0x4000000;
    case 38: return 0x1000;
    case 39: return 0x2000;
    case 40: return 0x4000;
    case 49: case 53: return 0x8000;
    case 50: case 54: return 0x10000;
    case 51: return 0x20000;
    default: return 0;
  }
}

std::u16string DeviceModelName(uint32_t t) {
  struct Name {
    uint32_t type;
    const char16_t* name;
  };
  static constexpr Name kNames[] = {
      {0x200002, u"QK62S"}, {0x200003, u"QK68.01"},
      {0xC159115, u"GY56 (OV 1.3 Mp)"}, {0xC155115, u"GY56 (Micron 3.1 Mp)"}, {0xC158115, u"GY56 (OV 3.1 Mp)"},
      {0xC157115, u"GY56 (OV 5.1 Mp)"}, {0xC151115, u"GY56 (Micron 9.0 Mp)"}, {0xC171115, u"GY71"},
      {0xD668110, u"QK68.110"}, {0xD668111, u"QK68.111"}, {0xD662100, u"QK62.100"}, {0xD662110, u"QK62.110"},
      {0xD662111, u"QKx2.111"}, {0xD662114, u"QKx2.114"}, {0xD662115, u"QKx2.115"},
      {0xD694000, u"QK94 (OV 5Mp)"}, {0xD694100, u"QK94D Master"}, {0xD694200, u"QK94D Slave"},
      {0xD654000, u"QK54 (OV 5Mp)"}, {0xD794000, u"QK94 (Micron 5Mp)"},
      {0xD651110, u"QKx1M (AR 13 Mp)"}, {0xD681110, u"QKx1M (AR 13 Mp)"}, {0xD671110, u"QKx1M (OV 5 Mp)"},
      {0x1D671110, u"QKx1M (OV 5 Mp, VB)"}, {0xD681115, u"QK81.115 (Micron 3.1)"},
      {0x1D681115, u"QK81.115 (Micron 3.1, VB)"}, {0xD671115, u"QK71.115 (Micron 5.0)"},
      {0xD968115, u"QN68.115"}, {0xD962115, u"QN62.115"}, {0xD962333, u"QN62.115"}, {0xD964115, u"QN64.115"},
      {0xD994115, u"QN94.115"}, {0xD578115, u"QPx8 (OV 5.1 Mp)"},
      {0xD868115, u"QR68.115"}, {0xD862115, u"QR62.115"}, {0xD862333, u"QR62.115"}, {0xD864115, u"QR64.115"},
      {0xD896000, u"QR96 Mobile complex"}, {0xD894115, u"QR94.115"}, {0xD881115, u"QR61.115 (Micron 3.1)"},
      {0xD818115, u"QR18.115"}, {0xD812115, u"QR12.115"}, {0xD812333, u"QR12.115"}, {0xD814115, u"QR14.115"},
      {0xD804115, u"QR04.115"},
      {0xD832115, u"QKx2.115M (Micron 3.1)"}, {0xD732115, u"QKx2.115M (Micron 5.0)"},
      {0xD332115, u"QKx2.115M (OV 5.0)"}, {0xD132115, u"QKx2.115M (Micron 18.0)"},
      {0xDB32115, u"QKx2.115M (Micron 10.0)"}, {0xD7B2115, u"QKx2M (AR 5 Mp)"},
      {0xD768115, u"QV68.115"}, {0xD762115, u"QV62.115"}, {0xD762333, u"QV62.115"}, {0xD764115, u"QV64.115"},
      {0xD794115, u"QV94.115"},
      {0xD178115, u"QY78.115"}, {0xD172115, u"QY72.115"}, {0xD172333, u"QY72.115"}, {0xD174115, u"QY74.115"},
      {0xD118115, u"QK68 (Micron 9.0 Mp)"}, {0xD112115, u"QK52 (Micron 9.0 Mp)"},
      {0xD112333, u"QK52 (Micron 9.0 Mp)"}, {0xD114115, u"QK64 (Micron 9.0 Mp)"},
      {0xD1B2115, u"QYJ2 (Micron 10.0)"}, {0xD1B2333, u"QYJ2 (Micron 10.0)"},
      {0xD1F2115, u"QYT2 (Micron 14.0)"}, {0xD1F2333, u"QYT2 (Micron 14.0)"},
      {0xE868100, u"VD68.100"}, {0xE868110, u"VD68.110"}, {0xE868111, u"VD68.111"}, {0xE868114, u"VD68.114"},
      {0xE868115, u"VD68.115"}, {0xE867000, u"VD67"}, {0xE864000, u"VD64"}, {0xE898115, u"VD98.115"},
      {0xE892115, u"VD92.115"}, {0xE858115, u"VD68M.115"}, {0xE888115, u"VD88.115"}, {0xE882115, u"VD82.115"},
      {0xE878115, u"VD78.115"}, {0xE872115, u"VD72.115"}, {0xE818115, u"VD18.115"}, {0xE812115, u"VD12.115"},
      {0xE118115, u"VD68 (Micron 9.0 Mp)"}, {0xE112115, u"VD62 (Micron 9.0 Mp)"},
      {0xE178115, u"VF78.115"}, {0xE172115, u"VF72.115"},
      {0x10000002, u"MMM"}, {0x10000004, u"TWAIN scanner"}, {0x10000005, u"QR68 (Cypress)"},
      {0x10000006, u"QR68 (Blackfin)"}, {0x10000007, u"E_SEEK M-500"}, {0x10000008, u"DESKO Penta Scanner"},
      {0x10000009, u"E_SEEK M-600"},
  };
  for (const Name& n : kNames)
    if (n.type == t) return n.name;
  return u"Unknown";
}

int32_t DeviceDpi(uint32_t t, int32_t w) {
  auto scaled = [w](float k, float f) {
    const float divisor = w == 0 ? 1.0f : f / static_cast<float>(w);
    return static_cast<int32_t>(k / divisor);
  };
  if (In(t, {0x10000001, 0x10000002, 0x10000008, 0x1D681115, 0xD681115, 0xE818115, 0xE812115, 0xE864000, 0xE858115,
             0xE888115, 0xE882115, 0xC155115, 0xC158115, 0xD862115, 0xD862333, 0xD864115, 0xD894115, 0xD812115,
             0xD812333, 0xD814115, 0xD804115}))
    return scaled(15840.0f, 2048.0f);
  if (In(t, {0x10000004, 0x10000005, 0x10000006, 0x10000007})) return scaled(23624.0f, 2300.0f);
  if (t == 0x10000009) return 23110;
  if (In(t, {0x1D671110, 0xD694000, 0xD694100, 0xD694200, 0xD654000, 0xD671110})) return w == 1296 ? 9375 : 18750;
  if (In(t, {0xE878115, 0xE872115, 0xE178115, 0xE172115, 0xD178115, 0xD172115, 0xD172333, 0xD174115, 0xD762115,
             0xD762333, 0xD764115, 0xD794000, 0xD794115, 0xD671115, 0xC171115, 0xC157115}))
    return scaled(20047.5f, 2592.0f);
  if (In(t, {0xE118115, 0xE112115, 0xD112115, 0xD112333, 0xD114115, 0xC151115})) return scaled(26977.5f, 3488.0f);
  if (t == 0xD118115) return scaled(39785.0f, 3488.0f);
  if (In(t, {0xD1B2115, 0xD1B2333})) return scaled(20047.5f, 3664.0f);
  if (In(t, {0xD1F2115, 0xD1F2333})) return scaled(33465.0f, 4384.0f);
  if (t == 0xDB32115) return scaled(25866.0f, 3664.0f);
  if (t == 0xE867000) return scaled(12375.0f, 1600.0f);
  if (t == 0xD332115) return w == 1296 ? 9390 : 18780;
  if (t == 0xD132115) return w == 2448 ? 17126 : w == 1224 ? 8563 : 34252;
  if (In(t, {0xD7B2115, 0xD732115})) return scaled(19370.0f, 2592.0f);
  if (t == 0xD881115) return scaled(14732.8f, 2048.0f);
  if (t == 0xD832115) return scaled(15000.0f, 2048.0f);
  if (In(t, {0xD818115, 0xD868115})) return scaled(22922.0f, 2048.0f);
  if (t == 0xD768115) return scaled(29565.002f, 2592.0f);
  if (t == 0xD651110) return w == 2088 ? 7116 : w == 3360 ? 14232 : 28465;
  if (t == 0xD681110) return w == 2100 ? 7116 : w == 3360 ? 14232 : 28465;
  if (In(t, {0xD968115, 0xD668110, 0xD668111, 0x200003})) return 14600;
  if (t == 0xD578115) return w == 1296 ? 13625 : 27250;
  return 9900;
}

// ---- device predicates -----------------------------------------------------

bool TReaderDevice::HasLongShotTimeout() const { return In(deviceType, {0x10000004, 0x10000005, 0x10000006, 0x10000007}); }
bool TReaderDevice::SupportsOffFrames() const { return !(deviceType == 0x10000001 || (deviceType >= 0x10000004 && deviceType <= 0x1000000A)); }
bool TReaderDevice::IsModelGroupA() const {
  return In(deviceType, {0xD964115, 0xD994115, 0xD864115, 0xD894115, 0xD814115, 0xD804115, 0xD764115, 0xD794115,
                         0xD174115, 0xD114115});
}
bool TReaderDevice::IsModelGroupB() const { return In(deviceType, {0xD794000, 0xD694000}); }
bool TReaderDevice::IsModelGroupC() const {
  return In(deviceType, {0xD694000, 0xD694100, 0xD694200, 0xD654000, 0xD651110, 0xD681110, 0xD671110, 0xD794000,
                         0x1D671110});
}
bool TReaderDevice::IsModelGroupD() const { return deviceType == 0xD694100; }
bool TReaderDevice::IsModelGroupE() const { return deviceType == 0xD694200; }
bool TReaderDevice::IsModelGroupAOrC() const { return IsModelGroupC() || IsModelGroupA(); }
bool TReaderDevice::IsModelGroupAOrCPlain() const { return IsModelGroupAOrC() && (deviceFlags & 0x40000) == 0; }
bool TReaderDevice::IsModelGroupF() const {
  return In(deviceType, {0xD962333, 0xD862333, 0xD812333, 0xD762333, 0xD172333, 0xD112333, 0xD1B2333, 0xD1F2333});
}
bool TReaderDevice::HasDoubleFrameLights() const { return (deviceFlags & 0x700) != 0; }
bool TReaderDevice::HasDoubleFrameOrHighResolution() const {
  return HasDoubleFrameLights() || (videoModeMask & (0x20 | 0x40 | 0x100 | 0x400)) != 0;
}
bool TReaderDevice::IsModelGroupG() const {
  return In(deviceType, {0xD832115, 0xD732115, 0xD7B2115, 0xD332115, 0xD132115, 0xDB32115});
}
bool TReaderDevice::IsModelGroupH() const { return In(deviceType, {0xD681115, 0xD671115, 0x1D681115}); }
bool TReaderDevice::IsModelGroupI() const {
  return IsModelGroupG() || IsModelGroupC() || In(deviceType, {0xD681115, 0x1D681115, 0xD671115, 0xD881115});
}
bool TReaderDevice::IsModelGroupJ() const { return deviceType == 0xD578115; }
bool TReaderDevice::IsModelGroupK() const {
  return IsModelGroupG() || IsModelGroupC() || IsModelGroupJ() ||
         In(deviceType, {0xD681115, 0x1D681115, 0xD671115, 0xD881115}) ||
         (deviceType >= 0x10000001 && deviceType <= 0x1000000C && deviceType != 0x10000003);
}
bool TReaderDevice::HasBatteryByModel() const {
  return In(deviceType, {0xE898115, 0xE892115, 0xE858115, 0xE888115, 0xE882115, 0xE878115, 0xE872115, 0xE818115,
                         0xE812115, 0xE178115, 0xE118115});
}
bool TReaderDevice::IsModelGroupM() const { return deviceType == 0xE864000; }
bool TReaderDevice::UsesZoomCorrection() const { return IsModelGroupC() || In(deviceType, {0xD332115, 0xD578115}); }
bool TReaderDevice::IsModelGroupN() const { return deviceType == 0xD881115; }
bool TReaderDevice::HasDeviceFlagBit3() const { return (deviceFlags & 0x8) != 0; }
bool TReaderDevice::UsesAlternateUvMode() const { return IsModelGroupJ() || IsModelGroupC() || deviceType == 0xD332115; }
bool TReaderDevice::IsModelGroupCOrJ() const { return IsModelGroupJ() || IsModelGroupC(); }
bool TReaderDevice::IsResolutionWithinLimit() const {
  if (In(deviceType, {0x10000008, 0x10000009})) return true;
  return AcquisitionWidth() <= 2592;
}
bool TReaderDevice::IsNotOutsideGroup() const {
  return !(deviceType == 0x10000001 || deviceType == 0x10000002 || (deviceType >= 0x10000004 && deviceType <= 0x1000000A));
}
bool TReaderDevice::IsNotType10000001() const { return deviceType != 0x10000001; }
bool TReaderDevice::HasVideoDetection() const { return (deviceFlags & 0x4) != 0; }
