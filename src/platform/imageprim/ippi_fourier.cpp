// ippi: two-dimensional real Fourier transform in the packed layout.
//
// Packed layout of an M x N spectrum Y (rows k, columns j): column 0 holds
// frequency column 0 and, for even N, column N-1 holds frequency column N/2,
// each packed down the rows as Re Y(0), then Re/Im pairs of Y(1) .. Y((M-1)/2),
// then for even M Re Y(M/2) in the last row; every other frequency column
// 1 <= j < N/2 takes the two columns 2j-1 (real part) and 2j (imaginary part)
// over all rows. The rest of the spectrum follows by conjugate symmetry.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>

#include <complex>

using namespace tavrin::imageprim;

struct IppiDFTSpec_R_32f {
  IppiSize size;
  int flag;
};

namespace {

using Complex = std::complex<double>;

// Y(k, j) read from the packed image P.
Complex packedAt(const cv::Mat& P, int k, int j) {
  const int M = P.rows, N = P.cols;
  if (2 * j > N) return std::conj(packedAt(P, (M - k) % M, N - j));
  const bool special = j == 0 || 2 * j == N;
  if (!special) return {P.at<float>(k, 2 * j - 1), P.at<float>(k, 2 * j)};
  const int c = j == 0 ? 0 : N - 1;
  if (k == 0) return {P.at<float>(0, c), 0.0};
  if (2 * k == M) return {P.at<float>(M - 1, c), 0.0};
  if (2 * k > M) return std::conj(packedAt(P, M - k, j));
  return {P.at<float>(2 * k - 1, c), P.at<float>(2 * k, c)};
}

bool validFlag(int flag) {
  return flag == IPP_FFT_DIV_FWD_BY_N || flag == IPP_FFT_DIV_INV_BY_N || flag == IPP_FFT_DIV_BY_SQRTN ||
         flag == IPP_FFT_NODIV_BY_ANY;
}

}  // namespace

IPP_API(IppStatus) ippiDFTInitAlloc_R_32f(IppiDFTSpec_R_32f** pDFTSpec, IppiSize roiSize, int flag, IppHintAlgorithm) {
  if (pDFTSpec == nullptr) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (!validFlag(flag)) return ippStsBadArgErr;
  auto* dft = new (std::nothrow) IppiDFTSpec_R_32f{roiSize, flag};
  if (dft == nullptr) return ippStsMemAllocErr;
  *pDFTSpec = dft;
  return ippStsNoErr;
}

IPP_API(IppStatus) ippiDFTFree_R_32f(IppiDFTSpec_R_32f* pDFTSpec) {
  if (pDFTSpec == nullptr) return ippStsNullPtrErr;
  delete pDFTSpec;
  return ippStsNoErr;
}

// Forward transform of the whole size the transform was set up for; the work buffer is not
// needed here and may be null.
IPP_API(IppStatus) ippiDFTFwd_RToPack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                              const IppiDFTSpec_R_32f* pDFTSpec, Ipp8u*) {
  if (anyNull(pSrc, pDst, pDFTSpec)) return ippStsNullPtrErr;
  const IppiSize size = pDFTSpec->size;
  if (badStep(srcStep, size.width, 4) || badStep(dstStep, size.width, 4)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat dst = view(pDst, dstStep, size, 1);
    cv::Mat src = view(pSrc, srcStep, size, 1);
    if (pSrc == pDst) src = src.clone();
    cv::dft(src, dst, pDFTSpec->flag == IPP_FFT_DIV_FWD_BY_N ? cv::DFT_SCALE : 0);
    if (pDFTSpec->flag == IPP_FFT_DIV_BY_SQRTN) dst *= 1.0 / std::sqrt(double(size.width) * size.height);
    return ippStsNoErr;
  });
}

// Magnitude |Y(k, j)| of every frequency of the packed spectrum, as an image
// of the spectrum's size.
IPP_API(IppStatus) ippiMagnitudePack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize dstRoiSize) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(dstRoiSize)) return ippStsSizeErr;
  if (badStep(srcStep, dstRoiSize.width, 4) || badStep(dstStep, dstRoiSize.width, 4)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat packed = view(pSrc, srcStep, dstRoiSize, 1);
    if (pSrc == pDst) packed = packed.clone();
    cv::Mat dst = view(pDst, dstStep, dstRoiSize, 1);
    for (int k = 0; k < dstRoiSize.height; ++k)
      for (int j = 0; j < dstRoiSize.width; ++j) dst.at<float>(k, j) = static_cast<float>(std::abs(packedAt(packed, k, j)));
    return ippStsNoErr;
  });
}
