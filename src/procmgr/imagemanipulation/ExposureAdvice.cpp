#include "procmgr/imagemanipulation/ExposureAdvice.h"

#include <cmath>
#include <utility>

#include "common/log/function_scope.h"
#include "procmgr/json_utils.h"

namespace {

float number(const Json::Value& object, const char* key, float fallback) {
  return object.isObject() && object[key].isNumeric() ? object[key].asFloat() : fallback;
}

}  // namespace

void checkImageParameters(const Json::Value& request, Json::Value& answer) {
  if (!request.isObject() || !request.isMember("imageInputParam") || !request.isMember("processParam")) return;
  const Json::Value& input = request["imageInputParam"];
  const Json::Value& processParam = request["processParam"];
  const float exposure = number(input, "exposureTime", -1);
  const float sensitivity = number(input, "sensorSensitivity", -1);
  if (!(exposure > 0) || !(sensitivity > 0)) return;
  const float product = sensitivity * exposure;
  const float ev = std::log2(100.0f / product);
  const float evMin = number(processParam, "evMin", 0.5f);
  const float evMax = number(processParam, "evMax", 4.0f);
  Json::Value uv(Json::objectValue);
  uv["evMin"] = evMin;
  uv["evMax"] = evMax;
  uv["ev"] = ev;
  uv["useUvPossible"] = evMin < ev && ev < evMax;
  answer["imageInputParamUv"] = uv;
  TAVRIN_FUNCTION_SCOPE_NAMED("checkImageParameters");
  fs_.log("{}", rclhelp::jsonToCompactString(uv));
}

ExposureSettings adjustExposureAndISO(float scale, float shift, const ExposureSettings& current,
                                      const ExposureSettings& minimum, const ExposureSettings& maximum,
                                      double evShift) {
  TAVRIN_FUNCTION_SCOPE_NAMED("adjustExposureAndISO");
  fs_.log("isoIn: {}, expIn: {:.5f}", current.sensitivity, current.exposureTime);
  ExposureSettings result;
  if (current.exposureTime == 0 || current.sensitivity == 0) return result;
  const double evIn = std::log2(100.0 / (current.sensitivity * current.exposureTime));
  const double evOut = scale * evIn + shift;
  fs_.log("evIn: {:.2f}, evOut: {:.2f}, evShift: {}", evIn, evOut, evShift);
  const double k = std::pow(2.0, evOut + evShift);
  double exposure = current.exposureTime;
  // Each round halves or doubles the exposure inside its limits. A
  // sensitivity band narrower than a factor of two can be stepped over both
  // ways (halving overshoots the maximum, doubling falls below the minimum):
  // the rounds are bounded and such limits give no valid setting.
  for (int round = 0; round < 4096; ++round) {
    const double iso = 100.0 / (exposure * k);
    if (minimum.sensitivity <= iso && iso <= maximum.sensitivity) {
      fs_.log("isoOut: {:.2f}, expOut: {:.5f}", iso, exposure);
      return ExposureSettings{iso, exposure, true};
    }
    if (iso < minimum.sensitivity && exposure * 0.5 >= minimum.exposureTime) {
      exposure *= 0.5;
    } else if (iso > maximum.sensitivity && exposure * 2 <= maximum.exposureTime) {
      exposure *= 2;
    } else {
      return result;
    }
  }
  return result;
}

void updateImageInputParams(const Json::Value& request, double evShift, Json::Value& answer) {
  const Json::Value& processParam = request.isObject() ? request["processParam"] : Json::Value::nullSingleton();
  const Json::Value& input = request.isObject() ? request["imageInputParam"] : Json::Value::nullSingleton();
  const float scale = number(processParam, "uvScale", 0.6f);
  const float shift = number(processParam, "uvShift", 2.5f);
  const ExposureSettings current{number(input, "sensorSensitivity", -1), number(input, "exposureTime", -1), true};
  const ExposureSettings minimum{number(input, "sensorSensitivityMin", -1), number(input, "exposureTimeMin", -1), true};
  const ExposureSettings maximum{number(input, "sensorSensitivityMax", -1), number(input, "exposureTimeMax", -1), true};
  for (double v : {current.sensitivity, current.exposureTime, minimum.sensitivity, minimum.exposureTime,
                   maximum.sensitivity, maximum.exposureTime})
    if (v < 0) return;
  const ExposureSettings result = adjustExposureAndISO(scale, shift, current, minimum, maximum, evShift);
  if (!result.valid) return;
  Json::Value entry(Json::objectValue);
  entry["lightType"] = 128;
  entry["exposureTime"] = result.exposureTime;
  entry["sensorSensitivity"] = static_cast<int>(result.sensitivity);
  Json::Value& list = answer["imageInputParamUpd"];
  if (!list.isArray()) list = Json::Value(Json::arrayValue);
  list.append(entry);
  entry["lightType"] = 6;
  list.append(entry);
}
