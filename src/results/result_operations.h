// Small operations several processing modules share beside the result model:
// mask-function names, lookups in container lists, clipping a rectangle
// while keeping its centre, and the process-wide table of loaded libraries.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

// The code of a mask function named in a field mask's "{_@ ... @}" block
// (exact, case-sensitive); 0 for an unknown name.
int32_t MaskFunctionCode(const std::string& name);
inline int32_t MaskFunctionIdFromName(const std::string& name) { return MaskFunctionCode(name); }

// Puts `value` into the mask-function block of `text`: a text without
// "{_@" becomes "{_@" + value + "@}" + text; otherwise value + "," is
// inserted right after the first "{_@".
void MergeTextWithMarker(const std::string& value, std::string& text);

// Horizontal resolution of the first raw image (type 1) that has one; 0 when
// none.
int32_t FirstRawImagePpm(const TResultContainerList* list);
// Width (low half) and height (high half) of the first raw image (type 1)
// with a buffer; 0 when it has no header block or there is none.
uint64_t FirstRawImageSize(const TResultContainerList* list);

// Encodes a raw-image container as a JPEG file image (quality 85) and adds an
// owned copy to the holder; 0, 2 for a container that is not a raw image,
// or the imaging command's failure code. Needs the imaging library.
int32_t AddJpegFileImage(const TResultContainer& container, common::container::RclHolder& holder);

struct ClipRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Clips the rectangle to an image of `imageWidth` x `imageHeight` so that
// the clipped rectangle keeps the original's centre; returns it.
ClipRect& ClipRectKeepCentre(ClipRect& rect, int32_t imageWidth, int32_t imageHeight);

// Libraries loaded by name that stay loaded until the process ends.
class LibraryTable {
 public:
  // Keeps a library handle (from dlopen) under a name.
  static void Add(const std::string& name, void* handle);
  // Frees every handle and empties the table; also run at process exit.
  static void ReleaseAll();
  static size_t Count();
};
