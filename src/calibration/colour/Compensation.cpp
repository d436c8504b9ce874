// Demosaicing and colour correction of frames, and the built-in tables by
// device type.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/colour/CalibrateMaps.h"
#include "calibration/colour/RawImageHelpers.h"
#include "common/log/function_scope.h"

namespace colorcompensation {
namespace {

namespace lvl = common::log::level;

using Twist = std::array<float, 12>;
// Each matrix is three rows of four floats; only kM5 and kM7 have values other than 0 in the
// fourth column. getTwistMatrixByDevType hands out pointers to these constants, so callers must
// not free them.
constexpr Twist kM1 = {2.5948f, -1.3115f, -0.28328f, 0, -0.17236f, 1.9091f, -0.7367f, 0, -0.38666f, -0.06938f, 1.456f, 0};
constexpr Twist kM2 = {0.78492f, 0.11821f, 0.096864f, 0, -0.14089f, 1.0711f, 0.069759f, 0,
                       0.037167f, -0.12071f, 1.0835f, 0};
// Has no device list of its own: it replaces kM1 when the light has the UV bit.
constexpr Twist kM3 = {2, 0, 0, 0, -0.25f, 2, -0.25f, 0, -0.25f, -0.25f, 2, 0};
constexpr Twist kM4 = {0.85718f, 0.20045f, -0.057632f, 0, -0.0319f, 1.036f, -0.0040814f, 0,
                       0.014477f, -0.14676f, 1.1323f, 0};
constexpr Twist kM5 = {1.9173f, -0.6232f, -0.26391f, -7.72f, -0.44594f, 1.7278f, -0.29392f, 3.08f,
                       0.10863f, -0.98102f, 1.886f, -3.49f};
constexpr Twist kM6 = {1.992f, -1.013f, 0.021f, 0, -0.115f, 1.205f, -0.09f, 0, -0.15f, -0.165f, 1.315f, 0};
constexpr Twist kM7 = {1.7147f, -0.6872f, -0.00818f, -4.9554f, -0.29348f, 1.468f, -0.16973f, -1.2224f,
                       0.10005f, -0.76506f, 1.6843f, -4.9344f};

// Types are compared as whole codes: 0xD671110 takes kM1 while 0xD671115 takes kM5. No code stands
// in two matrix lists, so the order of the lookups does not matter; a code added to a second list
// would get the matrix tested first.
constexpr uint32_t kM1Types[] = {0xD578115, 0xD654000, 0xD671110, 0xD694000};
constexpr uint32_t kM2Types[] = {0xD651110, 0xD681110};
constexpr uint32_t kM4Types[] = {0xD7B2115};
constexpr uint32_t kM5Types[] = {0xC171115, 0xD172115, 0xD172333, 0xD174115, 0xD178115,
                                 0xD671115, 0xD732115, 0xD794000, 0xE172115, 0xE178115};
constexpr uint32_t kM6Types[] = {
    0x10000002, 0xC151115, 0xC155115, 0xC157115, 0xC158115, 0xC159115, 0xD112115, 0xD112333, 0xD114115, 0xD118115,
    0xD132115,  0xD1F2115, 0xD681115, 0xD762115, 0xD762333, 0xD764115, 0xD768115, 0xD794115, 0xD804115, 0xD812115,
    0xD812333,  0xD814115, 0xD818115, 0xD832115, 0xD862115, 0xD862333, 0xD864115, 0xD868115, 0xD881115, 0xD894115,
    0xD962115,  0xD962333, 0xD964115, 0xD968115, 0xD994115, 0xE112115, 0xE118115, 0xE812115, 0xE818115, 0xE858115,
    0xE864000,  0xE872115, 0xE878115, 0xE882115, 0xE888115, 0xE892115, 0xE898115};
constexpr uint32_t kM7Types[] = {0xD1B2115, 0xD1B2333, 0xDB32115};

constexpr uint32_t kBayer0Types[] = {0xD578115};
constexpr uint32_t kBayer1Types[] = {
    0xD112115, 0xD112333, 0xD118115, 0xD172115, 0xD172333, 0xD178115, 0xD1B2115, 0xD1B2333, 0xD1F2115,
    0xD651110, 0xD654000, 0xD671110, 0xD681110, 0xD694000, 0xD762115, 0xD762333, 0xD768115, 0xD7B2115,
    0xD812115, 0xD812333, 0xD818115, 0xD862115, 0xD862333, 0xD868115, 0xD962115, 0xD962333, 0xD968115};
constexpr uint32_t kBayer2Types[] = {0xC151115, 0xC155115, 0xC157115, 0xC158115, 0xC159115, 0xC171115,
                                     0xE112115, 0xE118115, 0xE172115, 0xE178115, 0xE812115, 0xE818115,
                                     0xE872115, 0xE878115, 0xE882115, 0xE888115, 0xE892115, 0xE898115};

template <size_t N>
bool Listed(const uint32_t (&types)[N], uint32_t type) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

constexpr uint32_t kSharpenedDevice = 0xD7B2115;

bool IsEmpty(const TRawImageContainer* image) { return !image || !image->bmi || !image->bits; }

}  // namespace

const float* getTwistMatrixByDevType(uint32_t deviceType, uint32_t light) {
  if (Listed(kM1Types, deviceType)) return (light & kUv) ? kM3.data() : kM1.data();
  if (Listed(kM2Types, deviceType)) return kM2.data();
  if (Listed(kM4Types, deviceType)) return kM4.data();
  if (Listed(kM5Types, deviceType)) return kM5.data();
  if (Listed(kM6Types, deviceType)) return kM6.data();
  if (Listed(kM7Types, deviceType)) return kM7.data();
  return nullptr;
}

int getBayerTypeByDevType(uint32_t deviceType) {
  if (Listed(kBayer0Types, deviceType)) return 0;
  if (Listed(kBayer1Types, deviceType)) return 1;
  if (Listed(kBayer2Types, deviceType)) return 2;
  return 3;
}

// OpenCV names a Bayer pattern by the second and third pixels of its second row, not by its first
// corner. RGGB (kind 4) has G B G there, hence BayerBG; GBRG (kind 1) has R G R, hence BayerGR.
// Kind 0 and unknown kinds are treated as BGGR. VNG is used only when the light is exactly
// kWhiteSpecial, not when that bit comes with others.
int DemosaicCode(int32_t bayerKind, uint32_t light) {
  const bool vng = light == kWhiteSpecial;
  switch (bayerKind) {
    case 1: return vng ? cv::COLOR_BayerGR2BGR_VNG : cv::COLOR_BayerGR2BGR;
    case 2: return vng ? cv::COLOR_BayerGB2BGR_VNG : cv::COLOR_BayerGB2BGR;
    case 4: return vng ? cv::COLOR_BayerBG2BGR_VNG : cv::COLOR_BayerBG2BGR;
    default: return vng ? cv::COLOR_BayerRG2BGR_VNG : cv::COLOR_BayerRG2BGR;
  }
}

int buildGammaTable(cv::Mat& table, double power) {
  // Written as a negated range so that NaN is refused too; the table then stays as it was.
  if (!(power >= 1.0 && power <= 2.4)) return kBadInput;
  if (table.total() != 256 || table.type() != CV_8U) table = cv::Mat::zeros(256, 1, CV_8U);
  const double p = power;
  const double k1055 = static_cast<float>(1.055), k055 = static_cast<float>(0.055);
  const double a = std::pow(p - 1, p - 1), b = std::pow(k1055, p), c = std::pow(k055, p - 1), d = std::pow(p, p);
  // s is the slope of the straight part near black and t the input where the power curve takes
  // over, derived so that both parts meet with equal value and slope. For power 2.4, s is about
  // 12.92 and t about 0.00304. As 1/255 is already above t, only entry 0 uses the line, and entry
  // 1 becomes round(0.0498 x 255) = 13.
  const float s = static_cast<float>(a * b / c / d);
  const float t = static_cast<float>(static_cast<float>(k055 / (p - 1)) / s);
  for (int i = 0; i < 256; ++i) {
    const double f = i / 255.0;
    const double y = t > f ? f * s : k1055 * std::pow(f, 1.0 / p) - k055;
    table.at<uint8_t>(i) = static_cast<uint8_t>(std::min(255.0, std::round(y * 255)));
  }
  return kOk;
}

// Inputs below 15 go to 0, those from 15 to 63 rise to 16, and from 64 on the slope is 1.25: 63
// and 64 both give 16, 164 gives 141 and 255 gives 255. The table is built once, on first use, and
// the reference stays valid, so a cv::Mat may wrap it without a copy.
const std::array<uint8_t, 256>& ContrastCurve() {
  static const std::array<uint8_t, 256> curve = [] {
    std::array<uint8_t, 256> c{};
    for (int i = 0; i < 256; ++i) {
      if (i < 15) c[i] = 0;
      else if (i < 64) c[i] = static_cast<uint8_t>(std::trunc((i - 15) * 0.32653061224489793 + 0.5));
      else c[i] = static_cast<uint8_t>(std::min(255.0, std::trunc(16 + (i - 64) * 1.25 + 0.5)));
    }
    return c;
  }();
  return curve;
}

// Gains are fixed point with 1024 for 1: a gain of 1536 turns 100 into 150, and 200 into 300,
// which is cut to 255. The checks come before the first write, so a failure leaves the image
// unchanged. The three channels of a colour pixel share one gain; the one-channel path also serves
// raw mosaics.
int TCalibrateMaps::applyBrightnessMap(cv::Mat& image) const {
  if (brightnessMap.empty()) return kNotBuilt;
  if (image.empty() || image.depth() != CV_8U) return kBadInput;
  if (image.rows != brightnessMap.rows || image.cols != brightnessMap.cols) return kMismatch;
  const int channels = image.channels();
  if (channels != 1 && channels != 3) return kBadInput;
  const cv::Mat& map = brightnessMap;
  // (v x g) >> 10 leaves v unchanged for g = 1024 and keeps 0 at 0, so one
  // branch-free rule serves every pixel.
  cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      uint8_t* p = image.ptr<uint8_t>(r);
      const uint16_t* g = map.ptr<uint16_t>(r);
      if (channels == 1) {
        for (int c = 0; c < image.cols; ++c) p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * uint32_t{g[c]}) >> 10));
      } else {
        for (int c = 0; c < image.cols; ++c) {
          const uint32_t gain = g[c];
          for (int k = 0; k < 3; ++k) p[3 * c + k] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[3 * c + k] * gain) >> 10));
        }
      }
    }
  });
  return kOk;
}

