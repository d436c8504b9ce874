// The colour filters of the module that turn a colour image into a
// one-channel mask in which the ink is dark, over the module-wide colour
// point classifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halvorex/color_points.h"
#include "halvorex/preproc_roi.h"
#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

#pragma pack(push, 1)
// The call record of the security-pattern filter (the caller's memory; the
// bytes between the fields are not read).
struct PatternFilterParams {
  uint8_t reserved0[8];
  int32_t Light;  // light of the second image; 128 narrows the carry-over
  uint8_t reserved1[4];
  TRect PatternRect;  // in the second image, top-down, right and bottom exclusive
  int32_t Tolerance;  // 0 or less: 40; above 255: 255
  uint8_t reserved2[20];
  int32_t PointCount;
  const void* Points;  // PointCount positions (x, y) in the first image, top-down
};
#pragma pack(pop)
static_assert(offsetof(PatternFilterParams, Light) == 8 && offsetof(PatternFilterParams, PatternRect) == 16 &&
              offsetof(PatternFilterParams, Tolerance) == 32 && offsetof(PatternFilterParams, PointCount) == 56 &&
              offsetof(PatternFilterParams, Points) == 60);

#pragma pack(push, 1)
// The field record the colour filters receive (the caller's memory; other
// bytes are not read). `Preproc.TeacherRef` is a handle of the module's
// teacher table (RegisterColorTeacher), 0 for a field without one.
struct TColorFilterField {
  uint8_t reserved0[260];
  int32_t Light;
  uint8_t reserved1[16];
  TRect FieldRect;
  uint8_t reserved2[1324];
  PreprocRoiOptions Preproc;
};
#pragma pack(pop)
static_assert(offsetof(TColorFilterField, Light) == 260 && offsetof(TColorFilterField, FieldRect) == 280 &&
              offsetof(TColorFilterField, Preproc) == 1620 && sizeof(TColorFilterField) == 1668);

// The teacher table: a 32-bit field cannot hold the address of a record on
// a 64-bit heap, so fields carry a handle instead. The record stays the
// caller's and must live until it is released here; the filters read it
// and may write its default bounds.
int32_t RegisterColorTeacher(TPointsStructTeacher* record);  // handle >= 1, or -666001
int32_t ReleaseColorTeacher(int32_t handle);                 // 0, or -666001 for an unknown handle
TPointsStructTeacher* ColorTeacher(int32_t handle);          // null for 0 or an unknown handle

// The mask of a field by its taught colours, carried over to the levels of
// the current image. 0, -666001 (missing colour, dst or field), -666002
// (no teacher with foreground points: grey output), or a failing step's
// status. The visual field and the grey image are not read.
int32_t ippExecuteColorFiltrByField(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                    const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                    int32_t colourStep, uint8_t* dst, int32_t dstStep);

// The mask of a text field from colours estimated around its recognised
// symbols; the grey image with stretched levels when there are none.
int32_t ippExecuteColorFiltrByText(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                   const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                   int32_t colourStep, uint8_t* dst, int32_t dstStep);

// The 8-bit twin of the text filter (no smoothing, tolerance left at the
// computed value) and the worker of taught colours with its peak
// refinement; both teach the classifier's 8-bit structure.
int32_t ColorFilterByTextPoints(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                int32_t colourStep, uint8_t* dst, int32_t dstStep);
int32_t ColorFilterByTaughtPoints(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                  const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                  int32_t colourStep, uint8_t* dst, int32_t dstStep);
// The mask of a field from the page images of a result list: the field's
// rectangle cut from its light's image (grey) and from the white image
// (colour), turned as its options say. 0, -666001 (missing argument or
// page image), -666002 (images of different sizes, or no teacher record:
// dst holds the grey white image), or a failing step's status.
int32_t ippExecuteColorFiltrByImage(const TResultContainerList* list, const TColorFilterField* field, uint8_t* dst,
                                    int32_t dstStep);

// One field of a result list prepared for recognition: the region
// preprocessing of its light's image, or, with a teacher handle in the
// options, the colour-filtered mask (one channel of dstSize).
int32_t ippPreprocessingImageField(const TResultContainerList* list, const IppiRect* rect, int32_t light,
                                   const PreprocRoiOptions* options, uint8_t* dst, int32_t dstStep,
                                   IppiSize dstSize);

// Steps every colour filter shares, over bottom-up 8-bit images.
// Weighted grey of a colour image with its levels stretched (0.1 % clipped).
int32_t GrayOutput(const uint8_t* src, int32_t srcStep, IppiSize size, uint8_t* dst, int32_t dstStep);
// Near-white highlights (more than half a percent of the pixels at 230 or
// above in a channel) are cut down to a level between the mean and 220.
int32_t ClipHighlights(uint8_t* data, int32_t step, IppiSize size);
// The rectangle the level measures look at: margins of a tenth of the
// size, at most 20 columns and 10 rows.
IppiRect InnerRect(IppiSize size);
// A 3 x 3 Gaussian over a mask, its border replicated.
int32_t SmoothMask(uint8_t* mask, int32_t step, IppiSize size);

// Mean colour of the 3 x 3 neighbourhood of (x, y) (top-down) of a
// bottom-up 24-bit image, over the pixels inside the image; -666002 for a
// position outside it.
int32_t MeanColor3x3(const uint8_t* image, int32_t step, IppiSize size, int32_t x, int32_t y, uint8_t* r, uint8_t* g,
                     uint8_t* b);

// The mask of a security pattern in the first image and, when src2 and
// dst2 are given, in the second. 0, -666001 (missing argument), -666002
// (grey output: no positions or too little contrast), -666003 (pattern
// rectangle outside the second image), or the failing step's status.
int32_t ippExecuteColorFiltrForPatterns(const PatternFilterParams* params, const uint8_t* src1, int32_t src1Step,
                                        IppiSize size1, uint8_t* dst1, int32_t dst1Step, const uint8_t* src2,
                                        int32_t src2Step, IppiSize size2, uint8_t* dst2, int32_t dst2Step);

}  // namespace halvorex
