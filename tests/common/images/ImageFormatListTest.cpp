// The format table and the format ids.
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/images/image_formats.h"

using namespace common::images;

TEST(ImageFormatList, TableSelectionAndQuality) {
  ImageFormatList defaults;
  ASSERT_EQ(defaults.ids.size(), 8u);
  EXPECT_EQ(defaults.names[0], "Windows BMP");
  EXPECT_EQ(defaults.extensions[2], ".jp2");
  EXPECT_EQ(defaults.ids[2], 8);
  EXPECT_EQ(defaults.extensions[7], ".wsq");
  EXPECT_EQ(defaults.SelectedId(), 0);
  EXPECT_EQ(defaults.Quality(), 60);
  // Id 9 is found at position 5 of the table. A list made from an id has quality 100, while the
  // default list gives 60.
  ImageFormatList webp = ImageFormatList::FromId(9);
  EXPECT_EQ(webp.selected, 5u);
  EXPECT_EQ(webp.extensions[webp.selected], ".webp");
  EXPECT_EQ(webp.Quality(), 100);
  // The exception is caught by hand because its message is checked too; FAIL is reached only if
  // nothing was thrown.
  try {
    ImageFormatList::FromId(5);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't create format from id!");
  }
}

TEST(ImageFormatList, ValidIds) {
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u}) EXPECT_EQ(ValidImageFormatId(id), id);
  // The gaps 5 and 6 and ids above 9 give kNoImageFormat here without an exception, unlike FromId,
  // which throws for 5.
  for (uint32_t id : {5u, 6u, 10u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(ValidImageFormatId(id), kNoImageFormat);
}
