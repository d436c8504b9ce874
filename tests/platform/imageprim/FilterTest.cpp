// Neighbourhood filters and dilation/erosion. The published functions read
// the pixels around the destination rectangle from the source buffer, so the
// random-image cases filter the interior of a larger image and compare with
// OpenCV on the whole image.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using imageprim_test::Image;

namespace {

// Short rows and impulses worked out by hand fix the direction of the kernel, the rounding and the
// error codes; random images are then compared with OpenCV. In the random cases the source pointer
// is moved in by the reach of the mask to the left and above, and the destination is smaller by
// the whole reach. The same rectangle is cut out of the OpenCV result, so OpenCV's own border
// handling never enters the comparison. Median, dilation and erosion must match exactly, while
// kernel and box filters may differ by 1 through rounding.
TEST(ImagePrimFilter, KernelIsAppliedAsConvolution) {
  // An impulse returns the kernel as given (a correlation would reverse it).
  Image<Ipp8u> src(7, 1), dst(5, 1);
  src.fill({0, 0, 0, 1, 0, 0, 0});
  const Ipp32s kernel[3] = {1, 2, 3};
  ASSERT_EQ(ippiFilter_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {5, 1}, kernel, {3, 1}, {1, 0}, 1),
            ippStsNoErr);
  // The source pointer starts at column 1, so dst(x) sums kernel[i] * src(x + 2 - i). The impulse
  // at src 3 meets kernel[0] at x = 1 and kernel[2] at x = 3.
  EXPECT_EQ(std::vector<int>({dst.at(0, 0), dst.at(1, 0), dst.at(2, 0), dst.at(3, 0), dst.at(4, 0)}),
            std::vector<int>({0, 1, 2, 3, 0}));
  // Anchor 0: the response moves by one.
  ASSERT_EQ(ippiFilter_8u_C1R(src.data() + 2, src.step, dst.data(), dst.step, {4, 1}, kernel, {3, 1}, {0, 0}, 1),
            ippStsNoErr);
  // With anchor 0 the window reaches two pixels to the left, so the pointer starts at column 2.
  // The shifts of anchor and pointer cancel out, and the first four values are the same as before.
  EXPECT_EQ(std::vector<int>({dst.at(0, 0), dst.at(1, 0), dst.at(2, 0), dst.at(3, 0)}), std::vector<int>({0, 1, 2, 3}));
}

TEST(ImagePrimFilter, DivisorRoundsToNearestAndMarginsAreRead) {
  Image<Ipp8u> src(5, 1), dst(3, 1);
  src.fill({7, 1, 2, 2, 9});  // the margins 7 and 9 count
  const Ipp32s ones[3] = {1, 1, 1};
  ASSERT_EQ(ippiFilter_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {3, 1}, ones, {3, 1}, {1, 0}, 2),
            ippStsNoErr);
  // The left margin takes part: 7 + 1 + 2 = 10.
  EXPECT_EQ(dst.at(0, 0), 5);  // 10 / 2
  // Both halves in this row land on the lower, even neighbour; rounding halves up would give 3 and
  // 7.
  EXPECT_EQ(dst.at(1, 0), 2);  // 5 / 2 = 2.5 -> 2
  EXPECT_EQ(dst.at(2, 0), 6);  // 13 / 2 = 6.5 -> 6
  EXPECT_EQ(ippiFilter_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {3, 1}, ones, {3, 1}, {1, 0}, 0),
            ippStsDivByZeroErr);
  // A mask 3 wide has anchors 0 to 2, so 3 lies just outside it.
  EXPECT_EQ(ippiFilter_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {3, 1}, ones, {3, 1}, {3, 0}, 1),
            ippStsAnchorErr);
}

TEST(ImagePrimFilter, Gauss3x3WeightsAnImpulse) {
  Image<Ipp8u> src(5, 5), dst(3, 3);
  src.fill(std::vector<Ipp8u>(25, 0));
  src.at(2, 2) = 160;
  ASSERT_EQ(ippiFilterGauss_8u_C1R(&src.at(1, 1), src.step, dst.data(), dst.step, {3, 3}, ippMskSize3x3), ippStsNoErr);
  // The weights are 1-2-1 in both directions, divided by 16. The pixel on the impulse gets 160 * 4
  // / 16 = 40, a side neighbour 160 * 2 / 16 = 20 and a corner 160 / 16 = 10.
  EXPECT_EQ(dst.at(1, 1), 40);
  EXPECT_EQ(dst.at(0, 1), 20);
  EXPECT_EQ(dst.at(0, 0), 10);
  EXPECT_EQ(ippiFilterGauss_8u_C1R(&src.at(1, 1), src.step, dst.data(), dst.step, {3, 3}, ippMskSize1x3),
            ippStsMaskSizeErr);
}

