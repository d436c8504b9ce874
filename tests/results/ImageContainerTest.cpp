// Raw, buffer and matrix images and the copy between them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "results/image/buffer_image.h"
#include "results/image/mat_image.h"
#include "results/image/mat_raw_image.h"
#include "results/image/raw_image_container.h"
#include "results/raw_image.h"

namespace {

TEST(ImageContainerTest, NewBufferImageIsEmptyAndOwning) {
  CBufferImage image;
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  EXPECT_EQ(image.GetChannels(), 0);
  EXPECT_EQ(image.GetDepth(), 0);
  EXPECT_EQ(image.GetLineBytes(), 0);
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_TRUE(image.OwnsBuffer());
}

TEST(ImageContainerTest, BufferImageCreateStrides) {
  struct Case {
    int w, h, depth, channels, stride, bytes;
  } cases[] = {{10, 2, 8, 3, 32, 64}, {10, 2, 8, 1, 12, 24}, {5, 3, 8, 4, 20, 60}};
  for (const Case& c : cases) {
    CBufferImage image;
    ASSERT_EQ(image.Create(c.w, c.h, c.depth, c.channels), 0);
    EXPECT_EQ(image.GetLineBytes(), c.stride);
    EXPECT_EQ(image.GetImageBytes(), c.bytes);
    EXPECT_TRUE(image.OwnsBuffer());
    EXPECT_NE(image.GetData(), nullptr);
  }
}

TEST(ImageContainerTest, AttachRawImageAndViews) {
  CRawImageContainer raw;
  ASSERT_EQ(raw.Create(10, 50, 8, 3), 0);
  EXPECT_EQ(raw.Header().biBitCount, 24);
  CBufferImage view;
  ASSERT_EQ(view.AttachRawImage(raw), 0);
  EXPECT_EQ(view.GetChannels(), 3);
  EXPECT_EQ(view.GetDepth(), 8);
  EXPECT_EQ(view.GetLineBytes(), 32);
  EXPECT_FALSE(view.OwnsBuffer());
  EXPECT_EQ(view.GetData(), raw.bits);

  CRawImageContainer grey;
  ASSERT_EQ(grey.Create(10, 4, 8, 1), 0);
  CBufferImage greyView;
  greyView.AttachRawImage(grey);
  EXPECT_EQ(greyView.GetChannels(), 1);
  EXPECT_EQ(greyView.GetLineBytes(), 12);

  // A rectangle with top and bottom given the wrong way round.
  CBufferImage part;
  ASSERT_EQ(part.CopyFrom(raw, 2, 40, 6, 10), 0);
  EXPECT_EQ(part.GetHeight(), 30);
  EXPECT_EQ(part.GetWidth(), 4);
  EXPECT_EQ(part.GetData(), raw.GetRow(10) + 2 * 3);
  EXPECT_EQ(part.GetLineBytes(), raw.GetLineBytes());

  // A record without blocks attaches to nothing.
  TRawImageContainer empty{nullptr, nullptr};
  CBufferImage none;
  EXPECT_EQ(none.AttachRawImage(empty), 1);
  EXPECT_TRUE(none.OwnsBuffer());
}

TEST(ImageContainerTest, DestroyingAttachedImageLeavesForeignBuffer) {
  std::vector<uint8_t> pixels(64, 0x5A);
  {
    CBufferImage view;
    ASSERT_EQ(view.Attach(8, 8, pixels.data(), 8, 8, 1), 0);
    EXPECT_EQ(view.Attach(8, 8, nullptr, 8, 8, 1), 1);
    EXPECT_EQ(view.GetData(), pixels.data());
  }
  EXPECT_EQ(pixels[63], 0x5A);
}

TEST(ImageContainerTest, MatImageGeometry) {
  MatImage image(cv::Mat(4, 5, CV_8UC3));
  EXPECT_EQ(image.GetDepth(), 8);
  EXPECT_EQ(image.GetChannels(), 3);
  EXPECT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetLineBytes(), 15);
  EXPECT_EQ(MatImage(cv::Mat(2, 2, CV_16UC1)).GetDepth(), 16);
  EXPECT_EQ(MatImage(cv::Mat(2, 2, CV_32FC1)).GetDepth(), 32);
  EXPECT_EQ(MatImage(cv::Mat(2, 2, CV_64FC1)).GetDepth(), 64);
  EXPECT_EQ(image.GetPixel(2, 1), image.data + 15 + 6);
}

TEST(ImageContainerTest, RawCreatePalettes) {
  CRawImageContainer grey;
  ASSERT_EQ(grey.Create(3, 3, 8, 1), 0);
  for (int i : {0, 1, 128, 255}) {
    const RGBQUAD& q = grey.bmi->bmiColors[i];
    EXPECT_EQ(q.rgbBlue, i);
    EXPECT_EQ(q.rgbRed, i);
    EXPECT_EQ(q.rgbReserved, i);
  }
  CRawImageContainer mono;
  ASSERT_EQ(mono.Create(9, 2, 1, 1), 0);
  EXPECT_EQ(mono.Header().biBitCount, 1);
  EXPECT_EQ(mono.bmi->bmiColors[0].rgbGreen, 0);
  EXPECT_EQ(mono.bmi->bmiColors[1].rgbGreen, 255);
  EXPECT_EQ(mono.GetLineBytes(), 4);
  CRawImageContainer nibble;
  ASSERT_EQ(nibble.Create(4, 2, 4, 1), 0);
  EXPECT_EQ(nibble.bmi->bmiColors[0].rgbBlue, 0);
  EXPECT_EQ(nibble.bmi->bmiColors[1].rgbBlue, 255);
  EXPECT_EQ(nibble.bmi->bmiColors[15].rgbBlue, 241);
  EXPECT_EQ(grey.SetStride(-1), -1);
  EXPECT_EQ(grey.SetStride(12), 1);
}

