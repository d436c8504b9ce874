// The region preprocessing exports' work and the chromatic aberration
// decreaser.
#include "halvorex/preproc_roi.h"

#include <algorithm>

#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"

namespace halvorex {

namespace {

// Zero marks an unsupported depth; Malloc then returns null and the copy and resize helpers return
// ippStsBadArgErr.
int ChannelsOf(int32_t bits) { return bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 0; }

// Whether the copy by colour mode leaves the working image as it found it.
bool CopyWritesNothing(const PreprocRoiOptions& o, int32_t bits) { return bits == 24 && o.ColorMode == 8; }

// The size checks of the exports (the rectangle's y already a buffer row).
bool SizesBad(int32_t srcStep, const IppiSize& src, const IppiRect& r) {
  // The rectangle must lie wholly inside the source: with a width of 100, x 90 and width 10 pass,
  // while width 11 fails.
  return srcStep < src.width || src.width < 1 || src.height < 1 || r.x < 0 || r.y < 0 || r.width < 1 ||
         r.height < 1 || r.x + r.width > src.width || r.y + r.height > src.height;
}

// The caller owns the returned block and hands it to an IppImage at once. Null means a failed
// allocation or an unsupported channel count, and in the latter case step is not written.
Ipp8u* Malloc(int channels, int w, int h, int* step) {
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, step);
    case 3:
      return IppCall(HX_IPP(ippiMalloc_8u_C3), w, h, step);
    case 4:
      return IppCall(HX_IPP(ippiMalloc_8u_C4), w, h, step);
    default:
      return nullptr;
  }
}

int32_t CopyImage(int channels, const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize size) {
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiCopy_8u_C1R), src, srcStep, dst, dstStep, size);
    case 3:
      return IppCall(HX_IPP(ippiCopy_8u_C3R), src, srcStep, dst, dstStep, size);
    case 4:
      return IppCall(HX_IPP(ippiCopy_8u_C4R), src, srcStep, dst, dstStep, size);
    default:
      return ippStsBadArgErr;
  }
}

// Scales the whole source image to dstSize with cubic interpolation. The factors are destination
// over source, so 200 columns going into 100 give fx = 0.5; both source sides must be non-zero.
int32_t ResizeImage(int channels, const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst, int dstStep,
                    IppiSize dstSize) {
  const IppiRect roi{0, 0, srcSize.width, srcSize.height};
  const double fx = double(dstSize.width) / srcSize.width, fy = double(dstSize.height) / srcSize.height;
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiResize_8u_C1R), src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy,
                     int(IPPI_INTER_CUBIC));
    case 3:
      return IppCall(HX_IPP(ippiResize_8u_C3R), src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy,
                     int(IPPI_INTER_CUBIC));
    case 4:
      return IppCall(HX_IPP(ippiResize_8u_C4R), src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy,
                     int(IPPI_INTER_CUBIC));
    default:
      return ippStsBadArgErr;
  }
}

