#include <gtest/gtest.h>

#include "docloc/pipeline/FormatCatalogue.h"

using docloc::FormatCatalogue;

namespace {

FormatCatalogue builtIn() {
  FormatCatalogue c;
  std::vector<docloc::DocumentFormatSize> sizes;
  docloc::defaultFormatSizes(sizes);
  c.setFormatList(sizes);
  c.setActiveFormats({});
  return c;
}

}  // namespace

TEST(FormatCatalogue, BuiltInSizesCarryTheirRatios) {
  std::vector<docloc::DocumentFormatSize> sizes;
  docloc::defaultFormatSizes(sizes);
  ASSERT_EQ(sizes.size(), 8u);
  const struct { int32_t format; float w, h, ratio, inverse; } rows[] = {
      {0, 85.6f, 54.0f, 1.58519f, 0.63084f},  {1, 105.0f, 74.0f, 1.41892f, 0.70476f},
      {2, 125.0f, 88.0f, 1.42045f, 0.70400f}, {2, 92.5f, 65.5f, 1.41221f, 0.70811f},
      {5, 176.0f, 125.0f, 1.40800f, 0.71023f}, {0, 81.6f, 50.0f, 1.63200f, 0.61275f},
      {1, 100.0f, 68.0f, 1.47059f, 0.68000f}, {6, 210.0f, 113.0f, 1.85841f, 0.53810f}};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sizes[i].format, rows[i].format);
    EXPECT_FLOAT_EQ(sizes[i].widthMm, rows[i].w);
    EXPECT_NEAR(sizes[i].ratio, rows[i].ratio, 5e-6);
    EXPECT_NEAR(sizes[i].inverseRatio, rows[i].inverse, 5e-6);
  }
}

TEST(FormatCatalogue, ActiveFormatsAndMinimumSide) {
  FormatCatalogue c = builtIn();
  EXPECT_FLOAT_EQ(c.minimumSide(), 50.0f);
  c.setActiveFormats({2});
  ASSERT_EQ(c.activeFormats().size(), 2u);
  EXPECT_FLOAT_EQ(c.activeFormats()[0].widthMm, 125.0f);
  EXPECT_FLOAT_EQ(c.activeFormats()[1].widthMm, 92.5f);
  EXPECT_FLOAT_EQ(c.minimumSide(), 65.5f);
  c.setActiveFormats({42});
  EXPECT_TRUE(c.activeFormats().empty());
  EXPECT_FLOAT_EQ(c.minimumSide(), 0.0f);
  float score = 0;
  int32_t format = -7;
  c.bestFormatBySize(86, 54, score, format);
  EXPECT_EQ(format, -7);
  EXPECT_EQ(c.bestFormatByAspect(86, 54, score, format), 0);
}

TEST(FormatCatalogue, NearestFormatBySizeAndAspect) {
  FormatCatalogue c = builtIn();
  float score = 0;
  int32_t format = -1;
  c.bestFormatBySize(86, 54, score, format);
  EXPECT_EQ(format, 0);
  EXPECT_NEAR(score, (1 - 0.4f / 85.6f) * 1.0f, 1e-6);

  format = -1;
  EXPECT_EQ(c.bestFormatByAspect(0.7f, 1.0f, score, format), 0);
  EXPECT_EQ(format, -1);
  int32_t index = -1;
  EXPECT_EQ(c.bestFormatByAspect(1.0f, 1.0f, score, format, &index), 1);
  EXPECT_EQ(format, 5);
  EXPECT_EQ(index, 4);
  EXPECT_NEAR(score, 1 - (1.408f - 1.0f) / 1.408f, 1e-5);

  float aspect = 0, size = 0;
  format = -1;
  EXPECT_EQ(c.bestFormatByAspectAndSize(125, 88, 0.5f, aspect, size, format), 1);
  EXPECT_EQ(format, 2);
  EXPECT_EQ(c.bestFormatByAspectAndSize(1250, 880, 0.5f, aspect, size, format), 0);
}

TEST(FormatCatalogue, GroupsAndCopies) {
  FormatCatalogue c;
  c.groups()["cards"] = {docloc::makeFormatSize(0, 85.6f, 54.0f)};
  c.addFormatGroup("cards");
  ASSERT_EQ(c.formatList().size(), 1u);
  c.addFormatGroup("unknown");
  EXPECT_TRUE(c.formatList().empty());
  EXPECT_EQ(c.groups().count("unknown"), 1u);
  c.appendFormatGroup("cards");
  c.appendFormatGroup("cards");
  EXPECT_EQ(c.formatList().size(), 2u);
  FormatCatalogue d;
  d.copyFormatCatalogue(c);
  EXPECT_EQ(d.groups().size(), 2u);
  EXPECT_TRUE(d.formatList().empty());
}