TEST(ImageContainerTest, AssignCopiesRowByRowWhenPaddingDiffers) {
  // Equal geometry, different row padding: 5 pixels of 3 bytes take 15
  // bytes in the matrix and 16 in the raw image.
  cv::Mat mat(3, 5, CV_8UC3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 15; ++x) mat.ptr(y)[x] = static_cast<uint8_t>(y * 20 + x);
  MatImage source(mat);
  CRawImageContainer target;
  ASSERT_EQ(AssignImageFrom(target, source), 0);
  EXPECT_EQ(target.GetWidth(), 5);
  EXPECT_EQ(target.GetBitsPerPixel(), 24);
  EXPECT_EQ(target.GetLineBytes(), 16);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(target.GetRow(y), mat.ptr(y), 15), 0);

  // Equal line bytes: one block.
  CBufferImage copy;
  ASSERT_EQ(AssignImageFrom(copy, target), 0);
  EXPECT_EQ(copy.GetLineBytes(), 16);
  EXPECT_EQ(std::memcmp(copy.GetData(), target.GetData(), 48), 0);
}

// Pixels whose buffer ends where an inaccessible page begins: a read past
// the last byte stops the test.
class GuardedPixels {
 public:
  explicit GuardedPixels(size_t bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    span_ = (bytes + page_ - 1) / page_ * page_ + page_;
    void* map = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(map);
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
    data_ = base_ + span_ - page_ - bytes;
  }
  ~GuardedPixels() {
    if (base_) munmap(base_, span_);
  }
  uint8_t* data() const { return data_; }

 private:
  size_t page_, span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// A view over a rectangle that reaches its parent's last row and right
// edge is copied row by row of its own pixels, in one block (the
// destination's line bytes equal the parent's) or row by row (they differ),
// without reading past the parent's last byte.
TEST(ImageContainerTest, AssignFromAViewStaysInsideTheParent) {
  struct Case {
    const char* name;
    int32_t width, height, channels;  // the parent, 8 bits a channel
    int32_t left, top;                // the view runs to the right and bottom edges
  } cases[] = {
      {"one block: the view's rows are padded to the parent's line bytes", 8, 4, 1, 2, 1},
      {"row by row: the view's rows are shorter than the parent's", 12, 4, 1, 6, 1},
      {"row by row, three channels", 8, 3, 3, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t stride = (c.width * c.channels + 3) & ~3;
    GuardedPixels pixels(static_cast<size_t>(stride) * c.height);
    ASSERT_NE(pixels.data(), nullptr);
    for (int32_t i = 0; i < stride * c.height; ++i) pixels.data()[i] = static_cast<uint8_t>(i);
    CBufferImage parent;
    ASSERT_EQ(parent.Attach(c.width, c.height, pixels.data(), stride, 8, c.channels), 0);
    CBufferImage view;
    ASSERT_EQ(view.CopyFrom(parent, c.left, c.top, c.width, c.height), 0);
    CBufferImage copy;
    ASSERT_EQ(AssignImageFrom(copy, view), 0);
    ASSERT_EQ(copy.GetHeight(), c.height - c.top);
    const size_t rowBytes = static_cast<size_t>(c.width - c.left) * c.channels;
    for (int32_t y = 0; y < copy.GetHeight(); ++y)
      EXPECT_EQ(std::memcmp(copy.GetRow(y), view.GetRow(y), rowBytes), 0) << "row " << y;
  }
}

TEST(ImageContainerTest, MatAndRawImageRoundTrip) {
  cv::Mat mat(3, 7, CV_8UC1);
  for (int i = 0; i < 21; ++i) mat.data[i] = static_cast<uint8_t>(i);
  TRawImageContainer raw = rawImageFromMat(mat, 11811, 11811);
  ASSERT_NE(raw.bmi, nullptr);
  EXPECT_EQ(raw.bmi->bmiHeader.biSizeImage, 24u);
  EXPECT_EQ(raw.bmi->bmiHeader.biXPelsPerMeter, 11811);
  cv::Mat back = matFromRawImage(raw);
  ASSERT_EQ(back.rows, 3);
  EXPECT_EQ(back.step[0], 8u);
  EXPECT_EQ(cv::countNonZero(back != mat), 0);
  FreeRawImageBlocks(raw);

  // The row padding is written as zeros even where the block held other
  // bytes before (a freed block of the same size is likely handed back).
  {
    cv::Mat wide(40, 201, CV_8UC3, cv::Scalar(7, 8, 9));
    uint8_t* used = AllocImageBits(DibRowBytes(201, 24) * 40);
    std::memset(used, 0xAB, DibRowBytes(201, 24) * 40);
    FreeImageBits(used);
    TRawImageContainer padded = rawImageFromMat(wide, 0, 0);
    const uint32_t line = DibRowBytes(201, 24);
    ASSERT_EQ(line, 604u);
    for (int y = 0; y < 40; ++y) {
      const uint8_t* row = padded.bits + static_cast<size_t>(y) * line;
      EXPECT_EQ(row[602], 9);
      EXPECT_EQ(row[603], 0) << "row " << y;
    }
    FreeRawImageBlocks(padded);
  }

  EXPECT_EQ(rawImageFromMat(cv::Mat(), 0, 0).bmi, nullptr);
  TRawImageContainer empty{nullptr, nullptr};
  EXPECT_TRUE(matFromRawImage(empty).empty());
}

}  // namespace
