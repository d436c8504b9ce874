// Morphology with a state, flood fill, Sobel and Canny, lowpass and Gauss
// filters with border modes, mean and standard deviation.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/imgproc.hpp>

using imageprim_test::Image;

namespace {

// Runs the functions on random images, compared with OpenCV or a plain loop, and on tiny images
// whose answers are worked out by hand. Working memory comes before the filtering: morphology
// allocates a state for one image size and mask and frees it at the end, while the flood fill and
// the filters mostly ask for a buffer size first and then get a buffer of that size. Canny takes
// its input from the two Sobel calls that run before it. Comparisons use the largest pixel
// difference, and several tests also check that the row padding was not written and that bad
// arguments give the expected status.
struct MorphCase {
  int width, height, mw, mh, ax, ay, pad;
};
// The second mask is as wide as its image and the third is taller (61 rows against 40), so most
// windows reach past the edge and the border rule decides much of the result. The anchor is mask
// size / 2, for example 46 / 2 = 23, which leaves 23 columns to the left and 22 to the right; an
// even mask has no true centre, so the anchor is passed explicitly to both libraries.
const MorphCase kMorphCases[] = {{20, 12, 3, 3, 1, 1, 0}, {46, 9, 46, 1, 23, 0, 5}, {31, 40, 3, 61, 1, 30, 2}};

TEST(ImagePrimMorphology, AdvancedOperationsMatchOpenCvWithReplicatedBorder) {
  for (const MorphCase& c : kMorphCases) {
    for (int channels : {1, 3}) {
      // Source and destination get different padding, so code that used one row step for both
      // images would be noticed.
      Image<Ipp8u> src(c.width, c.height, channels, c.pad), dst(c.width, c.height, channels, c.pad + 3);
      src.randomize(c.width + channels);
      std::vector<Ipp8u> mask(static_cast<size_t>(c.mw) * c.mh, 1);
      // The init call allocates this state, and the close, black-hat and gradient calls below all
      // reuse it. It belongs to the test until ippiMorphAdvFree.
      IppiMorphAdvState* state = nullptr;
      const IppStatus init =
          channels == 1 ? ippiMorphAdvInitAlloc_8u_C1R(&state, src.size(), mask.data(), {c.mw, c.mh}, {c.ax, c.ay})
                        : ippiMorphAdvInitAlloc_8u_C3R(&state, src.size(), mask.data(), {c.mw, c.mh}, {c.ax, c.ay});
      ASSERT_EQ(init, ippStsNoErr);
      // Same shape as the mask above: every element set, mh rows by mw columns. cv::Mat::ones
      // takes rows first, the IPP size takes width first.
      const cv::Mat kernel = cv::Mat::ones(c.mh, c.mw, CV_8U);
      cv::Mat ref;
      cv::morphologyEx(src.mat(), ref, cv::MORPH_CLOSE, kernel, cv::Point(c.ax, c.ay), 1, cv::BORDER_REPLICATE);
      const IppStatus st = channels == 1
                               ? ippiMorphCloseBorder_8u_C1R(src.data(), src.step, dst.data(), dst.step, src.size(),
                                                             ippBorderRepl, state)
                               : ippiMorphCloseBorder_8u_C3R(src.data(), src.step, dst.data(), dst.step, src.size(),
                                                             ippBorderRepl, state);
      ASSERT_EQ(st, ippStsNoErr);
      // NORM_INF is the largest absolute difference over all pixels and channels, so 0 demands an
      // exact match.
      EXPECT_EQ(cv::norm(ref, dst.mat(), cv::NORM_INF), 0) << c.width << " C" << channels;
      EXPECT_TRUE(dst.paddingIntact());
      // The remaining operations and the error cases run for one channel only, with the state
      // already used by the close, which shows that a call leaves it fit for the next one.
      if (channels == 1) {
        // Black-hat is the closed image minus the source.
        ASSERT_EQ(ippiMorphBlackhatBorder_8u_C1R(src.data(), src.step, dst.data(), dst.step, src.size(), ippBorderRepl,
                                                 state),
                  ippStsNoErr);
        cv::morphologyEx(src.mat(), ref, cv::MORPH_BLACKHAT, kernel, cv::Point(c.ax, c.ay), 1, cv::BORDER_REPLICATE);
        EXPECT_EQ(cv::norm(ref, dst.mat(), cv::NORM_INF), 0);
        // Gradient is the dilated image minus the eroded one.
        ASSERT_EQ(ippiMorphGradientBorder_8u_C1R(src.data(), src.step, dst.data(), dst.step, src.size(), ippBorderRepl,
                                                 state),
                  ippStsNoErr);
        cv::morphologyEx(src.mat(), ref, cv::MORPH_GRADIENT, kernel, cv::Point(c.ax, c.ay), 1, cv::BORDER_REPLICATE);
        EXPECT_EQ(cv::norm(ref, dst.mat(), cv::NORM_INF), 0);
        // The same arguments with a constant border are refused, so the border type is checked on
        // each call and not only at init.
        EXPECT_EQ(ippiMorphGradientBorder_8u_C1R(src.data(), src.step, dst.data(), dst.step, src.size(),
                                                 ippBorderConst, state),
                  ippStsBorderErr);
        // One column more than the size given at init. The state is tied to that size, so a larger
        // image needs a new state.
        EXPECT_EQ(ippiMorphGradientBorder_8u_C1R(src.data(), src.step, dst.data(), dst.step,
                                                 {c.width + 1, c.height}, ippBorderRepl, state),
                  ippStsSizeErr);
      }
      EXPECT_EQ(ippiMorphAdvFree(state), ippStsNoErr);
    }
  }
}

TEST(ImagePrimMorphology, BlackhatFindsADarkDotAndGradientAnEdge) {
  Image<Ipp8u> img(5, 5), out(5, 5);
  img.fill(std::vector<Ipp8u>(25, 200));
  // Each 3x3 window around this dot also holds a 200, so dilation removes it and the following
  // erosion finds nothing but 200.
  img.at(2, 2) = 50;
  const Ipp8u ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  IppiMorphAdvState* state = nullptr;
  ASSERT_EQ(ippiMorphAdvInitAlloc_8u_C1R(&state, img.size(), ones, {3, 3}, {1, 1}), ippStsNoErr);
  ASSERT_EQ(ippiMorphBlackhatBorder_8u_C1R(img.data(), img.step, out.data(), out.step, img.size(), ippBorderRepl, state),
            ippStsNoErr);
  // Closed 200 minus source 50 gives 150 at the dot; its neighbour is 200 - 200 = 0.
  EXPECT_EQ(out.at(2, 2), 150);
  EXPECT_EQ(out.at(1, 2), 0);
  ASSERT_EQ(ippiMorphGradientBorder_8u_C1R(img.data(), img.step, out.data(), out.step, img.size(), ippBorderRepl, state),
            ippStsNoErr);
  // The window around (1, 1) contains the dot, so the maximum 200 minus the minimum 50 is 150. The
  // window of (4, 4) covers columns and rows 3 and 4 plus replicated edge pixels, all 200, which
  // gives 0.
  EXPECT_EQ(out.at(1, 1), 150);
  EXPECT_EQ(out.at(4, 4), 0);
  ippiMorphAdvFree(state);
}

TEST(ImagePrimArithCv, AbsoluteDifferenceKeepsPaddingAndChecksArguments) {
  Image<Ipp8u> a(9, 4), b(9, 4, 1, 3), d(9, 4, 1, 5);
  a.randomize(11);
  b.randomize(12);
  ASSERT_EQ(ippiAbsDiff_8u_C1R(a.data(), a.step, b.data(), b.step, d.data(), d.step, a.size()), ippStsNoErr);
  // The expected value is computed in int, where a negative difference survives until std::abs;
  // the result lies in 0..255 and needs no clamping.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(d.at(x, y), std::abs(int(a.at(x, y)) - int(b.at(x, y))));
  EXPECT_TRUE(d.paddingIntact());
  EXPECT_EQ(ippiAbsDiff_8u_C1R(nullptr, a.step, b.data(), b.step, d.data(), d.step, a.size()), ippStsNullPtrErr);
  // A zero width is an error here, not an empty image that succeeds.
  EXPECT_EQ(ippiAbsDiff_8u_C1R(a.data(), a.step, b.data(), b.step, d.data(), d.step, IppiSize{0, 4}), ippStsSizeErr);
  // A row holds 9 one-byte pixels, so a step of 8 would make rows overlap.
  EXPECT_EQ(ippiAbsDiff_8u_C1R(a.data(), 8, b.data(), b.step, d.data(), d.step, a.size()), ippStsStepErr);
}

TEST(ImagePrimFloodFill, FillsTheEightConnectedRegion) {
  // Two dark pixels touching at a corner form one 8-connected region.
  Image<Ipp8u> img(5, 4);
  img.fill({9, 9, 9, 9, 9,  //
            9, 0, 9, 9, 9,  //
            9, 9, 0, 0, 9,  //
            0, 9, 9, 9, 9});
  int size = 0;
  ASSERT_EQ(ippiFloodFillGetSize(img.size(), &size), ippStsNoErr);
  ASSERT_GT(size, 0);
  // The size depends on the image size alone, so this one buffer serves all the fills below.
  std::vector<Ipp8u> buffer(static_cast<size_t>(size));
  IppiConnectedComp region{};
  ASSERT_EQ(ippiFloodFill_8Con_8u_C1IR(img.data(), img.step, img.size(), {1, 1}, 255, &region, buffer.data()),
            ippStsNoErr);
  // The region is (1, 1), (2, 2) and (3, 2). The first two touch only diagonally; with
  // 4-connectivity the seed would stand alone and the area would be 1.
  EXPECT_EQ(region.area, 3);
  // The reported value is the new fill value, not the 0 that was replaced.
  EXPECT_EQ(region.value[0], 255);
  // The rectangle is the bounding box of the region: columns 1 to 3 give width 3, rows 1 to 2 give
  // height 2.
  EXPECT_EQ(region.rect.x, 1);
  EXPECT_EQ(region.rect.y, 1);
  EXPECT_EQ(region.rect.width, 3);
  EXPECT_EQ(region.rect.height, 2);
  EXPECT_EQ(img.at(3, 2), 255);
  EXPECT_EQ(img.at(0, 3), 0);  // not connected
  EXPECT_TRUE(img.paddingIntact());
  // Filling with the seed's own value reports the region and changes nothing.
  ASSERT_EQ(ippiFloodFill_8Con_8u_C1IR(img.data(), img.step, img.size(), {0, 3}, 0, &region, buffer.data()),
            ippStsNoErr);
  EXPECT_EQ(region.area, 1);
  EXPECT_EQ(img.at(0, 3), 0);
  // Valid seed columns are 0 to 4 in an image 5 wide, so x = 5 is the first one outside.
  EXPECT_EQ(ippiFloodFill_8Con_8u_C1IR(img.data(), img.step, img.size(), {5, 0}, 1, &region, buffer.data()),
            ippStsOutOfRangeErr);
}

TEST(ImagePrimEdges, SobelDerivativesAndBorders) {
  struct Case {
    int width, height, pad;
    IppiMaskSize mask;
    IppiBorderType border;
    // The OpenCV counterpart of border; the two must describe the same rule or the comparison
    // means nothing.
    int cvBorder;
  };
  // Mirror pairs with BORDER_REFLECT_101, which reflects around the edge pixel without repeating
  // it. For the constant case the border value passed below is 0, because cv::Sobel takes no
  // border value and uses 0.
  const Case cases[] = {{20, 10, 0, ippMskSize3x3, ippBorderRepl, cv::BORDER_REPLICATE},
                        {33, 21, 6, ippMskSize5x5, ippBorderMirror, cv::BORDER_REFLECT_101},
                        {16, 16, 2, ippMskSize3x3, ippBorderConst, cv::BORDER_CONSTANT}};
  for (const Case& c : cases) {
    Image<Ipp8u> src(c.width, c.height, 1, c.pad);
    src.randomize(c.width);
    // Derivatives are signed and exceed 8 bits. For 5x5 the positive weights add up to 48, so the
    // largest value is 48 * 255 = 12240, which fits 16 bits without saturation.
    Image<Ipp16s> dx(c.width, c.height, 1, 4), dy(c.width, c.height, 1, 2);
    int size = 0;
    ASSERT_EQ(ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(src.size(), c.mask, &size), ippStsNoErr);
    std::vector<Ipp8u> buffer(static_cast<size_t>(size));
    ASSERT_EQ(ippiFilterSobelNegVertBorder_8u16s_C1R(src.data(), src.step, dx.data(), dx.step, src.size(), c.mask,
                                                     c.border, 0, buffer.data()),
              ippStsNoErr);
    ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(src.data(), src.step, dy.data(), dy.step, src.size(), c.mask,
                                                   c.border, 0, buffer.data()),
              ippStsNoErr);
    const int k = c.mask == ippMskSize3x3 ? 3 : 5;
    cv::Mat rx, ry;
    // Orders 1, 0 give the x derivative, right minus left. This is the sign that the NegVert
    // function has to produce; the next call takes 0, 1 for below minus above.
    cv::Sobel(src.mat(), rx, CV_16S, 1, 0, k, 1, 0, c.cvBorder);
    cv::Sobel(src.mat(), ry, CV_16S, 0, 1, k, 1, 0, c.cvBorder);
    EXPECT_EQ(cv::norm(rx, dx.mat(), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(ry, dy.mat(), cv::NORM_INF), 0);
    EXPECT_TRUE(dx.paddingIntact());
  }
  // A ramp growing to the right and downwards: both derivatives positive;
  // a constant border of 80 around zeros shows at the edge.
  Image<Ipp8u> ramp(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ramp.at(x, y) = static_cast<Ipp8u>(10 * x + 20 * y);
  Image<Ipp16s> d(4, 4);
  Ipp8u buffer[256];
  ASSERT_EQ(ippiFilterSobelNegVertBorder_8u16s_C1R(ramp.data(), ramp.step, d.data(), d.step, {4, 4}, ippMskSize3x3,
                                                   ippBorderRepl, 0, buffer),
            ippStsNoErr);
  EXPECT_EQ(d.at(1, 1), 80);  // (20 * 4) per the 1-2-1 weights
  ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(ramp.data(), ramp.step, d.data(), d.step, {4, 4}, ippMskSize3x3,
                                                 ippBorderRepl, 0, buffer),
            ippStsNoErr);
  // Rows above and below differ by 2 * 20 = 40, times the weight sum 4 gives 160.
  EXPECT_EQ(d.at(1, 1), 160);
  Image<Ipp8u> zeros(3, 3);
  zeros.fill(std::vector<Ipp8u>(9, 0));
  ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(zeros.data(), zeros.step, d.data(), d.step, {3, 3}, ippMskSize3x3,
                                                 ippBorderConst, 80, buffer),
            ippStsNoErr);
  EXPECT_EQ(d.at(1, 0), -320);  // the row above is 80: 0 - 4 * 80
  // The window of the centre pixel lies wholly inside the 3x3 image, so the border value 80 must
  // not reach it.
  EXPECT_EQ(d.at(1, 1), 0);
  EXPECT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(zeros.data(), zeros.step, d.data(), d.step, {3, 3}, ippMskSize1x3,
                                                 ippBorderRepl, 0, buffer),
            ippStsMaskSizeErr);
}

