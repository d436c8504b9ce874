// The MRZ read of a page: the read exports' body, the preparation and
// deskew of the MRZ region, the acceptance of a read and the mapping of its
// rectangles back onto the input image.
#pragma once

#include <cstdint>
#include <vector>

#include "quorzel/formats/print_quality.h"
#include "quorzel/reader/read_records.h"

namespace quorzel {

// The read export: process parameters, the read, and once more on the
// turned page when the first read gave no text; a small image that still
// gave none is read again at the resolutions of SmallImageResolutions. *out receives the module's
// result list (-5001 without out, nothing else done).
int32_t QuorzelRead(const TResultContainerList* list, int32_t* docFormat, const TQualityOptions* qualityOptions,
                    TResultContainerList** out);
// The same, reporting a non-zero result to the notify callback.
int32_t QuorzelReadSdk(const TResultContainerList* list, int32_t* docFormat, const TQualityOptions* qualityOptions,
                       TResultContainerList** out);
// One read of the page with the format given (not changed).
int32_t QuorzelReadInternal(const TResultContainerList* list, const int32_t* docFormat,
                            const TQualityOptions* qualityOptions, TResultContainerList** out);

// Images narrower than this (a web photograph's size: an ID-1 card below 190
// dots per inch, a passport page below 130) are read again brought up when
// their MRZ was not found; the lowest source resolution tried for them.
inline constexpr int32_t kSmallImageWidth = 640;
inline constexpr int32_t kLowestGuessedResolution = 40;
// The source resolutions a small image (width x height pixels) whose read at
// `used` dots per inch found nothing (or nothing verified) is read again at:
// the image taken as a whole ID-3, ID-1 or ID-2 document or as an ID-3 page
// with a margin of a tenth of its width on either side, from 40 up to below
// 240 dots per inch, each more than a tenth away from `used` and from the
// others. Empty for an image of kSmallImageWidth or more.
std::vector<int32_t> SmallImageResolutions(int32_t width, int32_t height, int32_t used);

// 1 when B is the better print-quality result, -1 when A is, 0 for a tie.
int32_t CompareQualityResults(const TDocMRZTestQuality& A, const TDocMRZTestQuality& B);

// Rewrites the symbol and field rectangles of `text` and the line and symbol
// rectangles of `quality` from region coordinates (rows from the region's
// bottom) into input-image coordinates (rows from the top). Regions cut at
// 90, 180 or 270 degrees are turned back. Always 0.
int32_t MapResultRectsToInputImage(TDocVisualExtendedInfo* text, TDocMRZTestQuality* quality, float angle, float scale,
                                   IppiSize imageSize, const TRect& region, int32_t rotation);

// Timings of the last read in milliseconds (for the benchmark).
struct ReadTimings {
  double preparation = 0, detection = 0, recognition = 0, selection = 0, correction = 0, quality = 0;
};
const ReadTimings& LastReadTimings();

}  // namespace quorzel