struct RandomCase {
  int width, height, pad;
};
// Even the smallest image, 9 rows high, leaves 5 rows of interior for a 5x5 mask.
const RandomCase kCases[] = {{17, 9, 0}, {40, 23, 5}, {64, 31, 64}};

// C is the channel count, fixed at compile time because each count has its own function; mask is
// the odd side of a square window. A failed ASSERT_EQ leaves only this helper, so the calling test
// goes on with its next call.
template <int C>
void checkMedianInterior(int mask) {
  for (const RandomCase& c : kCases) {
    Image<Ipp8u> src(c.width, c.height, C, c.pad);
    src.randomize(c.width * 31 + mask);
    const int r = mask / 2;
    // The window reaches r pixels to each side, so the destination loses 2 * r in both directions:
    // 17x9 with mask 5 becomes 13x5.
    Image<Ipp8u> dst(c.width - 2 * r, c.height - 2 * r, C, c.pad + 1);
    IppStatus st = ippStsErr;
    // The last branch takes any count other than 1 and 3 and calls the C4 function, so C has to be
    // 1, 3 or 4.
    if constexpr (C == 1)
      st = ippiFilterMedian_8u_C1R(&src.at(r, r), src.step, dst.data(), dst.step, dst.size(), {mask, mask}, {r, r});
    else if constexpr (C == 3)
      st = ippiFilterMedian_8u_C3R(&src.at(r, r), src.step, dst.data(), dst.step, dst.size(), {mask, mask}, {r, r});
    else
      st = ippiFilterMedian_8u_C4R(&src.at(r, r), src.step, dst.data(), dst.step, dst.size(), {mask, mask}, {r, r});
    ASSERT_EQ(st, ippStsNoErr);
    cv::Mat ref;
    cv::medianBlur(src.mat(), ref, mask);
    EXPECT_EQ(cv::norm(ref(cv::Rect(r, r, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 0) << c.width;
    EXPECT_TRUE(dst.paddingIntact());
  }
}

TEST(ImagePrimFilter, MedianMatchesOpenCvInside) {
  checkMedianInterior<1>(3);
  checkMedianInterior<1>(5);
  checkMedianInterior<3>(3);
  checkMedianInterior<4>(3);
}

TEST(ImagePrimFilter, NonSquareMedianAndEvenMask) {
  Image<Ipp8u> src(5, 1), dst(3, 1);
  src.fill({9, 1, 5, 3, 0});
  ASSERT_EQ(ippiFilterMedian_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {3, 1}, {3, 1}, {1, 0}),
            ippStsNoErr);
  // The windows are {9, 1, 5}, {1, 5, 3} and {5, 3, 0}, with medians 5, 3 and 3.
  EXPECT_EQ(std::vector<int>({dst.at(0, 0), dst.at(1, 0), dst.at(2, 0)}), std::vector<int>({5, 3, 3}));
  // A mask 2 wide has no middle element, so it is refused.
  EXPECT_EQ(ippiFilterMedian_8u_C1R(src.data() + 1, src.step, dst.data(), dst.step, {3, 1}, {2, 1}, {1, 0}),
            ippStsMaskSizeErr);
}

TEST(ImagePrimFilter, KernelFiltersMatchOpenCvInside) {
  // These weights add up to 10, so a flat area of 26 or more already reaches 255 and both
  // libraries have to clamp. This kernel and the next look the same after a turn by 180 degrees,
  // so the convolution here and the correlation of filter2D agree without flipping.
  const float sharpen[9] = {-1, -2, -1, -2, 22, -2, -1, -2, -1};
  const Ipp32s smooth[25] = {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0};
  const float asym[6] = {0.5f, -0.25f, 0.125f, 1.0f, 0.0f, -0.5f};
  for (const RandomCase& c : kCases) {
    Image<Ipp8u> src(c.width, c.height, 3, c.pad);
    src.randomize(c.height);
    cv::Mat whole = src.mat();
    // Float kernel 3x3, anchor (1, 1), C3.
    {
      Image<Ipp8u> dst(c.width - 2, c.height - 2, 3, 3);
      ASSERT_EQ(ippiFilter32f_8u_C3R(&src.at(1, 1), src.step, dst.data(), dst.step, dst.size(), sharpen, {3, 3},
                                     {1, 1}),
                ippStsNoErr);
      // The cv::Mat only wraps the array and its constructor wants a non-const pointer; filter2D
      // does not write to its kernel.
      cv::Mat k(3, 3, CV_32F, const_cast<float*>(sharpen)), ref;
      cv::filter2D(whole, ref, CV_8U, k);  // symmetric kernel
      EXPECT_LE(cv::norm(ref(cv::Rect(1, 1, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 1);
    }
    // Integer 5x5 rhombus with divisor 13, C3.
    {
      Image<Ipp8u> dst(c.width - 4, c.height - 4, 3, 0);
      ASSERT_EQ(ippiFilter_8u_C3R(&src.at(2, 2), src.step, dst.data(), dst.step, dst.size(), smooth, {5, 5}, {2, 2},
                                  13),
                ippStsNoErr);
      cv::Mat k(5, 5, CV_32S, const_cast<Ipp32s*>(smooth)), kf, ref;
      // filter2D has no divisor, so the kernel is scaled by 1/13 instead. That fraction is not
      // exact in float, hence the tolerance of 1.
      k.convertTo(kf, CV_32F, 1.0 / 13);
      cv::filter2D(whole, ref, CV_8U, kf);
      EXPECT_LE(cv::norm(ref(cv::Rect(2, 2, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 1);
    }
    // Asymmetric 3x2 kernel, anchor (2, 1): dst(x, y) sums k(i, j) *
    // src(x + 2 - i, y + 1 - j), a correlation with the kernel rotated by 180
    // degrees anchored at (0, 0).
    {
      Image<Ipp8u> gray(c.width, c.height, 1, c.pad);
      gray.randomize(c.width + 7);
      Image<Ipp8u> dst(c.width - 2, c.height - 1, 1, 2);
      ASSERT_EQ(ippiFilter32f_8u_C1R(gray.data(), gray.step, dst.data(), dst.step, dst.size(), asym, {3, 2}, {2, 1}),
                ippStsNoErr);
      cv::Mat k(2, 3, CV_32F, const_cast<float*>(asym)), flipped, ref;
      // Flip code -1 reverses both axes. The last weight, -0.5, moves to the front and multiplies
      // src(x, y) itself.
      cv::flip(k, flipped, -1);
      cv::filter2D(gray.mat(), ref, CV_8U, flipped, cv::Point(0, 0));
      // The windows extend only to the right and downwards, so the rectangle starts at (0, 0) and
      // leaves out the last two columns and the last row.
      EXPECT_LE(cv::norm(ref(cv::Rect(0, 0, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 1);
    }
    // Box 5x3, anchor (2, 1), C3.
    {
      // The 5x3 box reaches 2 columns and 1 row to each side, which takes 4 off the width and 2
      // off the height.
      Image<Ipp8u> dst(c.width - 4, c.height - 2, 3, 1);
      ASSERT_EQ(ippiFilterBox_8u_C3R(&src.at(2, 1), src.step, dst.data(), dst.step, dst.size(), {5, 3}, {2, 1}),
                ippStsNoErr);
      cv::Mat ref;
      cv::blur(whole, ref, cv::Size(5, 3));
      EXPECT_LE(cv::norm(ref(cv::Rect(2, 1, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 1);
    }
  }
}

TEST(ImagePrimFilter, DilateAndErodeMatchOpenCvInside) {
  const Ipp8u cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  const Ipp8u block[4] = {1, 1, 1, 1};
  for (const RandomCase& c : kCases) {
    Image<Ipp8u> src(c.width, c.height, 1, c.pad);
    src.randomize(c.width * 3);
    Image<Ipp8u> dst(c.width - 2, c.height - 2, 1, 5);
    ASSERT_EQ(ippiDilate_8u_C1R(&src.at(1, 1), src.step, dst.data(), dst.step, dst.size(), cross, {3, 3}, {1, 1}),
              ippStsNoErr);
    cv::Mat ref;
    cv::dilate(src.mat(), ref, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    EXPECT_EQ(cv::norm(ref(cv::Rect(1, 1, dst.width, dst.height)), dst.mat(), cv::NORM_INF), 0);
    // 2x2 block with anchor (1, 1): the window reaches one pixel up and left.
    cv::Mat before = src.mat().clone();
    // Only the first row and column lack a full window, so the rectangle starts at (1, 1) and runs
    // to the last pixel.
    IppiSize inner{c.width - 1, c.height - 1};
    // Source and destination are the same memory. Each result must come from the original pixels:
    // a minimum written at (1, 1) and read again for (2, 1) would spread too far. The reference is
    // therefore computed from the copy taken before the call.
    ASSERT_EQ(ippiErode_8u_C1IR(&src.at(1, 1), src.step, inner, block, {2, 2}, {1, 1}), ippStsNoErr);
    cv::erode(before, ref, cv::Mat::ones(2, 2, CV_8U), cv::Point(1, 1));
    EXPECT_EQ(cv::norm(ref(cv::Rect(1, 1, inner.width, inner.height)), src.mat()(cv::Rect(1, 1, inner.width, inner.height)),
                       cv::NORM_INF),
              0);
    EXPECT_EQ(cv::norm(before.row(0), src.mat().row(0), cv::NORM_INF), 0);  // outside the rectangle untouched
  }
}

}  // namespace