// One map holds a signed correction for each mosaic site, in 1/256 of the pixel's own value: 64
// adds a quarter, so 200 becomes 250, and a black pixel stays black.
int TCalibrateMaps::rawColorCorrectionOld(cv::Mat& mosaic) const {
  if (colourMapA.empty()) return kNotBuilt;
  if (mosaic.empty() || mosaic.type() != CV_8UC1) return kBadInput;
  if (mosaic.rows != colourMapA.rows || mosaic.cols != colourMapA.cols) return kMismatch;
  const cv::Mat& map = colourMapA;
  cv::parallel_for_(cv::Range(0, mosaic.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      uint8_t* p = mosaic.ptr<uint8_t>(r);
      const int16_t* m = map.ptr<int16_t>(r);
      for (int c = 0; c < mosaic.cols; ++c) {
        // v > 0 adds (v x p) >> 8, v < 0 takes away (-v x p) >> 8.
        const int t = m[c] * p[c];
        // Shifting the magnitude rounds towards zero: map -3 on pixel 100 gives -300, and this
        // takes away 1 where a plain shift would take away 2.
        const int q = t >= 0 ? t >> 8 : -((-t) >> 8);
        p[c] = static_cast<uint8_t>(std::clamp(p[c] + q, 0, 255));
      }
    }
  });
  return kOk;
}

