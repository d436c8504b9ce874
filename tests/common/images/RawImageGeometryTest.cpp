// In-place geometry on raw rows, raw image pairs and container lists.
#include "common/images/raw_image_geometry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include "common/images/dib.h"
#include "results/rcl_holder.h"
#include "common/images/RawImageFixture.h"

using namespace common::images;
using testimg::OwnedRaw;
using testimg::Pattern;

// The buffer size is never passed in, so the current width, height and depth are what tell how
// much room there is: 100 x 100 at 8 bits is 10000 bytes, and 200 x 200 would need 40000. A
// refusal leaves the dimensions as they were.
TEST(RawImageData, ResizeRefusesGrowthAndShrinksInPlace) {
  std::vector<uint8_t> buffer(100 * 100, 7);
  int32_t w = 100, h = 100;
  EXPECT_EQ(ResizeImageData(buffer.data(), 8, &w, &h, 200, 200), kRawDoesNotFit);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(buffer[5000], 7);
  ASSERT_EQ(ResizeImageData(buffer.data(), 8, &w, &h, 50, 50), kRawOk);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(DibStride(8, w), 52);
  // Shrunk rows are packed at their own stride. 50 pixels pad to 52 bytes, so the last pixel of
  // row 49 sits at 52 * 49 + 49 = 2597.
  EXPECT_EQ(buffer[52 * 49 + 49], 7);
  EXPECT_EQ(ResizeImageData(buffer.data(), 16, &w, &h, 10, 10), kRawBadArgument);
  EXPECT_EQ(ResizeImageData(nullptr, 8, &w, &h, 10, 10), kRawBadArgument);
  EXPECT_EQ(ResizeImageData(buffer.data(), 8, &w, &h, 0, 10), kRawBadArgument);
}

TEST(RawImageData, ResizeIntoAnotherBuffer) {
  // A source of a single value keeps interpolation out of the expected result. Byte 63 is the last
  // pixel of the last row, 8 * 7 + 7.
  std::vector<uint8_t> src(4 * 4, 200), dst(8 * 8, 0);
  EXPECT_EQ(ResizeImageDataTo(src.data(), 8, 4, 4, dst.data(), 8, 8, true), kRawOk);
  EXPECT_EQ(dst[63], 200);
  EXPECT_EQ(ResizeImageDataTo(src.data(), 4, 4, 4, dst.data(), 8, 8, false), kRawBadArgument);
}

TEST(RawImageData, CropClipsAndKeepsAlignedRows) {
  cv::Mat m = Pattern(4, 6);
  OwnedRaw raw(m);
  int32_t w = 6, h = 4;
  // Cropping to the full image returns the same code as a rectangle wholly to the right of it, so
  // kRawBadArgument does not by itself mean a malformed rectangle.
  EXPECT_EQ(CropImageData(raw.image.bits, 8, &w, &h, RECT{0, 0, 6, 4}), kRawBadArgument);
  EXPECT_EQ(CropImageData(raw.image.bits, 8, &w, &h, RECT{10, 0, 20, 4}), kRawBadArgument);
  // The rectangle is clipped to the image first: left -10 becomes 0, and with exclusive right and
  // bottom edges columns 0 to 2 and rows 1 to 2 remain.
  ASSERT_EQ(CropImageData(raw.image.bits, 8, &w, &h, RECT{-10, 1, 3, 3}), kRawOk);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Rows stay 4-byte aligned: row 1 of the result starts at byte 4.
  EXPECT_EQ(raw.image.bits[0], m.at<uint8_t>(1, 0));
  EXPECT_EQ(raw.image.bits[4], m.at<uint8_t>(2, 0));
  EXPECT_EQ(raw.image.bits[6], m.at<uint8_t>(2, 2));
}

