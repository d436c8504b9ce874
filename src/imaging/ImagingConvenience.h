// Operations for callers inside the libraries that wrap the command
// function: loading folders, saving by path, decoding straight into a matrix
// and saving page images by light. Each runs a further imaging command, so the
// calling thread's blocks from earlier commands are released first.
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/ImagingTypes.h"

namespace cv {
class Mat;
}

namespace imaging {

// Command 5 on the folder; 2 when `out` is missing or already set, or the
// folder is empty.
int32_t LoadDirectory(std::u16string_view folder, TResultContainerList** out);
// LoadDirectory, then grey lights made 8-bit, others 24-bit, and an 8-bit
// copy of the white image added when the folder has no grey image.
int32_t LoadSample(std::u16string_view folder, TResultContainerList** out);
// Command 3 with quality 75; format 255 takes the path's extension, JPEG when
// it names none.
int32_t SaveImageByPath(std::u16string_view path, int32_t format, TResultContainer* container);
// Decodes encoded bytes into a matrix that owns its pixels (one channel when
// `grey`, rows top-first when `flip`).
int32_t DecodeImageToMat(const uint8_t* bytes, uint64_t size, cv::Mat* matrix, bool grey, bool flip);
// Writes every named raw image of the list as <folder>[/page<n>]/<light>.jpg;
// 8 when the folder is empty.
int32_t SaveImagesByLightAndPage(std::u16string_view folder, const TResultContainerList* list);

}  // namespace imaging
