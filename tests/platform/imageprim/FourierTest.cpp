// Forward real Fourier transform in the packed layout, and the magnitude of
// a packed spectrum, against a direct evaluation of the transform.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <complex>

using imageprim_test::Image;

namespace {

using Complex = std::complex<double>;

// k is the vertical frequency and j the horizontal one. The sum is left unscaled, so callers apply
// any normalisation, and each coefficient visits every pixel, which suits only small images.
Complex directDft(Image<Ipp32f>& f, int k, int j) {
  Complex sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      sum += double(f.at(x, y)) * std::polar(1.0, -2 * CV_PI * (double(k) * y / f.height + double(j) * x / f.width));
  return sum;
}

// The packed image built from the documented layout.
cv::Mat expectedPacked(Image<Ipp32f>& f) {
  const int M = f.height, N = f.width;
  cv::Mat p(M, N, CV_64F, cv::Scalar(0));
  // For horizontal frequencies 0 and N/2 a real image gives Y(M-i) = conj(Y(i)), so one real
  // column of M values holds the whole frequency. With M = 4 the rows are Re0, Re1, Im1, Re2; with
  // M = 5 they are Re0, Re1, Im1, Re2, Im2.
  auto packColumn = [&](int col, int freq) {
    p.at<double>(0, col) = directDft(f, 0, freq).real();
    for (int i = 1; 2 * i < M; ++i) {
      const Complex y = directDft(f, i, freq);
      p.at<double>(2 * i - 1, col) = y.real();
      p.at<double>(2 * i, col) = y.imag();
    }
    // Only an even height has this purely real term; for an odd one the loop has already filled
    // the last row.
    if (M % 2 == 0) p.at<double>(M - 1, col) = directDft(f, M / 2, freq).real();
  };
  packColumn(0, 0);
  if (N % 2 == 0) packColumn(N - 1, N / 2);
  // The other frequencies need all M rows, as a pair of real and imaginary columns. With N = 6, j
  // = 1 and 2 fill columns 1 to 4, between the two packed above.
  for (int j = 1; 2 * j < N; ++j)
    for (int k = 0; k < M; ++k) {
      const Complex y = directDft(f, k, j);
      p.at<double>(k, 2 * j - 1) = y.real();
      p.at<double>(k, 2 * j) = y.imag();
    }
  return p;
}

TEST(ImagePrimFourier, ForwardTransformUsesThePackedLayout) {
  struct Case {
    int w, h, flag;
    double scale;
  };
  // The scale is what the flag does to the forward transform: 1/24 is 1/(8*3), 0.25 is
  // 1/sqrt(4*4), and the other two leave it unscaled.
  for (const Case& c : {Case{6, 4, IPP_FFT_DIV_INV_BY_N, 1.0}, Case{5, 5, IPP_FFT_NODIV_BY_ANY, 1.0},
                        Case{8, 3, IPP_FFT_DIV_FWD_BY_N, 1.0 / 24}, Case{4, 4, IPP_FFT_DIV_BY_SQRTN, 0.25}}) {
    Image<Ipp32f> src(c.w, c.h, 1, 8), dst(c.w, c.h, 1, 4);
    src.randomize(c.w * 10 + c.h);
    IppiDFTSpec_R_32f* dft = nullptr;
    ASSERT_EQ(ippiDFTInitAlloc_R_32f(&dft, src.size(), c.flag, ippAlgHintAccurate), ippStsNoErr);
    ASSERT_EQ(ippiDFTFwd_RToPack_32f_C1R(src.data(), src.step, dst.data(), dst.step, dft, nullptr), ippStsNoErr);
    EXPECT_EQ(ippiDFTFree_R_32f(dft), ippStsNoErr);
    cv::Mat expected = expectedPacked(src) * c.scale, got;
    dst.mat().convertTo(got, CV_64F);
    EXPECT_LE(cv::norm(expected, got, cv::NORM_INF), 1e-4) << c.w << "x" << c.h;
    EXPECT_TRUE(dst.paddingIntact());
  }
  IppiDFTSpec_R_32f* dft = nullptr;
  EXPECT_EQ(ippiDFTInitAlloc_R_32f(&dft, {4, 4}, 3, ippAlgHintNone), ippStsBadArgErr);
  EXPECT_EQ(ippiDFTInitAlloc_R_32f(&dft, {0, 4}, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsSizeErr);
}

TEST(ImagePrimFourier, MagnitudeOfPackedSpectrumCoversEveryFrequency) {
  for (const IppiSize size : {IppiSize{6, 4}, IppiSize{5, 7}}) {
    Image<Ipp32f> src(size.width, size.height, 1, 0), packed(size.width, size.height, 1, 0),
        mag(size.width, size.height, 1, 12);
    src.randomize(size.width);
    IppiDFTSpec_R_32f* dft = nullptr;
    // This flag keeps the forward transform unscaled, so the magnitudes compare with directDft
    // without a factor.
    ASSERT_EQ(ippiDFTInitAlloc_R_32f(&dft, size, IPP_FFT_DIV_INV_BY_N, ippAlgHintAccurate), ippStsNoErr);
    ASSERT_EQ(ippiDFTFwd_RToPack_32f_C1R(src.data(), src.step, packed.data(), packed.step, dft, nullptr), ippStsNoErr);
    ippiDFTFree_R_32f(dft);
    ASSERT_EQ(ippiMagnitudePack_32f_C1R(packed.data(), packed.step, mag.data(), mag.step, size), ippStsNoErr);
    // Columns past half the width are not stored in the packed form and must come from symmetry:
    // at width 6, column 4 at row k mirrors column 2 at row (height - k) % height.
    for (int k = 0; k < size.height; ++k)
      for (int j = 0; j < size.width; ++j) EXPECT_NEAR(mag.at(j, k), std::abs(directDft(src, k, j)), 1e-4) << k << "," << j;
    EXPECT_TRUE(mag.paddingIntact());
  }
}

}  // namespace
