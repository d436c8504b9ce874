// The measuring arithmetic the AR-series drivers share: Bayer levels, the
// exposure search with its white balance, the illuminated-area mask and the
// lens-shading polynomial fit with its coefficient codes. The drivers set
// their sensor up and hand these routines their own frame grab and exposure
// call; the sensor-specific figures (tolerances, lowest value, the limit
// behaviour of the search) come in as parameters.
//
// Raw frames are one byte a pixel, width x height, in the AR Bayer order:
// green on (even row, even column), blue on (even, odd), red on (odd, even)
// and green on (odd, odd).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ci::arcal {

enum class ArPlane : int32_t { Green = 0, Blue = 1, Red = 2, GreenOdd = 3 };

// One plane of a raw frame, (width / 2) x (height / 2), copied out.
cv::Mat BayerPlane(const uint8_t* frame, int32_t width, int32_t height, ArPlane plane);

// The largest of the four planes' levels at `percentile` (%), each truncated
// to an integer; 0 when no plane reaches it.
uint16_t GetBayerLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile);

// The next exposure of the search: trunc(level / measured x exposure + 0.5)
// in single precision, kept to 16 bits. `measured` must not be 0.
uint16_t NextExposure(uint16_t level, uint16_t measured, uint16_t exposure);

// What the driver lends the search: its exposure call (with whatever makes
// the next frame wait for the new exposure) and one raw frame of
// width x height bytes into `frame`. Both answer 0 or a failure status.
struct FrameIo {
  std::function<int32_t(uint16_t exposure)> setExposure;
  std::function<int32_t(uint8_t* frame)> grabFrame;
};

struct WbSearch {
  int32_t width = 0, height = 0;
  uint16_t level = 240;    // the level the brightest plane must reach
  float percentile = 99;   // at this percentile
  bool ultraviolet = false;  // red and blue keep their starting values
  int32_t tolerance = 5;
  int32_t maxAdjustments = 20;
  // false: after the last adjustment the balance is taken from the last
  // frame; true: a search still adjusting at its last adjustment fails with
  // -1 and changes nothing (AR1335).
  bool failAtLimit = false;
  std::string logPrefix = "CCamAR0522::";  // the driver's class and two colons
  // The planes the balance reads as red and blue (the AR1820HS has red on
  // even rows and blue on odd ones).
  ArPlane redPlane = ArPlane::Red, bluePlane = ArPlane::Blue;
  // false: the exposure found is kept as it is, not scaled by
  // level / measured once more.
  bool scaleLastExposure = true;
  // false: a colour median of 0 sets both factors to 0 instead of failing.
  bool darkColourFails = true;
};

// The exposure search and white balance of CalibrateWBiterative, from the
// first frame on (the driver has set gains and exposure and waited): the
// exposure moves until the Bayer level is within the tolerance, then red and
// blue are scaled by green / red and green / blue medians and the exposure
// by level / measured. 0 with exposure, blue and red updated; the failing
// status of a frame or exposure call; -13 for a dark frame (level or a
// median of 0), outputs unchanged in every failure.
int32_t IterateExposureAndWB(const WbSearch& search, const FrameIo& io, uint16_t& exposure, uint16_t& blue,
                             uint16_t& red);

// The gain and exposure of the specific calibration's conversion: above
// `limit` the exposure becomes `limit` and the gain 16 x exposure / limit,
// or from eight times on the gain 128 and an eighth of the exposure.
// Nothing changes at or below the limit. True when it converted.
bool ConvertExposure(uint16_t limit, uint16_t& gain, uint16_t& exposure);

// A mask rectangle in plane coordinates.
struct MaskRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
struct MaskBorders {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// The illuminated area of a frame: the blue plane made binary (above
// `threshold`), the borders found from the centre outwards where a row's or
// column's count falls to 0.75 of its length or below, and the rectangle
// 10 pixels inside them on each side.
MaskRect FindMask(const uint8_t* frame, int32_t width, int32_t height, uint8_t threshold = 48,
                  MaskBorders* borders = nullptr);

// True when `mask` is not empty and lies inside a plane of the frame size.
bool MaskFitsPlane(const MaskRect& mask, int32_t width, int32_t height);

struct ShadingFit {
  int32_t width = 0, height = 0;  // the frame size (divisible by 4)
  bool ultraviolet = false;       // fit the blue plane instead of green
  uint8_t lowest = 35;            // values below are raised to it (AR1335: 30)
  ArPlane ultravioletPlane = ArPlane::Blue;  // the plane fitted for ultraviolet
  // true: x and y run from -1 at the top left towards +1 (the AR1820HS's
  // sensor polynomial).
  bool topLeftNegative = false;
  MaskRect mask;
  std::string logPrefix = "CCamAR0522::";
};

// The 100 x 100 samples of the fit: the coordinates x, y (+1 at the top
// left of the plane towards -1, or the other way with `topLeftNegative`) and the wanted correction maxGlobal / value,
// all CV_32F, cut to the mask and resized bilinearly. -2 for a mask that
// does not fit the plane, else 0.
int32_t ShadingSamples(const uint8_t* frame, const ShadingFit& fit, cv::Mat& x, cv::Mat& y, cv::Mat& correction,
                       double* maxGlobal = nullptr);

// The least-squares solution for the 25 terms x^b y^a (slot 5a + b) by
// singular value decomposition. False when the samples do not match.
bool SolveShading(const cv::Mat& x, const cv::Mat& y, const cv::Mat& correction, double coefficients[25]);

// The 16-bit coefficient format: bit 15 the sign, bits 14..5 a 10-bit
// mantissa, bits 4..0 the exponent biased by 16; 0 codes as 0.
uint16_t ShadingCode(double value);
double ShadingValue(uint16_t code);

// CalibrateGreenShading's arithmetic on one frame: samples, fit and codes.
// 0 with the 25 codes (and the coefficients when asked for); -2 for a mask
// that does not fit the plane or a fit that fails, codes unchanged.
int32_t FitGreenShading(const uint8_t* frame, const ShadingFit& fit, uint16_t codes[25],
                        double* coefficients = nullptr);

// The sensor registers of a fitted table: coefficient 5a + b goes to
// 0x3600 + 0x40 a + 2 b + 10 j for the four colour channels j = 0..3.
std::vector<std::pair<uint16_t, uint16_t>> ShadingRegisterWrites(const uint16_t codes[25]);

}  // namespace ci::arcal