TEST(RawImageData, FlipKinds) {
  // The first stored byte tells the kinds apart: 16 starts row 1 (top-bottom), 2 ends row 0
  // (left-right), 18 is the last pixel (both). Kind 0 is refused, while 5 succeeds and leaves the
  // first byte alone.
  struct Case { int kind; int result; uint8_t first; };
  for (const Case& c : {Case{0, kRawBadArgument, 0}, Case{1, kRawOk, 16}, Case{2, kRawOk, 2},
                        Case{3, kRawOk, 18}, Case{5, kRawOk, 0}}) {
    cv::Mat m = Pattern(2, 3);  // row0 0 1 2, row1 16 17 18
    OwnedRaw raw(m);
    EXPECT_EQ(FlipImageData(raw.image.bits, 8, 3, 2, c.kind), c.result) << c.kind;
    EXPECT_EQ(raw.image.bits[0], c.first) << c.kind;
  }
  std::vector<uint8_t> b(16);
  // Left-right needs whole-byte pixels.
  EXPECT_EQ(FlipImageData(b.data(), 4, 2, 2, 2), kRawBadArgument);
  // Kind 3 includes the left-right step, so it is refused here too, whereas kind 1 alone works at
  // 1 and 4 bits, as the next test shows.
  EXPECT_EQ(FlipImageData(b.data(), 1, 2, 2, 3), kRawBadArgument);
}

TEST(RawImageData, TopBottomFlipSwapsWholeRowsAtEveryDepth) {
  for (const int32_t bpp : {1, 4, 8, 16, 24, 32}) {
    const int32_t width = 5, height = 3;
    const size_t stride = static_cast<size_t>(DibStride(bpp, width));
    std::vector<uint8_t> rows(stride * height);
    // The numbering runs through the padding as well, so the comparison covers whole strides. The
    // largest buffer is 20 * 3 = 60 bytes, so no value repeats. With three rows, the middle one
    // must stay in place.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> flipped = rows;
    ASSERT_EQ(FlipImageData(flipped.data(), bpp, width, height, 1), kRawOk) << bpp;
    for (int32_t y = 0; y < height; ++y) {
      EXPECT_TRUE(std::equal(flipped.begin() + y * stride, flipped.begin() + (y + 1) * stride,
                             rows.begin() + (height - 1 - y) * stride))
          << bpp << " bits, row " << y;
    }
  }
}

TEST(RawImageData, QuarterTurnsKeepOnlyWhatFits) {
  cv::Mat m = Pattern(8, 4);  // 4 wide, 8 high
  OwnedRaw raw(m);
  int32_t w = 4, h = 8;
  ASSERT_EQ(RotateImageData(raw.image.bits, 8, &w, &h, 1), kRawOk);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  // Kind 1: transpose, then top-bottom: stored (x, y) = source (y, 3 - x)...
  cv::Mat t = raw.rows();
  EXPECT_EQ(t.at<uint8_t>(0, 0), m.at<uint8_t>(0, 3));
  EXPECT_EQ(t.at<uint8_t>(0, 7), m.at<uint8_t>(7, 3));

  cv::Mat small = Pattern(2, 3);
  OwnedRaw raw2(small);
  w = 3;
  h = 2;
  // A 3 x 2 image takes two 4-byte rows, 8 bytes. Turned to 2 x 3 it would take three, so the last
  // row is dropped and the reported height is 2.
  ASSERT_EQ(RotateImageData(raw2.image.bits, 8, &w, &h, 3), kRawOk);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);  // 12 turned bytes, 8 kept
  EXPECT_EQ(RotateImageData(raw2.image.bits, 8, &w, &h, 0), kRawBadArgument);
  // Kind 0 is an error but an unknown 9 is not, the same split as FlipImageData makes between 0
  // and 5.
  EXPECT_EQ(RotateImageData(raw2.image.bits, 8, &w, &h, 9), kRawOk);
}

TEST(RawImagePair, ResizeMergesCloseResolutions) {
  OwnedRaw raw(cv::Mat(1000, 1000, CV_8UC1, cv::Scalar(1)), 11811, 11811);
  // Resolution shrinks with the image: 11811 * 500 / 1000 = 5905.5 and 11811 * 499 / 1000 =
  // 5893.7. These are close enough to count as one, so both axes get 5905.
  ASSERT_TRUE(ResizeRawImage(&raw.image, 500, 499));
  EXPECT_EQ(raw.header().biWidth, 500);
  EXPECT_EQ(raw.header().biHeight, 499);
  EXPECT_EQ(raw.header().biXPelsPerMeter, 5905);
  EXPECT_EQ(raw.header().biYPelsPerMeter, 5905);
  EXPECT_EQ(raw.header().biSizeImage, 500u * 499);
  EXPECT_FALSE(ResizeRawImage(&raw.image, 2000, 2000));
  EXPECT_EQ(raw.header().biWidth, 500);
}