// The old colour correction and the brightness gain of a raw mosaic in one
// pass over the rows (the same per-site result as the two steps in turn).
int TCalibrateMaps::rawCorrectionAndBrightnessOld(cv::Mat& mosaic) const {
  // Both maps must be present and fit. Otherwise it returns before any write, which lets
  // CompensateDemosaicRAW fall back to the separate steps on an untouched mosaic.
  if (colourMapA.empty() || brightnessMap.empty()) return kNotBuilt;
  if (mosaic.empty() || mosaic.type() != CV_8UC1) return kBadInput;
  if (mosaic.size() != colourMapA.size() || mosaic.size() != brightnessMap.size()) return kMismatch;
  const cv::Mat& colour = colourMapA;
  const cv::Mat& gains = brightnessMap;
  cv::parallel_for_(cv::Range(0, mosaic.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      uint8_t* p = mosaic.ptr<uint8_t>(r);
      const int16_t* m = colour.ptr<int16_t>(r);
      const uint16_t* g = gains.ptr<uint16_t>(r);
      for (int c = 0; c < mosaic.cols; ++c) {
        const int t = m[c] * p[c];
        const int q = t >= 0 ? t >> 8 : -((-t) >> 8);
        // The clamp between the two steps must stay for the result to match them: pixel 200 with
        // map 128 reaches 300, is cut to 255, and a gain of 512 then makes 127; without the cut it
        // would be 150.
        const uint32_t v = static_cast<uint32_t>(std::clamp(p[c] + q, 0, 255));
        p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (v * g[c]) >> 10));
      }
    }
  });
  return kOk;
}

