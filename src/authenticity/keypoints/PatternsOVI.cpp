// The ink checker: the preparation shared with the teaching side and the
// check of one pattern.
#include "authenticity/keypoints/PatternsOVI.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/result_container.h"

namespace keypoints {
namespace {

// Checks one ink pattern against the limits of its description. prepare reads the white and axial
// pages from the result list, turns the taught rectangle into page pixels, lets the etalon search
// correct it and leaves equally sized working images in members. process then measures these
// images: first the infrared range, then either a small area at a taught point or the whole ink
// mask, where later steps may clear or replace the code set by earlier ones. m_runsOnWhite has to
// be set before process, since it decides which measurements count.
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kWhiteLight = 6;
constexpr uint32_t kAxialLight = 3072;
constexpr uint32_t kNoAxialLight = 1;

struct Pages {
  cv::Mat white;
  cv::Mat axial;
  int32_t resolution = 0;
};

int32_t HorizontalResolution(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
}

bool HasArea(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
         raw->bmi->bmiHeader.biHeight != 0;
}

// Three channels for a four-channel page; other pages as they are.
cv::Mat ColourView(const cv::Mat& m) {
  if (m.channels() != 4) return m;
  cv::Mat bgr;
  cv::cvtColor(m, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

// The first page of exactly this light and the horizontal resolution of the
// first of its containers with a size. False when the list holds none.
bool PageOfLight(const TResultContainerList* list, uint32_t light, cv::Mat& page, int32_t& resolution) {
  bool found = false;
  resolution = 0;
  bool resolved = false;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(list, i);
    if (c == nullptr || c->result_type != kRawImage || c->light != light || c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (!found) {
      page = ColourView(matViewOfRawImage(raw));
      found = true;
    }
    if (!resolved && HasArea(raw)) {
      resolution = HorizontalResolution(raw);
      resolved = true;
    }
  }
  return found;
}

bool LoadPages(const TResultContainerList* list, bool inAxial, Pages& pages) {
  if (!PageOfLight(list, kWhiteLight, pages.white, pages.resolution) || pages.white.empty()) return false;
  // A page without resolution cannot be brought to the taught scale.
  if (pages.resolution <= 0) return false;
  // A missing axial page is no failure and leaves pages.axial empty. One that is found must match
  // the white page, because the same place rectangle is later cut from both.
  int32_t axialResolution = 0;
  if (PageOfLight(list, inAxial ? kAxialLight : kNoAxialLight, pages.axial, axialResolution)) {
    if (pages.axial.size() != pages.white.size() || axialResolution != pages.resolution) return false;
  }
  return true;
}

cv::Rect Inside(const cv::Rect& r, const cv::Mat& m) { return r & cv::Rect(0, 0, m.cols, m.rows); }

// The clamp keeps a huge product within int32_t before the cast; halves round away from zero, so
// 2.5 gives 3.
int32_t Round(double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -2e9, 2e9))); }

// The image copied through the mask (0 outside it); an empty mask leaves
// the whole image, a missing image gives an empty crop.
cv::Mat Masked(const cv::Mat& image, const cv::Mat& mask) {
  if (image.empty()) return {};
  if (mask.empty() || mask.size() != image.size()) return image.clone();
  cv::Mat out = cv::Mat::zeros(image.size(), image.type());
  image.copyTo(out, mask);
  return out;
}

int32_t ScoreInt(double score) { return static_cast<int32_t>(score * 100.0); }

}  // namespace

int32_t OviMeanOfInk(const cv::Mat& grey) {
  if (grey.empty() || grey.channels() != 1) return 0;
  // Zero stands for masked out, so the sum is divided by the non-zero count alone: pixels 0, 0, 10
  // and 21 give 31 / 2, truncated to 15.
  const int32_t n = cv::countNonZero(grey);
  if (n == 0) return 0;
  return static_cast<int32_t>(cv::sum(grey)[0] / n);
}