TEST(RawImagePair, CropAndRotateUpdateTheHeader) {
  OwnedRaw raw(Pattern(6, 5, CV_8UC3), 100, 200);
  ASSERT_TRUE(CropRawImage(&raw.image, RECT{1, 1, 4, 5}));
  EXPECT_EQ(raw.header().biWidth, 3);
  EXPECT_EQ(raw.header().biHeight, 4);
  EXPECT_EQ(raw.header().biSizeImage, 12u * 4);
  ASSERT_TRUE(RotateRawImage(&raw.image, 2));
  ASSERT_TRUE(RotateRawImage(&raw.image, 1));
  EXPECT_EQ(raw.header().biWidth, 4);
  // The turns took the size from 3 x 4 to 4 x 3, but the resolutions keep their axes: y is still
  // 200, not swapped with the 100 of x.
  EXPECT_EQ(raw.header().biYPelsPerMeter, 200);
  TRawImageContainer empty{nullptr, nullptr};
  EXPECT_FALSE(RotateRawImage(&empty, 1));
}

// Every byte of every pixel a value of its own (the images are small).
cv::Mat Numbered(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  // Starting at 1 keeps 0 out of the pixels, so zero padding cannot pass for image data. The
  // largest case, 5 x 3 with three channels, ends at 45.
  int next = 1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols * m.channels(); ++x) m.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(next++);
  return m;
}

TEST(RawImagePair, TurnsKeepEveryRowAtEveryDepth) {
  // Some sizes need more room once turned: 5 x 3 at 24 bits is 3 rows of 16 bytes, 48 in all, but
  // 3 x 5 is 5 rows of 12, or 60. RotateImageData drops rows in that situation; RotateRawImage
  // must keep them.
  struct Case {
    int type, width, height;
  } cases[] = {{CV_8UC3, 5, 3}, {CV_8UC3, 7, 2}, {CV_8UC3, 1, 1}, {CV_8UC1, 3, 5}, {CV_8UC4, 3, 2}};
  struct Turn {
    // back undoes kind: 1 and 3 are opposite quarter turns, and 2 is its own inverse.
    int32_t kind, back;
    int rotate;  // what the turn does to the stored rows
  } turns[] = {{1, 3, cv::ROTATE_90_COUNTERCLOCKWISE}, {2, 2, cv::ROTATE_180}, {3, 1, cv::ROTATE_90_CLOCKWISE}};
  for (const Case& c : cases) {
    for (const Turn& t : turns) {
      const std::string name = std::to_string(8 * CV_ELEM_SIZE(c.type)) + " bpp " + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + " kind " + std::to_string(t.kind);
      const cv::Mat original = Numbered(c.height, c.width, c.type);
      OwnedRaw raw(original, 300, 400);
      const int32_t bpp = raw.header().biBitCount;
      ASSERT_EQ(bpp, 8 * CV_ELEM_SIZE(c.type)) << name;

      ASSERT_TRUE(RotateRawImage(&raw.image, t.kind)) << name;
      const bool quarter = t.kind != 2;
      const int32_t w = quarter ? c.height : c.width, h = quarter ? c.width : c.height;
      EXPECT_EQ(raw.header().biWidth, w) << name;
      EXPECT_EQ(raw.header().biHeight, h) << name;
      EXPECT_EQ(raw.header().biSizeImage, static_cast<uint32_t>(DibStride(bpp, w) * h)) << name;
      EXPECT_EQ(raw.header().biXPelsPerMeter, 300) << name;
      cv::Mat expected;
      cv::rotate(original, expected, t.rotate);
      cv::Mat turned = raw.rows();
      ASSERT_EQ(turned.size(), expected.size()) << name;
      EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0.0) << name;
      // The row padding of the turned image is zero.
      for (int y = 0; y < h; ++y)
        for (int32_t b = w * bpp / 8; b < DibStride(bpp, w); ++b)
          EXPECT_EQ(raw.image.bits[y * DibStride(bpp, w) + b], 0) << name << " row " << y;

      // The second turn starts from whatever buffer and header the first one left, so it also
      // proves that the two still agree.
      ASSERT_TRUE(RotateRawImage(&raw.image, t.back)) << name;
      EXPECT_EQ(raw.header().biWidth, c.width) << name;
      EXPECT_EQ(raw.header().biHeight, c.height) << name;
      EXPECT_EQ(raw.header().biSizeImage, static_cast<uint32_t>(DibStride(bpp, c.width) * c.height)) << name;
      cv::Mat back = raw.rows();
      ASSERT_EQ(back.size(), original.size()) << name;
      EXPECT_EQ(cv::norm(back, original, cv::NORM_INF), 0.0) << name;
    }
  }
}

