// Images inside the result XML: an encoded image file in the serialiser's
// output format, or the bitmap header and pixel rows as they are.
#include <algorithm>
#include <cstring>
#include <limits>

#include "common/images/dib.h"
#include "common/log/logger.h"
#include "results/raw_image.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_serializer.h"

using namespace results::xml;

namespace {

constexpr const char* kLogTag = "MakeXML";

template <class... Args>
void LogDebug(const char* format, Args&&... args) {
  common::log::get_logger()->log(kLogTag, common::log::level::Debug, format,
                                 std::forward<Args>(args)...);
}

// Header bytes that belong to a bit count: the header alone for direct
// colour, with 2, 16 or 256 palette entries for 1, 4 and 8 bits.
uint32_t DibHeaderLength(uint16_t bitCount) {
  switch (bitCount) {
    case 1:
      return 48;
    case 4:
      return 104;
    case 8:
      return 1064;
    default:
      return 40;
  }
}

// Copies the source rows into the new bitmap: at once when both have the
// same size, row by row when the source rows carry no padding, not at all
// otherwise.
void CopyPixels(const TRawImageContainer& source, size_t sourceSize, TDib& dib, size_t dibSize) {
  const BITMAPINFOHEADER& h = source.bmi->bmiHeader;
  if (sourceSize == dibSize) {
    std::memcpy(dib.bits, source.bits, dibSize);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(h.biBitCount) * static_cast<size_t>(h.biWidth) / 8;
  const size_t height = static_cast<size_t>(h.biHeight);
  if (rowBytes == 0 || sourceSize != rowBytes * height) return;
  const size_t stride = dibSize / height;
  if (stride < rowBytes) return;
  for (size_t row = 0; row < height; ++row)
    std::memcpy(dib.bits + row * stride, source.bits + row * rowBytes, rowBytes);
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

void XmlSerializerInternal::WriteDibImage(tinyxml2::XMLDocument& doc, const TRawImageContainer* image,
                                          const char* headerName, const char* dataName,
                                          tinyxml2::XMLElement* parent) const {
  if (image == nullptr || image->bmi == nullptr) return;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint32_t headerLength = DibHeaderLength(h.biBitCount);
  XMLElement* header = AddBase64Element(doc, headerName, image->bmi, headerLength, true, parent);
  SetCountAttribute(header, "Length", headerLength);
  const uint32_t dataLength = h.biSizeImage;
  XMLElement* data = AddBase64Element(doc, dataName, image->bits, image->bits ? dataLength : 0, true,
                                      parent);
  SetCountAttribute(data, "Length", dataLength);
}

void XmlSerializerInternal::SaveXMLImage(tinyxml2::XMLDocument& doc, const TRawImageContainer* image,
                                         const char* fileName, const char* headerName,
                                         const char* dataName, tinyxml2::XMLElement* parent) const {
  if (image == nullptr || image->bits == nullptr || image->bmi == nullptr) return;
  const BITMAPINFOHEADER& source = image->bmi->bmiHeader;
  if (source.biWidth == 0 || source.biHeight == 0) return;
  if (!encodeImages_) {
    LogDebug("SaveXMLImage: saving image as DIB...");
    WriteDibImage(doc, image, headerName, dataName, parent);
    LogDebug("SaveXMLImage: saving image as DIB done.");
    return;
  }

  LogDebug("SaveXMLImage: making DIB {}x{} {}bpp...", source.biWidth, source.biHeight,
           source.biBitCount);
  TDib dib;
  if (dib.Create(source.biWidth, source.biHeight, source.biBitCount) != S_OK || dib.bits == nullptr) {
    LogDebug("SaveXMLImage: the image cannot be made; left out.");
    return;
  }
  LogDebug("SaveXMLImage: making DIB done. Copying BITMAPINFOHEADER...");
  const size_t dibSize = dib.Header().biSizeImage;
  // A header without its image size still has rows of the usual length.
  const size_t sourceSize = DibImageBytes(source);
  std::memcpy(&dib.Header(), &source, sizeof(BITMAPINFOHEADER));
  // The bitmap's rows are what they were made; the source's header must not
  // claim another size for them.
  dib.Header().biSizeImage = static_cast<DWORD>(dibSize);
  LogDebug("SaveXMLImage: Copying BITMAPINFOHEADER done. Copying image array of size {} (original size {})",
           dibSize, sourceSize);
  CopyPixels(*image, sourceSize, dib, dibSize);

  if (targetPPM_ != 0) ResizeImageToResolution(&dib, ClampToInt32(targetPPM_));
  if (maxImageHeight_ != 0) {
    LogDebug("SaveXMLImage: resizing image...");
    if (maxImageHeight_ > 0 && dib.Height() > maxImageHeight_) {
      const auto width = static_cast<int32_t>(static_cast<double>(dib.Width()) / dib.Height() *
                                              maxImageHeight_);
      ResizeImage(&dib, width, maxImageHeight_);
    }
    LogDebug("SaveXMLImage: resizing image done");
  }

  LogDebug("SaveXMLImage: saving image...");
  uint8_t* encoded = nullptr;
  uint32_t encodedSize = 0;
  if (common::images::SaveDibToMemory(&dib, std::u16string(), imageFormat_, &encoded, &encodedSize,
                                      nullptr) != common::images::kImageOk ||
      encoded == nullptr) {
    delete[] encoded;
    return;
  }
  LogDebug("SaveXMLImage: saving image done");
  XMLElement* file = AddBase64Element(doc, fileName, encoded, encodedSize, true, parent);
  SetCountAttribute(file, "Length", encodedSize);
  file->SetAttribute("Format", FormatExtension().c_str());
  delete[] encoded;
}
