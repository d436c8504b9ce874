// The break search along the printed band around the photo: a contrast map
// of the band's lines, strip by strip, whose dark strokes are the breaks.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"
#include "halvorex/ippi_strokes.h"
#include "halvorex/mask_rows.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

// Mean of the counts from one end of a 255-bin histogram until `need`
// pixels are taken; false when they never are. `mean` then holds the mean of
// every pixel counted (0 when none was).
bool MeanFromEnd(const int32_t* hist, int64_t need, bool fromTop, int32_t& mean) {
  int64_t count = 0, weighted = 0;
  for (int i = 0; i < 255; ++i) {
    const int bin = fromTop ? 254 - i : i;
    count += hist[bin];
    weighted += int64_t(hist[bin]) * (bin + 1);
    if (count >= need && count > 0) {
      mean = static_cast<int32_t>(weighted / count);
      return true;
    }
  }
  mean = count > 0 ? static_cast<int32_t>(weighted / count) : 0;
  return false;
}

// The first index of a run of eleven levels of at least 101; 0 when none.
int32_t BlankRunStart(const std::vector<int32_t>& levels) {
  int32_t run = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    run = levels[i] >= 101 ? run + 1 : 0;
    if (run == 11) return static_cast<int32_t>(i) - 10;
  }
  return 0;
}

struct StrokeList {
  TAreaArray areas{0, nullptr, nullptr};
  ~StrokeList() {
    if (areas.Points)
      for (int32_t i = 0; i < areas.Count; ++i) quorzel::FreeRecordMemory(areas.Points[i].PointsList);
    quorzel::FreeRecordMemory(areas.Points);
    quorzel::FreeRecordMemory(areas.List);
  }
};

// The limit a band row sets at column x: the y of its first strong match
// within half a mask width, moved by a third of the mask height.
bool RowLimit(const TMaskList* list, int32_t x, bool lower, int32_t& limit) {
  if (!list) return false;
  for (int32_t i = 0; i < std::min(list->count, kMaxMaskMatches); ++i) {
    const TMaskMatch& m = list->sorted[i];
    if (std::abs(m.x - x) < list->maskWidth / 2) {
      limit = lower ? m.y + list->maskHeight / 3 : m.y - list->maskHeight / 3;
      return true;
    }
  }
  return false;
}

// The strokes drawn as one-pixel polylines over the source picture (green;
// the break in lime), when the source picture of this search was saved.
void SaveBreaksPicture(const uint8_t* image, int32_t step, IppiSize size,
                       const std::vector<std::vector<POINT>>& strokes, int32_t breakIndex) {
  std::error_code ec;
  const std::string source = DebugImagePath("Interrupt_Src.bmp");
  if (source.empty() || !std::filesystem::exists(source, ec)) return;
  cv::Mat stored(size.height, size.width, CV_8UC3, const_cast<uint8_t*>(image), size_t(step));
  cv::Mat picture;
  cv::flip(stored, picture, 0);
  for (size_t s = 0; s < strokes.size(); ++s) {
    std::vector<cv::Point> line;
    for (const POINT& p : strokes[s]) line.emplace_back(p.x, p.y);
    const cv::Scalar pen = int32_t(s) == breakIndex ? cv::Scalar(0, 255, 0) : cv::Scalar(0, 128, 0);
    cv::polylines(picture, line, false, pen, 1);
  }
  cv::flip(picture, picture, 0);
  SaveDebugImage(picture.data, int32_t(picture.step), picture.cols, picture.rows, 24, "Interrupt_Src_Breaks.bmp",
                 false);
}

}  // namespace

int32_t BuildStripContrastMap(const uint8_t* plane, int32_t step, IppiSize size, uint8_t* map, int32_t mapStep,
                              IppiSize mapSize) {
  if (!plane || !map) return kAuthMissingArgument;
  const int32_t w = size.width, h = size.height, n = mapSize.height;
  if (step < w || mapSize.width != h || mapStep < h || n > w || n < 1 || w < 1 || h < 1) return kAuthBadSize;
  int32_t hist[255] = {};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (plane[int64_t(y) * step + x] < 255) ++hist[plane[int64_t(y) * step + x]];
  // The bright mean is that of the brighter half, or of every pixel below 255
  // when fewer lie there (a bright plane); only a plane with none has no level.
  int32_t B = 0, D = -1;
  MeanFromEnd(hist, int64_t(w) * h / 2, true, B);
  if (B == 0) return kAuthNoLevel;
  if (!MeanFromEnd(hist, int64_t(w) * h / 10, false, D)) D = -1;
  const int32_t sw = w / n, t = std::max(2, 2 * sw / 10);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t x0 = j * sw, x1 = std::min(w, x0 + 2 * sw);
    for (int32_t k = 0; k < h; ++k) {
      int32_t row[255] = {};
      const uint8_t* line = plane + int64_t(k) * step;
      for (int32_t x = x0; x < x1; ++x)
        if (line[x] < 255) ++row[line[x]];
      int32_t v = 0;
      if (!MeanFromEnd(row, t, false, v)) return kAuthNoLevel;
      if (D != -1 && v < D) v = D;
      v = std::min(2 * v - B, 255);
      map[int64_t(j) * mapStep + k] = static_cast<uint8_t>(255 - (v + 255) / 2);
    }
  }
  return 0;
}

