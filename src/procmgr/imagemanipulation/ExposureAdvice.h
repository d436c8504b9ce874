// How a client camera with an ultraviolet torch is told to shoot: whether
// the scene allows an ultraviolet shot, and the exposure time and
// sensitivity of the next ultraviolet and white shots. Brightness is handled
// as an exposure value EV = log2(100 / (sensitivity x exposure time)).
#pragma once

#include <json/value.h>

struct ExposureSettings {
  double sensitivity = 0;
  double exposureTime = 0;
  bool valid = false;
};

// Writes "imageInputParamUv" {"evMin", "evMax", "ev", "useUvPossible"} into
// the answer; nothing without usable camera settings.
void checkImageParameters(const Json::Value& request, Json::Value& answer);
// Appends the ultraviolet (128) and white (6) settings to
// "imageInputParamUpd" when an adjustment is found.
void updateImageInputParams(const Json::Value& request, double evShift, Json::Value& answer);
ExposureSettings adjustExposureAndISO(float scale, float shift, const ExposureSettings& current,
                                      const ExposureSettings& minimum, const ExposureSettings& maximum,
                                      double evShift);
