// Binding: places a description's template images ("bindRects") on the page
// image by normalised cross-correlation and reports, per bind layer, the
// shift that moves the description onto the page (result type 70).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/bind_records.h"
#include "results/result_container.h"

namespace bind_lib {

inline constexpr int32_t kBindNothing = -1;
inline constexpr int32_t kBindNoWorkImage = -2;
inline constexpr int32_t kBindLowResolution = -12001;
inline constexpr int32_t kBindTemplateTooSmall = -12010;
inline constexpr int32_t kBindLayerFailed = -12300;
inline constexpr int32_t kBindUnknownSetting = -12301;
inline constexpr int32_t kBindNoFirstArea = -222222;

#pragma pack(push, 1)
// One template of a layer (292 bytes): the rectangle is in nanometres while
// it comes from a description and in page pixels (rows from the top) once
// converted.
struct TBindElement {
  int16_t master;
  int16_t minProb;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  uint8_t reserved[256];
  const BITMAPINFO* header;
  const uint8_t* pixels;
};
// One descriptor of a layer list (67), 84 bytes.
struct TBindLayerDesc {
  int32_t count;
  int32_t light;
  uint8_t reserved[48];
  int32_t toleranceX;
  int32_t toleranceY;
  int32_t offsetX;
  int32_t offsetY;
  TBindElement* elements;
  uint32_t reserved2;
};
// The buffer of a layer list (67) container.
struct TBindLayersList {
  uint32_t count;
  TBindLayerDesc* layers;
};
#pragma pack(pop)
static_assert(sizeof(TBindElement) == 292);
static_assert(sizeof(TBindLayerDesc) == 84);
static_assert(sizeof(TBindLayersList) == 12);

// A template image: an 8-bit grey bitmap header with its palette and the
// 4-byte padded rows it describes.
struct TemplateImage {
  std::vector<uint8_t> header;
  std::vector<uint8_t> pixels;
};

struct BindLayer {
  int32_t light = 0;
  int32_t toleranceX = 0;
  int32_t toleranceY = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  std::vector<TBindElement> elements;
  std::vector<std::shared_ptr<TemplateImage>> templates;
};

using BindLayers = std::array<BindLayer, 5>;

// Reads the five layers of a description; 0, or 1 without "document", for a
// template without resolution or one that does not decode.
int32_t fromDocJsonDesc(const Json::Value& description, BindLayers& layers);
// Converts the layers' rectangles from nanometres to page pixels.
void toPagePixels(BindLayers& layers, int32_t ppm, int32_t height);

// The process-wide settings 12013 and 12014 (40 each at start).
int32_t getSetting(intptr_t id, int32_t* value);
int32_t setSetting(intptr_t id, const int32_t* value);

// Matches the templates of one layer (grey, rows top-down) against their
// search areas; the template slots of the layer being bound.
class CSnap {
 public:
  struct Slot {
    cv::Mat full;
    cv::Mat reduced;
    double scale = 0;
    double reduction = 1;
    int32_t templatePpm = 0;
  };
  // 0 or the preparation failure.
  int32_t prepare(const std::vector<TBindElement>& elements, int32_t ppmX, int32_t ppmY);
  // Probability and location (area pixels, top-left of the template) of
  // slot i in the grey area; false for a slot without reduced template.
  int32_t match(size_t i, const cv::Mat& area, float& probability, cv::Point2d& location) const;
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  int32_t ppmX_ = 0;
  int32_t ppmY_ = 0;
  std::vector<Slot> slots_;
};

class CBindingWork {
 public:
  ~CBindingWork();
  int32_t bind(const TResultContainerList* input, const char* json, bool layer4Only, TResultContainerList** output);

 private:
  void resetResult();
  common::container::RclHolder output_;
  TBindResult* result_ = nullptr;
  CSnap snap_;
};

// Row 43 of the built-in module table.
class BindProcess : public moduleprocessgl::IProcessFunction {
 public:
  BindProcess();
  ~BindProcess() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  std::shared_ptr<CBindingWork> work_;
};

}  // namespace bind_lib
