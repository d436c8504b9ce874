/*
 * Checks the helpers that move pixels between cv::Mat and TRawImageContainer, a bitmap header with
 * a separate pixel block, and the pixel operations that go with them. Raw rows are padded to four
 * bytes, which a matrix of its own need not be, so several tests compare the row step or read a
 * byte at a known offset. A matrix from rawImageToMat is a view on the container's bits, while
 * matToRawImage and duplicateRawImage fill containers with blocks that the caller frees. Refused
 * inputs are checked by status code.
 */
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ColourTestImages.h"
#include "calibration/colour/CalibrateMaps.h"

namespace cc = colorcompensation;
using colourtest::OwnedImage;

namespace {

struct StepCase {
  int width;
  int channels;
  // Bytes per row rounded up to a multiple of four: 5 * 3 = 15 becomes 16, 1 * 3 = 3 becomes 4,
  // and 4 stays 4.
  size_t step;
};

TEST(RawImageHelpers, ViewsUsePaddedRowSteps) {
  const StepCase cases[] = {{5, 3, 16}, {5, 1, 8}, {4, 1, 4}, {4, 3, 12}, {1, 3, 4}, {7, 1, 8}};
  for (const StepCase& c : cases) {
    TRawImageContainer raw{nullptr, nullptr};
    ASSERT_EQ(cc::allocRawImage(2, c.width, c.channels, &raw), cc::kOk);
    cv::Mat m;
    EXPECT_EQ(cc::rawImageToMat(&raw, m), cc::kOk);
    EXPECT_EQ(m.step[0], c.step) << c.width << "x" << c.channels;
    EXPECT_EQ(static_cast<const void*>(m.data), static_cast<const void*>(raw.bits));
    // Ends the life of the view too: m points into raw.bits and must not be read after this.
    FreeRawImageBlocks(raw);
  }
}

TEST(RawImageHelpers, ViewFailures) {
  TRawImageContainer none{nullptr, nullptr};
  cv::Mat m;
  EXPECT_EQ(cc::rawImageToMat(nullptr, m), cc::kBadInput);
  EXPECT_EQ(cc::rawImageToMat(&none, m), cc::kBadInput);
  TRawImageContainer raw{nullptr, nullptr};
  ASSERT_EQ(cc::allocRawImage(3, 5, 1, &raw), cc::kOk);
  // A zero width is told apart from missing blocks: kNoImage here, kBadInput above.
  raw.bmi->bmiHeader.biWidth = 0;
  EXPECT_EQ(cc::rawImageToMat(&raw, m), cc::kNoImage);
  // A header claiming more rows than its pixel block holds is refused.
  raw.bmi->bmiHeader.biWidth = 5;
  // 300 rows of 8 bytes need 2400 bytes, but the block was made for 3 rows, 24 bytes. Without the
  // refusal the view would reach past its end.
  raw.bmi->bmiHeader.biHeight = 300;
  EXPECT_EQ(cc::rawImageToMat(&raw, m), cc::kMismatch);
  FreeRawImageBlocks(raw);
}

TEST(RawImageHelpers, MatToRawImageBuildsHeaderAndPalette) {
  cv::Mat m(2, 5, CV_8UC3, cv::Scalar(1, 2, 3));
  TRawImageContainer raw{nullptr, nullptr};
  ASSERT_EQ(cc::matToRawImage(m, &raw), cc::kOk);
  const BITMAPINFOHEADER h = raw.bmi->bmiHeader;
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 32u);
  // The palette is written for 24-bit images as well, and its entry 200 has the value 200.
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(+raw.bmi->bmiColors[200].rgbGreen, 200);
  // Row 1 starts at byte 16, and its third byte is the red value of the first pixel.
  EXPECT_EQ(+raw.bits[16 + 2], 3);
  EXPECT_EQ(cc::matToRawImage(cv::Mat(), &raw), cc::kBadInput);
  EXPECT_EQ(cc::matToRawImage(m, nullptr), cc::kBadInput);
  FreeRawImageBlocks(raw);
}

TEST(RawImageHelpers, MatIntoRawImageChecksFormat) {
  OwnedImage grey(cv::Mat(2, 5, CV_8U, cv::Scalar(0)));
  EXPECT_EQ(cc::matIntoRawImage(cv::Mat(2, 5, CV_8UC3), &grey.raw), cc::kBadInput);
  // A wrong size has another code than a wrong type; the container is not resized to fit.
  EXPECT_EQ(cc::matIntoRawImage(cv::Mat(3, 5, CV_8U), &grey.raw), cc::kMismatch);
  EXPECT_EQ(cc::matIntoRawImage(cv::Mat(), &grey.raw), cc::kBadInput);
  EXPECT_EQ(cc::matIntoRawImage(cv::Mat(2, 5, CV_8U, cv::Scalar(9)), &grey.raw), cc::kOk);
  EXPECT_EQ(+grey.raw.bits[8 + 4], 9);
}

