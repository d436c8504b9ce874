// Raw image conversions (row padding, shared pixels, header reuse) and the
// profile statistics.
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "dochelpers/image_ops.h"
#include "results/image/buffer_image.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

// A 24-bit raw image 3 x 2 whose 12-byte rows carry 3 padding bytes of 0xEE.
TRawImageContainer Padded24() {
  TRawImageContainer image{AllocBitmapInfo(), AllocImageBits(24)};
  BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  h.biSize = 40;
  h.biWidth = 3;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = 24;
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 9; ++i) image.bits[y * 12 + i] = static_cast<uint8_t>(y * 10 + i);
    std::memset(image.bits + y * 12 + 9, 0xEE, 3);
  }
  return image;
}

using Runs = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

TEST(RawImages, CopyReadsPaddedRows) {
  TRawImageContainer image = Padded24();
  cv::Mat copy;
  ASSERT_EQ(matCopyFromRawImage(&image, copy), 0);
  ASSERT_EQ(copy.type(), CV_8UC3);
  EXPECT_EQ(copy.step[0], 9u);
  EXPECT_EQ(copy.at<cv::Vec3b>(1, 0)[0], 10);  // second row starts after the padding
  EXPECT_EQ(copy.at<cv::Vec3b>(1, 2)[2], 18);
  EXPECT_NE(copy.data, image.bits);

  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(5));
  TRawImageContainer noPixels{image.bmi, nullptr};
  EXPECT_EQ(matCopyFromRawImage(&noPixels, untouched), -1);
  EXPECT_EQ(matCopyFromRawImage(nullptr, untouched), -1);
  EXPECT_EQ(untouched.at<uint8_t>(0), 5);
  FreeRawImageBlocks(image);
}

TEST(RawImages, WrapSharesPixels) {
  TRawImageContainer image = Padded24();
  cv::Mat view = matWrapRawImage(&image);
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.data, image.bits);
  EXPECT_EQ(view.step[0], 12u);  // biSizeImage / biHeight
  image.bmi->bmiHeader.biSizeImage = 0;
  EXPECT_EQ(matWrapRawImage(&image).step[0], 12u);  // no size: the rows stay padded
  image.bmi->bmiHeader.biSizeImage = 10;  // not even two unpadded rows
  EXPECT_TRUE(matWrapRawImage(&image).empty());
  image.bmi->bmiHeader.biHeight = 0;
  EXPECT_TRUE(matWrapRawImage(&image).empty());
  FreeRawImageBlocks(image);
}

TEST(RawImages, ViewFallsBackToTheRowRule) {
  TRawImageContainer image = Padded24();
  const struct {
    uint32_t sizeImage;
    int32_t height;
    size_t step;  // 0: empty view
  } cases[] = {
      {24, 2, 12},   // biSizeImage / biHeight
      {32, 2, 12},   // slack past the padded rows stays slack
      {0, 2, 12},    // no size: bytes per row rounded up to 4
      {25, 2, 12},   // not a whole number of rows
      {18, 2, 9},    // rows stored without padding
      {20, 2, 9},    // unpadded rows and slack, too few for padded ones
      {10, 2, 0},    // fewer bytes than the rows: no view
      {24, 0, 0},
      {24, -2, 0},
  };
  for (const auto& c : cases) {
    image.bmi->bmiHeader.biSizeImage = c.sizeImage;
    image.bmi->bmiHeader.biHeight = c.height;
    const cv::Mat view = matViewOfRawImage(&image);
    if (c.step == 0) {
      EXPECT_TRUE(view.empty()) << c.sizeImage << "/" << c.height;
      continue;
    }
    ASSERT_FALSE(view.empty()) << c.sizeImage;
    EXPECT_EQ(view.step[0], c.step) << c.sizeImage;
    EXPECT_EQ(view.data, image.bits);
    EXPECT_EQ(view.channels(), 3);
  }
  EXPECT_TRUE(matViewOfRawImage(nullptr).empty());
  FreeRawImageBlocks(image);
}

