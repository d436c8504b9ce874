// The ink step of the key-point walk: a mode-10 pattern goes through the
// ink checker before its key-point or template comparison.
#include <string>
#include <utility>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/PatternImages.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace keypoints {

int32_t CKeyPointsManager::checkOviPattern(const TResultContainerList* list, int32_t id, const cv::Mat& etalon,
                                           TAuthenticityImageElement& element, int32_t& code) {
  PatternsOVI& ovi = m_patternsOVI;
  ovi.setEtalon(etalon, id);
  ovi.m_layerShift = m_layerShift;
  ovi.m_bindingTeach = false;
  const std::string key = std::to_string(id);
  if (m_updateTeach) {
    Json::Value& desc = m_patternParams[key];
    const int32_t rc = ovi.updateTeach(list, m_workImage, desc);
    ovi.m_runsOnWhite = false;
    if (rc != 0) return -1;
    m_oviResults = desc;
    return 0;
  }
  ovi.m_extended = m_torchMode || m_lenientMode;
  // The check reads the description; only teaching changes it.
  Json::Value desc = std::as_const(m_patternParams)[key];
  if (ovi.process(list, m_workImage, desc, code) != 0) return 0;
  // Colour, infrared, axial and etalon: the sample is the colour image; the
  // reference side the axial image beside it, else the infrared one, and
  // the etalon for a failed search or a one-channel side.
  const cv::Mat& sample = ovi.m_colourImage;
  cv::Mat reference = !sample.empty() && !ovi.m_axialImage.empty() ? ovi.m_axialImage : ovi.m_infraredImage;
  if (code == kOviTemplateLow || reference.channels() == 1) reference = ovi.m_etalon;
  if (!sample.empty() && m_pageRaw != nullptr && m_pageRaw->bmi != nullptr) {
    const cv::Point resolution(m_pageRaw->bmi->bmiHeader.biXPelsPerMeter, m_pageRaw->bmi->bmiHeader.biYPelsPerMeter);
    patterns::SetResultImagePair(reference.clone(), sample.clone(), resolution, &element);
  }
  if (!readBool(desc, "templateMatching", false) && code == kOviPassed) {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
  }
  return 0;
}

}  // namespace keypoints
