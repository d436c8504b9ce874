// The optics of the simulated board's camera sensors: what the lens and the
// lights do to a scene before the sensor's registers scale it. A scene
// (one byte a pixel, reflectance 0-255) is scaled to the frame, blurred by
// a lens whose blur grows with the distance of the focus position from its
// best, darkened towards the corners by the cos^4 law, coloured by the cast
// of the light, lit in blue by an ultraviolet light's luminescence, and laid
// out as 8-bit raw Bayer data in the sensor's colour order. The sensor
// model multiplies each Bayer site by its gain and the level scale its
// exposure gives; a sensor with its own white balance on has those gains
// chosen so that the grey of the scene comes out grey.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace platform::simboard {

enum class BayerColour : uint8_t { Red, Green, Blue };

// The colours of the four sites of a 2 x 2 Bayer cell: (even row, even
// column), (even row, odd column), (odd row, even column), (odd row, odd
// column).
struct BayerLayout {
  std::array<BayerColour, 4> site;
};

// Red on (even, even), blue on (odd, odd): the order OpenCV's
// COLOR_BayerBG2BGR (code 46) turns into the right colours.
inline constexpr BayerLayout kLayoutRedFirst{{BayerColour::Red, BayerColour::Green, BayerColour::Green, BayerColour::Blue}};
// Green on (even, even), blue on (even, odd), red on (odd, even), green on
// (odd, odd).
inline constexpr BayerLayout kLayoutGreenBlue{{BayerColour::Green, BayerColour::Blue, BayerColour::Red, BayerColour::Green}};

// What a light gives each colour channel (1: the scene's reflectance as it
// is) and how strongly it makes the scene luminesce in blue.
struct LightCast {
  double red = 1, green = 1, blue = 1;
  double ultraviolet = 0;
};

// The cast of a reader light by its light-mode code: white 1 (slightly
// warm), infrared 2 (all channels alike, the red a little higher), the
// ultraviolet lights 3 and 30 (almost no visible light; luminescence),
// the visible colour lights 18-22 (blue to red) and grey for any other.
LightCast LightCastFor(int32_t lightMode);

struct OpticsParams {
  // tan of the field angle at the frame corner: the corner gets
  // cos^4(atan(cornerTan)) of the centre's light.
  double cornerTan = 0.55;
  // The focus position (0-255) where the lens is sharpest, and the blur
  // (Gaussian sigma in frame pixels) there and per position away from it.
  int32_t bestFocus = 132;
  double baseBlur = 1.0;
  double blurPerStep = 0.06;
  // The sensor's black level, added after the gains.
  double blackLevel = 0;
};

// The light falling on the sensor's sites before its gains (level scale 1,
// unit gains), as linear values for a width x height frame.
struct OpticalImage {
  int32_t width = 0, height = 0;
  cv::Mat red, green, blue;  // CV_32F, 0-255 for a white scene at the centre
};

// The relative illumination of the cos^4 law at frame pixel (x, y).
double Cos4Falloff(const OpticsParams& optics, int32_t width, int32_t height, double x, double y);

// The blur sigma of a focus position (no focus blur for a negative one).
double FocusBlurSigma(const OpticsParams& optics, int32_t focusPosition);

// The scene through the lens under a light. `luminescence` (optional, may
// be empty) is the scene's ultraviolet response, 0-255; without it the
// scene's reflectance stands for it.
OpticalImage ImageThroughLens(const cv::Mat& scene, const cv::Mat& luminescence, const OpticsParams& optics,
                              const LightCast& light, int32_t width, int32_t height, int32_t focusPosition);

// The sensor's own white balance: site gains that bring the mean of the red
// and the blue channel to the green one's (1 for a channel without light).
std::array<double, 4> AutoWhiteBalanceGains(const OpticalImage& image, const BayerLayout& layout);

// The raw 8-bit Bayer frame: each site's light times `levelScale` times its
// gain, plus the black level, rounded and clipped to 0-255. `out` holds
// width x height bytes.
void MosaicFrame(const OpticalImage& image, const BayerLayout& layout, double levelScale,
                 const std::array<double, 4>& siteGains, double blackLevel, uint8_t* out);

// The scenes the calibrations look at (CV_8U, one byte a pixel): a flat grey
// card, and a bright document (level `paper`) inside `document` on a dark
// ground (`ground`).
cv::Mat GreyCard(int32_t width, int32_t height, uint8_t level);
cv::Mat DocumentOnDark(int32_t width, int32_t height, cv::Rect document, uint8_t paper, uint8_t ground);

}  // namespace platform::simboard