TEST(RawImages, CopyIntoAndReplace) {
  TRawImageContainer image = Padded24();
  cv::Mat rows(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(copyMatToRawImage(rows, &image), 0);
  EXPECT_EQ(image.bits[12], 1);
  EXPECT_EQ(image.bits[12 + 8], 3);
  EXPECT_EQ(image.bits[12 + 9], 0xEE);  // padding left alone
  cv::Mat wider(2, 4, CV_8UC3, cv::Scalar(9, 9, 9));
  EXPECT_EQ(copyMatToRawImage(wider, &image), 0);  // another size: nothing written
  EXPECT_EQ(image.bits[0], 1);

  // Rows packed without padding (image size = width x height): written with
  // the stride the view reads them with, nothing past the image size.
  TRawImageContainer packed{AllocBitmapInfo(), AllocImageBits(24)};
  packed.bmi->bmiHeader = image.bmi->bmiHeader;
  packed.bmi->bmiHeader.biWidth = 5;
  packed.bmi->bmiHeader.biHeight = 3;
  packed.bmi->bmiHeader.biBitCount = 8;
  packed.bmi->bmiHeader.biSizeImage = 15;
  std::memset(packed.bits, 0xEE, 24);
  cv::Mat three(3, 5, CV_8UC1);
  for (int y = 0; y < 3; ++y) three.row(y).setTo(y + 1);
  EXPECT_EQ(copyMatToRawImage(three, &packed), 0);
  EXPECT_EQ(matViewOfRawImage(&packed).step[0], 5u);
  EXPECT_EQ(packed.bits[5], 2);
  EXPECT_EQ(packed.bits[14], 3);
  EXPECT_EQ(packed.bits[15], 0xEE);
  EXPECT_EQ(packed.bits[20], 0xEE);
  FreeRawImageBlocks(packed);

  BITMAPINFO* header = image.bmi;
  EXPECT_EQ(rawImageAssignFromMat(cv::Mat(), 100, &image), -1);
  EXPECT_EQ(image.bmi, header);
  ASSERT_EQ(rawImageAssignFromMat(cv::Mat(3, 5, CV_8UC1, cv::Scalar(4)), 3937, &image), 0);
  EXPECT_EQ(image.bmi->bmiHeader.biWidth, 5);
  EXPECT_EQ(image.bmi->bmiHeader.biBitCount, 8);
  EXPECT_EQ(image.bmi->bmiHeader.biYPelsPerMeter, 3937);
  EXPECT_EQ(image.bits[8], 4);  // second row after 8-byte padded rows
  FreeRawImageBlocks(image);
}

// Every reader and writer of a container's rows finds them at one row step:
// a 24-bit 3 x 4 container whose image size holds the rows unpadded (36
// bytes), padded (48) or is not given. Written from a matrix and read back by
// each view and copy, every byte comes back.
TEST(RawImages, EveryReaderAndWriterTakesTheSameRows) {
  const struct {
    uint32_t sizeImage;
    size_t block;
    size_t step;
  } cases[] = {{36, 36, 9}, {48, 48, 12}, {0, 48, 12}};
  cv::Mat pixels(4, 3, CV_8UC3);
  for (int i = 0; i < 36; ++i) pixels.data[i] = static_cast<uint8_t>(i + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeImage);
    TRawImageContainer image{AllocBitmapInfo(), AllocImageBits(c.block)};
    BITMAPINFOHEADER& h = image.bmi->bmiHeader;
    h.biSize = 40;
    h.biWidth = 3;
    h.biHeight = 4;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = c.sizeImage;
    EXPECT_EQ(copyMatToRawImage(pixels, &image), 0);
    EXPECT_EQ(image.bits[c.step * 3 + 8], 36);  // the last row's last byte
    cv::Mat copy;
    ASSERT_EQ(matCopyFromRawImage(&image, copy), 0);
    const cv::Mat views[] = {copy, matWrapRawImage(&image), matViewOfRawImage(&image), matFromRawImage(image)};
    for (const cv::Mat& view : views) {
      ASSERT_EQ(view.size(), pixels.size());
      ASSERT_EQ(view.type(), CV_8UC3);
      EXPECT_EQ(cv::norm(view, pixels, cv::NORM_INF), 0);
    }
    EXPECT_EQ(views[1].step[0], c.step);
    EXPECT_EQ(views[2].step[0], c.step);
    EXPECT_EQ(views[3].step[0], c.step);
    FreeRawImageBlocks(image);
  }
}

// Unpadded rows that end where the mapped memory ends (a guard page after
// them) are read without touching the guard page.
TEST(RawImages, UnpaddedRowsAtTheEndOfMemoryAreReadInside) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<uint8_t*>(block) + page, page, PROT_NONE), 0);
  uint8_t* bits = static_cast<uint8_t*>(block) + page - 36;
  for (int i = 0; i < 36; ++i) bits[i] = static_cast<uint8_t>(100 + i);
  BITMAPINFO* header = AllocBitmapInfo();
  BITMAPINFOHEADER& h = header->bmiHeader;
  h.biSize = 40;
  h.biWidth = 3;
  h.biHeight = 4;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = 36;
  const TRawImageContainer image{header, bits};
  cv::Mat copy;
  ASSERT_EQ(matCopyFromRawImage(&image, copy), 0);
  EXPECT_EQ(copy.at<cv::Vec3b>(3, 2)[2], 135);
  const cv::Mat clone = matFromRawImage(image).clone();
  ASSERT_EQ(clone.rows, 4);
  EXPECT_EQ(clone.at<cv::Vec3b>(3, 2)[2], 135);
  EXPECT_EQ(cv::norm(matViewOfRawImage(&image).clone(), copy, cv::NORM_INF), 0);
  FreeBitmapInfo(header);
  munmap(block, 2 * page);
}

