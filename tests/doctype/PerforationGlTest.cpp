// The perforated-number reader's fonts and reading parameters.
#include <gtest/gtest.h>

#include <json/json.h>

#include "doctype/perforation/PerforationGl.h"

using namespace perforation;

namespace {

Json::Value parse(const char* text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

const char* kFonts = R"({"fonts": [{"name": "F", "h": 5, "wD": 3, "unicodes": {
  "1": "010110010010111", "7": "111001010010010", "AB": "111101101101111", "8": "1111011110111"}}]})";

}  // namespace

TEST(PerforationFonts, GlyphsFromTheFontFile) {
  GlyphTable table;
  ASSERT_EQ(loadFonts(parse(kFonts)["fonts"], table), 0);
  const auto& f = table.at("F");
  ASSERT_EQ(f.size(), 4u);  // one slot per member; the skipped ones stay empty at the end
  EXPECT_EQ(f[0].code, '1');
  EXPECT_EQ(f[0].holes, 8);
  EXPECT_EQ(f[0].mask.size(), cv::Size(3, 5));
  EXPECT_EQ(f[0].mask.at<uint8_t>(0, 1), 160);
  EXPECT_EQ(f[0].mask.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(f[1].code, '7');
  EXPECT_EQ(f[2].code, 0);  // "AB" (two units) and "8" (13 holes for h = 5) are skipped
  EXPECT_TRUE(f[3].mask.empty());

  struct Case {
    const char* what;
    const char* json;
    int32_t code;
  };
  const Case cases[] = {
      {"not an array", R"({"fonts": {}})", -1},
      {"an empty array", R"({"fonts": []})", -1},
      {"an entry without h", R"({"fonts": [{"name": "G", "unicodes": {}}]})", 1},
  };
  for (const Case& c : cases) {
    GlyphTable t;
    EXPECT_EQ(loadFonts(parse(c.json)["fonts"], t), c.code) << c.what;
  }
}

TEST(PerforationFonts, ReadingParameters) {
  const Json::Value fonts = parse(kFonts);
  struct Case {
    const char* what;
    const char* mask;
    int32_t code;
    bool mirror, colour;
  };
  const Case cases[] = {
      {"font, hole and gap", "{_@16(F;1.0;0.5)@}DD DDDDDD", 0, false, false},
      {"colour removal and the mirrored attempt", "{_@16(F;1;0.5;1;inv)@}DDDDDDDDD", 0, true, true},
      {"inv fourth: only the mirror", "{_@16(F;1;0.5;inv)@}DDDDDDDDD", 0, true, false},
      {"colour flag 0", "{_@16(F;1;0.5;0)@}DDDDDDDDD", 0, false, false},
      {"two parts", "{_@16(F;1)@}DDDDDDDDD", 1, false, false},
      {"six parts", "{_@16(F;1;0.5;1;inv;x)@}DDDDDDDDD", 1, false, false},
      {"no function 16", "DDDDDDDDD", 1, false, false},
      {"an empty text", "", 1, false, false},
  };
  for (const Case& c : cases) {
    Perforation context;
    ReadingOptions options;
    ASSERT_EQ(prepareReading(c.mask, fonts, context, options), c.code) << c.what;
    if (c.code != 0) continue;
    EXPECT_EQ(options.mirror, c.mirror) << c.what;
    EXPECT_EQ(options.removeColour, c.colour) << c.what;
    EXPECT_EQ(context.settings["font"].asString(), "F") << c.what;
    EXPECT_NEAR(context.settings["baseSize"].asDouble(), 0.001, 1e-7) << c.what;
    EXPECT_NEAR(context.settings["baseSizeSpace"].asDouble(), 0.0005, 1e-7) << c.what;
    EXPECT_EQ(context.dotCount('D'), 3) << c.what;
  }
  // Two layouts: the longest gets 3 gap marks at each end, the shorter
  // L = 1 mm x 5 / 0.5 mm + 1 = 11.
  Perforation context;
  ReadingOptions options;
  ASSERT_EQ(prepareReading("{_@16(F;1.0;0.5)@}DDDDDDDDD|DD DDDD", fonts, context, options), 0);
  ASSERT_EQ(context.patterns.size(), 2u);
  EXPECT_EQ(context.patterns[0], "___D_D_D_D_D_D_D_D_D___");
  EXPECT_EQ(context.patterns[1], std::string(11, '_') + "D_D_ D_D_D_D" + std::string(11, '_'));
}

TEST(PerforationFonts, ModuleCommands) {
  PerforationGl module;
  common::container::RclHolder none;
  TResultContainerList* out = nullptr;
  // Without an input list or a place for the output.
  EXPECT_EQ(module.process(13201, nullptr, "{_@16(F;1;0.5)@}D", &out, nullptr), 1);
  EXPECT_EQ(module.process(13201, &none.list(), "{_@16(F;1;0.5)@}D", nullptr, nullptr), 1);
  // A mask text without function 16.
  EXPECT_EQ(module.process(13201, &none.list(), "DDDD", &out, nullptr), 1);
  EXPECT_EQ(module.process(999, nullptr, nullptr, nullptr, nullptr), 1);
}
