// Morphology, edge maps, the chroma map, BMP files, the bitmap bridge and
// the IplImage header.
#include <opencv2/core/types_c.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/images/dib.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"

namespace halvorex {

namespace {

inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A morphology state released on every path.
class MorphState {
 public:
  // Frees the state that an allocation call has stored through out(); a null pointer means there
  // is nothing to free.
  ~MorphState() {
    if (state_) IppCall(HX_IPP(ippiMorphAdvFree), state_);
  }
  IppiMorphAdvState** out() { return &state_; }
  IppiMorphAdvState* get() const { return state_; }

 private:
  IppiMorphAdvState* state_ = nullptr;
};

// The image copied into a temporary with a replicated border.
int32_t Bordered(const uint8_t* data, int32_t step, const IppiSize& size, int top, int left, int bottom, int right,
                 IppImage& out, int& outStep, Ipp8u*& inner) {
  const IppiSize big{size.width + left + right, size.height + top + bottom};
  out.reset(IppCall(HX_IPP(ippiMalloc_8u_C1), big.width, big.height, &outStep));
  if (!out) return ippStsNoMemErr;
  // inner is the copy of pixel (0, 0), and filters may read up to top rows and left columns before
  // it. It points into out, so it is valid only as long as out holds the buffer.
  inner = out.get() + static_cast<ptrdiff_t>(top) * outStep + left;
  return IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C1R), data, step, size, out.get(), outStep, big, top, left);
}

}  // namespace

int32_t ippMorphGradient3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size) {
  if (!data || step < size.width) return ippStsNullPtrErr;
  IppImage tmp;
  int tStep = 0;
  Ipp8u* inner = nullptr;
  int32_t st = Bordered(data, step, size, 1, 1, 1, 1, tmp, tStep, inner);
  if (st != 0) return st;
  const Ipp8u mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  MorphState state;
  st = IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C1R), state.out(), size, mask, IppiSize{3, 3}, IppiPoint{1, 1});
  if (st != 0) return st;
  // Reading from the bordered copy lets the result go straight into data. The gradient is dilation
  // minus erosion, so flat areas become 0 and edges stand out.
  return IppCall(HX_IPP(ippiMorphGradientBorder_8u_C1R), inner, tStep, data, step, size, ippBorderRepl, state.get());
}

int32_t ippMorphOpen_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t rx, int32_t ry) {
  if (!data) return ippStsNullPtrErr;
  IppImage tmp;
  int tStep = 0;
  Ipp8u* inner = nullptr;
  int32_t st = Bordered(data, step, size, ry, rx, ry, rx, tmp, tStep, inner);
  if (st != 0) return st;
  // An even mask, 2 * rx by 2 * ry, reaches at most rx columns and ry rows from its anchor, which
  // is what the border provides.
  const IppiSize mask{2 * rx, 2 * ry};
  std::vector<Ipp8u> ones(static_cast<size_t>(mask.width) * mask.height, 1);
  const IppiPoint anchor{rx, ry};
  // Erosion works inside the temporary, so data is still unchanged if it fails; the dilation then
  // writes into data. Together they remove bright details that the mask does not fit into.
  st = IppCall(HX_IPP(ippiErode_8u_C1IR), inner, tStep, size, ones.data(), mask, anchor);
  if (st != 0) return st;
  return IppCall(HX_IPP(ippiDilate_8u_C1R), inner, tStep, data, step, size, ones.data(), mask, anchor);
}

int32_t ippMorphBlackhat_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t rx, int32_t ry) {
  if (!data || rx < 1 || ry < 1 || rx >= size.width || ry >= size.height) return ippStsNullPtrErr;
  IppImage tmp;
  int tStep = 0;
  Ipp8u* inner = nullptr;
  int32_t st = Bordered(data, step, size, ry + 1, rx + 1, ry, rx, tmp, tStep, inner);
  if (st != 0) return st;
  const IppiSize mask{2 * rx + 1, 2 * ry + 1};
  std::vector<Ipp8u> ones(static_cast<size_t>(mask.width) * mask.height, 1);
  MorphState state;
  st = IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C1R), state.out(), size, ones.data(), mask, IppiPoint{rx, ry});
  if (st != 0) return st;
  // Black-hat is the closing minus the source, so dark details smaller than the mask come out
  // bright and even areas come out near 0.
  return IppCall(HX_IPP(ippiMorphBlackhatBorder_8u_C1R), inner, tStep, data, step, size, ippBorderRepl, state.get());
}

int32_t ippMorphClose_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                             const IppiSize& size, const IppiSize& mask, const IppiPoint& anchor) {
  if (!src || !dst) return ippStsNullPtrErr;
  // Clamping to 0 keeps a negative mask size from turning into a huge size_t; the status of the
  // next call then decides on such a mask.
  std::vector<Ipp8u> ones(static_cast<size_t>(std::max(mask.width, 0)) * std::max(mask.height, 0), 1);
  MorphState state;
  int32_t st = IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C1R), state.out(), size, ones.data(), mask, anchor);
  if (st != 0) return st;
  return IppCall(HX_IPP(ippiMorphCloseBorder_8u_C1R), src, srcStep, dst, dstStep, size, ippBorderRepl, state.get());
}

