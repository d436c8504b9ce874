// Building the brightness and colour maps of one light from its calibration
// image record, and their packing (command 1910).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/colour/CalibrateMaps.h"
#include "calibration/colour/RawImageHelpers.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

bool HasImage(const TRawImageContainer& image) { return image.bmi && image.bits; }

// Rows of the matrix as 16-bit value lists.
template <typename T>
void AppendRows(const cv::Mat& values, std::vector<std::vector<T>>& rows) {
  for (int r = 0; r < values.rows; ++r) {
    const T* p = values.ptr<T>(r);
    rows.emplace_back(p, p + values.cols);
  }
}

// A truncated map value in the 16-bit range of the packed maps: a value
// beyond it (a nearly black colour site under a bright green one) keeps the
// largest correction of its sign rather than wrapping to one of the other.
int16_t MapValue(double v) {
  if (!(v > -32768.0)) return -32768;
  if (!(v < 32767.0)) return 32767;
  return static_cast<int16_t>(std::trunc(v));
}

}  // namespace

int TCalibrateMaps::InitializeMaps(const CalibrateImageRecord* record, const TDeviceTypeInfo* device,
                                   TResultContainer* out) {
  if (record == nullptr || !HasImage(record->main) || out == nullptr || device == nullptr) return kBadInput;
  out->buf_length = 0;
  releaseMaps();
  refreshSettings(DeviceType(*device));
  const uint32_t light = record->light;
  const ColorCompensationSettings& s = settings;
  if (SelectedFamily(light) == LightFamily::White) {
    levelHigh = s.LIGHT_MAX_W, levelLow = s.LIGHT_MIN_W, levelZero = s.LIGHT_ZERRO_W;
  } else if (light & (kWhiteTop | kWhiteSide)) {
    levelHigh = s.LIGHT_MAX_W, levelLow = s.LIGHT_MIN_WS, levelZero = s.LIGHT_ZERRO_WST;
  } else if (SelectedFamily(light) == LightFamily::Infrared) {
    levelHigh = s.LIGHT_MAX_IR, levelLow = s.LIGHT_MIN_IR, levelZero = s.LIGHT_ZERRO_IR;
  } else if (light & (kIrTop | kIrSide)) {
    levelHigh = s.LIGHT_MAX_IR, levelLow = s.LIGHT_MIN_IRST, levelZero = s.LIGHT_ZERRO_IRST;
  } else if (light & kUv) {
    levelHigh = 255, levelLow = 48, levelZero = s.LIGHT_ZERRO_UV;
  } else {
    levelHigh = s.LIGHT_MAX_W, levelLow = s.LIGHT_MIN_W, levelZero = s.LIGHT_ZERRO_W;
  }
  const bool newGen = NewGeneration(*device);
  if (int r = newGen ? BuildBrightnessMapNew(record) : BuildBrightnessMapOld(record); r != kOk) return r;
  if (light & kColourLights) {
    if (int r = newGen ? BuildColourMapsNew(record) : BuildColourMapsOld(record, BayerKind(*device)); r != kOk)
      return r;
  }
  if (int r = newGen ? PackMapsNew() : PackMapsOld(); r != kOk) return r;
  out->result_type = kColorCalibrationInfo;
  out->light = light;
  out->buf_length = static_cast<uint32_t>(packedCalibration.size());
  out->buffer = packedCalibration.data();
  return kOk;
}

int TCalibrateMaps::SetupBrightnessBuild(const CalibrateImageRecord* record, cv::Mat& image) {
  if (record == nullptr || !HasImage(record->main)) return kBadInput;
  brightnessRows.clear();
  const BITMAPINFOHEADER& h = record->main.bmi->bmiHeader;
  mapLight = static_cast<int32_t>(record->light);
  mapHeight = h.biHeight;
  mapWidth = h.biWidth;
  bitCount = h.biBitCount;
  if (int r = rawImageToMat(&record->main, image); r != kOk) return r;
  brightnessStep = 2 * image.cols;
  if (image.channels() != 1) return kBadInput;
  return kOk;
}

