/*
 * Checks the mapping between light codes and the names used in image files, in both directions.
 * Reading takes a path and looks for a light name in its last part; writing turns a code into the
 * name alone. The last test joins the two, since a saved picture must get its light back when it
 * is loaded.
 */
#include "imaging/LightNames.h"

#include <gtest/gtest.h>

#include <string>

namespace imaging {
namespace {

TEST(LightNamesTest, LightFromFileName) {
  struct Case {
    std::u16string path;
    uint32_t light;
  };
  // A name counts only as a separate piece: WHITEBOARD is no WHITE, and a blank does not separate.
  // Case is ignored and folder names are not searched. ".HR" adds 0x40000000, but only with its
  // dot and behind a light name.
  const Case cases[] = {
      {u"IMG_WHITE_GRAY.bmp", 0x2000000},  {u"IMG_WHITE_TOP_2.bmp", 0x2},   {u"WHITEBOARD_IR.png", 0x18},
      {u"x-UV-313.jpg", 0x80},             {u"scan uv.jpg", kNoLight},      {u"x_ir.tif", 0x18},
      {u"x_IR.HR.bmp", 0x40000018},        {u"x_IR_HR.bmp", 0x18},          {u"photo.HR.bmp", kNoLight},
      {u"page1_IR.HR.bmp", 0x40000018},    {u"dir_UV/photo.bmp", kNoLight}, {u"a*IR_LUM*b.png", 0x100},
      {u"", kNoLight},                     {u"OFF.jpg", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LightFromFileName(c.path), c.light) << std::string(c.path.begin(), c.path.end());
  }
}

TEST(LightNamesTest, LightToFileName) {
  EXPECT_EQ(LightToFileName(0x100), u"IR_LUMINESCENCE");
  EXPECT_EQ(LightToFileName(0xC00), u"AXIAL_WHITE");
  EXPECT_EQ(LightToFileName(0x200), u"AXIAL_WHITE");
  EXPECT_EQ(LightToFileName(0x6), u"WHITE");
  EXPECT_EQ(LightToFileName(0), u"OFF");
  EXPECT_EQ(LightToFileName(0x40000018), u"IR.HR");
  EXPECT_TRUE(LightToFileName(0x800000).empty());
}

TEST(LightNamesTest, NamesReadBackToTheirCodes) {
  const uint32_t lights[] = {0x2000000, 0x4, 0x2, 0x200000, 0x400, 0x800, 0xC00, 0x400000, 0x86, 0x6, 0x100,
                             0x1000000, 0x8, 0x10, 0x10000000, 0x40, 0x1000, 0x2000, 0x18, 0x80000, 0x100000,
                             0x80, 0x20, 0x1, 0x10000, 0x4000000, 0, 0x40000080};
  for (uint32_t light : lights) {
    EXPECT_EQ(LightFromFileName(u"x_" + LightToFileName(light) + u".png"), light) << std::hex << light;
  }
  // 0x200 shares the name AXIAL_WHITE with 0xC00, so it reads back as 0xC00 and is missing from
  // the list above.
  EXPECT_EQ(LightFromFileName(u"x_" + LightToFileName(0x200) + u".png"), 0xC00u);
}

}  // namespace
}  // namespace imaging
