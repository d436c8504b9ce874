// The measuring arithmetic of the OV5640 driver's calibrations: the focus
// sharpness score and sweep, the exposure searches and white balance on the
// Bayer planes, the 6 x 6 green and 5 x 5 blue/red lens-shading analysis
// with its mask preparation and register layout, and the ultraviolet balance.
// The driver sets its sensor up and hands these routines its own exposure
// and gain calls and frame grab (each including the settling wait it needs).
//
// Raw frames are one byte a pixel, width x height. The planes, W/2 x H/2:
// blue (even row, even column), green-blue (even, odd), green-red (odd,
// even), red (odd, odd).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace ci::ovcal {

struct BayerPlanes {
  cv::Mat blue, greenBlue, greenRed, red;
};

BayerPlanes SplitPlanes(const uint8_t* frame, int32_t width, int32_t height);

// A plane's level at `percentile` (%); 0 when none is reached.
double PlaneLevel(const cv::Mat& plane, float percentile);
// The largest of the four plane levels.
double FrameLevel(const BayerPlanes& planes, float percentile);
// rRed = median(green-red) / median(red), rBlue = median(green-red) /
// median(blue). -13 when a red or blue median is 0 (ratios untouched).
int32_t MedianRatios(const BayerPlanes& planes, double& rRed, double& rBlue);

// ---- Focus ----------------------------------------------------------------

inline constexpr int32_t kFocusFrameWidth = 2592, kFocusFrameHeight = 1944;

// The sharpness score of one 2592 x 1944 raw frame (video mode 7).
float FocusSharpnessScore(const uint8_t* frame);

// The first position of from, from + step, ... up to `to` (included) whose
// score is strictly greater than every earlier one, starting from score 0 at
// position 0 (0 when none is positive).
uint16_t BestScorePosition(const float scores[256], int32_t from, int32_t to, int32_t step);

// The coarse sweep 8, 16, ... 248 and the fine sweep around its best, each
// position scored by `measure` (set the lens, grab, score); the best
// position. `measured`, when given, receives the positions in order.
uint16_t RunFocusSweep(const std::function<float(uint16_t position)>& measure,
                       std::vector<uint16_t>* measured = nullptr);

// ---- Frame analysis and the brightness controller --------------------------

// The statistics GetFrameAndAnalyse computes on a raw frame.
struct FrameAnalysis {
  double brightFraction = 0;  // bins 240-255 over the pixels not dark; 0 when under 20 % are not dark
  int32_t average = 0;        // (R + Gr + B + Gb) / 4
  int32_t centre = 0;         // the mean of the centre region
  int32_t R = 0, Gr = 0, B = 0, Gb = 0;  // Bayer means of the pixels above the dark threshold
};

// The dark threshold: 15 for reader type 30 under the lights 3 and 30, else 70.
int32_t AnalysisDarkThreshold(int32_t deviceType, int32_t light);
// The centre region's margin on each side: 0.15 for the reader types 21,
// 34 and 68, 0.2 for 53 and 54, else 0.1.
double AnalysisCentreMargin(int32_t deviceType);
// `length` is the frame buffer's size in bytes (width x height for raw).
FrameAnalysis AnalyseFrame(const uint8_t* frame, int32_t width, int32_t height, uint32_t length,
                           int32_t darkThreshold, double centreMargin);

// The controller's memory between steps (all 0 before the first step).
struct BrightnessController {
  uint16_t prevGain = 0;
  uint16_t prevExposure = 0;
  int32_t prevError = 0;
};

// One step of CalibrateBrightness: the gain-only phase (gainOnlyPhase 1) or
// the gain-and-exposure phase. 0 when the target is reached (the controller
// unchanged), else the error the step worked on. Gains stay within 255,
// exposures within 3000.
int32_t CalibrateBrightnessStep(BrightnessController& c, double tolerance, int32_t levelTarget,
                                double brightTarget, int32_t level, double brightFraction, uint16_t& gain,
                                uint16_t& exposure, uint8_t fixedGain, uint8_t& gainOnlyPhase);

// ---- Exposure searches and white balance ----------------------------------

struct FrameIo {
  std::function<int32_t(uint16_t exposure)> setExposure;  // with the 300 ms settling wait
  std::function<int32_t(uint8_t* frame)> grabFrame;       // width x height bytes
};

struct PhotometryTarget {
  int32_t width = 0, height = 0;
  uint16_t target = 200;
  float percentile = 97;
  bool keepWhiteBalance = false;
  int32_t maxPasses = 20;
};

// CalibrateLinearPhotometry from the first frame on (the driver has set the
// exposure nExp and the sensor up): the coarse search into 50-200 by
// doubling and halving, the fine search into target +- 5, then nExp, red and
// blue as the ratios give them. 0; a frame or exposure failure's status
// (nExp holding the last coarse value); -13 for a dark frame (outputs
// unchanged).
int32_t RunLinearPhotometry(const PhotometryTarget& target, const FrameIo& io, uint16_t& nExp, uint16_t& red,
                            uint16_t& blue);