// Corrects the red sites with colourMapA and the blue sites with colourMapB and leaves green
// alone. Both maps have the full frame size. The site positions come from settings.BayerType, not
// from the record's Bayer kind that the demosaicing uses, so the settings must be in place before
// the call.
int TCalibrateMaps::rawColorCorrectionNew(cv::Mat& mosaic) const {
  if (colourMapA.empty() || colourMapB.empty()) return kNotBuilt;
  if (mosaic.empty() || mosaic.type() != CV_8UC1) return kBadInput;
  if (mosaic.size() != colourMapA.size() || mosaic.size() != colourMapB.size()) return kMismatch;
  // (first row, first column) of the sites of each map.
  int ar = 0, ac = 0, br = 0, bc = 0;
  switch (settings.BayerType) {
    case 1: ar = 1, ac = 0, br = 0, bc = 1; break;
    case 2: ar = 0, ac = 1, br = 1, bc = 0; break;
    case 3: ar = 1, ac = 1, br = 0, bc = 0; break;
    case 4: ar = 0, ac = 0, br = 1, bc = 1; break;
    default: break;
  }
  auto correct = [&mosaic](const cv::Mat& map, int r0, int c0) {
    for (int r = r0; r < mosaic.rows; r += 2) {
      uint8_t* p = mosaic.ptr<uint8_t>(r);
      const int16_t* m = map.ptr<int16_t>(r);
      // The plain shift rounds down, so map -3 on pixel 100 takes away 2, not 1 as in the old
      // correction. Sharing one helper between the two would change pixels.
      for (int c = c0; c < mosaic.cols; c += 2) p[c] = static_cast<uint8_t>(std::clamp(p[c] + ((m[c] * p[c]) >> 8), 0, 255));
    }
  };
  correct(colourMapA, ar, ac);
  correct(colourMapB, br, bc);
  return kOk;
}

namespace {

int RgbColourCorrection(const cv::Mat& mapA, const cv::Mat& mapB, cv::Mat& image) {
  if (mapA.empty() || mapB.empty()) return kNotBuilt;
  if (image.empty() || image.type() != CV_8UC3) return kBadInput;
  if (image.size() != mapA.size() || image.size() != mapB.size()) return kMismatch;
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  auto apply = [](cv::Mat& plane, const cv::Mat& map) {
    cv::Mat c16, q;
    // Signed 16 bits keep negative corrections and sums above 255 until the last conversion
    // saturates them: pixel 200 with map 100 gives 200 + 78 = 278, stored as 255. The scaled
    // product is rounded to the nearest integer, unlike the shifts used on mosaics.
    plane.convertTo(c16, CV_16S);
    cv::multiply(c16, map, q, 1.0 / 256.0, CV_16S);
    cv::Mat sum;
    cv::add(c16, q, sum, cv::noArray(), CV_16S);
    sum.convertTo(plane, CV_8U);
  };
  // The planes are in BGR order, so index 2 is red and index 0 blue; green is not changed.
  apply(planes[2], mapA);
  apply(planes[0], mapB);
  cv::merge(planes, image);
  return kOk;
}

}  // namespace

int TCalibrateMaps::cvRGBColorCorrectionOld(cv::Mat& image) const {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::cvRGBColorCorrectionOld()");
  return RgbColourCorrection(colourMapA, colourMapB, image);
}

int TCalibrateMaps::cvRGBColorCorrectionNew(cv::Mat& image) const {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::cvRGBColorCorrectionNew()");
  return RgbColourCorrection(colourMapA, colourMapB, image);
}

