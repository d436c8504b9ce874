// Rendered pages of the ornament family for the photo-protection tests and
// benchmark: a photo with the shipped ornament templates printed across its
// top and left edges, over the photo and outside it, and what a forgery
// changes.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "common/files/FilePathCallback.h"
#include "results/records/doc_info_records.h"

namespace ornamenttest {

using photoprot::CPhotoProtRUS;
using photoprot::Corner;
using photoprot::setCorner;

inline constexpr int32_t kPpm = 15800;  // the strips' own resolution: no scaling
inline constexpr uint32_t kRusId = 1171200983u;

// The shipped template file (data/auth), reached by its data-file name.
inline void answerDataFile(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

struct ShippedData {
  ShippedData() { SetFilePathFunction(&answerDataFile); }
  ~ShippedData() { SetFilePathFunction(nullptr); }
};

// The six shipped ornament templates (keys 0-3 over the photo, 4-5 outside).
inline const std::map<int32_t, cv::Mat>& shippedTemplates() {
  static const std::map<int32_t, cv::Mat> templates = [] {
    ShippedData data;
    CPhotoProtRUS m;
    m.init();
    return m.templates;
  }();
  return templates;
}

inline cv::Mat ornament(int key) {
  const auto it = shippedTemplates().find(key);
  return it == shippedTemplates().end() ? cv::Mat(24, 40, CV_8UC1, cv::Scalar(230)) : it->second;
}

struct OrnamentPage {
  // What differs from the genuine page.
  // Columns each print of the top edge's outer ornament moves along the
  // edge. One shift for all keeps the ornament's rhythm, which the check
  // accepts (the two bands may be offset); prints moved apart do not.
  std::array<int, 3> upperShifts{0, 0, 0};
  cv::Vec3b upperInk = cv::Vec3b(40, 40, 200);  // BGR
  bool infraredVisible = false;
  bool topUpper = true;  // the top edge's outer ornament printed
  bool heavyUpper = false;  // the top edge's outer ornament in broader lines
};

// A page at 15800 pixels per metre with a photo at (10 mm, 12 mm) of
// 35 x 45 mm, the ornament printed across its top edge and its left edge in
// both bands (inside 25 pixels from the edge, outside 61 pixels further
// out), and the matching infrared page.
struct RenderedOrnamentPage {
  explicit RenderedOrnamentPage(const OrnamentPage& s) {
    white = cv::Mat(1106, 948, CV_8UC3, cv::Scalar(228, 232, 235));
    cv::Mat noise(white.size(), CV_8UC3);
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
    white -= noise;
    const cv::Rect photoRect(158, 190, 553, 711);
    white(photoRect).setTo(cv::Scalar(170, 180, 190));
    infrared = cv::Mat(white.size(), CV_8UC3, cv::Scalar::all(210));
    infrared(photoRect).setTo(cv::Scalar::all(150));
    // Under ultraviolet light the dull security paper stays dark and the
    // photographic paper glows; the printed ornament does not fluoresce.
    ultraviolet = cv::Mat(white.size(), CV_8UC3, cv::Scalar(60, 30, 35));
    ultraviolet(photoRect).setTo(cv::Scalar(190, 150, 160));
    cv::RNG(11).fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
    ultraviolet -= noise;
    const cv::Vec3b ink(40, 40, 200);
    auto print = [&](const cv::Mat& t, cv::Point centre, const cv::Vec3b& colour, bool inInfrared) {
      for (int y = 0; y < t.rows; ++y)
        for (int x = 0; x < t.cols; ++x) {
          if (t.at<uint8_t>(y, x) >= 128) continue;
          const cv::Point p(centre.x - t.cols / 2 + x, centre.y - t.rows / 2 + y);
          white.at<cv::Vec3b>(p) = colour;
          if (inInfrared) infrared.at<cv::Vec3b>(p) = cv::Vec3b(30, 30, 30);
        }
    };
    // Top edge: strip from row 80, the edge at strip row 110.
    const int columns[3] = {249, 406, 563};
    for (int i = 0; i < 3; ++i) {
      print(ornament(0), {columns[i], 80 + 135}, ink, s.infraredVisible);
      cv::Mat outer = ornament(4).clone();
      if (s.heavyUpper) cv::erode(outer, outer, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
      if (s.topUpper) print(outer, {columns[i] + 2 + s.upperShifts[i], 80 + 74}, s.upperInk, false);
    }
    // Left edge: drawn a quarter turn back, so that the strip (turned a
    // quarter clockwise) shows the templates upright; strip row r is page
    // column 48 + r, strip column c is page row 741 - c.
    cv::Mat lower, upper;
    cv::rotate(ornament(0), lower, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::rotate(ornament(4), upper, cv::ROTATE_90_COUNTERCLOCKWISE);
    for (int c : {100, 257, 414}) {
      print(lower, {48 + 135, 741 - c}, ink, false);
      print(upper, {48 + 74, 741 - (c - 2)}, ink, false);
    }
    position.FieldRect = TRect{photoRect.x, photoRect.y, photoRect.x + photoRect.width, photoRect.y + photoRect.height};
    const cv::Point corners[4] = {{photoRect.x, photoRect.y},
                                  {photoRect.x + photoRect.width, photoRect.y},
                                  {photoRect.x + photoRect.width, photoRect.y + photoRect.height},
                                  {photoRect.x, photoRect.y + photoRect.height}};
    for (int k = 0; k < 4; ++k) setCorner(position, k, Corner{corners[k].x, corners[k].y, 1});
    position.Side_status = TRect{1, 1, 1, 1};
  }
  cv::Mat white, infrared, ultraviolet;
  TPhotoPosition position{};
};

// The containers of one such page (document identifier, white image,
// infrared image when given, photo position, ultraviolet image when asked
// for), scaled to `ppm`.
struct OrnamentPageInput {
  OrnamentPageInput(const RenderedOrnamentPage& page, bool withInfrared, int32_t ppm = kPpm,
                    bool withUltraviolet = false) {
    const double f = static_cast<double>(ppm) / kPpm;
    cv::Mat w = page.white, ir = page.infrared, uv = page.ultraviolet;
    position = page.position;
    if (ppm != kPpm) {
      cv::resize(page.white, w, cv::Size(), f, f, cv::INTER_CUBIC);
      cv::resize(page.infrared, ir, cv::Size(), f, f, cv::INTER_CUBIC);
      cv::resize(page.ultraviolet, uv, cv::Size(), f, f, cv::INTER_CUBIC);
      auto scale = [&](int32_t& v) { v = static_cast<int32_t>(std::lround(v * f)); };
      scale(position.FieldRect.left);
      scale(position.FieldRect.top);
      scale(position.FieldRect.right);
      scale(position.FieldRect.bottom);
      for (int k = 0; k < 4; ++k) {
        photoprot::Corner corner = photoprot::cornerOf(position, k);
        scale(corner.x);
        scale(corner.y);
        photoprot::setCorner(position, k, corner);
      }
    }
    white = std::make_unique<lighttest::PageImage>(w, 6, ppm);
    infrared = std::make_unique<lighttest::PageImage>(ir, 24, ppm);
    ultraviolet = std::make_unique<lighttest::PageImage>(uv, 128, ppm);
    info.m_DocID = static_cast<int32_t>(kRusId);
    TResultContainer docInfo{};
    docInfo.result_type = 81;
    docInfo.buf_length = sizeof info;
    docInfo.buffer = reinterpret_cast<uint8_t*>(&info);
    TResultContainer photo{};
    photo.result_type = 99;
    photo.buf_length = sizeof position;
    photo.buffer = reinterpret_cast<uint8_t*>(&position);
    list.add(docInfo);
    list.add(white->container);
    if (withInfrared) list.add(infrared->container);
    list.add(photo);
    if (withUltraviolet) list.add(ultraviolet->container);
  }
  std::unique_ptr<lighttest::PageImage> white, infrared, ultraviolet;
  TDocInfo info{};
  TPhotoPosition position{};
  lighttest::List list;
};

}  // namespace ornamenttest