TEST(ImagePrimEdges, CannyMarksAStepEdge) {
  const int w = 12, h = 8;
  Image<Ipp8u> img(w, h);
  // The step lies between columns 5 and 6. Both see 220 on one side and 20 on the other, so dx is
  // 200 * 4 = 800 in each of them and 0 elsewhere, and dy is 0 everywhere.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = x < 6 ? 20 : 220;
  Image<Ipp16s> dx(w, h), dy(w, h);
  Image<Ipp8u> edges(w, h);
  int sobelSize = 0, cannySize = 0;
  ASSERT_EQ(ippiFilterSobelHorizGetBufferSize_8u16s_C1R({w, h}, ippMskSize3x3, &sobelSize), ippStsNoErr);
  ASSERT_EQ(ippiCannyGetSize({w, h}, &cannySize), ippStsNoErr);
  // The Sobel calls and Canny use this buffer one after the other, so it must hold the larger of
  // the two sizes. Nothing in it has to survive between the calls.
  std::vector<Ipp8u> buffer(static_cast<size_t>(std::max(sobelSize, cannySize)));
  ASSERT_EQ(ippiFilterSobelNegVertBorder_8u16s_C1R(img.data(), img.step, dx.data(), dx.step, {w, h}, ippMskSize3x3,
                                                   ippBorderRepl, 0, buffer.data()),
            ippStsNoErr);
  ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(img.data(), img.step, dy.data(), dy.step, {w, h}, ippMskSize3x3,
                                                 ippBorderRepl, 0, buffer.data()),
            ippStsNoErr);
  // Both derivatives must be complete before this call. The edge strength of 800 is above the
  // upper threshold of 300, so the edge counts without help from a stronger neighbour.
  ASSERT_EQ(ippiCanny_16s8u_C1R(dx.data(), dx.step, dy.data(), dy.step, edges.data(), edges.step, {w, h}, 100.0f,
                                300.0f, buffer.data()),
            ippStsNoErr);
  for (int y = 1; y < h - 1; ++y) {
    int marked = 0;
    for (int x = 0; x < w; ++x) {
      EXPECT_TRUE(edges.at(x, y) == 0 || edges.at(x, y) == 255);
      if (edges.at(x, y) == 255) {
        // Columns 5 and 6 are equally strong, so thinning may keep either one; the test accepts
        // both but requires exactly one per row.
        EXPECT_TRUE(x == 5 || x == 6) << x;
        ++marked;
      }
    }
    EXPECT_EQ(marked, 1) << "row " << y;
  }
  // The lower threshold may not exceed the upper one.
  EXPECT_EQ(ippiCanny_16s8u_C1R(dx.data(), dx.step, dy.data(), dy.step, edges.data(), edges.step, {w, h}, 300.0f,
                                100.0f, buffer.data()),
            ippStsBadArgErr);
}