// One table serves every channel. Without a table the image stays as it is and kBadInput comes
// back, which the compensation methods below ignore.
int TCalibrateMaps::applyGammaTable(cv::Mat& image) const {
  if (gammaTable.empty() || image.empty() || image.depth() != CV_8U) return kBadInput;
  cv::LUT(image, gammaTable.reshape(1, 1), image);
  return kOk;
}

int TCalibrateMaps::RawDemosaicExt(const cv::Mat& mosaic, const TDeviceTypeInfo* record, cv::Mat& colour) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::RawDemosaicExt()");
  if (record == nullptr) return kBadInput;
  const uint32_t light = RequestLight(*record);
  if (int r = RawDemosaic(mosaic, colour, DemosaicCode(BayerKind(*record), light)); r != kOk) return r;
  if (record->execGrayFromColor == 0) {
    // The caller's matrix wins over the built-in one. With neither, the demosaiced colours are
    // kept and the result is still kOk.
    const float* twist = CallerTwistMatrix(*record);
    if (twist == nullptr) {
      fs_.log("getTwistMatrixByDevType()");
      twist = getTwistMatrixByDevType(DeviceType(*record), light);
    }
    if (twist == nullptr) return kOk;
    fs_.log("imgColorTwist()");
    return imgColorTwist(twist, colour);
  }
  fs_.log("execGrayFromColor");
  // The grey image is expanded to three equal channels again, so that the later steps and a 24-bit
  // destination still get BGR.
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  return kOk;
}

int TCalibrateMaps::CompensateDemosaicRAW(TRawImageContainer* source, const TResultContainer* calibration,
                                          const TDeviceTypeInfo* record, TRawImageContainer* destination) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::CompensateDemosaicRAW()");
  if (IsEmpty(destination) || record == nullptr) return kBadInput;
  refreshSettings(DeviceType(*record));
  const uint32_t light = RequestLight(*record);
  bool brightness = record->execLightCompensation != 0;
  bool colour = record->execColorCompensation != 0;
  const bool infrared = IsInfrared(light);
  const bool gamma = !infrared && record->execGammaCorrection != 0;
  const bool newGen = NewGeneration(*record);
  if (brightness || colour) {
    const int r = newGen ? UnpackMapsNew(calibration) : UnpackMapsOld(calibration);
    if (r != kOk) {
      fs_.log(lvl::Warning, "no usable calibration for light {:#x} ({}): the frame is processed without maps", light, r);
      brightness = colour = false;
    }
  }
  cv::Mat working;
  if (!rgbMode && IsEmpty(source)) return kBadInput;
  // The one-channel path has no demosaicing, colour maps or gamma, even for a white light when the
  // destination has 8 bits. In rgbMode the destination holds the input as well.
  if (infrared || destination->bmi->bmiHeader.biBitCount == 8) {
    if (int r = rawImageToMat(rgbMode ? destination : source, working); r != kOk) return r;
    if (brightness) applyBrightnessMap(working);
  } else {
    if (destination->bmi->bmiHeader.biBitCount != 24) return kBadInput;
    if (rgbMode) {
      if (int r = rawImageToMat(destination, working); r != kOk) return r;
      // The results of the corrections are not checked: a map of another size answers kMismatch,
      // changes nothing, and the frame goes on without that correction. The order matters, since
      // the map steps cut at 255 and gamma is not linear.
      if (colour) newGen ? cvRGBColorCorrectionNew(working) : cvRGBColorCorrectionOld(working);
      if (brightness) applyBrightnessMap(working);
      if (gamma) applyGammaTable(working);
    } else {
      cv::Mat mosaic;
      if (int r = rawImageToMat(source, mosaic); r != kOk) return r;
      if (colour && brightness && !newGen && rawCorrectionAndBrightnessOld(mosaic) == kOk) {
        // both applied in one pass
      } else {
        if (colour) newGen ? rawColorCorrectionNew(mosaic) : rawColorCorrectionOld(mosaic);
        if (brightness) applyBrightnessMap(mosaic);
      }
      // Demosaiced straight into the destination's pixels when they have
      // the frame's size.
      if (rawImageToMat(destination, working) != kOk || working.size() != mosaic.size() || working.type() != CV_8UC3)
        working = cv::Mat();
      if (int r = RawDemosaicExt(mosaic, record, working); r != kOk) return r;
      if (gamma) applyGammaTable(working);
      // Sharpening comes after gamma and is tied to it: with gamma off, the frame is not sharpened
      // even on this device.
      if ((light & kColourLights) && gamma && DeviceType(*record) == kSharpenedDevice && !working.empty() &&
          !sharpenKernel.empty())
        cv::filter2D(working, working, -1, sharpenKernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    }
  }
  if (!rgbMode && record->execContrastEnhancement != 0 && (infrared || working.channels() == 1)) {
    const cv::Mat curve(1, 256, CV_8U, const_cast<uint8_t*>(ContrastCurve().data()));
    cv::LUT(working, curve, working);
  }
  const int result = matIntoRawImage(working, destination);
  fs_.set_result(result);
  return result;
}

