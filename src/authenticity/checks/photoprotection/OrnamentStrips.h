// The ornament strips along the photo's top and left edges: cut from the
// page images, brought into one form (edge horizontal, photo side at the
// bottom, 15800 pixels per metre, a grey copy for matching), and the
// ornament templates found in the band over the photo and in the band
// outside it.
#pragma once

#include <cstdint>
#include <map>

#include <opencv2/core/mat.hpp>

#include "results/rcl_holder.h"
#include "results/records/photo_position_records.h"

namespace photoprot {

inline constexpr int32_t kStripResolution = 15800;
inline constexpr int32_t kHighResolution = 19685;

struct TOrnamentSegment {
  int32_t x1, y1, x2, y2;
};

struct TOrnamentHit {
  int32_t x, y;  // match centre in strip pixels
  int32_t score;
  int32_t hue;
  uint64_t segmentCount;
  TOrnamentSegment segments[24];
};

// The matches of one band; all zero before matching and when no template
// matched well.
struct TOrnamentMatch {
  uint64_t goodCount;
  uint64_t weakCount;
  TOrnamentHit hits[8];  // 0-3 as found, 4-7 the good ones by column
  int32_t boxLeft, boxTop, boxRight, boxBottom;
  int32_t templateKey;
  int32_t templateWidth, templateHeight;
  int32_t hue;
  double linePeriod;
};

enum class BandKind { Lower, Upper };

// One edge's strip and its normalised images.
struct OrnamentStrip {
  cv::Rect rect;
  double angle = 0.0;
  bool side = false;
  cv::Mat white, grey, fullWhite, infrared;
  bool ready = false;
};

// The page's white image (upright) and infrared image (upright); an
// infrared image of another size than the white one is not cut at the white
// image's coordinates: it counts as missing (logged).
void getImagesForAnalyze(common::container::RclHolder& holder, cv::Mat& white, cv::Mat& infrared);
// The strip along the top edge: 0 when usable, -1 otherwise (also when the
// top corners share their column).
int32_t topStripRect(const TPhotoPosition& p, int32_t R, cv::Size page, cv::Rect& rect, double& angle, bool& side);
int32_t leftStripRect(const TPhotoPosition& p, int32_t R, cv::Size page, cv::Rect& rect, double& angle, bool& side);
int32_t extractOrnamentStrip(int32_t R, const cv::Rect& rect, double angle, bool side, const cv::Mat& white,
                             const cv::Mat& infrared, OrnamentStrip& strip);
int32_t matchOrnamentBands(const std::map<int32_t, cv::Mat>& templates, const cv::Mat& grey, TOrnamentMatch& lower,
                           TOrnamentMatch& upper);
int32_t matchTemplates(const cv::Mat& band, const std::map<int32_t, cv::Mat>& templates, TOrnamentMatch& record,
                       BandKind kind);
// 0 with good matches, 1 without, -1 when the template does not fit or no
// score map results.
int32_t matchTemplatePositions(const cv::Mat& image, const cv::Mat& templ, TOrnamentMatch& record);

}  // namespace photoprot
