// TDib: the in-memory bitmap of the main library. A Windows device-independent
// bitmap: a 1064-byte BITMAPINFO block (header and 256 palette entries) and
// bottom-up pixel rows padded to 4 bytes, with a name and a file name.
//
// The free functions below convert, turn, mirror, crop, re-canvas and resize
// such bitmaps. Geometry on 8, 24 and 32 bits per pixel wraps the existing
// rows in OpenCV matrices without copying.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Bytes per row of a bitmap: rows padded to 4 bytes.
inline int32_t DibStride(int32_t bits_per_pixel, int32_t width) {
  return static_cast<int32_t>(
      ((static_cast<int64_t>(bits_per_pixel) * width + 31) / 32) * 4);
}

// Header bytes that belong to a depth: the header alone for direct colour,
// with 2, 16 or 256 palette entries for 1, 4 and 8 bits per pixel.
size_t DibHeaderBytesForDepth(int32_t bits_per_pixel);

class TDib {
 public:
  TDib();
  virtual ~TDib();
  TDib(const TDib&) = delete;
  TDib& operator=(const TDib&) = delete;

  // Gives the bitmap a new size and depth with zeroed bits and a grey
  // palette; E_INVALIDARG for a non-positive argument (nothing changes).
  HRESULT Create(int32_t width, int32_t height, int32_t bits_per_pixel);
  // Create for a caller that writes every pixel at once: only the padding
  // at the end of each row is zeroed, the pixels are left as allocated.
  HRESULT CreateForOverwrite(int32_t width, int32_t height, int32_t bits_per_pixel);
  // Sets the stride and biSizeImage from the header and allocates zeroed
  // bits; the previous bits must have been released by the caller. On an
  // allocation failure the bits stay null and the failure is logged.
  void BuildImage();
  // BuildImage without zeroing the bits.
  void BuildImageUninitialised();
  // Becomes what Assign(other) makes of it, the bits moved rather than
  // copied; `other` is left without bits.
  HRESULT TakeOver(TDib* other);
  // Becomes a copy of `other` (header bytes of its depth and the bits).
  HRESULT Assign(const TDib* other);
  HRESULT SetResolution(int32_t x_pels_per_meter, int32_t y_pels_per_meter);

  BITMAPINFOHEADER& Header() { return header->bmiHeader; }
  const BITMAPINFOHEADER& Header() const { return header->bmiHeader; }
  int32_t Width() const { return header ? header->bmiHeader.biWidth : 0; }
  int32_t Height() const { return header ? header->bmiHeader.biHeight : 0; }
  int32_t BitCount() const { return header ? header->bmiHeader.biBitCount : 0; }

  // Frees the bits (the header stays).
  void FreeBits();

  std::u16string name;
  std::u16string file_name;
  BITMAPINFO* header = nullptr;  // owned, 1064 bytes
  uint8_t* bits = nullptr;       // owned, biSizeImage bytes
  int64_t stride = 0;

 private:
  HRESULT CreateBitmap(int32_t width, int32_t height, int32_t bits_per_pixel, bool zeroed);
  void AllocateBits(bool zeroed);
};

// Pixel conversions. The destination must already have the source's width
// and height (8 bits per pixel for grey, 24 for the 24-bit conversion). Rows
// are converted in their stored order: a top-down source (negative height)
// fills as many destination rows as its height says.
// Grey conversion of a 1- or 4-bit source replaces the source's palette by a
// grey ramp first.
bool ConvertDibToGray(BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* dst_header,
                      uint8_t* dst_bits);
// A copy of a 24-bit bitmap's rows into `dst` (same size and depth) that
// also writes their grey, as ConvertDibToGray makes it, into an 8-bit bitmap
// of the same size (whose palette becomes the grey ramp), band by band while
// the copied rows are in the cache. False, nothing written, for other
// depths or sizes, or buffers that overlap.
bool CopyDibWithGray(const BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* dst_header, uint8_t* dst_bits,
                     BITMAPINFO* gray_header, uint8_t* gray_bits);
// The grey of a 24- or 32-bit bitmap as ConvertDibToGray makes it, written
// into an 8-bit bitmap of the same size (whose palette becomes the grey
// ramp) and, whole rows band by band while they are in the cache, into a
// second buffer of that bitmap's size: the copy that assigning the grey
// bitmap gives. False, nothing written, for other depths or sizes, or
// buffers that overlap.
bool ConvertDibToGrayWithCopy(const BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* gray_header,
                              uint8_t* gray_bits, uint8_t* copy_bits);
bool ConvertDibTo24Bit(const BITMAPINFO* src_header, const uint8_t* src_bits,
                       const BITMAPINFO* dst_header, uint8_t* dst_bits);

// Turns by a multiple of 90 degrees (angle in tenths of a degree) into a
// destination that already has the turned size; 8, 24 and 32 bits only.
bool RotateDibData(const BITMAPINFO* src_header, BITMAPINFO* dst_header, const uint8_t* src_bits,
                   uint8_t* dst_bits, int32_t angle_tenths);
bool RotateDib(TDib* dib, int32_t angle_tenths);
// A quarter turn (90 or 270 degrees) of a 24-bit bitmap as RotateDibData
// makes it that also writes the turned bitmap's grey, as ConvertDibToGray
// makes it, into an 8-bit bitmap of the turned size (whose palette becomes
// the grey ramp), as the turned rows are written, while their pixels are
// still in the registers or the cache. False, nothing written, for another angle, depth or size, or
// buffers that overlap.
bool RotateDibDataWithGray(const BITMAPINFO* src_header, BITMAPINFO* dst_header, const uint8_t* src_bits,
                           uint8_t* dst_bits, BITMAPINFO* gray_header, uint8_t* gray_bits, int32_t angle_tenths);
// Mirrors in place: kind 1 left-right, 2 top-bottom, 3 both (another kind
// changes nothing). Top-bottom swaps whole rows at any depth; left-right
// needs 8, 16, 24 or 32 bits a pixel (false, nothing changed, otherwise).
bool FlipDibData(const BITMAPINFO* header, uint8_t* bits, int32_t kind);
bool RotateDibBits180(const BITMAPINFO* header, uint8_t* bits);
// Shifts the whole buffer by a number of pixels (positive: towards the end).
bool ShiftDibBits(const BITMAPINFO* header, uint8_t** bits, int32_t pixels);

// Crops to a rectangle measured from the top-left corner of the picture. The
// quick path (full width from the top) may shorten `rect->bottom`.
bool CropImage(TDib* dib, RECT* rect, bool allow_outside);
bool SetDibCanvasSize(TDib* dib, int32_t width, int32_t height, bool centre);
bool ResizeImage(TDib* dib, int32_t width, int32_t height);
bool FitImageToSize(TDib* dib, int32_t width, int32_t height);
bool ResizeImageToResolution(TDib* dib, int32_t pels_per_meter);