int32_t OviChannelMode(const cv::Mat& image, const cv::Rect& place) {
  // A place of 200 x 50 gives d = 50, so it is shifted by 5 and grows to 210 x 60; unclipped, that
  // makes a tail of 126 pixels.
  const int32_t d = std::min(place.width, place.height);
  const cv::Rect area = Inside(cv::Rect(place.x - d / 10, place.y - d / 10, place.width + d / 5, place.height + d / 5), image);
  if (image.channels() != 3 || area.area() <= 0) return 1;
  std::vector<cv::Mat> planes;
  cv::split(image(area), planes);
  const auto tail = static_cast<int32_t>(0.01 * static_cast<double>(area.area()));
  int32_t bestPlane = -1, bestLow = 0, bestSpread = 0;
  for (int32_t p = 0; p < 3; ++p) {
    int32_t low = 0, high = 0, spread = 0;
    HistogramSpreadBounds(planes[static_cast<size_t>(p)], tail, tail, &low, &high, &spread);
    if (bestPlane < 0 || low < bestLow) {
      bestPlane = p;
      bestLow = low;
      bestSpread = spread;
    }
  }
  if (bestSpread <= 30) return 1;
  static const int32_t kModes[3] = {4, 3, 2};  // blue, green, red
  return kModes[bestPlane];
}

void PatternsOVI::setEtalon(const cv::Mat& grey, int32_t id) {
  if (grey.empty() || grey.type() != CV_8UC1) return;
  if (m_etalons.find(id) != m_etalons.end()) return;
  m_etalons[id] = grey.clone();
}

void PatternsOVI::reset() {
  m_colourImage.release();
  m_infraredImage.release();
  m_axialImage.release();
  m_etalon.release();
  m_hueHistogramW.clear();
  m_hueHistogramAx.clear();
  m_inkLists.clear();
  m_whiteLists.clear();
  m_axialLists.clear();
  m_etalons.clear();
  m_layerShift = {0, 0};
  m_foundPlace = {0, 0, 0, 0};
  m_bindingTeach = false;
  m_runsOnWhite = false;
  m_colourPercent = 0;
  m_searchScore = 0.0;
  m_pageRows = 0;
}

