// Choosing a format: by file-name extension and by content signature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/ImagingTypes.h"

namespace imaging {

// The extension of a path's last component: from its last '.' (not the
// component's first character) to its end; the component ends at a ':'.
// Empty when there is none. `stem` receives the component without it.
std::u16string_view FileNameExtension(std::u16string_view path, std::u16string_view* stem = nullptr);

// Code of the first extension-table row whose text occurs in the lower-cased
// extension text; 255 for none.
int32_t FormatFromExtension(std::u16string_view extension);
// The format named by a path's extension; 255 for none.
int32_t FormatFromFileName(std::u16string_view path);
// The extension written for a format code (".bmp", ".jpg", ...); empty for
// codes without a row.
std::u16string_view ExtensionForFormat(int32_t format);

// The format whose signature starts the bytes; 255 for none.
int32_t DetectFormatBySignature(const ImageBuffer& buffer);

// Little-endian readers over bytes the caller has bounds-checked.
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace imaging
