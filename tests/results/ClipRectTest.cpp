// Clipping of search windows about their centre.
#include <gtest/gtest.h>

#include "results/image/clip_rect.h"

TEST(ClipRectTest, ShrinksAboutTheCentre) {
  const struct {
    int32_t x, w, size;  // one axis; the other stays inside
    int32_t outX, outW;
  } cases[] = {
      {10, 20, 100, 10, 20},   // inside: unchanged
      {-10, 40, 100, 0, 20},   // centre 10: [0, 20)
      {70, 40, 100, 80, 20},   // centre 90: [80, 100)
      {-10, 200, 100, 80, 20}, // centre 90, clipped on both sides
      {90, 30, 100, 100, 0},   // centre 105 outside: nothing at the far border
      {-40, 20, 100, 0, 0},    // centre -30 outside: nothing at the near border
      {0, 0, 100, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t x = c.x, y = 5, w = c.w, h = 10;
    ClipRectAboutCentre(x, y, w, h, c.size, 50);
    EXPECT_EQ(x, c.outX) << c.x << "," << c.w;
    EXPECT_EQ(w, c.outW) << c.x << "," << c.w;
    EXPECT_EQ(y, 5);
    EXPECT_EQ(h, 10);
    int32_t tx = 5, ty = c.x, tw = 10, th = c.w;
    ClipRectAboutCentre(tx, ty, tw, th, 50, c.size);
    EXPECT_EQ(ty, c.outX);
    EXPECT_EQ(th, c.outW);
  }
}
