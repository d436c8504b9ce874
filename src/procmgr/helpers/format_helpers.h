// Document format codes found in a result list (MRZ, chosen candidate,
// document position, internal format records, image size), the image size
// and resolution of a list, fitting page images to a format, and the capture
// device record. Absence is reported by neutral values: 3 no format, -1 or 0
// no device, 1000 a size no format fits.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// 0, 1 or 2 for an MRZ type field (35) of exactly "ID-1", "ID-2" or "ID-3" in
// the first MRZ result (3); -1 otherwise.
int32_t getMrzDocFormat(const TResultContainerList* list);
// The format of the first sized image: by its size in mm when it has a
// resolution, else by its aspect ratio against ID-1 and ID-3 only (the
// resolution out then derived from the format's width; 0 for 1000).
int32_t getDocFormatBySize(const TResultContainerList* list, float tolerance, int32_t* resolution = nullptr);
// The MRZ format where the size agrees ({2, 1} for an ID-3 size and an ID-2
// MRZ), else the size's format.
std::vector<int32_t> guessDocFormats(const TResultContainerList* list, int32_t* resolution = nullptr);
// dFormat of the first chosen candidate; 3 when missing.
int32_t getChosenDocumentFormat(const TResultContainerList* list);
// The rotated-format record (94) unless it holds 3, else the format record
// (95); 3 when neither exists.
int32_t getDocFormatFromList(const TResultContainerList* list);
int32_t getFirstDocumentPositionFormat(RclHolder& holder);
// The first format of the sources (3 MRZ, 8 or 9 chosen candidate, 85
// position, 95 internal records) that is not 3 (nor -1 for the MRZ); 3 when
// none gives one; unknown sources are skipped.
int32_t getDocFormat(RclHolder& holder, const std::vector<int32_t>& sources);
// Stores the format in the first format record (95), adding an owned one when
// there is none, and in every document position.
void setDocFormat(RclHolder& holder, int32_t format);

// Width, height and horizontal resolution of the first raw image with a
// non-zero size; else of the last raw image with a buffer (0 without header).
int32_t getImageResolution(const TResultContainerList* list);
std::pair<int32_t, int32_t> getImageSize(const TResultContainerList* list);
int32_t getImageSizeAndResolution(const TResultContainerList* list, int32_t* resolution,
                                  std::pair<int32_t, int32_t>& size);
// Forwards to RclHolder::haveEqualImageSizes.
bool haveEqualImageSizes(RclHolder& holder);

// Shrinks every raw image of the list along one axis so that its aspect ratio
// is that of the format (tables; 1000 and 1002 use `sizeMm`), when it differs
// by more than 5 percent, and writes the resolution that makes the width the
// format's width. `scaleX` / `scaleY` receive the factors applied; `sizeMm`
// receives the format's size. Returns 0.
int32_t adjustRawImagesToDocFormat(TResultContainerList* list, int32_t format, float& scaleX, float& scaleY,
                                   std::pair<float, float>& sizeMm);
// adjustRawImagesToDocFormat over the holder, then every position gets the
// format and its size and Dpi scaled alike. Returns 0.
int32_t applyDocFormatToPositions(RclHolder& holder, int32_t format, std::pair<float, float>& sizeMm);
// Every document position (85) of the list gets the format, and its Width,
// Height and Dpi the factors adjustRawImagesToDocFormat would apply to the
// list's first sized image for that format (the given size in millimetres
// for 1000 and 1002); the images themselves are left as they are. Returns 0.
int32_t updateDocumentPositionFormat(TResultContainerList* list, int32_t format, float widthMm, float heightMm);

// Device type of the first device record (82) with a buffer; -1 when none.
int32_t getDeviceType(const TResultContainerList* list);
// As getDeviceType, 0 in place of none and of -1.
int32_t getDeviceTypeOrZero(const TResultContainerList* list);
// Device ID of the first device record; 0 when it has no buffer or none.
int32_t getDeviceId(RclHolder& holder);
bool hasValidDeviceType(RclHolder& holder);
// The readers attached through outside control libraries and the older
// families: 0x10000001, 0x10000002, 0x10000004 to 0x1000000C.
bool isDeviceTypeInFixedSet(uint32_t deviceType);

}  // namespace rclhelp
