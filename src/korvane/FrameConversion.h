// Raw camera frames into 3-byte-a-pixel images: eight conversions with the
// colour correction of each camera chip, the flip of a converted image, the
// companding of 10-bit and 12-bit samples to 8 bits and the histogram level
// of the camera calibrations. Every function keeps no state but the 12-bit
// curve, built once on first use.
#pragma once

#include <cstdint>

namespace cv {
class Mat;
}

namespace korvane {

// Raw frame (width x height bytes, one colour sample a pixel; conversion 8:
// width x height two-byte YUY2 pixels) into the image (width x height x 3
// bytes: first byte, green, third byte). 0; -2 for a null frame or image or
// a code other than 1 to 8; -1 when an image library conversion fails.
// Conversions 2, 5 and 7 fill the first height - 1 rows, conversion 4 the
// pixels its passes reach (frames of at least 5 x 5 samples).
int32_t ConvertRawFrame(int32_t code, const uint8_t* raw, int32_t width, int32_t height, uint8_t* image,
                        uint32_t chipVersion, uint32_t secondChipVersion);

// Flipping mode 0: nothing; 2: left to right; 3: both axes; any other:
// upside down. In place on a width x height x 3 image. 0; -2 for a null
// image; -1 when the flip fails.
int32_t FlipImage(uint8_t* image, int32_t width, int32_t height, int32_t flippingMode);

// The first grey level of channel 0 at which the cumulative count reaches
// rows x columns x fraction; -1 when none does.
double HistogramPercentileLevel(const cv::Mat& image, double fraction);

// The companding curves.
uint8_t Compand10(uint32_t value);
uint8_t Compand12(uint32_t value);

// Packed 12-bit rows (two samples in three bytes, (width / 2) x 3 bytes a
// row) into 8-bit rows through the 12-bit curve. A sample whose bytes lie
// past its packed row repeats its left neighbour.
void UnpackRaw12(const uint8_t* packed, uint8_t* frame, uint32_t width, uint32_t rows);

// A transfer of 16-bit samples into one byte a sample, on every hardware
// thread: through the 10-bit curve, or the sample's low byte. 0; -2 for a
// null buffer; kWorkersNotStarted when the worker threads cannot be started
// (the output is then left untouched). `workers` 0 means one a hardware
// thread.
inline constexpr int32_t kWorkersNotStarted = -1;
int32_t CompandTransfer10(const uint8_t* transfer, uint32_t byteCount, uint8_t* output, uint32_t workers = 0);
int32_t TruncateTransfer16(const uint8_t* transfer, uint32_t byteCount, uint8_t* output, uint32_t workers = 0);

}  // namespace korvane