// Steps 5 to 11 of the record-taking exports on the destination.
int32_t Finish(uint8_t* dst, int32_t dstStep, IppiSize size, int32_t workBits, const PreprocRoiOptions& o,
               bool flatten) {
  const int ch = ChannelsOf(workBits);
  int32_t st = 0;
  // Inversion is the default: a record filled with zeros inverts the image. With four channels the
  // fourth is inverted too.
  if (o.NoInvert == 0) {
    st = ch == 1   ? IppCall(HX_IPP(ippiNot_8u_C1IR), dst, dstStep, size)
         : ch == 3 ? IppCall(HX_IPP(ippiNot_8u_C3IR), dst, dstStep, size)
                   : IppCall(HX_IPP(ippiNot_8u_C4IR), dst, dstStep, size);
    if (st != 0) return st;
  }
  // Mirror 10, 11 and 12 become the IPP axis values 0, 1 and 2; any other value leaves the image
  // unmirrored. The size stays the same, so this can run in place.
  if (o.Mirror >= 10 && o.Mirror <= 12) {
    const IppiAxis axis = static_cast<IppiAxis>(o.Mirror - 10);
    st = ch == 1   ? IppCall(HX_IPP(ippiMirror_8u_C1IR), dst, dstStep, size, axis)
         : ch == 3 ? IppCall(HX_IPP(ippiMirror_8u_C3IR), dst, dstStep, size, axis)
                   : IppCall(HX_IPP(ippiMirror_8u_C4IR), dst, dstStep, size, axis);
    if (st != 0) return st;
  }
  // The filters build on each other's output in this order: median, smoothing, sharpening. Any
  // non-zero status ends the chain, leaving dst with the steps done so far.
  if (o.Median > 0 && (st = ippMedian3x3_8u_CnIR(dst, dstStep, size, workBits)) != 0) return st;
  if (o.SmoothLevel > 0 && (st = ippSmooth_8u_CnIR(dst, dstStep, size, o.SmoothLevel, workBits)) != 0) return st;
  if (o.SharpenLevel > 0 && (st = ippSharpen3x3_8u_CnIR(dst, dstStep, size, o.SharpenLevel, workBits)) != 0)
    return st;
  // 128 is a selector for automatic levels, not a contrast amount. ColorMode 8 skips them, and a
  // 32-bit image matches neither branch below, so it passes through with st still 0.
  if (o.Contrast == 128) {
    if (o.ColorMode != 8) {
      const IppiRect whole{0, 0, size.width, size.height};
      if (workBits == 24)
        st = ippAutoLevels_8u_C3IR(dst, dstStep, size, whole, 0.1f);
      else if (workBits == 8)
        st = ippAutoLevels_8u_C1IR(dst, dstStep, size, whole, 0.1f);
      if (st != 0) return st;
    }
  } else if (o.Contrast != 0) {
    if ((st = ippBrightnessContrast_8u_CnIR(dst, dstStep, size, 0, o.Contrast, workBits)) != 0) return st;
  }
  // Only callers that pass flatten get this step, and it comes last, so it sees the inverted,
  // filtered and toned pixels.
  if (flatten && o.BackgroundFlags != 0)
    return ippFlattenBackground_8u_CnIR(dst, dstStep, size, workBits, o.BackgroundFlags, o.BackgroundWindow);
  return 0;
}

}  // namespace

// The plain variant writes one 8-bit grey channel whatever the source depth, and then filters it
// in place in dst. Here rect->y is already a buffer row, while the record-taking functions count
// it from the other end of the buffer.
int32_t PreprocImageRoi(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect, int32_t bits,
                        uint8_t* dst, int32_t dstStep, int32_t grayMode, int32_t median, int32_t smooth,
                        int32_t sharpen, int32_t /*unused*/, int32_t contrast) {
  if (!src || !dst || !rect) return ippStsNullPtrErr;
  if (SizesBad(srcStep, srcSize, *rect)) return ippStsSizeErr;
  if (bits != 8 && bits != 24 && bits != 32) return ippStsNullPtrErr;
  const IppiSize size{rect->width, rect->height};
  // The grey copy goes straight into dst, which therefore needs room for rect->width by
  // rect->height bytes at dstStep.
  int32_t st = ippCopyRoiToGray_8u(src, srcStep, *rect, dst, dstStep, grayMode, bits);
  if (st != 0) return st;
  if (median > 0 && (st = ippMedian3x3_8u_C1IR(dst, dstStep, size)) != 0) return st;
  if (smooth > 0 && (st = ippSmooth_8u_C1IR(dst, dstStep, size, smooth)) != 0) return st;
  if (sharpen > 0 && (st = ippSharpen3x3_8u_C1IR(dst, dstStep, size, sharpen)) != 0) return st;
  // Contrast 128 has no special meaning here; it is passed on as an ordinary amount.
  if (contrast != 0) return ippBrightnessContrast_8u_CnIR(dst, dstStep, size, 0, contrast, 8);
  return 0;
}

