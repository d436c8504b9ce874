// Exif, IPTC and XMP metadata of an image as one JSON text, read with Exiv2.
//
// The text holds "metadata" (every entry in Exif, IPTC, XMP order), "flat"
// (key to value text), one nested object per key family ("Exif", "Iptc",
// "Xmp") and "xmpPacket" when the image has one. Every failure gives the
// empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace imaging {

std::string ReadMetadataFromFile(std::u16string_view path);
std::string ReadMetadataFromMemory(const uint8_t* bytes, uint64_t size);

}  // namespace imaging