// The copy back keeps the rows where the view found them, whatever image
// size the header gives beyond the aligned rows: a 5 x 2 grey record
// (aligned row 8 bytes) with `extra` bytes more in its image size.
TEST(RawImageHelpers, MatIntoRawImageUsesTheViewsRowStep) {
  // With 2, 6 and 40 bytes extra, the image size divided by two rows gives 9, 11 and 28 instead of
  // 8. A step derived that way would shift the second row.
  for (const size_t extra : {size_t{0}, size_t{1}, size_t{2}, size_t{6}, size_t{40}}) {
    SCOPED_TRACE(extra);
    TRawImageContainer raw{nullptr, nullptr};
    ASSERT_EQ(cc::allocRawImage(2, 5, 1, &raw), cc::kOk);
    // The block is exchanged together with biSizeImage, because a header that claims more than its
    // block holds is refused.
    FreeImageBits(raw.bits);
    raw.bmi->bmiHeader.biSizeImage = static_cast<DWORD>(16 + extra);
    raw.bits = AllocImageBits(16 + extra);
    cv::Mat pixels(2, 5, CV_8U);
    // Row 1 gets 11 to 15, so a shifted row cannot pass for the right one.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) pixels.at<uint8_t>(y, x) = static_cast<uint8_t>(10 * y + x + 1);
    // A separate matrix copied in, then read through a new view.
    ASSERT_EQ(cc::matIntoRawImage(pixels, &raw), cc::kOk);
    cv::Mat view;
    ASSERT_EQ(cc::rawImageToMat(&raw, view), cc::kOk);
    EXPECT_EQ(cv::norm(view, pixels, cv::NORM_INF), 0);
    // The view itself written and copied back, as the frame compensation does.
    view.setTo(0);
    pixels.copyTo(view);
    ASSERT_EQ(cc::matIntoRawImage(view, &raw), cc::kOk);
    EXPECT_EQ(cv::norm(view, pixels, cv::NORM_INF), 0);
    // Byte 12 read without a view: row 1, column 4, 10 + 4 + 1 = 15. A wrong step used by both the
    // copy and the view would cancel out in the norms above.
    EXPECT_EQ(+raw.bits[8 + 4], 15);
    FreeRawImageBlocks(raw);
  }
}

TEST(RawImageHelpers, PickChannelAnswersWhatItDid) {
  cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  struct Case {
    int channel;
    int result;
    // -1 marks a refused channel, where the target has to stay empty. Channels count red first,
    // the reverse of the BGR storage, and 3 means grey.
    int value;
  } cases[] = {{0, cc::kOk, 30}, {1, cc::kOk, 20}, {2, cc::kOk, 10}, {4, cc::kBadInput, -1}, {-1, cc::kBadInput, -1}};
  for (const Case& c : cases) {
    cv::Mat target;
    EXPECT_EQ(cc::pickChannel(bgr, target, c.channel), c.result) << c.channel;
    if (c.value >= 0) EXPECT_EQ(+target.at<uint8_t>(0, 0), c.value);
    else EXPECT_TRUE(target.empty());
  }
  cv::Mat grey;
  EXPECT_EQ(cc::pickChannel(bgr, grey, 3), cc::kOk);
  cv::Mat expected;
  cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(grey.at<uint8_t>(0, 0), expected.at<uint8_t>(0, 0));
  cv::Mat four(1, 1, CV_8UC4), target;
  EXPECT_EQ(cc::pickChannel(four, target, 0), cc::kBadInput);
}

