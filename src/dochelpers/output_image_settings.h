// The library-wide output image settings: the format and quality in which
// images are encoded when they leave the library inside JSON. The main
// library's command interface changes them; everything else only reads them.
#pragma once

#include <cstdint>

// Imaging format code (0 BMP, 1 JPEG, 2 PNG, 3 TIFF, 7 WSQ, 8 JPEG 2000,
// 9 WebP); 1 until changed.
int32_t OutputImageFormat();
// Encoder quality; 75 until changed.
int32_t OutputImageQuality();
void SetOutputImageSettings(int32_t format, int32_t quality);

// The file extension of a format code (".jpg" ...), "unknown" for any other.
const char* ImageFormatExtension(int32_t format);
