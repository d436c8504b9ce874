// The light the board's lamps put on the scene its camera sensors see.
#include <gtest/gtest.h>

#include "platform/simreader/BoardLighting.h"

namespace {

namespace sb = platform::simboard;

TEST(BoardLighting, TheLitLampsGiveTheirCasts) {
  struct Case {
    const char* what;
    bool white, infrared, ultraviolet;
    sb::Illumination expected;
  };
  const Case cases[] = {
      {"nothing lit: the neutral room light", false, false, false, {1.0, 1.0, 1.0}},
      {"white: a warm lamp", true, false, false, {1.0, 0.96, 0.82}},
      {"infrared: the red a little higher", false, true, false, {0.92, 0.78, 0.74}},
      {"ultraviolet: the luminescence in blue", false, false, true, {0.01, 0.02, 0.95}},
      {"white and infrared add up", true, true, false, {1.92, 1.74, 1.56}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sb::Illumination l = sb::IlluminationOf(c.white, c.infrared, c.ultraviolet);
    EXPECT_NEAR(l.red, c.expected.red, 1e-9);
    EXPECT_NEAR(l.green, c.expected.green, 1e-9);
    EXPECT_NEAR(l.blue, c.expected.blue, 1e-9);
  }
}

}  // namespace