// Copies the rectangle into a working image, turns that into dst and finishes there. A quarter
// turn swaps the sides of the result, so dst and dstStep must suit the turned size.
int32_t PreprocImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                              int32_t bits, uint8_t* dst, int32_t dstStep, const PreprocRoiOptions* options) {
  if (!src || !dst || !rect || !options) return ippStsNullPtrErr;
  IppiRect r = *rect;
  // Converts y to a buffer row counted from the opposite edge: with a source height of 100, y 10
  // and height 20 give row 70. A rectangle reaching too far becomes negative (y 90 gives -10),
  // which SizesBad rejects, so the check must follow the conversion.
  r.y = srcSize.height - rect->y - rect->height;
  if (SizesBad(srcStep, srcSize, r)) return ippStsSizeErr;
  const PreprocRoiOptions& o = *options;
  int32_t workBits;
  if (o.ColorMode != 0 || bits == 8)
    workBits = 8;
  else if (bits == 24 || bits == 32)
    workBits = bits;
  else
    return ippStsBadArgErr;
  // A non-zero ColorMode chooses 8 working bits without looking at bits, so the source depth still
  // needs its own check.
  if (bits != 8 && bits != 24 && bits != 32) return ippStsBadArgErr;
  const int ch = ChannelsOf(workBits);
  IppiSize size{r.width, r.height};
  int wStep = 0;
  IppImage work(Malloc(ch, size.width, size.height, &wStep));
  if (!work) return ippStsNullPtrErr;
  // ColorMode 8 over a 24-bit source copies nothing: the working image
  // starts cleared.
  if (IppCall(HX_IPP(ippiSet_8u_C1R), Ipp8u(0), work.get(), wStep, IppiSize{size.width * ch, size.height}) != 0)
    return ippStsNullPtrErr;
  int32_t st = ippCopyRoiByColorMode(src, srcStep, r, work.get(), wStep, &o, bits);
  if (st != 0) return st;
  // The angles are compared exactly: 90.5 or -90 matches no branch and the image is copied
  // unturned.
  if (o.Angle == 180.0f) {
    st = ippRotate180_8u_CnR(work.get(), wStep, size, dst, dstStep, kInterLinearSmooth, workBits);
  } else if (o.Angle == 90.0f) {
    st = ippRotate90_8u_CnR(work.get(), wStep, size, dst, dstStep, kInterLinearSmooth, workBits);
    // dst now holds the turned image, so Finish must work on the swapped size: a 30 x 20 region is
    // 20 x 30 from here on.
    std::swap(size.width, size.height);
  } else if (o.Angle == 270.0f) {
    st = ippRotate270_8u_CnR(work.get(), wStep, size, dst, dstStep, kInterLinearSmooth, workBits);
    std::swap(size.width, size.height);
  } else {
    st = CopyImage(ch, work.get(), wStep, dst, dstStep, size);
  }
  // The pixels are in dst by now; freeing the working image first keeps it from adding to the
  // memory the filters need.
  work.reset();
  if (st != 0) return st;
  return Finish(dst, dstStep, size, workBits, o, true);
}