bool FindPatternBreaks(const uint8_t* image, int32_t step, IppiSize size, const TRect& rect, const TMaskList* lower,
                       const TMaskList* upper, int32_t L, int32_t* percent, int32_t* breakStart,
                       int32_t* breakLength) {
  if (percent) *percent = 0;
  if (breakStart) *breakStart = 0;
  if (breakLength) *breakLength = 0;
  if (!image || !percent || !breakStart || !breakLength) return true;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w < 1 || h < 1 || rect.left < 0 || rect.top < 0 || rect.right > size.width || rect.bottom > size.height)
    return true;
  const bool debug = SaveDebugImages();
  if (debug) SaveDebugImage(image, step, size.width, size.height, 24, "Interrupt_Src.bmp", false);
  // The strip search needs at least 60 columns; narrower bands are refused.
  if (w < 60) {
    *percent = kAuthBadSize;
    return true;
  }
  std::vector<uint8_t> green(static_cast<size_t>(w) * h), red(static_cast<size_t>(w) * h);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* src = image + int64_t(size.height - rect.bottom + r) * step + rect.left * 3;
    for (int32_t x = 0; x < w; ++x) {
      green[size_t(r) * w + x] = src[x * 3 + 1];
      red[size_t(r) * w + x] = src[x * 3 + 2];
    }
  }
  if (debug) {
    SaveDebugImage(green.data(), w, w, h, 8, "Interrupt_SrcGreen.bmp", false);
    SaveDebugImage(red.data(), w, w, h, 8, "Interrupt_SrcRed.bmp", false);
  }
  std::vector<int32_t> rowLevels(static_cast<size_t>(h)), colLevels(static_cast<size_t>(w));
  const IppiRect all{0, 0, w, h};
  if (ippRowDarkLevel_8u_C1R(red.data(), w, &all, 10, rowLevels.data()) != 0 ||
      ippColumnDarkLevel_8u_C1R(red.data(), w, &all, 10, colLevels.data()) != 0)
    return true;
  const int32_t F = BlankRunStart(rowLevels), C = BlankRunStart(colLevels);
  int32_t o = 60;
  while (w / (o + 2) >= w / 60) o += 2;
  const int32_t sw = o / 2, n = w / sw - 1;
  if (n < 1) return true;
  const IppiSize mapSize{h, n};
  std::vector<uint8_t> map(static_cast<size_t>(h) * static_cast<size_t>(n));
  if (BuildStripContrastMap(green.data(), w, IppiSize{w, h}, map.data(), h, mapSize) != 0) return true;
  if (debug) SaveDebugImage(map.data(), h, h, n, 8, "Interrupt_GreenPriections.bmp", false);
  const IppiRect whole{0, 0, h, n};
  int32_t width = 0, low = 0, high = 0;
  if (ippDynamicRange_8u_C1R(map.data(), h, &whole, 1, &width, &low, &high, nullptr) != 0) return true;
  if (width > 40) *percent = -1;
  if (ippMorphBlackhat_8u_C1IR(map.data(), h, mapSize, 3, 4) != 0) return true;
  const int32_t E = (sw / 2 + C) / sw;
  if (F > 0 || E > 0) {
    const int32_t cols = F > 0 ? std::min(F, h) : h, rows = E > 0 ? std::min(E, n) : n;
    for (int32_t j = 0; j < rows; ++j) std::fill_n(map.data() + size_t(j) * h, cols, uint8_t(0));
  }
  int32_t W2 = 0, B2 = 0, H2 = 0;
  if (ippDynamicRange_8u_C1R(map.data(), h, &whole, 1, &W2, &B2, &H2, nullptr) != 0) return true;
  if (debug) SaveDebugImage(map.data(), h, h, n, 8, "Interrupt_GreenPriectionsBTH.bmp", false);
  if (W2 <= 39) return true;
  StrokeList strokes;
  if (ippTraceStrokes_8u_C1R(map.data(), h, &mapSize, W2 * 2 / 3 + B2, W2 / 10, &strokes.areas) != 0 ||
      strokes.areas.Count <= 0 || !strokes.areas.Points)
    return true;
  int32_t bestLen = -1, bestLeft = 0, best = -1;
  std::vector<std::vector<POINT>> drawn;
  for (int32_t s = 0; s < strokes.areas.Count; ++s) {
    TPointArray& pts = strokes.areas.Points[s];
    std::vector<POINT> kept;
    for (int32_t i = pts.PointCount - 1; i >= 0; --i) {
      const POINT& p = pts.PointsList[i];
      const int32_t x = p.y * sw + rect.left, y = rect.top + h - p.x;
      int32_t lim = 0;
      if (RowLimit(lower, x, true, lim) && y > lim) continue;
      if (RowLimit(upper, x, false, lim) && y < lim) continue;
      kept.push_back(POINT{x, y});
    }
    if (kept.empty()) continue;
    int32_t left = kept[0].x, right = kept[0].x;
    for (const POINT& p : kept) left = std::min(left, p.x), right = std::max(right, p.x);
    if (right - left > bestLen) bestLen = right - left, bestLeft = left, best = int32_t(drawn.size());
    if (debug) drawn.push_back(std::move(kept));
  }
  const bool found = bestLen >= L && bestLen >= 0;
  if (debug) SaveBreaksPicture(image, step, size, drawn, found ? best : -1);
  if (found) {
    *percent = bestLen * 100 / w;
    *breakStart = bestLeft;
    *breakLength = bestLen;
    return false;
  }
  return true;
}

}  // namespace halvorex
