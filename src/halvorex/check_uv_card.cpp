// The ultraviolet validity check of one card family: a brightness profile
// down a fixed window of the card and a stripe pattern of a fixed spatial
// frequency in the same window.
#include <cmath>
#include <cstring>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/checks.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"
#include "quorzel/debug_log.h"
#include "quorzel/identifiers.h"

namespace halvorex {

namespace {

constexpr uint32_t kUltravioletLight = 128;
// In pixels per metre, the unit of biXPelsPerMeter. At this scale the 512-pixel window covers
// about 32 mm of the card.
constexpr int32_t kReferenceResolution = 15800;
// Pixels at the reference resolution. CardCheck scales them for other resolutions, so they must be
// changed together with it.
constexpr int32_t kWindowLeft = 350, kWindowRow = 90, kWindowSize = 512;

// The brightness the luminescent print shows down the window, row by row.
constexpr uint8_t kReferenceProfile[112] = {
    10,  20,  31,  41,  51,  61,  71,  82,  82,  92,  92,  92,  82,  82,  71,  51,  41,  20,  10,  0,
    10,  31,  41,  51,  71,  82,  92,  102, 102, 102, 92,  92,  82,  71,  61,  51,  61,  71,  102, 133,
    163, 184, 204, 214, 235, 245, 245, 255, 255, 255, 245, 235, 214, 204, 194, 184, 173, 173, 173, 173,
    184, 194, 204, 224, 235, 245, 245, 235, 224, 204, 184, 143, 122, 92,  71,  51,  51,  41,  41,  51,
    51,  61,  71,  82,  92,  102, 102, 92,  82,  71,  61,  41,  31,  20,  10,  0,   0,   0,   10,  20,
    31,  51,  61,  71,  82,  92,  82,  71,  61,  51,  41,  20};

// In the order blue, green, red: red is dropped and green dominates. The weights add up to 1, so
// white stays 255.
constexpr Ipp32f kGrayWeights[3] = {0.163f, 0.837f, 0.0f};

// Float planes and buffers of the image-primitive library, freed on every
// path.
struct IppFloatPlane {
  Ipp32f* p = nullptr;
  int step = 0;
  // The library picks the row step, in bytes, and may pad rows. A failed allocation shows as a
  // null p, which users must test.
  IppFloatPlane(int w, int h) { p = IppCall(HX_IPP(ippiMalloc_32f_C1), w, h, &step); }
  ~IppFloatPlane() {
    if (p && HX_IPP(ippiFree)) HX_IPP(ippiFree)(p);
  }
  // A copy would free the same memory twice.
  IppFloatPlane(const IppFloatPlane&) = delete;
  IppFloatPlane& operator=(const IppFloatPlane&) = delete;
};

struct IppBuffer {
  Ipp8u* p = nullptr;
  explicit IppBuffer(int n) { p = IppCall(HX_IPP(ippsMalloc_8u), n); }
  ~IppBuffer() {
    if (p && HX_IPP(ippsFree)) HX_IPP(ippsFree)(p);
  }
  IppBuffer(const IppBuffer&) = delete;
  IppBuffer& operator=(const IppBuffer&) = delete;
};

// Starts empty and is filled through &dft.p by the init call. The destructor then releases it on
// each early return.
struct DftSpec {
  IppiDFTSpec_R_32f* p = nullptr;
  ~DftSpec() {
    if (p && HX_IPP(ippiDFTFree_R_32f)) HX_IPP(ippiDFTFree_R_32f)(p);
  }
};

// The first ultraviolet image of any result type with 24 bits per pixel; a
// matching container without a buffer ends the search.
TRawImageContainer* FindCardImage(const TResultContainerList* list) {
  // The list pointer is tested here because the entry point checks only the container itself.
  for (uint32_t i = 0; list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (!quorzel::LightsMatch(c.light, kUltravioletLight)) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (!raw) return nullptr;
    if (raw->bmi && raw->bits && raw->bmi->bmiHeader.biBitCount == 24) return raw;
  }
  return nullptr;
}

// Brings a fixed window to 512 x 512, turns it into an opened grey plane and compares its row
// means with the reference profile. Only if they match is the plane's spectrum searched for the
// stripes. A return of 0 means the check ran to a decision, and the answer itself is in `valid`.
int32_t CardCheck(const TResultContainerList* list, int32_t* valid) {
  TRawImageContainer* image = FindCardImage(list);
  if (!image) return kAuthUnusableInput;
  const BITMAPINFOHEADER& hdr = image->bmi->bmiHeader;
  const int32_t stride = static_cast<int32_t>((int64_t(hdr.biWidth) * hdr.biBitCount + 31) / 32 * 4);
  const int32_t resolution = hdr.biXPelsPerMeter;
  // Also keeps zero and negative resolutions away from the division that gives the resize factor.
  if (resolution <= 96) return kAuthUnusableInput;
  const int32_t W = hdr.biWidth, H = std::abs(hdr.biHeight);

  const IppiSize win{kWindowSize, kWindowSize};
  int wstep = 0, gstep = 0;
  IppImage window(IppCall(HX_IPP(ippiMalloc_8u_C3), win.width, win.height, &wstep));
  if (!window) return ippStsMemAllocErr;
  int32_t st = ippStsNoErr;
  if (resolution == kReferenceResolution) {
    // The window is read where it stands; an image too small for it is
    // refused before anything is read.
    if (W < kWindowLeft + kWindowSize || H < kWindowRow + kWindowSize) return kAuthBadSize;
    st = IppCall(HX_IPP(ippiCopy_8u_C3R), image->bits + int64_t(kWindowRow) * stride + kWindowLeft * 3, stride,
                 window.get(), wstep, win);
  } else {
    // At 7900 pixels per metre, half the reference, the region is x 175, y 45 and 256 x 256, and
    // the factor is 2. The products are formed in 64 bits before the division.
    const IppiRect roi{static_cast<int>(int64_t(kWindowLeft) * resolution / kReferenceResolution),
                       static_cast<int>(int64_t(kWindowRow) * resolution / kReferenceResolution),
                       static_cast<int>(int64_t(kWindowSize) * resolution / kReferenceResolution),
                       static_cast<int>(int64_t(kWindowSize) * resolution / kReferenceResolution)};
    // Scaling can shrink the region to nothing or push it past the image, so both are refused
    // before the resize reads any pixel.
    if (roi.width < 1 || roi.height < 1 || roi.x + roi.width > W || roi.y + roi.height > H) return kAuthBadSize;
    const double factor = double(kReferenceResolution) / resolution;
    st = IppCall(HX_IPP(ippiResize_8u_C3R), image->bits, IppiSize{W, H}, stride, roi, window.get(), wstep, win, factor,
                 factor, static_cast<int>(IPPI_INTER_LINEAR));
  }
  if (st != ippStsNoErr) return st;

  IppImage gray(IppCall(HX_IPP(ippiMalloc_8u_C1), win.width, win.height, &gstep));
  if (!gray) return ippStsMemAllocErr;
  st = IppCall(HX_IPP(ippiColorToGray_8u_C3C1R), window.get(), wstep, gray.get(), gstep, win, kGrayWeights);
  if (st != ippStsNoErr) return st;
  SaveDebugImage(gray.get(), gstep, win.width, win.height, 8, "GrayMex.bmp", false);

  // Opening removes bright details smaller than its structuring element. It works in place, so
  // both the row profile and the spectrum below see the opened plane.
  st = ippMorphOpen_8u_C1IR(gray.get(), gstep, win, 20, 1);
  if (st != ippStsNoErr) return st;

  // Row means, rounded to bytes, form a 512 x 1 profile in the window's
  // first row.
  double means[kWindowSize];
  const IppiRect whole{0, 0, win.width, win.height};
  st = ippStripMeanStdDev_8u_C1R(gray.get(), gstep, &whole, 1, means, nullptr);
  if (st != ippStsNoErr) return st;
  // The colour window is no longer needed once the grey plane exists, so its first row is reused
  // for the profile.
  uint8_t* profile = window.get();
  for (int i = 0; i < kWindowSize; ++i) {
    // nearbyint rounds halves to even in the default mode, so 2.5 becomes 2 and 3.5 becomes 4. The
    // clamp keeps the cast to a byte in range.
    const double r = std::nearbyint(means[i]);
    profile[i] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  }
  const IppiSize profileSize{kWindowSize, 1};
  const IppiRect profileRect{0, 0, kWindowSize, 1};
  const IppiSize tplSize{112, 1};
  uint8_t corr[kWindowSize] = {};
  int32_t position[2] = {0, 0};
  float best = 0;
  st = ippMatchTemplate_8u_C1R(profile, wstep, &profileSize, &profileRect, kReferenceProfile, 112, &tplSize, corr,
                               kWindowSize, nullptr, position, &best);
  if (st != ippStsNoErr) return st;
  // Written as a negated comparison so that a NaN score is refused as well. The return is 0 with
  // `valid` still 0: a finished check with a negative answer.
  if (!(best > 200)) return 0;
  *valid = 1;

  // The high-pass spectrum of the opened plane.
  IppFloatPlane plane(win.width, win.height), blur(win.width, win.height);
  if (!plane.p || !blur.p) return ippStsMemAllocErr;
  st = IppCall(HX_IPP(ippiConvert_8u32f_C1R), gray.get(), gstep, plane.p, plane.step, win);
  if (st != ippStsNoErr) return st;
  int bufferSize = 0;
  // The size and the kernel width 41 must match the filter call below, or the work buffer may not
  // fit it.
  st = IppCall(HX_IPP(ippiFilterGaussGetBufferSize_32f_C1R), win, 41, &bufferSize);
  if (st != ippStsNoErr) return st;
  if (bufferSize <= 0) return 0;
  IppBuffer buffer(bufferSize);
  if (!buffer.p) return ippStsMemAllocErr;
  // Repeating the border pixels avoids an artificial dark edge, which would add frequencies of its
  // own to the spectrum.
  st = IppCall(HX_IPP(ippiFilterGaussBorder_32f_C1R), plane.p, plane.step, blur.p, blur.step, win, 41, 1.0f,
               ippBorderRepl, 0.0f, buffer.p);
  if (st != ippStsNoErr) return st;
  // The result goes into the second operand: plane becomes plane minus blur, which drops slow
  // brightness changes and keeps fine structure.
  st = IppCall(HX_IPP(ippiSub_32f_C1IR), blur.p, blur.step, plane.p, plane.step, win);
  if (st != ippStsNoErr) return st;
  DftSpec dft;
  // The flag puts the scaling on the inverse transform, so the forward one is unscaled. The peak
  // search compares ratios only, so the scale does not matter.
  st = IppCall(HX_IPP(ippiDFTInitAlloc_R_32f), &dft.p, win, static_cast<int>(IPP_FFT_DIV_INV_BY_N),
               ippAlgHintAccurate);
  if (st != ippStsNoErr) return st;
  // The blurred plane has served its purpose and now receives the packed spectrum. The next call
  // writes the magnitudes back into `plane`.
  st = IppCall(HX_IPP(ippiDFTFwd_RToPack_32f_C1R), plane.p, plane.step, blur.p, blur.step, dft.p,
               static_cast<Ipp8u*>(nullptr));
  if (st != ippStsNoErr) return st;
  st = IppCall(HX_IPP(ippiMagnitudePack_32f_C1R), blur.p, blur.step, plane.p, plane.step, win);
  if (st != ippStsNoErr) return st;
  int32_t found = 0;
  st = FindStripeFrequencyPeak(plane.p, plane.step, win, 70, &found);
  if (st != ippStsNoErr) return st;
  // The profile match alone is not enough: without the stripe peak the earlier positive answer is
  // withdrawn.
  if (!found) *valid = 0;
  return 0;
}

}  // namespace

int32_t FindStripeFrequencyPeak(const float* magnitude, int32_t step, IppiSize size, int32_t percent,
                                int32_t* found) {
  if (!found) return kAuthMissingArgument;
  *found = 0;
  // The step is in bytes, hence the comparison with the width times the size of a float.
  if (percent < 1 || step < size.width * static_cast<int32_t>(sizeof(float))) return kAuthUnusableInput;
  if (!magnitude) return kAuthMissingArgument;
  // A 512 x 512 spectrum leaves a 256 x 256 quarter with zero frequency in its corner. Rows 26 to
  // 28 stand for as many cycles over 512 rows, a stripe about every 19 rows.
  const IppiSize q{size.width / 2, size.height / 2};
  // The stripe frequency lies at rows 26..28 of the first two columns; a
  // quarter smaller than that block cannot hold it.
  if (q.width < 15 || q.height < 29) return kAuthBadSize;
  IppFloatPlane Q(q.width, q.height), R(q.width, q.height);
  if (!Q.p || !R.p) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopy_32f_C1R), magnitude, step, Q.p, Q.step, q);
  if (st != ippStsNoErr) return st;
  // Rotation writes only the pixels its source covers, so the rest must already be 0 for the
  // subtraction below.
  st = IppCall(HX_IPP(ippiSet_32f_C1R), 0.0f, R.p, R.step, q);
  if (st != ippStsNoErr) return st;
  const IppiRect all{0, 0, q.width, q.height};
  // Turns the quarter by 2 degrees about zero frequency. Subtracting this copy weakens whatever
  // looks alike after a small turn, such as smooth or ring-shaped energy, and leaves narrow peaks
  // standing.
  st = IppCall(HX_IPP(ippiRotateCenter_32f_C1R), Q.p, q, Q.step, all, R.p, R.step, all, 2.0, 0.0, 0.0,
               static_cast<int>(IPPI_INTER_NN));
  if (st != ippStsNoErr) return st;
  st = IppCall(HX_IPP(ippiSub_32f_C1IR), R.p, R.step, Q.p, Q.step, q);
  if (st != ippStsNoErr) return st;
  // Blanks the lowest frequencies so that they cannot win the maximum search. The zeros also mean
  // that the maximum found below is never negative.
  st = IppCall(HX_IPP(ippiSet_32f_C1R), 0.0f, Q.p, Q.step, IppiSize{15, 15});
  if (st != ippStsNoErr) return st;
  // Rows are addressed in bytes because Q.step may include padding.
  auto at = [&](int x, int y) -> Ipp32f& {
    return *reinterpret_cast<Ipp32f*>(reinterpret_cast<uint8_t*>(Q.p) + int64_t(y) * Q.step + x * 4);
  };
  Ipp32f m0 = 0, v = 0;
  int x = 0, y = 0;
  st = IppCall(HX_IPP(ippiMaxIndx_32f_C1R), Q.p, Q.step, q, &m0, &x, &y);
  if (st != ippStsNoErr) return st;
  v = m0;
  const double bound = percent / 100.0;
  // The first pass judges the strongest peak of the quarter, a second one the strongest in the
  // stripe block. With m0 1000 elsewhere and percent 70, a block peak of 750 is accepted and one
  // of 600 ends the search. If m0 is 0, the loop is not entered, which also avoids dividing by it.
  while (v != 0) {
    at(x, y) = 0;
    if (!(v / m0 >= bound)) break;
    if (y >= 26 && y <= 28 && x < 2) {
      *found = 1;
      break;
    }
    st = IppCall(HX_IPP(ippiMaxIndx_32f_C1R), &at(0, 26), Q.step, IppiSize{2, 3}, &v, &x, &y);
    if (st != ippStsNoErr) return st;
    // The search ran on a block starting at row 26, so its row index is shifted back to the
    // quarter's. Without this the position test of the next pass would fail.
    y += 26;
    if (!(v / m0 >= bound)) break;
  }
  return st;
}

int32_t ImProc_UV_Validity_Of_MexCard(TResultContainerList* containers, int32_t* valid) {
  quorzel::LogDebugMessageTimed("  Begin ImProc_UV_Validity_Of_MexCard()...");
  if (!containers || !valid) {
    quorzel::LogDebugMessageTimed("  End ImProc_UV_Validity_Of_MexCard() Result = " +
                                  std::to_string(kAuthMissingArgument));
    return kAuthMissingArgument;
  }
  *valid = 0;
  // `valid` was cleared just before, as CardCheck does not write it when it stops ahead of a
  // profile match.
  const int32_t code = CardCheck(containers, valid);
  if (code != 0) NotifyResult(code);
  quorzel::LogDebugMessageTimed("  End ImProc_UV_Validity_Of_MexCard() Result = " + std::to_string(code));
  return code;
}

}  // namespace halvorex