// The white balance's starting exposure: trunc(nExp / 1.25) & 0xFF0.
uint16_t WbStartExposure(uint16_t nExp);

// CalibrateWB from the first frame on (the driver has set the exposure
// WbStartExposure(nExp) and the sensor up). Results and failures as above.
int32_t RunWhiteBalance(const PhotometryTarget& target, const FrameIo& io, uint16_t& nExp, uint16_t& red,
                        uint16_t& blue);

// ---- Lens shading ----------------------------------------------------------

// Scales the frame-size mask by 255, dilates it twice and erodes it seven
// times (3 x 3) in place, and gives its W/2 x H/2 bilinear resize. -2 for an
// empty mask, one not of the frame size or not 8-bit single channel, one
// holding values other than 0, 1 and 255, or one left without a marked
// pixel; the mask is then unchanged.
int32_t PrepareShadingMask(cv::Mat& mask, int32_t width, int32_t height, cv::Mat& planeMask);

// The green coefficient of a cell whose 90 % level is `cell` against the
// global level: 0 at or above it, trunc((global / cell - 1) x 32) up to 63.
uint8_t GreenShadingCoefficient(double global, double cell);
// A blue or red coefficient: trunc of ((green / colour) - 1) x 40 + 8 within
// 0-15 (8 when the colour mean is 0).
uint8_t ChromaticCoefficient(double green, double colour);

// The 6 x 6 green analysis (matrix[6x + y], grid column x, row y) on the
// green-blue plane (blue with `ultraviolet`), preparing `mask` in place.
int32_t AnalyseGreenShading(const uint8_t* frame, int32_t width, int32_t height, bool ultraviolet, cv::Mat& mask,
                            uint8_t matrix[36]);
// The 5 x 5 blue/red analysis (matrix[5x + y] = 16 blue + red) on a
// prepared copy of `mask` without the pixels brighter than 250.
int32_t AnalyseChromaticShading(const uint8_t* frame, int32_t width, int32_t height, const cv::Mat& mask,
                                uint8_t matrix[25]);

// The lens-correction block 0x5800-0x583D as the green step writes it (the
// 36 green bytes, then 0x88 for the 26 others) and the 25 blue/red
// registers 0x5824-0x583C.
std::vector<std::pair<uint16_t, uint8_t>> GreenShadingWrites(const uint8_t matrix[36]);
std::vector<std::pair<uint16_t, uint8_t>> ChromaticShadingWrites(const uint8_t matrix[25]);

// ---- Ultraviolet balance ---------------------------------------------------

// The exposure with the gain moved into it: E x G / 32, or E / 2 for G 0.
uint16_t UvStartExposure(uint16_t exposure, uint16_t gain);
// Modules 1 and 2: their fixed gains, 0. Module 0: 1 (balanced
// automatically, gains untouched). Any other: -1.
int32_t UvModuleGains(uint8_t module, uint16_t& blue, uint16_t& red);
// One balance step: the step reverses (halved from a magnitude of 2 on)
// when it points away from a ratio of 1, and is added to the gain (kept
// within the 12 bits of the gain registers).
void UvBalanceStep(double ratio, int32_t& step, uint16_t& gain);
// A JPEG frame as the driver's JPEG output delivers it: a 32-bit length
// (host order) and the data. -13 when it does not decode as colour.
int32_t DecodeUvFrame(const uint8_t* buffer, size_t size, cv::Mat& bgr);

struct UvIo {
  std::function<int32_t(uint16_t exposure)> setExposure;  // with its 300 ms wait
  // Red, green (negative: not written) and blue; the caller waits after.
  std::function<int32_t(uint16_t red, int32_t green, uint16_t blue)> setGains;
  // One frame's buffer (length word and JPEG data) with the wait before it
  // (300 ms, or 30 ms inside the balance).
  std::function<int32_t(std::vector<uint8_t>& buffer, bool balanceStep)> grabFrame;
};

struct UvBalance {
  uint8_t module = 0;
  int32_t maxGreenPasses = 20;
  int32_t maxBalanceSteps = 100;
};

struct UvResult {
  uint16_t exposure = 0;     // LM_UV (modules 1, 2) or the source entry (module 0)
  uint16_t exposureUv6 = 0;  // LM_UV_6
  uint16_t red = 1024, blue = 1024;
  bool write = false;        // the entries are to be written
};

// CalibrateUVbalance from the start exposure on (the driver has found the
// source entry, set the exposure UvStartExposure(...) and the analog gain 0).
// 0; 1 when the search of modules 1 and 2 ends away from 240, when the
// green mean does not reach 100 +- 5 within maxGreenPasses, or when an
// exposure to store does not fit 16 bits; -1 for an unknown module, or when
// the balance used all its steps with a ratio not within 0.01 of 1 (the
// result is still to be written); -13 for a frame that does not decode or a
// dark one; -2 for a frame of 1000 pixels or less across or down (module 0
// cuts 500 from each side); a failed call's status. `result.write` tells
// whether the entries are to be written.
int32_t RunUvBalance(const UvBalance& params, const UvIo& io, uint16_t startExposure, UvResult& result);

}  // namespace ci::ovcal