int32_t ippCanny_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, const IppiSize* size,
                        int32_t low, int32_t high) {
  if (!src || !dst || !size) return ippStsNullPtrErr;
  int b1 = 0, b2 = 0, b3 = 0;
  int32_t st = IppCall(HX_IPP(ippiFilterSobelNegVertGetBufferSize_8u16s_C1R), *size, ippMskSize3x3, &b1);
  if (st == 0) st = IppCall(HX_IPP(ippiFilterSobelHorizGetBufferSize_8u16s_C1R), *size, ippMskSize3x3, &b2);
  if (st == 0) st = IppCall(HX_IPP(ippiCannyGetSize), *size, &b3);
  if (st != 0) return st;
  // One work buffer serves the three filters in turn, so it takes the largest of their sizes; the
  // 1 avoids a request for zero bytes.
  Ipp8u* buffer = IppCall(HX_IPP(ippsMalloc_8u), std::max({b1, b2, b3, 1}));
  if (!buffer) return ippStsNoMemErr;
  int dxStep = 0, dyStep = 0;
  Ipp16s* dx = IppCall(HX_IPP(ippiMalloc_16s_C1), size->width, size->height, &dxStep);
  Ipp16s* dy = IppCall(HX_IPP(ippiMalloc_16s_C1), size->width, size->height, &dyStep);
  // From here on a failure is just noted in st and the later stages are skipped, so control still
  // reaches the release code below.
  if (!dx || !dy) st = ippStsNoMemErr;
  if (st == 0)
    st = IppCall(HX_IPP(ippiFilterSobelNegVertBorder_8u16s_C1R), src, srcStep, dx, dxStep, *size, ippMskSize3x3,
                 ippBorderRepl, Ipp8u(0), buffer);
  if (st == 0)
    st = IppCall(HX_IPP(ippiFilterSobelHorizBorder_8u16s_C1R), src, srcStep, dy, dyStep, *size, ippMskSize3x3,
                 ippBorderRepl, Ipp8u(0), buffer);
  if (st == 0)
    st = IppCall(HX_IPP(ippiCanny_16s8u_C1R), dx, dxStep, dy, dyStep, dst, dstStep, *size, Ipp32f(low), Ipp32f(high),
                 buffer);
  if (HX_IPP(ippiFree)) {
    if (dx) HX_IPP(ippiFree)(dx);
    if (dy) HX_IPP(ippiFree)(dy);
  }
  if (HX_IPP(ippsFree)) HX_IPP(ippsFree)(buffer);
  return st;
}

int32_t ippChromaMap_8u_C3C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                              const IppiSize* size) {
  if (!src || !dst || !size || srcStep < dstStep) return kErrMissingArgument;
  Ipp64f mean[3] = {0, 0, 0};
  const int32_t st = IppCall(HX_IPP(ippiMean_8u_C3R), src, srcStep, *size, mean);
  if (st != 0) return st;
  const int32_t M = RoundEven(std::max({mean[0], mean[1], mean[2]}));
  // T lies halfway between the brightest channel mean M and 255, but not below 128. M = 201 gives
  // T = 228, D = 27 and a lower bound T - D of 201.
  const int32_t T = std::max(128, M + (255 - M) / 2);
  const int32_t D = 255 - T;
  // A page whose brightest channel averages 255 leaves no range to weigh.
  if (D <= 0) return kErrSizeOrRange;
  // k joins the three weights without a jump: at hi = T - D the divisor is 2 * 3 + 1 = 7, the same
  // as the fixed divisor for darker pixels, at hi = T both formulas give a weight of 1, and at hi
  // = 255 the factor is 4.
  const double k = 3.0 / D;
  for (int y = 0; y < size->height; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcStep;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < size->width; ++x, s += 3) {
      const int hi = std::max({s[0], s[1], s[2]}), lo = std::min({s[0], s[1], s[2]});
      const int chroma = hi - lo;
      int v;
      // With M = 201, a chroma of 70 gives 10 in a dark pixel with hi = 100, 70 at hi = 228, and
      // 280, capped to 255, at hi = 255.
      if (hi < T - D)
        v = chroma / 7;
      else if (hi < T)
        v = RoundEven(chroma / (2 * k * (T - hi) + 1));
      else
        v = std::min(255, RoundEven(chroma * (k * (hi - T) + 1)));
      d[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return 0;
}

// ---- bitmaps ----

uint8_t* GetBitmapBuffer(TDib& bitmap, int32_t& step) {
  // An empty bitmap answers null with step 0. Otherwise the pointer still belongs to the bitmap
  // and must not outlive it.
  if (bitmap.Width() < 1 || bitmap.Height() < 1 || !bitmap.bits) {
    step = 0;
    return nullptr;
  }
  step = DibStride(bitmap.BitCount(), bitmap.Width());
  return bitmap.bits;
}

namespace {

bool WriteDib(const TDib& dib, const std::string& fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(fileName);
  // The error is ignored, as opening with trunc below empties a file that is still there.
  fs::remove(path, ec);
  if (path.has_parent_path() && !fs::exists(path.parent_path(), ec)) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
  }
  const size_t headerBytes = DibHeaderBytesForDepth(dib.BitCount());
  const size_t imageBytes = static_cast<size_t>(DibStride(dib.BitCount(), dib.Width())) * dib.Height();
  BITMAPFILEHEADER file{};
  // The letters BM, stored low byte first.
  file.bfType = 0x4D42;
  file.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + headerBytes);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + imageBytes);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(dib.header), static_cast<std::streamsize>(headerBytes));
  out.write(reinterpret_cast<const char*>(dib.bits), static_cast<std::streamsize>(imageBytes));
  // Flushing before the test brings late write errors, such as a full disk, into the stream state.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

