#include <gtest/gtest.h>

#include <cstdlib>

#include "docloc/classic/BoundsInternal.h"
#include "results/rcl_holder.h"
#include "results/records/device_type_records.h"
#include "results/records/visual_field_records.h"

using namespace docloc;

namespace {

// An MRZ text result holding only its text.
struct MrzText {
  explicit MrzText(const std::string& text) {
    info.Reset(1);
    info.pArrayFields[0].wFieldType = 51;
    info.pArrayFields[0].SetValueBuffer(text.c_str(), static_cast<int32_t>(text.size()) + 1);
  }
  ~MrzText() { info.Clear(); }
  TDocVisualExtendedInfo info{};
};

TResultContainer view(uint32_t type, void* buffer, uint32_t length) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = length;
  return c;
}

TVideoDocumentPosition videoRecord(int32_t format) {
  TVideoDocumentPosition r{};
  r.corners[0] = {0.1f, 0.2f};
  r.corners[1] = {0.1f, 0.8f};
  r.corners[2] = {0.9f, 0.8f};
  r.corners[3] = {0.9f, 0.2f};
  r.ugol = 10;
  r.docType = format;
  return r;
}

}  // namespace

TEST(HelpInfo, TrueValues) {
  for (const char* yes : {"1", "on", "ON", "True", "true"}) EXPECT_TRUE(isTrueValue(yes)) << yes;
  for (const char* no : {"", "0", "yes", "truee", "off"}) EXPECT_FALSE(isTrueValue(no)) << no;
}

TEST(HelpInfo, VideoDetectionPositions) {
  TBoundsResult p{};
  videoResultToPosition(videoRecord(2), 1000, 500, p);
  EXPECT_EQ(p.docFormat, 2);
  EXPECT_EQ(p.LeftTop.x, 100);
  EXPECT_EQ(p.LeftTop.y, 100);
  EXPECT_EQ(p.RightBottom.x, 900);
  EXPECT_EQ(p.Center.x, 500);
  EXPECT_EQ(p.Height, 300);
  EXPECT_EQ(p.Width, 800);
  EXPECT_FLOAT_EQ(p.Angle, 10.0f);

  EXPECT_EQ(alignVideoPositionWithMrz(p, {}), 1);
  // A reference whose RightBottom lies at the video position's LeftTop.
  TBoundsResult reference{};
  reference.RightBottom = p.LeftTop;
  reference.LeftBottom = p.RightTop;
  reference.LeftTop = p.RightBottom;
  reference.RightTop = p.LeftBottom;
  const struct { float angle, turned; } rows[] = {{10, -170}, {-10, 170}};
  for (const auto& r : rows) {
    TBoundsResult v = p;
    v.Angle = r.angle;
    EXPECT_EQ(alignVideoPositionWithMrz(v, {reference}), 0);
    EXPECT_FLOAT_EQ(v.Angle, r.turned);
    EXPECT_EQ(v.LeftTop.x, p.RightBottom.x);
  }
  TBoundsResult same = p;
  alignVideoPositionWithMrz(same, {p});
  EXPECT_EQ(same.LeftTop.x, p.LeftTop.x);
}

TEST(HelpInfo, PositionFromQuadrangle) {
  TBoundsResult p{};
  p.docFormat = 0;
  // A portrait ring is turned by one corner so that the position lies landscape.
  positionFromQuadrangle(p, {{0, 0}, {100, 0}, {100, 160}, {0, 160}});
  EXPECT_EQ(p.Width, 160);
  EXPECT_EQ(p.Height, 100);
  EXPECT_EQ(p.LeftTop.x, 100);
  EXPECT_EQ(p.LeftTop.y, 0);
  EXPECT_EQ(p.Center.x, 50);
  EXPECT_EQ(p.ObjIntAngleDev, 0);
  TBoundsResult spread{};
  spread.docFormat = 5;
  positionFromQuadrangle(spread, {{0, 0}, {100, 0}, {100, 160}, {0, 160}});
  EXPECT_EQ(spread.Width, 100);
  EXPECT_EQ(spread.Height, 160);
}