int32_t PatternsOVI::prepare(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc, Use use,
                             int32_t threshold, double& scale) {
  // Cleared before the first return, so a failed load cannot leave the score of the previous
  // pattern behind.
  m_searchScore = 0.0;
  Pages pages;
  if (!LoadPages(list, readBool(desc, "checkInAxial", false), pages)) return -1;
  const double r = pages.resolution;
  const int32_t rows = pages.white.rows;
  m_pageRows = rows;
  cv::Rect place = patterns::ReadRectFromJson(desc, "rect");
  if (place.width != 0 && place.height != 0) {
    // Pixels per metre over 1000 are pixels per millimetre, the unit of the taught rectangle: at
    // 12000 an x of 10 becomes 120.
    const double k = r / 1000.0;
    place = cv::Rect(Round(place.x * k), Round(place.y * k), Round(place.width * k), Round(place.height * k));
  }
  // The rectangle counts rows from the bottom, the image from the top: with 1000 rows, y = 100 and
  // height 50 give 850. The max yields row 0 when the rectangle reaches beyond the top edge.
  place.y = std::max(rows, place.y + place.height) - place.y - place.height;
  place = Inside(place, pages.white);
  if (patternLight.size() != pages.white.size()) return -2;

  cv::Mat channel;
  const cv::Mat light = ColourView(patternLight);
  if (light.channels() == 3) {
    // Samples are collected in plain grey, while check and update choose the plane at the place.
    // The mode is written into the description, so even a check changes desc.
    const int32_t mode = use == Use::Sample ? 1 : OviChannelMode(light, place);
    ConvertToGrayChannel(light, channel, mode);
    desc["channel"] = mode;
  } else {
    channel = light;
  }
  if (channel.empty() || channel.type() != CV_8UC1) return -1;

  const int32_t taught = readInt(desc, "resolution", 0);
  const int32_t id = readInt(desc, "id", 0);
  const auto etalon = m_etalons.find(id);
  // Without an etalon for this id the one of the previous pattern has to go, or the search below
  // would run with it.
  if (etalon != m_etalons.end()) m_etalon = etalon->second.clone();
  else m_etalon.release();
  // Factor from page pixels to taught pixels: taught at 6000 and seen at 12000 gives 0.5.
  const double s = taught / r;
  scale = s;

  // The etalon searched for around the place at the taught scale.
  const int32_t margin = static_cast<int32_t>(15.0 * r / 1000.0);
  if (!m_etalon.empty()) {
    // Clipping at the left or top does not shorten the window, which then reaches further on the
    // opposite side.
    const int32_t x0 = std::max(0, place.x - margin);
    const int32_t y0 = std::max(0, place.y - margin);
    const int32_t w = std::min(channel.cols - x0 - 2, 2 * margin + place.width);
    const int32_t h = std::min(channel.rows - y0 - 2, 2 * margin + place.height);
    if (w > 0 && h > 0) {
      const int32_t sx = Round(x0 * s), sy = Round(y0 * s), sw = Round(w * s), sh = Round(h * s);
      const cv::Size size((sw + 3) / 4 * 4, (sh + 3) / 4 * 4);
      cv::Mat cut;
      if (size.width > 0 && size.height > 0) cv::resize(channel(cv::Rect(x0, y0, w, h)), cut, size, 0, 0, cv::INTER_LINEAR);
      // matchTemplate needs an image at least as large as the template; a smaller cut skips the
      // search and the score stays 0.
      if (!cut.empty() && cut.cols >= m_etalon.cols && cut.rows >= m_etalon.rows) {
        cv::Mat result;
        cv::matchTemplate(cut, m_etalon, result, cv::TM_CCOEFF_NORMED);
        double lo = 0, hi = 0;
        cv::Point loAt, hiAt;
        cv::minMaxLoc(result, &lo, &hi, &loAt, &hiAt);
        // The stronger extreme counts by its absolute value, so an etalon matched with inverted
        // contrast scores like one matched directly.
        const bool low = std::fabs(lo) > std::fabs(hi);
        const double score = low ? std::fabs(lo) : std::fabs(hi);
        const cv::Point at = low ? loAt : hiAt;
        m_searchScore = std::isfinite(score) ? score : 0.0;
        // Below 0.7 the taught place is kept, although the score stays recorded. A hit is moved by
        // sx and sy onto the page at taught scale and then divided back to page pixels: at.x = 30,
        // sx = 100 and s = 0.5 give 260.
        if (m_searchScore >= 0.7 && s != 0.0) {
          place = cv::Rect(static_cast<int32_t>((at.x + sx) / s), static_cast<int32_t>((at.y + sy) / s),
                           static_cast<int32_t>(m_etalon.cols / s), static_cast<int32_t>(m_etalon.rows / s));
        }
      }
    }
  }
  place = Inside(place, pages.white);

  cv::Mat whiteCrop, channelCrop, axialCrop;
  if (place.area() > 0) {
    whiteCrop = pages.white(place);
    channelCrop = channel(place);
    if (!pages.axial.empty()) axialCrop = pages.axial(place);
  }
  // Rows are counted from the bottom again: 1000 rows, y = 850 and height 50 give 100 and 150. A
  // score equal to the threshold leaves the old place.
  if (use == Use::Check && m_runsOnWhite && threshold < ScoreInt(m_searchScore))
    m_foundPlace = {place.x, rows - (place.y + place.height), place.x + place.width, rows - place.y};

  int32_t w2 = place.width, h2 = place.height;
  if (place.width != 0 && place.height != 0) {
    w2 = Round(place.width * s);
    h2 = Round(place.height * s);
    // A scale that rounds the place to nothing (a description without its
    // taught resolution gives 0) keeps the crop at page scale instead of
    // leaving no working images: the check then ends at the ink area, which
    // cannot be measured without that resolution (91), rather than at the
    // infrared range of an empty image (90).
    if (w2 <= 0 || h2 <= 0) {
      w2 = place.width;
      h2 = place.height;
    }
  }
  // One size for all three crops keeps them aligned pixel by pixel, which the ink mask and the
  // point area rely on.
  const cv::Size working((w2 + 3) / 4 * 4, (h2 + 3) / 4 * 4);
  // Released first because an empty crop writes nothing below and would otherwise leave the image
  // of the previous pattern.
  m_colourImage.release();
  m_infraredImage.release();
  m_axialImage.release();
  auto resized = [&](const cv::Mat& crop, cv::Mat& out) {
    if (!crop.empty() && working.width > 0 && working.height > 0)
      cv::resize(crop, out, working, 0, 0, cv::INTER_LINEAR);
  };
  resized(whiteCrop, m_colourImage);
  resized(channelCrop, m_infraredImage);
  resized(axialCrop, m_axialImage);
  return 0;
}

