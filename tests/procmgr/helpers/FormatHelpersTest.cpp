// Document formats by source and by image size, fitting images to a format,
// and the capture device record.
#include <cstring>

#include <gtest/gtest.h>

#include "HelperFixtures.h"
#include "procmgr/helpers/format_helpers.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace {

// An MRZ result (3) with one MRZ type field (35) of the text.
struct MrzRecord {
  explicit MrzRecord(const char* type) {
    std::strncpy(text, type, sizeof(text) - 1);
    field.FieldType = 35;
    field.Buf_Text = text;
    field.Buf_Length = static_cast<int32_t>(std::strlen(text) + 1);
    info.nFields = 1;
    info.pArrayFields = &field;
    container.result_type = 3;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  char text[16] = {};
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  TResultContainer container{};
};

TResultContainer formatRecord(uint32_t type, int32_t format) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(format));
  return c;
}

TResultContainer positionRecord(TDocumentPosition& position) {
  TResultContainer c{};
  c.result_type = 85;
  c.buffer = reinterpret_cast<uint8_t*>(&position);
  c.buf_length = sizeof(TDocumentPosition);
  return c;
}

}  // namespace

TEST(FormatHelpers, FormatBySize) {
  struct Case {
    int32_t width, height, ppm;
    float tolerance;
    int32_t format, resolution;
  };
  const Case cases[] = {
      {1011, 638, 11811, 0.07f, 0, 11811},   // 85.6 x 54 mm: ID-1
      {638, 1011, 11811, 0.07f, 0, 11811},   // standing up
      {1476, 1039, 11811, 0.07f, 2, 11811},  // 125 x 88 mm: ID-3
      {1420, 1000, 0, 0.07f, 2, 11360},      // aspect 1.42, no resolution
      {1586, 1000, 0, 0.07f, 0, 18528},      // aspect of ID-1
      {2000, 1000, 0, 0.07f, 1000, 0},       // no format fits
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(buffers.image(c.width, c.height, c.ppm));
    int32_t resolution = -7;
    EXPECT_EQ(rclhelp::getDocFormatBySize(&holder.list(), c.tolerance, &resolution), c.format) << c.width;
    EXPECT_EQ(resolution, c.resolution) << c.width;
  }
}

TEST(FormatHelpers, GuessFromMrzAndSize) {
  struct Case {
    const char* mrz;  // null: no MRZ
    int32_t width, height, ppm;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"ID-2", 1476, 1039, 11811, {2, 1}},
      {"ID-1", 2000, 1000, 0, {1000}},
      {"ID-1", 1011, 638, 11811, {0}},
      {"ID-3", 1011, 638, 11811, {0}},
      {"TD-9", 1476, 1039, 11811, {2}},
      {nullptr, 1011, 638, 11811, {0}},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    std::unique_ptr<MrzRecord> mrz;
    if (c.mrz != nullptr) {
      mrz = std::make_unique<MrzRecord>(c.mrz);
      holder.add(mrz->container);
    }
    holder.add(buffers.image(c.width, c.height, c.ppm));
    EXPECT_EQ(rclhelp::guessDocFormats(&holder.list()), c.expected) << (c.mrz ? c.mrz : "none");
  }
}

TEST(FormatHelpers, FormatBySources) {
  const std::vector<int32_t> sources{95, 9, 3, 9, 85};
  helpers_test::Buffers buffers;
  {
    RclHolder holder;
    holder.add(formatRecord(94, 3));
    holder.add(formatRecord(95, 1));
    holder.add(buffers.candidate(5, 0, 2));
    EXPECT_EQ(rclhelp::getDocFormat(holder, sources), 1);
    EXPECT_EQ(rclhelp::getDocFormatFromList(&holder.list()), 1);
  }
  {
    RclHolder holder;
    holder.add(formatRecord(94, 2));
    holder.add(formatRecord(95, 1));
    EXPECT_EQ(rclhelp::getDocFormatFromList(&holder.list()), 2);
  }
  {
    RclHolder holder;
    MrzRecord mrz("ID-3");
    holder.add(buffers.candidate(5));  // no ICAO data: no format
    holder.add(mrz.container);
    EXPECT_EQ(rclhelp::getDocFormat(holder, sources), 2);
    EXPECT_EQ(rclhelp::getDocFormat(holder, {77, 9}), 3);
  }
  {
    RclHolder holder;
    TDocumentPosition position{};
    position.docFormat = 4;
    holder.add(positionRecord(position));
    EXPECT_EQ(rclhelp::getDocFormat(holder, sources), 4);
    EXPECT_EQ(rclhelp::getDocFormat(holder, {}), 3);
    EXPECT_EQ(rclhelp::getDocFormatFromList(nullptr), 3);
  }
}

TEST(FormatHelpers, SetFormatTwiceKeepsOneRecord) {
  RclHolder holder;
  TDocumentPosition position{};
  holder.add(positionRecord(position));
  rclhelp::setDocFormat(holder, 2);
  rclhelp::setDocFormat(holder, 0);
  ASSERT_EQ(holder.findByType(95).size(), 1u);
  EXPECT_EQ(rclhelp::getDocFormatFromList(&holder.list()), 0);
  EXPECT_EQ(position.docFormat, 0);
}