TEST(RawImagePair, CopyRegionExcludesTheLastRowAndColumn) {
  cv::Mat m = Pattern(10, 10);
  OwnedRaw raw(m, 300, 400);
  TRawImageContainer* out = nullptr;
  // Right and bottom must stay below the width and height, so right = 10 is refused on a 10-wide
  // image. The next rectangle has no width at all.
  EXPECT_FALSE(CopyRawImageRegion(&raw.image, RECT{0, 0, 10, 5}, &out));
  EXPECT_FALSE(CopyRawImageRegion(&raw.image, RECT{5, 5, 5, 8}, &out));
  ASSERT_TRUE(CopyRawImageRegion(&raw.image, RECT{2, 3, 9, 9}, &out));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->bmi->bmiHeader.biWidth, 7);
  EXPECT_EQ(out->bmi->bmiHeader.biYPelsPerMeter, 400);
  EXPECT_EQ(matFromRawImage(*out).at<uint8_t>(0, 0), m.at<uint8_t>(3, 2));
  // The output pointer must be null on entry, otherwise the call is refused. The copy belongs to
  // the caller, who frees its blocks first and then the struct through which they are reached.
  EXPECT_FALSE(CopyRawImageRegion(&raw.image, RECT{2, 3, 9, 9}, &out));  // output taken
  FreeRawImageBlocks(*out);
  delete out;
}

TEST(RawImageList, OperationsTouchTheirTypesAndReportMissingImages) {
  OwnedRaw a(Pattern(4, 4)), b(Pattern(4, 4)), uncropped(Pattern(4, 4));
  TResultContainer items[4] = {testimg::RawContainer(a.image), testimg::RawContainer(b.image, 128),
                               testimg::RawContainer(uncropped.image, 6, 16), {}};
  items[3].result_type = 1;  // no buffer
  TResultContainerList list{3, items};
  ASSERT_TRUE(FlipRawImagesInList(&list));
  EXPECT_EQ(uncropped.image.bits[0], 48);  // type 16 flipped as well
  // A 4 x 4 image keeps its size in a quarter turn, so the width of 4 checked below depends on the
  // crop alone.
  ASSERT_TRUE(RotateRawImagesInList(&list, 16, 1));
  ASSERT_TRUE(CropRawImagesInList(&list, RECT{0, 0, 2, 2}));
  EXPECT_EQ(a.header().biWidth, 2);
  EXPECT_EQ(uncropped.header().biWidth, 4);  // only type 1 cropped
  // Raising Count brings in the container without a buffer. It turns the result false but does not
  // end the loop, while a list with no entries counts as success.
  list.Count = 4;
  EXPECT_FALSE(ResizeRawImagesInList(&list, 1, 1));
  EXPECT_EQ(b.header().biWidth, 1);  // the others still done
  TResultContainerList empty{0, nullptr};
  EXPECT_TRUE(ResizeRawImagesInList(&empty, 1, 1));
}

