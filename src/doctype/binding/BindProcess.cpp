// Description binding.
#include "doctype/binding/BindProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/fields/rel_rect.h"
#include "imaging/ImagingConvenience.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/record_memory.h"
#include "results/result_operations.h"

namespace bind_lib {
namespace {

constexpr int kInit = 205;
constexpr int kInitAlias = 1300;
constexpr int kBind = 1301;
constexpr int kGetSetting = 1302;
constexpr int kSetSetting = 1303;
constexpr int kBindLayer4 = 1304;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kLayersList = 67;
constexpr uint32_t kBindResultType = 70;
constexpr uint32_t kWhiteFull = 6;

std::atomic<int32_t> g_setting12013{40};
std::atomic<int32_t> g_setting12014{40};

void logError(const std::string& text) {
  common::log::get_logger()->log("bind_lib", common::log::level::Error, "{}", text);
}

// An integer member held to the int32 range (a number of any size or sign
// never throws); `fallback` for a member that is not a number.
int32_t intOf(const Json::Value& object, const char* key, int32_t fallback = 0) {
  if (!object.isObject()) return fallback;
  const Json::Value& v = object[key];
  if (v.isInt()) return v.asInt();
  if (v.isNumeric()) return static_cast<int32_t>(std::clamp(v.asDouble(), -2147483648.0, 2147483647.0));
  return fallback;
}

// The grey, top-down matrix of a raw image (a copy); empty for other depths.
cv::Mat greyTopDown(const TRawImageContainer& image) {
  if (image.bmi == nullptr || image.bits == nullptr) return {};
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  const int32_t height = std::abs(h.biHeight);
  // The records' one row rule, so an image size of unpadded rows is not
  // read past.
  const size_t stride = RawImageRowStep(h);
  if (h.biWidth <= 0 || height <= 0 || stride == 0) return {};
  cv::Mat out;
  if (h.biBitCount == 8) {
    cv::Mat(height, h.biWidth, CV_8UC1, image.bits, stride).copyTo(out);
  } else if (h.biBitCount == 24 || h.biBitCount == 32) {
    cv::Mat view(height, h.biWidth, h.biBitCount == 24 ? CV_8UC3 : CV_8UC4, image.bits, stride);
    cv::cvtColor(view, out, h.biBitCount == 24 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
  } else {
    return {};
  }
  if (h.biHeight > 0) cv::flip(out, out, 0);
  return out;
}

// The page image of a layer's light: that light or another of its family,
// else White_Full.
const TRawImageContainer* pageImage(const TResultContainerList* input, uint32_t light) {
  if (input == nullptr) return nullptr;
  if (const TRawImageContainer* image = rclhelp::findRawImageByLight(input, light, false, false, false, false))
    return image;
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type == kRawImage && c.buffer != nullptr && c.light == kWhiteFull)
      return reinterpret_cast<const TRawImageContainer*>(c.buffer);
  }
  return nullptr;
}

double truncate2(double value) { return static_cast<int>(value * 100) / 100.0; }

// A value held to the int32 range (descriptions come from outside).
int32_t clampToInt(double value) {
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The largest side, and the most pixels, of a working image the matcher
// makes: a whole A4 page at 600 dpi fits. The correlation keeps two
// double-precision sums of the image beside it, so a template resolution
// far above the page's (it comes from the description) would otherwise
// enlarge a small area into gigabytes.
constexpr double kMaxWorkSide = 16384;
constexpr double kMaxWorkPixels = 36e6;

bool workable(double width, double height) {
  return width >= 1 && height >= 1 && width <= kMaxWorkSide && height <= kMaxWorkSide &&
         width * height <= kMaxWorkPixels;
}

// Normalised correlation-coefficient match; the extreme with the larger
// magnitude.
bool bestMatch(const cv::Mat& area, const cv::Mat& templ, double& value, cv::Point& location) {
  value = 0;
  location = {0, 0};
  if (area.empty() || templ.empty() || area.cols < templ.cols || area.rows < templ.rows) return false;
  cv::Mat scores;
  cv::matchTemplate(area, templ, scores, cv::TM_CCOEFF_NORMED);
  double lo = 0, hi = 0;
  cv::Point loAt, hiAt;
  cv::minMaxLoc(scores, &lo, &hi, &loAt, &hiAt);
  if (hi < std::fabs(lo)) {
    value = std::fabs(lo);
    location = loAt;
  } else {
    value = hi;
    location = hiAt;
  }
  if (!std::isfinite(value)) value = 0;
  return true;
}

}  // namespace

int32_t getSetting(intptr_t id, int32_t* value) {
  if (id != 12013 && id != 12014) return kBindUnknownSetting;
  if (value == nullptr) return kBindNothing;
  *value = id == 12013 ? g_setting12013.load() : g_setting12014.load();
  return 0;
}

int32_t setSetting(intptr_t id, const int32_t* value) {
  if (id != 12013 && id != 12014) return kBindUnknownSetting;
  if (value == nullptr || *value < 1) return kBindNothing;
  (id == 12013 ? g_setting12013 : g_setting12014).store(*value);
  return 0;
}

int32_t fromDocJsonDesc(const Json::Value& description, BindLayers& layers) {
  layers = BindLayers{};
  if (!description.isObject() || !description["document"].isObject()) return 1;
  const Json::Value& d = description["document"];
  const int32_t tolX = intOf(d, "dOCRSTX");
  const int32_t tolY = intOf(d, "dOCRSTY");
  const Json::Value& rects = d["bindRects"];
  if (!rects.isArray()) return 0;
  for (const Json::Value& r : rects) {
    if (!r.isObject()) continue;
    const int32_t index = intOf(r, "layer");
    if (index < 0 || index > 4) continue;
    BindLayer& layer = layers[static_cast<size_t>(index)];
    layer.light = intOf(r, "lightType");
    layer.toleranceX = tolX;
    layer.toleranceY = tolY;
    TBindElement element{};
    const Json::Value& image = r["image"];
    const int32_t dpi = image.isObject() ? intOf(image, "dpi") : 0;
    if (dpi == 0) {
      logError("bind_lib::fromDocJsonDesc desc does not contain dpi of bind element");
      return 1;
    }
    auto templ = std::make_shared<TemplateImage>();
    cv::Mat decoded;
    if (image["data"].isString()) {
      Base64Decoder decoder(image["data"].asString());
      const std::string bytes = decoder.TakeResult();
      if (decoder.status() == Base64Decoder::Ok && !bytes.empty())
        imaging::DecodeImageToMat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded, true,
                                  false);
    }
    if (decoded.empty() || decoded.type() != CV_8UC1) {
      logError("(IImageControl*)(image.get()) is empty!");
      return 1;
    }
    const size_t stride = DibRowBytes(decoded.cols, 8);
    templ->header.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(templ->header.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = decoded.cols;
    info->bmiHeader.biHeight = decoded.rows;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biSizeImage = static_cast<uint32_t>(stride * decoded.rows);
    info->bmiHeader.biXPelsPerMeter = dpi;
    info->bmiHeader.biYPelsPerMeter = dpi;
    info->bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i)
      info->bmiColors[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    templ->pixels.assign(stride * decoded.rows, 0);
    for (int y = 0; y < decoded.rows; ++y)
      std::memcpy(templ->pixels.data() + y * stride, decoded.ptr(y), static_cast<size_t>(decoded.cols));
    float rect[4] = {0, 0, 0, 0};
    try {
      ParseRelRect(r["relRect"], rect);
    } catch (const std::exception&) {
      std::fill(rect, rect + 4, 0.0f);
    }
    element.left = clampToInt(std::round(rect[0] * 1e9));
    element.top = clampToInt(std::round(rect[1] * 1e9));
    element.right = clampToInt(std::round(rect[2] * 1e9));
    element.bottom = clampToInt(std::round(rect[3] * 1e9));
    element.master = static_cast<int16_t>(intOf(r, "master", 1));
    element.minProb = static_cast<int16_t>(intOf(r, "minProb", 0));
    if (element.minProb == 0) element.minProb = index == 3 ? 70 : 60;
    element.header = info;
    element.pixels = templ->pixels.data();
    layer.elements.push_back(element);
    layer.templates.push_back(templ);
  }
  return 0;
}

void toPagePixels(BindLayers& layers, int32_t ppm, int32_t height) {
  const double r = ppm;
  for (BindLayer& layer : layers)
    for (TBindElement& e : layer.elements) {
      e.left = clampToInt(std::round(e.left / 1e9 * r));
      e.right = clampToInt(std::round(e.right / 1e9 * r));
      e.top = clampToInt(std::round(height - e.top / 1e9 * r));
      e.bottom = clampToInt(std::round(height - e.bottom / 1e9 * r));
    }
}

int32_t CSnap::prepare(const std::vector<TBindElement>& elements, int32_t ppmX, int32_t ppmY) {
  ppmX_ = ppmX;
  ppmY_ = ppmY;
  slots_.assign(elements.size(), Slot{});
  for (size_t i = 0; i < elements.size(); ++i) {
    const TBindElement& e = elements[i];
    if (e.header == nullptr || e.pixels == nullptr || e.header->bmiHeader.biSizeImage == 0) return kBindLowResolution;
    const BITMAPINFOHEADER& h = e.header->bmiHeader;
    Slot& slot = slots_[i];
    const double bytes = std::min<double>(h.biSizeImage, 6000000.0);
    slot.reduction = std::clamp(std::sqrt(240.0 / bytes), 0.6, 1.0);
    slot.templatePpm = h.biXPelsPerMeter;
    slot.scale = static_cast<double>(h.biXPelsPerMeter) * slot.reduction / ppmX;
    if (!(slot.scale > 0)) return kBindNothing;
    const int32_t height = std::abs(h.biHeight);
    if (h.biWidth <= 0 || height <= 0 || h.biBitCount != 8) return kBindNoWorkImage;
    const size_t stride = DibRowBytes(h.biWidth, 8);
    if (stride * height > h.biSizeImage) return kBindLowResolution;
    cv::Mat view(height, h.biWidth, CV_8UC1, const_cast<uint8_t*>(e.pixels), stride);
    view.copyTo(slot.full);
    if (h.biHeight > 0) cv::flip(slot.full, slot.full, 0);
    const cv::Size reduced(static_cast<int>(h.biWidth * slot.reduction), static_cast<int>(height * slot.reduction));
    if (reduced.width < 5 || reduced.height < 5) return kBindTemplateTooSmall;
    if (slot.reduction == 1.0)
      slot.reduced = slot.full;
    else
      cv::resize(slot.full, slot.reduced, reduced, 0, 0, cv::INTER_LINEAR);
  }
  return 0;
}

int32_t CSnap::match(size_t i, const cv::Mat& area, float& probability, cv::Point2d& location) const {
  probability = 0;
  location = {0, 0};
  const Slot& slot = slots_[i];
  if (slot.reduced.empty()) return 0;
  cv::Mat scaled;
  if (!workable(area.cols * slot.scale, area.rows * slot.scale)) return area.empty() ? 0 : kBindNoWorkImage;
  const cv::Size size(static_cast<int>(area.cols * slot.scale), static_cast<int>(area.rows * slot.scale));
  cv::resize(area, scaled, size, 0, 0, cv::INTER_LINEAR);
  double value = 0;
  cv::Point at;
  bestMatch(scaled, slot.reduced, value, at);
  double prob = truncate2(value);
  double px = at.x / slot.scale;
  double py = at.y / slot.scale;
  if (slot.reduction != 1.0 && prob >= 0.45) {
    const double g = static_cast<double>(slot.templatePpm) / ppmX_;
    const double u = 1.0 / slot.scale + 2;
    const int x0 = static_cast<int>(std::clamp(px - u, 0.0, static_cast<double>(area.cols)));
    const int y0 = static_cast<int>(std::clamp(py - u, 0.0, static_cast<double>(area.rows)));
    const int w = static_cast<int>(std::min<double>(area.cols - x0, slot.full.cols / g + 2 * u));
    const int h = static_cast<int>(std::min<double>(area.rows - y0, slot.full.rows / g + 2 * u));
    if (w < 1 || h < 1 || !workable(w * std::max(1.0, g), h * std::max(1.0, g)) ||
        !workable(slot.full.cols / std::min(1.0, g), slot.full.rows / std::min(1.0, g)))
      return kBindNoWorkImage;
    cv::Mat sub = area(cv::Rect(x0, y0, w, h)).clone();
    cv::Mat templ = slot.full;
    bool subResized = false;
    if (ppmX_ > slot.templatePpm) {
      cv::resize(sub, sub, cv::Size(), g, g, cv::INTER_LINEAR);
      subResized = true;
    } else if (ppmX_ < slot.templatePpm) {
      cv::resize(slot.full, templ, cv::Size(), 1.0 / g, 1.0 / g, cv::INTER_LINEAR);
    }
    double b = 1;
    if (templ.total() > 30000) {
      b = std::sqrt(30000.0 / static_cast<double>(templ.total()));
      cv::resize(sub, sub, cv::Size(), b, b, cv::INTER_LINEAR);
      cv::resize(templ, templ, cv::Size(), b, b, cv::INTER_LINEAR);
    }
    if (sub.empty() || templ.empty()) return kBindNoWorkImage;
    if (bestMatch(sub, templ, value, at)) {
      const double ox = at.x - (sub.cols - templ.cols) / 2.0;
      const double oy = at.y - (sub.rows - templ.rows) / 2.0;
      px += subResized ? static_cast<int>(ox / g / b) : static_cast<int>(ox / b);
      py += subResized ? static_cast<int>(oy / g / b) : static_cast<int>(oy / b);
      prob = truncate2(value);
    } else {
      prob = 0;
    }
  }
  probability = static_cast<float>(prob);
  location = {px, py};
  return 0;
}

CBindingWork::~CBindingWork() { resetResult(); }

void CBindingWork::resetResult() {
  output_.clear();
  FreeBindResult(result_);
  result_ = nullptr;
}

int32_t CBindingWork::bind(const TResultContainerList* input, const char* json, bool layer4Only,
                           TResultContainerList** output) {
  common::log::function_scope fs_("bind_lib::CBindingWork::bind");
  resetResult();
  if (output != nullptr) *output = &output_.list();

  // The layers: a ready layer list, else the description.
  BindLayers owned;
  std::vector<BindLayer> layers;
  const TBindLayersList* ready = nullptr;
  if (input != nullptr)
    for (uint32_t i = 0; i < input->Count && ready == nullptr; ++i)
      if (input->List[i].result_type == kLayersList && input->List[i].buffer != nullptr &&
          input->List[i].buf_length >= sizeof(TBindLayersList))
        ready = reinterpret_cast<const TBindLayersList*>(input->List[i].buffer);
  if (ready != nullptr) {
    for (uint32_t j = 0; j < ready->count && ready->layers != nullptr; ++j) {
      const TBindLayerDesc& d = ready->layers[j];
      BindLayer layer;
      layer.light = d.light;
      layer.toleranceX = d.toleranceX;
      layer.toleranceY = d.toleranceY;
      layer.offsetX = d.offsetX;
      layer.offsetY = d.offsetY;
      if (d.count > 0 && d.elements != nullptr) layer.elements.assign(d.elements, d.elements + d.count);
      layers.push_back(std::move(layer));
    }
  } else {
    common::container::RclHolder holder(input);
    Json::Value description;
    rclhelp::getDocumentJsonOrParse(holder, json, description);
    if (fromDocJsonDesc(description, owned) != 0) owned = BindLayers{};
    const uint64_t size = FirstRawImageSize(input);
    toPagePixels(owned, FirstRawImagePpm(input), static_cast<int32_t>(size >> 32));
    size_t last = 0;
    bool any = false;
    for (size_t j = 0; j < owned.size(); ++j)
      if (!owned[j].elements.empty()) {
        last = j;
        any = true;
      }
    if (any)
      for (size_t j = 0; j <= last; ++j) layers.push_back(owned[j]);
  }
  if (layers.empty()) return kBindNothing;

  // Layer 3's elements are alternatives searched at the master's place.
  if (layers.size() > 3) {
    auto& elements = layers[3].elements;
    const auto master = std::find_if(elements.begin(), elements.end(), [](const TBindElement& e) { return e.master == 1; });
    if (master != elements.end() && master->left != 0 && master->bottom != 0) {
      const TBindElement m = *master;
      for (auto& e : elements) {
        if (&e == &*master) continue;
        e.right = clampToInt(static_cast<double>(e.right) + m.left - e.left);
        e.top = clampToInt(static_cast<double>(e.top) + m.bottom - e.bottom);
        e.left = m.left;
        e.bottom = m.bottom;
      }
    }
  }

  result_ = new TBindResult{};
  result_->nLayers = static_cast<int32_t>(layers.size());
  result_->pArrayResults = results::NewArray<TBindLayer>(layers.size());
  int32_t statusSum = 0;
  for (size_t j = 0; j < layers.size(); ++j) {
    const BindLayer& layer = layers[j];
    TBindLayer& out = result_->pArrayResults[j];
    const bool requested = layer4Only ? j == 4 : j <= 3;
    if (!requested || layer.elements.empty()) continue;
    const TRawImageContainer* image = pageImage(input, static_cast<uint32_t>(layer.light));
    if (image == nullptr) continue;
    const cv::Mat page = greyTopDown(*image);
    if (page.empty()) continue;
    const int32_t rx = image->bmi->bmiHeader.biXPelsPerMeter;
    const int32_t ry = image->bmi->bmiHeader.biYPelsPerMeter;
    if (rx <= 3900) {
      fs_.log(common::log::level::Error, "the page resolution {} px/m is too low to bind", rx);
      resetResult();
      return kBindLowResolution;
    }
    const int32_t mx = clampToInt(4.0 * layer.toleranceX * rx / 10000);
    const int32_t my = clampToInt(4.0 * layer.toleranceY * ry / 10000);
    const int32_t ox = clampToInt(static_cast<double>(layer.offsetX) * rx / 10000);
    const int32_t oy = clampToInt(static_cast<double>(layer.offsetY) * ry / 10000);

    int32_t status = 0;
    std::vector<cv::Rect> areas(layer.elements.size());
    for (size_t i = 0; i < layer.elements.size(); ++i) {
      const TBindElement& e = layer.elements[i];
      // 64-bit sums: the rectangles and tolerances come from outside.
      const int64_t width = page.cols, height = page.rows;
      const int64_t l = std::clamp<int64_t>(int64_t{e.left} + ox - mx, 0, width);
      const int64_t t = std::clamp<int64_t>(int64_t{e.top} + oy - my, 0, height);
      const int64_t r = std::clamp<int64_t>(int64_t{e.right} + mx + ox, 0, width);
      const int64_t b = std::clamp<int64_t>(int64_t{e.bottom} + my + oy, 0, height);
      status = r - l < 1 || b - t < 1 ? kBindNothing : 0;
      if (status == 0)
        areas[i] = cv::Rect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t));
    }
    std::vector<TBindPosition> positions(layer.elements.size(), TBindPosition{});
    if (status == 0) {
      const double stopAt = j == 3 ? (layer.elements[0].minProb & 0xFF) / 100.0 : 1.01;
      status = snap_.prepare(layer.elements, rx, ry);
      for (size_t i = 0; status == 0 && i < layer.elements.size(); ++i) {
        if (areas[i].empty()) {
          if (i == 0) status = kBindNoFirstArea;
          break;
        }
        const TBindElement& e = layer.elements[i];
        float probability = 0;
        cv::Point2d at;
        const int32_t code = snap_.match(i, page(areas[i]), probability, at);
        if (code != 0) {
          status = code;
          break;
        }
        TBindPosition& p = positions[i];
        // The page and templates are matched top-down, so the match gives the
        // template's top edge itself; it is not derived from the bottom-up
        // corner and the element's height, which agree only when the template
        // covers its rectangle exactly.
        p.shiftX = clampToInt(static_cast<int32_t>(at.x + 0.5) + static_cast<double>(areas[i].x) - e.left);
        p.shiftY = clampToInt(static_cast<int32_t>(at.y + 0.5) + static_cast<double>(areas[i].y) - e.top);
        p.probability = probability;
        p.rect = TRect{e.left, e.top, e.right, e.bottom};
        if (probability > stopAt) break;
      }
    }
    if (status == 0) {
      int64_t sumX = 0, sumY = 0, count = 0;
      float best = -1;
      for (size_t i = 0; i < positions.size(); ++i) {
        const TBindPosition& p = positions[i];
        if (p.probability * 100 <= (layer.elements[i].minProb & 0xFF)) continue;
        if (j == 3) {
          if (p.probability > best) {
            best = p.probability;
            out.shiftX = p.shiftX;
            out.shiftY = p.shiftY;
          }
        } else {
          sumX += p.shiftX;
          sumY += p.shiftY;
          ++count;
        }
      }
      if (j != 3 && count > 0) {
        out.shiftX = static_cast<int32_t>(sumX / count);
        out.shiftY = static_cast<int32_t>(sumY / count);
      }
    }
    out.reserved1 = static_cast<uint32_t>(mx);
    out.reserved2 = static_cast<uint32_t>(my);
    out.countPosition = static_cast<int32_t>(positions.size());
    out.position = results::NewArray<TBindPosition>(positions.size());
    std::copy(positions.begin(), positions.end(), out.position);
    statusSum += status;
  }
  if (statusSum != 0) return kBindLayerFailed;
  TResultContainer container{};
  container.result_type = kBindResultType;
  container.buf_length = sizeof(TBindResult);
  container.buffer = reinterpret_cast<uint8_t*>(result_);
  output_.add(container);
  return 0;
}

