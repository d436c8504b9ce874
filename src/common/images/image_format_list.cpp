// The table of image file formats offered for saving.
#include <stdexcept>

#include "common/images/image_formats.h"

namespace common::images {

// The three lists run in parallel, and selected is an index into them, not an id: JPEG2000 sits at
// index 2 but has id 8. A new format needs an entry in each list and a case in ValidImageFormatId.
ImageFormatList::ImageFormatList()
    : names{"Windows BMP", "JPEG", "JPEG2000", "PNG", "TIFF", "WEBP", "GIF", "WSQ"},
      extensions{".bmp", ".jpg", ".jp2", ".png", ".tif", ".webp", ".gif", ".wsq"},
      ids{0, 1, 8, 2, 3, 9, 4, 7} {}

ImageFormatList ImageFormatList::FromId(int32_t id) {
  ImageFormatList list;
  for (size_t i = 0; i < list.ids.size(); ++i) {
    if (list.ids[i] == id) {
      list.selected = i;
      list.compression_level = 0;
      return list;
    }
  }
  throw std::runtime_error("Can't create format from id!");
}

uint32_t ValidImageFormatId(uint32_t id) {
  switch (id) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9: return id;
    default: return kNoImageFormat;
  }
}

// The empty parentheses zero the array; without them its content would be indeterminate.
uint8_t* AllocZeroed(uint32_t length) { return new uint8_t[length](); }

}  // namespace common::images
