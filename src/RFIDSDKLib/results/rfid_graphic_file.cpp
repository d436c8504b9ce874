// The BMP file of a chip graphic field.
#include "RFIDSDKLib/results/rfid_graphic_file.h"

#include <cstring>

#include "RFIDSDKLib/rfid_image_list.h"
#include "common/images/image_formats.h"

bool RFIDGraphicField_EncodeBmp(const TDocGraphicField& field, uint8_t** bytes, uint32_t* size) {
  TRawImageContainer image;
  std::memcpy(&image, &field.image, sizeof image);
  if (image.bmi == nullptr || image.bits == nullptr) return false;
  const BITMAPINFOHEADER h = image.bmi->bmiHeader;
  const int32_t width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width <= 0 || height <= 0 || h.biBitCount == 0) return false;
  TRFIDImageList list;
  list.Clear();
  if (list.AddImage(width, height, h.biBitCount, 0, 0, false) < 0) return false;
  BITMAPINFO* header = list.images[0].header;
  // The pixel block of the working image is sized by width, height and
  // depth; the record's stated size must cover it (0 means exactly that).
  const uint32_t needed = header->bmiHeader.biSizeImage;
  const uint32_t stated = h.biSizeImage;
  if (stated != 0 && stated < needed) return false;
  std::memcpy(header, image.bmi, sizeof(BITMAPINFO));
  header->bmiHeader.biSizeImage = needed;
  std::memcpy(list.images[0].pixels, image.bits, needed);
  int32_t type;
  std::memcpy(&type, &field.FieldType, sizeof type);
  if (type == kGraphicFieldPortrait && RFIDCheckResultHeight() != 0) list.ScaleToHeight();
  TRawImageContainer current{const_cast<BITMAPINFO*>(list.CurrentHeader()), list.CurrentPixels()};
  const int32_t result = common::images::EncodeImageToMemory(common::images::ImageFormatList::FromId(0), &current,
                                                             bytes, size);
  list.Clear();
  return result == 0;
}

