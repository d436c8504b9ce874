// The preprocessing of one document field from the page images of a result
// list: the plain region preprocessing, or, for a field with a teacher
// record, a colour-filtered mask.
#include <cstdlib>
#include <cstring>

#include "halvorex/color_filters.h"
#include "halvorex/ipp_call.h"
#include "quorzel/record_lookups.h"

namespace halvorex {

namespace {

struct PageImage {
  const uint8_t* bits = nullptr;
  int32_t step = 0;
  IppiSize size{};
  int32_t bitCount = 0;
};

bool ReadPage(const TRawImageContainer* raw, PageImage& out) {
  if (!raw || !raw->bmi || !raw->bits) return false;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  out.bits = raw->bits;
  out.size = IppiSize{h.biWidth, std::abs(h.biHeight)};
  out.step = h.biHeight != 0 ? static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(std::abs(h.biHeight))) : 0;
  out.bitCount = h.biBitCount;
  return true;
}

}  // namespace

int32_t ippPreprocessingImageField(const TResultContainerList* list, const IppiRect* rect, int32_t light,
                                   const PreprocRoiOptions* options, uint8_t* dst, int32_t dstStep,
                                   IppiSize dstSize) {
  if (!list || !dst || !options || !rect) return kErrMissingArgument;
  PageImage fieldImage;
  if (!ReadPage(quorzel::FindRawImageByLight(list, static_cast<uint32_t>(light)), fieldImage))
    return kErrMissingArgument;
  if (options->TeacherRef == 0)
    return PreprocResizeImageRoiStructExt(fieldImage.bits, fieldImage.step, fieldImage.size, rect,
                                          fieldImage.bitCount, dst, dstStep, dstSize, options);
  PageImage white;
  if (!ReadPage(quorzel::FindWhiteRawImage(list), white)) return kErrMissingArgument;
  if (fieldImage.size.width <= 0 || fieldImage.size.height <= 0 || white.size.width <= 0 ||
      white.size.height <= 0 || fieldImage.size.width != white.size.width ||
      fieldImage.size.height != white.size.height)
    return kErrGrayFallback;
  // The cut-outs keep turns, mirroring, inversion and background
  // flattening, but neither smoothing, sharpening, median nor contrast.
  PreprocRoiOptions local = *options;
  local.Median = local.SmoothLevel = local.SharpenLevel = local.TeacherRef = local.Contrast = 0;
  if (local.ColorMode == 0) local.ColorMode = 1;
  int gstep = 0, cstep = 0;
  IppImage gray(IppCall(HX_IPP(ippiMalloc_8u_C1), dstSize.width, dstSize.height, &gstep));
  if (!gray) return ippStsMemAllocErr;
  int32_t st = PreprocResizeImageRoiStructExt(fieldImage.bits, fieldImage.step, fieldImage.size, rect,
                                              fieldImage.bitCount, gray.get(), gstep, dstSize, &local);
  if (st != 0) return st;
  IppImage colour(IppCall(HX_IPP(ippiMalloc_8u_C3), dstSize.width, dstSize.height, &cstep));
  if (!colour) return ippStsMemAllocErr;
  local.ColorMode = 0;
  st = PreprocResizeImageRoiStructExt(white.bits, white.step, fieldImage.size, rect, white.bitCount, colour.get(),
                                      cstep, dstSize, &local);
  if (st != 0) return st;
  TColorFilterField field;
  std::memset(&field, 0, sizeof(field));
  field.Light = light;
  field.FieldRect = TRect{rect->x, rect->y, rect->x + rect->width - 1, rect->y + rect->height - 1};
  field.Preproc = local;
  field.Preproc.TeacherRef = options->TeacherRef;
  const TPointsStructTeacher* teacher = ColorTeacher(options->TeacherRef);
  if (teacher && teacher->fg_Count > 0)
    return ippExecuteColorFiltrByField(nullptr, &field, gray.get(), gstep, dstSize, colour.get(), cstep, dst,
                                       dstStep);
  return ippExecuteColorFiltrByText(quorzel::FindVisualOcrField(list, -1), &field, gray.get(), gstep, dstSize,
                                    colour.get(), cstep, dst, dstStep);
}

}  // namespace halvorex
