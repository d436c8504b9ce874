// Commands 13 to 16 over caller-owned pixel rows.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "imaging/ImagingCommands.h"

namespace imaging {
namespace {

// Wraps the crop command so that width and height go in and come out through the same pointers.
// They are copied back after a refusal too, which lets a test check that a refused crop left them
// unchanged.
int32_t CropImageData(uint8_t* data, int32_t bits, int32_t* width, int32_t* height, int32_t left, int32_t top,
                      int32_t right, int32_t bottom) {
  CropImageRequest r{data, bits, *width, *height, left, top, right, bottom};
  ImagingParamBlock block{&r, nullptr};
  const int32_t result = ExecuteCommand(kCommandCrop, &block);
  *width = r.width;
  *height = r.height;
  return result;
}

int32_t FlipImageData(uint8_t* data, int32_t bits, int32_t width, int32_t height, int32_t kind) {
  FlipImageRequest r{data, bits, width, height, kind};
  ImagingParamBlock block{&r, nullptr};
  return ExecuteCommand(kCommandFlip, &block);
}

// Width and height are passed both ways as in the crop wrapper, because a quarter turn changes
// them.
int32_t RotateImageData(uint8_t* data, int32_t bits, int32_t* width, int32_t* height, int32_t kind) {
  RotateImageRequest r{data, bits, *width, *height, kind};
  ImagingParamBlock block{&r, nullptr};
  const int32_t result = ExecuteCommand(kCommandRotate, &block);
  *width = r.width;
  *height = r.height;
  return result;
}

int32_t ResizeImageData(const uint8_t* source, int32_t bits, int32_t sw, int32_t sh, uint8_t* target, int32_t tw,
                        int32_t th, bool linear) {
  ResizeImageRequest r{source, bits, sw, sh, target, tw, th, static_cast<uint8_t>(linear)};
  ImagingParamBlock block{&r, nullptr};
  return ExecuteCommand(kCommandResize, &block);
}

TEST(PixelCommandsTest, CropRepacksRowsAtTheNewRowLength) {
  // 8-bit 14x2: rows of 16 bytes holding 0..13 and 100..113.
  std::vector<uint8_t> data(32, 0);
  for (int x = 0; x < 14; ++x) {
    data[x] = static_cast<uint8_t>(x);
    data[16 + x] = static_cast<uint8_t>(100 + x);
  }
  int32_t width = 14, height = 2;
  // Right and bottom are exclusive: columns 10 to 13 remain, 14 - 10 = 4. The new rows take 4
  // bytes instead of 16, so the second one moves up to offset 4.
  ASSERT_EQ(CropImageData(data.data(), 8, &width, &height, 10, 0, 14, 2), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  EXPECT_EQ((std::vector<uint8_t>(data.begin(), data.begin() + 8)),
            (std::vector<uint8_t>{10, 11, 12, 13, 110, 111, 112, 113}));
}

TEST(PixelCommandsTest, CropRefusesWholeImageAndEmptyRectangles) {
  std::vector<uint8_t> data(64, 1);
  int32_t width = 4, height = 4;
  // This rectangle reaches past every side and so covers all of the 4x4 image. The next one has
  // equal left and right edges and is empty.
  EXPECT_EQ(CropImageData(data.data(), 24, &width, &height, -5, -5, 50, 50), 2);
  EXPECT_EQ(CropImageData(data.data(), 24, &width, &height, 2, 2, 2, 4), 2);
  EXPECT_EQ(CropImageData(data.data(), 16, &width, &height, 0, 0, 2, 2), 2);
  EXPECT_EQ(width, 4);
}

TEST(PixelCommandsTest, FlipKinds) {
  // 24-bit 2x2, stride 8.
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  std::vector<uint8_t> rows = data;
  ASSERT_EQ(FlipImageData(rows.data(), 24, 2, 2, 1), 0);
  // Kind 1 swaps whole rows.
  EXPECT_EQ(rows, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
  std::vector<uint8_t> mirrored = data;
  ASSERT_EQ(FlipImageData(mirrored.data(), 24, 2, 2, 2), 0);
  // Kind 2 mirrors the pixels within each row. The three bytes of a pixel keep their order, and
  // the two padding bytes stay at the row's end.
  EXPECT_EQ(mirrored, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 0, 0, 10, 11, 12, 7, 8, 9, 0, 0}));
  std::vector<uint8_t> same = data;
  // Kind 4 is accepted but changes nothing, while kind 0 is refused.
  EXPECT_EQ(FlipImageData(same.data(), 24, 2, 2, 4), 0);
  EXPECT_EQ(same, data);
  // At 4 bits two pixels share a byte, and mirroring is refused. Swapping rows needs no pixel
  // access and works at that depth, as the loop below shows.
  EXPECT_EQ(FlipImageData(same.data(), 4, 2, 2, 2), 2);
  EXPECT_EQ(FlipImageData(same.data(), 24, 2, 2, 0), 2);
  EXPECT_EQ(same, data);
  // 16 and 4 bits a pixel, 2x2: rows of 4 bytes change places too.
  for (const int32_t bits : {16, 4}) {
    std::vector<uint8_t> shallow = data;
    ASSERT_EQ(FlipImageData(shallow.data(), bits, 2, 2, 1), 0) << bits;
    // A row takes 4 bytes at either depth: two 16-bit pixels fill it, and two 4-bit pixels are
    // padded to it. Only the first 8 bytes belong to the image, so the rest must stay as it was.
    EXPECT_EQ(shallow, (std::vector<uint8_t>{5, 6, 0, 0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 0, 0})) << bits;
  }
}

TEST(PixelCommandsTest, RotateQuarterTurnSwapsTheSides) {
  // 24-bit 3x2: pixel value = its index in reading order.
  std::vector<uint8_t> data(2 * 12, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Three pixels take 9 bytes, padded to rows of 12.
      for (int c = 0; c < 3; ++c) data[y * 12 + x * 3 + c] = static_cast<uint8_t>(y * 3 + x);
    }
  }
  int32_t width = 3, height = 2;
  ASSERT_EQ(RotateImageData(data.data(), 24, &width, &height, 1), 0);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 3);
  // Transposed rows (0 3)(1 4)(2 5), then reversed in order: (2 5)(1 4)(0 3).
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(data[3], 5);
  // The turned rows hold two pixels, 6 bytes padded to 8, so they start at 0, 8 and 16. Byte 19 is
  // the second pixel of the last row.
  EXPECT_EQ(data[8], 1);
  EXPECT_EQ(data[16], 0);
  EXPECT_EQ(data[19], 3);
}