BindProcess::BindProcess() : IProcessFunction({kInitAlias, kInit, kBind, kBindLayer4, kGetSetting, kSetSetting}) {
  // The setting's code travels in the input pointer itself, its value
  // through the output pointer as one number.
  for (int32_t command : {kGetSetting, kSetSetting})
    DeclareData(command, moduleprocessgl::CommandData::Number, moduleprocessgl::CommandData::Number);
  // Callable with data read from a JSON text: 1301 and 1304 read the page
  // images (1), a layer list (67, which the reader builds without a
  // buffer), the description (68 text, or the chosen type's, or the JSON
  // text) and answer a list of their own; 1300 reads nothing.
  DeclareCallable({kInitAlias, kBind, kBindLayer4});
}
BindProcess::~BindProcess() = default;

int BindProcess::process(int command, const TResultContainerList* input, const char* json,
                         TResultContainerList** output, char** /*outputText*/) {
  if (!work_) work_ = std::make_shared<CBindingWork>();
  switch (command) {
    case kInit:
    case kInitAlias:
      return 0;
    case kBind:
    case kBindLayer4:
      try {
        return work_->bind(input, json, command == kBindLayer4, output);
      } catch (const std::exception& e) {
        logError(std::string("binding failed: ") + e.what());
        return kBindNothing;
      }
    case kGetSetting:
      // The identifier rides in the list argument; it is never dereferenced.
      return getSetting(reinterpret_cast<intptr_t>(input), reinterpret_cast<int32_t*>(output));
    case kSetSetting:
      return setSetting(reinterpret_cast<intptr_t>(input), reinterpret_cast<const int32_t*>(output));
    default:
      return 1;
  }
}

}  // namespace bind_lib