TEST(RawImageHelpers, ColourTwistEqualsTransform) {
  cv::Mat image(16, 16, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  // The devices of M1 and M5.
  for (uint32_t device : {0xD578115u, 0xD172115u}) {
    const float* twist = cc::getTwistMatrixByDevType(device, cc::kWhiteFull);
    ASSERT_NE(twist, nullptr);
    cv::Mat ours = image.clone(), reference;
    EXPECT_EQ(cc::imgColorTwist(twist, ours), cc::kOk);
    // The cv::Mat constructor takes a non-const pointer but copies nothing; transform only reads
    // the 3 x 4 matrix. Equality has to be exact, rounding and saturation included.
    cv::transform(image, reference, cv::Mat(3, 4, CV_32F, const_cast<float*>(twist)));
    EXPECT_EQ(cv::norm(ours, reference, cv::NORM_INF), 0) << std::hex << device;
  }
  cv::Mat grey(2, 2, CV_8U);
  EXPECT_EQ(cc::imgColorTwist(cc::getTwistMatrixByDevType(0xD578115, 6), grey), cc::kBadInput);
  EXPECT_EQ(cc::imgColorTwist(nullptr, image), cc::kBadInput);
}

TEST(RawImageHelpers, JoinsKeepWholePixels) {
  cv::Mat white(1, 2, CV_8UC3, cv::Scalar(255, 255, 255)), black(1, 2, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Mat mixed = white.clone();
  mixed.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 0);
  cv::Mat target;
  EXPECT_EQ(cc::procImages::GlueRGBImagesMin(white, mixed, target), cc::kOk);
  EXPECT_EQ(target.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(target.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  // Equal images: the second one.
  cv::Mat a(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)), b(1, 1, CV_8UC3, cv::Scalar(30, 20, 10));
  // The greys are about 22 for a and 18 for b, so b comes out whole. A minimum per channel would
  // give (10, 20, 10), a colour in neither image.
  EXPECT_EQ(cc::procImages::GlueRGBImagesMin(a, b, target), cc::kOk);
  cv::Mat ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(target.at<cv::Vec3b>(0, 0), ga.at<uint8_t>(0, 0) < gb.at<uint8_t>(0, 0) ? a.at<cv::Vec3b>(0, 0)
                                                                                    : b.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(cc::maxJoinImages(white, black, target), cc::kOk);
  EXPECT_EQ(target.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  cv::Mat second = white.clone();
  // The second argument is input and output at once: its pixels are replaced where the first image
  // is darker.
  EXPECT_EQ(cc::procImages::UppendRGBImagesMin(black, second), cc::kOk);
  EXPECT_EQ(second.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cc::procImages::GlueRGBImagesMin(white, cv::Mat(2, 2, CV_8UC3), target), cc::kMismatch);
  EXPECT_EQ(cc::maxJoinImages(cv::Mat(), white, target), cc::kBadInput);
  cv::Mat g1(1, 2, CV_8U, cv::Scalar(5)), g2(1, 2, CV_8U, cv::Scalar(7));
  EXPECT_EQ(cc::procImages::GlueRGBImagesMin(g1, g2, target), cc::kOk);
  EXPECT_EQ(+target.at<uint8_t>(0, 1), 5);
}

TEST(RawImageHelpers, SaturationOfGreyIsZero) {
  cv::Mat grey(4, 4, CV_8UC3, cv::Scalar(90, 90, 90)), target;
  EXPECT_EQ(cc::saturationValueMap(grey, target), cc::kOk);
  EXPECT_EQ(cv::countNonZero(target), 0);
  EXPECT_EQ(cc::saturationValueMap(cv::Mat(), target), cc::kBadInput);
}

TEST(RawImageHelpers, OvdImage) {
  cv::Mat a(32, 32, CV_8UC3, cv::Scalar(40, 80, 200));
  OwnedImage first(a), second(a);
  // A marker: with equal inputs the call answers kOk without changing the output, so kOk alone is
  // no proof of a new image.
  OwnedImage output(cv::Mat(32, 32, CV_8UC3, cv::Scalar(7, 7, 7)));
  // Equal colour strength everywhere: the output stays as it was.
  EXPECT_EQ(cc::makeOVDImage(&first.raw, &second.raw, 100, &output.raw), cc::kOk);
  EXPECT_EQ(output.view().at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
  // A difference in one pixel: that pixel keeps the brighter image, the
  // others turn black at level 100.
  cv::Mat b = a.clone();
  // brighter and more saturated, without moving the truncated channel means
  b.at<cv::Vec3b>(1, 1) = cv::Vec3b(40, 80, 255);
  OwnedImage third(b);
  EXPECT_EQ(cc::makeOVDImage(&first.raw, &third.raw, 100, &output.raw), cc::kOk);
  cv::Mat joined;
  cc::maxJoinImages(a, b, joined);
  EXPECT_EQ(output.view().at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(output.view().at<cv::Vec3b>(1, 1), joined.at<cv::Vec3b>(1, 1));
  // Level 50: agreeing pixels keep (255 - 127) / 255 of the brighter one.
  EXPECT_EQ(cc::makeOVDImage(&first.raw, &third.raw, 50, &output.raw), cc::kOk);
  EXPECT_NEAR(output.view().at<cv::Vec3b>(0, 0)[2], 200 * 128 / 255.0, 1);
  TRawImageContainer none{nullptr, nullptr};
  EXPECT_EQ(cc::makeOVDImage(&first.raw, &none, 50, &output.raw), cc::kBadInput);
}

TEST(RawImageHelpers, DuplicateAndAllocate) {
  OwnedImage source(cv::Mat(3, 5, CV_8U, cv::Scalar(42)));
  TRawImageContainer copy{nullptr, nullptr};
  EXPECT_EQ(cc::duplicateRawImage(&source.raw, &copy), cc::kOk);
  EXPECT_NE(static_cast<const void*>(copy.bits), static_cast<const void*>(source.raw.bits));
  // Compares 3 rows of 8 bytes, padding included.
  EXPECT_EQ(std::memcmp(copy.bits, source.raw.bits, 24), 0);
  FreeRawImageBlocks(copy);
  EXPECT_EQ(cc::duplicateRawImage(&source.raw, nullptr), cc::kBadInput);
  EXPECT_EQ(cc::allocRawImage(2, 2, 3, nullptr), cc::kBadInput);
}

}  // namespace