void PatternsOVI::colourStatistics(const cv::Mat& white, const cv::Mat& axial, OviColourLists& w, OviColourLists& ax) {
  m_hueHistogramW.assign(256, 0);
  m_hueHistogramAx.assign(256, 0);
  int32_t countW = 0, countA = 0;
  patterns::CalcHueHistogram(white, countW, m_hueHistogramW);
  patterns::CalcHueHistogram(axial, countA, m_hueHistogramAx);
  if (m_hueHistogramW.size() != 256) m_hueHistogramW.assign(256, 0);
  if (m_hueHistogramAx.size() != 256) m_hueHistogramAx.assign(256, 0);
  const OviHueWindow hw = FindOviHueWindow(m_hueHistogramW, countW);
  const OviHueWindow ha = FindOviHueWindow(m_hueHistogramAx, countA);
  int32_t lo = hw.position, hi = hw.position, width = hw.width;
  // With an axial window the range spans both positions: white 60 and axial 110 give lo = 60, hi =
  // 110 and the axial width. Equal positions keep the white width.
  if (ha.width != 0) {
    lo = std::min(ha.position, hw.position);
    hi = std::max(ha.position, hw.position);
    width = lo == hi ? hw.width : ha.width;
  }
  w.percent.push_back(static_cast<float>(hw.percent));
  w.index.push_back(hw.position);
  w.width.push_back(hw.width);
  // The white entries above are written in every case, the combined share and the axial entries
  // only when both lights gave a share. Those lists can therefore be empty or shorter than the
  // white ones.
  if (countW != 0 && ha.percent != 0.0 && hw.percent != 0.0) {
    w.combined.push_back(OviCombinedShare(hw.percent, ha.percent, countW, countA, lo, hi, width, m_hueHistogramW,
                                          m_hueHistogramAx));
    ax.percent.push_back(static_cast<float>(ha.percent));
    ax.index.push_back(ha.position);
    ax.width.push_back(ha.width);
  }
}

bool PatternsOVI::pointArea(const cv::Point& point, int32_t resolution, cv::Mat& colour, cv::Mat& infrared,
                            cv::Mat& axial) const {
  colour.release();
  infrared.release();
  axial.release();
  const cv::Mat& ir = m_infraredImage;
  if (point.x < 0 || point.y < 0 || point.x >= ir.cols || point.y >= ir.rows) return false;
  // The side is 2 mm at the taught scale, 12 pixels at 6000. The square lies above and to the left
  // of the point: (100, 80) takes columns 88..99 and rows 68..79. Near the left or top edge it
  // starts at 0 instead.
  const int32_t side = resolution / 500;
  const int32_t x0 = std::max(0, point.x - side);
  const int32_t y0 = std::max(0, point.y - side);
  const cv::Rect area(x0, y0, std::min(side, ir.cols - x0 - 1), std::min(side, ir.rows - y0 - 1));
  if (area.width <= 0 || area.height <= 0) return true;
  infrared = ir(area).clone();
  if (!m_colourImage.empty() && m_colourImage.size() == ir.size()) colour = m_colourImage(area).clone();
  if (!m_axialImage.empty() && m_axialImage.size() == ir.size()) axial = m_axialImage(area).clone();
  return true;
}