// Corrects an image that is already in colour, without demosaicing, twist or contrast curve. With
// nothing requested, or with unusable maps and no gamma, it returns kOk and leaves the pixels
// alone.
int TCalibrateMaps::CompensateRGB(const TResultContainer* calibration, const TDeviceTypeInfo* record,
                                  TRawImageContainer* destination) {
  if (IsEmpty(destination) || record == nullptr) return kBadInput;
  const uint32_t light = RequestLight(*record);
  bool brightness = record->execLightCompensation != 0;
  bool colour = record->execColorCompensation != 0;
  const bool gamma = !IsInfrared(light) && record->execGammaCorrection != 0;
  const bool newGen = NewGeneration(*record);
  if (!brightness && !colour && !gamma) return kOk;
  if (brightness || colour) {
    if ((newGen ? UnpackMapsNew(calibration) : UnpackMapsOld(calibration)) != kOk) {
      brightness = colour = false;
      if (!gamma) return kOk;
    }
  }
  cv::Mat working;
  if (int r = rawImageToMat(destination, working); r != kOk) return r;
  if (colour) newGen ? cvRGBColorCorrectionNew(working) : cvRGBColorCorrectionOld(working);
  if (brightness) applyBrightnessMap(working);
  // Gamma still runs after this, so it relies on gammaTable outliving releaseMaps.
  releaseMaps();
  if (gamma) applyGammaTable(working);
  return matIntoRawImage(working, destination);
}

int TCalibrateMaps::ccCompensateDemosaic(const TResultContainerList* list, TResultContainerList** out) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::ccCompensateDemosaic()");
  if (list == nullptr || list->Count == 0 || list->List == nullptr) return kBadInput;
  const TResultContainer* recordContainer = findContainer(list, kDeviceType, -1);
  if (recordContainer == nullptr || recordContainer->buffer == nullptr) return kBadInput;
  const auto* record = reinterpret_cast<const TDeviceTypeInfo*>(recordContainer->buffer);
  const uint32_t light = RequestLight(*record);
  if (light == 0) return kBadInput;
  TRawImageContainer* source = nullptr;
  TRawImageContainer* destination = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    auto* image = reinterpret_cast<TRawImageContainer*>(c.buffer);
    // A mosaic needs just one light bit in common with the request, a raw image the exact light:
    // for request 6, a mosaic of light 2 is taken but a raw image of light 2 is not. The loop does
    // not stop at a match, so the last one wins.
    if (c.result_type == kBayer && (c.light & light) != 0) source = image;
    if (c.result_type == kRawImage && c.light == light) destination = image;
  }
  if (!IsEmpty(source)) {
    rgbMode = false;
    // Only a destination absent from the list is allocated here. One that is listed but has no
    // header or pixels makes CompensateDemosaicRAW answer kBadInput.
    if (destination == nullptr) {
      const BITMAPINFOHEADER& h = source->bmi->bmiHeader;
      if (int r = allocRawImage(h.biHeight, h.biWidth, IsInfrared(light) ? 1 : 3, &resultImage); r != kOk) return r;
      destination = &resultImage;
    }
  } else {
    // Without a mosaic, the raw image of this light is both input and output.
    // CompensateDemosaicRAW reads rgbMode from the object, so both branches must set it, or the
    // value of the previous call would remain.
    rgbMode = true;
    source = nullptr;
    if (IsEmpty(destination)) return kBadInput;
  }
  const int r = CompensateDemosaicRAW(source, findContainer(list, kColorCalibrationInfo, light), record, destination);
  if (r != kOk) return r;
  return addResultImage(*destination, light, PageIndex(*record), out);
}

}  // namespace colorcompensation