bool SaveImageToBmpFile(const uint8_t* data, int32_t step, const IppiSize* size, int32_t bits,
                        const std::string& fileName) {
  if (!data || !size || step < size->width || size->width < 1 || size->height < 1 || (bits != 8 && bits != 24))
    return false;
  TDib dib;
  if (dib.Create(size->width, size->height, bits) != S_OK || !dib.bits) return false;
  int32_t dibStep = 0;
  uint8_t* buffer = GetBitmapBuffer(dib, dibStep);
  // Copying into a fresh DIB gives the rows the DibStride spacing that WriteDib counts on,
  // whatever step the caller uses; the row order is kept.
  if (ippCopyRectTo8u(data, step, IppiRect{0, 0, size->width, size->height}, bits, buffer, dibStep) != 0)
    return false;
  return WriteDib(dib, fileName);
}

bool SaveBitmapToBmpFile(const TDib& bitmap, const std::string& fileName) {
  if (bitmap.BitCount() != 8 && bitmap.BitCount() != 24) return false;
  if (!bitmap.bits || bitmap.Width() < 1 || bitmap.Height() < 1) return false;
  const IppiSize size{bitmap.Width(), bitmap.Height()};
  return SaveImageToBmpFile(bitmap.bits, DibStride(bitmap.BitCount(), bitmap.Width()), &size, bitmap.BitCount(),
                            fileName);
}

bool DibToBitmap(const TRawImageContainer* image, TDib& bitmap) {
  if (!image || !image->bmi || !image->bits) return false;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  // A negative biHeight, which marks a top-down DIB, is refused too, and the division below needs
  // a height above 0.
  if (h.biWidth < 1 || h.biHeight < 1) return false;
  // 30000 bytes over 100 rows give a stride of 300; a biSizeImage of 0 gives 0 and fails the next
  // test.
  const int32_t stride = static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(h.biHeight));
  if (stride < h.biWidth) return false;
  if (h.biBitCount != 8 && h.biBitCount != 24) return false;
  if (bitmap.Create(h.biWidth, h.biHeight, h.biBitCount) != S_OK || !bitmap.bits) return false;
  int32_t step = 0;
  uint8_t* buffer = GetBitmapBuffer(bitmap, step);
  if (ippCopyRectTo8u(image->bits, stride, IppiRect{0, 0, h.biWidth, h.biHeight}, h.biBitCount, buffer, step) != 0)
    return false;
  // 8-bit pixels are palette indices, so the colours must come along; a full table of 256 entries
  // is read from the source.
  if (h.biBitCount == 8) std::memcpy(bitmap.header->bmiColors, image->bmi->bmiColors, 256 * sizeof(RGBQUAD));
  return true;
}

bool InitIplImageHeader8u(uint8_t* data, int32_t step, const IppiSize* size, _IplImage* header) {
  if (!data || !header || !size || size->width < 1 || size->height < 1 || step < size->width) return false;
  // Clearing leaves the fields that are not set below, such as roi, at null.
  std::memset(header, 0, sizeof(IplImage));
  header->nSize = sizeof(IplImage);
  header->ID = 0;
  header->nChannels = 1;
  header->alphaChannel = 0;
  header->depth = IPL_DEPTH_8U;
  // Four letters without a terminator fill the four-character fields exactly.
  std::memcpy(header->colorModel, "GRAY", 4);
  std::memcpy(header->channelSeq, "GRAY", 4);
  header->dataOrder = IPL_DATA_ORDER_PIXEL;
  header->origin = IPL_ORIGIN_BL;
  header->align = IPL_ALIGN_DWORD;
  header->width = size->width;
  header->height = size->height;
  header->imageSize = step * size->height;
  header->imageData = reinterpret_cast<char*>(data);
  header->widthStep = step;
  // The header borrows data. OpenCV frees a buffer through this pointer, so its release functions
  // must not be given a header made here.
  header->imageDataOrigin = reinterpret_cast<char*>(data);
  return true;
}

}  // namespace halvorex