namespace {

// Shared body of both resizing functions: cut out, turn, scale into dst, finish. The ext flag
// refuses 32-bit half turns, replaces the resize by a copy when the sizes already match, and
// enables background flattening.
int32_t ResizeCommon(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect, int32_t bits,
                     uint8_t* dst, int32_t dstStep, IppiSize dstSize, const PreprocRoiOptions* options, bool ext) {
  if (!src || !dst || !rect || !options) return ippStsNullPtrErr;
  IppiRect r = *rect;
  r.y = srcSize.height - rect->y - rect->height;
  if (SizesBad(srcStep, srcSize, r)) return ippStsSizeErr;
  if (dstSize.width < 1 || dstSize.height < 1) return ippStsSizeErr;
  const PreprocRoiOptions& o = *options;
  // m only decides the depth of the working image; ippCopyRoiByColorMode still receives the
  // caller's record with its own ColorMode.
  int32_t m = o.ColorMode;
  if (ext) {
    if (m == 0 && bits == 8) m = 1;
    if (m < 0 || m > 10) m = 1;
  }
  int32_t workBits;
  if (m != 0 || bits <= 8)
    workBits = 8;
  else if (bits == 24 || bits == 32)
    workBits = bits;
  else
    return ippStsBadArgErr;
  // Depths below 8 pass the test above as 8-bit work, so they are turned away here.
  if (bits != 8 && bits != 24 && bits != 32) return ippStsBadArgErr;
  const int ch = ChannelsOf(workBits);
  const IppiSize size{r.width, r.height};
  int wStep = 0;
  IppImage work(Malloc(ch, size.width, size.height, &wStep));
  if (!work) return ippStsNullPtrErr;
  // Only ColorMode 8 over a 24-bit source copies nothing into the working
  // image, which then starts cleared; every other copy writes all of it.
  if (CopyWritesNothing(o, bits) &&
      IppCall(HX_IPP(ippiSet_8u_C1R), Ipp8u(0), work.get(), wStep, IppiSize{size.width * ch, size.height}) != 0)
    return ippStsNullPtrErr;
  int32_t st = ippCopyRoiByColorMode(src, srcStep, r, work.get(), wStep, &o, bits);
  if (st != 0) return st;
  // turned and tStep describe the image that placed points to; all three must change together, or
  // the resize reads rows at the wrong pitch.
  IppiSize turned = size;
  int tStep = 0;
  IppImage rotated;
  // Unturned, the working image holds what a copy of it would: it goes into
  // the destination itself.
  const Ipp8u* placed = work.get();
  if (o.Angle == 180.0f) {
    // Reached only with ColorMode 0 and a 32-bit source; quarter turns of the same image go ahead.
    if (ext && workBits == 32) return ippStsNullPtrErr;
    rotated.reset(Malloc(ch, size.width, size.height, &tStep));
    if (!rotated) return ippStsNullPtrErr;
    st = ippRotate180_8u_CnR(work.get(), wStep, size, rotated.get(), tStep, kInterLinearSmooth, workBits);
  } else if (o.Angle == 90.0f || o.Angle == 270.0f) {
    turned = IppiSize{size.height, size.width};
    rotated.reset(Malloc(ch, turned.width, turned.height, &tStep));
    if (!rotated) return ippStsNullPtrErr;
    st = o.Angle == 90.0f
             ? ippRotate90_8u_CnR(work.get(), wStep, size, rotated.get(), tStep, kInterLinearSmooth, workBits)
             : ippRotate270_8u_CnR(work.get(), wStep, size, rotated.get(), tStep, kInterLinearSmooth, workBits);
  } else {
    tStep = wStep;
  }
  if (st != 0) return st;
  // Once a turned copy exists the unturned one is not needed, and it is freed before the resize.
  // placed has to move to the new image because its old target is gone.
  if (rotated) {
    work.reset();
    placed = rotated.get();
  }
  // Equal sizes are compared after turning: a 30 x 20 region turned by 90 matches a 20 x 30
  // destination. Without ext even equal sizes go through the cubic resize.
  if (ext && dstSize.width == turned.width && dstSize.height == turned.height)
    st = CopyImage(ch, placed, tStep, dst, dstStep, dstSize);
  else
    st = ResizeImage(ch, placed, turned, tStep, dst, dstStep, dstSize);
  // placed dangles from here on; Finish touches only dst.
  rotated.reset();
  work.reset();
  if (st != 0) return st;
  return Finish(dst, dstStep, dstSize, workBits, o, ext);
}

}  // namespace

int32_t PreprocResizeImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                                    int32_t bits, uint8_t* dst, int32_t dstStep, IppiSize dstSize,
                                    const PreprocRoiOptions* options) {
  return ResizeCommon(src, srcStep, srcSize, rect, bits, dst, dstStep, dstSize, options, false);
}

int32_t PreprocResizeImageRoiStructExt(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                                       int32_t bits, uint8_t* dst, int32_t dstStep, IppiSize dstSize,
                                       const PreprocRoiOptions* options) {
  return ResizeCommon(src, srcStep, srcSize, rect, bits, dst, dstStep, dstSize, options, true);
}

