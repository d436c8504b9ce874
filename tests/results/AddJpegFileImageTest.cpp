// A raw image added to a holder as a JPEG file image, through the imaging
// library's encoder.
#include <gtest/gtest.h>

#include "results/image/raw_image_container.h"
#include "results/rcl_holder.h"
#include "results/result_operations.h"

namespace {

TEST(AddJpegFileImageTest, JpegFileImageOfRawImage) {
  CRawImageContainer image;
  ASSERT_EQ(image.Create(16, 8, 8, 3), 0);
  for (int i = 0; i < image.GetImageBytes(); ++i) image.bits[i] = static_cast<uint8_t>(i * 7);
  TResultContainer raw{};
  raw.result_type = 1;
  raw.light = 6;
  raw.buf_length = 16;
  raw.buffer = reinterpret_cast<uint8_t*>(static_cast<TRawImageContainer*>(&image));
  raw.page_idx = 3;
  common::container::RclHolder holder;
  ASSERT_EQ(AddJpegFileImage(raw, holder), 0);
  ASSERT_EQ(holder.list().Count, 1u);
  const TResultContainer& file = holder.list().List[0];
  EXPECT_EQ(file.result_type, 2u);
  EXPECT_EQ(file.light, 6u);
  EXPECT_EQ(file.page_idx, 3u);
  ASSERT_GT(file.buf_length, 4u);
  EXPECT_EQ(file.buffer[0], 0xFF);  // JPEG start-of-image marker
  EXPECT_EQ(file.buffer[1], 0xD8);
  EXPECT_TRUE(holder.isOwned(file));

  raw.result_type = 24;
  EXPECT_EQ(AddJpegFileImage(raw, holder), 2);
  EXPECT_EQ(holder.list().Count, 1u);
}

}  // namespace
