#include "imaging/ImageFormat.h"

#include <array>
#include <cstring>
#include <cwctype>

#include "imaging/codecs/BmpImageCodec.h"

namespace imaging {
namespace {

struct ExtensionRow {
  std::u16string_view extension;
  int32_t format;
};

constexpr std::array<ExtensionRow, 13> kExtensionTable{{
    {u".jpg", kFormatJpeg},
    {u".jpeg", kFormatJpeg},
    {u".bmp", kFormatBmp},
    {u".png", kFormatPng},
    {u".tif", kFormatTiff},
    {u".tiff", kFormatTiff},
    {u".jp2", kFormatJpeg2000},
    {u".j2k", kFormatJpeg2000},
    {u".j2c", kFormatJpeg2000},
    {u".jpt", kFormatJpeg2000},
    {u".gif", kFormatGif},
    {u".webp", kFormatWebP},
    {u".wsq", kFormatWsq},
}};

bool StartsWith(const ImageBuffer& b, const char* bytes, size_t n, size_t offset = 0) {
  return b.size >= offset + n && std::memcmp(b.data + offset, bytes, n) == 0;
}

}  // namespace

std::u16string_view FileNameExtension(std::u16string_view path, std::u16string_view* stem) {
  size_t slash = path.find_last_of(u"/\\");
  std::u16string_view component = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  size_t colon = component.find(u':');
  if (colon != std::u16string_view::npos) component = component.substr(0, colon);
  size_t dot = component.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) {
    if (stem != nullptr) *stem = component;
    return {};
  }
  if (stem != nullptr) *stem = component.substr(0, dot);
  return component.substr(dot);
}

int32_t FormatFromExtension(std::u16string_view extension) {
  if (extension.empty()) return kFormatUnknown;
  std::u16string lower(extension);
  for (char16_t& c : lower) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  for (const ExtensionRow& row : kExtensionTable) {
    if (lower.find(row.extension) != std::u16string::npos) return row.format;
  }
  return kFormatUnknown;
}

int32_t FormatFromFileName(std::u16string_view path) {
  if (path.empty()) return kFormatUnknown;
  return FormatFromExtension(FileNameExtension(path));
}

std::u16string_view ExtensionForFormat(int32_t format) {
  for (const ExtensionRow& row : kExtensionTable) {
    if (row.format == format) return row.extension;
  }
  return {};
}

int32_t DetectFormatBySignature(const ImageBuffer& b) {
  if (b.data == nullptr) return kFormatUnknown;
  if (CBmpImageCodec::HasBitmapSignature(b)) return kFormatBmp;
  if (b.size > 4 && StartsWith(b, "\xFF\xD8\xFF\xE0", 4)) return kFormatJpeg;
  if (b.size > 8 && StartsWith(b, "\x89PNG\r\n\x1A\n", 8)) return kFormatPng;
  if (b.size > 8 && (StartsWith(b, "II\x2A\x00", 4) || StartsWith(b, "MM\x00\x2A", 4))) return kFormatTiff;
  if (b.size > 12 && StartsWith(b, "RIFF", 4) && StartsWith(b, "WEBP", 4, 8) && ReadLe32(b.data + 4) <= b.size) {
    return kFormatWebP;
  }
  if (b.size > 4 && StartsWith(b, "\xFF\xA0\xFF", 3)) return kFormatWsq;
  if (b.size > 6 && (StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6))) return kFormatGif;
  if (b.size > 12 && (StartsWith(b, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) || StartsWith(b, "\r\n\x87\n", 4) ||
                      StartsWith(b, "\xFF\x4F\xFF\x51", 4))) {
    return kFormatJpeg2000;
  }
  return kFormatUnknown;
}

}  // namespace imaging