TEST(PixelCommandsTest, RotateCopiesBackNoMoreThanTheBufferHeld) {
  std::vector<uint8_t> data = {1, 2, 3, 4};
  int32_t width = 4, height = 1;
  // Turned, the 4x1 image would be 1x4 with each row padded to 4 bytes, 16 in all, but the buffer
  // holds 4. One row fits, so the height comes back as 1 and not 4.
  ASSERT_EQ(RotateImageData(data.data(), 8, &width, &height, 1), 0);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(data[0], 4);
}

TEST(PixelCommandsTest, HalfTurnReversesEverything) {
  std::vector<uint8_t> data = {1, 2, 0, 0, 3, 4, 0, 0};
  int32_t width = 2, height = 2;
  ASSERT_EQ(RotateImageData(data.data(), 8, &width, &height, 2), 0);
  // The pixels 1 2 3 4 come back as 4 3 2 1, while the padding stays at the end of each row.
  EXPECT_EQ(data, (std::vector<uint8_t>{4, 3, 0, 0, 2, 1, 0, 0}));
}

TEST(PixelCommandsTest, ResizeChecksArgumentsAndFillsTheTarget) {
  std::vector<uint8_t> source(4 * 4, 200);
  std::vector<uint8_t> target(8 * 8, 0);
  EXPECT_EQ(ResizeImageData(source.data(), 16, 4, 4, target.data(), 8, 8, true), 2);
  EXPECT_EQ(ResizeImageData(nullptr, 8, 4, 4, target.data(), 8, 8, true), 2);
  ASSERT_EQ(ResizeImageData(source.data(), 8, 4, 4, target.data(), 8, 8, false), 0);
  // The source is uniform, so each of the 64 target bytes must be 200. Rows of 8 bytes have no
  // padding, so the sum would expose any byte left at zero.
  EXPECT_EQ(std::accumulate(target.begin(), target.end(), 0), 200 * 64);
}

}  // namespace
}  // namespace imaging