TEST(FormatHelpers, AdjustImagesToFormat) {
  struct Case {
    int32_t width, height;
    int32_t newWidth, newHeight;
    float kx, ky;
  };
  const Case cases[] = {
      {1000, 700, 1000, 630, 1.f, 0.901f},
      {1000, 500, 792, 500, 0.793f, 1.f},
      {1000, 631, 1000, 631, 1.f, 1.f},  // within 5 percent
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(buffers.image(c.width, c.height, 0, 6, 0, true));
    holder.add(buffers.image(c.width, c.height, 0, 24, 0, true));
    float kx = 0, ky = 0;
    std::pair<float, float> size{0, 0};
    EXPECT_EQ(rclhelp::adjustRawImagesToDocFormat(&holder.list(), 0, kx, ky, size), 0);
    EXPECT_NEAR(kx, c.kx, 0.001f);
    EXPECT_NEAR(ky, c.ky, 0.001f);
    EXPECT_NEAR(size.first, 85.6f, 0.01f);
    for (const auto& image : buffers.images) {
      EXPECT_EQ(image->bmi->bmiHeader.biWidth, c.newWidth);
      EXPECT_EQ(std::abs(image->bmi->bmiHeader.biHeight), c.newHeight);
      EXPECT_EQ(image->bmi->bmiHeader.biXPelsPerMeter, static_cast<int32_t>(c.newWidth / 85.6f * 1000.f));
    }
  }
  // A custom format uses the caller's size; a size of zero height changes nothing.
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.image(1000, 700, 0, 6, 0, true));
  float kx = 0, ky = 0;
  std::pair<float, float> none{100, 0};
  rclhelp::adjustRawImagesToDocFormat(&holder.list(), 1000, kx, ky, none);
  EXPECT_EQ(buffers.images[0]->bmi->bmiHeader.biXPelsPerMeter, 0);
  std::pair<float, float> custom{100, 70};
  rclhelp::adjustRawImagesToDocFormat(&holder.list(), 1000, kx, ky, custom);
  EXPECT_EQ(buffers.images[0]->bmi->bmiHeader.biWidth, 1000);
  EXPECT_EQ(buffers.images[0]->bmi->bmiHeader.biXPelsPerMeter, 10000);
}

TEST(FormatHelpers, ImageSizeAndEquality) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  EXPECT_EQ(rclhelp::getImageResolution(&holder.list()), 0);
  EXPECT_EQ(rclhelp::getImageSize(&holder.list()), std::make_pair(0, 0));
  holder.add(buffers.image(0, 0, 500, 6, 0, true));
  holder.add(buffers.image(300, 200, 11811, 6, 0, true));
  holder.add(buffers.image(300, 200, 9000, 24, 0, true));
  EXPECT_EQ(rclhelp::getImageResolution(&holder.list()), 11811);
  EXPECT_EQ(rclhelp::getImageSize(&holder.list()), std::make_pair(300, 200));
  EXPECT_TRUE(rclhelp::haveEqualImageSizes(holder));
  holder.add(buffers.image(301, 200, 9000, 24, 0, true));
  EXPECT_FALSE(rclhelp::haveEqualImageSizes(holder));
}

TEST(FormatHelpers, DeviceRecord) {
  struct Case {
    bool present;
    uint32_t type, id;
    int32_t deviceType, orZero, deviceId;
    bool valid;
  };
  const Case cases[] = {
      {false, 0, 0, -1, 0, 0, false},
      {true, 0xFFFFFFFF, 0, -1, 0, 0, false},
      {true, 0, 7, 0, 0, 7, true},
      {true, 0x10000003, 0, 0x10000003, 0x10000003, 0, true},
  };
  for (const Case& c : cases) {
    TDeviceTypeInfo info{};
    info.devType = c.type;
    info.devId = c.id;
    RclHolder holder;
    if (c.present) {
      TResultContainer r{};
      r.result_type = 82;
      r.buffer = reinterpret_cast<uint8_t*>(&info);
      r.buf_length = sizeof(info);
      holder.add(r);
    }
    EXPECT_EQ(rclhelp::getDeviceType(&holder.list()), c.deviceType);
    EXPECT_EQ(rclhelp::getDeviceTypeOrZero(&holder.list()), c.orZero);
    EXPECT_EQ(rclhelp::getDeviceId(holder), c.deviceId);
    EXPECT_EQ(rclhelp::hasValidDeviceType(holder), c.valid);
  }
  for (const auto& [type, inSet] : std::vector<std::pair<uint32_t, bool>>{
           {0x10000001, true}, {0x10000002, true}, {0x10000003, false}, {0x10000004, true}, {0x1000000C, true},
           {0x1000000D, false}, {0, false}})
    EXPECT_EQ(rclhelp::isDeviceTypeInFixedSet(type), inSet) << type;
}
