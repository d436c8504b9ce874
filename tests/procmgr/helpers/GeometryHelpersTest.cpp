// Aspect ratios, resolutions from descriptions and the page animation codes.
#include <gtest/gtest.h>

#include "HelperFixtures.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/position_helpers.h"
#include "results/records/document_position_records.h"

using common::container::RclHolder;

TEST(GeometryHelpers, AspectRatioAndPositionResolution) {
  EXPECT_FLOAT_EQ(rclhelp::getDocFormatAspectRatio(2), 125.f / 88.f);
  EXPECT_FLOAT_EQ(rclhelp::getDocFormatAspectRatio(3), 0.f);
  EXPECT_FLOAT_EQ(rclhelp::getDocFormatAspectRatio(5), 125.f / 176.f);
  for (const auto& [dpi, expected] : std::vector<std::pair<int32_t, int32_t>>{{0, 11822}, {300, 300}}) {
    TDocumentPosition p{};
    p.docFormat = 0;
    p.LeftTop = {0, 638};
    p.RightTop = {1012, 638};
    p.RightBottom = {1012, 0};
    p.Dpi = dpi;
    TResultContainer c{};
    c.result_type = 85;
    c.buffer = reinterpret_cast<uint8_t*>(&p);
    RclHolder holder;
    holder.add(c);
    rclhelp::updateDocumentPositionResolution(holder);
    EXPECT_EQ(p.PhysicalDpi, 11822);
    EXPECT_EQ(p.Dpi, expected);
  }
}

TEST(GeometryHelpers, RawImageResolutionFromDescription) {
  helpers_test::ScopedDescriptions module;
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.candidate(103));  // 125 x 88 mm
  holder.add(buffers.image(1250, 880, 0, 6, 0));
  holder.add(buffers.image(1250, 880, 0, 24, 0));
  holder.add(buffers.image(1250, 880, 0, 6, 1));  // no chosen document on page 1
  rclhelp::updateRawImageResolution(holder);
  EXPECT_EQ(buffers.images[0]->bmi->bmiHeader.biXPelsPerMeter, 10000);
  EXPECT_EQ(buffers.images[1]->bmi->bmiHeader.biYPelsPerMeter, 10000);
  EXPECT_EQ(buffers.images[2]->bmi->bmiHeader.biXPelsPerMeter, 0);
}

TEST(GeometryHelpers, AnimationCodes) {
  helpers_test::ScopedDescriptions module;
  // Descriptions given inline: a card front with a portrait and no MRZ whose
  // child has an MRZ, a passport page, a page with a code-16 barcode.
  const std::string front =
      R"({"document":{"dFormat":0,"dMRZ":0,"graphicRects":[{"fieldType":201,"relRect":"1,2,3,4"}],
          "childDocuments":[102]}})";
  const std::string passport = R"({"document":{"dFormat":2}})";
  const std::string barcode = R"({"document":{"dBarcode":1,"barcodeRects":[{"codeType":16}]}})";
  struct Case {
    std::string description;
    bool more;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {front, true, {3, 6}},
      {front, false, {3}},
      {passport, true, {2}},
      {passport, false, {1}},
      {barcode, false, {7}},
      {barcode, true, {7, 3}},
  };
  for (const Case& c : cases) {
    std::string text = c.description;
    TResultContainer d{};
    d.result_type = 68;
    d.buffer = reinterpret_cast<uint8_t*>(text.data());
    d.buf_length = static_cast<uint32_t>(text.size());
    RclHolder holder;
    holder.add(d);
    EXPECT_EQ(rclhelp::getMultipageAnimationImages(holder, c.more, false, false), c.expected) << text;
  }
  // Without a description: by the position's format and the page's results.
  struct Bare {
    int32_t format;
    bool more, barcodeAndLocate, locate;
    std::vector<int32_t> expected;
  };
  const Bare bare[] = {
      {2, false, false, false, {1}}, {0, false, false, false, {3}}, {2, true, false, false, {2}},
      {0, true, false, true, {3, 5}}, {0, true, false, false, {5, 3}},
  };
  for (const Bare& b : bare) {
    TDocumentPosition p{};
    p.docFormat = b.format;
    TResultContainer c{};
    c.result_type = 85;
    c.buffer = reinterpret_cast<uint8_t*>(&p);
    RclHolder holder;
    holder.add(c);
    EXPECT_EQ(rclhelp::getMultipageAnimationImages(holder, b.more, b.barcodeAndLocate, b.locate), b.expected);
  }
  helpers_test::Buffers buffers;
  RclHolder twoPages;
  twoPages.add(buffers.candidate(643060834));
  EXPECT_EQ(rclhelp::getMultipageAnimationImages(twoPages, true, false, false), (std::vector<int32_t>{9, 10}));
  RclHolder empty;
  EXPECT_TRUE(rclhelp::getMultipageAnimationImages(empty, true, false, false).empty());
  EXPECT_TRUE(rclhelp::hasBarcodeRectCodeType16(rclhelp::jsonFromStdString(barcode)));
  EXPECT_FALSE(rclhelp::isProcMgrFinished());
}