int32_t PatternsOVI::process(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc,
                             int32_t& code) {
  common::log::function_scope fs("Patterns: PatternsOVI::process");
  code = kOviPassed;
  m_colourPercent = 0;
  // The taught score is eased by the margin: 75 with a margin of 20 asks for 55.
  const int32_t threshold = std::max(0, readInt(desc, "threshTemplateMatching", 0) - m_templateMargin);
  double s = 0.0;
  const int32_t prepared = prepare(list, patternLight, desc, Use::Check, threshold, s);
  if (prepared == -1) {
    fs.log("Input images not loaded");
    return -1;
  }
  if (prepared == -2) {
    fs.log("size of IR and WHITE images are not equal");
    return -1;
  }
  const int32_t score = ScoreInt(m_searchScore);
  if (!m_runsOnWhite) {
    int32_t range = 0;
    if (!OviLevelRange(m_infraredImage, range)) {
      code = kOviInfraredWeak;
      return 0;
    }
    int32_t limit = readInt(desc, "dynRange", 50);
    // A page finer than the taught scale needs less range: 50 at s = 0.5 becomes 25. A weak result
    // here is provisional, since dark enough ink clears it below.
    if (s < 1.0) limit = static_cast<int32_t>(limit * s);
    if (range < limit && !m_extended) code = kOviInfraredWeak;
  }
  const int32_t brightnessLimit = readInt(desc, "brightnessIR", 100);
  std::vector<cv::Point> points;
  patterns::readPointsFromJson(desc, "points", points);
  if (!points.empty()) {
    cv::Mat colour, infrared, axial;
    if (!pointArea(points.front(), readInt(desc, "resolution", 0), colour, infrared, axial)) return -1;
    const int32_t b = OviMeanOfInk(infrared);
    // A weak range is forgiven when the ink is no brighter than the limit. With a sufficient range
    // the brightness is not compared at all.
    if (code != kOviInfraredWeak || brightnessLimit >= b) {
      code = kOviPassed;
      OviColourLists w, ax;
      colourStatistics(colour, axial, w, ax);
      DecideOviColour(desc, "W", w, code);
      if (code == kOviPassed && !m_axialImage.empty()) DecideOviColour(desc, "Ax", ax, code);
    }
    return 0;
  }

  cv::Mat mask;
  if (!OviInkMask(m_infraredImage, mask)) {
    // In white-page mode a good enough etalon score lets an Otsu mask, in which dark pixels are
    // set, replace the missing ink mask.
    if (!m_runsOnWhite || score < threshold) {
      code = kOviInfraredWeak;
      return 0;
    }
    cv::threshold(m_infraredImage, mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  }
  if (!m_runsOnWhite) {
    const int32_t total = OviTotalInkArea(mask, 0.5, readInt(desc, "resolution", 0));
    if (total < readInt(desc, "totalArea", 40)) {
      code = kOviAreaSmall;
      return 0;
    }
  }
  const cv::Mat colour = Masked(m_colourImage, mask);
  const cv::Mat axial = Masked(m_axialImage, mask);
  const cv::Mat infrared = Masked(m_infraredImage, mask);
  if (!m_runsOnWhite) {
    const int32_t b = OviMeanOfInk(infrared);
    // Too little range and too bright ink together end the check as weak; either one alone goes on
    // with a cleared code.
    if (code == kOviInfraredWeak && brightnessLimit < b) return 0;
    code = kOviPassed;
    if (readBool(desc, "checkColor", false)) {
      OviColourLists w, ax;
      colourStatistics(colour, axial, w, ax);
      if (!w.index.empty()) {
        DecideOviColour(desc, "W", w, code);
        if (code != kOviPassed) return 0;
      }
      if (readBool(desc, "checkInAxial", false) && !m_axialImage.empty()) {
        if (!ax.index.empty() && !ax.percent.empty()) DecideOviColour(desc, "Ax", ax, code);
        if (!w.combined.empty()) m_colourPercent = w.combined.front();
      }
    }
  }
  // A threshold of 0 turns this test off. Range, area, brightness and colour were all skipped in
  // white-page mode, so the score decides here.
  if (m_runsOnWhite && threshold != 0 && score < threshold) code = kOviTemplateLow;
  return 0;
}

}  // namespace keypoints
