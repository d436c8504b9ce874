// The optically variable ink checker of the key-point manager. Ink of this
// kind is dark under infrared light and shows one hue under diffuse white
// light and another under axial white light. The checker finds the taught
// etalon of a pattern again on the page, measures the infrared range, the
// ink area and brightness and the hue windows of the ink under both lights,
// and compares them with the limits of the pattern description. Its
// teaching side widens the limits for a genuine sample (updateTeach),
// collects the measurements of teaching samples (addSample) and turns them
// into limits (teachStatistics).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "authenticity/keypoints/OviMeasures.h"

struct TResultContainerList;

namespace keypoints {

class PatternsOVI {
 public:
  // The measurements of the ink of one pattern, one entry per sample.
  struct InkLists {
    std::vector<int32_t> area;
    std::vector<int32_t> range;
    std::vector<int32_t> brightness;
    std::vector<int32_t> spare;  // kept empty
  };

  // Keeps a copy of a one-channel 8-bit etalon under the id; an id that has
  // one keeps it (until reset).
  void setEtalon(const cv::Mat& grey, int32_t id);
  // The check of one pattern: `patternLight` is the page under the
  // pattern's light (the white page in runs-on-white mode), of the white
  // page's size. 0 when the check ran (`code`: 1 passed, 22, 90, 91, 93, 94
  // or 95); -1 when the page images cannot be loaded or the sizes differ.
  int32_t process(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc, int32_t& code);
  // Widens the limits of the description so that the current sample
  // passes. 0; -1 when the images cannot be loaded, the sizes differ or the
  // infrared crop has no range.
  int32_t updateTeach(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc);
  // Collects the sample's measurements under the pattern id. 0; -1 when the
  // images cannot be loaded, the pattern-light image is empty, the infrared
  // crop has no range or a converted point is negative; 0 without effect
  // when the pattern-light page and the white page differ in size.
  int32_t addSample(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc);
  // Writes the limits derived from the samples collected for the id into
  // `out` (nothing for an id without samples). Always 0.
  int32_t teachStatistics(int32_t id, Json::Value& out) const;
  // Empties the working state and what was collected; the extended mark and
  // the template margin keep their values.
  void reset();

  // Working images at the taught scale: white (three channels), pattern
  // light (one channel), axial (empty without an axial page); the etalon
  // of the current pattern.
  cv::Mat m_colourImage;
  cv::Mat m_infraredImage;
  cv::Mat m_axialImage;
  cv::Mat m_etalon;
  std::map<int32_t, cv::Mat> m_etalons;
  // Combined colour value of the last check (0 when none).
  int32_t m_colourPercent = 0;
  // Set while a pattern is first taught.
  bool m_bindingTeach = false;
  std::vector<int32_t> m_hueHistogramW;
  std::vector<int32_t> m_hueHistogramAx;
  std::map<int32_t, InkLists> m_inkLists;
  std::map<int32_t, OviColourLists> m_whiteLists;
  std::map<int32_t, OviColourLists> m_axialLists;
  cv::Point m_layerShift{0, 0};
  // White-twin or safe mode: a low infrared range alone does not fail.
  bool m_extended = false;
  // The pattern's light has no page: the check runs on the white page and
  // only the etalon search counts.
  bool m_runsOnWhite = false;
  int32_t m_templateMargin = 20;
  // Left, top, right, bottom of the found pattern (rows counted from the
  // bottom); written in runs-on-white mode.
  std::array<int32_t, 4> m_foundPlace{};

  // The score of the last etalon search (0 when none ran).
  double m_searchScore = 0.0;

 private:
  enum class Use { Check, Update, Sample };
  // The steps shared by the check and the teaching: pages, place, channel
  // image, etalon search, crops and working images. 0, -1 for a load
  // failure, -2 for differing sizes.
  int32_t prepare(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc, Use use,
                  int32_t threshold, double& scale);
  // Hue histograms and windows of the two crops appended to the lists.
  void colourStatistics(const cv::Mat& white, const cv::Mat& axial, OviColourLists& w, OviColourLists& ax);
  // The crops of the three working images at the point variant's area;
  // false for a point outside the infrared working image.
  bool pointArea(const cv::Point& point, int32_t resolution, cv::Mat& colour, cv::Mat& infrared,
                 cv::Mat& axial) const;
  void widenColourLimits(Json::Value& desc, const char* light, const OviColourLists& lists) const;
  int32_t m_pageRows = 0;
};

// Mean of the non-zero pixels of a one-channel image (0 when there are none).
int32_t OviMeanOfInk(const cv::Mat& grey);
// The grey conversion mode for a three-channel pattern-light page at the
// pattern place: 1 grey, or the plane (4 blue, 3 green, 2 red) with the
// darkest low tail when its spread exceeds 30.
int32_t OviChannelMode(const cv::Mat& image, const cv::Rect& place);

}  // namespace keypoints
