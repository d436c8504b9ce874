// The working images of the classic document finder: each process mode
// names image kinds and a list of steps; every intermediate image is kept in
// the call's image list under (kind, OR of the applied steps), so that a step
// listed twice runs once and modes sharing a set of steps share the result.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "docloc/module/BoundsConfig.h"

namespace docloc {

enum BoundsImageKind : int32_t {
  eBPI_IR = 0,
  eBPI_WHITE = 1,
  eBPI_WHITE_Gray = 2,
  eBPI_WHITE_GrayTr = 3,
  eBPI_WHITE_R = 4,
  eBPI_WHITE_G = 5,
  eBPI_WHITE_B = 6,
  eBPI_WHITE_TR = 7,
  eBPI_UV = 8,
  eBPI_UV_R = 9,
  eBPI_UV_G = 10,
  eBPI_UV_B = 11,
};

enum BoundsProcessStep : uint32_t {
  eBP_OFF = 0x0,
  eBP_Sobel = 0x1,
  eBP_BinUsual_50 = 0x2,
  eBP_BinUsual_30 = 0x4,
  eBP_BinOTSU = 0x8,
  eBP_Resize = 0x10,
  eBP_Rotate = 0x20,
  eBP_Resize2 = 0x40,
  eBP_BinFixLevel = 0x80,
  eBP_WBorder = 0x100,
  eBP_BinUsual_15R = 0x200,
  eBP_FilterBox = 0x400,
  eBP_Canny = 0x800,
  eBP_Mask = 0x1000,
  eBP_OTSU_ADAPT_GAUS = 0x2000,
  eBP_OTSU_CV = 0x4000,
  eBP_GaussianBlur = 0x8000,
  eBP_BinOTSU_Second = 0x10000,
  eBP_BinOTSU_Previus = 0x20000,
  eBP_Hough = 0x80000,
  eBP_Hough2 = 0x100000,
  eBP_Close = 0x200000,
  eBP_CloseRect = 0x400000,
  eBP_Open = 0x800000,
  eBP_Open_Cert = 0x1000000,
};

// True for a step code that has an operation.
bool stepHasOperation(uint32_t step);

struct ProcessImageItem {
  cv::Mat image;
  int32_t kind = -1;
  uint32_t appliedSteps = 0;  // 0: a source image
};

class ImagesListProcess {
 public:
  // The first item of the key; null when absent.
  ProcessImageItem* find(int32_t kind, uint32_t appliedSteps);
  // The item of the key, appended empty when absent.
  ProcessImageItem& take(int32_t kind, uint32_t appliedSteps);
  // Puts a source image (applied steps 0), replacing the one of its kind.
  void setSource(int32_t kind, const cv::Mat& image);
  // Derives a source of the kind from the white, transmitted or ultraviolet
  // source when it is missing and can be made.
  void generateImage(int32_t kind);
  size_t size() const { return items_.size(); }

 private:
  std::vector<std::unique_ptr<ProcessImageItem>> items_;
};

// Runs one step on `source` into `result`; a step without operation leaves
// `result` empty.
void runPreparationStep(uint32_t step, const cv::Mat& source, const cv::Mat& mask, const BoundsModeParams& params,
                        cv::Mat& result);

// One prepared image per kind of the mode, in the order of its kinds; 0 when
// none of them is empty, else 1.
int32_t prepareModeImages(ImagesListProcess& images, const BoundsProcessMode& mode, const cv::Mat& mask,
                          const BoundsModeParams& params, std::vector<cv::Mat>& prepared);

}  // namespace docloc
