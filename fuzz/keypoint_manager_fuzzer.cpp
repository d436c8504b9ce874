// The key-point manager over pattern parameters and stored reference texts
// taken from the input: the cell-record decoder on the raw bytes, then
// saving a reference, the check, the update run, the colour check and the
// extra-object search on a small pattern image whose pixels come from the
// input. Input: a JSON object, a NUL byte, then the pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "results/records/authenticity_records.h"

using namespace keypoints;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The pattern image is small: OpenCV's worker threads would only spin
  // beside the one input at a time, on cores the other targets use.
  cv::setNumThreads(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  (void)patterns::decodeCellRecords(all);
  const size_t nul = all.find('\0');
  if (nul == std::string::npos) return 0;
  Json::Value params;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(all.substr(0, nul));
  if (!Json::parseFromStream(builder, in, &params, &errors) || !params.isObject()) return 0;
  // Keep the images small whatever the input claims.
  if (params.isMember("resolution") && params["resolution"].isNumeric() &&
      std::abs(params["resolution"].asDouble()) > 16000.0)
    params["resolution"] = 16000;
  cv::Mat image(64, 96, CV_8UC1, cv::Scalar(128));
  for (size_t i = nul + 1, k = 0; i < size && k < image.total(); ++i, ++k) image.data[k] = data[i];

  CKeyPointsManager m;
  m.m_etalonImage = image;
  m.m_textFieldRects = {cv::Rect(4, 4, 20, 10)};
  m.m_relaxedMode = size % 3 == 0;
  m.m_safeMode = size % 5 == 0;
  m.addSampleColor(params.isMember("id") && params["id"].isInt() ? params["id"].asInt() : 0,
                   {data[0], static_cast<uint8_t>(size), static_cast<uint8_t>(nul)}, true);
  Json::Value saved = params;
  m.saveEtalon(saved);
  const Json::Value* reference[] = {&params, &saved};
  for (const Json::Value* r : reference) {
    TAuthenticityImageElement element{};
    Json::Value p = *r;
    m.process(p, image, {cv::Rect(0, 0, 8, 8)}, element);
    FreeAuthenticityElementData(element);
    Json::Value u = *r;
    m.updateTeach(u, image);
    Json::Value c = *r;
    m.checkPatternColor(c);
  }
  (void)patterns::readMatFromJson(params, "descriptorImg");
  (void)patterns::readKeyPointsFromJson(params, "detectorKeyPoints");
  (void)patterns::readCellsFromJson(params, "cellInliersParams");
  m.reset();
  return 0;
}