int TCalibrateMaps::BuildBrightnessMapNew(const CalibrateImageRecord* record) {
  cv::Mat image;
  if (int r = SetupBrightnessBuild(record, image); r != kOk) return r;
  const int W = image.cols, H = image.rows;
  cv::Mat mask;
  if (record->light == kWhiteFull) {
    cv::Mat lit;
    cv::threshold(image, lit, 48, 1, cv::THRESH_BINARY);
    auto rowCount = [&](int r) { return static_cast<int>(cv::sum(lit.row(r))[0]); };
    auto colCount = [&](int c) { return static_cast<int>(cv::sum(lit.col(c))[0]); };
    int top = H / 2, bottom = std::min(H / 2 + 1, H - 1), left = W / 2, right = std::min(W / 2 + 1, W - 1);
    while (rowCount(top) > 0.75 * W && top != 0) --top;
    while (rowCount(bottom) > 0.75 * W && bottom != H - 1) ++bottom;
    while (colCount(left) > 0.75 * H && left != 0) --left;
    while (colCount(right) > 0.75 * H && right != W - 1) ++right;
    cv::Mat inside = cv::Mat::zeros(H, W, CV_16U);
    const cv::Rect rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    image(rect).convertTo(inside(rect), CV_16U);
    cv::Mat thresholded;
    cv::threshold(inside, thresholded, 48, 1, cv::THRESH_BINARY);
    thresholded.convertTo(mask, CV_8U);
    whiteMask = mask;
  } else {
    if (whiteMask.empty()) return kNotBuilt;
    // The mask of the White_Full build is read pixel for pixel with this
    // image: an image of another size is refused instead of read past.
    if (whiteMask.size() != image.size()) return kMismatch;
    mask = whiteMask;
  }
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::erode(mask, mask, kernel, cv::Point(-1, -1), 2);
  double minimum = 0;
  cv::minMaxLoc(image, &minimum, nullptr, nullptr, nullptr, mask);
  const double minLevel = std::max(minimum, 33.0);
  cv::Mat blurred;
  image.convertTo(blurred, CV_32F);
  cv::GaussianBlur(blurred, blurred, cv::Size(21, 21), 15, 15, cv::BORDER_REFLECT_101);
  const uint32_t light = record->light;
  if (light == kWhiteTop || light == kWhiteSide || light == kIrTop || light == kIrSide) {
    cv::Mat glare;
    cv::threshold(image, glare, 250, 255, cv::THRESH_BINARY);
    cv::dilate(glare, glare, kernel, cv::Point(-1, -1), 2);
    cv::erode(glare, glare, kernel, cv::Point(-1, -1), 7);
    cv::Mat g, small;
    glare.convertTo(g, CV_32F);
    cv::resize(g, small, cv::Size(), 0.1, 0.1, cv::INTER_LINEAR);
    if (!small.empty()) {
      cv::GaussianBlur(small, small, cv::Size(55, 55), 15, 15);
      cv::resize(small, g, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
      double top = 0;
      cv::minMaxLoc(g, nullptr, &top);
      if (top > 0) {
        g *= 32.0 / top;
        cv::GaussianBlur(g, g, cv::Size(55, 55), 15, 15);
        blurred -= g;
      }
    }
  }
  cv::Mat gains(H, W, CV_16U);
  for (int r = 0; r < H; ++r) {
    const float* f = blurred.ptr<float>(r);
    const uint8_t* m = mask.ptr<uint8_t>(r);
    uint16_t* g = gains.ptr<uint16_t>(r);
    for (int c = 0; c < W; ++c) {
      const double v = f[c];
      if (v <= 32 || v >= 240) {
        g[c] = 1024;
        continue;
      }
      double gain = 240.0 / v;
      if (m[c] == 0 && v <= minLevel) gain = (v - 32) / (minLevel - 32) * (240.0 / v - 1) + 1;
      g[c] = static_cast<uint16_t>(std::clamp(gain * 1024, 1024.0, 8192.0));
    }
  }
  AppendRows<uint16_t>(gains, brightnessRows);
  return kOk;
}

int TCalibrateMaps::BuildBrightnessMapOld(const CalibrateImageRecord* record) {
  cv::Mat image;
  if (int r = SetupBrightnessBuild(record, image); r != kOk) return r;
  if (image.empty()) return kBadInput;
  const int W = image.cols, H = image.rows;
  cv::Mat p;
  cv::boxFilter(image, p, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
  if (p.empty()) return kNoImage;
  cv::Mat gains(H, W, CV_16U);
  if (record->light & kUv) {
    levelHigh = 255;
    levelLow = levelZero;
    const cv::Rect centre(W / 5, H / 5, W - 2 * (W / 5), H - 2 * (H / 5));
    const int mean = static_cast<int>(cv::mean(p(centre))[0]);
    const int e = std::clamp(std::max(mean, levelLow), 0, 255);
    const int increase = settings.LIGHT_INCREASE_UV, decrease = settings.LIGHT_DECREASE_UV;
    for (int r = 0; r < H; ++r) {
      const uint8_t* v = p.ptr<uint8_t>(r);
      uint16_t* g = gains.ptr<uint16_t>(r);
      for (int c = 0; c < W; ++c) {
        float gain = 1024;
        if (v[c] < e) {
          if (increase > 0)
            gain = (static_cast<float>(e) * 1024 / std::max<int>(std::max<int>(v[c], levelLow), 1) - 1024) *
                       increase / 100 + 1024;
        } else if (decrease > 0) {
          gain = 1024 - (1024 - static_cast<float>(e) * 1024 / std::max<int>(v[c], 1)) * decrease / 100;
        }
        g[c] = static_cast<uint16_t>(std::clamp(std::trunc(gain), 0.0f, 65535.0f));
      }
    }
  } else {
    const cv::Rect inner(W / 20, H / 20, W - W / 10, H - H / 10);
    double minimum = 0;
    cv::minMaxLoc(p(inner), &minimum);
    levelLow = std::max(levelLow, static_cast<int32_t>(minimum));
    for (int i = 0; i < 256; ++i) {
      int32_t g = 1024;
      if (levelZero < i && i < levelHigh) {
        if (i > levelLow) {
          g = static_cast<int32_t>(static_cast<double>(levelHigh) * 1024 / i);
        } else if (levelLow > levelZero && levelLow != 0) {
          g = static_cast<int32_t>(((static_cast<double>(levelHigh) / levelLow - 1) / (levelLow - levelZero) *
                                        (i - levelZero) + 1) * 1024);
        }
      }
      gainTable[i] = g;
    }
    for (int r = 0; r < H; ++r) {
      const uint8_t* v = p.ptr<uint8_t>(r);
      uint16_t* g = gains.ptr<uint16_t>(r);
      for (int c = 0; c < W; ++c) g[c] = static_cast<uint16_t>(std::clamp(gainTable[v[c]], 0, 65535));
    }
  }
  AppendRows<uint16_t>(gains, brightnessRows);
  return kOk;
}

int TCalibrateMaps::BuildColourMapsNew(const CalibrateImageRecord* record) {
  if (record == nullptr || !HasImage(record->main) || !HasImage(record->red) || !HasImage(record->blue))
    return kBadInput;
  if (record->main.bmi->bmiHeader.biBitCount != 8 || record->red.bmi->bmiHeader.biBitCount != 8 ||
      record->blue.bmi->bmiHeader.biBitCount != 8)
    return kBadInput;
  cv::Mat main, red, blue;
  if (int r = rawImageToMat(&record->main, main); r != kOk) return r;
  if (int r = rawImageToMat(&record->red, red); r != kOk) return r;
  if (int r = rawImageToMat(&record->blue, blue); r != kOk) return r;
  // The planes are read at the main image's coordinates: they must cover it.
  if (red.cols < main.cols || red.rows < main.rows || blue.cols < main.cols || blue.rows < main.rows)
    return kMismatch;
  colourRowsA.clear();
  colourRowsB.clear();
  colourStepA = colourStepB = 2 * main.cols;
  for (int r = 0; r < main.rows; ++r) {
    const uint8_t* g = main.ptr<uint8_t>(r);
    const uint8_t* rp = red.ptr<uint8_t>(r);
    const uint8_t* bp = blue.ptr<uint8_t>(r);
    std::vector<int16_t> a(main.cols, 0), b(main.cols, 0);
    for (int c = 0; c < main.cols; ++c) {
      if (rp[c] != 0 && g[c] >= levelZero && bp[c] != 0) {
        a[c] = MapValue((static_cast<double>(g[c]) / rp[c] - 1) * 256);
        b[c] = MapValue((static_cast<double>(g[c]) / bp[c] - 1) * 256);
      }
    }
    colourRowsA.push_back(std::move(a));
    colourRowsB.push_back(std::move(b));
  }
  return kOk;
}

int TCalibrateMaps::BuildColourMapsOld(const CalibrateImageRecord* record, int32_t bayerKind) {
  if (record == nullptr || !HasImage(record->main) || !HasImage(record->red) || !HasImage(record->blue))
    return kBadInput;
  if (record->main.bmi->bmiHeader.biBitCount != 8 || record->red.bmi->bmiHeader.biBitCount != 8 ||
      record->blue.bmi->bmiHeader.biBitCount != 8)
    return kBadInput;
  cv::Mat main, red, blue;
  if (int r = rawImageToMat(&record->main, main); r != kOk) return r;
  if (int r = rawImageToMat(&record->red, red); r != kOk) return r;
  if (int r = rawImageToMat(&record->blue, blue); r != kOk) return r;
  const int W = main.cols, H = main.rows;
  const bool half = red.cols == W / 2 && red.rows == H / 2 && blue.cols == W / 2 && blue.rows == H / 2;
  const bool full = red.size() == main.size() && blue.size() == main.size();
  if (!half && !full) return kMismatch;
  rgbMode = !half;
  colourRowsA.clear();
  colourRowsB.clear();
  colourStepA = 2 * W;
  if (rgbMode) colourStepB = 2 * W;
  if (rgbMode) {
    const double low = levelLow;
    for (int r = 0; r < H; ++r) {
      const uint8_t* g = main.ptr<uint8_t>(r);
      const uint8_t* rp = red.ptr<uint8_t>(r);
      const uint8_t* bp = blue.ptr<uint8_t>(r);
      std::vector<int16_t> a(W, 0), b(W, 0);
      for (int c = 0; c < W; ++c) {
        const int gv = g[c];
        if (gv == 0) continue;
        if (gv < levelLow) {
          a[c] = gv == rp[c] ? 0 : MapValue(std::min(32.0, std::trunc((gv - rp[c]) * 256 / low)));
          b[c] = gv == bp[c] ? 0 : MapValue(std::min(32.0, std::trunc((gv - bp[c]) * 256 / low)));
        } else {
          a[c] = MapValue((gv - rp[c]) * 256 / gv);
          b[c] = MapValue((gv - bp[c]) * 256 / gv);
        }
      }
      colourRowsA.push_back(std::move(a));
      colourRowsB.push_back(std::move(b));
    }
    return kOk;
  }
  // Raw mode: (column offset, plane) of the corrected sites of even and odd
  // rows; plane 0 red, 1 blue.
  int evenCol, evenPlane, oddCol, oddPlane;
  switch (bayerKind) {
    case 1: evenCol = 1, evenPlane = 1, oddCol = 0, oddPlane = 0; break;
    case 2: evenCol = 1, evenPlane = 0, oddCol = 0, oddPlane = 1; break;
    case 3: evenCol = 0, evenPlane = 1, oddCol = 1, oddPlane = 0; break;
    case 4: evenCol = 0, evenPlane = 0, oddCol = 1, oddPlane = 1; break;
    default: return kBadInput;
  }
  const int planeW = W / 2, planeH = H / 2;
  const double ratio = levelLow != 0 ? static_cast<double>(levelHigh) / levelLow - 1 : 0;
  for (int r = 0; r < H; ++r) {
    std::vector<int16_t> row(W, 0);
    const int pr = r / 2;
    if (pr < planeH) {
      const uint8_t* h = main.ptr<uint8_t>(r);
      const bool even = (r % 2) == 0;
      const uint8_t* plane = (even ? evenPlane : oddPlane) == 0 ? red.ptr<uint8_t>(pr) : blue.ptr<uint8_t>(pr);
      const int offset = even ? evenCol : oddCol;
      for (int j = 0; j < planeW; ++j) {
        const int col = 2 * j + offset;
        if (col >= W) break;
        const int hv = h[col];
        if (hv == 0) continue;
        double x = static_cast<double>(hv - plane[j]) * 256 / hv;
        if (hv < levelLow) x = ratio != 0 ? x * (gainTable[hv] / 1024.0 - 1) / ratio : 0;
        if (bayerKind == 3) x = std::clamp(x, -32.0, 32.0);
        else if (hv < levelLow) x = std::min(x, 32.0);
        row[col] = MapValue(x);
      }
    }
    colourRowsA.push_back(std::move(row));
  }
  return kOk;
}

}  // namespace colorcompensation
