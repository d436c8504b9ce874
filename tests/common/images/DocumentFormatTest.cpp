// Document format sizes (ISO/IEC 7810 ID-1..ID-3, ISO 216 A4) and matching.
#include "common/images/document_format.h"

#include <gtest/gtest.h>

using namespace common::images;

TEST(DocumentFormat, NominalSizes) {
  struct Case { int32_t code; float w, h; };
  for (const Case& c : {Case{0, 85.6f, 54.0f}, Case{1, 105.0f, 74.0f}, Case{2, 125.0f, 88.0f},
                        Case{4, 297.0f, 210.0f}, Case{5, 176.0f, 125.0f}, Case{6, 92.5f, 65.5f},
                        Case{3, 0.0f, 0.0f}, Case{99, 0.0f, 0.0f}}) {
    // Starting from -1 shows that both outputs are written for every code: codes 3 and 99 have no
    // size, yet the call still returns 0 and sets width and height to 0.
    float w = -1, h = -1;
    EXPECT_EQ(GetDocumentFormatSizeMm(c.code, &w, &h), 0);
    EXPECT_FLOAT_EQ(w, c.w) << c.code;
    EXPECT_FLOAT_EQ(h, c.h) << c.code;
  }
}

TEST(DocumentFormat, BestFitBySize) {
  struct Case { float w, h, tol; int32_t expected; };
  const Case cases[] = {
      {85.60f, 53.98f, 0.05f, 0},   // ISO/IEC 7810 ID-1
      {85.0f, 54.0f, 0.05f, 0},
      {82.0f, 50.0f, 0.05f, 0},     // through the alternative size
      {105.0f, 74.0f, 0.05f, 1},    // ID-2
      {101.0f, 68.5f, 0.03f, 1},    // ID-2 alternative
      {125.0f, 88.0f, 0.05f, 2},    // ID-3
      {297.0f, 210.0f, 0.05f, 4},   // ISO 216 A4 landscape
      {92.5f, 65.5f, 0.01f, 6},
      {60.0f, 40.0f, 0.05f, kDocFormatNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindDocumentFormatBySize(c.w, c.h, c.tol), c.expected) << c.w << "x" << c.h;
}

TEST(DocumentFormat, A4PagesInEitherOrientation) {
  // Width goes into the low 32 bits and height into the high 32. The cast has to come before the
  // shift, because shifting a 32-bit value by 32 is undefined.
  auto packed = [](uint32_t w, uint32_t h) { return (static_cast<uint64_t>(h) << 32) | w; };
  // The resolution is in pixels per metre: 2480 / 11811 is 0.210 m and 3508 / 11811 is 0.297 m.
  EXPECT_TRUE(IsA4Size(packed(2480, 3508), 11811, 0.03f));
  EXPECT_TRUE(IsA4Size(packed(3508, 2480), 11811, 0.03f));
  EXPECT_TRUE(IsA4Size(packed(4960, 7016), 23622, 0.03f));
  EXPECT_FALSE(IsA4Size(packed(2480, 3508), 0, 0.03f));
  // 3300 / 11811 gives 279.4 mm, 5.9 % short of 297, although the width of 215.9 mm is only 2.8 %
  // over 210.
  EXPECT_FALSE(IsA4Size(packed(2550, 3300), 11811, 0.03f));  // US letter
}