TEST(HelpInfo, ForcingPrefixesVideoDetectionAndDeviceTypes) {
  TVideoDocumentPosition video = videoRecord(2);
  TDeviceTypeInfo device{};
  const struct {
    const char* mrz;
    uint32_t deviceType;
    bool forced;
    bool video;
    // The video position's length: its record's, 8 held by pointer, 0 from
    // a host's JSON list; each reads the record.
    uint32_t videoLength = sizeof(TVideoDocumentPosition);
  } cases[] = {
      {"PRVENXXXX", 0, true, false},   {"VRGBRXXXX", 0, false, true},   {"VRGBRXXXX", 5, true, false},
      {"VDGBRXXXX", 5, true, false},   {"P<UTOXXXX", 5, false, true},   {"P<UTOXXXX", 0xD681115, false, false},
      {"VRGBRXXXX", 0, false, true, 8}, {"P<UTOXXXX", 5, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mrz);
    MrzText text(c.mrz);
    device.devType = c.deviceType;
    common::container::RclHolder holder;
    holder.add(view(3, &text.info, 8));
    holder.add(view(86, &video, c.videoLength));
    if (c.deviceType != 0) holder.add(view(82, &device, sizeof device));
    BoundsInternal b;
    std::vector<DocumentFormatSize> sizes;
    defaultFormatSizes(sizes);
    b.catalogue.setFormatList(sizes);
    b.forcedFormats.clear();
    EXPECT_EQ(b.initHelpInfo(&holder.list()), 0);
    EXPECT_EQ(b.deviceType, static_cast<int32_t>(c.deviceType));
    EXPECT_EQ(!b.forcedFormats.empty(), c.forced);
    EXPECT_EQ(b.videoDetection, c.video);
    EXPECT_TRUE(b.mrzPositions.empty());
    // Forced pages allow ID-3 and the spread only; otherwise every format is active.
    EXPECT_EQ(b.catalogue.activeFormats().size(), c.forced ? 3u : 8u);
  }
}

TEST(HelpInfo, NetworkOnDevicesByListAndEnvironment) {
  TDeviceTypeInfo device{};
  device.devType = 7;
  common::container::RclHolder holder;
  holder.add(view(82, &device, sizeof device));
  BoundsInternal b;
  unsetenv("TAVRIN_ENABLE_DNN_ON_DEVICES");
  b.initHelpInfo(&holder.list());
  EXPECT_FALSE(b.dnnOnDevice);
  b.config.main.useDnnForDevices = {7};
  b.initHelpInfo(&holder.list());
  EXPECT_TRUE(b.dnnOnDevice);
  b.config.main.useDnnForDevices.clear();
  setenv("TAVRIN_ENABLE_DNN_ON_DEVICES", "On", 1);
  b.initHelpInfo(&holder.list());
  EXPECT_TRUE(b.dnnOnDevice);
  unsetenv("TAVRIN_ENABLE_DNN_ON_DEVICES");
  int32_t type = 0;
  uint32_t second = 1;
  device.devId = 9;
  EXPECT_TRUE(readDeviceType(&holder.list(), type, second));
  EXPECT_EQ(second, 9u);
  // 0 (a host's JSON list) and 8 (held by pointer) are whole records.
  const struct { uint32_t length, second; } lengths[] = {{0, 9}, {8, 9}, {12, 0}, {56, 9}};
  for (const auto& l : lengths) {
    common::container::RclHolder sized;
    TResultContainer c = view(82, &device, l.length);
    sized.add(c);
    EXPECT_TRUE(readDeviceType(&sized.list(), type, second));
    EXPECT_EQ(type, 7);
    EXPECT_EQ(second, l.second) << l.length;
  }
  common::container::RclHolder none;
  EXPECT_FALSE(readDeviceType(&none.list(), type, second));
}