TEST(ImagePrimEdges, LowpassAndGaussWithBorders) {
  Image<Ipp8u> img(6, 5, 1, 3), out(6, 5, 1, 1);
  img.randomize(12);
  int size = 0;
  ASSERT_EQ(ippiFilterLowpassGetBufferSize_8u_C1R(img.size(), ippMskSize3x3, &size), ippStsNoErr);
  std::vector<Ipp8u> buffer(static_cast<size_t>(size));
  ASSERT_EQ(ippiFilterLowpassBorder_8u_C1R(img.data(), img.step, out.data(), out.step, img.size(), ippMskSize3x3,
                                           ippBorderRepl, 0, buffer.data()),
            ippStsNoErr);
  cv::Mat ref;
  // The anchor (-1, -1) means the centre of the mask.
  cv::blur(img.mat(), ref, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::norm(ref, out.mat(), cv::NORM_INF), 0);
  // In place, by hand: the 3x3 mean of a single 90 among zeros is 10.
  Image<Ipp8u> dot(3, 3);
  dot.fill({0, 0, 0, 0, 90, 0, 0, 0, 0});
  ASSERT_EQ(ippiFilterLowpassBorder_8u_C1R(dot.data(), dot.step, dot.data(), dot.step, {3, 3}, ippMskSize3x3,
                                           ippBorderConst, 0, buffer.data()),
            ippStsNoErr);
  // In a 3x3 image every window contains the centre, so all nine results are 90 / 9 = 10. If the
  // filter read back its own output, (1, 0) would sum 10 + 90 and give 11.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dot.at(i % 3, i / 3), 10);

  Image<Ipp32f> plane(64, 48, 1, 8), blurred(64, 48, 1, 4);
  plane.randomize(3);
  ASSERT_EQ(ippiFilterGaussGetBufferSize_32f_C1R(plane.size(), 41, &size), ippStsNoErr);
  ASSERT_GT(size, 0);
  // The Gauss filter has its own size query, so the lowpass buffer is resized before it is reused.
  buffer.resize(static_cast<size_t>(size));
  ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(plane.data(), plane.step, blurred.data(), blurred.step, plane.size(), 41, 1.0f,
                                          ippBorderRepl, 0.0f, buffer.data()),
            ippStsNoErr);
  cv::GaussianBlur(plane.mat(), ref, cv::Size(41, 41), 1.0, 1.0, cv::BORDER_REPLICATE);
  // Float sums depend on the order of additions, so a small tolerance replaces the exact match.
  EXPECT_LE(cv::norm(ref, blurred.mat(), cv::NORM_INF), 1e-5);
  EXPECT_TRUE(blurred.paddingIntact());
  // An even kernel size has no centre and is already refused by the size query.
  EXPECT_EQ(ippiFilterGaussGetBufferSize_32f_C1R(plane.size(), 4, &size), ippStsBadArgErr);
  // A constant border value enters the sum near the edges.
  Image<Ipp32f> zeros(5, 5), smooth(5, 5);
  zeros.fill(std::vector<Ipp32f>(25, 0.0f));
  ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(zeros.data(), zeros.step, smooth.data(), smooth.step, {5, 5}, 3, 1.0f,
                                          ippBorderConst, 100.0f, buffer.data()),
            ippStsNoErr);
  // With sigma 1 the three weights are about 0.274, 0.452 and 0.274. At the corner the part inside
  // the image weighs (0.452 + 0.274)^2, about 0.527, so the border adds roughly 47. The window of
  // (2, 2) stays inside and gives exactly 0.
  EXPECT_GT(smooth.at(0, 0), 10.0f);
  EXPECT_EQ(smooth.at(2, 2), 0.0f);
}

TEST(ImagePrimStats, MeanAndPopulationStandardDeviation) {
  Image<Ipp8u> img(4, 1);
  img.fill({2, 4, 4, 6});
  Ipp64f mean = 0, dev = 0;
  ASSERT_EQ(ippiMean_StdDev_8u_C1R(img.data(), img.step, {4, 1}, &mean, &dev), ippStsNoErr);
  EXPECT_DOUBLE_EQ(mean, 4.0);
  // The squared deviations 4, 0, 0, 4 are divided by the count 4, giving 2. Dividing by 3, as for
  // a sample, would give about 1.63.
  EXPECT_DOUBLE_EQ(dev, std::sqrt(2.0));
}

}  // namespace