TEST(RawImageMatrices, DeslantMapsTheSlantedRectangleUpright) {
  cv::Mat src(40, 40, CV_8UC1, cv::Scalar(0));
  src(cv::Rect(10, 10, 10, 10)).setTo(255);
  cv::Mat dst;
  DeslantRect(src, cv::Rect(10, 10, 10, 10), 0.0f, dst);
  ASSERT_EQ(dst.size(), cv::Size(10, 10));
  // At angle 0 the cut must coincide with the white square. A shift by one pixel would bring in
  // black and give fewer than 100.
  EXPECT_EQ(cv::countNonZero(dst), 100);
  cv::Mat untouched;
  DeslantRect(src, cv::Rect(0, 0, 0, 10), 5.0f, untouched);
  EXPECT_TRUE(untouched.empty());
}

TEST(RawImageMatrices, MarginParameters) {
  cv::Mat src = Pattern(10, 20);
  cv::Mat dst;
  Json::Value none(Json::objectValue);
  ApplyMarginParams(none, src, dst);
  EXPECT_EQ(dst.data, src.data);  // shared, not copied

  Json::Value both_cut(Json::objectValue);
  // Margins are percentages of the width: on 20 columns, -10 is 2 and -95 is 19, together 21 and
  // more than there are. Neither cut is then applied.
  both_cut["l"] = -10;
  both_cut["r"] = -95;
  ApplyMarginParams(both_cut, src, dst);
  EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);  // both margins dropped

  Json::Value turn(Json::objectValue);
  turn["turn"] = true;
  cv::Mat halves(10, 20, CV_8UC1, cv::Scalar(0));
  halves(cv::Rect(10, 0, 10, 10)).setTo(200);
  ApplyMarginParams(turn, halves, dst);
  ASSERT_EQ(dst.size(), halves.size());
  EXPECT_GT(dst.at<uint8_t>(5, 3), 150);  // the bright half moved to the left
  EXPECT_LT(dst.at<uint8_t>(5, 16), 50);

  Json::Value cut_left(Json::objectValue);
  cut_left["l"] = -50;
  ApplyMarginParams(cut_left, src, dst);
  ASSERT_EQ(dst.size(), src.size());
  EXPECT_EQ(dst.at<uint8_t>(0, 0), src.at<uint8_t>(0, 10));  // left half cut, stretched back
}

TEST(RawImageMatrices, MarginParametersOverAList) {
  OwnedRaw first(Pattern(10, 20), 300, 0), second(Pattern(10, 20), 11811, 11000);
  TResultContainer other{};
  other.result_type = 45;
  TResultContainer items[3] = {testimg::RawContainer(first.image, 128, 1, 2), other,
                               testimg::RawContainer(second.image, 6, 1, 3)};
  TResultContainerList list{3, items};
  Json::Value params(Json::objectValue);
  params["l"] = 10;
  common::container::RclHolder output;
  ASSERT_EQ(ApplyMarginParamsToList(params, &list, output), 0);
  ASSERT_EQ(output.list().Count, 3u);
  // Raw images come after the other containers and keep their own order. The containers passed by
  // reference still point at the caller's data, which must outlive the output, while the new
  // images are owned by it.
  EXPECT_EQ(output.list().List[0].result_type, 45u);  // the rest first, by reference
  const TResultContainer& made = output.list().List[1];
  EXPECT_TRUE(output.isOwned(made));
  EXPECT_EQ(made.light, 128u);
  EXPECT_EQ(made.page_idx, 2u);
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(made.buffer);
  EXPECT_EQ(raw->bmi->bmiHeader.biWidth, 20);
  // The resolution of the first raw image with a size, on both axes.
  EXPECT_EQ(raw->bmi->bmiHeader.biXPelsPerMeter, 300);
  EXPECT_EQ(reinterpret_cast<const TRawImageContainer*>(output.list().List[2].buffer)
                ->bmi->bmiHeader.biYPelsPerMeter,
            300);

  // The container of type 45 has no buffer either and does no harm, but a raw image container
  // without one fails the whole call.
  items[0].buffer = nullptr;
  common::container::RclHolder failed;
  EXPECT_EQ(ApplyMarginParamsToList(params, &list, failed), 1);
}
