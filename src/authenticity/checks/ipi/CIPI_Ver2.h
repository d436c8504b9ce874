// The decoder of invisible personal information (IPI): a hidden image
// carried by the phase of a fine periodic line pattern. For one element it
// cuts the region from the page, finds the pattern's angle and step from the
// region's spectrum, demodulates the pattern against a carrier of period 4
// pixels, removes a residual phase slope, maps the phase to a sine image and
// asks the presence network whether hidden information is there.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

#pragma pack(push, 4)
// One element's parameters; also the binary block of the single-image
// command.
struct IpiElementParams {
  float angle;     // degrees; negative: unknown
  float step;      // pixels; negative: unknown
  float workStep;  // -1 from the readers
  int32_t normalize;
  int32_t blockSize;  // 0 per-pixel demodulation, 1..16 blocks
  int32_t lightType;
  int32_t autoSlope;
  float left, top, right, bottom;
  int32_t refine;
};

// The outcome of one decoding; the images belong to the decoder.
struct IpiDecodeResult {
  TRawImageContainer* amplitude;
  TRawImageContainer* normalised;
  TRawImageContainer* phase;
  float step;
  float angle;
};
#pragma pack(pop)
static_assert(sizeof(IpiElementParams) == 48);
static_assert(sizeof(IpiDecodeResult) == 32);

// The presence network of the phase image ("auth/DNNIPI.dat", "ipi",
// "ipi_model").
class CIPICheckerNN : public nuvex::DnnHolder, public nuvex::DnnRunner {
 public:
  CIPICheckerNN();
  // Loads the network unless it is ready.
  void init();
  // 0 with presence 1 (present score at least the absent one) or 0; 1 when
  // the run failed; 2 when nothing could run.
  int32_t detectipi(cv::Mat image, int32_t& presence);
};

// Rotation about the centre: mode 1 makes the destination hold the whole
// rotated image, mode 2 keeps the source size. 0, or -1.
int32_t RotateImage(const cv::Mat& source, float angle, cv::Mat& destination, int32_t mode);

class CIPI_Ver2 {
 public:
  CIPI_Ver2();
  ~CIPI_Ver2();
  CIPI_Ver2(const CIPI_Ver2&) = delete;
  CIPI_Ver2& operator=(const CIPI_Ver2&) = delete;

  int32_t CalculateOrCheckParamsIPI(const TResultContainerList* list, const IpiElementParams* params,
                                    bool visibility, IpiDecodeResult** result, int32_t* presence);
  int32_t CalculateOrCheckParamsForImage(const TRawImageContainer* image, const IpiElementParams* params,
                                         bool visibility, IpiDecodeResult** result);
  int32_t Processing(const cv::Mat& image, int32_t& presence, bool visibility);

  // The steps, public for the tests.
  int32_t ComputeRoi(int32_t width, int32_t height, cv::Rect& roi) const;
  int32_t FindAngleAndStep(const cv::Mat& image, float angle, float step, int32_t refine, float& outAngle,
                           float& outStep);
  int32_t RotateAndResizeImage(const cv::Mat& image, float angle, float step);
  int32_t Preproces(int32_t normalize);
  int32_t Decode();
  int32_t CalculateAndCorrectSlope();
  void ConvertPhaseToSin();
  static float PhaseHistogramScore(const cv::Mat& image);
  static int32_t ApplyPhaseRamp(const cv::Mat& source, float sx, float sy, cv::Mat& output);
  void EstimatePhaseSlope(const cv::Mat& image, float& sx, float& sy);
  static int32_t FilterProfile(float* profile, int32_t n, float squareScale);
  // Moves a searched angle and step onto the grating's own spectral peak
  // near them (sub-bin, from a windowed transform of the analysis square);
  // false, leaving them, when no peak stands out there.
  bool PolishAngleAndStep(float& angle, float& step) const;

  // Frees everything a decoding made and releases the network.
  void clear();
  // Releases the images A, B and C.
  void releaseMaps();

  IpiElementParams params{};
  IpiDecodeResult result{};
  CIPICheckerNN network;
  float slopeX = 0, slopeY = 0;
  float wedgeAngle = 0, foundAngle = 0, foundStep = 0, squareScale = 1;
  uint8_t sineTable[256]{};
  cv::Mat scoreMap;
  cv::Mat ringMask, wedgeMask, profileMap, spectrum, spectrum8, band, square;
  cv::Mat regionImage, bandPassed, normalisedImage, validityMask, rotatedImage;
  cv::Rect region;
  cv::Mat imageA, imageB, imageC;
  TRawImageContainer rawA{}, rawB{}, rawC{};
  TRawImageContainer header{};

 private:
  int32_t PrepareSquareImage(const cv::Mat& image);
  int32_t MakeWedgeMask(float angle, int32_t refine);
  int32_t MakeRingMask(float step);
  int32_t ComputeSpectrum();
  int32_t ThresholdSpectrum();
  int32_t BuildAngularProfiles();
  int32_t FindAngleAndStepFromProfiles(float angle, float& outAngle, float& outStep);
  int32_t RefineAngleAndStep(float a, float b, float& outAngle, float& outStep);
  int32_t DemodulateBlocks(const cv::Mat& source, int32_t b, bool writePhase, cv::Mat& phase, cv::Mat& amplitude);
  void FinishDecodedMap(const cv::Mat& map, const cv::Rect& crop, int32_t b, cv::Mat& output);
  int32_t DemodulatePixels(const cv::Rect& crop);
  cv::Rect backRotatedCrop(cv::Size size);
};
