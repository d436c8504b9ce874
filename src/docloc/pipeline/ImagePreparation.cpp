#include "docloc/pipeline/ImagePreparation.h"

#include <array>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Histograms.h"

namespace docloc {

namespace {

std::array<int32_t, 256> histogramOf(const cv::Mat& gray) {
  std::array<int32_t, 256> h{};
  for (int y = 0; y < gray.rows; ++y) {
    const uint8_t* row = gray.ptr<uint8_t>(y);
    for (int x = 0; x < gray.cols * gray.channels(); ++x) ++h[row[x]];
  }
  return h;
}

// Level between the darkest and brightest populated levels (more than three
// pixels at or beyond each).
float usualLevel(const cv::Mat& source, float fraction) {
  const auto h = histogramOf(source);
  int32_t lo = 255, sum = 0;
  for (int32_t v = 0; v < 256; ++v) {
    sum += h[static_cast<size_t>(v)];
    if (sum > 3) {
      lo = v;
      break;
    }
  }
  int32_t hi = lo - 1;
  sum = 0;
  for (int32_t v = 255; v >= lo; --v) {
    sum += h[static_cast<size_t>(v)];
    if (sum > 3) {
      hi = v;
      break;
    }
  }
  return static_cast<float>(lo) + static_cast<float>(hi - lo) * fraction;
}

int32_t isodataLevel(const std::array<int32_t, 256>& h, int32_t start, int32_t end) {
  int32_t level = 0;
  if (end <= start) return start;
  IsodataThreshold(h.data(), &level, start, end);
  return level;
}

void morphology(int operation, int shape, int size, const cv::Mat& source, cv::Mat& result) {
  const cv::Mat element = cv::getStructuringElement(shape, cv::Size(size, size), cv::Point(size / 2, size / 2));
  cv::morphologyEx(source, result, operation, element, cv::Point(size / 2, size / 2), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
}

void clearMargins(cv::Mat& image, const BoundsModeParams& p) {
  const int cols = image.cols, rows = image.rows;
  const int x1 = static_cast<int>(static_cast<float>(p.ROIX1) / 100.0f * static_cast<float>(cols));
  const int y1 = static_cast<int>(static_cast<float>(p.ROIY1) / 100.0f * static_cast<float>(rows));
  const int x2 = static_cast<int>(static_cast<float>(100 - p.ROIX2) / 100.0f * static_cast<float>(cols));
  const int y2 = static_cast<int>(static_cast<float>(100 - p.ROIY2) / 100.0f * static_cast<float>(rows));
  const cv::Rect whole(0, 0, cols, rows);
  for (const cv::Rect& r : {cv::Rect(0, 0, x1, rows), cv::Rect(0, 0, cols, y1), cv::Rect(x2, 0, cols - x2, rows),
                            cv::Rect(0, y2, cols, rows - y2)}) {
    const cv::Rect clipped = r & whole;
    if (clipped.area() > 0) image(clipped).setTo(0);
  }
}

bool isBinarisation(uint32_t step) {
  return step == eBP_BinUsual_50 || step == eBP_BinUsual_30 || step == eBP_BinOTSU || step == eBP_BinFixLevel ||
         step == eBP_BinUsual_15R;
}

}  // namespace

bool stepHasOperation(uint32_t step) {
  switch (step) {
    case eBP_Sobel: case eBP_BinUsual_50: case eBP_BinUsual_30: case eBP_BinOTSU: case eBP_Resize:
    case eBP_BinFixLevel: case eBP_BinUsual_15R: case eBP_FilterBox: case eBP_Canny: case eBP_Mask:
    case eBP_OTSU_ADAPT_GAUS: case eBP_OTSU_CV: case eBP_GaussianBlur: case eBP_BinOTSU_Second:
    case eBP_BinOTSU_Previus: case eBP_Close: case eBP_CloseRect: case eBP_Open: case eBP_Open_Cert:
      return true;
    default:
      return false;
  }
}

ProcessImageItem* ImagesListProcess::find(int32_t kind, uint32_t appliedSteps) {
  for (auto& item : items_)
    if (item->kind == kind && item->appliedSteps == appliedSteps) return item.get();
  return nullptr;
}

ProcessImageItem& ImagesListProcess::take(int32_t kind, uint32_t appliedSteps) {
  if (ProcessImageItem* item = find(kind, appliedSteps)) return *item;
  items_.push_back(std::make_unique<ProcessImageItem>());
  items_.back()->kind = kind;
  items_.back()->appliedSteps = appliedSteps;
  return *items_.back();
}

void ImagesListProcess::setSource(int32_t kind, const cv::Mat& image) { take(kind, 0).image = image; }

void ImagesListProcess::generateImage(int32_t kind) {
  if (find(kind, 0) != nullptr) return;
  common::log::function_scope fs_("ImagesListProcess::generateImage");
  fs_.log("processing type: {}", kind);
  auto grey = [this](int32_t from, int32_t to) {
    ProcessImageItem* source = find(from, 0);
    if (source == nullptr) return;
    const cv::Mat image = source->image;
    ProcessImageItem& item = take(to, 0);
    if (image.channels() > 1)
      cv::cvtColor(image, item.image, cv::COLOR_BGR2GRAY);
    else
      item.image = image.clone();
  };
  auto channels = [this](int32_t from, int32_t red, int32_t green, int32_t blue) {
    ProcessImageItem* source = find(from, 0);
    if (source == nullptr) return;
    const cv::Mat image = source->image;
    ProcessImageItem& r = take(red, 0);
    ProcessImageItem& g = take(green, 0);
    ProcessImageItem& b = take(blue, 0);
    if (image.channels() > 1) {
      std::vector<cv::Mat> planes;
      cv::split(image, planes);
      b.image = planes[0].clone();
      g.image = planes[1].clone();
      r.image = planes[2].clone();
    } else {
      r.image = g.image = b.image = image;
    }
  };
  switch (kind) {
    case eBPI_WHITE_Gray: grey(eBPI_WHITE, eBPI_WHITE_Gray); break;
    case eBPI_WHITE_GrayTr: grey(eBPI_WHITE_TR, eBPI_WHITE_GrayTr); break;
    case eBPI_WHITE_R: case eBPI_WHITE_G: case eBPI_WHITE_B:
      channels(eBPI_WHITE, eBPI_WHITE_R, eBPI_WHITE_G, eBPI_WHITE_B);
      break;
    case eBPI_UV_R: case eBPI_UV_G: case eBPI_UV_B: channels(eBPI_UV, eBPI_UV_R, eBPI_UV_G, eBPI_UV_B); break;
    default: break;
  }
}

void runPreparationStep(uint32_t step, const cv::Mat& source, const cv::Mat& mask, const BoundsModeParams& params,
                        cv::Mat& result) {
  result.release();
  if (source.empty() && step != eBP_Mask) return;
  switch (step) {
    case eBP_Sobel: SobelMagnitudeApprox(source, result); break;
    case eBP_BinUsual_50:
      cv::threshold(source, result, usualLevel(source, 0.5f), 255, cv::THRESH_BINARY);
      break;
    case eBP_BinUsual_30:
      cv::threshold(source, result, usualLevel(source, 0.3f), 255, cv::THRESH_BINARY);
      break;
    case eBP_BinOTSU: {
      const int32_t level = source.total() == 0 ? 0 : isodataLevel(histogramOf(source), 1, 256);
      cv::threshold(source, result, level, 255, cv::THRESH_BINARY);
      break;
    }
    case eBP_Resize: {
      const int w = static_cast<int>(static_cast<float>(source.cols) * params.workScale);
      const int h = static_cast<int>(static_cast<float>(source.rows) * params.workScale);
      if (w > 0 && h > 0) cv::resize(source, result, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
      break;
    }
    case eBP_BinFixLevel: cv::threshold(source, result, params.ThresholdBin, 255, cv::THRESH_BINARY); break;
    case eBP_BinUsual_15R: cv::threshold(source, result, 15, 255, cv::THRESH_BINARY); break;
    case eBP_FilterBox:
      cv::boxFilter(source, result, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
      break;
    case eBP_Canny: cv::Canny(source, result, 20, 60, 3, false); break;
    case eBP_Mask:
      if (mask.empty() || mask.size() != source.size() || mask.type() != source.type())
        result = source.clone();
      else
        cv::bitwise_and(source, mask, result);
      break;
    case eBP_OTSU_ADAPT_GAUS:
      cv::adaptiveThreshold(source, result, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 3, 5);
      break;
    case eBP_OTSU_CV: cv::threshold(source, result, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); break;
    case eBP_GaussianBlur: cv::GaussianBlur(source, result, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101); break;
    case eBP_BinOTSU_Second:
    case eBP_BinOTSU_Previus: {
      const auto h = histogramOf(source);
      const int32_t t1 = isodataLevel(h, 1, 256);
      const int32_t level = step == eBP_BinOTSU_Second ? isodataLevel(h, t1, 256) : isodataLevel(h, 1, t1);
      cv::threshold(source, result, level, 256, cv::THRESH_BINARY);
      break;
    }
    case eBP_Close: morphology(cv::MORPH_CLOSE, cv::MORPH_ELLIPSE, 21, source, result); break;
    case eBP_CloseRect: morphology(cv::MORPH_CLOSE, cv::MORPH_RECT, 13, source, result); break;
    case eBP_Open: morphology(cv::MORPH_OPEN, cv::MORPH_RECT, 7, source, result); break;
    case eBP_Open_Cert: morphology(cv::MORPH_OPEN, cv::MORPH_RECT, 13, source, result); break;
    default: break;
  }
}

int32_t prepareModeImages(ImagesListProcess& images, const BoundsProcessMode& mode, const cv::Mat& mask,
                          const BoundsModeParams& params, std::vector<cv::Mat>& prepared) {
  prepared.assign(mode.imgType.size(), cv::Mat());
  for (size_t x = 0; x < mode.imgType.size(); ++x) {
    const int32_t kind = mode.imgType[x];
    ProcessImageItem* source = images.find(kind, 0);
    if (source == nullptr) {
      images.generateImage(kind);
      source = images.find(kind, 0);
    }
    if (source == nullptr || source->image.empty()) continue;
    uint32_t applied = 0;
    ProcessImageItem* result = nullptr;
    for (uint32_t step : mode.imgAlg) {
      ProcessImageItem* input = images.find(kind, applied);
      if (input == nullptr) return 1;
      applied |= step;
      if (ProcessImageItem* existing = images.find(kind, applied)) {
        result = existing;
        continue;
      }
      const cv::Mat from = input->image;
      result = &images.take(kind, applied);
      runPreparationStep(step, from, mask, params, result->image);
      if (params.ROIFlag != 0 && isBinarisation(step) && !result->image.empty()) clearMargins(result->image, params);
    }
    if (result != nullptr) prepared[x] = result->image.clone();
  }
  for (const cv::Mat& m : prepared)
    if (m.empty()) return 1;
  return 0;
}

}  // namespace docloc