// Blurs the colour but keeps the detail: hue and saturation come from a box-blurred copy,
// lightness from the image itself. The frame is greyed in data before the later steps, so an error
// after that point leaves the greyed frame behind.
int32_t ChromaticAberrationDecreaser(uint8_t* data, int32_t step, IppiSize size, int32_t level) {
  // Half widths of the blur window, whose side is 2k + 1: level 0 averages 11 x 11 pixels, level 4
  // averages 181 x 181. The level check must precede the lookup.
  static constexpr int kHalf[5] = {5, 15, 30, 50, 90};
  if (level < 0 || level > 4) return ippStsBadArgErr;
  if (!data) return kErrMissingArgument;
  if (size.width < 1 || size.height < 1 || step < size.width * 3) return kErrSizeOrRange;
  const int k = kHalf[level];
  int tStep = 0;
  IppImage T(IppCall(HX_IPP(ippiMalloc_8u_C3), size.width, size.height, &tStep));
  if (!T) return kErrMissingArgument;
  // Neutralise the frame: first and last pixel of the inner rows, then the
  // first and the last row.
  auto grey = [](uint8_t* p) {
    // The sum is an int, so it cannot wrap; 10, 20 and 40 give 23.
    const uint8_t v = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    p[0] = p[1] = p[2] = v;
  };
  for (int y = 1; y < size.height - 1; ++y) {
    uint8_t* row = data + static_cast<ptrdiff_t>(y) * step;
    grey(row);
    grey(row + 3 * (size.width - 1));
  }
  // With a height of 1 both entries name the same row. Greying it twice changes nothing, since the
  // mean of three equal values is that value.
  for (int y : {0, size.height - 1}) {
    uint8_t* row = data + static_cast<ptrdiff_t>(y) * step;
    for (int x = 0; x < size.width; ++x) grey(row + 3 * x);
  }
  // Room for k replicated pixels before the image and k + 1 after it: 100 x 80 at level 1 (k = 15)
  // becomes 131 x 111.
  const IppiSize big{size.width + 2 * k + 1, size.height + 2 * k + 1};
  int bStep = 0;
  IppImage B(IppCall(HX_IPP(ippiMalloc_8u_C3), big.width, big.height, &bStep));
  if (!B) return kErrMissingArgument;
  int32_t st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C3R), data, step, size, B.get(), bStep, big, k, k);
  if (st != 0) return st;
  // Points at the image's own first pixel inside the bordered copy, so the centred window can
  // reach k pixels outward on each side and still read from B.
  const Ipp8u* inner = B.get() + static_cast<ptrdiff_t>(k) * bStep + 3 * k;
  st = IppCall(HX_IPP(ippiFilterBox_8u_C3R), inner, bStep, T.get(), tStep, size, IppiSize{2 * k + 1, 2 * k + 1},
               IppiPoint{k, k});
  if (st != 0) return st;
  int pStep = 0;
  IppImage planes[6];
  // All planes share one pStep, which relies on equal widths giving equal steps.
  for (auto& p : planes) {
    p.reset(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &pStep));
    if (!p) return kErrMissingArgument;
  }
  Ipp8u* blurred[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  Ipp8u* image[3] = {planes[3].get(), planes[4].get(), planes[5].get()};
  // T must be converted before it is reused below as the output of the mix.
  if ((st = IppCall(HX_IPP(ippiBGRToHLS_8u_C3P3R), T.get(), tStep, blurred, pStep, size)) != 0) return st;
  if ((st = IppCall(HX_IPP(ippiBGRToHLS_8u_C3P3R), data, step, image, pStep, size)) != 0) return st;
  // The planes are in H, L, S order, so index 1 is the unblurred lightness.
  const Ipp8u* mixed[3] = {blurred[0], image[1], blurred[2]};
  if ((st = IppCall(HX_IPP(ippiHLSToBGR_8u_P3C3R), mixed, pStep, T.get(), tStep, size)) != 0) return st;
  return IppCall(HX_IPP(ippiCopy_8u_C3R), T.get(), tStep, data, step, size);
}

}  // namespace halvorex