TEST(RawImages, BufferImageOverMatrix) {
  cv::Mat m(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  CBufferImage image;
  ASSERT_EQ(bufferImageFromMat(m(cv::Rect(1, 1, 3, 2)), image), 0);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetLineBytes(), 18);  // the parent matrix's stride
  EXPECT_EQ(image.GetChannels(), 3);
  EXPECT_FALSE(image.OwnsBuffer());
  EXPECT_EQ(image.GetData(), m.ptr<uint8_t>(1) + 3);
}

TEST(Profiles, DensestWindow) {
  const int32_t v[] = {0, 4, 4, 0};
  float centroid = 0;
  int32_t mass = 0, centre = -1;
  ASSERT_EQ(DensestWindowCentroid(v, 4, 2, &centroid, &mass, &centre), 0);
  EXPECT_EQ(centre, 2);  // centres 1 and 2 both sum to 8; the later wins
  EXPECT_EQ(mass, 8);
  EXPECT_FLOAT_EQ(centroid, 1.5f);
  const int32_t zeros[] = {0, 0, 0};
  EXPECT_EQ(DensestWindowCentroid(zeros, 3, 3, &centroid, &mass, &centre), 1);
  EXPECT_EQ(centre, 2);
  EXPECT_EQ(DensestWindowCentroid(v, 0, 3, &centroid, &mass, &centre), 1);
}

TEST(Profiles, PeaksWithTriangularWindow) {
  std::vector<int32_t> v(10, 0);
  v[7] = 10;
  Runs peaks{{1, 1}};
  PickProfilePeaks(v, 3, peaks);
  EXPECT_EQ(peaks, (Runs{{8, 10}}));
  std::vector<int32_t> two(20, 0);
  two[3] = 6;
  two[12] = 9;
  PickProfilePeaks(two, 5, peaks);  // kernel 1/3, 2/3, 1, 2/3, 1/3
  EXPECT_EQ(peaks, (Runs{{13, 9}, {4, 6}}));
  PickProfilePeaks({}, 3, peaks);
  EXPECT_TRUE(peaks.empty());
}

TEST(Profiles, CircularSumsAndRuns) {
  std::vector<float> sums, centroids;
  CircularWindowSums({1, 0, 0, 0, 2}, 3, sums, centroids);
  EXPECT_EQ(sums, (std::vector<float>{3, 1, 0, 2, 3}));
  EXPECT_FLOAT_EQ(centroids[0], -2.0f / 3.0f);  // weight 2 one place before, 1 here
  EXPECT_FLOAT_EQ(centroids[2], 2.0f);          // an empty window gives its own index
  CircularWindowSums({}, 3, sums, centroids);
  EXPECT_TRUE(sums.empty());

  const uint8_t bytes[] = {5, 9, 9, 1, 9};
  Runs runs{{-1, -1}};
  FindRunsAboveLevel(bytes, 5, 5, runs);
  EXPECT_EQ(runs, (Runs{{-1, -1}, {1, 3}, {4, 5}}));  // appended
}

TEST(Profiles, DarknessOfRowsAndColumns) {
  cv::Mat rows = (cv::Mat_<uint8_t>(2, 3) << 10, 20, 30, 255, 255, 255);
  std::vector<uint8_t> profile;
  int32_t scratch[256];
  RowDarknessProfile(rows, 2.0, profile, scratch);
  EXPECT_EQ(profile, (std::vector<uint8_t>{240, 0}));
  RowDarknessProfile(rows, 0.0, profile, scratch);
  EXPECT_EQ(profile, (std::vector<uint8_t>{255, 255}));

  cv::Mat columns = (cv::Mat_<uint8_t>(3, 2) << 10, 200, 20, 200, 31, 200);
  CBufferImage view;
  bufferImageFromMat(columns, view);
  ColumnDarknessProfile(view, 2, profile);
  EXPECT_EQ(profile, (std::vector<uint8_t>{240, 55}));
}

TEST(Profiles, ListStatistics) {
  float mean = -1;
  int32_t deviation = -1;
  EXPECT_EQ(computeMeanStdDev({}, &mean, &deviation), 1);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(deviation, 0);
  EXPECT_EQ(computeMeanStdDev({1, 2, 3, 6}, &mean, &deviation), 0);
  EXPECT_FLOAT_EQ(mean, 3.0f);
  EXPECT_EQ(deviation, 1);  // sqrt(3.5) truncated
  uint64_t m = 9, d = 9;
  MeanStdDevOfPairFirsts({}, &m, &d);
  EXPECT_EQ(m, 9u);
  MeanStdDevOfPairFirsts({{2, 100}, {6, -4}}, &m, &d);
  EXPECT_EQ(m, 4u);
  EXPECT_EQ(d, 2u);
}
